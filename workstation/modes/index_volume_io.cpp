/*
 * Writes labels into the index texture of the host's current volume, from a threshold extraction
 * of the raw data file or from a NIfTI-1 file. Both paths send slices one by one to
 * UploadIndexSlice, between a start and an end notice, into the ring slot given by the edit step
 * modulo 3. Extraction reaches the uploader through a small sink and renders a frame itself, while
 * the import leaves rendering to its caller. The panel host methods ask a callback for the render
 * host on each call, so a host that has gone turns them into no-ops or neutral answers.
 */
#include "workstation/modes/index_volume_io.h"

#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>
#include <vector>

#include "platform/files.h"
#include "platform/gui/msgbox.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "shared/system_error_text.h"
#include "workstation/gpu/volume_upload.h"
#include "workstation/render/volume_data.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/small_dialogs.h"
#include "workstation/views/view_display.h"

namespace vx::tridex {
namespace {

// Uploads each labelled slice into the ring slot of the current edit step and moves the bar.
class UploadSink : public ExtractSink {
 public:
  // Holds references and a borrowed progress pointer, so it must not outlive the extraction call
  // it is built for.
  UploadSink(ShowWork& host, VolumeData& volume, CProgressDialog* progress)
      : host_(host), volume_(volume), progress_(progress) {}
  // The position is in thousandths: half the work gives 500. Without a bar the report is dropped.
  void Progress(std::int32_t permille) override {
    if (progress_) progress_->SetPos(permille);
  }
  void Slice(const std::uint8_t* labels, std::int32_t slice) override {
    // Edit steps 0, 1, 2, 3 map to slots 0, 1, 2, 0, so a step reuses the slot of the one three
    // before it.
    host_.Upload().UploadIndexSlice(volume_, labels, slice, host_.GetEditStep() % 3);
  }

