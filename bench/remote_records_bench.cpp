// Putting the studies of a large search reply on the series list, as the window's thread does
// once the worker has read the reply: the panel view's AddRemoteRecords (one study panel per
// record), then the scroll range and one paint of the list, against copying the same records'
// texts alone (the least that building a panel per record can cost).
//   BM_AddRemoteRecords/N  N distinct studies (39869 is what a 10 MiB reply holds, 64000 about
//                          the 16 MiB a reply may have at most).
//   BM_AddRemoteRecordsInTurns/N  the same studies added as the window's thread adds them, 4000
//                          at a turn with the scroll range and a paint after each (100000 is the
//                          most a search lists); the counter longest_turn_ms is the longest turn.
//   BM_CopyTexts/N         the records' texts copied into a vector of as many.
// Target: BM_AddRemoteRecords stays within a small factor of BM_CopyTexts at every N, i.e. grows
// linearly, and below 0.5 s at the cap (the longest the window may stop answering); a turn of
// BM_AddRemoteRecordsInTurns stays short whatever the number of panels already there.
// Offscreen Qt (QT_QPA_PLATFORM=offscreen is set when unset).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/shell/list_show.h"

namespace {

class Quiet : public platform::MessageTarget {
 public:
  intptr_t OnMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override { return 0; }
};

std::vector<vx::RemoteStudyTexts> Records(int count) {
  std::vector<vx::RemoteStudyTexts> records;
  records.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    records.push_back({"Bulk^" + std::to_string(i), "M", "CT", "20240105", "BULK", "1024",
                       "19700101", "BULK." + std::to_string(i), "1000", "2024-01-05", "10:30:00"});
  return records;
}

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_remote_records";
  static char* argv[] = {name, nullptr};
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(argc, argv);
  return app;
}

// The numbers of records each bench runs with, a few runs each.
void RecordCounts(benchmark::internal::Benchmark* b) {
  for (int count : {1000, 10000, 39869, 64000}) b->Arg(count);
  b->Unit(benchmark::kMillisecond)->Iterations(3);
}

void BM_AddRemoteRecords(benchmark::State& state) {
  App();
  vx::Settings().ListOneLineCount = 4;
  const std::vector<vx::RemoteStudyTexts> records = Records(static_cast<int>(state.range(0)));
  Quiet owner;
  QWidget area;
  area.resize(1012, 800);
  vx::SeriesCollection collection(&owner);
  vx::ListShowManager list;
  list.SetContext(nullptr, &area, &collection, &owner);
  for (auto _ : state) {
    list.PanelView()->AddRemoteRecords(records);
    list.SyncScroll();
    list.Paint();
    state.PauseTiming();
    list.PanelView()->Clear();
    state.ResumeTiming();
  }
  state.counters["records"] = static_cast<double>(records.size());
}
BENCHMARK(BM_AddRemoteRecords)->Apply(RecordCounts);

void BM_AddRemoteRecordsInTurns(benchmark::State& state) {
  App();
  vx::Settings().ListOneLineCount = 4;
  const std::vector<vx::RemoteStudyTexts> records = Records(static_cast<int>(state.range(0)));
  constexpr std::size_t kTurn = 4000;
  Quiet owner;
  QWidget area;
  area.resize(1012, 800);
  vx::SeriesCollection collection(&owner);
  vx::ListShowManager list;
  list.SetContext(nullptr, &area, &collection, &owner);
  list.Paint();  // the fonts and pictures loaded once, before any turn
  double longest = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < records.size(); at += kTurn) {
      const auto start = std::chrono::steady_clock::now();
      const std::vector<vx::RemoteStudyTexts> some(
          records.begin() + static_cast<std::ptrdiff_t>(at),
          records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), at + kTurn)));
      list.PanelView()->AddRemoteRecords(some);
      list.SyncScroll();
      list.Paint();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
    }
    state.PauseTiming();
    list.PanelView()->Clear();
    state.ResumeTiming();
  }
  state.counters["records"] = static_cast<double>(records.size());
  state.counters["longest_turn_ms"] = longest;
}
BENCHMARK(BM_AddRemoteRecordsInTurns)
    ->Arg(64000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_CopyTexts(benchmark::State& state) {
  const std::vector<vx::RemoteStudyTexts> records = Records(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<vx::RemoteStudyTexts> copy = records;
    benchmark::DoNotOptimize(copy.data());
    state.PauseTiming();
    copy.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CopyTexts)->Apply(RecordCounts);

}  // namespace

BENCHMARK_MAIN();
