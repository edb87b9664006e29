#include "platform/gui/msgbox.h"

#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/draw/font.h"
#include "platform/gui/gui_thread.h"

namespace platform {
namespace {

std::mutex g_mutex;
MessageBoxResponder g_responder;

struct ButtonSpec {
  const char* text;
  int id;
};

std::vector<ButtonSpec> ButtonsFor(uint32_t flags) {
  switch (flags & 0xF) {
    case MB_OKCANCEL: return {{"确定", IDOK}, {"取消", IDCANCEL}};
    case MB_ABORTRETRYIGNORE: return {{"中止", IDABORT}, {"重试", IDRETRY}, {"忽略", IDIGNORE}};
    case MB_YESNOCANCEL: return {{"是", IDYES}, {"否", IDNO}, {"取消", IDCANCEL}};
    case MB_YESNO: return {{"是", IDYES}, {"否", IDNO}};
    case MB_RETRYCANCEL: return {{"重试", IDRETRY}, {"取消", IDCANCEL}};
    default: return {{"确定", IDOK}};
  }
}

// What Escape answers; 0 when the box has no such button and must be answered explicitly.
int EscapeAnswer(const std::vector<ButtonSpec>& buttons) {
  if (buttons.size() == 1) return buttons[0].id;
  for (const ButtonSpec& b : buttons)
    if (b.id == IDCANCEL) return IDCANCEL;
  return 0;
}

// The answer when no one can press a button (no GUI, or the box went away without a click).
int UnansweredResult(const std::vector<ButtonSpec>& buttons) {
  if (const int escape = EscapeAnswer(buttons)) return escape;
  for (const ButtonSpec& b : buttons)
    if (b.id == IDNO) return IDNO;
  return buttons.back().id == IDIGNORE ? IDABORT : buttons.front().id;
}

QMessageBox::Icon IconFor(uint32_t flags) {
  switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// The suite's dark dialog colours.
constexpr const char* kStyle =
    "QMessageBox { background-color: #242424; }"
    "QMessageBox QLabel { color: #FFFFFF; }"
    "QMessageBox QPushButton { background-color: #464646; color: #B1B1B1;"
    "  border: 1px solid #5A5A5A; min-width: 72px; min-height: 22px; padding: 1px 10px; }"
    "QMessageBox QPushButton:hover { background-color: #525252; color: #FFFFFF; }"
    "QMessageBox QPushButton:pressed { background-color: #363636; }"
    "QMessageBox QPushButton:default { border-color: #3C8DDE; }"
    "QMessageBox QPushButton:focus { color: #FFFFFF; }";

int ShowBox(QWidget* parent, std::string_view text, std::string_view caption, uint32_t flags) {
  const std::vector<ButtonSpec> specs = ButtonsFor(flags);
  QMessageBox box(parent);
  box.setWindowTitle(QString::fromUtf8(caption));
  // Plain text: messages carry file names and values that may contain '<' or '&'.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromUtf8(text));
  box.setIcon(IconFor(flags));
  box.setFont(Font::DialogFont().ToQFont());
  box.setStyleSheet(QString::fromLatin1(kStyle));
  if (flags & MB_TOPMOST) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);

  // ActionRole keeps the buttons in the given order on every desktop's button layout, and leaves
  // Escape to the button chosen below (none for yes/no and abort/retry/ignore).
  std::vector<std::pair<QAbstractButton*, int>> buttons;
  const int escape = EscapeAnswer(specs);
  for (const ButtonSpec& spec : specs) {
    QPushButton* b = box.addButton(QString::fromUtf8(spec.text), QMessageBox::ActionRole);
    buttons.emplace_back(b, spec.id);
    if (spec.id == escape) box.setEscapeButton(b);
  }
  size_t def = 0;
  if (flags & MB_DEFBUTTON2) def = 1;
  if (flags & MB_DEFBUTTON3) def = 2;
  if (def >= buttons.size()) def = 0;
  box.setDefaultButton(static_cast<QPushButton*>(buttons[def].first));

  box.exec();
  for (const auto& [button, id] : buttons)
    if (box.clickedButton() == button) return id;
  return UnansweredResult(specs);
}

}  // namespace

int MessageBox(QWidget* parent, std::string_view text, std::string_view caption, uint32_t flags) {
  MessageBoxResponder responder;
  {
    std::lock_guard lock(g_mutex);
    responder = g_responder;
  }
  if (responder) return responder(text, caption, flags);

  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    return UnansweredResult(ButtonsFor(flags));
  }
  // Widgets live on the GUI thread only; a worker waits there for the answer as it would for
  // its own box.
  return gui_detail::OnGuiThread(0, [&] { return ShowBox(parent, text, caption, flags); });
}

void SetMessageBoxResponder(MessageBoxResponder responder) {
  std::lock_guard lock(g_mutex);
  g_responder = std::move(responder);
}

void Beep() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

}  // namespace platform
