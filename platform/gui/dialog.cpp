/*
 * Builds a dialog from a table of controls and turns Qt's signals and events into command,
 * notification and scroll codes. DoModal, Create and the first show go through EnsureCreated,
 * which builds the controls, runs OnInitDialog and places the window. Wire connects a control's
 * signals to SendCommand, SendNotify or SendScroll; these try a bound handler first and otherwise
 * call the matching virtual method. The accessors by id look the widget up in controls_ and act on
 * its Qt type, with a neutral result when nothing matches. Kind and style also sit on the widget
 * as properties.
 */
#include "platform/gui/dialog.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <utility>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTreeWidget>
#include <QWindow>

#include "platform/draw/font.h"
#include "platform/draw/qtcolor.h"
#include "platform/draw/qtgeometry.h"
#include "platform/gui/display.h"

namespace platform {

namespace {

// Dynamic property names. Kind, style and raw caption let helpers work from the widget alone; the
// pending scroll code carries a slider action from actionTriggered to valueChanged.
constexpr const char* kKindProperty = "vxKind";
constexpr const char* kStyleProperty = "vxStyle";
constexpr const char* kRawTextProperty = "vxText";
constexpr const char* kScrollProperty = "vxPendingScroll";

// Win32 MulDiv: a·b/c rounded half away from zero.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  // Worked in 64 bits so the product cannot overflow. Half the divisor is added to the magnitudes
  // and the sign put back last: 7·6/4 = 10.5 gives (42 + 2) / 4 = 11, and -7·6/4 gives -11.
  const long long p = (long long)a * b;
  const long long r = (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c);
  return int(((p < 0) != (c < 0)) ? -r : r);
}

// Tells whether a change happens while the control handles the user's mouse or keyboard, so
// that selections made by the program do not notify (as the list box and tab control do not).
class InputGuard {
 public:
  virtual ~InputGuard() = default;
  bool InUserInput() const { return depth_ > 0; }

 protected:
  static bool IsInput(const QEvent* e) {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel: return true;
      default: return false;
    }
  }
  // Counts an input event for as long as the base class handles it. Qt's handling can nest, so
  // depth_ is a counter; for other events guard is null and the scope does nothing.
  struct Scope {
    Scope(InputGuard* g, const QEvent* e) : guard(IsInput(e) ? g : nullptr) {
      if (guard) ++guard->depth_;
    }
    ~Scope() {
      if (guard) --guard->depth_;
    }
    InputGuard* guard;
  };
  int depth_ = 0;
};

class ListBox : public QListWidget, public InputGuard {
 public:
  using QListWidget::QListWidget;

 protected:
  bool event(QEvent* e) override {
    Scope s(this, e);
    return QListWidget::event(e);
  }
  // Mouse events on the rows arrive at the viewport, keys at the list itself, so both entry points
  // are guarded.
  bool viewportEvent(QEvent* e) override {
    Scope s(this, e);
    return QListWidget::viewportEvent(e);
  }
};

class TabBar : public QTabBar, public InputGuard {
 public:
  using QTabBar::QTabBar;

 protected:
  bool event(QEvent* e) override {
    Scope s(this, e);
    return QTabBar::event(e);
  }
};

// Check and radio buttons that only toggle by themselves when they are "auto".
template <class Base>
class CheckControl : public Base {
 public:
  CheckControl(bool autoCheck, QWidget* parent) : Base(parent), autoCheck_(autoCheck) {}

 protected:
  // Runs on a click before clicked is emitted. Without auto the state stays, BN_CLICKED still goes
  // out, and the owner sets the state through CheckButton.
  void nextCheckState() override {
    if (autoCheck_) Base::nextCheckState();
  }

 private:
  bool autoCheck_;
};

class ComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void(bool)> onPopup;  // true when it drops down, false when it closes up

  // Told before the list opens, so that a handler can still fill it.
  void showPopup() override {
    if (onPopup) onPopup(true);
    QComboBox::showPopup();
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    if (onPopup) onPopup(false);
  }
};

class SpinBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;
  std::function<void()> onStep;

  // Arrow buttons, arrow keys and the wheel come through here; typing and setValue do not, so
  // SetPos raises no notification.
  void stepBy(int steps) override {
    QSpinBox::stepBy(steps);
    if (onStep) onStep();
  }
};

// Fusion outlines check and radio indicators in a shade of the window colour, which vanishes on
// the dark background; this adds a lighter outline.
class IndicatorStyle : public QProxyStyle {
 public:
  IndicatorStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) return;
    const bool enabled = option->state & State_Enabled;
    painter->save();
    painter->setPen(enabled ? QColor(0x6E, 0x6E, 0x6E) : QColor(0x46, 0x46, 0x46));
    painter->setBrush(Qt::NoBrush);
    if (element == PE_IndicatorCheckBox) {
      // A one-pixel pen draws one pixel beyond the rectangle's width and height, hence the -1.
      painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    } else {
      painter->setRenderHint(QPainter::Antialiasing);
      painter->drawEllipse(QRectF(option->rect).adjusted(1, 1, -1, -1));
    }
    painter->restore();
  }
};

QStyle* Indicators() {
  // QWidget::setStyle does not take ownership, so the style has to outlive the widgets that use
  // it.
  static IndicatorStyle* style = new IndicatorStyle;  // shared by every dialog, never freed
  return style;
}

// A static's caption: '&' marks a mnemonic (not shown), "&&" is one '&'.
QString StripPrefix(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // "A&&B" becomes "A&B", "&Open" becomes "Open", and a lone '&' at the end is dropped.
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') out += u'&';
      ++i;
      if (i < text.size() && text[i] != u'&') out += text[i];
      continue;
    }
    out += text[i];
  }
  return out;
}

uint32_t StyleOf(const QWidget* w) { return w->property(kStyleProperty).toUInt(); }
ControlKind KindOf(const QWidget* w) { return ControlKind(w->property(kKindProperty).toInt()); }

// Picks the setter by Qt type. The style property must be set first, because a label reads
// NoPrefix from it. Changing an edit's text raises EN_CHANGE once the control is wired;
// BuildControls and SubclassWidget therefore call this before Wire.
void SetWidgetText(QWidget* w, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(w)) {
    // The caption with its '&' is kept so that WidgetText returns what was set, not what is shown.
    label->setProperty(kRawTextProperty, text);
    label->setText((StyleOf(w) & CtlStyle::NoPrefix) ? text : StripPrefix(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    group->setTitle(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain->setPlainText(t);
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    if (combo->isEditable()) {
      combo->setEditText(text);
    } else {
      // MatchFixedString ignores case. A text that is not in the list leaves the selection as it
      // is.
      const int i = combo->findText(text, Qt::MatchFixedString);
      if (i >= 0) combo->setCurrentIndex(i);
    }
  } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
    // Text that is no number becomes 0, which setValue then brings into the range.
    spin->setValue(text.trimmed().toInt());
  } else {
    w->setWindowTitle(text);
    w->update();
  }
}

QString WidgetText(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) {
    const QVariant raw = label->property(kRawTextProperty);
    return raw.isValid() ? raw.toString() : label->text();
  }
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
  if (auto* group = qobject_cast<const QGroupBox*>(w)) return group->title();
  if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(w)) {
    // Lines end as the programs expect them in an edit's text.
    QString t = plain->toPlainText();
    t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return t;
  }
  if (auto* combo = qobject_cast<const QComboBox*>(w)) return combo->currentText();
  if (auto* spin = qobject_cast<const QSpinBox*>(w)) return QString::number(spin->value());
  return w->windowTitle();
}

