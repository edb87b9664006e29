// MergeWorker: the merge of up to four checked series into one raw volume for the 3D workstation
// (command 1004 with several checked series).
//
// Start (window's thread) asks for the frame ranges in the merge dialog and copies everything
// the merge needs: the series ids of the first four checked thumbnails and their ranges. The
// worker thread then never touches a panel or a thumbnail the user may close meanwhile; it looks
// the series up by id for every frame, and while it runs the window's loader busy flag keeps
// every series in the collection (no load, no second merge, no closing panel or window).
//
// The series whose ranges reach their frames must share the frame size (columns, rows and bytes
// per frame) and sample format: otherwise nothing is written and the user is told, since the
// frames of the others would be written one after another under a description of the first
// series' size. Series of different patients are never merged: Start tells so naming both before
// it asks for ranges, and RunMerge refuses them too.
//
// Each frame k of the volume is the per-sample maximum of frame k of the series whose range holds
// k (the first such series that has the frame copies it, the others add theirs when of the same
// byte size); a k that no series has adds nothing. The volume "Merge<n>.vol" and its description
// "Merge<n>.ini" go into TempSavePath, n from a process-wide counter starting at 1.
//
// Reports, all posted to the window so the thread never waits for it: WM_VIEWER_PROGRESS_SHOW,
// WM_VIEWER_PROGRESS_SET (frames written, frame span; never a span of 0), WM_VIEWER_PROGRESS_HIDE,
// and WM_LOAD_FINISHED at the end (the busy flag cleared just before). The end also reaches this
// object, which on the window's thread tells "未引用任何文件" when no frame was written, tells
// of differing sizes, or starts the 3D program with the description (or tells "%s 未找到!").
//
// UI thread for every call.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"

namespace vx {

class CMergeDataDialog;
class CvxSlicoraDlg;
class SeriesCollection;

// Results of a merge (MergeOutcome::result, RunMerge).
enum MergeResult : std::int32_t {
  kMergeDone = 0,  // the volume and its description were written
  kMergeNoPanel = -1,
  kMergeCannotCreate = -3,    // the volume file could not be written: told with the reason
  kMergeNoProgram = -4,       // told "%s 未找到!"; the files stay
  kMergeNoFrame = -5,         // told "未引用任何文件"; the empty volume stays
  kMergeSizesDiffer = -6,     // the series' frames differ in size: told, nothing written
  kMergePatientsDiffer = -7,  // the series are of different patients: told, nothing written
};

inline constexpr char kMergeNoFrameText[] = "未引用任何文件";
// A merge of series whose frames differ: first line with both sizes (columns x rows), or the
// other first line when only the bytes per frame differ (bits or samples); then the second line.
inline constexpr char kMergeSizesDifferFormat[] = "所选序列的图像大小不同：%dx%d 与 %dx%d";
inline constexpr char kMergeFormatsDifferText[] = "所选序列的像素格式不同";
inline constexpr char kMergeRefusedText[] = "无法合并为一个三维数据";
// A merge of series of different patients (each named with its ID), told in a message box
// with kMergeRefusedText on the next line.
inline constexpr char kMergePatientsDifferFormat[] = "所选序列属于不同的患者：%s 与 %s";

// Whether the series (by id; ids of series gone are passed over) are of more than one patient:
// Patient IDs differ, or both are empty and the names differ. When so, `first` and `other` name
// the first series' patient and the first other one ("name (ID)").
bool SeriesOfDifferentPatients(SeriesCollection& collection, const std::vector<std::int32_t>& ids,
                               std::string& first, std::string& other);

// What the worker merges: the series ids (at most four, in panel order) and for each the
// 0-based range (first, last) of the dialog's row of the same number; the four rows' ranges all
// count for the span of frame numbers (a row without series gives (-1, -1)).
struct MergeJob {
  std::vector<std::int32_t> seriesIds;
  std::array<std::pair<std::int32_t, std::int32_t>, 4> ranges{};
  std::string folder;  // TempSavePath
  std::int32_t number = 0;
};

struct MergeOutcome {
  std::int32_t result = kMergeDone;
  std::int32_t frames = 0;
  // kMergeSizesDiffer: columns and rows of the first merged series and of the first that differs.
  std::array<std::int32_t, 4> sizes{};
  // kMergePatientsDiffer: the first series' patient and the first other one.
  std::string patient, otherPatient;
  std::string volumePath;
  std::string descriptionPath;
  int error = 0;  // kMergeCannotCreate: the errno of the volume's failure
};

// The next merge number (1 at program start).
std::int32_t TakeMergeNumber();

// Writes the volume and its description. `report` gets the progress messages (any thread).
MergeOutcome RunMerge(
    SeriesCollection& collection, const MergeJob& job,
    const std::function<void(std::uint32_t, std::uintptr_t, std::intptr_t)>& report = {});

class MergeWorker : public platform::MessageTarget {
 public:
  // `busy` is the window's loader busy flag, which the merge holds while it runs.
  MergeWorker(CvxSlicoraDlg& window, std::atomic<bool>& busy);
  ~MergeWorker() override;
  MergeWorker(const MergeWorker&) = delete;
  MergeWorker& operator=(const MergeWorker&) = delete;

  // 1 when the merge was started (or the dialog's OK came while a load or merge runs, which
  // starts nothing), 0 when the dialog was cancelled or the series are of different patients
  // (told, no dialog), -1 without a pressed panel. `runDialog`
  // runs the filled dialog modally (tests answer it); by default DoModal.
  int Start(const std::function<int(CMergeDataDialog&)>& runDialog = {});
  bool Running() const { return thread_.joinable(); }
  // Merges ended and handled since construction, and the last one's outcome.
  int Finished() const { return finished_; }
  const MergeOutcome& Last() const { return last_; }
  // Waits for a running merge (its outcome is still handled when its end message arrives).
  void Wait();

  intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

 private:
  static constexpr std::uint32_t kMergeDoneMessage = platform::WM_USER + 2;

  CvxSlicoraDlg& window_;
  std::atomic<bool>& busy_;
  std::thread thread_;
  MergeOutcome outcome_;  // written by the thread before its end message
  MergeOutcome last_;
  int finished_ = 0;
};

}  // namespace vx
