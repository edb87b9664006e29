// The launcher's start with a LAN update configuration of 2,000, 20,000 and 60,000 entries: from
// the start to the moment the update dialog would open (the folder's lock, the clean-up, the
// configuration staged and read, every entry checked against the program folder), with the
// dialog stood in for. The peer is the least any start must do with such a configuration: copy it
// and read it once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "launcher/settings.h"
#include "launcher/startup.h"
#include "launcher/update_items.h"

namespace {

namespace fs = std::filesystem;

// A program folder and a share whose configuration offers `entries` files none of which is
// installed, so every one is flagged.
struct LanFolders {
  std::string root;
  vx::launcher::LauncherSettings settings;

  explicit LanFolders(int entries) {
    char tmpl[] = "/tmp/vx-launcher-bench-XXXXXX";
    root = ::mkdtemp(tmpl);
    fs::create_directories(root + "/program");
    fs::create_directories(root + "/share");
    settings.programFolder = root + "/program/";
    settings.lanConfigPath = root + "/share/lan.ini";
    std::ofstream out(settings.lanConfigPath, std::ios::binary);
    out << "[Voxamo]\r\nVersion=20210624\r\n";
    for (int n = 1; n <= entries; ++n) out << "File" << n << "=tool" << n << ".dat,20260301\r\n";
  }
  ~LanFolders() { fs::remove_all(root); }
};

class DialogStandIn : public vx::launcher::LauncherUi {
 public:
  int AskForDotNet(const std::string&, const std::string&) override { return 0; }
  void RunUpdateDialog(vx::launcher::UpdateItemList& list) override {
    flagged = list.CountPending();
  }
  void SayFolderBusy(const std::string&) override {}
  void SayLockInTheWay(const std::string&, const std::string&) override {}
  void SayFolderUnwritable(const std::string&) override {}
  int flagged = 0;
};

void BM_LanStartToTheDialog(benchmark::State& state) {
  const LanFolders folders(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    DialogStandIn ui;
    if (vx::launcher::RunLauncher(folders.settings, ui) !=
            vx::launcher::LauncherEnd::kDialogShown ||
        ui.flagged != state.range(0))
      state.SkipWithError("the start did not end at the dialog with every entry flagged");
  }
  state.counters["entries"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_LanStartToTheDialog)
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(60000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_CopyAndReadTheConfigurationOnce(benchmark::State& state) {
  const LanFolders folders(static_cast<int>(state.range(0)));
  const std::string copy = folders.settings.programFolder + "lan.ini";
  for (auto _ : state) {
    fs::copy_file(folders.settings.lanConfigPath, copy, fs::copy_options::overwrite_existing);
    std::ifstream in(copy, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_CopyAndReadTheConfigurationOnce)
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(60000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
