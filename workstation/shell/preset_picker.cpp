/*
 * Offers presets in pages of nine cells and writes the chosen one into the current curves.
 * presets_ owns the presets, visible_ lists the indexes on offer in display order, and page_
 * selects nine of them. RefreshPage and ApplyPreset work out the same position from page and cell,
 * so a click takes the preset that the cell was filled from. ApplyPreset then writes to the
 * display parameters' index slot or to the active view, depending on the product mode.
 */
#include "workstation/shell/preset_picker.h"

#include <QFile>
#include <QPalette>
#include <QWidget>

#include "platform/gui/control_owner_draw.h"
#include "platform/text.h"
#include "shared/skinned_button.h"
#include "workstation/shell/curve_render_host.h"
#include "workstation/shell/display_params.h"
#include "workstation/views/window_manager.h"

// The thumbnails live in a resource file of this library; a static library's registration is
// dropped unless something refers to it, so it is registered on first use.
static void RegisterPresetThumbnails() {
  // The static's initialiser runs once, however many thumbnails are loaded. The function stands
  // outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
  static const bool done = [] {
    Q_INIT_RESOURCE(vx_vr_thumbnails);
    return true;
  }();
  (void)done;
}

namespace vx::tridex {

std::int32_t ExtendedPresetList = 0;

namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;

// Cells: frame, picture above the name button. Columns and rows in dialog units; the bottom
// row runs from right to left (cells 7, 8, 9).
constexpr int kCol[3] = {4, 66, 128};
// Rows are 64 units apart for cells 62 high, which leaves a gap of 2; the last row ends at 146 +
// 62 = 208, within the dialog's height of 212.
constexpr int kRow[3] = {18, 82, 146};
constexpr int kCellW = 58;
constexpr int kCellH = 62;

// One cell makes three controls: the frame, the picture one unit inside it and the button at its
// foot. The picture is 62 - 16 = 46 high and ends at row + 47; the button starts at row + 48. The
// argument n counts from 0, so VX_CELL(6, 2, 2) is cell 7 at the bottom right.
#define VX_CELL(n, col, row)                                                       \
  {CVRColorListDialog::kFrameIds[n],                                               \
   ControlKind::Static,                                                            \
   nullptr,                                                                        \
   kCol[col],                                                                      \
   kRow[row],                                                                      \
   kCellW,                                                                         \
   kCellH,                                                                         \
   CtlStyle::Border},                                                              \
      {CVRColorListDialog::kPictureIds[n],                                         \
       ControlKind::Picture,                                                       \
       nullptr,                                                                    \
       kCol[col] + 1,                                                              \
       kRow[row] + 1,                                                              \
       kCellW - 2,                                                                 \
       kCellH - 16,                                                                \
       CtlStyle::Notify},                                                          \
  {                                                                                \
    CVRColorListDialog::kButtonIds[n], ControlKind::PushButton, "", kCol[col] + 3, \
        kRow[row] + kCellH - 14, kCellW - 6, 12, 0                                 \
  }

constexpr platform::ControlSpec kControls[] = {
    {CVRColorListDialog::kTitle, ControlKind::Static, "设置VR的颜色曲线", 6, 4, 100, 10, 0},
    {CVRColorListDialog::kPageText, ControlKind::Static, "0/0", 114, 4, 24, 10, CtlStyle::Center},
    {CVRColorListDialog::kPrevious, ControlKind::PushButton, "<", 140, 3, 14, 12, 0},
    {CVRColorListDialog::kNext, ControlKind::PushButton, ">", 156, 3, 14, 12, 0},
    {CVRColorListDialog::kClose, ControlKind::PushButton, "X", 172, 3, 14, 12, 0},
    VX_CELL(0, 0, 0),
    VX_CELL(1, 1, 0),
    VX_CELL(2, 2, 0),
    VX_CELL(3, 0, 1),
    VX_CELL(4, 1, 1),
    VX_CELL(5, 2, 1),
    VX_CELL(6, 2, 2),
    VX_CELL(7, 1, 2),
    VX_CELL(8, 0, 2),
};
#undef VX_CELL

const platform::DialogSpec kSpec{nullptr, 190, 212, "MS Shell Dlg", 9, DlgStyle::Child, kControls};

// Static texts of the picker: RGB(38, 236, 235) on the dialog's RGB(36, 36, 36).
void SetCyanText(QWidget* w) {
  if (!w) return;
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, QColor(38, 236, 235));
  w->setPalette(p);
}

}  // namespace

