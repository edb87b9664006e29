// DicomViewer: the image view of the viewer's main dialog. It draws the first frame of the
// current file into the dialog's picture control: resampled through a 4x4 view matrix with
// bilinear interpolation, mapped to grey by window and level (optionally as a negative), with the
// window values, millimetre scale bars and the patient name over it. Mouse drags move, rotate,
// zoom, or change window and level.
//
// Resampling (the costly part) runs only when the image, the view or the size changed
// (resample-needed); window, level and negative re-map the resampled values (window-changed).
// Values are resampled as 32-bit integers, so unsigned 16-bit data keeps its range.
//
// UI thread only. The main dialog owns the viewer and writes its public fields directly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "platform/geometry.h"
#include "viewer/image.h"
#include "viewer/image_data.h"

namespace platform {
class DrawDC;
class MessageTarget;
class PictureArea;
}  // namespace platform

namespace vx::lite {

// Mouse modes.
enum MouseMode : std::int32_t { kModeMove = 0, kModeRotate = 1, kModeZoom = 2, kModeWindow = 3 };

// Row-major 4x4; a point (column, row, 0, 1) as a column vector maps to display pixels.
using ViewMatrix = std::array<float, 16>;

class DicomViewer {
 public:
  DicomViewer();
  virtual ~DicomViewer();
  DicomViewer(const DicomViewer&) = delete;
  DicomViewer& operator=(const DicomViewer&) = delete;

  // Draws: UpdateImage, then the picture with its overlays into the control, in one step.
  virtual void Render();
  // Keeps the control and sizes the display buffer to it.
  virtual void AttachWindow(platform::PictureArea* control);
  virtual void Resize(std::int32_t width, std::int32_t height);
  // Replaces the current image (none for an empty path). The first image of another size resets
  // window, level and view; one of the same size keeps them while keep-view is set.
  virtual void LoadFile(const std::string& path);
  virtual void MouseDown(std::uint32_t flags, std::int32_t x, std::int32_t y);
  virtual void MouseUp(std::uint32_t, std::int32_t, std::int32_t) {}
  // Acts only while the left button is held (MK_LBUTTON in flags).
  virtual void MouseMove(std::uint32_t flags, std::int32_t x, std::int32_t y);
  virtual void UpdateImage();
  virtual void DrawOverlays(platform::DrawDC& dc);

  // Centres the image and fits it to the display at its true proportions, a pixel
  // `pixelAspect` times as wide as high (ImageRecord::pixelAspect).
  void FitToWindow(std::int32_t columns, std::int32_t rows, float pixelAspect = 1.0f);
  // The first of 1, 2, 3, 5, 7, 10, ... 1000 mm whose length in pixels lies in [side / 4,
  // side x 2 / 3]; -1 when none does. `spacing` is millimetres per display pixel (the pixel
  // spacing over the zoom), so a bar spans on screen the length its label names.
  static std::int32_t PickScaleBarLength(std::int32_t side, float spacing);
  // The width follows horizontal moves, the level vertical ones, each by max(1, 0.1 x d^2).
  static void WindowLevelDrag(std::int32_t& width, std::int32_t& level, platform::Point current,
                              platform::Point last);

  // Matrix operations, each multiplying the view matrix from the left.
  void Translate(float tx, float ty);
  void Scale(float sx, float sy);
  void Rotate(float degrees);
  static bool Invert(const ViewMatrix& m, ViewMatrix& inverse);

  vxImageDcm* Image() const { return image_.get(); }
  const ImageRecord* Record() const { return image_ ? image_->GetImageRecord() : nullptr; }
  const vxImageData<std::uint32_t>& Display() const { return display_; }
  // The last rendered picture with its overlays.
  const QImage& Picture() const { return picture_; }
  const std::string& CurrentPath() const;
  // A file is current but gives no picture (it did not load, holds no pixels, is not
  // single-sample or is palette colour): the view says it cannot be shown.
  bool ShowsNothing() const;
  // The whole frames the current file's decoded pixel data hold (0 with none); over more than
  // one the view says how many there are, of which it shows the first.
  std::int32_t FrameCount() const;
  // The current file's compressed pixel data are damaged (vxImageDcm::Damaged): a notice at
  // the top of the picture says so.
  bool ShowsDamage() const;

  // Written by the main dialog.
  platform::MessageTarget* owner = nullptr;  // receives the loader's WM_TAG_VALUE messages
  std::int32_t windowWidth = 256;
  std::int32_t windowLevel = 128;
  bool keepView = false;
  ViewMatrix view{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::int32_t mouseMode = kModeWindow;
  platform::Point clickPoint;
  platform::Point lastPoint;
  bool resampleNeeded = true;
  bool windowChanged = true;
  std::vector<std::string> files;
  std::int32_t currentIndex = 0;
  std::string patientText;
  bool negative = false;
  std::int32_t lastColumns = 0;
  std::int32_t lastRows = 0;

 private:
  void ClearDisplay();
  void DrawScaleBars(platform::DrawDC& dc);

  platform::PictureArea* control_ = nullptr;
  vxImageData<std::uint32_t> display_;
  vxImageData<std::int32_t> resampled_;
  std::unique_ptr<vxImageDcm> image_;
  std::string currentPath_;
  QImage picture_;
};

}  // namespace vx::lite
