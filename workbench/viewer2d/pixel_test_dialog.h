// CPixelTestDialog (dialog 401, "像素测试（测试状态下像素采用临近插值）"): the raw values of an n x
// n neighbourhood (n = 25 at start) around the test point the user picks in the 2D viewer, with the
// region mark of every cell, and a list of (value, colour) pairs by which the renderers colour the
// frame while the dialog is visible (ActivePixelTestDialog, frame_render.h; the viewer samples
// nearest meanwhile). The list is kept in ascending order by AddColour, can be saved to and loaded
// from a ".vxCL" colour-list file ([Voxamo] PixelColorList_i = "value,red,green,blue"), the grid
// exported as text, and a right click on a grid cell asks the viewer to set that pixel's mark
// (WM_PIXEL_TEST_SET_MARK).
//
// The viewer creates it once, modeless and hidden, sets itself as the viewer window and fills
// the grids (ValueGrid, MarkGrid, SetHasData) whenever the test point changes. Closing hides it
// and sends WM_PIXEL_TEST 0, which ends the test. Nothing is written to the configuration.
//
// UI thread only (the renderers read the list on the same thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/dialog.h"
#include "shared/buffers.h"
#include "workbench/series/frame_render.h"
#include "workbench/viewer2d/draw_surface.h"

namespace platform {
class MessageTarget;
}

namespace vx {

class CPixelTestDialog : public platform::Dialog, public DrawSurface, public PixelTestColours {
 public:
  static constexpr int IDD = 401;
  static constexpr int kZoom1 = 1232;
  static constexpr int kZoom2 = 1252;
  static constexpr int kZoom3 = 1253;
  static constexpr int kGrid = 1254;
  static constexpr int kArmCursor = 1255;
  static constexpr int kRawValue = 1257;
  static constexpr int kAddColour = 1258;
  static constexpr int kSwatch = 1259;
  static constexpr int kEditColour = 1260;
  static constexpr int kRemoveColour = 1261;
  static constexpr int kGridSide = 1262;
  static constexpr int kApplySide = 1263;
  static constexpr int kExport = 1264;
  static constexpr int kSaveColours = 1266;
  static constexpr int kLoadColours = 1267;
  static constexpr int kMarkValue = 1268;
  static constexpr int kShowMarkColours = 1269;
  static constexpr int kExportPath = 1090;

  static constexpr int kDefaultSide = 25;
  static constexpr int kListRowHeight = 24;
  static constexpr float kNoSample = -9999.0f;

  explicit CPixelTestDialog(QWidget* parent = nullptr);
  ~CPixelTestDialog() override;

  void SetViewerWindow(platform::MessageTarget* viewer) { viewer_ = viewer; }

  // ---- PixelTestColours --------------------------------------------------------------------
  bool IsColouringShown() const override;
  const GrowArray<ValueColour>& ColourList() const override { return list_; }

  // The colour of a rescaled value by the list, kNoValueColour for none.
  std::uint32_t ColourOfValue(float value) const;
  // An entry of exactly `value` gets the colour; otherwise the pair goes before the first larger
  // value (appended when there is none).
  void AddColour(float value, std::uint32_t colour);
  // Removes the first entry within 1.0 of `value`.
  void RemoveColour(float value);
  // Colour-list files. The save replaces the file whole with the list: 0, or the errno (the old
  // file then kept); an empty list is not saved (ENODATA) and makes no file. The load is false
  // when nothing was read (the list is then unchanged).
  int SaveColourList(const std::string& path) const;
  bool LoadColourList(const std::string& path);
  // The value grid as text lines of "%.0f " per cell, "\r\n" after each row, replacing the file
  // whole; false when it cannot be made, with the errno in `error` when given.
  bool ExportGrid(const std::string& path, int* error = nullptr) const;

  // ---- the grids the viewer fills ----------------------------------------------------------
  int GridSide() const { return side_; }
  // Both grids resized to n x n and cleared; n below 1 or above MaxGridSide is refused (false).
  bool SetGridSide(int n);
  // The largest side the grid can draw: once the dialog is laid out, the grid rectangle's
  // shorter side in pixels (a cell needs a pixel); before that, the largest grid a buffer holds.
  int MaxGridSide() const;
  static constexpr int kMaxBufferedSide = 23170;  // 23170^2 cells of 4 bytes stay below 2^31
  float* ValueGrid() { return reinterpret_cast<float*>(values_.pixels); }
  DibBuffer& ValueBuffer() { return values_; }
  std::uint8_t* MarkGrid() { return marks_.data; }
  void SetHasData() { hasData_ = 1; }
  bool HasData() const { return hasData_ != 0; }
  int Zoom() const { return zoom_; }
  std::uint32_t CurrentColour() const { return colour_; }
  void SetCurrentColour(std::uint32_t colour) { colour_ = colour; }
  const platform::Rect& GridRect() const { return gridRect_; }
  const platform::Rect& ListRect() const { return listRect_; }
  // The pointer in static 1254's client coordinates.
  void LeftPressAt(platform::Point point);
  void RightReleaseAt(platform::Point point);
  // Redraws the grid picture (nothing before the viewer filled it once).
  void Refill() { Redraw(); }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnClose() override;
  void OnDrawItem(int id, platform::DrawItemStruct& dis) override;
  void ClearBackground(platform::DrawDC& dc) override;
  void Draw(platform::DrawDC& dc) override;

 private:
  void NotifyViewer(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);
  std::string ColourFolder() const;
  // The mark value a right click sets (the edit's integer, modulo 256) and its text.
  int MarkValue() const;
  std::string MarkValueText() const;

  platform::MessageTarget* viewer_ = nullptr;
  int side_ = kDefaultSide;
  DibBuffer values_;
  ByteBuffer marks_;
  int zoom_ = 0;
  int hasData_ = 0;
  platform::Rect gridRect_;
  platform::Rect listRect_;
  std::uint32_t colour_ = 0x0000FF;
  int showMarkColours_ = 1;
  GrowArray<ValueColour> list_;
};

}  // namespace vx
