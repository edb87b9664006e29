/*
 * Shows the top-level elements of a DICOM data set as lines of text in a read-only edit box and
 * can save them to a file. A load callback turns the data set into text while the image class is
 * still loading, so the dump describes the file before its pixels are decoded. The edit box and
 * the save command both take their content from text_, which may be filled before the window
 * exists and is then shown on initialisation. When the created window goes from hidden to shown,
 * it is first fitted to the screen.
 */
#include "viewer/info_dialog.h"

#include <algorithm>

#include <QScreen>

#include "dcmtk/config/osconfig.h"  // first, as DCMTK requires
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcvr.h"
#include "platform/files.h"
#include "platform/gui/filedialogs.h"
#include "platform/gui/msgbox.h"
#include "platform/text.h"
#include "shared/system_error_text.h"
#include "viewer/dicom_text.h"
#include "viewer/file_helpers.h"
#include "viewer/image.h"

namespace vx::lite {

namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;

// Positions and sizes are dialog units, which LayOut maps to pixels. A control added here moves
// with the bottom edge, since LayOut stretches kDumpId alone.
constexpr platform::ControlSpec kControls[] = {
    {CInfoDialog::kDumpId, ControlKind::Edit, nullptr, 7, 7, 366, 369,
     CtlStyle::Multiline | CtlStyle::Border | CtlStyle::VScroll | CtlStyle::HScroll |
         CtlStyle::AutoHScroll | CtlStyle::ReadOnly | CtlStyle::TabStop},
    {CInfoDialog::kSaveId, ControlKind::PushButton, "Save…", 322, 382, 50, 14, CtlStyle::TabStop},
    {CInfoDialog::kTopMostId, ControlKind::CheckBox, "Top Window", 9, 385, 55, 10,
     CtlStyle::AutoCheck | CtlStyle::TabStop},
};

constexpr platform::DialogSpec kSpec{"DICOM file Info Dump",
                                     380,
                                     400,
                                     "宋体",
                                     9,
                                     DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu,
                                     kControls};

// The value column of one element.
std::string ValueText(DcmElement& e, const DicomCharset& charset) {
  const DcmEVR vr = e.getVR();
  if (vr == EVR_OB || vr == EVR_OW) return "{binary data}";
  if (vr == EVR_US) {
    // Takes only the first value: an element holding 256\128 gives "256", and one without a value
    // gives empty text.
    Uint16 v = 0;
    return e.getUint16(v, 0).good() ? platform::Format("%d", v) : std::string();
  }
  // Sequences and the other numeric VRs have no text form here.
  switch (vr) {
    case EVR_SQ:
    case EVR_SS:
    case EVR_UL:
    case EVR_SL:
    case EVR_FL:
    case EVR_FD:
    case EVR_AT:
    case EVR_UV:
    case EVR_SV:
    case EVR_OF:
    case EVR_OD:
    case EVR_OL:
    case EVR_OV:
    case EVR_xs:
    case EVR_lt:
    case EVR_ox:
    case EVR_px:
    case EVR_pixelSQ: return std::string();
    default: break;
  }
  return platform::CutUtf8(ElementText(charset, e), CInfoDialog::kMaxValueBytes);
}

}  // namespace

CInfoDialog::CInfoDialog(QWidget* parent) : Dialog(kSpec, parent) {}

bool CInfoDialog::OnInitDialog() {
  ShowText();
  return true;
}

std::string CInfoDialog::DumpText(DcmDataset& dataset) {
  std::string text;
  const DicomCharset charset = DeclaredCharset(dataset);
  const unsigned long count = dataset.card();
  for (unsigned long i = 0; i < count; ++i) {
    DcmElement* e = dataset.getElement(i);
    if (e == nullptr) continue;
    // DCMTK's internal VRs have no standard name, so they are listed as UN.
    const DcmVR vr(e->getVR());
    const std::string index = platform::Format("%lu", i);
    const std::string tag = platform::Format("%04X,%04X", e->getGTag(), e->getETag());
    const std::string length =
        platform::Format("(%4lu)", static_cast<unsigned long>(e->getLength()));
    // Element 0, a Specific Character Set of ISO_IR 100, gives "   0:[0008,0005]CS(  10) ISO_IR
    // 100 ", with a trailing space from the empty last argument.
    text += platform::Format("%4s:[%s]%s%s %s %s\r\n", index.c_str(), tag.c_str(),
                             vr.isStandard() ? vr.getVRName() : "UN", length.c_str(),
                             ValueText(*e, charset).c_str(), "");
  }
  return text;
}

// Matches LoadCallback, with the dialog as its user pointer. The pointer must have been a
// CInfoDialog* when it became void*, because the cast back does not adjust it.
int CInfoDialog::DumpDataset(void* dialog, DcmDataset* dataset) {
  auto* self = static_cast<CInfoDialog*>(dialog);
  if (self == nullptr) return 1;
  if (dataset == nullptr) {
    self->text_.clear();
    self->ShowText();
    return 1;
  }
  self->text_ = DumpText(*dataset);
  self->ShowText();
  return 0;
}

