// The 2D viewer's side of region marking: the working mark buffer of the shown frame, the
// marking actions the panel and the marking labels ask for by window message, and the export
// and import of marks.
#include <array>
#include <cerrno>
#include <vector>

#include "platform/gui/filedialogs.h"
#include "platform/gui/msgbox.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "shared/notices.h"
#include "shared/system_error_text.h"
#include "shared/utility.h"
#include "workbench/messages.h"
#include "workbench/series/frame_render.h"
#include "workbench/series/mark_files.h"
#include "workbench/series/marks.h"
#include "workbench/series/settings.h"
#include "workbench/viewer2d/mark_actions.h"
#include "workbench/viewer2d/mark_panel.h"
#include "workbench/viewer2d/pixel_test_dialog.h"
#include "workbench/viewer2d/show_image_dialog.h"

namespace vx {

namespace {

// Turns marking messages into edits of the working mask current_.markMask and moves marks between
// the series and files. An edit passes through OnMarkMessage: it checks for a shown series, a
// panel and, depending on the message, the enable setting and the locks. It then takes an undo
// step where the message calls for one, wraps the fresh mask in a MarkFrame, changes pixels and
// renders. PrepareMarkRequest ties the panel's mask and settings to current_ and has to run before
// a MarkFrame is built. Export stores the working marks first; import reloads them last.
constexpr char kMarkFilter[] = "Nifti文件(*.nii)|*.nii|Voxamo标记信息(*.vxsigninfo)|*.vxsigninfo||";
constexpr char kMarkInfoExtension[] = ".vxsigninfo";
constexpr int kMarkInfoType = 1;  // "Voxamo标记信息" in kMarkFilter, counted from 0
constexpr char kNiftiExtension[] = ".nii";

// Exactly 1 counts as locked; another value in the field leaves the colour editable.
bool Locked(std::uint8_t value) { return Settings().SignColors.entries[value].locked == 1; }

// The label's region as a test of frame pixels; false without a region.
bool RegionOf(LabelInterface* label, const float* viewMatrix, RegionTest& test) {
  // Callers pass the result of FindLabel straight in, so an id that has no label ends here.
  if (label == nullptr) return false;
  float origin[3] = {0.0f, 0.0f, 0.0f};  // x, y and z: the label writes all three
  const DibBuffer* mask = label->GetRegion(origin);
  if (mask == nullptr || mask->pixels == nullptr) return false;
  test.mask = mask->pixels;
  test.width = mask->width;
  test.height = mask->height;
  test.stride = mask->stride;
  // The z of the origin is dropped: the test works in the plane of the view.
  test.origin[0] = origin[0];
  test.origin[1] = origin[1];
  // The 16 floats are copied, so the test keeps the view it was made for even if
  // current_.viewMatrix changes later.
  std::copy(viewMatrix, viewMatrix + 16, test.viewMatrix);
  return true;
}

void ShowMessage(const std::string& first) {
  // The hook may be empty; the message is then dropped.
  if (ShowMarkMessage) ShowMarkMessage(first, "");
}

// The user's leave to replace a file that is there.
bool MayReplace(const std::string& path) {
  // Only an explicit Yes allows the replacement; another answer keeps the file.
  return Notify(path + " 已存在。\n要替换它吗？", "", platform::MB_YESNO) == platform::IDYES;
}

}  // namespace

// The mask size is set before FillRequest, so the request is filled by a panel that already knows
// the shown frame's columns and rows. The result can be null, without a panel or without a mask,
// and current_.markMask is valid only until the next undo step replaces it.
ByteBuffer* CShowImageDialog::PrepareMarkRequest() {
  if (signPanel_ == nullptr) return nullptr;
  if (FileEntity* series = ShownSeries()) {
    const std::array<std::int32_t, 3> size = series->GetSize();
    signPanel_->SetMaskSize(size[0], size[1]);
  }
  signPanel_->FillRequest(current_);
  FillDisplayParameters(current_);
  return current_.markMask;
}

// The meaning of wParam and lParam depends on the message: a pixel's column and row, a label id,
// two packed points or packed offsets. Lock and protection checks come before undoStep, so an edit
// they refuse leaves no entry in the history.
void CShowImageDialog::OnMarkMessage(std::uint32_t msg, std::uintptr_t wParam,
                                     std::intptr_t lParam) {
  FileEntity* series = ShownSeries();
  const bool enabled = Settings().EnableSignDialog != 0;
  if (series == nullptr || signPanel_ == nullptr) return;
  const auto x = static_cast<std::int32_t>(wParam);
  const auto y = static_cast<std::int32_t>(lParam);
  const std::int32_t width = signPanel_->MaskWidth(), height = signPanel_->MaskHeight();
  const std::uint8_t value = CurrentMarkValue;

  // The guards: a protected seed pixel, a locked current value.
  auto frameNow = [&]() {
    // Built anew at each use, because undoStep replaces current_.markMask; a MarkFrame kept from
    // before the step would still refer to the old mask.
    return MarkFrame::Of(current_.markMask, width, height, &LimitMask, &Settings().SignColors);
  };
  auto guarded = [&]() {
    // The request is refreshed first, so protection is judged on the present mask. Cases that call
    // guarded() rely on this side effect and need no PrepareMarkRequest of their own.
    PrepareMarkRequest();
    return frameNow().Protected(x, y);
  };
  // An undo step, then the request (whose working mask the step has just replaced).
  auto undoStep = [&]() {
    signPanel_->PushUndo();
    PrepareMarkRequest();
  };

  switch (msg) {
    case WM_MARK_GROW_SEED:
    case WM_MARK_FIXED_RANGE: {
      if (!enabled) return;
      if (msg == WM_MARK_GROW_SEED && guarded()) return;
      // A fixed range has no seed pixel to test, so the lock of the current value decides instead.
      if (msg == WM_MARK_FIXED_RANGE && Locked(value)) return;
      undoStep();
      if (current_.markMask == nullptr) return;
      if (frame_.pixels != nullptr && frame_.size > 0)
        std::memset(frame_.pixels, 0, static_cast<std::size_t>(frame_.size));
      overlaid_ = true;  // the shown image is frame_: it needs rendering again
      // Work on a copy, so that useFixedRange does not stay set in current_ for later renders.
      FrameRenderRequest request = current_;
      std::int32_t seed[2] = {x, y};
      if (msg == WM_MARK_FIXED_RANGE) {
        request.useFixedRange = 1;
        seed[0] = seed[1] = 0;
      }
      const std::int32_t result = series->GrowSignRegion(&request, seed);
      // The copy is about to go out of scope; what its marking part holds after the call is handed
      // on here.
      KeepMarkEditing(request.marking);
      if (result == 0)
        RenderAndShow();
      else
        ComposeAndShow();  // the frame was cleared under the shown image: the same picture again
      return;
    }
    case WM_MARK_FILL_LABEL:
    case WM_MARK_CUT_INSIDE:
    case WM_MARK_CUT_OUTSIDE: {
      if (!enabled) return;
      // Filling writes the current value, so its lock applies; the two cuts erase and are not held
      // back by it.
      if (msg == WM_MARK_FILL_LABEL && Locked(value)) return;
      undoStep();
      RegionTest region;
      // Here x is a label id, not a column. The current view matrix goes along because the test
      // relates frame pixels to the label's region in the view.
      if (!RegionOf(labels_.FindLabel(x), current_.viewMatrix, region)) return;
      if (msg == WM_MARK_FILL_LABEL)
        FillRegion(frameNow(), region, value);
      else
        EraseRegion(frameNow(), region, msg == WM_MARK_CUT_INSIDE);
      return;
    }
    case WM_MARK_BRUSH_ERASE:
    case WM_MARK_BRUSH_PAINT:
      // guarded() has also prepared the request. A brush message takes no undo step itself;
      // WM_MARK_UNDO_STEP requests one separately.
      if (!enabled || guarded()) return;
      if (msg == WM_MARK_BRUSH_PAINT) {
        if (Locked(value)) return;
        BrushPaint(frameNow(), x, y, Settings().PixelSize, value);
      } else {
        BrushErase(frameNow(), x, y, Settings().PixelSize);
      }
      RenderAndShow();
      return;
    case WM_MARK_BRUSH_STROKE: {
      if (!enabled || Locked(value)) return;
      // No seed pixel is tested for a stroke, so guarded() does not run and the request must be
      // prepared here.
      PrepareMarkRequest();
      std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      // Each parameter packs one end point of the line; x and y from above have no meaning for
      // this message.
      UnpackMarkPoint(wParam, &x0, &y0);
      UnpackMarkPoint(static_cast<std::uintptr_t>(lParam), &x1, &y1);
      BrushPaintLine(frameNow(), x0, y0, x1, y1, Settings().PixelSize, value);
      RenderAndShow();
      return;
    }
    case WM_MARK_ERASE_REGION:
      if (!enabled || guarded()) return;
      undoStep();
      EraseConnected(frameNow(), x, y);
      RenderAndShow();
      return;
    case WM_MARK_DILATE:
    case WM_MARK_SHRINK:
      if (!enabled || Locked(value)) return;
      undoStep();
      if (msg == WM_MARK_DILATE)
        Dilate(frameNow(), value, Settings().SwellSize);
      else
        Shrink(frameNow(), value, Settings().SwellSize);
      RenderAndShow();
      return;
    case WM_MARK_EXPORT: ExportMarks(); return;
    case WM_MARK_IMPORT: ImportMarks(); return;
    case WM_MARK_UNDO_STEP: undoStep(); return;
    case WM_MARK_COPY_PREVIOUS: {
      const std::int32_t count = series->GetImageCount();
      // Copying needs a second frame and a remembered one that still lies within the series.
      if (count == 1 || previousFrame_ < 0 || previousFrame_ >= count) return;
      undoStep();
      if (enabled && current_.markMask != nullptr) {
        const std::int32_t shown = current_.frameIndex;
        // frameIndex is lent to MergeSign to name the source frame while markMask stays that of
        // the shown frame. With frame 7 shown and 6 before it, the index is 6 during the call and
        // 7 again before rendering; without the restore the wrong frame would be drawn.
        current_.frameIndex = previousFrame_;
        series->MergeSign(&current_, static_cast<std::int32_t>(wParam));
        current_.frameIndex = shown;
      }
      RenderAndShow();
      return;
    }
    case WM_MARK_CLEAR_VALUE:
      if (Locked(value)) return;
      undoStep();
      series->ClearSignValue(value);
      // The value was cleared in the series, so the working mask is loaded from it again;
      // otherwise the old pixels would stay on screen.
      if (enabled && current_.markMask != nullptr) series->LoadSign(&current_);
      RenderAndShow();
      return;
    case WM_MARK_LIMIT_TO_LABEL: {
      if (!enabled) return;
      RegionTest region;
      if (!RegionOf(labels_.FindLabel(x), current_.viewMatrix, region)) return;
      // LimitMask is what frameNow() gives each MarkFrame, so the limit governs later edits. The
      // marks themselves are not touched, hence no undo step.
      LimitToRegion(LimitMask, width, height, region);
      return;
    }
    case WM_MARK_INVERT_VALUE:
      if (Locked(value)) return;
      undoStep();
      InvertValue(frameNow(), value);
      RenderAndShow();
      return;
    case WM_MARK_SHOW_VALUES:
      if (!enabled) return;
      PrepareMarkRequest();
      series->ShowUsedSignValues(&current_);
      return;
    case WM_MARK_WRITE_STATISTICS:
      // Stored first, so that the statistics include the edits still in the working mask.
      StoreWorkingMarks();
      if (enabled) series->WriteSignStatistics(&current_);
      return;
    case WM_PIXEL_TEST_SET_MARK: {
      if (pixelTest_ == nullptr) return;
      PrepareMarkRequest();
      pixelTest_->SetHasData();
      const int g = pixelTest_->GridSide();
      const auto columnOffset = static_cast<std::int32_t>(wParam & 0xFFFF);
      // The high word is read as signed: 0xFFFF is row offset -1, not 65535.
      const auto rowOffset =
          static_cast<std::int32_t>(static_cast<std::int16_t>((wParam >> 16) & 0xFFFF));
      // The offset counts from the grid's left column, and cell g / 2 lies on the picked point.
      // With g = 9 and a point at 100.6, rounding gives 101, so offset 0 is column 97 and offset 4
      // is column 101. SamplePixelTest uses the same arithmetic, and the two must stay in step.
      const std::int32_t column =
          columnOffset + static_cast<std::int32_t>(pixelTestPoint_[0] + 0.5f) - g / 2;
      const std::int32_t row =
          rowOffset + static_cast<std::int32_t>(pixelTestPoint_[1] + 0.5f) - g / 2;
      const MarkFrame frame = frameNow();
      // The grid may reach over the frame's border; cells out there have no pixel to set.
      if (!frame.Inside(column, row)) return;
      SetMarkPixel(frame, column, row, static_cast<std::uint8_t>(lParam & 0xFF));
      // Sampling again brings the changed mark into the dialog's grid.
      SamplePixelTest();
      return;
    }
    default: return;
  }
}

void CShowImageDialog::ExportMarks() {
  // The shown frame's edits live in the working buffer until stored; without this the export would
  // miss them.
  StoreWorkingMarks();
  FileEntity* series = ShownSeries();
  if (series == nullptr) return;
  WorkbenchSettings& s = Settings();
  // The NIfTI name chosen is not a file written: the question is asked below about the pair.
  const auto choice = platform::AskSaveFileChoice(this, "", kMarkFilter, "", series->GetSeriesUid(),
                                                  s.SignFileDefaultExt, false);
  if (!choice) return;
  const std::string& path = choice->path;
  const std::string ext = GetFileExtension(path);
  // The type chosen decides what is written; a name whose extension is not that type's is
  // refused rather than written as the other kind or not at all.
  const bool info = choice->filterIndex == kMarkInfoType;
  const char* const wanted = info ? kMarkInfoExtension : kNiftiExtension;
  // Compared without regard to case. With the second type chosen, "a.nii" is refused and the
  // message names .vxsigninfo.
  if (!platform::EqualsNoCase(ext, wanted)) {
    ShowMessage(platform::Format("无法保存 %s：文件名须以%s结尾", path.c_str(), wanted));
    return;
  }
  s.SignFileDefaultExt = ext;
  if (info) {
    if (FileExists(path) && !MayReplace(path)) return;
    // Cleared so that an old error is not reported as this one's; a failure that sets no errno is
    // shown as EIO.
    errno = 0;
    if (WriteMarkInfo(path, *series, s.SignColors) == kMarkInfoOk)
      series->ExportSigns(this, path, 0);
    else
      ShowMessage(FileNotSavedText(path, errno != 0 ? errno : EIO));
  } else {
    const MarkPairNames pair = MarkPairFor(path);
    // Both names are asked about before anything is written, so a No to either leaves both files
    // as they were.
    for (const std::string& file : {pair.image, pair.sign})
      if (FileExists(file) && !MayReplace(file)) return;
    series->ExportSigns(this, path, 1);
  }
}

void CShowImageDialog::ImportMarks() {
  FileEntity* series = ShownSeries();
  if (series == nullptr) return;
  WorkbenchSettings& s = Settings();
  const std::vector<std::string> paths = platform::AskOpenFiles(this, "", kMarkFilter, "", false);
  if (paths.empty()) return;
  const std::string& path = paths[0];
  const std::string ext = GetFileExtension(path);
  // Only an extension of a kind is remembered: another would be offered by the next export.
  if (platform::EqualsNoCase(ext, kMarkInfoExtension) ||
      platform::EqualsNoCase(ext, kNiftiExtension))
    s.SignFileDefaultExt = ext;
  if (platform::EqualsNoCase(ext, kMarkInfoExtension)) {
    const std::int32_t result = ReadMarkInfo(path, *series, s.SignColors);
    // A failed read returns before ImportSigns and LoadWorkingMarks, so the working buffer keeps
    // its marks.
    if (result != kMarkInfoOk) {
      ShowMessage(MarkInfoMessage(result));
      return;
    }
    // The colour tables are derived from SignColors, which ReadMarkInfo was given to fill, so they
    // are rebuilt before the marks are imported and drawn.
    RebuildSignColorTables(s);
    series->ImportSigns(this, path, 0);
  } else if (platform::EqualsNoCase(ext, kNiftiExtension)) {
    series->ImportSigns(this, path, 1);
  } else {
    return;
  }
  // The imported marks of the shown frame become the working buffer (the history restarts).
  LoadWorkingMarks();
  RenderAndShow();
}

}  // namespace vx
