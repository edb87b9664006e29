// What the launcher's journeys share: the loopback update site they stand up, the built programs
// offered with a newer version marker, and the update dialog's places on screen.
#ifndef VX_TESTS_LAUNCHER_JOURNEYS_UPDATE_SITE_STEPS_H_
#define VX_TESTS_LAUNCHER_JOURNEYS_UPDATE_SITE_STEPS_H_

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/journey.h"
#include "tests/support/loopback_server.h"

namespace vx::test::journey {

inline constexpr char kMarker[] = "VXFILEVERSION:";
// The programs the update offers besides the launcher itself.
inline const char* const kOffered[] = {"vxSlicora64", "vxTridex64", "vxLitescope"};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return bool(out);
}

// The build's version "a.b.c.d" as the program's marker carries it.
inline std::string MarkedVersion(const std::string& bytes) {
  const size_t at = bytes.find(kMarker);
  if (at == std::string::npos) return {};
  size_t end = at + sizeof kMarker - 1;
  while (end < bytes.size() &&
         (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == '.'))
    ++end;
  return bytes.substr(at + sizeof kMarker - 1, end - at - (sizeof kMarker - 1));
}

// The date value YYYYMMDD of a version a.b.c.d: year c + 2020, month and day d - 2000.
inline std::string DateOf(const std::string& version) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(version.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return {};
  return std::to_string((c + 2020) * 10000 + (d - 2000));
}

// The version one day later than `version`, with as many characters (the marker is patched in
// place): the last part counts the month and day, so the 14th becomes the 15th.
inline std::string NextDay(const std::string& version) {
  const size_t dot = version.rfind('.');
  const int d = std::atoi(version.c_str() + dot + 1);
  const std::string next =
      version.substr(0, dot + 1) + std::to_string(d % 100 < 28 ? d + 1 : d - 1);
  return next.size() == version.size() ? next : std::string();
}

// The update dialog is 307 x 217 dialog units: a point of it on screen by its place in units.
inline std::pair<int, int> DialogPoint(const Desktop::Window& dialog, double x, double y) {
  const double unitX = dialog.width / 307.0, unitY = dialog.height / 217.0;
  return {dialog.x + int(x * unitX), dialog.y + int(y * unitY)};
}

// The update dialog's log on screen: 246 x 193 units at (2, 21).
inline QRect DialogLog(const Desktop::Window& dialog) {
  const double unitX = dialog.width / 307.0, unitY = dialog.height / 217.0;
  return QRect(dialog.x + int(2 * unitX), dialog.y + int(21 * unitY), int(246 * unitX),
               int(193 * unitY));
}