// Leaves the Disabled group alone, so a disabled control keeps the grey of DarkPalette.
void SetTextColor(QWidget* w, COLORREF c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Active, QPalette::WindowText, ToQColor(c));
  pal.setColor(QPalette::Inactive, QPalette::WindowText, ToQColor(c));
  w->setPalette(pal);
}

bool Focusable(ControlKind kind) {
  switch (kind) {
    case ControlKind::GroupBox:
    case ControlKind::Static:
    case ControlKind::Picture:
    case ControlKind::Progress:
    case ControlKind::Custom: return false;
    default: return true;
  }
}

// CustomizeWindowHint drops Qt's default decorations, so the window gets just the title, menu and
// buttons named by the style bits. Borderless wins over Caption.
Qt::WindowFlags WindowFlagsFor(uint32_t style) {
  if (style & DlgStyle::Child) return Qt::Widget;
  Qt::WindowFlags f = (style & DlgStyle::ToolWindow) ? Qt::Tool : Qt::Dialog;
  f |= Qt::CustomizeWindowHint;
  if (!(style & DlgStyle::Caption) || (style & DlgStyle::Borderless)) {
    f |= Qt::FramelessWindowHint;
  } else {
    f |= Qt::WindowTitleHint;
  }
  if (style & DlgStyle::SysMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & DlgStyle::MinimizeBox) f |= Qt::WindowMinimizeButtonHint;
  if (style & DlgStyle::MaximizeBox) f |= Qt::WindowMaximizeButtonHint;
  return f;
}

// Gives -1 for actions without a code. Adding is "down" for horizontal sliders too; SendScroll
// chooses between OnHScroll and OnVScroll.
int ScrollCode(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: return SB_LINEDOWN;
    case QAbstractSlider::SliderSingleStepSub: return SB_LINEUP;
    case QAbstractSlider::SliderPageStepAdd: return SB_PAGEDOWN;
    case QAbstractSlider::SliderPageStepSub: return SB_PAGEUP;
    case QAbstractSlider::SliderToMinimum: return SB_TOP;
    case QAbstractSlider::SliderToMaximum: return SB_BOTTOM;
    case QAbstractSlider::SliderMove: return SB_THUMBTRACK;
    default: return -1;
  }
}

// Case-insensitive place for a sorted insertion.
template <class Get>
int SortedIndex(int count, const QString& text, Get itemText) {
  // Needs the items to be in order already. Equal texts go after the ones present: "APPLE" into
  // Apple, Pear gives 1.
  int i = 0;
  while (i < count && QString::compare(itemText(i), text, Qt::CaseInsensitive) <= 0) ++i;
  return i;
}

}  // namespace

QPalette DarkPalette() {
  const QColor background = ToQColor(kDialogBackground);
  const QColor button = ToQColor(kButtonFace);
  const QColor base = ToQColor(kEditBackground);
  const QColor text = ToQColor(kStaticText);
  const QColor white = ToQColor(kButtonText);
  const QColor disabled(0x6E, 0x6E, 0x6E);
  const QColor accent(0x27, 0x95, 0x95);  // the suite's teal (COLORREF 0x959527)
  QPalette pal;
  pal.setColor(QPalette::Window, background);
  pal.setColor(QPalette::WindowText, white);
  pal.setColor(QPalette::Base, base);
  pal.setColor(QPalette::AlternateBase, QColor(0x2A, 0x2A, 0x2A));
  pal.setColor(QPalette::Text, text);
  pal.setColor(QPalette::PlaceholderText, disabled);
  pal.setColor(QPalette::Button, button);
  pal.setColor(QPalette::ButtonText, white);
  pal.setColor(QPalette::BrightText, white);
  pal.setColor(QPalette::Light, QColor(0x5E, 0x5D, 0x5E));
  pal.setColor(QPalette::Midlight, QColor(0x50, 0x50, 0x50));
  pal.setColor(QPalette::Mid, QColor(0x3B, 0x3B, 0x3B));
  pal.setColor(QPalette::Dark, QColor(0x16, 0x16, 0x16));
  pal.setColor(QPalette::Shadow, QColor(0x0A, 0x0A, 0x0A));
  pal.setColor(QPalette::Highlight, accent);
  pal.setColor(QPalette::HighlightedText, white);
  pal.setColor(QPalette::ToolTipBase, base);
  pal.setColor(QPalette::ToolTipText, text);
  pal.setColor(QPalette::Link, QColor(0x26, 0xEC, 0xEB));
  // Comes after the general colours, because setColor without a group writes all groups and would
  // undo these.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    pal.setColor(QPalette::Disabled, role, disabled);
  pal.setColor(QPalette::Disabled, QPalette::Button, QColor(0x36, 0x36, 0x36));
  pal.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x40, 0x40, 0x40));
  return pal;
}

