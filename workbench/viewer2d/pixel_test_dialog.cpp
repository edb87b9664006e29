/*
 * Runs the pixel-test window, which shows a square grid of pixel values with their mark bytes
 * beside a list that gives values a colour. The viewer fills the grids; this code sizes them,
 * paints them, exports them and turns clicks into values or marks. SetGridSide sizes both grids
 * together and already runs in the constructor, while the grid and list areas are laid out later
 * in OnInitDialog. A command generally changes the state first, then redraws the window and sends
 * WM_VIEWER_REDRAW so that the picture follows. Colours are kept as 0x00RRGGBB and pass through
 * ToGdi on their way to or from the drawing layer and the colour dialog.
 */
#include "workbench/viewer2d/pixel_test_dialog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>

#include "platform/files.h"
#include "platform/gui/filedialogs.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/number_edit.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "shared/system_error_text.h"
#include "shared/utility.h"
#include "workbench/messages.h"
#include "workbench/series/settings.h"

namespace vx {

namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;
using D = CPixelTestDialog;

// Moving this row moves all the controls below the grid, but not the height of 386 in kSpec. The
// lowest control now ends at 312 + 55 + 12 = 379, so lowering the row by more than 7 needs a
// taller dialog.
constexpr int kBottom = 312;  // first row of controls under the grid
constexpr platform::ControlSpec kControls[] = {
    {D::kGrid, ControlKind::Picture, nullptr, 5, 5, 470, 300, CtlStyle::Border},
    {D::kZoom1, ControlKind::PushButton, "1x", 5, kBottom, 24, 14, 0},
    {D::kZoom2, ControlKind::PushButton, "2x", 31, kBottom, 24, 14, 0},
    {D::kZoom3, ControlKind::PushButton, "3x", 57, kBottom, 24, 14, 0},
    {D::kArmCursor, ControlKind::PushButton, "激活测试光标", 85, kBottom, 62, 14, 0},
    {platform::IDC_STATIC, ControlKind::Static, "RAW值", 155, kBottom + 3, 26, 9, 0},
    {D::kRawValue, ControlKind::Edit, nullptr, 183, kBottom + 1, 44, 12, CtlStyle::AutoHScroll},
    {D::kSwatch, ControlKind::Picture, nullptr, 231, kBottom + 1, 14, 12, CtlStyle::Border},
    {D::kEditColour, ControlKind::PushButton, "编辑颜色", 249, kBottom, 44, 14, 0},
    {D::kAddColour, ControlKind::PushButton, "值+颜色 添至列表", 297, kBottom, 82, 14, 0},
    {D::kRemoveColour, ControlKind::PushButton, "移除‘值’从列表", 383, kBottom, 92, 14, 0},
    {platform::IDC_STATIC, ControlKind::Static, "显示方块的边长：", 5, kBottom + 22, 68, 9, 0},
    {D::kGridSide, ControlKind::Edit, nullptr, 75, kBottom + 20, 30, 12, CtlStyle::AutoHScroll},
    {D::kApplySide, ControlKind::PushButton, "更改", 109, kBottom + 19, 34, 14, 0},
    {platform::IDC_STATIC, ControlKind::Static, "别太大，大了卡!", 147, kBottom + 22, 70, 9, 0},
    {D::kSaveColours, ControlKind::PushButton, "颜色导出", 297, kBottom + 19, 44, 14, 0},
    {D::kLoadColours, ControlKind::PushButton, "颜色导入", 345, kBottom + 19, 44, 14, 0},
    {D::kExportPath, ControlKind::Edit, nullptr, 5, kBottom + 39, 222, 12, CtlStyle::AutoHScroll},
    {D::kExport, ControlKind::PushButton, "导出", 231, kBottom + 38, 40, 14, 0},
    {platform::IDC_STATIC, ControlKind::Static, "鼠标右击左侧区域小方格像素", 297, kBottom + 41,
     110, 9, 0},
    {platform::IDC_STATIC, ControlKind::Static, "设置索引为：", 297, kBottom + 57, 52, 9, 0},
    {D::kMarkValue, ControlKind::Edit, nullptr, 351, kBottom + 55, 30, 12, CtlStyle::AutoHScroll},
    {D::kShowMarkColours, ControlKind::CheckBox, "显示索引的颜色", 389, kBottom + 56, 86, 10,
     CtlStyle::AutoCheck},
};

constexpr platform::DialogSpec kSpec{
    "像素测试（测试状态下像素采用临近插值）",
    480,
    386,
    "MS Shell Dlg",
    8,
    DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu | DlgStyle::ToolWindow,
    kControls};

constexpr platform::COLORREF kGridPen = 0x646464;
constexpr char kColourSection[] = "Voxamo";
constexpr char kNoColoursText[] = "颜色列表为空，没有可保存的颜色";
constexpr char kColourExtension[] = ".vxCL";

// 0x00RRGGBB to the GDI order and back.
platform::COLORREF ToGdi(std::uint32_t rgb) {
  // Swaps the red and blue bytes and keeps green: 0xFF8000 becomes 0x0080FF. Applying it twice
  // gives the first value back.
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// The numbers must run from 0 without a gap, because LoadColourList stops at the first key without
// a text.
std::string ColourKey(int i) { return platform::Format("PixelColorList_%d", i); }

// The fields of a colour-list value: ',' , '，', '/' and '\' all separate.
std::vector<std::string> SplitColourFields(std::string_view text) {
  static constexpr std::string_view kWideComma = "，";
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The wide comma takes several bytes, so it is compared as a whole and the rest of it skipped.
    // Near the end of the text substr returns fewer bytes, which simply do not match.
    if (text.substr(i, kWideComma.size()) == kWideComma) {
      plain.push_back(',');
      i += kWideComma.size() - 1;
    } else {
      const char c = text[i];
      plain.push_back(c == '/' || c == '\\' ? ',' : c);
    }
  }
  std::vector<std::string> fields;
  SplitToArray(fields, plain, ',');
  return fields;
}

}  // namespace

