#include "shared/skinned_button.h"

#include <memory>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QToolTip>

#include "platform/draw/drawdc.h"
#include "platform/draw/qtcolor.h"
#include "platform/gui/dialog.h"
#include "platform/gui/resources.h"

namespace vx {
namespace {

using platform::COLORREF;
using platform::DrawDC;
using platform::Rect;

constexpr int kMaxTipWidth = 400;

constexpr std::array<COLORREF, CButtonST::kColorCount> kDefaultColors = {
    0xB5B4AF, 0xEBEC26,  // pressed while hovered
    0xB5B4AF, 0x959527,  // normal
    0xB5B4AF, 0x959527,  // focused
    0xCFCECA, 0xEBEC26,  // hovered
};

// Long tips wrap at kMaxTipWidth: a rich-text table of that width makes the tooltip label break
// the lines, while a short tip stays plain and as narrow as its text.
QString FormatTip(const QString& text) {
  const QFontMetrics fm(QToolTip::font());
  bool wide = false;
  for (const QString& line : text.split(u'\n'))
    if (fm.horizontalAdvance(line) > kMaxTipWidth) wide = true;
  if (!wide) return text;
  QString html = text.toHtmlEscaped();
  html.replace(u'\n', QStringLiteral("<br>"));
  return QStringLiteral("<table width=\"%1\"><tr><td>%2</td></tr></table>")
      .arg(QString::number(kMaxTipWidth), html);
}

}  // namespace

CButtonST::CButtonST(QWidget* parent) : platform::OwnerDrawButton(parent), colors_(kDefaultColors) {
  // Moves without a button held reach mouseMoveEvent, so hover follows the pointer.
  setMouseTracking(true);
  // A change of the system's colours is announced to the application object only: the dialogs
  // set their own palette, so their controls hear nothing of it.
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

CButtonST::~CButtonST() = default;

CButtonST* CButtonST::Attach(platform::Dialog& dialog, int id) {
  if (!dialog.Item(id)) return nullptr;
  const platform::ControlKind kind = dialog.ItemKind(id);
  auto* button = dialog.Subclass(id, std::make_unique<CButtonST>());
  if (!button) return nullptr;
  // A check box of the template becomes a toggle button; the dialog handed over its checked
  // state with the control. A default push button stays the one Enter presses.
  if (kind == platform::ControlKind::CheckBox) {
    const bool checked = button->isChecked();
    button->SetCheckMode(true);
    button->setChecked(checked);
  }
  if (kind == platform::ControlKind::DefPushButton) button->SetDefaultButton(true);
  return button;
}

// --- state bitmaps ---

int CButtonST::LoadStateBitmaps(int hoverId, int normalId, int pressedId, int disabledId) {
  return StoreStateBitmaps(platform::LoadBitmap(hoverId), platform::LoadBitmap(normalId),
                           platform::LoadBitmap(pressedId), platform::LoadBitmap(disabledId));
}

int CButtonST::StoreStateBitmaps(const QImage& hover, const QImage& normal, const QImage& pressed,
                                 const QImage& disabled) {
  bitmapsLoaded_ = true;
  for (QImage& slot : bitmaps_) slot = QImage();
  if (!hover.isNull()) {
    const QImage* images[kSlotCount] = {&hover, &normal, &pressed, &disabled};
    for (int i = 0; i < kSlotCount; ++i)
      if (!images[i]->isNull()) bitmaps_[i] = images[i]->convertToFormat(QImage::Format_RGB32);
  }
  update();
  return 0;
}

// --- tooltip ---

void CButtonST::SetTipText(const std::string& utf8) {
  tipText_ = utf8;
  setToolTip(FormatTip(QString::fromStdString(utf8)));
}

// --- check state ---

void CButtonST::SetCheckMode(bool on) {
  checkMode_ = on;
  // Qt's checkable button flips itself on each click before the dialog hears of the click, as
  // the toggle button does, and the dialog's CheckButton / IsButtonChecked read the same state.
  setCheckable(on);
  update();
}

void CButtonST::SetCheckState(int state) {
  if (!checkMode_) return;
  setChecked(state != 0);
  update();
}

int CButtonST::GetCheck() const { return checkMode_ && isChecked() ? 1 : 0; }

void CButtonST::SetCheck(int state) {
  if (!checkMode_) return;
  setChecked(state == platform::BST_CHECKED || state == platform::BST_INDETERMINATE);
  update();
}

void CButtonST::SetDefaultButton(bool on) {
  setAutoDefault(true);
  setDefault(on);
  update();
}

bool CButtonST::IsDefaultButton() const { return isDefault(); }

// --- colours ---

void CButtonST::SetColor(int slot, COLORREF color) {
  if (slot < 0 || slot >= kColorCount) return;
  colors_[slot] = color;
  update();
}

void CButtonST::OnSysColorChange(COLORREF buttonFace, COLORREF buttonText) {
  for (int slot : {kBackPressedHovered, kBackNormal, kBackFocused}) colors_[slot] = buttonFace;
  for (int slot : {kForePressedHovered, kForeNormal, kForeFocused}) colors_[slot] = buttonText;
  update();
}

COLORREF CButtonST::DisabledTextColor() const {
  return platform::FromQColor(palette().color(QPalette::Disabled, QPalette::ButtonText));
}

// --- painting ---

void CButtonST::DrawItem(platform::DrawItemStruct& dis) {
  DrawDC& dc = dis.dc;
  const uint32_t state = dis.itemState;
  pressed_ = (state & platform::ODS_SELECTED) || (checkMode_ && (state & platform::ODS_CHECKED));
  focused_ = (state & platform::ODS_FOCUS) != 0;
  disabled_ = (state & platform::ODS_DISABLED) != 0;

  // The caption in the control's font (the dialog's).
  const QFont qf = font();
  if (qf.pixelSize() > 0)
    dc.SelectFont(platform::Font(qf.family().toStdString(), -qf.pixelSize(), qf.weight(),
                                 qf.italic(), qf.underline()));
  dc.SetBkMode(platform::BkMode::Transparent);

  const Rect item = dis.rcItem;
  PaintFace(dc, item);
  if (!bitmapsLoaded_) PaintFrame(dc, item);

  const std::string caption = text().toStdString();
  Rect captionRect = item;
  if (!bitmaps_[kHover].isNull()) {
    dc.SetBkColor(0xFFFFFF);
    PaintStateBitmap(dc, !caption.empty(), item, captionRect, pressed_, disabled_);
  }
  if (!caption.empty()) PaintCaption(dc, caption, captionRect);
}

void CButtonST::PaintFace(DrawDC& dc, const Rect& item) {
  dc.GradientFill(item, kFaceTop, kFaceBottom, true);
}

void CButtonST::PaintFrame(DrawDC& dc, const Rect& item) {
  const int l = item.left, t = item.top, r = item.right, b = item.bottom;
  const platform::Pen old = dc.SelectPen({platform::PenStyle::Solid, 1, kFrameTop});
  dc.MoveTo(l, t);
  dc.LineTo(r, t);
  dc.SelectPen({platform::PenStyle::Solid, 1, kFrameSide});
  dc.MoveTo(l, t + 1);
  dc.LineTo(l, b - 1);
  dc.MoveTo(r - 1, b - 1);
  dc.LineTo(r - 1, t);
  dc.SelectPen({platform::PenStyle::Solid, 1, kFrameBottom});
  dc.MoveTo(l + 1, b - 1);
  dc.LineTo(r - 1, b - 1);
  dc.SelectPen(old);
}

void CButtonST::PaintStateBitmap(DrawDC& dc, bool hasCaption, const Rect& /*item*/, Rect& caption,
                                 bool pressed, bool disabled) {
  const int slot = pressed ? kPressed : hover_ ? kHover : disabled ? kDisabled : kNormal;
  const QImage& image = bitmaps_[slot];
  const int w = image.width(), h = image.height();
  // The placement only moves the caption: a state bitmap is a whole-button picture, drawn from
  // the top-left corner.
  if (hasCaption) caption.left += kImageMargin + w;
  if (!image.isNull()) dc.BitBlt(0, 0, w, h, image, 0, 0);
}

void CButtonST::PaintCaption(DrawDC& dc, const std::string& caption, Rect& rect) {
  // A bitmap as wide as the button leaves no room: the caption would lie outside the button.
  if (rect.IsEmpty()) return;
  if (pressed_ && !checkMode_) rect.Offset(kPressedOffset, kPressedOffset);

  // Measure the word-wrapped block, then centre it in the rectangle both ways.
  Rect block = rect;
  dc.DrawText(caption, block, platform::DT_WORDBREAK | platform::DT_CENTER | platform::DT_CALCRECT);
  block.Offset((rect.Width() - block.Width()) / 2, (rect.Height() - block.Height()) / 2);
  rect = block;

  if (disabled_) {
    rect.Offset(-1, -1);
    dc.SetTextColor(DisabledTextColor());
  } else {
    int fore = kForeNormal, back = kBackNormal;
    if (hover_ && pressed_) {
      fore = kForePressedHovered;
      back = kBackPressedHovered;
    } else if (hover_) {
      fore = kForeHovered;
      back = kBackHovered;
    } else if (focused_) {
      fore = kForeFocused;
      back = kBackFocused;
    }
    dc.SetTextColor(colors_[fore]);
    dc.SetBkColor(colors_[back]);  // no effect: the caption's background is transparent
  }
  dc.SetBkMode(platform::BkMode::Transparent);
  dc.DrawText(caption, rect, platform::DT_WORDBREAK | platform::DT_CENTER);
}

// --- hover and input ---

void CButtonST::SetHover(bool on) {
  if (hover_ == on) return;
  hover_ = on;
  update();
}

bool CButtonST::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() &&
      event->type() == QEvent::ApplicationPaletteChange) {
    const QPalette system = QGuiApplication::palette();
    OnSysColorChange(platform::FromQColor(system.color(QPalette::Button)),
                     platform::FromQColor(system.color(QPalette::ButtonText)));
  }
  return platform::OwnerDrawButton::eventFilter(watched, event);
}

