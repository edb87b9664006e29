// Names the receive service announces: taken only when they stay inside the receive folder.
#include "workbench/shell/received_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

TEST(ReceivedName, StaysInsideTheReceiveFolderOrIsRefusedByName) {
  test::TempDir dir("vx_received_");
  const std::string recv = dir.Path() + "recv/";
  fs::create_directories(recv + "s1");
  fs::create_directories(dir.Path() + "outside");
  for (const char* name :
       {"recv/IM1.dcm", "recv/s1/IM2.dcm", "outside/SECRET.dcm", "outside/LINKED.dcm"})
    std::ofstream(dir.Path() + name) << "x";
  fs::create_symlink(dir.Path() + "outside/LINKED.dcm", recv + "lnk.dcm");
  fs::create_symlink(dir.Path() + "outside", recv + "away");
  fs::create_symlink(recv + "IM1.dcm", recv + "inner.dcm");
  fs::create_symlink(recv, recv + "self");

  struct Case {
    const char* name;
    std::string path;     // expected; "" none
    std::string refusal;  // expected; "" none
  };
  const Case cases[] = {
      {"IM1.dcm", recv + "IM1.dcm", ""},
      {"s1/IM2.dcm", recv + "s1/IM2.dcm", ""},
      {"s1/./IM2.dcm", recv + "s1/IM2.dcm", ""},
      {"s1/../IM1.dcm", recv + "IM1.dcm", ""},
      {"inner.dcm", recv + "IM1.dcm", ""},  // a link that stays inside
      {"../outside/SECRET.dcm", "", kReceivedOutsideReason},
      {"s1/../../outside/SECRET.dcm", "", kReceivedOutsideReason},
      {"lnk.dcm", "", kReceivedLinkOutsideReason},
      {"away/SECRET.dcm", "", kReceivedLinkOutsideReason},
      {"/etc/passwd", "", kReceivedOutsideReason},
      {"missing.dcm", "", ""},
      {"", "", ""},
      // The folder itself is no file, whichever way it is named; no link is involved.
      {".", "", kReceivedNotAFileReason},
      {"./", "", kReceivedNotAFileReason},
      {"s1/..", "", kReceivedNotAFileReason},
      {"self", "", kReceivedNotAFileReason},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReceivedName got = ResolveReceivedName(recv, c.name);
    EXPECT_EQ(got.path, c.path);
    EXPECT_EQ(got.refusal, c.refusal);
  }
  // The folder set without its "/" means the same folder.
  EXPECT_EQ(ResolveReceivedName(dir.Path() + "recv", "IM1.dcm").path, recv + "IM1.dcm");
}

}  // namespace
}  // namespace vx