Size DialogBaseUnits(const QFont& font) {
  const QFontMetrics fm(font);
  const int width =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The average letter width, rounded: 310 pixels for the 52 letters give 310 / 26 = 11, then (11
  // + 1) / 2 = 6.
  return {(width / 26 + 1) / 2, fm.height()};
}

// A horizontal unit is a quarter of the average letter width and a vertical one an eighth of the
// font height: with base 6 x 13, 50 x 14 units are 75 x 23 pixels.
int DialogUnitsToPixelsX(int x, Size base) { return MulDiv(x, base.cx, 4); }
int DialogUnitsToPixelsY(int y, Size base) { return MulDiv(y, base.cy, 8); }

// --- Dialog ---

Dialog::Dialog(const DialogSpec& spec, QWidget* parent)
    : QDialog(parent, WindowFlagsFor(spec.style)), WindowBase(this), spec_(spec) {
  // QDialog makes every widget type a window; a child page is an ordinary widget.
  if (spec.style & DlgStyle::Child) setWindowFlags(Qt::Widget);
  // Nine points unless the table says otherwise; at 96 dots per inch that is 9 * 96 / 72 = 12
  // pixels, passed negated.
  const int points = spec.fontPoints > 0 ? spec.fontPoints : 9;
  font_ = Font(spec.fontFace ? spec.fontFace : "MS Shell Dlg", -MulDiv(points, 96, 72)).ToQFont();
  setFont(font_);
  base_ = DialogBaseUnits(font_);
  setPalette(DarkPalette());
  setAutoFillBackground(true);
  setSizeGripEnabled(false);
  if (spec.caption) setWindowTitle(QString::fromUtf8(spec.caption));
  const QSize size(DialogUnitsToPixelsX(spec.w, base_), DialogUnitsToPixelsY(spec.h, base_));
  // setFixedSize makes minimum and maximum equal, which is how PlaceOnScreen recognises a dialog
  // that cannot be resized.
  if (!(spec.style & DlgStyle::Resizable) && !(spec.style & DlgStyle::Child))
    setFixedSize(size);
  else
    resize(size);
  if (spec.style & DlgStyle::AcceptFiles) DragAcceptFiles(true);
}

Dialog::~Dialog() {
  // The controls go while the dialog is whole, and without telling it (focus changes while they
  // are deleted must not reach handlers of a class already destroyed).
  bindings_.clear();
  for (Control& c : controls_) {
    if (!c.widget) continue;
    c.widget->removeEventFilter(this);
    disconnect(c.widget, nullptr, this, nullptr);
    delete c.widget.data();
  }
}

Rect Dialog::MapDialogRect(const Rect& du) const {
  // Right and bottom are converted as coordinates, not as sizes, so rectangles that touch in
  // dialog units still touch in pixels.
  return {DialogUnitsToPixelsX(du.left, base_), DialogUnitsToPixelsY(du.top, base_),
          DialogUnitsToPixelsX(du.right, base_), DialogUnitsToPixelsY(du.bottom, base_)};
}

// DoModal clears created_ when it ends, so its next call comes through here and runs OnInitDialog
// again. Building the controls has a flag of its own, controlsBuilt_.
bool Dialog::EnsureCreated() {
  if (created_) return true;
  if (!controlsBuilt_) BuildControls();
  // Set before OnInitDialog, so that a show from inside it does not enter the creation again.
  created_ = true;
  Revive();
  if (isWindow()) {
    // Centred over the owner, or on the screen, as a dialog without a position is.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area;
    if (owner && owner->isVisible()) {
      area = owner->frameGeometry();
    } else if (QScreen* screen = this->screen()) {
      area = screen->availableGeometry();
    }
    if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
  }
  const QPoint centred = pos();
  initializing_ = true;
  OnInitDialog();
  initializing_ = false;
  // OnInitDialog may have changed the size (fitting itself to the screen): centred again on its
  // final size, unless the handler placed the window itself.
  if (isWindow()) PlaceOnScreen(pos() == centred);
  return true;
}

namespace {

// The frame the window manager puts around `dialog`, and whether it is known rather than
// estimated: the window's own once it is framed, else that of another framed window of the
// program, else a usual title bar and border.
QMargins FrameOf(const QWidget* dialog, bool& known) {
  known = false;
  if (dialog->windowFlags() & Qt::FramelessWindowHint) {
    known = true;
    return {};
  }
  if (const QWindow* w = dialog->windowHandle(); w && dialog->isVisible()) {
    const QMargins m = w->frameMargins();
    if (!m.isNull()) {
      known = true;
      return m;
    }
  }
  // Borrowed from another window, the margins are a guess, so known stays false and the placement
  // is repeated later.
  for (const QWidget* top : QApplication::topLevelWidgets()) {
    if (top == dialog || !top->isVisible() || !top->windowHandle() ||
        (top->windowFlags() & Qt::FramelessWindowHint))
      continue;
    const QMargins m = top->windowHandle()->frameMargins();
    if (!m.isNull()) return m;
  }
  constexpr int kTitleBar = 30, kBorder = 4;
  return {kBorder, kTitleBar, kBorder, kBorder};
}

}  // namespace

// Returns whether the frame was known, which lets callers try again when it was an estimate. With
// centre the window is first moved over its owner or screen; then it is cut to the work area if
// needed and moved inside it.
bool Dialog::PlaceOnScreen(bool centre) {
  bool frameKnown = false;
  const QMargins frame = FrameOf(this, frameKnown);
  // A maximised or full-screen window has its place already; true stops further attempts.
  if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return true;
  // pos() of a window is where its frame starts.
  QRect outer(pos(), size().grownBy(frame));
  if (centre) {
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = this->screen();
    const QRect over = owner && owner->isVisible() ? owner->frameGeometry()
                       : screen                    ? screen->availableGeometry()
                                                   : QRect();
    if (over.isValid()) outer.moveCenter(over.center());
  }
  // The work area of the screen the window (mostly) opens on.
  QScreen* screen = QGuiApplication::screenAt(outer.center());
  if (!screen) screen = this->screen();
  if (!screen) return frameKnown;
  const QRect area = screen->availableGeometry();
  // A window larger than the work area is cut to it; the dialogs lay their controls out again
  // on the resize, and the window's frame stays reachable.
  const QSize room = area.size().shrunkBy(frame);
  // In a work area of 1024 x 728 with a frame of 4, 30, 4 and 4 pixels, the client area may take
  // 1016 x 694.
  const QSize fitted = size().boundedTo(room);
  if (fitted != size() && !fitted.isEmpty()) {
    // For a fixed dialog both limits have to move, or resize would be held at the old size; a
    // resizable one just has its minimum lowered.
    if (minimumSize() == maximumSize()) {
      setFixedSize(fitted);
    } else {
      setMinimumSize(minimumSize().boundedTo(fitted));
      resize(fitted);
    }
    outer.setSize(fitted.grownBy(frame));
  }
  const Rect placed = KeepInsideArea(FromQRect(outer), FromQRect(area));
  // Moving only on a difference keeps a window that is in place from raising further Move events,
  // which event() answers with another placement.
  if (QPoint(placed.left, placed.top) != pos()) move(placed.left, placed.top);
  return frameKnown;
}

// Creates the dialog if needed, runs it and returns the code of EndDialog. OnInitDialog may
// already have ended it; then exec is skipped and endCode_ is returned without the window having
// been run.
int Dialog::DoModal() {
  ended_ = false;
  if (!EnsureCreated()) return -1;
  int code = endCode_;
  if (!ended_) {
    inModal_ = true;
    const int result = exec();
    inModal_ = false;
    // exec can also return by another way than EndDialog; its own result counts then.
    code = ended_ ? endCode_ : result;
  }
  DestroyWindow();
  created_ = false;
  return code;
}

bool Dialog::Create() {
  ended_ = false;
  if (!EnsureCreated()) return false;
  if ((spec_.style & DlgStyle::Visible) && !ended_) show();
  return true;
}

void Dialog::EndDialog(int code) {
  // Code and flag are set before done, because exec returns through it and DoModal reads them.
  endCode_ = code;
  ended_ = true;
  QDialog::done(code);  // hides; ends exec() when modal
}

void Dialog::setVisible(bool visible) {
  // A plain show() creates the dialog as well. ended_ is cleared first, so that what is read below
  // comes from this OnInitDialog.
  if (visible && !created_) {
    ended_ = false;
    EnsureCreated();
    if (ended_) return;  // ended in OnInitDialog
  }
  if (visible && isWindow() && !isVisible()) {
    // Inside the work area with the frame as far as it is known; once the window manager has
    // framed the window (a move or resize tells), once more with the real frame.
    placeUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Stays pending while the frame is an estimate; event() then repeats the placement on a move,
    // resize or show until the frame is known or the five seconds are over.
    placePending_ = !PlaceOnScreen(false);
  }
  QDialog::setVisible(visible);
}

// Qt's own accept and reject become the OK and Cancel commands, so they do not close the dialog
// themselves; closing is left to the handler.
void Dialog::accept() { SendCommand(IDOK, BN_CLICKED); }
void Dialog::reject() { SendCommand(IDCANCEL, BN_CLICKED); }

void Dialog::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return;
  if (id == IDOK)
    OnOK();
  else if (id == IDCANCEL)
    OnCancel();
}

