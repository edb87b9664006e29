// CEditTextDialog: the caption editor (dialog 168), a borderless strip with edit 1056, "OK" (1057)
// and "X" (1058).
//
// Two uses:
//  - Modeless, one per 2D viewer: made hidden with the viewer's window as parent (Create), its
//    target window set to the viewer. The viewer fills edit 1056 and the label id and shows it
//    over a label's caption; "OK" (or Enter) takes the edit's text, sends
//    WM_LABEL_CAPTION_EDITED (w label id, l 0) to the target and hides the editor; "X" or Escape
//    only hides it. DestroyWindow deletes it, so its owner never deletes it itself.
//  - Modal, on the caller's stack: SetText and SetModal(true), DoModal; IDOK with the edited
//    text in Text(), IDCANCEL otherwise.
//
// UI thread only. The target window must outlive the editor or be reset first.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/gui/dialog.h"

namespace platform {
class MessageTarget;
}

namespace vx {

class CEditTextDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 168;
  static constexpr int kEditId = 1056;
  static constexpr int kOkId = 1057;
  static constexpr int kCloseId = 1058;

  explicit CEditTextDialog(QWidget* parent = nullptr);

  // The caption being edited: shown in a modal run, and the edit's content after "OK".
  void SetText(std::string text) { text_ = std::move(text); }
  const std::string& Text() const { return text_; }
  // The label whose caption is edited; the wParam of the message to the target.
  void SetLabelId(std::int32_t id) { labelId_ = id; }
  std::int32_t LabelId() const { return labelId_; }
  // 1 for a modal run, 0 (the default) for the modeless editor. DoModal sets it itself, so a
  // dialog on a caller's stack never deletes itself.
  void SetModal(bool modal) { modal_ = modal ? 1 : 0; }
  bool IsModalRun() const { return modal_ != 0; }
  int DoModal() {
    modal_ = 1;
    return Dialog::DoModal();
  }
  // The window told of every "OK"; none (null) until the owner sets it.
  void SetTargetWindow(platform::MessageTarget* target) { target_ = target; }
  platform::MessageTarget* TargetWindow() const { return target_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnShowWindow(bool show, std::uint32_t status) override;
  void OnPaint(platform::DrawDC& dc) override;
  void OnDestroy() override;

 private:
  void Confirm();
  void Close();

  std::string text_;
  std::int32_t labelId_ = 0;
  std::int32_t modal_ = 0;
  platform::MessageTarget* target_ = nullptr;
};

}  // namespace vx
