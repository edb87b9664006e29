/*
 * Keeps a list of DICOM files and shows one of them at a time. The list and the current index live
 * in viewer_; dropped paths wait in dropped_ until BuildFileList turns them into list entries.
 * Drops, stepping and scrolling then follow one path: set the index, load the file through
 * ShowCurrentImage, redraw with RenderAll, and bring counter and title up to date. Buttons and the
 * right-click menu meet in the switch of OnCommand, while left-button and move events go straight
 * to viewer_. SetDroppedPath has to come before OnInitDialog, which builds the first list.
 */
#include "viewer/main_dialog.h"

#include <unistd.h>

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QScrollBar>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/resources.h"
#include "platform/process.h"
#include "platform/text.h"
#include "viewer/about_dialog.h"
#include "viewer/create_volumes.h"
#include "viewer/file_helpers.h"
#include "viewer/info_dialog.h"
#include "viewer/messages.h"

namespace vx::lite {

namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;
using D = CvxLitescopeDlg;

constexpr int kProgramIcon = 128;
// Filters folder listings. A file with another ending gets into the list only when it is dropped
// itself.
constexpr char kListExtension[] = "dcm";

// The view (355 wide) and the scroll bar (10) fill the 365 units of the dialog's width side by
// side. Controls marked Hidden are still part of the dialog, so OnCommand answers their ids and
// can read the state of kReverse.
constexpr platform::ControlSpec kControls[] = {
    {D::kView, ControlKind::Static, nullptr, 0, 0, 355, 311, CtlStyle::OwnerDraw},
    {D::kScrollBar, ControlKind::ScrollBar, nullptr, 355, 1, 10, 309, CtlStyle::Vertical},
    {D::kPrevious, ControlKind::PushButton, "上一副", 221, 322, 36, 14, CtlStyle::TabStop},
    {D::kReset, ControlKind::PushButton, "重置", 260, 317, 27, 23, CtlStyle::TabStop},
    {D::kNext, ControlKind::PushButton, "下一副", 289, 322, 36, 14, CtlStyle::TabStop},
    {D::kInfo, ControlKind::PushButton, "信息", 337, 317, 27, 23, CtlStyle::TabStop},
    {D::kCounter, ControlKind::Static, "0/0", 103, 317, 34, 8, CtlStyle::Center},
    {D::kTopMost, ControlKind::CheckBox, "此窗口位于顶层", 7, 316, 64, 10,
     CtlStyle::AutoCheck | CtlStyle::TabStop},
    {D::kWebAddress, ControlKind::PushButton, "voxamo.example.org", 3, 327, 68, 14,
     CtlStyle::TabStop},
    {platform::IDC_STATIC, ControlKind::Static, "将DICOM文件拖到此窗口上", 80, 330, 84, 8, 0},
    {D::kSave, ControlKind::PushButton, "Save", 155, 313, 29, 14, CtlStyle::Hidden},
    {D::kCreateVolumes, ControlKind::PushButton, "Create Vol", 168, 328, 37, 14, CtlStyle::Hidden},
    {D::kReverse, ControlKind::CheckBox, "反向", 186, 315, 24, 10,
     CtlStyle::Hidden | CtlStyle::AutoCheck},
};

constexpr platform::DialogSpec kSpec{
    D::kTitle, 365,
    342,       "MS Shell Dlg",
    9,         DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu | DlgStyle::AcceptFiles,
    kControls};

// Reads the whole source into memory before the target is touched. An empty source skips the loop
// and gives an empty target.
bool CopyFileReplacing(const std::string& source, const std::string& target) {
  const platform::OpenedFile in = platform::OpenRegularFile(source);
  if (!in.fd) return false;
  std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(in.size, 0)), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(in.fd.Get(), bytes.data() + done, bytes.size() - done);
    // A signal may interrupt read() before any byte has arrived; that is no failure, so the read
    // is tried again.
    if (n < 0 && errno == EINTR) continue;
    // An answer of 0 means the file has become shorter than its size at opening. Going on would
    // fill the rest of the copy with zero bytes, so the copy fails instead.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  // A failed copy leaves the earlier file whole.
  return platform::WriteFileWhole(target, bytes.data(), bytes.size()) == 0;
}

}  // namespace

CvxLitescopeDlg::CvxLitescopeDlg(QWidget* parent) : Dialog(kSpec, parent) {}

// Defined here because info_ points to a class the header only declares; deleting it needs the
// full type from info_dialog.h.
CvxLitescopeDlg::~CvxLitescopeDlg() = default;