std::unique_ptr<QWidget> Dialog::CreateCustomControl(const ControlSpec&) {
  return std::make_unique<Window>();
}

// One handler per pair of id and code: a second Bind replaces the first. Command, notification and
// scroll codes share this table. Binding an empty function sends the pair back to the virtual
// methods, since RunBinding passes over it.
void Dialog::Bind(int id, int code, std::function<void()> handler) {
  for (Binding& b : bindings_) {
    if (b.id == id && b.code == code) {
      b.handler = std::move(handler);
      return;
    }
  }
  bindings_.push_back({id, code, std::move(handler)});
}

bool Dialog::RunBinding(int id, int code) {
  for (const Binding& b : bindings_) {
    if (b.id == id && b.code == code && b.handler) {
      const std::function<void()> handler = b.handler;  // it may rebind
      handler();
      return true;
    }
  }
  return false;
}

void Dialog::SendCommand(int id, int code) {
  if (!RunBinding(id, code)) OnCommand(id, code);
}

void Dialog::SendNotify(int id, int code) {
  if (!RunBinding(id, code)) OnNotify(id, code);
}

void Dialog::SendScroll(bool vertical, int code, int pos, int id) {
  // A bound handler gets neither code nor position and has to read the position with GetPos.
  if (RunBinding(id, code)) return;
  if (vertical)
    OnVScroll(code, pos, id);
  else
    OnHScroll(code, pos, id);
}

// --- controls ---

void Dialog::BuildControls() {
  controlsBuilt_ = true;
  QButtonGroup* radios = nullptr;
  QWidget* previous = nullptr;
  // Table order matters: it is the creation order, hence Qt's default tab order, it delimits radio
  // groups, and a spin box takes the control before it as its buddy.
  for (const ControlSpec& c : spec_.controls) {
    if (c.style & CtlStyle::Group) radios = nullptr;  // a new group starts here
    QWidget* w = MakeControl(c, previous);
    SetControlId(w, c.id);
    // Both properties go on before the caption, as SetWidgetText looks at the style.
    w->setProperty(kKindProperty, int(c.kind));
    w->setProperty(kStyleProperty, uint(c.style));
    if (c.caption) SetWidgetText(w, QString::fromUtf8(c.caption));

    const int x = DialogUnitsToPixelsX(c.x, base_);
    const int y = DialogUnitsToPixelsY(c.y, base_);
    const int cx = DialogUnitsToPixelsX(c.w, base_);
    int cy = DialogUnitsToPixelsY(c.h, base_);
    // A combo box's height includes its drop-down list.
    if (c.kind == ControlKind::ComboBox) cy = std::min(cy, w->sizeHint().height());
    w->setGeometry(x, y, cx, cy);

    // Without TabStop a control still takes focus by a click; the kinds that Focusable rejects
    // keep the policy they were made with.
    if (Focusable(c.kind))
      w->setFocusPolicy((c.style & CtlStyle::TabStop) ? Qt::StrongFocus : Qt::ClickFocus);
    if (c.style & CtlStyle::Disabled) w->setEnabled(false);
    w->setVisible(!(c.style & CtlStyle::Hidden));

    // Radios share a group until the next control with the Group style: four radios with the mark
    // on the first and third give two groups of two. Radios that are not auto stay outside, and
    // the program sets them.
    if (c.kind == ControlKind::RadioButton && (c.style & CtlStyle::AutoCheck)) {
      if (!radios) {
        radios = new QButtonGroup(this);
        radios->setExclusive(true);
      }
      radios->addButton(static_cast<QAbstractButton*>(w));
    }
    if (c.kind == ControlKind::DefPushButton) defId_ = c.id;
    controls_.push_back({c.id, c.kind, c.style, w});
    // Wired last, so that nothing set above reaches a handler as a notification.
    Wire(w);
    previous = w;
  }
}

