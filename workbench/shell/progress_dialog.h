// CProgressDialog: the progress window (dialog 359), a borderless dark box with a text line (1171)
// and a skinned bar (1170) over the range 0 to 1000; work that can be stopped adds "取消" (1172)
// beside the bar.
//
// The main window makes one at its initialisation (Create, hidden, itself as parent), shows it
// centred over its list area while long work runs, sets the text and position, and hides it.
// DestroyWindow deletes it, so its owner never deletes it itself.
//
// UI thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/gui/dialog.h"

namespace vx {

class CProgressCtrlST;

class CProgressDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 359;
  static constexpr int kTextId = 1171;
  static constexpr int kBarId = 1170;
  static constexpr int kCancelId = 1172;
  static constexpr int kRange = 1000;

  explicit CProgressDialog(QWidget* parent = nullptr);

  // Text 1171 and the bar at fraction x 1000 + 0.5, truncated (a fraction of 0 to 1 fills the
  // bar from empty to full).
  void SetProgress(float fraction, const std::string& text);
  void SetText(const std::string& text) { SetItemText(kTextId, text); }
  void SetPosition(int position) { SetPos(kBarId, position); }
  int Position() const { return GetPos(kBarId); }

  // Centres the window over `area` (screen coordinates) at its own size and shows it; nothing
  // when it is already shown.
  void ShowCentredOver(const platform::Rect& area);

  CProgressCtrlST* Bar() const { return bar_; }

  // "取消" shows beside a shorter bar while an action is set, and runs it when clicked; an empty
  // action hides it again.
  void SetCancelAction(std::function<void()> action);
  bool CancelShown() const { return static_cast<bool>(cancel_); }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnPaint(platform::DrawDC& dc) override;
  void OnDestroy() override;

 private:
  void LayOutBar();

  CProgressCtrlST* bar_ = nullptr;  // a control of the dialog
  std::function<void()> cancel_;
};

}  // namespace vx