// A journey against the loopback update site of tests/support/update_site.py, which serves what
// the test writes to siteRoot_ and logs what it was asked for.
class UpdateSiteJourney : public JourneyTest {
 protected:
  void SetUp() override {
    JourneyTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string script = std::string(VX_SOURCE_DIR) + "/tests/support/update_site.py";
    siteRoot_ = suite().Home() + "site/";
    std::filesystem::create_directories(siteRoot_);
    site_ = std::make_unique<LoopbackServer>(
        script, std::vector<std::string>{siteRoot_, suite().Home() + "tls"});
    ASSERT_GT(site_->Port(), 0) << "the update site did not start";
    // Plain http named explicitly: the launcher then needs no CA of its own.
    ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "UpdateSite",
                                "http://127.0.0.1:" + std::to_string(site_->Port())));
    version_ = MarkedVersion(ReadAll(Program("vxSlicora64")));
    ASSERT_FALSE(DateOf(version_).empty()) << "no version marker in the workbench: " << version_;
  }

  std::string Program(const std::string& name) { return suite().ProgramFolder() + name; }

  void SetVersionList(const std::vector<std::pair<std::string, std::string>>& keys) {
    std::string text = "[Voxamo]\r\n";
    for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
    ASSERT_TRUE(WriteAll(siteRoot_ + "update.html", text));
  }

  // Makes the site misbehave for the files named (see tests/support/update_site.py).
  void SetBehaviours(const std::map<std::string, std::string>& behaviours) {
    std::string json = "{";
    for (const auto& [name, behaviour] : behaviours)
      json += std::string(json.size() > 1 ? ", " : "") + "\"" + name + "\": \"" + behaviour + "\"";
    ASSERT_TRUE(WriteAll(siteRoot_ + "behaviours.json", json + "}"));
  }

  // A steady pace that makes the offered file `name` last about `transfer` however large the build
  // made it, well above the launcher's least rate.
  std::string PacedToLast(const std::string& name, std::chrono::seconds transfer) {
    const size_t size = ReadAll(siteRoot_ + name).size();
    return "steady:" + std::to_string(std::max<size_t>(size / transfer.count(), 16384));
  }

  // The built program `name` with its version marker made `newer`, and how many markers changed.
  std::pair<std::string, int> WithMarker(const char* name, const std::string& newer) {
    std::string bytes = ReadAll(Program(name));
    const std::string from = kMarker + version_, to = kMarker + newer;
    int patched = 0;
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
      bytes.replace(at, to.size(), to);
      ++patched;
    }
    return {bytes, patched};
  }

  // Offers each of kOffered as a copy of the built one with its marker one day newer, and `extra`
  // files as given; the version list offers them all with that date. The newer version.
  std::string OfferNewerPrograms(const std::map<std::string, std::string>& extra = {}) {
    const std::string newer = NextDay(version_);
    EXPECT_FALSE(newer.empty()) << version_;
    const std::string newDate = DateOf(newer);
    std::vector<std::pair<std::string, std::string>> list = {{"vxRenova", DateOf(version_)}};
    for (const char* name : kOffered) {
      const auto [bytes, patched] = WithMarker(name, newer);
      EXPECT_GT(patched, 0) << name;
      EXPECT_TRUE(WriteAll(siteRoot_ + name, bytes));
      list.emplace_back(name, newDate);
    }
    for (const auto& [name, bytes] : extra) {
      EXPECT_TRUE(WriteAll(siteRoot_ + name, bytes));
      list.emplace_back(name, newDate);
    }
    SetVersionList(list);
    return newer;
  }

  // Clicks the update dialog at a place in its units.
  void ClickDialog(const Desktop::Window& dialog, double x, double y) {
    const auto [px, py] = DialogPoint(dialog, x, y);
    desktop().Click(px, py);
  }

  // A viewable window of the process `pid` whose title starts with `prefix`.
  std::optional<Desktop::Window> WindowOf(const std::string& prefix, int pid,
                                          std::chrono::milliseconds timeout) {
    std::optional<Desktop::Window> found;
    desktop().WaitUntil(
        [&] {
          for (const Desktop::Window& w : desktop().Windows())
            if (w.viewable && w.title.rfind(prefix, 0) == 0 && w.pid == pid && w.width > 0) {
              found = w;
              return true;
            }
          return false;
        },
        timeout);
    return found;
  }

  // The update dialog of `launcher`, shown and painted.
  std::optional<Desktop::Window> WaitForDialog(int launcher) {
    std::optional<Desktop::Window> dialog =
        WindowOf("vxRenova", launcher, std::chrono::seconds(30));
    if (!dialog) return dialog;
    desktop().WaitUntil([&] { return CountColours(desktop().Grab(*dialog), 16) >= 8; },
                        std::chrono::seconds(15));
    desktop().Settle();
    return desktop().Refresh(dialog->id);
  }

  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(siteRoot_ + "requests.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string siteRoot_;
  std::unique_ptr<LoopbackServer> site_;
  std::string version_;  // the build's version, as every built program carries it
};

}  // namespace vx::test::journey

#endif  // VX_TESTS_LAUNCHER_JOURNEYS_UPDATE_SITE_STEPS_H_
