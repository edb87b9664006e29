// The programs' QApplication: an exception that escapes an event or message handler ends the
// handler, not the program.
//
// Every Qt event, posted window message (platform::PostMessage, a SendMessage from another
// thread) and timer reaches its handler through QApplication::notify; an exception thrown there
// would unwind through Qt's event loop, which ends the program with everything the user had not
// saved. Application::notify catches it, writes it to stderr, tells the user once the event loop
// is free again (one box at a time, however many handlers fail meanwhile) and carries on with the
// next event. A SendMessage whose handler threw returns 0 to its sender. GUI thread only.
// Numbers are formatted and read in the "C" locale (decimal point) whatever the user's locale.
#pragma once

#include <functional>
#include <string>

#include <QApplication>

namespace platform {

class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  ~Application() override;

  bool notify(QObject* receiver, QEvent* event) override;

  // The text shown to the user after a handler failed (what() of the exception follows it).
  static constexpr char kFailureText[] = "操作未能完成，程序将继续运行。";

  // Who is told of a caught exception, with the text of the box; by default a message box
  // (MessageBox, so a responder set there answers it). {} restores the default.
  using Reporter = std::function<void(const std::string& text)>;
  static void SetReporter(Reporter reporter);
  // What the box says of a std::bad_alloc, after kFailureText; by default kOutOfMemoryText. A
  // program whose large allocations are all of one kind names it ("" restores the default).
  static constexpr char kOutOfMemoryText[] = "内存不足";
  static void SetOutOfMemoryText(const std::string& text);
  // How many exceptions this program's handlers let out so far.
  static int CaughtCount();

 private:
  void Report(const std::string& what);
  bool reporting_ = false;
};

}  // namespace platform