// Makes the bare widget as a child of the dialog; id, caption, place, focus policy and signals are
// BuildControls' work.
QWidget* Dialog::MakeControl(const ControlSpec& c, QWidget* previous) {
  const uint32_t s = c.style;
  const Qt::Alignment hAlign = (s & CtlStyle::Center)  ? Qt::AlignHCenter
                               : (s & CtlStyle::Right) ? Qt::AlignRight
                                                       : Qt::AlignLeft;
  switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
      QPushButton* b =
          (s & CtlStyle::OwnerDraw) ? new OwnerDrawButton(this) : new QPushButton(this);
      b->setAutoDefault(true);
      if (c.kind == ControlKind::DefPushButton) b->setDefault(true);
      return b;
    }
    case ControlKind::CheckBox: {
      const bool autoCheck = (s & CtlStyle::AutoCheck) != 0;
      if (s & CtlStyle::PushLike) {
        auto* b = new CheckControl<QPushButton>(autoCheck, this);
        b->setCheckable(true);
        b->setAutoDefault(false);
        return b;
      }
      auto* b = new CheckControl<QCheckBox>(autoCheck, this);
      b->setStyle(Indicators());
      b->setTristate((s & CtlStyle::ThreeState) != 0);
      SetTextColor(b, kStaticText);
      return b;
    }
    case ControlKind::RadioButton: {
      auto* b = new CheckControl<QRadioButton>((s & CtlStyle::AutoCheck) != 0, this);
      b->setAutoExclusive(false);  // groups follow the table's Group marks
      b->setStyle(Indicators());
      SetTextColor(b, kStaticText);
      return b;
    }
    case ControlKind::GroupBox: {
      auto* g = new QGroupBox(this);
      SetTextColor(g, kStaticText);
      return g;
    }
    case ControlKind::Static:
      if (!(s & CtlStyle::OwnerDraw)) {
        auto* l = new QLabel(this);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setAlignment(hAlign | ((s & CtlStyle::VCenter) ? Qt::AlignVCenter : Qt::AlignTop));
        if (s & CtlStyle::Border) {
          l->setFrameShape(QFrame::Box);
          l->setLineWidth(1);
        }
        SetTextColor(l, kStaticText);
        return l;
      }
      [[fallthrough]];  // an owner-drawn static is a picture area
    case ControlKind::Picture: {
      auto* p = new PictureArea(this);
      p->SetFrame((s & CtlStyle::Border) != 0);
      return p;
    }
    case ControlKind::Edit: {
      if (s & CtlStyle::Multiline) {
        auto* e = new QPlainTextEdit(this);
        e->setReadOnly((s & CtlStyle::ReadOnly) != 0);
        e->setTabChangesFocus(true);
        e->setVerticalScrollBarPolicy((s & CtlStyle::VScroll) ? Qt::ScrollBarAsNeeded
                                                              : Qt::ScrollBarAlwaysOff);
        e->setLineWrapMode((s & CtlStyle::HScroll) || (s & CtlStyle::AutoHScroll)
                               ? QPlainTextEdit::NoWrap
                               : QPlainTextEdit::WidgetWidth);
        return e;
      }
      auto* e = new QLineEdit(this);
      e->setReadOnly((s & CtlStyle::ReadOnly) != 0);
      e->setAlignment(hAlign | Qt::AlignVCenter);
      if (s & CtlStyle::Password) e->setEchoMode(QLineEdit::Password);
      // Digits only, and the pattern also accepts an empty edit; the validator belongs to the
      // edit, which deletes it. It restrains typing, not text set by the program.
      if (s & CtlStyle::Number)
        e->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
      return e;
    }
    case ControlKind::ComboBox: {
      auto* cb = new ComboBox(this);
      cb->setEditable(!(s & CtlStyle::DropDownList));
      cb->setInsertPolicy(QComboBox::NoInsert);
      const int id = c.id;
      // Opening and closing are hooked here because the overrides in ComboBox, not a Qt signal,
      // report them; Wire handles the rest.
      cb->onPopup = [this, id](bool down) { SendCommand(id, down ? CBN_DROPDOWN : CBN_CLOSEUP); };
      return cb;
    }
    case ControlKind::ListBox: {
      auto* l = new ListBox(this);
      l->setSortingEnabled((s & CtlStyle::Sort) != 0);
      l->setSelectionMode(QAbstractItemView::SingleSelection);
      return l;
    }
    case ControlKind::Slider: {
      auto* sl = new QSlider((s & CtlStyle::Vertical) ? Qt::Vertical : Qt::Horizontal, this);
      sl->setRange(0, 100);
      sl->setPageStep(20);
      return sl;
    }
    case ControlKind::ScrollBar: {
      auto* sb = new QScrollBar((s & CtlStyle::Vertical) ? Qt::Vertical : Qt::Horizontal, this);
      sb->setRange(0, 100);
      sb->setPageStep(10);
      return sb;
    }
    case ControlKind::Progress: {
      auto* p = new QProgressBar(this);
      p->setOrientation((s & CtlStyle::Vertical) ? Qt::Vertical : Qt::Horizontal);
      p->setRange(0, 100);
      p->setValue(0);
      p->setTextVisible(false);
      return p;
    }
    case ControlKind::Spin: {
      auto* sp = new SpinBox(this);
      sp->setRange(0, 100);
      // The buddy is the control just before in the table, and only if it is a single-line edit.
      QLineEdit* buddy = (s & CtlStyle::AutoBuddy) ? qobject_cast<QLineEdit*>(previous) : nullptr;
      const int id = c.id;
      QPointer<QLineEdit> buddyPtr(buddy);
      sp->onStep = [this, sp, id, buddyPtr] {
        // The edit gets the new value before the messages go out, so a handler reads it up to
        // date; an edit wired by the dialog also sends its own EN_CHANGE first.
        if (buddyPtr) buddyPtr->setText(QString::number(sp->value()));
        SendNotify(id, UDN_DELTAPOS);
        SendScroll(true, SB_THUMBPOSITION, sp->value(), id);
        SendScroll(true, SB_ENDSCROLL, sp->value(), id);
      };
      return sp;
    }
    case ControlKind::Tab: {
      auto* t = new TabBar(this);
      t->setExpanding(false);
      t->setDrawBase(true);
      return t;
    }
    case ControlKind::ListView: {
      auto* v = new QTreeWidget(this);
      v->setRootIsDecorated(false);
      v->setUniformRowHeights(true);
      v->setAllColumnsShowFocus(true);
      v->setSelectionBehavior(QAbstractItemView::SelectRows);
      v->setContextMenuPolicy(Qt::CustomContextMenu);
      return v;
    }
    case ControlKind::TreeView: {
      auto* v = new QTreeWidget(this);
      v->setHeaderHidden(true);
      v->setContextMenuPolicy(Qt::CustomContextMenu);
      return v;
    }
    case ControlKind::Custom: {
      std::unique_ptr<QWidget> custom = CreateCustomControl(c);
      // A null answer becomes a plain widget, so that the id still has a control. release() hands
      // the widget over, and setParent makes the dialog its owner.
      QWidget* w = custom ? custom.release() : new QWidget;
      w->setParent(this);
      return w;
    }
  }
  return new QWidget(this);
}

void Dialog::WireSlider(QAbstractSlider* slider) {
  const bool vertical = slider->orientation() == Qt::Vertical;
  // The code of a user action is sent once the new position is in place, so the handler reads it.
  connect(slider, &QAbstractSlider::actionTriggered, this, [this, slider, vertical](int action) {
    const int code = ScrollCode(action);
    if (code < 0) return;
    // Qt emits actionTriggered after moving sliderPosition and before changing value. At 100 of
    // 100 a step down leaves both equal, no valueChanged will come, and the code is sent now; from
    // 50 to 51 it waits in the property for valueChanged.
    if (slider->sliderPosition() == slider->value()) {  // no change follows (at an end)
      SendScroll(vertical, code, slider->value(), ControlId(slider));
      if (code != SB_THUMBTRACK)
        SendScroll(vertical, SB_ENDSCROLL, slider->value(), ControlId(slider));
    } else {
      slider->setProperty(kScrollProperty, code);
    }
  });
  connect(slider, &QAbstractSlider::valueChanged, this, [this, slider, vertical](int value) {
    const QVariant pending = slider->property(kScrollProperty);
    if (!pending.isValid()) return;  // set by the program
    // Cleared before the handler is called, so that a SetPos made there counts as the program's
    // own change.
    slider->setProperty(kScrollProperty, QVariant());
    const int code = pending.toInt();
    SendScroll(vertical, code, value, ControlId(slider));
    // A drag sends SB_THUMBTRACK alone for as long as it lasts; SB_THUMBPOSITION and SB_ENDSCROLL
    // follow on release.
    if (code != SB_THUMBTRACK) SendScroll(vertical, SB_ENDSCROLL, value, ControlId(slider));
  });
  connect(slider, &QAbstractSlider::sliderReleased, this, [this, slider, vertical] {
    SendScroll(vertical, SB_THUMBPOSITION, slider->value(), ControlId(slider));
    SendScroll(vertical, SB_ENDSCROLL, slider->value(), ControlId(slider));
  });
}

