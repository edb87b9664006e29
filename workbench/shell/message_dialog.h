// CMessageDialog: the workbench's two-line prompt (dialog 133). A borderless dark window with the
// title strip picture across the top, two centred lines and the buttons "确认" (IDOK) and "取消"
// (IDCANCEL); Escape and closing answer IDCANCEL as well. The window is dragged by its strip.
//
//   CMessageDialog ask;
//   ask.SetLines("退出系统？", "");
//   if (ask.DoModal() == platform::IDOK) { ... }
//
// UI thread only. Callers construct it on their stack, usually without a parent.
#pragma once

#include <string>
#include <utility>

#include "platform/gui/dialog.h"

namespace vx {

class CMessageDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 133;
  static constexpr int kTitleBitmap = 318;
  static constexpr int kFirstLineId = 1040;
  static constexpr int kSecondLineId = 1041;
  // The strip the title picture covers; a line is drawn just below it.
  static constexpr int kStripHeight = 28;

  explicit CMessageDialog(QWidget* parent = nullptr);

  // Either line may stay empty; an empty line shows nothing.
  void SetLines(std::string first, std::string second) {
    firstLine_ = std::move(first);
    secondLine_ = std::move(second);
  }
  const std::string& FirstLine() const { return firstLine_; }
  const std::string& SecondLine() const { return secondLine_; }

  // Shows the lines and returns IDOK or IDCANCEL. Lines that do not fit the dialog's (one line
  // each, in its font, no line breaks) are shown whole in a message box with the same two
  // answers instead, so that no path or reason is cut off.
  int DoModal();
  // Whether both lines fit the dialog's lines.
  bool LinesFit() const;

 protected:
  bool OnInitDialog() override;
  void OnPaint(platform::DrawDC& dc) override;

 private:
  std::string firstLine_;
  std::string secondLine_;
};

}  // namespace vx