// Replaces an earlier path. An empty one leaves nothing in dropped_, so the window opens with an
// empty list and "0/0" instead of a message about an unreadable file.
void CvxLitescopeDlg::SetDroppedPath(const std::string& path) {
  dropped_.clear();
  if (!path.empty()) dropped_.push_back(path);
}

std::string CvxLitescopeDlg::SaveFolder() { return GetExeFolder() + "TempSave/"; }

bool CvxLitescopeDlg::OnInitDialog() {
  const QImage icon = platform::LoadIconImage(kProgramIcon);
  if (!icon.isNull()) setWindowIcon(QIcon(QPixmap::fromImage(icon)));
  viewer_.AttachWindow(ItemAs<platform::PictureArea>(kView));
  viewer_.owner = this;
  BuildFileList();
  viewer_.LoadFile(CurrentPath() != nullptr ? *CurrentPath() : std::string());
  UpdateCounter(true);
  RenderAll();
  // Created once, hidden, and kept for the life of the window. Until this point info_ is null,
  // which is why its users test it first.
  info_ = std::make_unique<CInfoDialog>(this);
  info_->Create();
  info_->ShowWindow(false);
  return true;
}

// The pointer goes into viewer_.files and is valid only until that list changes. With an empty
// list the index 0 is already out of range, so the answer is null.
const std::string* CvxLitescopeDlg::CurrentPath() const {
  const int i = viewer_.currentIndex;
  if (i < 0 || i >= static_cast<int>(viewer_.files.size())) return nullptr;
  return &viewer_.files[static_cast<std::size_t>(i)];
}

// Appends to viewer_.files without clearing it, so OnDropFiles empties the list first. A folder
// adds its listing; a file dropped alone adds its whole folder and becomes the current entry.
// Dropping 2.dcm out of a folder with 1.dcm, 2.dcm and 3.dcm gives index 1, shown as "2/3".
void CvxLitescopeDlg::BuildFileList() {
  for (const std::string& path : dropped_) {
    if (FolderExists(path)) {
      ListFolderFiles(viewer_.files, path, kListExtension);
      continue;
    }
    // Counts every dropped path, folders too: a file dropped together with one folder is listed
    // alone, without its neighbours.
    if (dropped_.size() > 1) {
      // Several dropped files are listed as they are.
      viewer_.files.push_back(path);
      continue;
    }
    std::vector<std::string> folder;
    ListFolderFiles(folder, GetFileFolder(path), kListExtension);
    auto found = std::find(folder.begin(), folder.end(), path);
    if (found == folder.end()) {
      // A file the list does not hold (another ending, too small): it is shown only when it is
      // DICOM itself; the view never falls back to another file of its folder.
      vxImageDcm probe;
      if (probe.Load(path) != kLoadOk) {
        platform::MessageBox(this, platform::Format("“%s” 不是可以打开的DICOM文件。", path.c_str()),
                             kTitle, platform::MB_OK | platform::MB_ICONWARNING);
        continue;
      }
      // upper_bound needs a sorted listing and keeps it sorted. The insertion makes the old
      // iterators invalid, so found is taken from its result.
      found = folder.insert(std::upper_bound(folder.begin(), folder.end(), path), path);
    }
    // Worked out before the insertion below, while files.size() is still the offset at which this
    // folder will start.
    viewer_.currentIndex = static_cast<int>(viewer_.files.size() + (found - folder.begin()));
    viewer_.files.insert(viewer_.files.end(), folder.begin(), folder.end());
  }
}

// Only loads; callers follow with RenderAll to draw the result. With an empty list, both the view
// and the open element dump are given an empty name.
void CvxLitescopeDlg::ShowCurrentImage() {
  const std::string* path = CurrentPath();
  viewer_.LoadFile(path != nullptr ? *path : std::string());
  if (info_ && info_->isVisible()) info_->DumpFile(path != nullptr ? *path : std::string());
}

// The index counts from 0 and the display from 1, so index 4 of 20 files reads "5/20". OnVScroll
// passes false because the bar already stands at the new position.
void CvxLitescopeDlg::UpdateCounter(bool withScrollBar) {
  const int count = static_cast<int>(viewer_.files.size());
  const std::string* path = CurrentPath();
  SetItemText(kCounter,
              count > 0 ? platform::Format("%d/%d", viewer_.currentIndex + 1, count) : "0/0");
  SetWindowText(path != nullptr ? platform::Format("%s %s", kTitle, path->c_str()) : kTitle);
  if (!withScrollBar) return;
  auto* bar = ItemAs<QScrollBar>(kScrollBar);
  if (count > 0) {
    EnableItem(kScrollBar, true);
    // The range is set before the position because a Qt scroll bar keeps its value inside its
    // current range: after a list of 10 files, position 150 of a new list of 200 would be cut to
    // 9.
    SetRange(kScrollBar, 0, count - 1);
    SetPos(kScrollBar, viewer_.currentIndex);
    if (bar) {
      bar->setSingleStep(1);
      // A page is a twentieth of the list: 10 files out of 200. Below 20 files the division gives
      // 0, which is raised to 1 so that paging still moves.
      bar->setPageStep(std::max(1, count / 20));
    }
  } else {
    SetRange(kScrollBar, 0, 0);
    EnableItem(kScrollBar, false);
  }
}