void CInfoDialog::DumpFile(const std::string& path) {
  text_.clear();
  if (!path.empty()) {
    vxImageDcm image;
    image.SetLoadCallback(this, DumpDataset);
    // On success DumpDataset has already filled text_ during Load; on failure the message replaces
    // whatever is there.
    if (image.Load(path) != kLoadOk)
      text_ = platform::Format("%s 不是可以读取的DICOM文件\r\n", path.c_str());
    image.Close();
  }
  ShowText();
}

void CInfoDialog::ShowText() {
  if (IsCreated()) SetItemText(kDumpId, text_);
}

void CInfoDialog::OnCommand(int id, int code) {
  if (id == kTopMostId && code == platform::BN_CLICKED) {
    const bool top = IsButtonChecked(kTopMostId) == platform::BST_CHECKED;
    // Read before the flag changes, because Qt hides a window whose flags are set; without the
    // show() below, ticking the box would make the dialog vanish.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, top);
    if (visible) show();
    return;
  }
  if (id == kSaveId && code == platform::BN_CLICKED) {
    // Saves the dump as a text file.
    const auto target = platform::AskSaveFile(
        this, "Save", "Text(*.txt)|*.txt|All Files (*.*)|*.*||", "", "dump", "txt");
    if (!target) return;
    const int error = platform::WriteFileWhole(*target, text_.data(), text_.size());
    if (error != 0)
      platform::MessageBox(this, FileNotSavedText(*target, error), "DICOM file Info Dump",
                           platform::MB_OK);
    return;
  }
  Dialog::OnCommand(id, code);
}

// Hides the dialog instead of ending it, so text_ and the window's place survive until it is shown
// again.
void CInfoDialog::OnClose() { ShowWindow(false); }

// Shrinks before moving, so that the moves can bring every edge inside. With 1920 x 1040 available
// at (0,0), a 600 x 700 frame at (1800,100) has its right edge moved to 1919 and lands at
// (1320,100).
QRect CInfoDialog::FitFrame(const QRect& wanted, const QRect& available) {
  QRect r = wanted;
  r.setWidth(std::min(r.width(), available.width()));
  r.setHeight(std::min(r.height(), available.height()));
  if (r.right() > available.right()) r.moveRight(available.right());
  if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
  if (r.left() < available.left()) r.moveLeft(available.left());
  if (r.top() < available.top()) r.moveTop(available.top());
  return r;
}

void CInfoDialog::LayOut(int w, int h) {
  const platform::Rect whole = MapDialogRect({0, 0, kSpec.w, kSpec.h});
  // Differences from the template size, negative when the window had to shrink. Each call starts
  // from the template's rectangles, so repeated layouts do not add up.
  const int dx = w - whole.Width();
  const int dy = h - whole.Height();
  auto place = [this](int id, const platform::Rect& r) {
    if (QWidget* item = Item(id)) item->setGeometry(r.left, r.top, r.Width(), r.Height());
  };
  // The dump takes the room; the two bottom controls keep their distances from the corners.
  for (const platform::ControlSpec& c : kControls) {
    platform::Rect r = MapDialogRect({c.x, c.y, c.x + c.w, c.y + c.h});
    if (c.id == kDumpId) {
      r.right += dx;
      r.bottom += dy;
    } else {
      r.top += dy;
      r.bottom += dy;
      if (c.id == kSaveId) {
        r.left += dx;
        r.right += dx;
      }
    }
    place(c.id, r);
  }
}

void CInfoDialog::FitToScreen() {
  QWidget* owner = parentWidget();
  QScreen* screen = owner != nullptr ? owner->screen() : this->screen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  // What the window manager adds around the client area; before the first showing it is not
  // known, and a title bar's room is kept.
  QMargins frame(4, 32, 4, 4);
  const QRect outer = frameGeometry();
  const QRect inner = geometry();
  // Equal rectangles mean that no frame has been reported, so the estimate stays.
  if (isVisible() && outer != inner)
    frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                     outer.right() - inner.right(), outer.bottom() - inner.bottom());
  const platform::Rect whole = MapDialogRect({0, 0, kSpec.w, kSpec.h});
  QRect wanted(0, 0, whole.Width() + frame.left() + frame.right(),
               whole.Height() + frame.top() + frame.bottom());
  // Only the first placing centres the dialog; later ones keep the frame where the user left it,
  // as far as it fits.
  if (placed_)
    wanted.moveTopLeft(outer.topLeft());
  else
    wanted.moveCenter(owner != nullptr ? owner->frameGeometry().center() : available.center());
  const QRect fitted = FitFrame(wanted, available);
  // Back from frame to client size: with the estimated margins and 700 pixels available, a 750
  // pixel client wants 786, is cut to 700 and gets 664. The minimums keep the size positive on a
  // tiny screen.
  const int w = std::max(fitted.width() - frame.left() - frame.right(), 160);
  const int h = std::max(fitted.height() - frame.top() - frame.bottom(), 120);
  setFixedSize(w, h);
  LayOut(w, h);
  move(fitted.topLeft());
  placed_ = true;
}

void CInfoDialog::setVisible(bool visible) {
  // Runs before the base call so that the window appears at its final size and place. A window
  // already visible is left alone.
  if (visible && !isVisible() && IsCreated()) FitToScreen();
  Dialog::setVisible(visible);
}

}  // namespace vx::lite
