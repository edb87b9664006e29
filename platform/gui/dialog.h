// Dialogs built from a constant control table in dialog units, as the programs' dialog templates
// describe them. The controls are Qt widgets found by id; their notifications reach the dialog's
// handlers with the control id (OnCommand, OnHScroll/OnVScroll, OnNotify, OnDrawItem).
//
//   constexpr platform::ControlSpec kControls[] = {
//       {IDOK, platform::ControlKind::DefPushButton, "确定", 10, 40, 50, 14, CtlStyle::TabStop},
//   };
//   class AboutDialog : public platform::Dialog {
//    public:
//     AboutDialog() : Dialog({"关于", 120, 60, "MS Shell Dlg", 9, DlgStyle::Caption, kControls}) {}
//   };
//   int code = AboutDialog().DoModal();
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QDialog>
#include <QFont>
#include <QPalette>
#include <QPointer>

#include "platform/gui/control_owner_draw.h"
#include "platform/gui/results.h"
#include "platform/gui/window.h"

class QAbstractSlider;

namespace platform {

inline constexpr int IDC_STATIC = -1;

// Notification codes.
inline constexpr int BN_CLICKED = 0;
inline constexpr int BN_DOUBLECLICKED = 5;
inline constexpr int STN_CLICKED = 0;
inline constexpr int STN_DBLCLK = 1;
inline constexpr int EN_SETFOCUS = 0x100;
inline constexpr int EN_KILLFOCUS = 0x200;
inline constexpr int EN_CHANGE = 0x300;
inline constexpr int CBN_SELCHANGE = 1;
inline constexpr int CBN_DBLCLK = 2;
inline constexpr int CBN_SETFOCUS = 3;
inline constexpr int CBN_KILLFOCUS = 4;
inline constexpr int CBN_EDITCHANGE = 5;
inline constexpr int CBN_DROPDOWN = 7;
inline constexpr int CBN_CLOSEUP = 8;
inline constexpr int LBN_SELCHANGE = 1;
inline constexpr int LBN_DBLCLK = 2;
// OnNotify codes (negative, as the common controls' are).
inline constexpr int NM_CLICK = -2;
inline constexpr int NM_DBLCLK = -3;
inline constexpr int NM_RCLICK = -5;
inline constexpr int LVN_ITEMCHANGED = -101;
inline constexpr int LVN_COLUMNCLICK = -108;
inline constexpr int TVN_SELCHANGED = -402;
inline constexpr int TVN_ITEMEXPANDED = -406;
inline constexpr int TCN_SELCHANGE = -551;
inline constexpr int UDN_DELTAPOS = -722;
// Scroll codes for OnHScroll / OnVScroll (sliders use the same numbers).
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_ENDSCROLL = 8;
// Button states for CheckButton / IsButtonChecked.
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
inline constexpr int BST_INDETERMINATE = 2;

enum class ControlKind {
  PushButton,
  DefPushButton,
  CheckBox,
  RadioButton,
  GroupBox,
  Static,   // text
  Picture,  // a plain area the owner draws (OnDrawItem) or shows an image in
  Edit,
  ComboBox,
  ListBox,
  Slider,
  Progress,
  ScrollBar,
  Spin,
  Tab,
  ListView,  // report-style list with columns
  TreeView,
  Custom,  // a widget from CreateCustomControl (a platform::Window by default)
};

// Dialog style bits.
struct DlgStyle {
  static constexpr uint32_t Popup = 1u << 0;      // a top-level window
  static constexpr uint32_t Child = 1u << 1;      // embedded in its parent widget
  static constexpr uint32_t Caption = 1u << 2;    // a title bar (a popup without one is borderless)
  static constexpr uint32_t SysMenu = 1u << 3;    // a close button
  static constexpr uint32_t Resizable = 1u << 4;  // the user may resize it
  static constexpr uint32_t Borderless = 1u << 5;  // no frame even with a caption
  static constexpr uint32_t Visible = 1u << 6;     // Create() shows it
  static constexpr uint32_t MinimizeBox = 1u << 7;
  static constexpr uint32_t MaximizeBox = 1u << 8;
  static constexpr uint32_t AcceptFiles = 1u << 9;  // DragAcceptFiles(true) from the start
  static constexpr uint32_t ToolWindow = 1u << 10;  // no task-bar entry
};

// Control style bits; each applies to the kinds named.
struct CtlStyle {
  static constexpr uint32_t Hidden = 1u << 0;
  static constexpr uint32_t Disabled = 1u << 1;
  static constexpr uint32_t TabStop = 1u << 2;
  static constexpr uint32_t Group = 1u << 3;        // starts a group of radio buttons
  static constexpr uint32_t OwnerDraw = 1u << 4;    // push buttons, statics: OnDrawItem paints
  static constexpr uint32_t Multiline = 1u << 5;    // edits
  static constexpr uint32_t ReadOnly = 1u << 6;     // edits
  static constexpr uint32_t Password = 1u << 7;     // edits
  static constexpr uint32_t Number = 1u << 8;       // edits: digits only
  static constexpr uint32_t AutoHScroll = 1u << 9;  // edits, combo boxes
  static constexpr uint32_t VScroll = 1u << 10;     // multi-line edits, lists
  static constexpr uint32_t HScroll = 1u << 11;
  static constexpr uint32_t Sort = 1u << 12;          // combo and list boxes
  static constexpr uint32_t DropDownList = 1u << 13;  // combo boxes: pick only
  static constexpr uint32_t DropDown = 1u << 14;      // combo boxes: editable
  static constexpr uint32_t Center = 1u << 15;        // text alignment
  static constexpr uint32_t Right = 1u << 16;
  static constexpr uint32_t VCenter = 1u << 17;     // statics: centred vertically
  static constexpr uint32_t Vertical = 1u << 18;    // sliders, scroll bars, progress bars
  static constexpr uint32_t AutoCheck = 1u << 19;   // check and radio buttons toggle on click
  static constexpr uint32_t ThreeState = 1u << 20;  // check boxes
  static constexpr uint32_t Border = 1u << 21;      // statics and pictures: a black frame
  static constexpr uint32_t Notify = 1u << 22;      // statics: STN_CLICKED; buttons: double clicks
  static constexpr uint32_t NoPrefix = 1u << 23;    // statics: '&' is shown as it is
  static constexpr uint32_t PushLike = 1u << 24;    // check boxes shown as toggle push buttons
  static constexpr uint32_t WantReturn = 1u << 25;  // multi-line edits take Enter
  static constexpr uint32_t AutoBuddy = 1u << 26;   // spins: show the value in the edit before
};

struct ControlSpec {
  int id = 0;
  ControlKind kind = ControlKind::Static;
  const char* caption = nullptr;   // UTF-8; null is empty
  int x = 0, y = 0, w = 0, h = 0;  // dialog units
  uint32_t style = 0;
};

struct DialogSpec {
  const char* caption = nullptr;
  int w = 0, h = 0;  // client size in dialog units
  const char* fontFace = "MS Shell Dlg";
  int fontPoints = 9;
  uint32_t style = DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu;
  std::span<const ControlSpec> controls;
};

// The suite's dark colours (COLORREF).
inline constexpr COLORREF kDialogBackground = 0x242424;
inline constexpr COLORREF kButtonFace = 0x464646;
inline constexpr COLORREF kEditBackground = 0x1C1C1C;
inline constexpr COLORREF kStaticText = 0xB1B1B1;
inline constexpr COLORREF kButtonText = 0xFFFFFF;

// The palette every dialog starts with: those colours on Qt's roles.
QPalette DarkPalette();

// Dialog base units of a font: the average width of the Latin letters and the character height.
Size DialogBaseUnits(const QFont& font);
// Dialog units to pixels for those base units: x·cx/4, y·cy/8, each rounded as MulDiv rounds.
int DialogUnitsToPixelsX(int x, Size base);
int DialogUnitsToPixelsY(int y, Size base);

class Dialog : public QDialog, public WindowBase {
 public:
  // The dialog description (and the control table it points to) must outlive the dialog; both
  // are constants in practice. Controls are made when the dialog is first created (Create,
  // DoModal or show).
  explicit Dialog(const DialogSpec& spec, QWidget* parent = nullptr);
  ~Dialog() override;

