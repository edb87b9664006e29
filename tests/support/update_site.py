"""A stand-in for the maker's update site, for the launcher's tests.

    python3 update_site.py ROOT TLS_DIR

Makes a test CA, a second CA nobody trusts, and a certificate for 127.0.0.1 from each (openssl,
in TLS_DIR), then serves ROOT on three free loopback ports and prints them on one line:

    <plain http port> <https port (test CA)> <https port (other CA)>

GET /update/update.html answers ROOT/update.html and GET /update/<name> answers ROOT/<name>.
ROOT/behaviours.json, read at every request, may name a misbehaviour per file name:
    "missing"    404
    "truncate"   announces the whole size, sends half and closes
    "stall"      announces the whole size, sends half and then nothing for an hour
    "no-length"  sends the file without a Content-Length and closes
    "no-length-cut"  sends half the file without a Content-Length and closes
    "chunked"    sends the file chunked (HTTP/1.1), with its closing chunk
    "chunked-cut"  sends half the file chunked and closes without the closing chunk
    "trickle[:s]"  announces the whole size, then sends one byte every s seconds (default 5)
    "oversize"   announces 2 GiB, sends 64 KiB of the file and then nothing for an hour
    "redirect-http"  redirects to the same file on the plain http port
    "redirect-loop"  redirects to itself
    "redirect-file"  redirects to file:///etc/hostname
    "partial"    206 Partial Content with a Content-Range and the first half of the file
    "both-lengths"  sends the file chunked and also announces a Content-Length of 2 GiB
    "steady:r"   announces the whole size, then sends r bytes a second in tenths of a second
    "gzip"       sends the file gzip-compressed with Content-Encoding: gzip and the compressed length
    "two-lengths"  sends the whole file with two Content-Length headers: half its size, then its size
    "status:n"   answers with the status n (a 2xx such as 203, 204, 205) and the file (none for 204)
Every request path is appended to ROOT/requests.log.
"""
import gzip
import http.server
import json
import os
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

ROOT, TLS = sys.argv[1], sys.argv[2]


def openssl(*args):
    subprocess.run(['openssl', *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_ca(name):
    key, pem = os.path.join(TLS, name + '.key'), os.path.join(TLS, name + '.pem')
    openssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
            '-keyout', key, '-out', pem, '-days', '2', '-subj', '/CN=vx ' + name,
            '-addext', 'basicConstraints=critical,CA:TRUE',
            '-addext', 'keyUsage=critical,keyCertSign,cRLSign')
    return key, pem


def make_server_cert(name, ca_key, ca_pem):
    key, csr, pem = (os.path.join(TLS, name + ext) for ext in ('.key', '.csr', '.pem'))
    ext = os.path.join(TLS, name + '.ext')
    with open(ext, 'w') as f:
        f.write('subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n'
                'keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n')
    openssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
            '-keyout', key, '-out', csr, '-subj', '/CN=127.0.0.1')
    openssl('x509', '-req', '-in', csr, '-CA', ca_pem, '-CAkey', ca_key, '-set_serial',
            str(int(time.time() * 1000)), '-out', pem, '-days', '2', '-extfile', ext)
    return key, pem