void Dialog::Wire(QWidget* w) {
  // The filter supplies what the signals below do not: focus changes, double clicks on buttons and
  // clicks on statics.
  w->installEventFilter(this);
  const ControlKind kind = KindOf(w);
  // dynamic_cast, as these classes carry no Q_OBJECT for qobject_cast to use.
  if (auto* b = dynamic_cast<OwnerDrawButton*>(w)) {
    b->SetDrawHandler([this, b](DrawItemStruct& dis) { OnDrawItem(ControlId(b), dis); });
  } else if (auto* p = dynamic_cast<PictureArea*>(w)) {
    p->SetDrawHandler([this, p](DrawItemStruct& dis) { OnDrawItem(ControlId(p), dis); });
  }
  // The first match wins. The lambdas ask for the id when the signal comes instead of keeping a
  // copy. Spin boxes and progress bars match no branch; a spin box reports through onStep.
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    connect(b, &QAbstractButton::clicked, this,
            [this, b] { SendCommand(ControlId(b), BN_CLICKED); });
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    connect(e, &QLineEdit::textChanged, this, [this, e] { SendCommand(ControlId(e), EN_CHANGE); });
  } else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
    connect(e, &QPlainTextEdit::textChanged, this,
            [this, e] { SendCommand(ControlId(e), EN_CHANGE); });
  } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
    // activated: the user's choices only, as the combo box notifies.
    connect(cb, &QComboBox::activated, this,
            [this, cb] { SendCommand(ControlId(cb), CBN_SELCHANGE); });
    // There is a line edit only in an editable combo box; textEdited reports typing and not texts
    // set by the program.
    if (cb->lineEdit())
      connect(cb->lineEdit(), &QLineEdit::textEdited, this,
              [this, cb] { SendCommand(ControlId(cb), CBN_EDITCHANGE); });
  } else if (auto* l = qobject_cast<QListWidget*>(w)) {
    connect(l, &QListWidget::itemSelectionChanged, this, [this, l] {
      auto* guard = dynamic_cast<InputGuard*>(l);
      // A replacement list that is no InputGuard cannot tell the user from the program and sends
      // both.
      if (!guard || guard->InUserInput()) SendCommand(ControlId(l), LBN_SELCHANGE);
    });
    connect(l, &QListWidget::itemDoubleClicked, this,
            [this, l] { SendCommand(ControlId(l), LBN_DBLCLK); });
  } else if (auto* s = qobject_cast<QAbstractSlider*>(w)) {
    WireSlider(s);
  } else if (auto* t = qobject_cast<QTabBar*>(w)) {
    connect(t, &QTabBar::currentChanged, this, [this, t] {
      auto* guard = dynamic_cast<InputGuard*>(t);
      if (!guard || guard->InUserInput()) SendNotify(ControlId(t), TCN_SELCHANGE);
    });
  } else if (auto* v = qobject_cast<QTreeWidget*>(w)) {
    const bool tree = kind == ControlKind::TreeView;
    connect(v, &QTreeWidget::itemClicked, this, [this, v] { SendNotify(ControlId(v), NM_CLICK); });
    connect(v, &QTreeWidget::itemDoubleClicked, this,
            [this, v] { SendNotify(ControlId(v), NM_DBLCLK); });
    connect(v, &QWidget::customContextMenuRequested, this,
            [this, v] { SendNotify(ControlId(v), NM_RCLICK); });
    if (tree) {
      connect(v, &QTreeWidget::currentItemChanged, this,
              [this, v] { SendNotify(ControlId(v), TVN_SELCHANGED); });
      // Opening and closing send the same code; the handler looks at the item to tell which it
      // was.
      connect(v, &QTreeWidget::itemExpanded, this,
              [this, v] { SendNotify(ControlId(v), TVN_ITEMEXPANDED); });
      connect(v, &QTreeWidget::itemCollapsed, this,
              [this, v] { SendNotify(ControlId(v), TVN_ITEMEXPANDED); });
    } else {
      connect(v, &QTreeWidget::itemSelectionChanged, this,
              [this, v] { SendNotify(ControlId(v), LVN_ITEMCHANGED); });
      connect(v->header(), &QHeaderView::sectionClicked, this,
              [this, v] { SendNotify(ControlId(v), LVN_COLUMNCLICK); });
    }
  }
}

bool Dialog::eventFilter(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || w->parentWidget() != this) return QDialog::eventFilter(watched, event);
  const int id = ControlId(w);
  const uint32_t style = StyleOf(w);
  const ControlKind kind = KindOf(w);
  const bool notifyingStatic =
      (kind == ControlKind::Static || kind == ControlKind::Picture) && (style & CtlStyle::Notify);
  switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
      const bool in = event->type() == QEvent::FocusIn;
      if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w))
        SendCommand(id, in ? EN_SETFOCUS : EN_KILLFOCUS);
      else if (qobject_cast<QComboBox*>(w))
        SendCommand(id, in ? CBN_SETFOCUS : CBN_KILLFOCUS);
      break;
    }
    case QEvent::MouseButtonPress:
      // A notifying static takes the click instead of letting it through to the dialog.
      if (notifyingStatic) return true;
      break;
    case QEvent::MouseButtonRelease:
      // A click counts when the left button is released over the control, so dragging off it
      // cancels.
      if (notifyingStatic && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
          w->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        SendCommand(id, STN_CLICKED);
        return true;
      }
      break;
    case QEvent::MouseButtonDblClick:
      if (notifyingStatic) {
        SendCommand(id, STN_DBLCLK);
        return true;
      }
      // Radio buttons report a double click without being asked, other buttons just with OwnerDraw
      // or Notify. The event goes on, so the button still handles it.
      if (qobject_cast<QAbstractButton*>(w) &&
          (kind == ControlKind::RadioButton || (style & (CtlStyle::OwnerDraw | CtlStyle::Notify))))
        SendCommand(id, BN_DOUBLECLICKED);
      break;
    default: break;
  }
  return QDialog::eventFilter(watched, event);
}

const Dialog::Control* Dialog::Find(int id) const {
  // The first live entry wins, so among controls with the same id only the first can be reached.
  for (const Control& c : controls_)
    if (c.id == id && c.widget) return &c;
  return nullptr;
}

Dialog::Control* Dialog::Find(int id) {
  return const_cast<Control*>(std::as_const(*this).Find(id));
}

QWidget* Dialog::Item(int id) const {
  const Control* c = Find(id);
  return c ? c->widget.data() : nullptr;
}

ControlKind Dialog::ItemKind(int id) const {
  const Control* c = Find(id);
  return c ? c->kind : ControlKind::Static;
}

