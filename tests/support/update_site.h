// A stand-in for the maker's update site (tests/support/update_site.py on Python's standard
// library): one process serving a folder of the test's own over plain HTTP, over HTTPS with a
// certificate of a test CA made at start with openssl, and over HTTPS with a certificate of
// another CA that nobody trusts, each on a free loopback port.
//
// The test puts the version list ("update.html") and the offered files into Root(), and may
// make a file misbehave (missing, truncate, stall, no-length: see the script).
//
// The consumer defines VX_UPDATE_SITE_SCRIPT as the script's path (CMake:
// ${PROJECT_SOURCE_DIR}/tests/support/update_site.py). Needs the test's QApplication (qt_app.h).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"

namespace vx::test {

class UpdateSite {
 public:
  enum class Scheme { kHttp, kHttps, kHttpsOtherCa };

  UpdateSite() {
    App();
    if (!dir_.Ok()) return;
    std::filesystem::create_directories(Root());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("python3"),
                   {QString::fromUtf8(VX_UPDATE_SITE_SCRIPT), QString::fromStdString(Root()),
                    QString::fromStdString(dir_ / "tls")});
    if (!process_.waitForStarted(10000)) return;
    // Making the certificates takes a moment.
    for (int i = 0; i < 60 && !process_.canReadLine(); ++i) process_.waitForReadyRead(1000);
    std::istringstream ports(process_.readLine().toStdString());
    ports >> httpPort_ >> httpsPort_ >> otherPort_;
  }
  ~UpdateSite() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  UpdateSite(const UpdateSite&) = delete;
  UpdateSite& operator=(const UpdateSite&) = delete;

  bool Ok() const { return httpPort_ > 0 && httpsPort_ > 0 && otherPort_ > 0; }
  // The folder served under /update/, with a trailing '/'.
  std::string Root() const { return dir_ / "site/"; }
  // The test CA's certificate (PEM): trust it to reach the https site.
  std::string CaFile() const { return dir_ / "tls/test-ca.pem"; }
  // scheme://127.0.0.1:port, without a trailing '/'.
  std::string Address(Scheme scheme = Scheme::kHttps) const {
    switch (scheme) {
      case Scheme::kHttp: return "http://127.0.0.1:" + std::to_string(httpPort_);
      case Scheme::kHttps: return "https://127.0.0.1:" + std::to_string(httpsPort_);
      case Scheme::kHttpsOtherCa: return "https://127.0.0.1:" + std::to_string(otherPort_);
    }
    return {};
  }

  // The version list: [Voxamo] with the keys given, in order.
  void SetVersionList(const std::vector<std::pair<std::string, std::string>>& keys) const {
    std::ofstream out(Root() + "update.html", std::ios::binary | std::ios::trunc);
    out << "[Voxamo]\r\n";
    for (const auto& [key, value] : keys) out << key << '=' << value << "\r\n";
  }
  // Offers a copy of `source` as /update/<name>.
  void Offer(const std::string& name, const std::string& source) const {
    std::filesystem::copy_file(source, Root() + name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  void OfferBytes(const std::string& name, const std::string& bytes) const {
    std::ofstream(Root() + name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Misbehaviours by file name; an empty map makes every file behave.
  void SetBehaviours(const std::map<std::string, std::string>& behaviours) const {
    std::ofstream out(Root() + "behaviours.json", std::ios::trunc);
    out << '{';
    const char* separator = "";
    for (const auto& [name, behaviour] : behaviours) {
      out << separator << '"' << name << "\": \"" << behaviour << '"';
      separator = ", ";
    }
    out << '}';
  }
  // The paths requested so far, in order; ClearRequests forgets them.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(Root() + "requests.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void ClearRequests() const { std::filesystem::remove(Root() + "requests.log"); }

 private:
  TempDir dir_{"vx_update_site_"};
  QProcess process_;
  int httpPort_ = 0;
  int httpsPort_ = 0;
  int otherPort_ = 0;
};

}  // namespace vx::test
