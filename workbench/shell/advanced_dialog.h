// CAdvancedDialog: the test window (dialog 189, "测试窗口"). Its one picture (1074) shows a frame
// of a series through the high-precision renderer (FileEntity::RenderHighPrecision): the
// renderer's 24-bit values appear as they are, as 32-bit pixels, on a grey of 0x80 bytes where it
// draws nothing. The main window's hidden command 1073 opens it for the selected series.
//
//   CAdvancedDialog test(mainWindow);
//   test.SetSeries(collection, *series);  // frame 0, the series' frame count, window and id
//   test.DoModal();
//
// UI thread only; modal, on the caller's stack. The series is looked up by id at every paint,
// so a series removed meanwhile only leaves the grey; the collection must outlive the dialog.
#pragma once

#include "platform/gui/dialog.h"
#include "shared/buffers.h"
#include "workbench/series/file_entity.h"

namespace vx {

class SeriesCollection;

class CAdvancedDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 189;
  static constexpr int kPictureId = 1074;

  explicit CAdvancedDialog(QWidget* parent = nullptr);

  // The frame drawn: identity view, window 256 / 128, frame -1 of 0, series -1 at first.
  FrameRenderRequest& Request() { return request_; }
  // Where the request's series is found (the owner's series collection); none at first.
  void SetSeriesSource(SeriesCollection* collection) { collection_ = collection; }
  // Frame 0 of the series' image count, the series' window and id, found in `collection`.
  void SetSeries(SeriesCollection* collection, FileEntity& series);

 protected:
  void OnDrawItem(int id, platform::DrawItemStruct& dis) override;

 private:
  DibBuffer surface_;
  FrameRenderRequest request_;
  SeriesCollection* collection_ = nullptr;
};

}  // namespace vx
