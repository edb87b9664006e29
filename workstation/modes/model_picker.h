// CModelDialog: the model picker of the mode dialogs. A grid of 4 x 3 cells of 160 pixels with
// gaps of 12 shows the thumbnails of the model library; a press or release chooses the model
// under the pointer (a gap chooses none), the pointer's cell is framed; a double click on a
// model, or 选用 with a model chosen, hides the picker and tells the owner WM_MODEL_CHOSEN
// (model number, tag).
//
// Contract: UI thread only. A window of its own, whether or not it has a parent; it deletes itself
// once its window is destroyed (DestroyWindow), so its owner only forgets its pointer. The model
// manager is not owned and must outlive the picker (or be unset first).
#pragma once

#include <cstdint>

#include <QImage>

#include "platform/gui/dialog.h"

namespace vx::tridex {

class ModelManager;

class CModelDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 461;
  static constexpr int kCanvas = 1151;
  static constexpr int kMaker = 1152;
  static constexpr int kUse = 1153;
  static constexpr int kCell = 160;
  static constexpr int kGap = 12;
  static constexpr int kColumns = 4;
  static constexpr int kRows = 3;
  static constexpr platform::COLORREF kChosenFrame = 0x58A0F4;
  static constexpr platform::COLORREF kHoverFrame = 0xFEFE26;

  // A parent keeps it a window of its own, above the parent and open to input while the parent
  // runs a modal loop.
  explicit CModelDialog(QWidget* parent = nullptr);
  void SetOwnerWindow(platform::MessageTarget* owner) { owner_ = owner; }
  void SetTag(std::intptr_t tag) { tag_ = tag; }
  void SetModels(ModelManager* models);

  // The model index under a canvas point: -1 outside the canvas, in a gap, past the grid or
  // without a model list.
  int HitCell(int x, int y) const;
  int ChosenModel() const { return chosen_; }
  int HoveredCell() const { return hovered_; }
  // Draws the grid into the canvas image and shows it.
  void Draw();
  const QImage& Image() const { return image_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnClose() override { ShowWindow(false); }
  void OnCancel() override { ShowWindow(false); }
  void OnOK() override {}
  void OnDestroy() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Choose(int model);
  void Report(int model);

  platform::MessageTarget* owner_ = nullptr;
  ModelManager* models_ = nullptr;
  std::intptr_t tag_ = 0;
  int first_ = 0;
  int chosen_ = -1;
  int hovered_ = -1;
  QImage image_;
};

}  // namespace vx::tridex
