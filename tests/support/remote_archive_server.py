#!/usr/bin/env python3
"""A remote DICOM archive for the tests: Python's standard library only, on a free loopback port.

It speaks the protocol the workbench's remote-archive profile describes (tests write the profile
with the port this prints):
  POST /search    form body "<key>=<value>" (PatientID, PatientName, Modality or StudyDate);
                  the reply lists the matching studies as objects of quoted "key":"value" pairs.
  POST /download  form body "StudyUID=<id>&PatientID=<id>"; the reply is the study's zip archive.
Studies: P1 (study S1, the demo study that --study names, zipped), the fault studies of patient
FAULTS, each a way an archive or a server can go wrong (see build_studies), the studies of
patient ODD, whose IDs hold form and path characters, the studies of patient NAMES, whose
archives hold item names that meet once unpacked (a file twice, a file where a folder is), and
two studies whose IDs are dotted UIDs: 1.2.840.1111 of patient DOT1 (王^小明, the --study study)
and 1.2.840.2222 of patient DOT2 (Other^Patient, the --other-study study, or the --study study's
CT series alone when none is given); a search for DOTS lists both of them. With --newer-study, study
2.25.3333 of patient VER is the --study study until it has been sent whole once, and the
--newer-study study from then on (a newer version of the study under the same ID). Searches for
the patient IDs err404, err500, stall and html
answer with an error page, a silent connection or an HTML page instead of a reply; err500endless
answers 500 with a body announced as 1 GiB that never ends; trickle answers one byte a second;
bulk<N> answers at least N MiB of
distinct studies (of patient BULK, study IDs BULK.<i>); tiny<N> at most N MiB of the shortest
records there are (a study ID alone, <i>); longname<N> and longuid<N> one study whose patient
name or study ID is N characters long. Patient BOUNDS holds downloads that lie
about their size or are larger than any disk, patient TRICKLE one that arrives a byte a second,
patient ERRTRICKLE one answered 500 with a body that trickles without end. With --twin-studies,
patients TWIN1 (王^小明, the --study study's MR series) and TWIN2 (Other^Patient, the
--other-study study) each have a study of the one study ID 2.25.5555 (anonymised studies), whose
archives have the very same size; a download gives the archive of the PatientID it names.

  remote_archive_server.py --study DIR [--other-study DIR] [--newer-study DIR] [--twin-studies]
                           [--cert PEM --key PEM] [--log FILE]

prints the port on its first line and serves until killed. With --cert and --key it speaks HTTPS.
Every request is appended to --log as one line: path, a tab, the raw body.
"""
import argparse
import http.server
import io
import socketserver
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import zipfile

# Patient fields of every study; the archive's own key names (the test profile maps them).
BASE = {
    'PatientName': 'Remote^Demo',
    'Sex': 'M',
    'Modality': 'CT',
    'StudyDate': '20240105',
    'FileSize': '1024',
    'Birthday': '19700101',
    'UploadDate': '2024-01-05',
    'UploadTime': '10:30:00',
}


def zip_folder(folder, under=''):
    import os
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        for root, _, files in sorted(os.walk(os.path.join(folder, under))):
            for name in sorted(files):
                path = os.path.join(root, name)
                z.write(path, os.path.relpath(path, folder))
    return out.getvalue()


# The study ID the two patients of --twin-studies share.
TWIN = '2.25.5555'
TWIN_NAMES = {'TWIN1': '王^小明', 'TWIN2': 'Other^Patient'}