CPixelTestDialog::CPixelTestDialog(QWidget* parent) : Dialog(kSpec, parent) {
  list_.growBy = 16;
  SetGridSide(kDefaultSide);
  // The dialog created last is the active one.
  ActivePixelTestDialog = this;
}

CPixelTestDialog::~CPixelTestDialog() {
  // The check keeps an older dialog from clearing the pointer of a newer one.
  if (ActivePixelTestDialog == this) ActivePixelTestDialog = nullptr;
}

bool CPixelTestDialog::OnInitDialog() {
  // The grid and the colour list share this one surface, and the two handlers tell them apart by
  // gridRect_ and listRect_. A left button acts on press, a right one on release.
  auto* surface = Subclass(kGrid, std::make_unique<SurfaceWidget>());
  SetTarget(surface);
  if (surface != nullptr) {
    surface->onPress = [this](int button, platform::Point p) {
      if (button == 1) LeftPressAt(p);
    };
    surface->onRelease = [this](int button, platform::Point p) {
      if (button == 2) RightReleaseAt(p);
    };
    surface->onPaintNeeded = [this] { Redraw(); };
  }
  // The layout follows the picture's real size in pixels: at 800 x 500 the grid area spans 10 to
  // 600 across and the list, always 180 wide, 610 to 790, both from 10 to 490 down.
  const platform::Rect area = ItemRect(kGrid);
  const int r = area.Width(), b = area.Height();
  gridRect_ = {10, 10, r - 200, b - 10};
  listRect_ = {r - 190, 10, r - 10, b - 10};
  SetItemText(kGridSide, platform::Format("%d", side_));
  // The export's default folder lies in the user's data folder (there is no drive root).
  std::string folder = platform::UserDataFolder();
  if (folder.empty() || folder.back() != '/') folder += '/';
  // The folder need not exist yet; ExportGrid creates it.
  SetItemText(kExportPath, folder + "PixelTest/001.txt");
  SetItemText(kMarkValue, "1");
  // The mark value is read at each right click: the edit shows the one that will be set.
  platform::ShowValueInEffectWhenEditEnds(Item(kMarkValue), [this] { return MarkValueText(); });
  CheckButton(kShowMarkColours, showMarkColours_ ? platform::BST_CHECKED : platform::BST_UNCHECKED);
  return true;
}

// Ties the colouring to the window being visible, so hiding it in OnClose ends the colouring while
// the list itself is kept.
bool CPixelTestDialog::IsColouringShown() const { return isVisible(); }

std::uint32_t CPixelTestDialog::ColourOfValue(float value) const {
  // Without vx:: the name would find this member function instead of the free one that takes the
  // list.
  return vx::ColourOfValue(list_, value);
}

