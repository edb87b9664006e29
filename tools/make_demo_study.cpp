// Writes the synthetic demo study (tools/demo_study.h) that scripts/run opens and tests use as
// fixtures:
//
//   vx_make_demo_study [--out <folder>] [--slices N] [--size N] [--force]
//
// The default folder is <user data>/demo/ (platform::UserDataFolder). A complete study that is
// already there is kept unless --force is given. Exit codes: 0 written or already there,
// 1 it could not be written, 2 wrong arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/process.h"
#include "tools/demo_study.h"

namespace {

constexpr char kUsage[] =
    "usage: vx_make_demo_study [--out <folder>] [--slices N] [--size N] [--force]\n"
    "  --out     where CT/ and MR/ go (default <user data>/demo/)\n"
    "  --slices  CT slices, %d ... %d (default 160; the MR gets about 24 for 160)\n"
    "  --size    CT rows and columns, %d ... %d (default 256; the MR gets three quarters)\n"
    "  --force   rewrite a study that is already there\n";

void PrintUsage(std::FILE* to) {
  std::fprintf(to, kUsage, vx::demo::kMinSlices, vx::demo::kMaxSlices, vx::demo::kMinSize,
               vx::demo::kMaxSize);
}

// A whole decimal number within [low, high].
bool ParseCount(const char* text, int low, int high, int& value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (*end != '\0' || parsed < low || parsed > high) return false;
  value = static_cast<int>(parsed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  vx::demo::DemoStudyOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    }
    if (arg == "--force") {
      options.force = true;
    } else if (arg == "--out" && next != nullptr && *next != '\0') {
      options.folder = next;
      ++i;
    } else if (arg == "--slices" &&
               ParseCount(next, vx::demo::kMinSlices, vx::demo::kMaxSlices, options.slices)) {
      ++i;
    } else if (arg == "--size" &&
               ParseCount(next, vx::demo::kMinSize, vx::demo::kMaxSize, options.size)) {
      ++i;
    } else {
      std::fprintf(stderr, "vx_make_demo_study: bad argument \"%s\"%s%s\n", arg.c_str(),
                   next != nullptr ? " " : "", next != nullptr ? next : "");
      PrintUsage(stderr);
      return 2;
    }
  }
  if (options.folder.empty()) options.folder = platform::UserDataFolder() + "demo";

  std::string message;
  switch (vx::demo::WriteDemoStudy(options, message)) {
    case vx::demo::DemoWriteResult::kWritten:
    case vx::demo::DemoWriteResult::kAlreadyThere:
      std::printf("vx_make_demo_study: %s\n", message.c_str());
      return 0;
    case vx::demo::DemoWriteResult::kFailed: break;
  }
  std::fprintf(stderr, "vx_make_demo_study: %s\n", message.c_str());
  return 1;
}
