/*
 * Merges the frames of several series into one volume file with a description beside it, then
 * starts the 3D program on it. Start gathers ids and ranges on the window's thread, claims the
 * busy flag and hands a job of its own to a thread that runs RunMerge. RunMerge makes all its
 * checks before it creates a file, and gives its result as a MergeOutcome instead of showing
 * anything. The thread stores that in outcome_ and posts an end message; OnMessage joins the
 * thread, copies the outcome to last_ and tells the user or launches the program. The two threads
 * share outcome_ without a lock, so it may be read only after the join.
 */
#include "workbench/shell/merge_worker.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/files.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/results.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "shared/buffers.h"
#include "shared/launch.h"
#include "shared/notices.h"
#include "shared/system_error_text.h"
#include "shared/utility.h"
#include "workbench/messages.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/own_temp_folder.h"
#include "workbench/series/patient_identity.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"
#include "workbench/shell/list_show.h"
#include "workbench/shell/main_dialog.h"
#include "workbench/shell/merge_data_dialog.h"
#include "workbench/shell/program_launches.h"
#include "workbench/shell/startup.h"

namespace vx {

namespace {

// The counter is made on first use and is atomic, so merges numbered from different threads get
// different numbers.
std::atomic<std::int32_t>& MergeCounter() {
  static std::atomic<std::int32_t> counter{1};
  return counter;
}

// Whether every series whose range reaches its frames has the frame size of the first such
// series; when not, `sizes` gets both sizes.
bool FramesAgree(SeriesCollection& collection, const MergeJob& job,
                 std::array<std::int32_t, 4>& sizes) {
  bool seen = false;
  // A representation of -1 means the format is not known; such a series is not compared by format.
  std::int32_t columns = 0, rows = 0, bytes = 0, representation = -1;
  const std::size_t sources = std::min<std::size_t>(job.seriesIds.size(), job.ranges.size());
  for (std::size_t i = 0; i < sources; ++i) {
    FileEntity* series = collection.FindById(job.seriesIds[i]);
    if (series == nullptr) continue;
    const std::array<std::int32_t, 3> size = series->GetSize();
    const std::int32_t from = std::max(job.ranges[i].first, 0);
    // The range is cut to the frames the series has: with 160 frames, a range of (200, 300) gives
    // 200 > 159, and the series is passed over whatever its size.
    if (from > std::min(job.ranges[i].second, size[2] - 1)) continue;  // adds no frame
    ByteBuffer frame;
    // One frame is copied just to learn its size in bytes.
    series->CopyFramePixels(&frame, from);
    std::int32_t format = -1;  // bits allocated x 2 + pixel representation of the first image
    {
      // The lock is held for as long as r is used and let go at the closing brace. Unsigned 16-bit
      // samples give 32, signed ones 33; without a first image the format stays -1.
      const SeriesLock hold = series->Lock();
      if (const SeriesImageRecord* r = series->GetImage(0))
        format = r->bitsAllocated * 2 + (r->pixelRepresentation != 0 ? 1 : 0);
    }
    if (!seen) {
      seen = true;
      columns = size[0];
      rows = size[1];
      bytes = frame.size;
      representation = format;
      continue;
    }
    // A frame not readable yet (0 bytes) is judged by its columns and rows alone. Signed and
    // unsigned samples have no common maximum.
    if (size[0] != columns || size[1] != rows ||
        (frame.size > 0 && bytes > 0 && frame.size != bytes) ||
        (format >= 0 && representation >= 0 && format != representation)) {
      // When only the bytes or the format differ, both pairs are equal, such as 512, 512, 512,
      // 512. OnMessage tells the two cases apart by that.
      sizes = {columns, rows, size[0], size[1]};
      return false;
    }
    // If the first series had no readable frame, the first later one that has gives the byte size
    // for the rest.
    if (bytes <= 0) bytes = frame.size;
  }
  // Also reached when no series adds a frame; RunMerge then ends with kMergeNoFrame.
  return true;
}

// "name (ID)", or the name alone without an ID, each without its padding.
std::string PatientText(const DicomAttributeRecord& r) {
  const std::string name = DicomPnValue(r.PatientName), id(DicomLoValue(r.PatientID));
  return id.empty() ? name : name + " (" + id + ")";
}

// A message box, which takes the length of the names (the two-line dialog would cut them).
void TellPatientsDiffer(const std::string& patient, const std::string& otherPatient) {
  Notify(platform::Format(kMergePatientsDifferFormat, patient.c_str(), otherPatient.c_str()) +
             "\n" + kMergeRefusedText,
         kWorkbenchAppTitle, platform::MB_OK | platform::MB_ICONWARNING);
}

}  // namespace

// Each series is compared with the first one found, which is enough to notice a second patient.
// With fewer than two series found the answer is false, and `first` and `other` are left
// untouched.
bool SeriesOfDifferentPatients(SeriesCollection& collection, const std::vector<std::int32_t>& ids,
                               std::string& first, std::string& other) {
  bool seen = false;
  DicomAttributeRecord base;
  for (std::int32_t id : ids) {
    FileEntity* series = collection.FindById(id);
    if (series == nullptr) continue;
    const DicomAttributeRecord r = series->GetDicomInfo();
    if (!seen) {
      seen = true;
      base = r;
      continue;
    }
    if (!SamePatient(r, base)) {
      first = PatientText(base);
      other = PatientText(r);
      return true;
    }
  }
  return false;
}

// fetch_add returns the value before the increment, so the first call gives 1.
std::int32_t TakeMergeNumber() { return MergeCounter().fetch_add(1); }

// Runs on the calling thread from start to end and shows no message itself. Patients are checked
// first, then frame sizes, and a refusal by either returns before a number is taken or a folder or
// file is made. After that, one pass over the span of frame numbers builds and writes each frame
// in turn, so only one merged frame is in memory at a time.
MergeOutcome RunMerge(
    SeriesCollection& collection, const MergeJob& job,
    const std::function<void(std::uint32_t, std::uintptr_t, std::intptr_t)>& report) {
  // `report` may be empty, and calling an empty std::function throws.
  auto tell = [&report](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
    if (report) report(msg, w, l);
  };
  MergeOutcome outcome;
  // The span of frame numbers over all four rows, rows without a series (-1, -1) included.
  std::int32_t first = job.ranges[0].first, last = job.ranges[0].second;
  // Ranges (0, 159) and (0, 23) with two empty rows give first -1 and last 159, a span of 160. The
  // loop below then makes 161 passes, and the one for -1 matches no series and writes nothing.
  for (const auto& [a, b] : job.ranges) {
    first = std::min(first, a);
    last = std::max(last, b);
  }
  // One volume shows one patient.
  if (SeriesOfDifferentPatients(collection, job.seriesIds, outcome.patient, outcome.otherPatient)) {
    outcome.result = kMergePatientsDiffer;
    return outcome;
  }
  if (!FramesAgree(collection, job, outcome.sizes)) {
    outcome.result = kMergeSizesDiffer;
    return outcome;
  }
  // A positive number in the job is used as given and leaves the counter alone.
  const std::int32_t number = job.number > 0 ? job.number : TakeMergeNumber();
  std::string folder = job.folder;
  // An empty folder stays empty, so the files get relative names rather than landing in the root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  CreateFolderTree(folder);
  outcome.volumePath = platform::Format("%sMerge%d.vol", folder.c_str(), number);
  outcome.descriptionPath = platform::Format("%sMerge%d.ini", folder.c_str(), number);
  // Streamed beside its name and put in place only when whole (platform::ReplacingFile).
  platform::ReplacingFile volume(outcome.volumePath);
  if (!volume.Ok()) {
    outcome.result = kMergeCannotCreate;
    outcome.error = volume.Error();
    return outcome;
  }

  // A span of 0 (one frame number) still reports a whole bar, never a division by 0.
  const std::int64_t span = std::max<std::int64_t>(std::int64_t{last} - first, 1);
  tell(WM_VIEWER_PROGRESS_SHOW, 0, 0);
  ByteBuffer frame;
  bool writeFailed = false;
  // k has 64 bits so that the step past the largest 32-bit `last` cannot overflow and the loop
  // ends.
  for (std::int64_t k = first; k <= last; ++k) {
    // Counts frames written, not passes, so the bar stands still over numbers that no series
    // holds.
    tell(WM_VIEWER_PROGRESS_SET, static_cast<std::uintptr_t>(outcome.frames),
         static_cast<std::intptr_t>(span));
    // A size of 0 marks that no series has given this frame yet; without the reset the previous
    // frame would be mixed into this one.
    frame.size = 0;
    const auto index = static_cast<std::int32_t>(k);
    const std::size_t sources = std::min<std::size_t>(job.seriesIds.size(), job.ranges.size());
    for (std::size_t i = 0; i < sources; ++i) {
      const auto& [a, b] = job.ranges[i];
      // Both ends of the range belong to it.
      if (index < a || index > b) continue;
      // Looked up again for every frame: only the id is kept, never the series itself.
      FileEntity* series = collection.FindById(job.seriesIds[i]);
      if (series == nullptr) continue;
      // If a copy leaves the size at 0, the next series copies instead of being compared with
      // nothing. Samples of 100 and 250 at the same place give 250.
      if (frame.size <= 0)
        series->CopyFramePixels(&frame, index);
      else
        series->MaxProjectFrame(&frame, index);
    }
    // After a failed write the loop still runs to its end, but nothing more is written or counted.
    if (frame.size > 0 && !writeFailed) {
      if (!volume.Write(frame.data, static_cast<std::size_t>(frame.size)))
        writeFailed = true;
      else
        ++outcome.frames;
    }
  }
  // Fills the bar even when fewer frames were written than the span has numbers.
  tell(WM_VIEWER_PROGRESS_SET, static_cast<std::uintptr_t>(span), static_cast<std::intptr_t>(span));
  tell(WM_VIEWER_PROGRESS_HIDE, 0, 0);
  // After a failed write Commit is not called, so a partial volume is never put under the final
  // name.
  if (writeFailed || !volume.Commit()) {
    outcome.result = kMergeCannotCreate;
    outcome.error = volume.Error();
    return outcome;
  }
  // The volume is already in place here, empty; no description is written for it.
  if (outcome.frames == 0) {
    outcome.result = kMergeNoFrame;
    return outcome;
  }

  // The first merged series that still exists describes the volume; only the count and the
  // data file are the merge's own.
  for (std::int32_t id : job.seriesIds)
    if (FileEntity* series = collection.FindById(id)) {
      series->WriteDescription(outcome.descriptionPath);
      break;
    }
  // Set after WriteDescription, so that the merge's own count and file name are the ones that
  // remain.
  platform::WritePrivateProfileString(kDataInfoSection, "ImageCount",
                                      platform::Format("%d", outcome.frames),
                                      outcome.descriptionPath);
  platform::WritePrivateProfileString(kDataInfoSection, "DataFile",
                                      GetFileNameWithExt(outcome.volumePath),
                                      outcome.descriptionPath);
  outcome.result = kMergeDone;
  return outcome;
}

MergeWorker::MergeWorker(CvxSlicoraDlg& window, std::atomic<bool>& busy)
    : window_(window), busy_(busy) {}

// Destroying a std::thread that is still joinable ends the program, and the merge thread uses this
// object until it returns.
MergeWorker::~MergeWorker() { Wait(); }

// After the join the thread is no longer joinable, so further calls return at once. Running()
// stays true until then, even if the merge itself has ended.
void MergeWorker::Wait() {
  if (thread_.joinable()) thread_.join();
}

// Runs on the window's thread and returns without waiting for the merge it starts. The panel is
// the one under the list's pressed hit; its checked thumbnails become the dialog's rows, and the
// dialog's answers become the job's ranges.
int MergeWorker::Start(const std::function<int(CMergeDataDialog&)>& runDialog) {
  ListShowPanel* view = window_.ListShow().PanelView();
  SeriesCollection* collection = window_.Collection();
  if (view == nullptr || collection == nullptr) return kMergeNoPanel;
  const ListHit* hit = view->PressedHit();
  StudyPanel* panel = hit != nullptr ? view->PanelAt(hit->panelIndex) : nullptr;
  if (panel == nullptr) return kMergeNoPanel;

  PtrArray<SeriesThumb> checked;
  panel->CollectChecked(checked);
  MergeJob job;
  std::vector<MergeSeries> rows;
  for (std::int32_t i = 0; i < checked.count && i < CMergeDataDialog::kRowCount; ++i) {
    const SeriesThumb* thumb = checked[i];
    // A series that is gone still takes its row, with an empty description, so that row i,
    // seriesIds[i] and ranges[i] go on meaning the same series.
    FileEntity* series = collection->FindById(thumb->request.seriesId);
    rows.push_back({series != nullptr ? series->GetDicomInfo().SeriesDescription : std::string(),
                    thumb->request.frameCount});
    job.seriesIds.push_back(thumb->request.seriesId);
  }
  // Told before any range is asked for: series of two patients never make one volume.
  std::string patient, otherPatient;
  if (SeriesOfDifferentPatients(*collection, job.seriesIds, patient, otherPatient)) {
    TellPatientsDiffer(patient, otherPatient);
    return 0;
  }
  CMergeDataDialog dialog(&window_);
  dialog.FillRows(rows);
  const int answer = runDialog ? runDialog(dialog) : dialog.DoModal();
  if (answer != platform::IDOK) return 0;
  for (int i = 0; i < CMergeDataDialog::kRowCount; ++i) {
    const MergeRow& row = dialog.Rows()[static_cast<std::size_t>(i)];
    // The dialog counts frames from 1, the series from 0: 1 to 160 becomes (0, 159), and an empty
    // row's 0, 0 becomes (-1, -1).
    job.ranges[static_cast<std::size_t>(i)] = {row.start - 1, row.end - 1};
  }
  // Neither a load nor another merge may run beside it; the request is then dropped.
  bool idle = false;
  // Test and set are one atomic step, so two starters cannot both find the flag clear.
  if (!busy_.compare_exchange_strong(idle, true)) return 1;
  // The flag is cleared shortly before the thread returns, so the old thread may still be joinable
  // here; assigning to a joinable std::thread would end the program.
  Wait();  // an earlier merge's thread that has ended
  job.folder = OwnTempFolder();
  // The job is moved into the thread, which then needs nothing from Start's stack. `this` is
  // captured too, which is why the destructor waits.
  thread_ = std::thread([this, collection, job = std::move(job)] {
    platform::MessageTarget* window = &window_;
    outcome_ =
        RunMerge(*collection, job, [window](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
          platform::PostMessage(window, msg, w, l);
        });
    // Cleared before WM_LOAD_FINISHED is posted, so that its handler finds the window idle.
    busy_ = false;
    platform::PostMessage(window, WM_LOAD_FINISHED);
    platform::PostMessage(this, kMergeDoneMessage);
  });
  return 1;
}

intptr_t MergeWorker::OnMessage(std::uint32_t msg, std::uintptr_t, std::intptr_t) {
  if (msg != kMergeDoneMessage) return 0;
  // The message is posted from inside the thread, which may not have returned yet; the join makes
  // sure its write to outcome_ is complete and visible here.
  Wait();
  last_ = outcome_;
  const LaunchContext launches = window_.Launches();
  const WorkbenchSettings& settings = Settings();
  if (last_.result == kMergeNoFrame) {
    launches.ask(kMergeNoFrameText, "");
  } else if (last_.result == kMergeCannotCreate) {
    Notify(FileNotSavedText(last_.volumePath, last_.error), kWorkbenchAppTitle, platform::MB_OK);
  } else if (last_.result == kMergeSizesDiffer) {
    const auto& s = last_.sizes;
    // Equal sizes mean that bytes or sample format differed, so the text without numbers is used.
    launches.ask(s[0] == s[2] && s[1] == s[3]
                     ? std::string(kMergeFormatsDifferText)
                     : platform::Format(kMergeSizesDifferFormat, s[0], s[1], s[2], s[3]),
                 kMergeRefusedText);
  } else if (last_.result == kMergePatientsDiffer) {
    TellPatientsDiffer(last_.patient, last_.otherPatient);
  } else if (last_.result == kMergeDone) {
    const std::string program = launches.programFolder + settings.Program3D64;
    // With an empty setting, `program` would be just the folder, so that is tested before the file
    // is looked for.
    if (settings.Program3D64.empty() || !FileExists(program)) {
      // Changes only last_: the merge itself succeeded, and its files stay.
      last_.result = kMergeNoProgram;
      Notify(platform::Format(kProgramMissingFormat, settings.Program3D64.c_str()),
             kWorkbenchAppTitle, platform::MB_OK);
    } else {
      launches.start(program, {kLaunchKeyword, last_.descriptionPath}, false);
    }
  }
  // Counted last, so whoever sees the number rise finds last_ in its final state, kMergeNoProgram
  // included.
  ++finished_;
  return 0;
}

}  // namespace vx