 private:
  ShowWork& host_;
  VolumeData& volume_;
  CProgressDialog* progress_;
};

}  // namespace

// Two things can be absent: the callback itself, or the host it returns. The other methods use the
// same double test.
bool ShowWorkIndexHost::HasVolume() {
  ShowWork* h = host_ ? host_() : nullptr;
  return h && h->CurrentVolume();
}

void ShowWorkIndexHost::RunIndexPass(int mode, const float* range) {
  if (ShowWork* h = host_ ? host_() : nullptr)
    h->RunIndexPass(h->CurrentVolumeIndex(), mode, range, nullptr);
}

void ShowWorkIndexHost::Render() {
  if (ShowWork* h = host_ ? host_() : nullptr) h->RenderFrame();
}

void ShowWorkIndexHost::InvalidateAll() {
  if (ShowWork* h = host_ ? host_() : nullptr) h->Windows().InvalidateAll();
}

// Without a host or volume the offset is 0, so a value converted with it stays unchanged.
std::int32_t ShowWorkIndexHost::ValueOffset() {
  ShowWork* h = host_ ? host_() : nullptr;
  const VolumeData* v = h ? h->CurrentVolume() : nullptr;
  return v ? v->textureOffset : 0;
}

// An empty path or an absent key counts as signed. "0" gives true, while "1" or any longer text
// gives false.
bool DescriptionHasUnsignedSamples(const std::string& descriptionPath) {
  if (descriptionPath.empty()) return false;
  const platform::ProfileSnapshot ini(descriptionPath);
  const std::string text = ini.GetString("DicomInfo", "PixelRepresentation", "");
  if (text.empty()) return false;
  // Written as text or as the value's raw byte.
  return text == "0" || (text.size() == 1 && text[0] == '\0');
}

// An error of 0 has no system text to look up, so it selects the fixed wording for an incomplete
// file.
std::string VolumeUnreadText(const std::string& path, int error) {
  return platform::Format("无法读取体数据文件 %s：%s", path.c_str(),
                          error != 0 ? SystemErrorText(error).c_str() : "文件不完整");
}

ExtractOutcome ExtractIntoCurrentVolume(ShowWork& host, QWidget* parent,
                                        CProgressDialog* progress) {
  ExtractOutcome outcome;
  // Set before the first test, so the early return for no volume or for samples other than 16 bits
  // reports kBadSize.
  outcome.result = ExtractResult::kBadSize;
  VolumeData* volume = host.CurrentVolume();
  if (!volume || volume->bitsAllocated != 16) return outcome;
  ThresholdExtractParams params;
  params.width = volume->size[0];
  params.height = volume->size[1];
  params.slices = volume->size[2];
  params.low = ThresholdLow;
  params.high = ThresholdHigh;
  params.slope = volume->slope;
  params.intercept = volume->intercept;
  params.unsignedSamples = DescriptionHasUnsignedSamples(volume->descriptionPath);
  std::int32_t rawLow = 0, rawHigh = 0;
  // Only the success of the conversion matters here; the two raw bounds are not used further. The
  // test comes before the bar is shown, so a refusal leaves none on the screen.
  if (!RawThresholdBounds(params, rawLow, rawHigh)) {
    platform::MessageBox(parent, kZeroSlopeMessage, "Voxamo", platform::MB_OK);
    outcome.result = ExtractResult::kZeroSlope;
    return outcome;
  }
  if (progress) {
    progress->SetPos(0);
    // Centred over the parent: in the parent's own coordinates when the bar is its child (a
    // window's frame is in screen coordinates and would put it off centre, over the panel).
    if (parent) {
      const QPoint centre = progress->isWindow() || !progress->parentWidget()
                                ? parent->frameGeometry().center()
                                : progress->parentWidget()->mapFromGlobal(
                                      parent->mapToGlobal(parent->rect().center()));
      // move() takes the top-left corner, so half the bar's size is taken off: a centre of (500,
      // 400) and a 200 x 40 bar give (400, 380).
      progress->move(centre - QPoint(progress->width() / 2, progress->height() / 2));
    }
    progress->show();
    progress->raise();
  }
  UploadSink sink(host, *volume, progress);
  host.Upload().NotifyIndexUploadStart();
  // The outcome is examined only after the end notice, so a failed extraction closes the upload as
  // well.
  outcome = ExtractByThreshold(volume->dataPath, params, sink);
  host.Upload().NotifyIndexUploadEnd();
  if (progress) {
    progress->hide();
    // The work that follows (index passes, a frame) runs before the event loop again: the bar
    // goes from the screen now, not after it.
    QGuiApplication::sync();
  }
  // A volume that can no longer be read (removed, cut short) is said, with the file and why.
  if (outcome.result == ExtractResult::kNoFile || outcome.result == ExtractResult::kShortFile) {
    // The result kNoFile carries no reason, so the file is opened once more for its error number.
    // A short file passes 0.
    const int error = outcome.result == ExtractResult::kNoFile
                          ? platform::OpenRegularFile(volume->dataPath).error
                          : 0;
    platform::MessageBox(parent, VolumeUnreadText(volume->dataPath, error), "Voxamo",
                         platform::MB_OK);
  }
  // A busy or unopened extraction draws no new frame; a short file still does.
  if (outcome.result != ExtractResult::kBusy && outcome.result != ExtractResult::kNoFile)
    host.RenderFrame();
  return outcome;
}

// Returns an empty text for kOk, and also after the switch for a value outside the enumerators.
std::string NiftiRefusalText(const std::string& path, NiftiIndexResult result) {
  switch (result) {
    case NiftiIndexResult::kOk: return {};
    case NiftiIndexResult::kOpenFailed: return platform::Format("无法读取 %s", path.c_str());
    case NiftiIndexResult::kNoHeader:
      return platform::Format("%s 不是NIfTI-1文件（.nii.gz 需先解压）", path.c_str());
    case NiftiIndexResult::kUnsupportedType:
      return platform::Format("%s 的数据类型不能作为索引导入", path.c_str());
    case NiftiIndexResult::kBadOffset:
      return platform::Format("%s 的数据位置不在文件之内", path.c_str());
  }
  return {};
}

IndexImportOutcome ImportIndexNifti(ShowWork& host, const std::string& path, QWidget* parent,
                                    NiftiIndexResult* refusal,
                                    const std::function<void()>& beforeUpload) {
  VolumeData* volume = host.CurrentVolume();
  if (!volume) return IndexImportOutcome::kNoVolume;
  NiftiIndexSource source;
  const NiftiIndexResult opened = source.Open(path);
  // Stored before the test, so the caller receives kOk too. Without a current volume it is left
  // untouched.
  if (refusal) *refusal = opened;
  if (opened != NiftiIndexResult::kOk) {
    platform::MessageBox(parent, NiftiRefusalText(path, opened), "Voxamo", platform::MB_OK);
    return IndexImportOutcome::kRefused;
  }
  const std::int32_t w = volume->size[0], h = volume->size[1], n = volume->size[2];
  // Different sizes are no refusal: after the answer 1 the import goes on, and slices are still
  // requested at the volume's own width and height.
  if (!source.SizeMatches(w, h, n)) {
    CInquiryDialog inquiry;
    inquiry.SetQuestion(kSizeMismatchQuestion);
    if (inquiry.DoModal() != 1) return IndexImportOutcome::kDeclined;
  }
  if (beforeUpload) beforeUpload();
  // Must follow beforeUpload, which may begin a new edit step; a slot worked out earlier would
  // belong to the previous step.
  const std::int32_t ring = host.GetEditStep() % 3;
  // One buffer serves all slices. The sides are widened before multiplying, so the product is not
  // formed in 32 bits; 512 x 512 gives 262144 bytes.
  std::vector<std::uint8_t> slice(std::size_t(w) * std::size_t(h));
  host.Upload().NotifyIndexUploadStart();
  for (std::int32_t s = 0; s < n; ++s) {
    source.ReadSlice(s, w, h, slice.data());
    host.Upload().UploadIndexSlice(*volume, slice.data(), s, ring);
  }
  host.Upload().NotifyIndexUploadEnd();
  return IndexImportOutcome::kImported;
}

}  // namespace vx::tridex