log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with log_lock, open(os.path.join(ROOT, 'requests.log'), 'a') as log:
            log.write(self.path + '\n')
        path = urllib.parse.unquote(self.path.split('?')[0])
        if not path.startswith('/update/'):
            self.send_error(404)
            return
        name = path[len('/update/'):]
        file = os.path.join(ROOT, name)
        if '/' in name or name in ('', '.', '..') or not os.path.isfile(file):
            self.send_error(404)
            return
        try:
            with open(os.path.join(ROOT, 'behaviours.json')) as f:
                behaviour = json.load(f).get(name, '')
        except (OSError, ValueError):
            behaviour = ''
        if behaviour == 'missing':
            self.send_error(404)
            return
        redirects = {'redirect-http': 'http://127.0.0.1:%d/update/%s' % (PORTS[0], name),
                     'redirect-loop': '/update/' + name,
                     'redirect-file': 'file:///etc/hostname'}
        if behaviour in redirects:
            self.send_response(302)
            self.send_header('Location', redirects[behaviour])
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        with open(file, 'rb') as f:
            body = f.read()
        if behaviour in ('chunked', 'chunked-cut', 'both-lengths'):
            self.send_chunked(body, behaviour == 'chunked-cut', behaviour == 'both-lengths')
            return
        if behaviour == 'gzip':
            coded = gzip.compress(body)
            self.send_response(200)
            self.send_header('Content-Type', 'application/octet-stream')
            self.send_header('Content-Encoding', 'gzip')
            self.send_header('Content-Length', str(len(coded)))
            self.end_headers()
            self.wfile.write(coded)
            return
        if behaviour == 'two-lengths':
            self.send_response(200)
            self.send_header('Content-Type', 'application/octet-stream')
            self.send_header('Content-Length', str(len(body) // 2))
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True
            return
        if behaviour.startswith('status:'):
            status = int(behaviour.split(':')[1])
            self.send_response(status)
            self.send_header('Content-Type', 'application/octet-stream')
            if status != 204:
                self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            if status != 204:
                self.wfile.write(body)
            return
        if behaviour == 'partial':
            half = len(body) // 2
            self.send_response(206)
            self.send_header('Content-Type', 'application/octet-stream')
            self.send_header('Content-Range', 'bytes 0-%d/%d' % (half - 1, len(body)))
            self.send_header('Content-Length', str(half))
            self.end_headers()
            self.wfile.write(body[:half])
            return
        self.send_response(200)
        self.send_header('Content-Type', 'application/octet-stream')
        if behaviour == 'oversize':
            self.send_header('Content-Length', str(2 << 30))
        elif behaviour not in ('no-length', 'no-length-cut'):
            self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if behaviour == 'oversize':
            self.wfile.write(body[:65536])
            self.wfile.flush()
            time.sleep(3600)
            return
        if behaviour.split(':')[0] == 'steady':
            piece = max(1, int(behaviour.split(':')[1]) // 10)
            for at in range(0, len(body), piece):
                self.wfile.write(body[at:at + piece])
                self.wfile.flush()
                time.sleep(0.1)
            return
        if behaviour.split(':')[0] == 'trickle':
            pause = float(behaviour.split(':')[1]) if ':' in behaviour else 5.0
            for at in range(len(body)):
                self.wfile.write(body[at:at + 1])
                self.wfile.flush()
                time.sleep(pause)
            return
        if behaviour in ('truncate', 'stall', 'no-length-cut'):
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            if behaviour == 'stall':
                time.sleep(3600)
            self.close_connection = True
            return
        self.wfile.write(body)

    def send_chunked(self, body, cut, also_length=False):
        self.protocol_version = 'HTTP/1.1'
        self.send_response(200)
        self.send_header('Content-Type', 'application/octet-stream')
        self.send_header('Transfer-Encoding', 'chunked')
        if also_length:
            self.send_header('Content-Length', str(2 << 30))
        self.send_header('Connection', 'close')
        self.end_headers()
        end = len(body) // 2 if cut else len(body)
        for at in range(0, end, 65536):
            piece = body[at:min(at + 65536, end)]
            self.wfile.write(b'%x\r\n' % len(piece) + piece + b'\r\n')
        if not cut:
            self.wfile.write(b'0\r\n\r\n')
        self.wfile.flush()
        self.close_connection = True

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that refused our certificate or hung up is part of the tests


def serve(context):
    server = Server(('127.0.0.1', 0), Handler)
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def tls_context(key, pem):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, key)
    return context


os.makedirs(TLS, exist_ok=True)
trusted = make_ca('test-ca')
other = make_ca('other-ca')
PORTS = [serve(None)]
PORTS += [serve(tls_context(*make_server_cert('server', *trusted))),
          serve(tls_context(*make_server_cert('other-server', *other)))]
print(*PORTS, flush=True)
while True:
    time.sleep(3600)