// Sets both flags, so geometry and grey values are worked out again. The negative command sets
// windowChanged alone, as only the grey values differ.
void CvxLitescopeDlg::RenderAll() {
  viewer_.resampleNeeded = true;
  viewer_.windowChanged = true;
  viewer_.Render();
}

void CvxLitescopeDlg::OnDropFiles(const std::vector<std::string>& paths) {
  dropped_ = paths;
  viewer_.files.clear();
  // Reset before the list is built, since BuildFileList sets an index only for a file dropped
  // alone; a folder or several files start at the first entry.
  viewer_.currentIndex = 0;
  BuildFileList();
  viewer_.keepView = false;
  ShowCurrentImage();
  RenderAll();
  UpdateCounter(true);
}

void CvxLitescopeDlg::Step(int delta) {
  const int count = static_cast<int>(viewer_.files.size());
  // Wraps at both ends. In C++ the remainder keeps the sign, so count is added before the second
  // one: with 5 files, index 0 and delta -1 give -1, then 4. The test for an empty list also
  // prevents a division by zero.
  if (count > 0) viewer_.currentIndex = ((viewer_.currentIndex + delta) % count + count) % count;
  ShowCurrentImage();
  RenderAll();
  UpdateCounter(true);
}

void CvxLitescopeDlg::OnVScroll(int code, int pos, int id) {
  if (id != kScrollBar) return;
  // The bar has moved itself by a line (1) or a page (count / 20) already; pos is where it is.
  switch (code) {
    case platform::SB_LINEUP:
    case platform::SB_LINEDOWN:
    case platform::SB_PAGEUP:
    case platform::SB_PAGEDOWN:
    case platform::SB_THUMBPOSITION:
    case platform::SB_THUMBTRACK: break;
    default: return;
  }
  const int count = static_cast<int>(viewer_.files.size());
  // Must come before the clamp, whose upper bound would otherwise be -1, below its lower bound.
  if (count == 0) return;
  const int position = std::clamp(pos, 0, count - 1);
  // Scroll events can repeat a position; without this test each of them would load the same file
  // again.
  if (position == viewer_.currentIndex) return;
  viewer_.currentIndex = position;
  ShowCurrentImage();
  RenderAll();
  UpdateCounter(false);
}

// Built anew for each use, so the checks follow the present mouse mode and negative state. An
// entry without text stands for a separator.
std::unique_ptr<QMenu> CvxLitescopeDlg::BuildPopupMenu() {
  auto menu = std::make_unique<QMenu>(this);
  menu->setPalette(palette());
  menu->setTitle(QStringLiteral("右键菜单"));
  struct Item {
    int id;
    const char* text;
    bool checked;
  };
  const Item items[] = {
      {kMenuMove, "移动", viewer_.mouseMode == kModeMove},
      {kMenuZoom, "缩放", viewer_.mouseMode == kModeZoom},
      {kMenuRotate, "旋转", viewer_.mouseMode == kModeRotate},
      {kMenuWindow, "WL", viewer_.mouseMode == kModeWindow},
      {0, nullptr, false},
      {kMenuNegative, "负片", viewer_.negative},
      // No system menu here to hold the About entry: it ends this menu instead.
      {0, nullptr, false},
      {kMenuAbout, kAboutText, false},
  };
  for (const Item& item : items) {
    if (item.text == nullptr) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromUtf8(item.text).replace("&", "&&"));
    action->setData(item.id);
    action->setCheckable(item.id != kMenuAbout);
    action->setChecked(item.checked);
  }
  return menu;
}

void CvxLitescopeDlg::OnRButtonDown(uint32_t, platform::Point client) {
  const std::unique_ptr<QMenu> menu = BuildPopupMenu();
  const platform::Point screen = ClientToScreen(client);
  // exec() waits for the choice and answers null when the menu is dismissed. The action belongs to
  // the menu, which therefore has to live until its id has been read.
  if (QAction* chosen = menu->exec(QPoint(screen.x, screen.y))) RunCommand(chosen->data().toInt());
}

