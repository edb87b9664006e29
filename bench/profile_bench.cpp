// Reading settings one key at a time, the way the programs do at start-up: 100 keys from a
// 200-line file. Profile rereads the file on every call (other programs may have changed it);
// QSettings is the peer, once built fresh per batch and once kept open (it caches the parsed file).
// Then a volume description with 1024 corner texts read in one pass, as the workstation loads it:
// per call with Profile against one ProfileSnapshot, for a small file and one padded to 4 MB.
// Last, a close's writes into that 200-line file, each taking its turn and replacing the file
// whole, against QSettings' sync of the same keys: ten keys that change at every write, and the
// same ten written again unchanged (a close that changes nothing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <cstdint>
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

constexpr int kInfoCount = 1024;

// A description as the workbench writes it, [Subscript] last, after `padding` bytes of comments.
class DescriptionFile {
 public:
  explicit DescriptionFile(std::int64_t padding) {
    char tmpl[] = "/tmp/vx-profile-bench-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    path_ = dir_ + "/d.ini";
    std::ofstream out(path_, std::ios::binary);
    out << "[DataInfo]\nVersion=20190801\nImageSize=512,512\nImageCount=300\nBitsAllocated=16\n"
        << "[DicomInfo]\nPatientName=张三\n";
    const std::string comment = "; " + std::string(97, 'x') + "\n";
    for (std::int64_t n = 0; n < padding; n += static_cast<std::int64_t>(comment.size()))
      out << comment;
    out << "[Subscript]\nInfoCount=" << kInfoCount << "\n";
    for (int i = 0; i < kInfoCount; ++i) out << "Info" << i << "=W:%d L:%d 窗宽 " << i << "\n";
  }
  ~DescriptionFile() { std::filesystem::remove_all(dir_); }
  const std::string& Path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

template <class Reader>
void ReadCornerTexts(const Reader& ini) {
  const int count = ini.GetInt("Subscript", "InfoCount", 0);
  for (int i = 0; i < count; ++i) {
    benchmark::DoNotOptimize(ini.GetString("Subscript", "Info" + std::to_string(i), "", 1023));
  }
}

void BM_DescriptionPerCall(benchmark::State& state) {
  const DescriptionFile file(state.range(0));
  const platform::Profile profile(file.Path());
  for (auto _ : state) ReadCornerTexts(profile);
  state.SetItemsProcessed(state.iterations() * kInfoCount);
}
BENCHMARK(BM_DescriptionPerCall)->Arg(0)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_DescriptionSnapshot(benchmark::State& state) {
  const DescriptionFile file(state.range(0));
  for (auto _ : state) ReadCornerTexts(platform::ProfileSnapshot(file.Path()));
  state.SetItemsProcessed(state.iterations() * kInfoCount);
}
BENCHMARK(BM_DescriptionSnapshot)->Arg(0)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// The file a write benchmark edits: a copy of the 200-line file of its own.
std::string WritableCopy(const std::string& name) {
  const std::string path = File().dir + "/" + name;
  std::filesystem::copy_file(File().path, path, std::filesystem::copy_options::overwrite_existing);
  return path;
}

void BM_ProfileWriteTenKeys(benchmark::State& state) {
  const std::string path = WritableCopy("write.ini");
  platform::Profile profile(path);
  const bool changing = state.range(0) != 0;
  std::int64_t round = 0;
  for (auto _ : state) {
    const std::string value = "value " + std::to_string(changing ? round++ : 0);
    for (int k = 0; k < 10; ++k)
      if (!profile.WriteString("Section3", "Key" + std::to_string(k), value))
        state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_ProfileWriteTenKeys)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_QSettingsWriteTenKeys(benchmark::State& state) {
  const std::string path = WritableCopy("qwrite.ini");
  const bool changing = state.range(0) != 0;
  std::int64_t round = 0;
  for (auto _ : state) {
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    const QString value = QString("value %1").arg(changing ? round++ : 0);
    for (int k = 0; k < 10; ++k) settings.setValue(QString("Section3/Key%1").arg(k), value);
    settings.sync();
  }
}
BENCHMARK(BM_QSettingsWriteTenKeys)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