uint32_t Dialog::ItemStyle(int id) const {
  const Control* c = Find(id);
  return c ? c->style : 0;
}

// Puts the replacement in the old control's place and returns it, or destroys it and returns null
// when the id is unknown. Caption, geometry, focus policy, enabled and checked state, radio group,
// default mark and visibility are carried over; list entries and ranges are not.
QWidget* Dialog::SubclassWidget(int id, std::unique_ptr<QWidget> replacement) {
  Control* c = Find(id);
  if (!c || !replacement) return nullptr;
  QWidget* old = c->widget;
  QWidget* w = replacement.release();
  w->setParent(this);
  SetControlId(w, id);
  w->setProperty(kKindProperty, int(c->kind));
  w->setProperty(kStyleProperty, uint(c->style));
  w->setGeometry(old->geometry());
  w->setFocusPolicy(old->focusPolicy());
  w->setEnabled(old->isEnabled());
  SetWidgetText(w, WidgetText(old));
  auto* oldButton = qobject_cast<QAbstractButton*>(old);
  auto* newButton = qobject_cast<QAbstractButton*>(w);
  if (oldButton && newButton) {
    if (oldButton->isCheckable()) {
      newButton->setCheckable(true);
      newButton->setChecked(oldButton->isChecked());
    }
    if (QButtonGroup* group = oldButton->group()) {
      group->removeButton(oldButton);
      group->addButton(newButton);
    }
  }
  if (auto* push = qobject_cast<QPushButton*>(w)) {
    push->setAutoDefault(true);
    if (defId_ == id) push->setDefault(true);
  }
  // Takes the old widget's place in the stacking and tab order while the old one still exists to
  // refer to.
  w->stackUnder(old);
  QWidget::setTabOrder(old, w);
  // isHidden rather than isVisible, because before the dialog is shown no control is visible,
  // hidden or not.
  w->setVisible(!old->isHidden());
  c->widget = w;
  Wire(w);
  delete old;
  return w;
}

void Dialog::SetItemText(int id, const std::string& utf8) {
  if (QWidget* w = Item(id)) SetWidgetText(w, QString::fromStdString(utf8));
}

std::string Dialog::GetItemText(int id) const {
  const QWidget* w = Item(id);
  return w ? WidgetText(w).toStdString() : std::string();
}

void Dialog::SetItemInt(int id, int value) { SetItemText(id, std::to_string(value)); }

// Reads the trimmed text as a decimal number. Anything else in it, such as "12a", an empty text or
// a lone '-', gives 0 with ok false, so ok is what separates a failure from a real 0.
int Dialog::GetItemInt(int id, bool* ok, bool isSigned) const {
  if (ok) *ok = false;
  const QWidget* w = Item(id);
  if (!w) return 0;
  const std::string text = WidgetText(w).trimmed().toStdString();
  size_t i = 0;
  bool negative = false;
  if (isSigned && i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  if (i == text.size()) return 0;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // Checked at each digit, so value cannot overflow. The signed limit is one above INT_MAX to
    // let "-2147483648" through; a positive 2147483648 is turned away after the loop.
    if (value > (isSigned ? (long long)INT_MAX + 1 : (long long)UINT_MAX)) return 0;
  }
  if (negative) value = -value;
  if (isSigned && value > INT_MAX) return 0;
  if (ok) *ok = true;
  // An unsigned 4294967295 comes back as the int with the same bits, -1; the caller casts it.
  return int(uint32_t(value));
}

void Dialog::CheckButton(int id, int state) {
  auto* b = qobject_cast<QAbstractButton*>(Item(id));
  if (!b || !b->isCheckable()) return;
  // Only a three-state box can show BST_INDETERMINATE; for other buttons that state means checked.
  if (auto* box = qobject_cast<QCheckBox*>(b); box && box->isTristate()) {
    box->setCheckState(state == BST_INDETERMINATE ? Qt::PartiallyChecked
                       : state                    ? Qt::Checked
                                                  : Qt::Unchecked);
    return;
  }
  QButtonGroup* group = b->group();
  if (!state && group && group->exclusive()) {
    // An exclusive group refuses to leave none checked; the dialog may.
    group->setExclusive(false);
    b->setChecked(false);
    group->setExclusive(true);
    return;
  }
  b->setChecked(state != BST_UNCHECKED);
}