void CvxLitescopeDlg::RunCommand(int id) { OnCommand(id, platform::BN_CLICKED); }

// Menu choices arrive here as clicks through RunCommand. Other notifications and unknown ids go to
// the base class. Choosing a mouse mode only stores it and needs no redraw.
void CvxLitescopeDlg::OnCommand(int id, int code) {
  if (code != platform::BN_CLICKED) {
    Dialog::OnCommand(id, code);
    return;
  }
  switch (id) {
    case kMenuMove: viewer_.mouseMode = kModeMove; return;
    case kMenuZoom: viewer_.mouseMode = kModeZoom; return;
    case kMenuRotate: viewer_.mouseMode = kModeRotate; return;
    case kMenuWindow: viewer_.mouseMode = kModeWindow; return;
    case kMenuNegative:
      viewer_.negative = !viewer_.negative;
      viewer_.windowChanged = true;
      viewer_.Render();
      return;
    case kMenuAbout: {
      CAboutDlg about(this);
      about.DoModal();
      return;
    }
    // Takes width and level from the file's record again and refits the image; without a loaded
    // record nothing happens.
    case kReset:
      if (const ImageRecord* r = viewer_.Record()) {
        viewer_.windowWidth = r->windowWidth;
        viewer_.windowLevel = r->windowCenter;
        viewer_.FitToWindow(r->columns, r->rows);
        RenderAll();
      }
      return;
    case kNext: Step(1); return;
    case kPrevious: Step(-1); return;
    case kInfo:
      // A dump that is already open is left alone, because ShowCurrentImage refreshes it whenever
      // the file changes.
      if (info_ && !info_->isVisible()) {
        const std::string* path = CurrentPath();
        info_->DumpFile(path != nullptr ? *path : std::string());
        info_->ShowWindow(true);
      }
      return;
    case kWebAddress: platform::OpenDocument(kWebAddressText); return;
    case kTopMost: {
      const bool top = IsButtonChecked(kTopMost) == platform::BST_CHECKED;
      // Read before the flag changes: Qt hides a window whose flags are set, so a visible one has
      // to be shown again afterwards.
      const bool visible = isVisible();
      setWindowFlag(Qt::WindowStaysOnTopHint, top);
      if (visible) show();
      return;
    }
    case kSave: SaveCurrentFile(); return;
    case kCreateVolumes:
      CreateVolumes(this, viewer_.files, IsButtonChecked(kReverse) != platform::BST_CHECKED);
      return;
    default: Dialog::OnCommand(id, code); return;
  }
}

// Reports failure only. A file of the same name already in the folder is replaced.
void CvxLitescopeDlg::SaveCurrentFile() {
  const std::string* path = CurrentPath();
  if (path == nullptr || path->empty()) return;
  const std::string folder = SaveFolder();
  CreateFolderTree(folder);
  if (!CopyFileReplacing(*path, folder + GetFileNameWithExt(*path)))
    platform::MessageBox(this, platform::Format("%s 保存失败", path->c_str()), kTitle,
                         platform::MB_OK);
}

intptr_t CvxLitescopeDlg::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  // The text is copied because the pointer is valid only during the call. The messages that open
  // and close a load carry other wParam values and a zero lParam, so they do not touch the name.
  if (msg == WM_TAG_VALUE && wParam == kTagPatientName && lParam != 0)
    viewer_.patientText = *reinterpret_cast<const std::string*>(lParam);
  return Dialog::OnMessage(msg, wParam, lParam);
}

void CvxLitescopeDlg::OnLButtonDown(uint32_t flags, platform::Point client) {
  viewer_.MouseDown(flags, client.x, client.y);
}

void CvxLitescopeDlg::OnLButtonUp(uint32_t flags, platform::Point client) {
  viewer_.MouseUp(flags, client.x, client.y);
}

void CvxLitescopeDlg::OnMouseMove(uint32_t flags, platform::Point client) {
  viewer_.MouseMove(flags, client.x, client.y);
}

// Uses the size of the view, not of the dialog, which also holds the buttons and the bar. A size
// message may come before the view exists and is then ignored.
void CvxLitescopeDlg::OnSize(uint32_t, int, int) {
  auto* view = ItemAs<platform::PictureArea>(kView);
  if (view == nullptr) return;
  viewer_.Resize(view->width(), view->height());
  RenderAll();
}

void CvxLitescopeDlg::OnShowWindow(bool show, uint32_t) {
  if (show) RenderAll();
}

void CvxLitescopeDlg::OnDestroy() {
  if (info_) info_->DestroyWindow();
}

}  // namespace vx::lite