def twin_archives(first, second):
    """The two archives, the smaller one padded with a comment to the larger one's size."""
    def build(folder, under, comment=b''):
        import os
        out = io.BytesIO()
        with zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED) as z:
            for root, _, files in sorted(os.walk(os.path.join(folder, under))):
                for name in sorted(files):
                    path = os.path.join(root, name)
                    z.write(path, os.path.relpath(path, folder))
            z.comment = comment
        return out.getvalue()
    one, two = build(first, 'MR'), build(second, '')
    gap = abs(len(one) - len(two))
    if gap > 0xFFFF:
        raise SystemExit('the twin archives differ by more than a comment holds')
    if len(one) < len(two):
        one = build(first, 'MR', b' ' * gap)
    elif len(two) < len(one):
        two = build(second, '', b' ' * gap)
    assert len(one) == len(two)
    return {'TWIN1': one, 'TWIN2': two}


# The study of patient VER, whose archive is replaced by a newer version once sent.
VERSIONED = '2.25.3333'

# Patient names of the studies that do not have BASE's.
NAMES = {'1.2.840.1111': '王^小明', '1.2.840.2222': 'Other^Patient'}


def meeting_names(good):
    """Archives (patient NAMES) whose item names meet once unpacked."""
    import warnings
    twice = io.BytesIO(good)
    with zipfile.ZipFile(twice, 'a', zipfile.ZIP_DEFLATED) as z, warnings.catch_warnings():
        warnings.simplefilter('ignore')  # the repeated name is the point
        z.writestr('CT/IM0001.dcm', b'other bytes under the name of the first slice')
    folder_file = io.BytesIO()
    with zipfile.ZipFile(folder_file, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('x/', b'')
        z.writestr('x', b'a file where the folder is')
    file_folder = io.BytesIO()
    with zipfile.ZipFile(file_folder, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('y', b'a file where a folder is needed')
        z.writestr('y/z.dcm', b'an item below it')
    return {study: ('NAMES', data, None, len(data), None)
            for study, data in (('TWICE', twice.getvalue()), ('FOLDERFILE', folder_file.getvalue()),
                                ('FILEFOLDER', file_folder.getvalue()))}


def dotted_studies(good, study_folder, other_folder):
    """The two studies with dotted UIDs, of different patients."""
    other = zip_folder(other_folder) if other_folder else zip_folder(study_folder, 'CT')
    return {'1.2.840.1111': ('DOT1', good, None, len(good), None),
            '1.2.840.2222': ('DOT2', other, None, len(other), None)}


def patch_headers(data, name, size=None, crc=None):
    """Rewrites the declared unpacked size and/or CRC of item `name` in both of its headers."""
    data = bytearray(data)
    encoded = name.encode()
    pos = 0
    while True:
        local = data.find(b'PK\x03\x04', pos)
        if local < 0:
            break
        nlen = struct.unpack_from('<H', data, local + 26)[0]
        if bytes(data[local + 30:local + 30 + nlen]) == encoded:
            if crc is not None:
                struct.pack_into('<I', data, local + 14, crc)
            if size is not None:
                struct.pack_into('<I', data, local + 22, size)
        pos = local + 4
    pos = 0
    while True:
        central = data.find(b'PK\x01\x02', pos)
        if central < 0:
            break
        nlen = struct.unpack_from('<H', data, central + 28)[0]
        if bytes(data[central + 46:central + 46 + nlen]) == encoded:
            if crc is not None:
                struct.pack_into('<I', data, central + 16, crc)
            if size is not None:
                struct.pack_into('<I', data, central + 24, size)
        pos = central + 4
    return bytes(data)


def one_item(name, payload, **info):
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        item = zipfile.ZipInfo(name, date_time=(2024, 1, 5, 10, 30, 0))
        item.compress_type = zipfile.ZIP_DEFLATED
        for key, value in info.items():
            setattr(item, key, value)
        z.writestr(item, payload)
    return out.getvalue()


def build_studies(study_folder, other_folder=None):
    good = zip_folder(study_folder)
    # Zip slip: a good item, then one that climbs out of the folder.
    slip = io.BytesIO()
    with zipfile.ZipFile(slip, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('ok.dcm', b'harmless')
        z.writestr(zipfile.ZipInfo('../../escaped.dcm'), b'outside')
    link = one_item('link.dcm', b'/etc/passwd', create_system=3,
                    external_attr=(0o120777 << 16))
    # Zip bomb: 64 MiB of zeros declared as 1000 bytes.
    bomb = patch_headers(one_item('bomb.dcm', bytes(64 << 20)), 'bomb.dcm', size=1000)
    crc = patch_headers(one_item('crc.dcm', b'x' * 5000), 'crc.dcm', crc=0x12345678)
    studies = {
        # study id: (patient id, archive bytes, bytes served, declared zip size, fault)
        'S1': ('P1', good, None, len(good), None),
        'CUT': ('FAULTS', good, None, len(good), 'cut'),        # connection closes half way
        'SHORT': ('FAULTS', good[:len(good) // 2], None, len(good), None),  # size mismatch
        'BADZIP': ('FAULTS', good[:len(good) // 2], None, len(good) // 2, None),
        'SLIP': ('FAULTS', slip.getvalue(), None, len(slip.getvalue()), None),
        'LINK': ('FAULTS', link, None, len(link), None),
        'BOMB': ('FAULTS', bomb, None, len(bomb), None),
        'CRC': ('FAULTS', crc, None, len(crc), None),
        'GONE': ('FAULTS', good, None, len(good), 404),
        'OOPS': ('FAULTS', good, None, len(good), 500),
        'SLOW': ('FAULTS', good, None, len(good), 'stall'),
        # The whole archive, but no Content-Length: its end cannot be told from a cut.
        'NOLEN': ('FAULTS', good, None, len(good), 'nolength'),
        # Study IDs that a form body or a file name must not take literally (patient ODD).
        'A&B=1': ('ODD', good, None, len(good), None),
        '../EVIL': ('ODD', good, None, len(good), None),
        # Announced and sent whole, 4 MiB, against a record of 1000 bytes.
        'LIAR': ('BOUNDS', bytes(4 << 20), None, 1000, None),
        # The same chunked, so nothing but the bytes themselves tell.
        'FLOOD': ('BOUNDS', bytes(4 << 20), None, 1000, 'chunked'),
        # Larger than any disk.
        'HUGE': ('BOUNDS', good, None, 1 << 60, None),
        'TRICKLE': ('TRICKLE', good, None, len(good), 'trickle'),
        'OOPSTRICKLE': ('ERRTRICKLE', good, None, len(good), 'error-trickle'),
    }
    studies.update(meeting_names(good))
    studies.update(dotted_studies(good, study_folder, other_folder))
    return studies


TRICKLE_SECONDS = 120  # how long a trickle lasts before the server gives up


def trickle(handler, length, data):
    """Announces `length` bytes, then sends `data` one byte a second."""
    handler.send_response(200)
    handler.send_header('Content-Length', str(length))
    handler.end_headers()
    handler.wfile.flush()
    for i in range(min(len(data), TRICKLE_SECONDS)):
        try:
            handler.wfile.write(data[i:i + 1])
            handler.wfile.flush()
        except OSError:
            return
        time.sleep(1)
    handler.close_connection = True


def bulk_reply(mib):
    """At least `mib` MiB of distinct studies."""
    parts = []
    total = 2
    i = 0
    while total < mib << 20:
        fields = dict(BASE, PatientID='BULK', StudyUID='BULK.%d' % i, ZipSize='1000',
                      PatientName='Bulk^%d' % i)
        text = '{' + ','.join('"%s":"%s"' % (k, v) for k, v in fields.items()) + '}'
        parts.append(text)
        total += len(text) + 1
        i += 1
    return ('[' + ','.join(parts) + ']').encode()


def endless_error(handler, piece, gap):
    """A 500 whose body is announced as 1 GiB and sent `piece` by `piece`, `gap` seconds apart,
    until the client hangs up."""
    handler.send_response(500)
    handler.send_header('Content-Type', 'text/html')
    handler.send_header('Content-Length', str(1 << 30))
    handler.end_headers()
    try:
        while True:
            handler.wfile.write(piece)
            handler.wfile.flush()
            time.sleep(gap)
    except OSError:
        pass
    handler.close_connection = True


def tiny_reply(mib):
    """At most `mib` MiB of records that hold nothing but their study ID."""
    parts = []
    total = 2
    i = 0
    while True:
        text = '{"StudyUID":"%d"}' % i
        if total + len(text) + 1 > mib << 20:
            break
        parts.append(text)
        total += len(text) + 1
        i += 1
    return ('[' + ','.join(parts) + ']').encode()


def long_field_reply(field, length):
    """One study whose `field` holds `length` characters."""
    fields = dict(BASE, PatientID='LONG', StudyUID='LONG.1', ZipSize='1000')
    fields[field] = ('W' * length) if field == 'PatientName' else ('1.' * length)[:length]
    return ('[{' + ','.join('"%s":"%s"' % (k, v) for k, v in fields.items()) + '}]').encode()


def record(study_id, patient_id, size):
    fields = dict(BASE)
    if study_id in NAMES:
        fields['PatientName'] = NAMES[study_id]
    fields.update({'StudyUID': study_id, 'PatientID': patient_id, 'ZipSize': str(size),
                   'StudyDescription': 'study ' + study_id})
    return '{' + ','.join('"%s":"%s"' % (k, v) for k, v in fields.items()) + '}'


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def reply(self, status, body, kind='text/plain; charset=utf-8'):
        self.send_response(status)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get('Content-Length', '0'))
        body = self.rfile.read(length) if length > 0 else b''
        server = self.server
        with server.lock:
            if server.log:
                with open(server.log, 'ab') as f:
                    f.write(self.path.encode() + b'\t' + body + b'\n')
        form = {k: v[0] for k, v in urllib.parse.parse_qs(body.decode('utf-8', 'replace'),
                                                          keep_blank_values=True).items()}
        if self.path == '/search':
            return self.search(form)
        if self.path == '/download':
            return self.download(form)
        self.reply(404, b'<html><body>404 Not Found</body></html>', 'text/html')

    def search(self, form):
        pid = form.get('PatientID')
        if pid == 'err404':
            return self.reply(404, b'<html><body>no such page</body></html>', 'text/html')
        if pid == 'err500':
            return self.reply(500, b'<html><body>server error</body></html>', 'text/html')
        if pid == 'html':
            return self.reply(200, b'<html><body>please log in</body></html>', 'text/html')
        if pid == 'stall':
            time.sleep(600)
            return
        if pid == 'trickle':
            reply = record('T1', 'trickle', 1000).encode()
            return trickle(self, len(reply), reply)
        if pid == 'err500endless':
            return endless_error(self, b'e' * 65536, 0.05)
        if pid and pid.startswith('bulk') and pid[4:].isdigit():
            return self.reply(200, bulk_reply(int(pid[4:])))
        if pid and pid.startswith('tiny') and pid[4:].isdigit():
            return self.reply(200, tiny_reply(int(pid[4:])))
        for prefix, field in (('longname', 'PatientName'), ('longuid', 'StudyUID')):
            if pid and pid.startswith(prefix) and pid[len(prefix):].isdigit():
                return self.reply(200, long_field_reply(field, int(pid[len(prefix):])))
        found = []
        if pid == 'DOTS':
            for study_id in ('1.2.840.1111', '1.2.840.2222'):
                found.append(record(study_id, 'DOTS', len(self.server.studies[study_id][1])))
            return self.reply(200, ('[' + ','.join(found) + ']').encode())
        if pid in self.server.twins:
            fields = dict(BASE, PatientID=pid, StudyUID=TWIN, PatientName=TWIN_NAMES[pid],
                          ZipSize=str(len(self.server.twins[pid])))
            reply = '[{' + ','.join('"%s":"%s"' % (k, v) for k, v in fields.items()) + '}]'
            return self.reply(200, reply.encode())
        versions = self.server.versions
        if pid == 'VER' and versions:
            found.append(record(VERSIONED, 'VER', len(versions[self.server.version])))
            return self.reply(200, ('[' + ','.join(found) + ']').encode())
        for study_id, (patient, _, _, size, _) in self.server.studies.items():
            fields = dict(BASE, PatientID=patient, StudyUID=study_id)
            fields['PatientName'] = NAMES.get(study_id, BASE['PatientName'])
            if all(k in ('PatientID', 'PatientName', 'Modality', 'StudyDate') and
                   (fields.get(k) == v or (k == 'PatientName' and v and v in fields[k]))
                   for k, v in form.items()):
                found.append(record(study_id, patient, size))
        self.reply(200, ('[' + ','.join(found) + ']').encode())

    def download(self, form):
        if form.get('StudyUID') == VERSIONED and self.server.versions:
            with self.server.lock:
                data = self.server.versions[self.server.version]
            self.send_response(200)
            self.send_header('Content-Type', 'application/zip')
            self.send_header('Content-Length', str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            self.wfile.flush()
            with self.server.lock:
                self.server.version = 1
            return
        twin = self.server.twins.get(form.get('PatientID', ''))
        if form.get('StudyUID') == TWIN and twin is not None:
            return self.reply(200, twin, 'application/zip')
        study = self.server.studies.get(form.get('StudyUID', ''))
        if study is None or study[4] == 404:
            return self.reply(404, b'<html><body>no such study</body></html>', 'text/html')
        if study[4] == 500:
            return self.reply(500, b'<html><body>server error</body></html>', 'text/html')
        if study[4] == 'stall':
            self.send_response(200)
            self.send_header('Content-Length', str(len(study[1])))
            self.end_headers()
            self.wfile.write(study[1][:1000])
            self.wfile.flush()
            time.sleep(600)
            return
        if study[4] == 'error-trickle':
            return endless_error(self, b'e' * 2048, 1.0)
        data = study[1]
        if study[4] == 'trickle':
            return trickle(self, len(data), data)
        if study[4] == 'chunked':
            self.send_response(200)
            self.send_header('Content-Type', 'application/zip')
            self.send_header('Transfer-Encoding', 'chunked')
            self.end_headers()
            try:
                for at in range(0, len(data), 65536):
                    piece = data[at:at + 65536]
                    self.wfile.write(b'%x\r\n' % len(piece) + piece + b'\r\n')
                self.wfile.write(b'0\r\n\r\n')
            except OSError:
                pass
            return
        if study[4] == 'nolength':
            self.send_response(200)
            self.send_header('Content-Type', 'application/zip')
            self.send_header('Connection', 'close')
            self.end_headers()
            self.wfile.write(data)
            self.wfile.flush()
            self.close_connection = True
            return
        self.send_response(200)
        self.send_header('Content-Type', 'application/zip')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        if study[4] == 'cut':
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
            return
        self.wfile.write(data)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that hangs up on a reply it refuses is no fault of the server's.
        if isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError)):
            return
        super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--study', required=True)
    parser.add_argument('--other-study')
    parser.add_argument('--newer-study')
    parser.add_argument('--twin-studies', action='store_true')
    parser.add_argument('--cert')
    parser.add_argument('--key')
    parser.add_argument('--log')
    args = parser.parse_args()
    server = Server(('127.0.0.1', 0), Handler)
    server.studies = build_studies(args.study, args.other_study)
    server.versions = ([zip_folder(args.study), zip_folder(args.newer_study)]
                       if args.newer_study else [])
    server.version = 0
    server.twins = (twin_archives(args.study, args.other_study)
                    if args.twin_studies and args.other_study else {})
    server.lock = threading.Lock()
    server.log = args.log
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    sys.exit(main())