// Keeps the list in ascending order with one entry per value; adding a value that is already there
// only changes its colour.
void CPixelTestDialog::AddColour(float value, std::uint32_t colour) {
  for (std::int32_t i = 0; i < list_.count; ++i) {
    if (list_.data[i].value == value) {
      list_.data[i].colour = colour;
      return;
    }
    if (list_.data[i].value > value) {
      // Repeats the last entry to make room, then shifts the others up from the back. Adding 20 to
      // 10, 30, 40 at i = 1 goes through 10, 30, 40, 40 and 10, 30, 30, 40 to 10, 20, 30, 40.
      // Shifting from the front would overwrite entries not yet moved.
      list_.Append(list_.data[list_.count - 1]);
      for (std::int32_t k = list_.count - 2; k > i; --k) list_.data[k] = list_.data[k - 1];
      list_.data[i] = {value, colour};
      return;
    }
  }
  list_.Append({value, colour});
}

void CPixelTestDialog::RemoveColour(float value) {
  for (std::int32_t i = 0; i < list_.count; ++i) {
    // The list and the value edit show whole numbers, so an exact comparison would miss a stored
    // 10.4 that the user sees as 10. At most one entry goes, the first that is closer than 1.
    if (std::fabs(list_.data[i].value - value) < 1.0f) {
      list_.RemoveAt(i);
      return;
    }
  }
}

int CPixelTestDialog::SaveColourList(const std::string& path) const {
  // An empty list is reported as an error and leaves the file at path untouched.
  if (list_.count <= 0) return ENODATA;
  // The file is the list alone: a longer list saved there before leaves no rows behind.
  std::string text = platform::Format("[%s]\n", kColourSection);
  for (std::int32_t i = 0; i < list_.count; ++i) {
    const ValueColour& e = list_.data[i];
    // The value is written rounded to a whole number, then red, green and blue in decimal: 100
    // with 0xFF8000 as entry 0 gives "PixelColorList_0=100,255,128,0".
    text += ColourKey(i) + '=' +
            platform::Format("%.0f,%d,%d,%d", e.value, (e.colour >> 16) & 0xFF,
                             (e.colour >> 8) & 0xFF, e.colour & 0xFF) +
            '\n';
  }
  return platform::WriteFileWhole(path, text.data(), text.size());
}

bool CPixelTestDialog::LoadColourList(const std::string& path) {
  const platform::ProfileSnapshot file(path);
  // Entries are gathered apart from list_, so a file without any keys leaves the current list as
  // it was.
  GrowArray<ValueColour> loaded;
  loaded.growBy = 16;
  bool found = false;
  for (int i = 0;; ++i) {
    const std::string text = file.GetString(kColourSection, ColourKey(i), "");
    if (text.empty()) break;
    found = true;
    const std::vector<std::string> fields = SplitColourFields(text);
    // A row with too few fields is passed over and the reading goes on; an empty row, in contrast,
    // ends it.
    if (fields.size() < 4) continue;
    auto channel = [&fields](std::size_t k) {
      // Text that is no number counts as 0, and only the low byte is kept, so 300 becomes 44 and
      // cannot spill into the neighbouring channel.
      return static_cast<std::uint32_t>(std::strtol(fields[k].c_str(), nullptr, 10)) & 0xFFu;
    };
    loaded.Append(
        {std::strtof(fields[0].c_str(), nullptr), channel(1) << 16 | channel(2) << 8 | channel(3)});
  }
  if (!found) return false;
  list_ = loaded;
  return true;
}

bool CPixelTestDialog::ExportGrid(const std::string& path, int* error) const {
  CreateFolderTree(GetFileFolder(path));
  // values_ is a pixel buffer whose four-byte cells hold floats here, side_ of them to a row with
  // no padding. Without a buffer the export writes zeros.
  const float* v = reinterpret_cast<const float*>(values_.pixels);
  std::string text;
  for (int i = 0; i < side_; ++i) {
    std::string line;
    for (int j = 0; j < side_; ++j)
      line += platform::Format("%.0f ", v != nullptr ? v[i * side_ + j] : 0.0f);
    // Each number is followed by a blank, the last one of a row too: a row of 1, 2 and 3 is
    // written as "1 2 3 " and a line break.
    text += platform::ToAnsi(line) + "\r\n";
  }
  const int failure = platform::WriteFileWhole(path, text.data(), text.size());
  // The error is optional for the caller and is 0 after a successful write.
  if (error != nullptr) *error = failure;
  return failure == 0;
}

