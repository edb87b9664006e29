// The workstation's small dialogs: the yes/no question, the load progress, the in-place label
// text editor, the convolution weights and the owner-drawn popup list. All use the suite's dark
// scheme (platform::DarkPalette).
//
// Ownership: CInquiryDialog lives on the stack for one DoModal. CProgressDialog is owned by its
// parent dialog. CEditTextDialog, CConvolutionDlg and CPopMenuDialog delete themselves once their
// window is destroyed (DestroyWindow): their owner then only forgets its pointer (a QPointer
// does that by itself) and never deletes them. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/dialog.h"
#include "workstation/render/image_buffer.h"

namespace vx {
class CProgressCtrlST;
}

namespace vx::tridex {

class TridexButton;

// The question "是 / 否": DoModal gives 1 (是) or 2 (否).
class CInquiryDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 287;
  static constexpr int kQuestion = 1007;
  static constexpr int kYes = 1062;
  static constexpr int kNo = 1063;
  static constexpr int kBanner = 1008;

  CInquiryDialog();
  void SetQuestion(std::string text) { question_ = std::move(text); }
  const std::string& Question() const { return question_; }

  // When set, DoModal shows nothing and returns the responder's answer for the question (tests
  // and unattended runs); {} clears.
  using Responder = std::function<int(const std::string& question)>;
  static void SetResponder(Responder responder);
  int DoModal();

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;

 private:
  std::string question_ = "询问字符串";
};

class CProgressDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 285;
  static constexpr int kBar = 1002;
  static constexpr int kText = 1003;

  explicit CProgressDialog(QWidget* parent);
  vx::CProgressCtrlST* Bar() const { return bar_; }
  void SetRange(int low, int high);
  void SetPos(int pos);
  int Pos() const;

 protected:
  bool OnInitDialog() override;
  // The user cannot cancel a load: Esc and the close box do nothing.
  void OnCancel() override {}
  void OnClose() override {}

 private:
  vx::CProgressCtrlST* bar_ = nullptr;
};

// The label text editor: OK sends the notification (label id, 0) to the target and hides.
class CEditTextDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 408;
  static constexpr int kEdit = 1120;
  static constexpr int kOk = 1118;
  static constexpr int kClose = 1119;

  explicit CEditTextDialog(QWidget* parent);
  void SetTarget(platform::MessageTarget* target, std::uint32_t message) {
    target_ = target;
    message_ = message;
  }
  void SetText(const std::string& text);
  const std::string& Text() const { return text_; }
  void SetLabelId(int id) { labelId_ = id; }
  int LabelId() const { return labelId_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnOK() override { OnCommand(kOk, platform::BN_CLICKED); }
  void OnCancel() override { ShowWindow(false); }
  void OnDestroy() override;
  void showEvent(QShowEvent* event) override;

 private:
  std::string text_;
  int labelId_ = -1;
  platform::MessageTarget* target_ = nullptr;
  std::uint32_t message_ = 0;
};

// The three convolution weights of the slice views, each a slider (x100) and an edit.
class CConvolutionDlg : public platform::Dialog {
 public:
  static constexpr int IDD = 434;
  static constexpr int kSliders[3] = {1141, 1142, 1143};
  static constexpr int kEdits[3] = {1144, 1145, 1147};

  // A parent keeps it a window of its own, above the parent and open to input while the parent
  // runs a modal loop.
  explicit CConvolutionDlg(QWidget* parent = nullptr);
  void SetOwnerWindow(platform::MessageTarget* owner) { owner_ = owner; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnHScroll(int code, int pos, int id) override;
  void OnClose() override { ShowWindow(false); }
  void OnCancel() override { ShowWindow(false); }
  void OnOK() override {}
  void OnDestroy() override;

 private:
  platform::MessageTarget* owner_ = nullptr;
  bool filling_ = false;
};

// An owner-drawn list of rows of 20 pixels; a release hides it and tells the owner
// (WM_POPUP_MENU_CHOSEN) which row it was released over. That row may lie past the last entry
// (a release below the rows): ChosenEntry() is then -1.
class CPopMenuDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 480;
  static constexpr int kRowHeight = 20;

  explicit CPopMenuDialog(QWidget* parent);
  void SetOwnerWindow(platform::MessageTarget* owner) { owner_ = owner; }
  std::vector<std::string>& Keys() { return keys_; }
  std::vector<std::string>& Rows() { return rows_; }
  int HoveredRow() const { return hovered_; }
  // The row of the last release, as the release gave it (may be past the list).
  int ChosenRow() const { return chosen_; }
  // The chosen row when it is one of the list, else -1.
  int ChosenEntry() const;
  void Draw();
  const ImageBuffer& Image() const { return image_; }

 protected:
  void OnPaint(platform::DrawDC& dc) override;
  void OnMouseMove(std::uint32_t flags, platform::Point client) override;
  void OnLButtonUp(std::uint32_t flags, platform::Point client) override;
  void OnDestroy() override;

 private:
  platform::MessageTarget* owner_ = nullptr;
  std::vector<std::string> keys_;
  std::vector<std::string> rows_;
  int hovered_ = -1;
  int chosen_ = -1;
  ImageBuffer image_;
};

// "%0.2f"
std::string FormatWeight(double value);

}  // namespace vx::tridex