int Dialog::IsButtonChecked(int id) const {
  auto* b = qobject_cast<const QAbstractButton*>(Item(id));
  if (!b) return BST_UNCHECKED;
  if (auto* box = qobject_cast<const QCheckBox*>(b)) {
    switch (box->checkState()) {
      case Qt::Checked: return BST_CHECKED;
      case Qt::PartiallyChecked: return BST_INDETERMINATE;
      default: return BST_UNCHECKED;
    }
  }
  return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void Dialog::CheckRadioButton(int firstId, int lastId, int checkId) {
  // The wanted button goes first, so an exclusive group moves straight to it; the loop then clears
  // the others, which also serves buttons without a group. Ids in the range that are not checkable
  // are passed over by CheckButton.
  CheckButton(checkId, BST_CHECKED);
  for (const Control& c : controls_)
    if (c.id >= firstId && c.id <= lastId && c.id != checkId) CheckButton(c.id, BST_UNCHECKED);
}

void Dialog::EnableItem(int id, bool enable) {
  if (QWidget* w = Item(id)) w->setEnabled(enable);
}

void Dialog::ShowItem(int id, bool show) {
  if (QWidget* w = Item(id)) w->setVisible(show);
}

Rect Dialog::ItemRect(int id) const {
  const QWidget* w = Item(id);
  return w ? FromQRect(w->geometry()) : Rect{};
}

void Dialog::SetFocusItem(int id) {
  if (QWidget* w = Item(id)) w->setFocus(Qt::OtherFocusReason);
}

void Dialog::SetDefID(int id) {
  // Kept even if the id is no push button; PressEnter looks the control up when Enter comes.
  defId_ = id;
  if (auto* b = qobject_cast<QPushButton*>(Item(id))) b->setDefault(true);
}

int Dialog::GetDefID() const { return defId_ ? defId_ : IDOK; }

// Returns where the string went, or -1 for a control that is neither combo nor list box. A sorted
// insertion relies on the earlier entries having come in the same way.
int Dialog::AddString(int id, const std::string& utf8) {
  const QString text = QString::fromStdString(utf8);
  QWidget* w = Item(id);
  const bool sorted = (ItemStyle(id) & CtlStyle::Sort) != 0;
  if (auto* cb = qobject_cast<QComboBox*>(w)) {
    const int at = sorted ? SortedIndex(cb->count(), text, [cb](int i) { return cb->itemText(i); })
                          : cb->count();
    cb->insertItem(at, text);
    return at;
  }
  if (auto* l = qobject_cast<QListWidget*>(w)) {
    const int at = sorted ? SortedIndex(l->count(), text, [l](int i) { return l->item(i)->text(); })
                          : l->count();
    const bool wasSorting = l->isSortingEnabled();
    l->setSortingEnabled(false);  // the place is ours, Qt's locale order may differ
    l->insertItem(at, text);
    l->setSortingEnabled(wasSorting);
    return at;
  }
  return -1;
}

int Dialog::GetCount(int id) const {
  const QWidget* w = Item(id);
  if (auto* cb = qobject_cast<const QComboBox*>(w)) return cb->count();
  if (auto* l = qobject_cast<const QListWidget*>(w)) return l->count();
  if (auto* t = qobject_cast<const QTabBar*>(w)) return t->count();
  return 0;
}

int Dialog::GetCurSel(int id) const {
  const QWidget* w = Item(id);
  if (auto* cb = qobject_cast<const QComboBox*>(w)) return cb->currentIndex();
  if (auto* l = qobject_cast<const QListWidget*>(w)) {
    // Asked from the selection, since a list can have a current row with nothing selected, as
    // after SetCurSel(id, -1).
    const auto selected = l->selectedItems();
    return selected.isEmpty() ? -1 : l->row(selected.front());
  }
  if (auto* t = qobject_cast<const QTabBar*>(w)) return t->currentIndex();
  return -1;
}

// An index past the end changes nothing in a combo box but clears the selection of a list box;
// tabs ignore any index out of range. The result is also false when a negative index clears the
// selection.
bool Dialog::SetCurSel(int id, int index) {
  QWidget* w = Item(id);
  if (auto* cb = qobject_cast<QComboBox*>(w)) {
    if (index >= cb->count()) return false;
    cb->setCurrentIndex(index < 0 ? -1 : index);
    return index >= 0;
  }
  if (auto* l = qobject_cast<QListWidget*>(w)) {
    if (index < 0 || index >= l->count()) {
      l->clearSelection();
      return false;
    }
    l->setCurrentRow(index);
    return true;
  }
  if (auto* t = qobject_cast<QTabBar*>(w)) {
    if (index < 0 || index >= t->count()) return false;
    t->setCurrentIndex(index);
    return true;
  }
  return false;
}

void Dialog::ResetContent(int id) {
  QWidget* w = Item(id);
  if (auto* cb = qobject_cast<QComboBox*>(w))
    cb->clear();
  else if (auto* l = qobject_cast<QListWidget*>(w))
    l->clear();
}

// Limits given in reverse order are swapped for a spin box; the other kinds get them as they come.
void Dialog::SetRange(int id, int min, int max) {
  QWidget* w = Item(id);
  if (auto* s = qobject_cast<QAbstractSlider*>(w))
    s->setRange(min, max);
  else if (auto* p = qobject_cast<QProgressBar*>(w))
    p->setRange(min, max);
  else if (auto* sp = qobject_cast<QSpinBox*>(w))
    sp->setRange(std::min(min, max), std::max(min, max));
}

void Dialog::SetPos(int id, int pos) {
  QWidget* w = Item(id);
  if (auto* s = qobject_cast<QAbstractSlider*>(w)) {
    // Leaves no pending code, so WireSlider takes the change for the program's and sends nothing.
    s->setValue(pos);
  } else if (auto* p = qobject_cast<QProgressBar*>(w)) {
    // Qt ignores values outside the range; the progress bar keeps them at its ends.
    p->setValue(std::clamp(pos, p->minimum(), std::max(p->minimum(), p->maximum())));
  } else if (auto* sp = qobject_cast<QSpinBox*>(w)) {
    sp->setValue(pos);
  }
}

int Dialog::GetPos(int id) const {
  const QWidget* w = Item(id);
  if (auto* s = qobject_cast<const QAbstractSlider*>(w)) return s->value();
  if (auto* p = qobject_cast<const QProgressBar*>(w)) return p->value();
  if (auto* sp = qobject_cast<const QSpinBox*>(w)) return sp->value();
  return 0;
}

// --- events ---

bool Dialog::HandleCaptionDrag(QEvent* event) {
  // Lets a window be dragged by its top captionStrip_ pixels; 0 turns this off, and child pages do
  // not move.
  if (captionStrip_ <= 0 || !isWindow()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton && e->position().y() < captionStrip_ && !isMaximized()) {
        dragging_ = true;
        // The pointer's distance from the frame corner: pressed at (500, 300) with the window at
        // (450, 280) it is (50, 20), so moving to (600, 310) puts the window at (550, 290).
        dragOffset_ = e->globalPosition().toPoint() - pos();
      }
      break;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (dragging_ && (e->buttons() & Qt::LeftButton))
        move(e->globalPosition().toPoint() - dragOffset_);
      break;
    }
    case QEvent::MouseButtonRelease: dragging_ = false; break;
    default: break;
  }
  return false;  // the handlers still see the mouse
}

bool Dialog::event(QEvent* e) {
  if (placePending_ &&
      (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show)) {
    // A window manager that never frames the window leaves it where the estimate put it; one
    // that does must not have the window moved back after the user moved it.
    if (std::chrono::steady_clock::now() > placeUntil_ || !isVisible())
      placePending_ = false;
    else
      placePending_ = !PlaceOnScreen(false);
  }
  // Placement and dragging look at the event without consuming it; HandleEvent is the first that
  // may.
  HandleCaptionDrag(e);
  if (HandleEvent(e)) return true;
  return QDialog::event(e);
}

void Dialog::paintEvent(QPaintEvent* e) {
  if (!PaintThroughHandler()) QDialog::paintEvent(e);
}

void Dialog::PressEnter() {
  // A focused push button is pressed; otherwise the default one, or IDOK when there is none.
  if (auto* b = qobject_cast<QPushButton*>(focusWidget());
      b && b->parentWidget() == this && b->isEnabled() && b->isVisible()) {
    b->click();
    return;
  }
  const int id = GetDefID();
  // A disabled or hidden default button swallows the key; the bare command goes out just when no
  // control has the id.
  if (QWidget* w = Item(id)) {
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isEnabled() && b->isVisible())
      b->click();
    return;
  }
  SendCommand(id, BN_CLICKED);
}

void Dialog::keyPressEvent(QKeyEvent* e) {
  // With Ctrl or Alt even Enter and Escape go to HandleKey. The base class is not called, so
  // QDialog's own handling of Enter and Escape does not run beside this one.
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
    HandleKey(e);
    return;
  }
  switch (e->key()) {
    case Qt::Key_Escape: SendCommand(IDCANCEL, BN_CLICKED); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: PressEnter(); return;
    default: HandleKey(e);
  }
}

void Dialog::keyReleaseEvent(QKeyEvent* e) { HandleKey(e); }

void Dialog::closeEvent(QCloseEvent* e) {
  e->ignore();  // the dialog ends through EndDialog, or stays
  OnClose();
}

void Dialog::DefaultClose() { SendCommand(IDCANCEL, BN_CLICKED); }

}  // namespace platform
