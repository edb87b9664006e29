/*
 * Shows the models of a ModelManager as a grid of thumbnails and tells the owner window which one
 * was picked. Mouse events on the canvas arrive in eventFilter(), HitCell() turns the position
 * into a model index, and a left click stores it through Choose(). A double click or the button
 * ends in Report(), which hides the dialog and sends WM_MODEL_CHOSEN. Draw() builds the whole
 * picture anew from models_, first_, chosen_ and hovered_, so a change to these shows only after
 * another Draw().
 */
#include "workstation/modes/model_picker.h"

#include <QMouseEvent>
#include <QPainter>
#include <string>

#include "platform/gui/control_owner_draw.h"
#include "workstation/messages.h"
#include "workstation/modes/frame_template.h"
#include "workstation/shell/skinned_variants.h"
#include "workstation/views/model_manager.h"

namespace vx::tridex {

namespace {

using namespace frame_spec;

constexpr int kMakerTitle = 1150;
// Distance from one cell's start to the next. Cell n starts at kGap + n * kPitch, so a gap also
// precedes the first cell. With cells of 100, gaps of 10 and 3 columns, the grid is 10 + 3 * 110 =
// 340 wide.
constexpr int kPitch = CModelDialog::kCell + CModelDialog::kGap;
// The grid with its outer gaps, in pixels.
constexpr int kGridWidth = CModelDialog::kGap + CModelDialog::kColumns * kPitch;
constexpr int kGridHeight = CModelDialog::kGap + CModelDialog::kRows * kPitch;

// The positions of the canvas and the button are only provisional, since OnInitDialog() lays both
// out again in pixels. The maker title and combo are created hidden.
constexpr ControlSpec kControls[] = {
    {CModelDialog::kCanvas, ControlKind::Picture, nullptr, 4, 4, 400, 300, 0},
    {kMakerTitle, ControlKind::Static, "厂家", 4, 310, 20, 9, CtlStyle::Hidden},
    {CModelDialog::kMaker, ControlKind::ComboBox, nullptr, 26, 308, 80, 60,
     CtlStyle::Hidden | CtlStyle::DropDownList},
    {CModelDialog::kUse, ControlKind::PushButton, "选用", 360, 308, 44, 16, 0},
};

constexpr platform::DialogSpec kSpec{
    "模型导入",     408, 328,
    "MS Shell Dlg", 9,   DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu,
    kControls};

// A COLORREF keeps red in its lowest byte: 0x0000FF is pure red.
QColor Colour(platform::COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

CModelDialog::CModelDialog(QWidget* parent) : Dialog(kSpec, parent) {}

// Keeps only the pointer, so the manager must stay alive while the dialog uses it. Before the
// dialog is created there is no canvas to draw on; OnInitDialog() draws then.
void CModelDialog::SetModels(ModelManager* models) {
  models_ = models;
  if (IsCreated()) Draw();
}

bool CModelDialog::OnInitDialog() {
  // The grid is in pixels: the canvas takes exactly its size, the button sits under its right.
  QWidget* canvas = Item(kCanvas);
  const int margin = 6;
  canvas->setGeometry(margin, margin, kGridWidth, kGridHeight);
  // Qt reports moves without a pressed button only with tracking on, and the hover frame depends
  // on them.
  canvas->setMouseTracking(true);
  canvas->installEventFilter(this);
  QWidget* use = Item(kUse);
  use->move(margin + kGridWidth - use->width(), margin + kGridHeight + 8);
  setFixedSize(margin * 2 + kGridWidth, margin + kGridHeight + 8 + use->height() + margin);
  TridexButton::Attach(*this, kUse);
  // Drawn last, because Draw() takes the image size from the canvas geometry set above.
  Draw();
  return true;
}

// Returns a model index that includes first_, or -1 outside the grid and in the gaps. The index
// may lie beyond the last model; the caller has to compare it with the count.
int CModelDialog::HitCell(int x, int y) const {
  const QWidget* canvas = Item(kCanvas);
  if (!models_ || !canvas) return -1;
  if (x < 0 || y < 0 || x >= canvas->width() || y >= canvas->height()) return -1;
  // The gap comes first in each pitch. With a gap of 10 and a pitch of 110, x = 115 leaves 5 and
  // misses, while x = 125 leaves 15 and hits column 1.
  if (x % kPitch < kGap || y % kPitch < kGap) return -1;
  const int column = x / kPitch, row = y / kPitch;
  if (column >= kColumns || row >= kRows) return -1;
  return row * kColumns + first_ + column;
}

void CModelDialog::Draw() {
  QWidget* canvas = Item(kCanvas);
  if (!canvas) return;
  image_ = QImage(canvas->size(), QImage::Format_RGB32);
  image_.fill(QColor(0x28, 0x28, 0x28));
  QPainter p(&image_);
  const int count = models_ ? models_->ModelCount() : 0;
  for (int i = 0; i < kRows; ++i) {
    for (int j = 0; j < kColumns; ++j) {
      const int index = i * kColumns + first_ + j;
      if (index >= count) continue;
      const ModelDataBase* model = models_->GetModel(index);
      if (!model) continue;
      const ImageBuffer& thumb = model->GetThumbnail();
      const QPoint corner(kGap + j * kPitch, kGap + i * kPitch);
      if (thumb.data && thumb.width > 0 && thumb.height > 0) {
        // Rows top first, bytes B, G, R, A: Qt's RGB32 on this machine.
        const QImage picture(thumb.data, thumb.width, thumb.height, thumb.stride,
                             QImage::Format_RGB32);
        p.drawImage(corner, picture);
      } else {
        // A model without a picture (an STL file) shows its name on a lighter cell.
        const QRect cell(corner, QSize(kCell, kCell));
        p.fillRect(cell, QColor(0x32, 0x32, 0x32));
        p.setPen(QColor(0xB1, 0xB1, 0xB1));
        const std::string& name = model->GetName();
        p.drawText(
            cell.adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap,
            QString::fromStdString(name.empty() ? "模型 " + std::to_string(index + 1) : name));
      }
      // Four nested one-pixel frames, each one further in.
      const bool chosen = index == chosen_;
      // When a cell is both chosen and hovered, the chosen colour wins.
      const bool hovered = index == hovered_;
      if (!chosen && !hovered) continue;
      p.setPen(Colour(chosen ? kChosenFrame : kHoverFrame));
      p.setBrush(Qt::NoBrush);
      // A one-pixel pen covers one pixel more than the given width, hence the -1. For a cell of
      // 100, k = 0 covers pixels 0 to 99 and k = 3 covers 3 to 96.
      for (int k = 0; k < 4; ++k)
        p.drawRect(corner.x() + k, corner.y() + k, kCell - 1 - 2 * k, kCell - 1 - 2 * k);
    }
  }
  p.end();
  if (auto* area = ItemAs<platform::PictureArea>(kCanvas)) area->SetImage(image_);
}

// -1 clears the choice. The early return saves a redraw when the release follows a press on the
// same cell.
void CModelDialog::Choose(int model) {
  if (model == chosen_) return;
  chosen_ = model;
  Draw();
}

void CModelDialog::Report(int model) {
  // Hidden before the message goes out, so the picker is already closed when the owner acts on it.
  // tag_ is passed along unchanged.
  ShowWindow(false);
  if (owner_) platform::SendMessage(owner_, WM_MODEL_CHOSEN, std::uintptr_t(model), tag_);
}

bool CModelDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Item(kCanvas)) {
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
        type == QEvent::MouseMove || type == QEvent::MouseButtonDblClick) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint at = mouse->position().toPoint();
      const int cell = HitCell(at.x(), at.y());
      const int count = models_ ? models_->ModelCount() : 0;
      // An empty cell past the last model counts as no model, so a left click there clears the
      // choice.
      const int model = cell < count ? cell : -1;
      if (type == QEvent::MouseMove) {
        // In a gap the last hovered cell keeps its frame, and moving within one cell causes no
        // redraw.
        if (cell >= 0 && cell != hovered_) {
          hovered_ = cell;
          Draw();
        }
      } else if (type == QEvent::MouseButtonDblClick) {
        if (model >= 0) Report(model);
      } else if (mouse->button() == Qt::LeftButton) {
        Choose(model);
      }
    }
  }
  // Events are passed on even after being handled here, so the base class still sees them.
  return Dialog::eventFilter(watched, event);
}

void CModelDialog::OnCommand(int id, int code) {
  if (id == kUse && code == platform::BN_CLICKED) {
    // With nothing chosen the click is ignored and the dialog stays open.
    if (chosen_ >= 0) Report(chosen_);
    return;
  }
  Dialog::OnCommand(id, code);
}

// Deletion waits for the event loop, so code of this object that is still running can finish. No
// pointer to the dialog may be used after that.
void CModelDialog::OnDestroy() { deleteLater(); }

}  // namespace vx::tridex