// A side no larger than the shorter edge of the grid area leaves each cell at least one pixel, so
// the cell sizes worked out by the mouse handlers and Draw do not become 0. Until the area has a
// size, the buffer limit applies.
int CPixelTestDialog::MaxGridSide() const {
  const int w = gridRect_.Width(), h = gridRect_.Height();
  if (w > 0 && h > 0) return std::min(w, h);
  return kMaxBufferedSide;
}

bool CPixelTestDialog::SetGridSide(int n) {
  // A refused side changes nothing, so the old side and its grids stay in use; callers must check
  // the result.
  if (n < 1 || n > MaxGridSide()) return false;
  values_.Resize(n, n);
  marks_.Resize(n * n);
  // The side changes only once both grids hold n x n cells.
  side_ = n;
  // The cells now belong to other positions, so both grids start again from zero until they are
  // filled anew.
  if (values_.pixels != nullptr)
    for (int i = 0; i < n * n; ++i) ValueGrid()[i] = 0.0f;
  if (marks_.data != nullptr) std::fill(marks_.data, marks_.data + n * n, std::uint8_t{0});
  // The constructor calls this before the edit exists.
  if (IsCreated()) SetItemText(kGridSide, platform::Format("%d", n));
  return true;
}

void CPixelTestDialog::NotifyViewer(std::uint32_t msg, std::uintptr_t wParam,
                                    std::intptr_t lParam) {
  // Without a viewer the messages are dropped and the window works on its own.
  if (viewer_ != nullptr) platform::SendMessage(viewer_, msg, wParam, lParam);
}

// Copies the value under the pointer, from a cell or a list row, into the value edit, where the
// add and remove buttons read it.
void CPixelTestDialog::LeftPressAt(platform::Point p) {
  const int a = gridRect_.Width() / side_, b = gridRect_.Height() / side_;
  if (gridRect_.Contains(p) && a > 0 && b > 0) {
    // Cells are counted row by row. With side 15 and an area of 590 x 480 a cell is 39 x 32
    // pixels; a press 100 pixels right and 100 down is column 2, row 3 and cell 47.
    const int cell = (p.x - gridRect_.left) / a + side_ * ((p.y - gridRect_.top) / b);
    // The integer cell height can leave a strip under the last row, where the row works out as
    // side_ or more; this check ignores presses there.
    if (cell >= 0 && cell < side_ * side_)
      SetItemText(kRawValue, platform::Format("%.0f", ValueGrid()[cell]));
  } else if (listRect_.Contains(p)) {
    const int row = (p.y - listRect_.top) / kListRowHeight;
    // Rows below the last entry have no value and are ignored.
    if (row < list_.count) SetItemText(kRawValue, platform::Format("%.0f", list_.data[row].value));
  }
}

// Marks the pixel behind a cell. The window does not write marks_ itself but asks the viewer to
// set the mark.
void CPixelTestDialog::RightReleaseAt(platform::Point p) {
  const int a = gridRect_.Width() / side_, b = gridRect_.Height() / side_;
  if (!gridRect_.Contains(p) || a <= 0 || b <= 0) return;
  const int column = (p.x - gridRect_.left) / a;
  const int row = (p.y - gridRect_.top) / b;
  const int value = MarkValue();
  // The column goes into the low 16 bits and the row above them: column 2, row 3 is 3 * 65536 + 2
  // = 196610. The request comes before both redraws so that they can show the new mark.
  NotifyViewer(WM_PIXEL_TEST_SET_MARK, static_cast<std::uintptr_t>(column + row * 65536), value);
  Redraw();
  NotifyViewer(WM_VIEWER_REDRAW, 0, 0);
}

// A mark is one byte, so larger numbers wrap: 256 gives 0 and 300 gives 44. MarkValueText puts
// that result back into the edit, so the user sees the wrapped number before using it.
int CPixelTestDialog::MarkValue() const { return GetItemInt(kMarkValue) & 0xFF; }

std::string CPixelTestDialog::MarkValueText() const { return platform::Format("%d", MarkValue()); }

std::string CPixelTestDialog::ColourFolder() const {
  // The colour list dialogs open in the folder of the export path, and so follow what the user
  // types there.
  return GetFileFolder(GetItemText(kExportPath));
}

