// The index panel's two readers on the render host's current volume: the threshold extraction of
// skin layers from its raw data file and the import of an index volume from a NIfTI-1 file. Both
// write index slices into the index texture of the current edit step through
// VolumeUpload::UploadIndexSlice, which hands pending messages to the host's pump between slices
// (the extraction itself refuses to start again from a handler that pump runs).
//
// Contract: UI thread, with the host's render context available. The progress dialog and the
// parent are optional. Questions go through CInquiryDialog, messages through platform::MessageBox
// (both have responders for tests).
#pragma once

#include <functional>
#include <string>

#include "workstation/modes/index_panel.h"
#include "workstation/modes/nifti_index_import.h"
#include "workstation/modes/threshold_extract.h"

class QWidget;

namespace vx::tridex {

class ShowWork;
class CProgressDialog;

// The text shown when the description's rescale slope maps no value to a sample.
inline constexpr const char* kZeroSlopeMessage = "数据的斜率为0,无法按阈值提取";
// The question asked when the file's sizes are not the volume's.
inline constexpr const char* kSizeMismatchQuestion = "载入的文件与模型尺寸不符!";

// What the user is told when the volume at `path` cannot be read again: the file and the reason
// (`error` an errno value; 0: the file is shorter than the volume).
std::string VolumeUnreadText(const std::string& path, int error);
// The extraction of ThresholdLow..ThresholdHigh on the current volume. Nothing happens (kBadSize)
// without a current volume of 16 bits per sample. A volume file that cannot be read again (gone,
// cut short) is said. Renders once at the end.
ExtractOutcome ExtractIntoCurrentVolume(ShowWork& host, QWidget* parent, CProgressDialog* progress);

enum class IndexImportOutcome { kImported, kNoVolume, kRefused, kDeclined };
// What the user is told when `path` cannot be imported as an index (`result` not kOk).
std::string NiftiRefusalText(const std::string& path, NiftiIndexResult result);
// The import of `path` into the current volume; the size question when dim[1..3] differ. A file
// that is refused is said (NiftiRefusalText) and `refusal` receives the reader's result.
// `beforeUpload` runs once the file is taken, just before its slices go up (a recorded edit's
// new step), never for a file refused or declined.
IndexImportOutcome ImportIndexNifti(ShowWork& host, const std::string& path, QWidget* parent,
                                    NiftiIndexResult* refusal = nullptr,
                                    const std::function<void()>& beforeUpload = {});

// The panel's host over a render host that may come and go (the canvas's): passes on the current
// volume, renders, the value offset of its texture. The dialog gives the notice and the editor.
class ShowWorkIndexHost : public IndexPanelHost {
 public:
  ShowWorkIndexHost(std::function<ShowWork*()> host, std::function<void()> notify,
                    std::function<void()> showEditor)
      : host_(std::move(host)), notify_(std::move(notify)), showEditor_(std::move(showEditor)) {}
  bool HasVolume() override;
  void RunIndexPass(int mode, const float* range) override;
  void Render() override;
  void InvalidateAll() override;
  std::int32_t ValueOffset() override;
  void NotifyIndexChanged() override {
    if (notify_) notify_();
  }
  void ShowCurveEditor() override {
    if (showEditor_) showEditor_();
  }

 private:
  std::function<ShowWork*()> host_;
  std::function<void()> notify_;
  std::function<void()> showEditor_;
};

// Unsigned samples when the description's [DicomInfo] PixelRepresentation is 0 (and the key is
// there); signed otherwise, as the loader has always read them.
bool DescriptionHasUnsignedSamples(const std::string& descriptionPath);

}  // namespace vx::tridex
