// CInfoDialog: the element dump window of the viewer (dialog 130, "DICOM file Info Dump"). It
// lists the top-level elements of the current file as stored, one line each: index, tag, value
// representation, length and value. The main dialog creates it hidden, fills and shows it with
// its "信息" button and refills it for every file it shows while the window is visible. Closing
// it hides it.
//
// UI thread only.
#pragma once

#include <string>

#include <QMargins>
#include <QRect>

#include "platform/gui/dialog.h"

class DcmDataset;

namespace vx::lite {

class CInfoDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 130;
  static constexpr int kDumpId = 1010;
  static constexpr int kSaveId = 1011;
  static constexpr int kTopMostId = 1008;
  // Values longer than this are cut: a private element may hold megabytes.
  static constexpr std::size_t kMaxValueBytes = 1024;

  explicit CInfoDialog(QWidget* parent = nullptr);

  // Shows the dump of the file: its elements as stored, before any decoding. No path empties the
  // window; a file that cannot be read says so (never the dump of the file before it).
  void DumpFile(const std::string& path);
  // The load callback that builds the dump (user = the dialog); 1 without a data set.
  static int DumpDataset(void* dialog, DcmDataset* dataset);
  // The dump of a data set: the lines described above, each ending in " \r\n".
  static std::string DumpText(DcmDataset& dataset);

  const std::string& Text() const { return text_; }

  // The window's outer rectangle (frame included) for a wanted one on a screen's available
  // area: no larger than the area, moved inside it.
  static QRect FitFrame(const QRect& wanted, const QRect& available);

  // Showing first fits the window to its screen: the template's size where it fits, smaller where
  // it does not, with the dump taking what is left above the two bottom controls.
  void setVisible(bool visible) override;

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnClose() override;

 private:
  void ShowText();
  void FitToScreen();
  // The controls laid out for a client area of w x h pixels.
  void LayOut(int w, int h);

  bool placed_ = false;  // shown once: later showings keep the user's place

  std::string text_;
};

}  // namespace vx::lite