void CPixelTestDialog::OnCommand(int id, int code) {
  // The edits raise codes of their own while the user types; only clicks are handled here.
  if (code != platform::BN_CLICKED) return;
  switch (id) {
    case kZoom1:
    case kZoom2:
    case kZoom3:
      zoom_ = id == kZoom1 ? 1 : (id == kZoom2 ? 2 : 3);
      // The first argument of WM_PIXEL_TEST tells its uses apart: 1 carries the chosen zoom, 2
      // comes from the cursor button and 0 from OnClose.
      NotifyViewer(WM_PIXEL_TEST, 1, zoom_);
      return;
    case kArmCursor:
      zoom_ = 1;
      NotifyViewer(WM_PIXEL_TEST, 2, 0);
      return;
    case kAddColour:
      // strtof yields 0 for a text that is no number, so an empty edit adds or recolours the value
      // 0.
      AddColour(std::strtof(GetItemText(kRawValue).c_str(), nullptr), colour_);
      Redraw();
      NotifyViewer(WM_VIEWER_REDRAW, 0, 0);
      return;
    case kRemoveColour:
      RemoveColour(std::strtof(GetItemText(kRawValue).c_str(), nullptr));
      Redraw();
      NotifyViewer(WM_VIEWER_REDRAW, 0, 0);
      return;
    case kEditColour:
      // A cancelled dialog returns nothing and keeps the colour. A new one only shows in the
      // swatch; entries already in the list change when it is added for their value.
      if (auto chosen = platform::AskColor(this, ToGdi(colour_))) {
        colour_ = ToGdi(*chosen);  // the exchange is its own inverse
        if (QWidget* swatch = Item(kSwatch)) swatch->update();
      }
      return;
    case kApplySide: {
      const int n = platform::ReadTypedInteger(GetItemText(kGridSide), 0,
                                               std::numeric_limits<std::int32_t>::max());
      // Too large a side is answered with a message that names the limit, while 0 falls through to
      // the silent refusal below. In both cases the edit goes back to side_.
      if (n > MaxGridSide()) {
        platform::MessageBox(this, platform::Format("显示方块的边长最大为%d", MaxGridSide()), "",
                             platform::MB_OK);
        SetItemText(kGridSide, platform::Format("%d", side_));
        return;
      }
      if (!SetGridSide(n)) {
        // Refused: the edit shows the side in effect again.
        SetItemText(kGridSide, platform::Format("%d", side_));
        return;
      }
      Redraw();
      NotifyViewer(WM_VIEWER_REDRAW, 0, 0);
      return;
    }
    case kShowMarkColours:
      showMarkColours_ = IsButtonChecked(kShowMarkColours) == platform::BST_CHECKED ? 1 : 0;
      Redraw();
      NotifyViewer(WM_VIEWER_REDRAW, 0, 0);
      return;
    case kExport: {
      const std::string path = GetItemText(kExportPath);
      int error = 0;
      if (ExportGrid(path, &error))
        platform::MessageBox(this, "文件导出成功", "", platform::MB_OK);
      else
        platform::MessageBox(this, FileNotSavedText(path, error), "", platform::MB_OK);
      return;
    }
    case kSaveColours: {
      const std::string filter =
          platform::Format("ColorList File(*%s)|*%s||", kColourExtension, kColourExtension);
      // Checked before the file dialog, so that the user is not asked for a name when there is
      // nothing to save.
      if (list_.count <= 0) {
        platform::MessageBox(this, kNoColoursText, "", platform::MB_OK);
        return;
      }
      const auto path =
          platform::AskSaveFile(this, "", filter, ColourFolder(), "", kColourExtension);
      // No path means that the user cancelled.
      if (!path) return;
      const int error = SaveColourList(*path);
      platform::MessageBox(this,
                           error == 0 ? platform::Format("%s 保存成功", path->c_str())
                                      : FileNotSavedText(*path, error),
                           "", platform::MB_OK);
      return;
    }
    case kLoadColours: {
      const std::string filter =
          platform::Format("ColorList File(*%s)|*%s||", kColourExtension, kColourExtension);
      const std::vector<std::string> paths =
          platform::AskOpenFiles(this, "", filter, ColourFolder(), false);
      if (paths.empty()) return;
      LoadColourList(paths[0]);
      Redraw();
      NotifyViewer(WM_VIEWER_REDRAW, 0, 0);
      return;
    }
    default: return;
  }
}

void CPixelTestDialog::OnClose() {
  // The window is hidden, not destroyed, so the grids and colours are still there when it is shown
  // again. Hiding comes first, so IsColouringShown is already false when the viewer gets the
  // message.
  ShowWindow(false);
  NotifyViewer(WM_PIXEL_TEST, 0, 0);
}