  // Lifecycle.
  // Runs the dialog modally and returns the code given to EndDialog. The window is destroyed at
  // the end (OnDestroy); running it again creates it anew, so OnInitDialog runs again, while the
  // controls keep their contents.
  int DoModal();
  // Creates a modeless dialog (controls, OnInitDialog); shows it when the style says Visible.
  bool Create();
  bool IsCreated() const { return created_; }
  // Ends a modal dialog with `code`; a modeless one is hidden.
  void EndDialog(int code);
  int EndCode() const { return endCode_; }

  // Handlers.
  // Runs once when the dialog is created, before it is first shown; the controls exist.
  virtual bool OnInitDialog() { return true; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // Clicks, edit changes, selections... by control id. The default sends IDOK to OnOK and
  // IDCANCEL to OnCancel.
  virtual void OnCommand(int id, int code);
  virtual void OnHScroll(int /*code*/, int /*pos*/, int /*id*/) {}
  virtual void OnVScroll(int /*code*/, int /*pos*/, int /*id*/) {}
  virtual void OnNotify(int /*id*/, int /*code*/) {}
  virtual void OnDrawItem(int /*id*/, DrawItemStruct& /*dis*/) {}
  // The widget of a Custom control; the default is a platform::Window.
  virtual std::unique_ptr<QWidget> CreateCustomControl(const ControlSpec& spec);

  // A handler for one control's notification that runs instead of OnCommand / OnNotify /
  // OnHScroll / OnVScroll (for scrolls, any code: bind the code you want or each one).
  void Bind(int id, int code, std::function<void()> handler);

  // Sending notifications the way the controls do (for controls of the owner's own).
  void SendCommand(int id, int code);
  void SendNotify(int id, int code);
  void SendScroll(bool vertical, int code, int pos, int id);

  // Controls.
  QWidget* Item(int id) const;
  template <class T>
  T* ItemAs(int id) const {
    return dynamic_cast<T*>(Item(id));
  }
  ControlKind ItemKind(int id) const;
  uint32_t ItemStyle(int id) const;
  // Replaces the control by the owner's widget at the same geometry, stacking and tab order, with
  // its id, caption, style, visibility and enabled state; its notifications are routed as the
  // original's were. Returns the replacement, or null (and the replacement is dropped) when no
  // control has the id.
  template <class W>
  W* Subclass(int id, std::unique_ptr<W> replacement) {
    return static_cast<W*>(SubclassWidget(id, std::unique_ptr<QWidget>(replacement.release())));
  }

  void SetItemText(int id, const std::string& utf8);
  std::string GetItemText(int id) const;
  void SetItemInt(int id, int value);
  // The text as a decimal number; *ok is false (and the result 0) when it is not one.
  int GetItemInt(int id, bool* ok = nullptr, bool isSigned = true) const;
  // BST_* states; a radio button in an auto group may be unchecked too.
  void CheckButton(int id, int state);
  int IsButtonChecked(int id) const;
  void CheckRadioButton(int firstId, int lastId, int checkId);
  void EnableItem(int id, bool enable);
  void ShowItem(int id, bool show);
  // The control's rectangle in the dialog's client coordinates.
  Rect ItemRect(int id) const;
  void SetFocusItem(int id);
  // The default push button (Enter presses it).
  void SetDefID(int id);
  int GetDefID() const;

  // Combo and list boxes (sorted insertion for Sort): the index of the new item, or -1.
  int AddString(int id, const std::string& utf8);
  int GetCount(int id) const;
  int GetCurSel(int id) const;  // -1 when none
  bool SetCurSel(int id, int index);
  void ResetContent(int id);
  // Sliders, scroll bars, progress bars and spins.
  void SetRange(int id, int min, int max);
  void SetPos(int id, int pos);
  int GetPos(int id) const;

  // Dialog units of this dialog's font.
  Size BaseUnits() const { return base_; }
  Rect MapDialogRect(const Rect& du) const;

  // A borderless window is moved by dragging the strip of this height at its top (0: none).
  void SetCaptionStrip(int heightPx) { captionStrip_ = heightPx; }

  void setVisible(bool visible) override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void accept() override;
  void reject() override;
  void DefaultClose() override;

 private:
  struct Control {
    int id;
    ControlKind kind;
    uint32_t style;
    QPointer<QWidget> widget;
  };
  struct Binding {
    int id;
    int code;
    std::function<void()> handler;
  };

  bool EnsureCreated();
  void BuildControls();
  QWidget* MakeControl(const ControlSpec& spec, QWidget* previous);
  void Wire(QWidget* widget);
  void WireSlider(QAbstractSlider* slider);
  const Control* Find(int id) const;
  Control* Find(int id);
  QWidget* SubclassWidget(int id, std::unique_ptr<QWidget> replacement);
  bool RunBinding(int id, int code);
  bool HandleCaptionDrag(QEvent* event);
  // Moves a top-level dialog inside the work area of its screen, frame included (centred over
  // its owner or the screen first when `centre`), cut to the work area when it is larger. True
  // when the frame was known, false when it was estimated.
  bool PlaceOnScreen(bool centre);
  void PressEnter();

  const DialogSpec spec_;
  QFont font_;
  Size base_;
  std::vector<Control> controls_;
  std::vector<Binding> bindings_;
  bool controlsBuilt_ = false;
  bool created_ = false;
  bool initializing_ = false;
  bool inModal_ = false;
  bool ended_ = false;
  int endCode_ = 0;
  int defId_ = 0;
  int captionStrip_ = 0;
  bool dragging_ = false;
  bool placePending_ = false;
  std::chrono::steady_clock::time_point placeUntil_;
  QPoint dragOffset_;
};

}  // namespace platform