// Registration has to come first, or the resource path would not resolve.
QImage LoadPresetThumbnail(int bitmap) {
  RegisterPresetThumbnails();
  return QImage(QStringLiteral(":/vx/vrpreset/%1.png").arg(bitmap));
}

CVRColorListDialog::CVRColorListDialog(QWidget* parent) : Dialog(kSpec, parent) {
  // It opens over the OpenGL canvas, a native window that covers every sibling painted into the
  // parent; only a native window of its own can be raised above it.
  setAttribute(Qt::WA_NativeWindow);
}

CVRColorListDialog::~CVRColorListDialog() = default;

bool CVRColorListDialog::OnInitDialog() {
  SetBackgroundColor(platform::Rgb(36, 36, 36));
  SetCyanText(Item(kTitle));
  SetCyanText(Item(kPageText));
  // A frame's rectangle encloses the picture and button of its cell, so it goes below them in the
  // stacking order.
  for (int id : kFrameIds)
    if (QWidget* frame = Item(id)) frame->lower();
  for (int n = 0; n < kCells; ++n) {
    // The thumbnail sits centred in the picture control.
    if (QWidget* picture = Item(kPictureIds[n])) {
      // QRect's centre is taken from right = left + width - 1: a control 64 wide at x 100 has its
      // centre at 131, and the thumbnail starts at 131 - 31 = 100.
      const QRect r = picture->geometry();
      picture->setGeometry(r.center().x() - 31, r.top() + (r.height() - 64) / 2, 64, 64);
    }
  }
  for (int id : kButtonIds) skinned_.push_back(CButtonST::Attach(*this, id));
  for (int id : {kClose, kPrevious, kNext}) skinned_.push_back(CButtonST::Attach(*this, id));
  // Presets and visible list must both be filled before RefreshPage, which looks up each listed
  // index among the presets.
  AddBuiltinPresets();
  BuildVisibleList();
  RefreshPage();
  // Ten entries are the first to need a second page. The default list has 9 + 21 = 30, so the
  // paging controls show.
  const bool paged = visible_.size() >= 10;
  for (int id : {kPrevious, kNext, kPageText}) ShowItem(id, paged);
  UpdatePageText();
  return true;
}

// Each preset is a separate heap object, so the returned reference stays valid while the list
// grows, until ClearPresets.
VrColorPreset& CVRColorListDialog::AddPreset(int bitmap, int index, const std::string& name) {
  auto preset = std::make_unique<VrColorPreset>();
  preset->bitmap = bitmap;
  preset->index = index;
  preset->name = name;
  presets_.push_back(std::move(preset));
  return *presets_.back();
}

void CVRColorListDialog::AddBuiltinPresets() {
  for (const VrColorPreset& p : BuiltinVrPresets()) {
    VrColorPreset& added = AddPreset(p.bitmap, p.index, p.name);
    added.colourRows = p.colourRows;
    added.opacityRows = p.opacityRows;
  }
}

void CVRColorListDialog::BuildVisibleList() {
  // These are preset indexes as FindPreset matches them, not positions in presets_.
  visible_ = {1, 2, 3, 9, 4, 5, 6, 7, 8};
  for (int i = 19; i <= 39; ++i) visible_.push_back(i);
}

// Only the list changes here; the cells follow at the next RefreshPage. For an unlisted group the
// list stays empty, PageCount is 0 and that refresh blanks every cell.
void CVRColorListDialog::SetPresetGroup(int group) {
  group_ = group;
  visible_.clear();
  switch (group) {
    case 2: visible_ = {40, 41}; break;
    case 3: visible_ = {42, 43}; break;
    case 4:
      for (int i = 44; i <= 56; ++i) visible_.push_back(i);
      break;
    default: break;
  }
}

// The first match wins, so a preset added later under an index already in use is not found.
const VrColorPreset* CVRColorListDialog::FindPreset(int index) const {
  for (const auto& p : presets_)
    if (p->index == index) return p.get();
  return nullptr;
}

// Takes the cell number from 1 and does not check it; the arrays count from 0. The thumbnail
// number is stored because CellBitmap reports it later.
void CVRColorListDialog::SetCell(int n, int bitmap, const std::string& name) {
  cellBitmaps_[n - 1] = bitmap;
  if (auto* picture = ItemAs<platform::PictureArea>(kPictureIds[n - 1]))
    picture->SetImage(LoadPresetThumbnail(bitmap));
  SetItemText(kButtonIds[n - 1], name);
}