void CPixelTestDialog::OnDrawItem(int id, platform::DrawItemStruct& dis) {
  if (id == kSwatch) dis.dc.FillRect(dis.rcItem, ToGdi(colour_));
}

void CPixelTestDialog::ClearBackground(platform::DrawDC& dc) {
  // Until the viewer filled the grids the picture stays as the dialog's background.
  if (!hasData_) {
    dc.FillRect({0, 0, dc.Width(), dc.Height()}, platform::kDialogBackground);
    return;
  }
  DrawSurface::ClearBackground(dc);
}

void CPixelTestDialog::Draw(platform::DrawDC& dc) {
  if (!hasData_) return;
  // The font and pen in use before are kept and put back at the end, since the DC belongs to the
  // caller.
  const platform::Font previousFont = dc.SelectFont(platform::Font("宋体", 12, 400));
  const platform::Pen previousPen = dc.SelectPen({platform::PenStyle::Solid, 1, kGridPen});
  const int n = side_;
  const int a = gridRect_.Width() / n, b = gridRect_.Height() / n;
  const platform::Rect& g = gridRect_;
  // Also protects the two loops below, which would never end with a step of 0.
  if (a > 0 && b > 0) {
    for (int y = g.top; y <= g.bottom; y += b) {
      dc.MoveTo(g.left, y);
      // The lines end at the last whole cell, not at the edge of the area: 15 cells of 39 pixels
      // cover 585 of 590.
      dc.LineTo(g.left + n * a, y);
    }
    for (int x = g.left; x <= g.right; x += a) {
      dc.MoveTo(x, g.top);
      dc.LineTo(x, g.top + n * b);
    }
    const SignColorTable& table = Settings().SignColors;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const platform::Rect cell{g.left + j * a, g.top + i * b, g.left + (j + 1) * a,
                                  g.top + (i + 1) * b};
        const float value = ValueGrid()[i * n + j];
        const std::uint32_t colour = ColourOfValue(value);
        // A value without a colour of its own keeps the background.
        if (colour != kNoValueColour) dc.FillRect(cell, ToGdi(colour));
        const std::uint8_t m = marks_.data[i * n + j];
        // The mark's colour is inset by 3 pixels, so the value's colour stays visible as a frame
        // around it.
        if (m != 0 && showMarkColours_)
          dc.FillRect({cell.left + 3, cell.top + 3, cell.right - 3, cell.bottom - 3},
                      ToGdi(table.entries[m].color));
        const std::string text = platform::Format("%0.0f", value);
        const platform::Size extent = dc.GetTextExtent(text);
        const int tx = cell.left + (a - extent.cx) / 2, ty = cell.top + (b - extent.cy) / 2;
        // White text shifted by one pixel under the black one keeps the number readable on dark
        // and light fills alike.
        dc.SetTextColor(0xFFFFFF);
        dc.TextOut(tx + 1, ty + 1, text);
        dc.SetTextColor(0x000000);
        dc.TextOut(tx, ty, text);
        const std::string mark = platform::Format("%d", m);
        // The mark number stands above and left of the value, with a red shadow for a set mark
        // (0x0000FF is red in this order) and a white one for 0.
        dc.SetTextColor(m != 0 ? 0x0000FF : 0xFFFFFF);
        dc.TextOut(tx - 2, ty - 12, mark);
        dc.SetTextColor(0x000000);
        dc.TextOut(tx - 3, ty - 13, mark);
      }
  }
  // The colour list.
  const platform::Rect& l = listRect_;
  int rows = 0;
  // Only rows that fit completely are drawn, and free rows get their line too. The count outlives
  // the loop because the frame below ends at the last whole row instead of the area's edge.
  for (int top = l.top; top + kListRowHeight <= l.bottom; top += kListRowHeight, ++rows) {
    dc.MoveTo(l.left, top);
    dc.LineTo(l.right, top);
    if (rows < list_.count) {
      // The colour starts 61 pixels in, which leaves the left part of the row to the value, and
      // one pixel down, which spares the line above.
      dc.FillRect({l.left + 61, top + 1, l.right, top + kListRowHeight},
                  ToGdi(list_.data[rows].colour));
      dc.SetTextColor(0x000000);
      dc.TextOut(l.left + 20, top + 6, platform::Format("%.0f", list_.data[rows].value));
    }
  }
  dc.FrameRect({l.left, l.top, l.right, l.top + rows * kListRowHeight}, kGridPen);
  dc.SelectPen(previousPen);
  dc.SelectFont(previousFont);
}

}  // namespace vx
