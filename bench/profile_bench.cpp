// Reading settings one key at a time, the way the programs do at start-up: 100 keys from a
// 200-line file. Profile rereads the file on every call (other programs may have changed it);
// QSettings is the peer, once built fresh per batch and once kept open (it caches the parsed file).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/profile.h"

namespace {

struct SettingsFile {
  std::string dir;
  std::string path;
  std::vector<std::pair<std::string, std::string>> keys;  // (section, key) pairs to read

  SettingsFile() {
    char tmpl[] = "/tmp/vx-profile-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    path = dir + "/settings.ini";
    std::ofstream out(path, std::ios::binary);
    // 10 sections of a comment, 17 keys and a blank line: 200 lines.
    for (int s = 0; s < 10; ++s) {
      const std::string section = "Section" + std::to_string(s);
      out << "[" << section << "]\n; options of part " << s << "\n";
      for (int k = 0; k < 17; ++k) {
        const std::string key = "Key" + std::to_string(k);
        out << key << " = value " << s * 100 + k << " 中文\n";
        if (k % 2 == 0 && keys.size() < 100) keys.emplace_back(section, key);
      }
      out << "\n";
    }
    while (keys.size() < 100) keys.emplace_back("Section9", "Missing");
  }
  ~SettingsFile() { std::filesystem::remove_all(dir); }
};

const SettingsFile& File() {
  static const SettingsFile file;
  return file;
}

void BM_ProfileGetString(benchmark::State& state) {
  const auto& f = File();
  const platform::Profile profile(f.path);
  for (auto _ : state) {
    for (const auto& [section, key] : f.keys) {
      benchmark::DoNotOptimize(profile.GetString(section, key, "default"));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.keys.size()));
}
BENCHMARK(BM_ProfileGetString);

std::vector<QString> QtKeys() {
  std::vector<QString> out;
  for (const auto& [section, key] : File().keys) {
    out.push_back(QString::fromStdString(section + "/" + key));
  }
  return out;
}

void BM_QSettingsFreshPerBatch(benchmark::State& state) {
  const QString path = QString::fromStdString(File().path);
  const std::vector<QString> keys = QtKeys();
  for (auto _ : state) {
    QSettings settings(path, QSettings::IniFormat);
    for (const auto& key : keys) benchmark::DoNotOptimize(settings.value(key, "default"));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_QSettingsFreshPerBatch);

void BM_QSettingsKeptOpen(benchmark::State& state) {
  QSettings settings(QString::fromStdString(File().path), QSettings::IniFormat);
  const std::vector<QString> keys = QtKeys();
  for (auto _ : state) {
    for (const auto& key : keys) benchmark::DoNotOptimize(settings.value(key, "default"));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_QSettingsKeptOpen);

}  // namespace

BENCHMARK_MAIN();
