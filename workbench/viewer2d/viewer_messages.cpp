// The 2D viewer's tool windows, the commands of the buttons that open them, the window messages
// of its labels and panels, and the capture. Apart from show_image_dialog.cpp so that the window
// itself and its tools can be read (and edited) separately.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string_view>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include "platform/files.h"
#include "platform/free_name.h"
#include "platform/gui/msgbox.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "shared/kept_files.h"
#include "shared/matrix4.h"
#include "shared/skinned_controls.h"
#include "shared/system_error_text.h"
#include "shared/utility.h"
#include "workbench/messages.h"
#include "workbench/series/frame_render.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/series_file_export.h"
#include "workbench/series/settings.h"
#include "workbench/viewer2d/ceph_panel.h"
#include "workbench/viewer2d/convolution_dialog.h"
#include "workbench/viewer2d/mark_panel.h"
#include "workbench/viewer2d/pixel_test_dialog.h"
#include "workbench/viewer2d/show_image_dialog.h"
#include "workbench/viewer2d/viewer_services.h"

namespace vx {

namespace {
// Screenshots are looked at, not measured: a quality that keeps text and lines clean.
constexpr int kScreenshotJpegQuality = 95;
}  // namespace

// The static is made at the first call with empty hooks and shared by all viewers. Returning a
// reference lets an installer assign the hooks in place, and callers test a hook before using it.
ViewerServices& InstalledViewerServices() {
  static ViewerServices services;
  return services;
}

// Picks the name to write and whether it is a JPEG. With the converter present, "a.jpg" becomes
// "a.bmp", since the converter makes the .jpg from it; without it, "a.jpg" is written directly as
// JPEG. "a.jpeg" is written directly in both cases, and "a.png" becomes "a.png.bmp". Extensions
// match in either case.
ScreenshotTarget ScreenshotFile(const std::string& chosen, bool converterPresent) {
  auto endsWith = [&chosen](std::string_view ext) {
    // The length is tested first: for a name shorter than the extension the subtraction would wrap
    // and substr would throw.
    return chosen.size() >= ext.size() &&
           platform::EqualsNoCase(std::string_view(chosen).substr(chosen.size() - ext.size()), ext);
  };
  if (endsWith(".bmp")) return {chosen, false};
  if (endsWith(".jpg") && converterPresent)
    return {chosen.substr(0, chosen.size() - 4) + ".bmp", false};
  if (endsWith(".jpg") || endsWith(".jpeg")) return {chosen, true};
  return {chosen + ".bmp", false};
}

bool SaveJpeg32(const std::string& path, const void* pixels, int width, int height, int* error) {
  // Set in advance, so that bad arguments and a failed encoding both report EINVAL; the result of
  // the file write replaces it below.
  if (error != nullptr) *error = EINVAL;
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  // The image borrows the caller's pixels without copying, so they must stay alive until the
  // encoding is done. Rows are width * 4 bytes apart, and the fourth byte of a pixel is ignored.
  const QImage rows(static_cast<const uchar*>(pixels), width, height,
                    static_cast<qsizetype>(width) * 4, QImage::Format_RGB32);
  // Encoded in memory first: the file then goes through the one writer of kept files.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(kScreenshotJpegQuality);
  // The rows are stored bottom-up, so the picture is flipped vertically before encoding; otherwise
  // it would come out upside down.
  if (!writer.write(rows.mirrored(false, true))) return false;
  const int failure =
      platform::WriteFileWhole(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  if (error != nullptr) *error = failure;
  return failure == 0;
}

// ---- the tool windows ------------------------------------------------------------------------

void CShowImageDialog::CreateToolWindows() {
  // The tool windows are created once and kept hidden; later commands only show or hide them.
  // Create() comes first, before the window is hidden or given its viewer.
  signPanel_ = new CSignSettingDialog(this);
  signPanel_->Create();
  signPanel_->ShowWindow(false);
  signPanel_->SetTarget(this);

  pixelTest_ = new CPixelTestDialog(this);
  pixelTest_->Create();
  pixelTest_->ShowWindow(false);
  pixelTest_->SetViewerWindow(this);

  convolution_ = new CConvolutionDialog(this);
  convolution_->Create();
  convolution_->ShowWindow(false);
  convolution_->SetViewerWindow(this);

  // Without the hook there is no caption editor, and the caption messages check for that. The
  // viewer is passed twice: as the widget parent and as the target of the editor's message.
  if (const auto& make = InstalledViewerServices().makeCaptionEditor)
    captionEditor_ = make(this, this);
}

// The pixel test window is not affected.
void CShowImageDialog::HideToolWindows() {
  if (signPanel_ != nullptr && signPanel_->isVisible()) signPanel_->ShowWindow(false);
  if (convolution_ != nullptr && convolution_->isVisible()) convolution_->ShowWindow(false);
}

void CShowImageDialog::OnKeyUp(std::uint32_t vk, std::uint32_t, std::uint32_t) {
  // Key releases reach the panel only while it is on screen.
  if (signPanel_ != nullptr && signPanel_->isVisible()) signPanel_->FilterKeyUp(vk);
}

// True means the id belongs to a tool, even when its window or hook is absent and nothing happens;
// false leaves the command to the caller.
bool CShowImageDialog::OnToolCommand(int id) {
  switch (id) {
    case kCapture:
      if (const auto& capture = InstalledViewerServices().capture) capture(*this);
      return true;
    case kTagDump: ShowDumpOfShownFrame(); return true;
    case kSignPanel:
      if (signPanel_ != nullptr) {
        const platform::Rect viewer = GetWindowRect();
        const platform::Rect mine = signPanel_->GetWindowRect();
        // The panel stands against the viewer's right edge, centred in height. For a viewer at top
        // 100 with height 800 and a panel 600 high, top is 100 + (800 - 600) / 2 = 200.
        const int top = viewer.top + (viewer.Height() - mine.Height()) / 2;
        signPanel_->MoveWindow(
            {viewer.right, top, viewer.right + mine.Width(), top + mine.Height()});
        signPanel_->ShowWindow(true);
      }
      return true;
    case kPixelTest:
      if (pixelTest_ != nullptr) {
        // Nearest sampling shows each image pixel as a plain block, which is what the test is
        // about. It stays on until WM_PIXEL_TEST arrives with wParam 0, so it must be set before
        // the rendering below.
        InterpolationMode = kNearestSampling;
        pixelTest_->ShowWindow(true);
        RenderAndShow();
      }
      return true;
    default: return false;
  }
}

void CShowImageDialog::ShowDumpOfShownFrame() {
  FileEntity* series = ShownSeries();
  const auto& show = InstalledViewerServices().showTags;
  // Checked before the file is, so no warning about a changed file appears when there is no dump
  // to show anyway.
  if (series == nullptr || !show) return;
  // The dump reads the file again: only while it still holds the bytes shown.
  if (!series->FileUnchangedSinceRead(current_.frameIndex)) {
    platform::MessageBox(this,
                         platform::Format(kFileChangedSinceReadFormat,
                                          series->GetImagePath(current_.frameIndex).c_str()),
                         "", platform::MB_OK | platform::MB_ICONWARNING);
    return;
  }
  // The hook is modal, so modalOpen_ is 1 for as long as the tag window is up and is reset once it
  // closes.
  modalOpen_ = 1;
  show(this, series->GetImagePath(current_.frameIndex));
  modalOpen_ = 0;
}

// ---- messages
// ------------------------------------------------------------------------------------

bool CShowImageDialog::OnToolMessage(std::uint32_t msg, std::uintptr_t wParam,
                                     std::intptr_t lParam) {
  const auto id = static_cast<std::int32_t>(wParam);
  switch (msg) {
    case WM_LABEL_EDIT_CAPTION: EditCaption(id); return true;
    case WM_LABEL_CAPTION_EDITED: {
      // The editor is modeless, so the label may have been deleted while it was open; it is
      // therefore looked up again by its id.
      LabelInterface* label = labels_.FindLabel(id);
      if (captionEditor_ == nullptr || label == nullptr) return true;
      label->SetCaption(captionEditor_->Text());
      RenderAndShow();
      return true;
    }
    case WM_MARK_CREATE_LABEL: labels_.Create(id); return true;
    case WM_MARK_OPEN_3D:
      if (const auto& start = InstalledViewerServices().start3D) start(1);
      return true;
    case WM_MARK_DELETE_LIMIT_LABELS: labels_.DeleteLimitLabels(); return true;
    case WM_PIXEL_TEST:
      // wParam selects the step: 0 ends the test's sampling mode, 1 zooms to lParam screen pixels
      // per image pixel, 2 makes picking a point the sticky tool.
      if (wParam == 0) {
        InterpolationMode = kBilinearSampling;
        RenderAndShow();
      } else if (wParam == 1) {
        // One image pixel spans n screen pixels along the image's x axis.
        const float* m = current_.viewMatrix;
        // The length of the matrix's first column is the present number of screen pixels per image
        // pixel, and it does not change with rotation or flipping. With a length of 2 and lParam
        // 8, this gives 200 and a zoom factor of 800 / 200 = 4, so a pixel then spans 8.
        const float length = 100.0f * std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        // A degenerate matrix gives length 0, and dividing by it would ruin the view.
        if (length > 0.0f) ZoomBy(100.0f * static_cast<float>(lParam) / length);
        RenderAndShow();
      } else if (wParam == 2) {
        // Like the sticky tools, the pixel test's point ends a landmark placement first.
        if (cephPanel_ != nullptr) cephPanel_->FinishPlacing(BuildViewContext());
        stickyTool_ = kModePixelTest;
      }
      return true;
    default: break;
  }
  // This relies on the numbering of the messages: one added inside the range is forwarded by
  // itself, one outside has to be named as these two are. Messages handled in the switch above
  // have already returned.
  if ((msg >= WM_MARK_GROW_SEED && msg <= WM_MARK_SHOW_VALUES) || msg == WM_MARK_WRITE_STATISTICS ||
      msg == WM_PIXEL_TEST_SET_MARK) {
    OnMarkMessage(msg, wParam, lParam);
    return true;
  }
  return false;
}

void CShowImageDialog::EditCaption(std::int32_t id) {
  LabelInterface* label = labels_.FindLabel(id);
  QWidget* picture = Item(kPicture);
  // The id comes with a message, so its label may no longer exist.
  if (captionEditor_ == nullptr || label == nullptr || picture == nullptr) return;
  const platform::Rect box = label->GetCaptionRect();
  // The caption box is in view (device) pixels of control 1002.
  const float s = Scale();
  // Qt maps logical coordinates, so device pixels are divided by the scale first: at scale 1.5, a
  // box starting at 300 lies at 200 in the widget.
  const QPoint onScreen = picture->mapToGlobal(QPoint(static_cast<int>(std::lround(box.left / s)),
                                                      static_cast<int>(std::lround(box.top / s))));
  // The id travels with the editor and comes back in WM_LABEL_CAPTION_EDITED, which is how the
  // text finds its label.
  captionEditor_->Open(label->GetCaption(), id, {onScreen.x(), onScreen.y()});
}

// ---- the pixel test --------------------------------------------------------------------------

void CShowImageDialog::PickPixelTestPoint(platform::Point view) {
  float inverse[16];
  // The view matrix takes image points to the view; its inverse takes the clicked view point back
  // to an image column and row.
  InvertMatrix4x4(inverse, current_.viewMatrix);
  const float p[3] = {static_cast<float>(view.x), static_cast<float>(view.y), 0.0f};
  float image[3];
  TransformPoint3(image, p, inverse);
  SetPixelTestPoint(image[0], image[1]);
  // Sampling fills the dialog's values and marks, so it must come before Refill.
  SamplePixelTest();
  if (pixelTest_ != nullptr) pixelTest_->Refill();
}

void CShowImageDialog::SamplePixelTest() {
  FileEntity* series = ShownSeries();
  if (pixelTest_ == nullptr || series == nullptr) return;
  // Adding 0.5 and truncating rounds to the nearest pixel, 12.5 to 13. WM_PIXEL_TEST_SET_MARK
  // rounds the same way, so a cell edited there is the one sampled here.
  const std::int32_t point[2] = {static_cast<std::int32_t>(pixelTestPoint_[0] + 0.5f),
                                 static_cast<std::int32_t>(pixelTestPoint_[1] + 0.5f)};
  FillDisplayParameters(current_);
  // A negative result is a failure: the marks grid stays as it was and the dialog is not told that
  // it has data.
  if (series->SampleNeighbourhood(&pixelTest_->ValueBuffer(), point, &current_) < 0) return;
  pixelTest_->SetHasData();
  const ByteBuffer* marks = current_.markMask;
  if (marks == nullptr) return;
  const int n = pixelTest_->GridSide();
  std::uint8_t* grid = pixelTest_->MarkGrid();
  // Cells beyond the frame's border are skipped below, so they keep this 0.
  std::memset(grid, 0, static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  const std::array<std::int32_t, 3> size = series->GetSize();
  const std::int64_t w = size[0], h = size[1];
  // A mask smaller than one byte per pixel of the frame would be read past its end; the grid then
  // stays at 0.
  if (marks->data == nullptr || marks->size < w * h) return;
  for (int i = 0; i < n; ++i) {
    // The grid is centred on the point: with n = 9 and point row 2, i = 0 gives row -2, which is
    // skipped, and i = 2 gives row 0. The 64-bit type keeps r * w + c from overflowing on large
    // frames.
    const std::int64_t r = std::int64_t{point[1]} - n / 2 + i;
    if (r < 0 || r >= h) continue;
    for (int j = 0; j < n; ++j) {
      const std::int64_t c = std::int64_t{point[0]} - n / 2 + j;
      if (c >= 0 && c < w) grid[i * n + j] = marks->data[r * w + c];
    }
  }
}

// ---- capture ---------------------------------------------------------------------------------

void CShowImageDialog::PublishExportWindow() {
  // A snapshot of the shown window; later changes to current_ reach these values only with another
  // call.
  ExportWindowWidth = current_.windowWidth;
  ExportWindowLevel = current_.windowLevel;
}

// Returns the path written, or an empty string with the reason in captureFailure_. The path can
// differ from the chosen one: it may end in .bmp for the converter, or carry a free name. With
// freeName false, the chosen name is used as it is.
std::string CShowImageDialog::CaptureToFile(const std::string& chosenPath, bool freeName) {
  captureFailure_.clear();
  const bool converter = IsZoomOutToolPresent();
  ScreenshotTarget target = ScreenshotFile(chosenPath, converter);
  // Rendered before a name is reserved, so a failed rendering leaves no empty file behind.
  platform::SharedImage* image = RenderToSharedImage(current_);
  if (image == nullptr || !image->Valid()) {
    captureFailure_ = platform::Format("无法保存 %s：没有可保存的图像", target.path.c_str());
    return {};
  }
  // A name the program proposed is taken as the file is made: a picture already there (another
  // copy's of the same second) keeps its name, and this one gets the next free one. The picture
  // is then written over the empty file this made.
  platform::FreeName made;
  if (freeName) {
    const std::string wanted = target.path;
    for (int i = 0; i < 10000 && made.path.empty(); ++i) {
      const std::string candidate = platform::FreeNameCandidate(wanted, i);
      // The converter makes "<name>.jpg" beside the picture: that name must be free too.
      if (converter && !target.jpeg &&
          FileExists(candidate.substr(0, candidate.size() - 4) + ".jpg"))
        continue;
      // One attempt for exactly this candidate: the outer loop does the counting, because each
      // name must also pass the test for the .jpg beside it.
      made = platform::ReserveFreeName([&](int) { return candidate; }, 1);
      // A taken name leads to the next candidate; another error, such as a folder that cannot be
      // written, would repeat for all 10000, so the search stops.
      if (made.path.empty() && made.error != EEXIST) break;
    }
    if (made.path.empty()) {
      // The error is still 0 when every candidate was skipped because of its .jpg; that too is
      // reported as a name already taken.
      captureFailure_ = FileNotSavedText(wanted, made.error != 0 ? made.error : EEXIST);
      return {};
    }
    target.path = made.path;
  }
  int error = 0;
  if (target.jpeg)
    SaveJpeg32(target.path, image->Data(), ViewWidth(), ViewHeight(), &error);
  else
    error = WriteBitmap32File(target.path, image->Data(), ViewWidth(), ViewHeight());
  if (error != 0) {
    // Removes the file that the reservation made. A name the user chose was not reserved, and its
    // file is left alone.
    if (!made.path.empty()) ::unlink(made.path.c_str());
    captureFailure_ = FileNotSavedText(target.path, error);
    return {};
  }
  // Only a bitmap goes to the converter; a JPEG is already in its final form.
  if (!target.jpeg) StartZoomOutTool(target.path);
  return target.path;
}

// A frame that fails does not stop the run: the others are still written, captureFailure_ keeps
// the first reason, and the result lists the files that were saved.
std::vector<std::string> CShowImageDialog::CaptureEveryFrame(const std::string& folder,
                                                             const std::string& time) {
  std::vector<std::string> written;
  captureFailure_.clear();
  platform::MessageTarget* main = owner_.window;
  const std::int32_t count = current_.frameCount;
  if (main != nullptr) platform::SendMessage(main, WM_VIEWER_PROGRESS_SHOW, 0, 0);
  // The request is copied once, so all pictures share the same view and window even if current_
  // changes during the run; only frameIndex differs.
  const FrameRenderRequest copy = current_;
  // An empty folder stays empty, leaving the names relative, and "/a/b" becomes "/a/b/".
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (std::int32_t i = 0; i < count; ++i) {
    if (progressText_) progressText_(platform::Format("正在处理 %d/%d...", i + 1, count));
    if (main != nullptr) platform::SendMessage(main, WM_VIEWER_PROGRESS_SET, i, count);
    FrameRenderRequest frame = copy;
    frame.frameIndex = i;
    platform::SharedImage* image = RenderToSharedImage(frame);
    // The names are the program's: each is taken as its file is made, so a picture of the same
    // second (another copy's, an earlier capture's) keeps its name.
    std::string path = platform::Format("%s%s_%04d.bmp", base.c_str(), time.c_str(), i);
    int error = -1;  // no picture to save
    if (image != nullptr && image->Valid()) {
      const platform::FreeName made = platform::ReserveFreeName(path, 10000);
      if (made.path.empty()) {
        // Covers a reservation that failed without an error code: as far as the user is told, the
        // name was taken.
        error = made.error != 0 ? made.error : EEXIST;
      } else {
        path = made.path;
        error = WriteBitmap32File(path, image->Data(), ViewWidth(), ViewHeight());
        // A failed write would otherwise leave the reserved file behind, empty or incomplete.
        if (error != 0) ::unlink(path.c_str());
      }
    }
    if (error == 0) {
      written.push_back(path);
      StartZoomOutTool(path);
    } else if (captureFailure_.empty()) {
      // Positive values are system error codes; -1 means that the frame gave no picture.
      captureFailure_ = error > 0 ? FileNotSavedText(path, error)
                                  : platform::Format("无法保存 %s：没有可保存的图像", path.c_str());
    }
  }
  if (progressText_) progressText_(platform::Format("正在处理 %d/%d...", count, count));
  if (main != nullptr) {
    // The loop reports the index before each frame, so its last value is count - 1: for 5 frames
    // it sends 0 to 4, and this 5 fills the bar before it is hidden.
    platform::SendMessage(main, WM_VIEWER_PROGRESS_SET, count, count);
    platform::SendMessage(main, WM_VIEWER_PROGRESS_HIDE, 0, 0);
  }
  return written;
}

}  // namespace vx
