// Downloaded archives through the zip extraction: whatever the bytes, nothing lands outside the
// folder, a failed extraction leaves the folder empty, and a success never writes more than the
// limits allow (the workbench's own, and small ones), its unpacked bytes bounded by the archive's
// size.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "workbench/remote/zip_extractor.h"

namespace {

namespace fs = std::filesystem;

void Check(bool ok) {
  if (!ok) std::abort();
}

// <tmp>/vx_fuzz_zip_XXXXXX/ holding "out/" (the extraction's folder) and nothing else.
const std::string& Root() {
  static const std::string root = [] {
    std::string t = (fs::temp_directory_path() / "vx_fuzz_zip_XXXXXX").string();
    if (mkdtemp(t.data()) == nullptr) std::abort();
    return t + "/";
  }();
  return root;
}

std::uintmax_t BytesUnder(const std::string& folder) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    Check(!e.is_symlink());  // the extraction never makes a link
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string out = Root() + "out/";
  // The workbench's own limits, and small ones that the inputs reach more easily.
  vx::ZipLimits small;
  small.maxTotalBytes = 1u << 20;
  small.maxItems = 64;
  for (const vx::ZipLimits& limits : {vx::ZipLimits{}, small}) {
    vx::ZipExtractor zip;
    zip.SetLimits(limits);
    const vx::ZipOutcome o =
        zip.ExtractBytes(std::string_view(reinterpret_cast<const char*>(data), size), out);
    Check(!vx::ZipOutcomeText(o).empty());
    // Only the folder itself ever appears beside it.
    for (const auto& e : fs::directory_iterator(Root())) Check(e.path().filename() == "out");
    if (o.Ok()) {
      // Never more than the limit, nor than the archive's bytes could hold at the allowed ratio.
      const std::uintmax_t written = BytesUnder(out);
      Check(written <= limits.maxTotalBytes);
      Check(written <= limits.maxRatio * size + limits.totalAllowance);
    } else {
      Check(fs::is_empty(out));
    }
    std::error_code ec;
    fs::remove_all(out, ec);
  }
  return 0;
}
