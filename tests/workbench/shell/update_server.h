// A stand-in for the maker's update site, for the tests of the update check: Python's
// http.server on loopback, started once per test program on a free port.
#pragma once

#include <string>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "tests/support/qt_app.h"

namespace vx::test {

// Paths under /<kind>/: ok (a newer version), same (the configured one), missing (404), stall
// (headers never come), huge (far more than an update page). Each path asked for is printed on a
// line of its own after the port's.
inline constexpr char kUpdateServerScript[] = R"(
import http.server, socketserver, sys, time
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print(self.path, flush=True)
        kind = self.path.split('/')[1]
        if not self.path.endswith('/update/update.html'):
            kind = 'missing'
        if kind == 'stall':
            time.sleep(60)
            return
        if kind == 'missing':
            self.send_error(404)
            return
        body = {'ok': b'[Voxamo]\r\nVersion=20250101\r\n',
                'same': b'[Voxamo]\r\nVersion=20240101\r\n',
                'huge': b'x' * (3 << 20)}[kind]
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
server = Server(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

class UpdateServer {
 public:
  UpdateServer() {
    App();
    process_.start(QStringLiteral("python3"),
                   {QStringLiteral("-c"), QString::fromUtf8(kUpdateServerScript)});
    if (process_.waitForStarted(10000) && process_.waitForReadyRead(10000))
      port_ = process_.readLine().trimmed().toInt();
  }
  ~UpdateServer() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  int Port() const { return port_; }
  // The paths asked for since the last call, in order.
  std::vector<std::string> TakeRequests() {
    while (process_.waitForReadyRead(200)) {
    }
    std::vector<std::string> paths;
    while (process_.canReadLine()) paths.push_back(process_.readLine().trimmed().toStdString());
    return paths;
  }
  std::string Site(const char* kind) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + kind;
  }

 private:
  QProcess process_;
  int port_ = 0;
};

// The one server of the test program, started on first use.
inline UpdateServer& TheUpdateServer() {
  static UpdateServer server;
  return server;
}

}  // namespace vx::test