void CVRColorListDialog::RefreshPage() {
  for (int n = 1; n <= kCells; ++n) {
    // On the second page page_ is 1, so cell 3 gives 1 * 9 + 3 - 1 = 11, which is preset 21 in the
    // default list.
    const int p = page_ * 9 + n - 1;
    if (p < 0 || p >= int(visible_.size())) {
      // Without this the cells past the end would keep the previous page's presets. The last
      // default page fills 3 cells and blanks 6.
      SetCell(n, kEmptyPresetBitmap, "");
      continue;
    }
    if (const VrColorPreset* preset = FindPreset(visible_[std::size_t(p)]))
      SetCell(n, preset->bitmap, preset->name);
  }
  UpdatePageText();
}

void CVRColorListDialog::UpdatePageText() {
  SetItemText(kPageText, platform::Format("%d/%d", page_ + 1, PageCount()));
}

void CVRColorListDialog::PreviousPage() {
  if (page_ <= 0) return;
  --page_;
  UpdatePageText();
  RefreshPage();
}

void CVRColorListDialog::NextPage() {
  // An empty list gives a limit of -1, so this returns there too.
  if (page_ >= PageCount() - 1) return;
  ++page_;
  UpdatePageText();
  RefreshPage();
}

std::string CVRColorListDialog::CellName(int n) const {
  if (n < 1 || n > kCells) return {};
  return GetItemText(kButtonIds[n - 1]);
}

int CVRColorListDialog::CellBitmap(int n) const {
  return (n < 1 || n > kCells) ? 0 : cellBitmaps_[n - 1];
}

void CVRColorListDialog::ApplyPreset(int n) {
  const int p = page_ * 9 + n - 1;
  // With n at least 1 and page_ never below 0, p cannot be negative, so only its upper end is
  // checked.
  if (n < 1 || n > kCells || p >= int(visible_.size())) return;
  const VrColorPreset* preset = FindPreset(visible_[std::size_t(p)]);
  if (!preset || !host_) return;
  WindowManager* manager = host_->GetWindowManager();
  if (host_->ProductMode() == 5) {
    DisplayParams* params = host_->GetDisplayParams();
    if (!params) return;
    IndexTransferFunctionSet& set = params->indexFunctions;
    const int slot = CurrentIndexSlot;
    // When the slot lacks either curve nothing is replaced, but the frame is still rendered and
    // the picker hidden.
    if (slot < kIndexSlotCount && set.opacity[slot] && set.color[slot]) {
      OpacityTransferFunction& opacity = *set.opacity[slot];
      ColorTransferFunction& colour = *set.color[slot];
      // Resetting the count drops the old points, which would otherwise mix with the preset's
      // rows.
      opacity.count = 0;
      for (const std::string& row : preset->opacityRows) opacity.AddPointFromText(row);
      colour.count = 0;
      for (const std::string& row : preset->colourRows) colour.AddPointFromText(row);
      // Rebuilt only after both curves have their new points, and before the views are
      // invalidated.
      set.RebuildSlot(slot);
      if (manager) manager->InvalidateAll();
    }
    host_->RenderFrame();
    ShowWindow(false);
    return;
  }
  WindowInterface* view = manager ? manager->GetActiveWindow() : nullptr;
  if (view && (view->GetType() == 2 || view->GetType() == 64)) {
    // Both curves are emptied first, since the preset arrives as one text command per row.
    view->ClearColorPoints();
    view->ClearOpacityPoints();
    for (const std::string& row : preset->colourRows) WindowManager::ApplyTextCommand(view, 1, row);
    for (const std::string& row : preset->opacityRows)
      WindowManager::ApplyTextCommand(view, 2, row);
  }
  host_->RenderFrame();
  ShowWindow(false);
}

void CVRColorListDialog::OnCommand(int id, int code) {
  if (code != platform::BN_CLICKED) return;  // STN_CLICKED has the same number
  for (int n = 1; n <= kCells; ++n) {
    // Picture and name button act alike; the place of the id in either array gives the cell
    // number.
    if (id == kPictureIds[n - 1] || id == kButtonIds[n - 1]) {
      ApplyPreset(n);
      return;
    }
  }
  switch (id) {
    case kPrevious: PreviousPage(); break;
    case kNext: NextPage(); break;
    case kClose: ShowWindow(false); break;
    default: break;
  }
}

// Deletion waits for the event loop, because the dialog's own code is still running during this
// call.
void CVRColorListDialog::OnDestroy() { deleteLater(); }

}  // namespace vx::tridex