void CButtonST::mouseMoveEvent(QMouseEvent* event) {
  platform::OwnerDrawButton::mouseMoveEvent(event);
  // Dragged in from outside with the left button held: the press belongs elsewhere.
  if ((event->buttons() & Qt::LeftButton) && !hover_) return;
  SetHover(rect().contains(event->position().toPoint()));
}

void CButtonST::mouseDoubleClickEvent(QMouseEvent* event) {
  // Quick clicks still click: the second press of a double click is a press.
  mousePressEvent(event);
}

void CButtonST::enterEvent(QEnterEvent* event) {
  platform::OwnerDrawButton::enterEvent(event);
  if ((QGuiApplication::mouseButtons() & Qt::LeftButton) && !isDown()) return;
  SetHover(true);
}

void CButtonST::leaveEvent(QEvent* event) {
  platform::OwnerDrawButton::leaveEvent(event);
  SetHover(false);
}

void CButtonST::focusOutEvent(QFocusEvent* event) {
  platform::OwnerDrawButton::focusOutEvent(event);
  SetHover(false);
}

void CButtonST::changeEvent(QEvent* event) {
  platform::OwnerDrawButton::changeEvent(event);
  switch (event->type()) {
    case QEvent::EnabledChange:
      // Qt moves the focus on to the next control when a focused one is disabled.
      if (!isEnabled()) SetHover(false);
      break;
    case QEvent::ActivationChange:
      if (!isActiveWindow()) SetHover(false);
      break;
    default: break;
  }
}

}  // namespace vx
