#include "workbench/shell/main_dialog.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <random>
#include <utility>

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QWindow>

#include "platform/gui/display.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/resources.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shared/messages_exchanged.h"
#include "shared/skinned_controls.h"
#include "shared/system_error_text.h"
#include "workbench/messages.h"
#include "workbench/series/batch_handoff.h"
#include "workbench/series/running_copies.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"
#include "workbench/shell/about_dialog.h"
#include "workbench/shell/dark_colours.h"
#include "workbench/shell/merge_worker.h"
#include "workbench/shell/message_dialog.h"
#include "workbench/shell/progress_dialog.h"
#include "workbench/shell/query_bar.h"
#include "workbench/shell/remote_worker.h"
#include "workbench/shell/startup.h"
#include "workbench/shell/study_type_list.h"
#include "workbench/shell/viewer_hooks.h"
#include "workbench/shell/working_folders.h"
#include "workbench/viewer2d/show_image_dialog.h"

namespace vx {

namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;
using D = CvxSlicoraDlg;

constexpr int kProgramIcon = 128;
constexpr int kLogoBitmap = 230;

// Dialog 102. Qt stacks later widgets above earlier ones, so the two frames of the viewer area
// and the list area come first and the bar controls that lie inside the viewer area's frame
// above them.
constexpr platform::ControlSpec kControls[] = {
    {D::kViewerArea, ControlKind::Picture, nullptr, 1, 16, 570, 441, CtlStyle::Border},
    {D::kListArea, ControlKind::Picture, nullptr, 3, 32, 567, 424, CtlStyle::OwnerDraw},
    {platform::IDC_STATIC, ControlKind::Picture, nullptr, 242, 17, 80, 14, CtlStyle::Border},
    {D::kFilterEdit, ControlKind::Edit, nullptr, 244, 20, 63, 10,
     CtlStyle::AutoHScroll | CtlStyle::TabStop},
    {D::kLogo, ControlKind::Picture, nullptr, 1, 0, 110, 16, CtlStyle::Notify},
    {D::kTitle1, ControlKind::Static, nullptr, 44, 4, 184, 8, CtlStyle::NoPrefix},
    {D::kTitle2, ControlKind::Static, D::kDisclaimer, 225, 4, 357, 8, CtlStyle::NoPrefix},
    {D::kOpenFiles, ControlKind::PushButton, "本地DICOM", 572, 16, 85, 34, CtlStyle::TabStop},
    {D::kOpenFolder, ControlKind::PushButton, "本地文件夹", 572, 50, 85, 34, CtlStyle::TabStop},
    {D::kRemote, ControlKind::PushButton, "远程DICOM", 572, 84, 85, 34, CtlStyle::TabStop},
    {D::kUpload, ControlKind::PushButton, "上传文件", 572, 117, 85, 34, CtlStyle::TabStop},
    {D::kAdvanced, ControlKind::PushButton, "高级应用", 572, 210, 85, 34, CtlStyle::TabStop},
    {D::kReverseValues, ControlKind::PushButton, "值翻转", 574, 351, 40, 21,
     CtlStyle::TabStop | CtlStyle::Hidden},
    {D::kShop, ControlKind::PushButton, "shop", 572, 331, 28, 17,
     CtlStyle::Hidden | CtlStyle::Disabled},
    {D::kAdvancedTest, ControlKind::PushButton, "高级", 601, 331, 28, 17,
     CtlStyle::Hidden | CtlStyle::Disabled},
    {D::kHelp, ControlKind::PushButton, "帮助", 629, 331, 28, 17,
     CtlStyle::Hidden | CtlStyle::Disabled},
    {D::kLocalInstall, ControlKind::PushButton, "本地安装", 590, 362, 67, 12, CtlStyle::Hidden},
    {D::kUpdateCheck, ControlKind::PushButton, "检查更新", 572, 374, 85, 34,
     CtlStyle::TabStop | CtlStyle::Hidden},
    {D::kSettingsButton, ControlKind::PushButton, "系统设置", 572, 408, 85, 34, CtlStyle::TabStop},
    {D::kProgressBar, ControlKind::Progress, nullptr, 572, 443, 84, 12, CtlStyle::Hidden},
    {D::kHomePage, ControlKind::PushButton, "H", 591, 0, 15, 15, 0},
    {D::kMinimise, ControlKind::PushButton, "I", 613, 0, 15, 15, 0},
    {D::kMaximise, ControlKind::PushButton, "M", 628, 0, 15, 15, 0},
    {D::kExit, ControlKind::PushButton, "X", 642, 0, 15, 15, 0},
    {D::kFold, ControlKind::PushButton, "折叠", 3, 18, 34, 13, CtlStyle::TabStop},
    {D::kSortDefault, ControlKind::PushButton, "默认 ↓", 42, 18, 41, 13, CtlStyle::TabStop},
    {D::kSortName, ControlKind::PushButton, "姓名 ↓", 83, 18, 41, 13, CtlStyle::TabStop},
    {D::kSortDate, ControlKind::PushButton, "日期 ↓", 124, 18, 41, 13, CtlStyle::TabStop},
    {D::kPatientCount, ControlKind::Static, nullptr, 172, 20, 57, 8, 0},
    {D::kFilter, ControlKind::PushButton, "查", 307, 18, 14, 12, CtlStyle::TabStop},
    {D::kFewerPerRow, ControlKind::PushButton, "+", 425, 19, 17, 10, CtlStyle::Hidden},
    {D::kMorePerRow, ControlKind::PushButton, "-", 442, 19, 17, 10, CtlStyle::Hidden},
    {D::kPerRowSlider, ControlKind::Slider, nullptr, 461, 18, 100, 12, CtlStyle::TabStop},
};

// The query bar's sixteen controls (query_bar.h) follow the window's own.
constexpr auto kAllControls = WithQueryBar(kControls);

// Borderless popup; resizable only so that the program can size it (maximise, restore): the
// user has no frame to drag.
constexpr platform::DialogSpec kSpec{
    "vxSlicora",    657, 458,
    "MS Shell Dlg", 9,   DlgStyle::Popup | DlgStyle::Resizable | DlgStyle::AcceptFiles,
    kAllControls};

// Which controls follow which window edges.
constexpr struct {
  int id;
  Anchor anchor;
} kAnchors[] = {
    {D::kPerRowSlider, Anchor::kRightTop},
    {D::kMorePerRow, Anchor::kRightTop},
    {D::kFewerPerRow, Anchor::kRightTop},
    {D::kExit, Anchor::kRightTop},
    {D::kMaximise, Anchor::kRightTop},
    {D::kMinimise, Anchor::kRightTop},
    {D::kHomePage, Anchor::kRightTop},
    {D::kOpenFolder, Anchor::kRightTop},
    {D::kOpenFiles, Anchor::kRightTop},
    {D::kRemote, Anchor::kRightTop},
    {D::kUpload, Anchor::kRightTop},
    {D::kReverseValues, Anchor::kRightTop},
    {D::kAdvanced, Anchor::kRightTop},
    {D::kAdvancedTest, Anchor::kRightTop},
    {D::kHelp, Anchor::kRightTop},
    {D::kQueryBarFrame, Anchor::kRightTop},
    {QueryBarIds::kIdLabel, Anchor::kRightTop},
    {QueryBarIds::kIdFrame, Anchor::kRightTop},
    {QueryBarIds::kIdEdit, Anchor::kRightTop},
    {QueryBarIds::kNameLabel, Anchor::kRightTop},
    {QueryBarIds::kNameFrame, Anchor::kRightTop},
    {QueryBarIds::kNameEdit, Anchor::kRightTop},
    {QueryBarIds::kTypeLabel, Anchor::kRightTop},
    {QueryBarIds::kTypeFrame, Anchor::kRightTop},
    {QueryBarIds::kTypeEdit, Anchor::kRightTop},
    {QueryBarIds::kTypeList, Anchor::kRightTop},
    {QueryBarIds::kDateLabel, Anchor::kRightTop},
    {QueryBarIds::kDateFrame, Anchor::kRightTop},
    {QueryBarIds::kDateEdit, Anchor::kRightTop},
    {QueryBarIds::kToday, Anchor::kRightTop},
    {QueryBarIds::kQuery, Anchor::kRightTop},
    {D::kSettingsButton, Anchor::kRightBottom},
    {D::kUpdateCheck, Anchor::kRightBottom},
    {D::kShop, Anchor::kRightBottom},
    {D::kLocalInstall, Anchor::kRightBottom},
    {D::kProgressBar, Anchor::kRightBottom},
    {D::kListArea, Anchor::kAllEdges},
    {D::kViewerArea, Anchor::kAllEdges},
};

// State bitmaps (hover, normal, pressed, disabled) and tooltip of a button.
struct Skin {
  int hover, normal, pressed, disabled;
  const char* tip;
};

struct ButtonSkin {
  int id;
  Skin skin;
};

constexpr ButtonSkin kSkins[] = {
    {D::kOpenFiles, {191, 192, 190, 193, "加载本地DICOM文件"}},
    {D::kOpenFolder, {211, 213, 210, 212, "加载本地文件夹"}},
    {D::kRemote, {215, 217, 214, 216, "加载远程DICOM文件"}},
    {D::kAdvanced, {219, 221, 218, 220, "高级图像处理"}},
    {D::kUpload, {405, 406, 404, 407, "上传文件"}},
    {D::kUpdateCheck, {223, 225, 222, 224, "检查是否有新版本发布"}},
    {D::kSettingsButton, {227, 229, 226, 228, "进行系统环境的设置"}},
    {D::kExit, {196, 197, 195, 197, "退出系统"}},
    {D::kMinimise, {202, 203, 201, 203, "最小化窗口"}},
    {D::kHomePage, {349, 350, 348, 350, "访问[Voxamo]主页"}},
    {D::kFilter, {208, 209, 207, 209, "查询"}},
};
// With a remote archive (remote mode 1) these two serve it instead.
constexpr ButtonSkin kRemoteSkins[] = {
    {D::kRemote, {364, 366, 363, 365, "加载远程PACS的文件"}},
    {D::kAdvanced, {372, 374, 371, 373, "三维视图"}},
};

constexpr Skin kRestoredLook = {199, 200, 198, 200, "最大化窗口"};
constexpr Skin kMaximisedLook = {205, 206, 204, 206, "恢复窗口"};
constexpr Skin kUnfoldedLook = {232, 233, 231, 233, "折叠检查面板"};
constexpr Skin kFoldedLook = {235, 236, 234, 236, "展开检查面板"};

// A sort button's two looks: after a click that leaves its flag at 0 (and at start), and after
// one that leaves it at 1.
struct SortSkin {
  int id;
  Skin flag0;
  Skin flag1;
};
constexpr SortSkin kSortSkins[] = {
    {D::kSortDefault,
     {244, 245, 243, 245, "以导入顺序进行排序"},
     {247, 248, 246, 248, "以导入顺序进行排序"}},
    {D::kSortName,
     {250, 251, 249, 251, "以名字顺序进行排序"},
     {253, 254, 252, 254, "以名字顺序进行排序"}},
    {D::kSortDate,
     {238, 239, 237, 239, "以检查日期顺序进行排序"},
     {241, 242, 240, 242, "以检查日期顺序进行排序"}},
};

void ApplySkin(CButtonST* b, const Skin& s) {
  if (b == nullptr) return;
  b->LoadStateBitmaps(s.hover, s.normal, s.pressed, s.disabled);
  b->SetTipText(s.tip);
}

}  // namespace

// Sees every event of the application first, as the window's PreTranslateMessage saw every
// message of its thread.
class CvxSlicoraDlg::EventFilter : public QObject {
 public:
  explicit EventFilter(CvxSlicoraDlg* owner) : owner_(owner) { qApp->installEventFilter(this); }
  ~EventFilter() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    return owner_->PreTranslateMessage(watched, event);
  }

 private:
  CvxSlicoraDlg* owner_;
};

CvxSlicoraDlg::CvxSlicoraDlg(std::string configFolder, QWidget* parent)
    : Dialog(kSpec, parent), configFolder_(std::move(configFolder)) {}

CvxSlicoraDlg::~CvxSlicoraDlg() {
  // The workers only post to this window: they are stopped and joined first.
  if (remote_) remote_->Cancel();
  if (merge_) merge_->Wait();
  // A running loader reports to this window: it ends before anything of the window goes.
  if (loader_) loader_->StopAndWait();
  // The published title, the decoders' end hook and the filter point at this object: they go
  // first.
  SetDecoderEndedHook(nullptr);
  published_.reset();
  filter_.reset();
}

bool CvxSlicoraDlg::TitlePublished() const { return published_ && published_->Ok(); }

int CvxSlicoraDlg::SortAscending(int kind) const {
  return kind >= kSortByName && kind <= kSortByImport ? ascending_[kind] : 0;
}

CButtonST* CvxSlicoraDlg::Button(int id) const {
  for (const auto& [buttonId, button] : buttons_)
    if (buttonId == id) return button;
  return nullptr;
}

// ---- initialisation ------------------------------------------------------------------------

bool CvxSlicoraDlg::OnInitDialog() {
  const QImage icon = platform::LoadIconImage(kProgramIcon);
  if (!icon.isNull()) setWindowIcon(QIcon(QPixmap::fromImage(icon)));

  std::minstd_rand random(static_cast<unsigned>(std::time(nullptr)));
  windowNumber_ = static_cast<std::int32_t>(random() % 10000);
  PublishTitle();

  // Known to the user's other copies from now on, so their clean-ups spare what this one uses.
  JoinRunningCopies();
  InitDefaultSettings(Settings());
  LoadSettings(Settings(), configFolder_);
  LoadRemoteArchiveProfile(RemoteProfile(), configFolder_);

  RecordLayout();
  // On a screen smaller than the window (dialog units grow with the font), the window opens in
  // the work area and the anchored controls follow its size.
  const platform::Rect opened = GetWindowRect();
  const platform::Rect fitted =
      FitIntoArea(opened, platform::Display::AvailableGeometry(opened.Center()));
  if (fitted != opened) {
    MoveTo(fitted);
    LayoutControls(fitted);
  }

  buttons_.clear();
  for (int id : kSkinnedButtons)
    if (CButtonST* b = CButtonST::Attach(*this, id)) buttons_.emplace_back(id, b);
  slider_ = CSliderCtrlST::Attach(*this, kPerRowSlider, WM_SLIDER_MOVED);
  progress_ = CProgressCtrlST::Attach(*this, kProgressBar);
  SetButtonSkins();
  // The query bar of the remote archive shows in remote mode 1 (PlaceQueryBar, below).

  if (auto* logo = ItemAs<platform::PictureArea>(kLogo)) {
    const QImage image = platform::LoadBitmap(kLogoBitmap);
    logo->SetImage(image);
    // A picture control takes its bitmap's size.
    if (!image.isNull()) logo->resize(image.size());
    logo->setToolTip(QString::fromUtf8(CAboutDlg::kEntryText));
  }
  if (auto* filter = ItemAs<QLineEdit>(kFilterEdit)) filter->setFrame(false);
  ApplyDarkColours(*this, DarkScheme::Standard);

  cursors_.Load();

  loaderRunning_ = false;
  updateCheckRunning_ = false;
  stopRequest_ = 0;
  maximised_ = 0;
  pressed_ = false;
  manualDrag_ = false;

  if (viewer_ == nullptr) {
    // Embedded over the viewer area rather than a window of its own: it stays on top of the
    // list and moves with this window whatever the window manager does.
    // The viewer's tools reach the shell's dialogs through the installed services.
    InstallViewerServices(*this, configFolder_);
    viewer_ = new CShowImageDialog(this);
    viewer_->Create();
    viewer_->SetCursorSet(&cursors_);
    viewer_->ShowWindow(false);
    viewer_->SetOwner({this, [this] { return collection_.get(); }});
    viewer_->SetProgressText([this](const std::string& text) { SetProgressText(text); });
  }
  if (progressDialog_ == nullptr) {
    progressDialog_ = new CProgressDialog(this);
    progressDialog_->Create();
    progressDialog_->ShowWindow(false);
  }
  if (studyTypes_ == nullptr) {
    studyTypes_ = new CStudyTypeList(this);
    studyTypes_->Create();
    studyTypes_->SetOwnerWindow(this);
    studyTypes_->ShowWindow(false);
    studyTypes_->Fill(Settings().StudyTypes);
  }
  if (!collection_) collection_ = std::make_unique<SeriesCollection>(this);
  if (!loader_)
    loader_ = std::make_unique<FileLoader>(this, collection_.get(), loaderRunning_, stopRequest_,
                                           kLoadStepIntervalMs);
  if (!remote_) remote_ = std::make_unique<RemoteWorker>(*this, remoteRunning_);
  if (!merge_) merge_ = std::make_unique<MergeWorker>(*this, loaderRunning_);

  SetRange(kPerRowSlider, 20, 110);
  SetPos(kPerRowSlider, Settings().ListOneLineCount * 10);

  if (QWidget* listArea = Item(kListArea)) {
    // Moves without a button pass through the list area to this window only when it tracks
    // the mouse itself; the list's hover needs them.
    listArea->setMouseTracking(true);
    list_.SetContext(&cursors_, listArea, collection_.get(), this);
    // Series leave the collection only while no loader adds to it.
    list_.SetRemovalBlocked([this] { return loaderRunning_.load(); });
  }

  sortKind_ = kSortByImport;
  std::fill(std::begin(ascending_), std::end(ascending_), 1);
  foldNew_ = 0;

  SetItemText(kTitle1, Settings().DialogTitle1);
  if (RemoteProfile().Valid == 1) {
    ShowItem(kLogo, false);
    SetItemText(kTitle2, Settings().DialogTitle2);
    ShowItem(kRemote, false);
    ShowItem(kUpload, false);
    PlaceQueryBar();
    // The bar's controls follow the window's edges from where they now are.
    RecordLayout();
  }
  if (Settings().AutoStartRemoteServer != 0) StartReceiveService();
  // The exchange file of the command line is imported as soon as the window runs, as when the
  // program that started us asks for it (WM_IMPORT_EXCHANGE_FILE; a second import changes
  // nothing, the files being in their series already).
  if (!exchangeFilePath_.empty()) platform::PostMessage(this, WM_IMPORT_EXCHANGE_FILE);

  if (!filter_) filter_ = std::make_unique<EventFilter>(this);
  return true;
}

void CvxSlicoraDlg::PublishTitle() {
  // Another copy (RunMore) may hold a number already: take the next free one.
  for (int attempt = 0; attempt < 32; ++attempt) {
    published_ =
        std::make_unique<platform::PublishedWindow>(WorkbenchWindowTitle(windowNumber_), this);
    if (published_->Ok()) break;
    windowNumber_ = (windowNumber_ + 1) % 10000;
  }
  SetWorkbenchWindowNumber(windowNumber_);
  SetWindowText(WorkbenchWindowTitle(windowNumber_));
  // The end of a decoder this copy started reaches this window whatever became of the channel.
  SetDecoderEndedHook([this](std::int32_t id, const platform::ProgramEnd& end) {
    platform::PostMessage(this, WM_BATCH_PROGRESS,
                          static_cast<std::uintptr_t>(id) << 16 | kBatchProgressDecoderEnded,
                          end.Clean() ? 0 : 1);
  });
  if (published_->Ok()) return;
  // Said once, at the start: without the channel the decoder cannot report and another copy
  // cannot be found.
  const std::string folder = platform::RuntimeFolder();
  platform::MessageBox(
      this,
      platform::Format(kNoChannelFormat, folder.empty() ? kNoRuntimeFolderText : folder.c_str()),
      kWorkbenchAppTitle, platform::MB_OK | platform::MB_ICONWARNING);
}

void CvxSlicoraDlg::SetButtonSkins() {
  for (const ButtonSkin& s : kSkins) ApplySkin(Button(s.id), s.skin);
  if (RemoteProfile().Valid == 1)
    for (const ButtonSkin& s : kRemoteSkins) ApplySkin(Button(s.id), s.skin);
  ApplySkin(Button(kMaximise), kRestoredLook);
  ApplySkin(Button(kFold), kUnfoldedLook);
  for (const SortSkin& s : kSortSkins) ApplySkin(Button(s.id), s.flag0);
}

// ---- commands ------------------------------------------------------------------------------

void CvxSlicoraDlg::OnCommand(int id, int code) {
  if (code != platform::BN_CLICKED) return;  // also STN_CLICKED of the logo
  switch (id) {
    case kExit: Exit(); return;
    case kMaximise: ToggleMaximise(); return;
    case kMinimise: showMinimized(); return;
    case kHomePage: OpenHomePage(); return;
    case kSortName: Sort(id, kSortByName); return;
    case kSortDate: Sort(id, kSortByDate); return;
    case kSortDefault: Sort(id, kSortByImport); return;
    case kFold: ToggleFold(); return;
    case kOpenFiles: OpenFiles(); return;
    case kOpenFolder: OpenFolder(); return;
    case kAdvanced: OnAdvancedCommand(); return;
    case kUpload: UploadSeries(); return;
    case kRemote: OnRemoteCommand(); return;
    case kUpdateCheck: StartUpdateCheck(); return;
    case kFilter:
      if (ListShowInterface* view = list_.ActiveView()) view->Filter(GetItemText(kFilterEdit));
      // Hidden panels no longer count towards the scroll range.
      list_.SyncScroll();
      list_.Paint();
      SetFocusItem(kAdvanced);
      return;
    case kMorePerRow: ChangeThumbnailsPerRow(+1); return;
    case kFewerPerRow: ChangeThumbnailsPerRow(-1); return;
    case kLogo: ShowAbout(); return;
    case kSettingsButton: OpenSettings(); return;
    case kQueryBarCommand1: OnBnClickedStudyType(); return;
    case kQueryBarCommand2: OnBnClickedQuery(); return;
    case kQueryBarCommand3: FillTodayInQueryBar(); return;
    case kReverseValues: OpenValueReversal(); return;
    case kAdvancedTest: OpenTestWindow(); return;
    default:
      // kShop, kHelp and kLocalInstall have no action.
      Dialog::OnCommand(id, code);
  }
}

void CvxSlicoraDlg::Exit() {
  CMessageDialog ask;
  ask.SetLines(kExitQuestion, "");
  if (ask.DoModal() == platform::IDOK) platform::SendMessage(this, platform::WM_CLOSE);
}

void CvxSlicoraDlg::OpenHomePage() { platform::OpenDocument(kHomePageAddress); }

void CvxSlicoraDlg::ShowAbout() {
  CAboutDlg about(this);
  about.DoModal();
}

void CvxSlicoraDlg::Sort(int buttonId, int kind) {
  if (sortKind_ == kind)
    ascending_[kind] ^= 1;
  else
    sortKind_ = kind;
  // Only the panel view sorts; the tile view ignores it.
  if (ListShowInterface* view = list_.ActiveView()) view->Sort(kind, ascending_[kind]);
  list_.Paint();
  for (const SortSkin& s : kSortSkins)
    if (s.id == buttonId) ApplySkin(Button(buttonId), ascending_[kind] ? s.flag1 : s.flag0);
}

void CvxSlicoraDlg::ToggleFold() {
  // The list manager's fold-new flag; the panel view folds whichever view is active.
  foldNew_ = foldNew_ ? 0 : 1;
  list_.SetFoldNew(foldNew_);
  if (ListShowPanel* panels = list_.PanelView()) panels->FoldAll(foldNew_);
  ApplySkin(Button(kFold), foldNew_ ? kFoldedLook : kUnfoldedLook);
  list_.SyncScroll();
  list_.Paint();
}

void CvxSlicoraDlg::ChangeThumbnailsPerRow(int step) {
  int& perRow = Settings().ListOneLineCount;
  perRow = std::clamp(perRow + step, 2, 10);
  list_.Paint();
}

void CvxSlicoraDlg::ApplyThumbnailsPerRow(int position, bool limit) {
  if (ViewerShown()) viewer_->ShowWindow(false);
  Settings().ListOneLineCount = limit ? std::clamp(position / 10, 2, 10) : position / 10;
  // The scroll range first, so that the picture shows the clamped offset.
  list_.SyncScroll();
  list_.Paint();
}

void CvxSlicoraDlg::OnHScroll(int, int pos, int id) {
  if (id == kPerRowSlider) ApplyThumbnailsPerRow(pos, false);
}

void CvxSlicoraDlg::UpdatePatientCount() {
  ListShowPanel* panels = list_.PanelView();
  SetItemText(kPatientCount, platform::Format("患者卡数：%d", panels ? panels->PanelCount() : 0));
}

// ---- progress ------------------------------------------------------------------------------

void CvxSlicoraDlg::BeginProgressBar() {
  if (++progressBarCounter_ == 1) {
    ShowItem(kProgressBar, true);
    repaint();
  }
}

void CvxSlicoraDlg::EndProgressBar() {
  if (progressBarCounter_ <= 0) return;  // an unmatched end changes nothing
  if (--progressBarCounter_ == 0) {
    ShowItem(kProgressBar, false);
    repaint();
  }
}

void CvxSlicoraDlg::ShowProgressDialog() {
  if (progressDialog_ != nullptr) progressDialog_->ShowCentredOver(ItemScreenRect(kViewerArea));
}

void CvxSlicoraDlg::SetProgress(float fraction, const std::string& text) {
  if (progressDialog_ != nullptr) progressDialog_->SetProgress(fraction, text);
}

// ---- messages, painting, input -------------------------------------------------------------

// OnMessage: main_messages.cpp.

void CvxSlicoraDlg::OnPaint(platform::DrawDC& dc) {
  // The thin border of the window; the viewer paints itself, the list is composed here.
  DrawDarkFrame(dc, GetClientRect());
  list_.Paint();
}

void CvxSlicoraDlg::OnDrawItem(int id, platform::DrawItemStruct& dis) {
  // The picture the list manager composed last (black before the first).
  if (id == kListArea) list_.DrawTo(dis.dc);
}

ListShowInterface* CvxSlicoraDlg::ListInputView() {
  return Item(kListArea) != nullptr ? list_.ActiveView() : nullptr;
}

platform::Point CvxSlicoraDlg::ToListPoint(platform::Point client) const {
  const platform::Point screen = ClientToScreen(client);
  const platform::Rect area = ItemScreenRect(kListArea);
  return {screen.x - area.left, screen.y - area.top};
}

void CvxSlicoraDlg::OnLButtonDown(uint32_t flags, platform::Point client) {
  pressPoint_ = client;
  pressed_ = true;
  // The new selection shows at once over the previous picture.
  if (ListShowInterface* view = ListInputView())
    if (view->OnLButtonDown(flags, ToListPoint(client)) != 0) list_.QuickPaint();
  SetFocusItem(kAdvanced);
}

void CvxSlicoraDlg::OnLButtonUp(uint32_t flags, platform::Point client) {
  const bool wasDragging = manualDrag_;
  pressed_ = false;
  manualDrag_ = false;
  if (wasDragging) return;
  if (ListShowInterface* view = ListInputView()) {
    view->OnLButtonUp(flags, ToListPoint(client));
    UpdatePatientCount();  // a panel may have been closed
  }
  list_.Paint();
}

void CvxSlicoraDlg::OnLButtonDblClk(uint32_t flags, platform::Point client) {
  if (CaptionStrip().Contains(ClientToScreen(client))) {
    ToggleMaximise();
    return;
  }
  if (ListShowInterface* view = ListInputView())
    if (view->OnLButtonDblClk(flags, ToListPoint(client)) != 0) list_.Paint();
}

void CvxSlicoraDlg::OnRButtonDown(uint32_t flags, platform::Point client) {
  const platform::Point screen = ClientToScreen(client);
  if (!CaptionStrip().Contains(screen)) {
    if (ListShowInterface* view = ListInputView())
      if (view->OnRButtonDown(flags, ToListPoint(client)) != 0) list_.QuickPaint();
    return;
  }
  QMenu menu(this);
  menu.setPalette(palette());
  QAction* about = menu.addAction(QString::fromUtf8(CAboutDlg::kEntryText));
  if (menu.exec(QPoint(screen.x, screen.y)) == about) ShowAbout();
}

void CvxSlicoraDlg::OnMouseMove(uint32_t flags, platform::Point client) {
  if (manualDrag_) return;
  // A drag of the caption strip moves the window and does not reach the list.
  if (pressed_ && (flags & platform::MK_LBUTTON) &&
      BeyondDragSlop(pressPoint_, client, kDragSlop) && DragByCaptionStrip(client))
    return;
  if (ListShowInterface* view = ListInputView())
    if (view->OnMouseMove(flags, ToListPoint(client)) != 0) list_.Paint();
}

bool CvxSlicoraDlg::OnMouseWheel(uint32_t flags, int delta, platform::Point screen) {
  if (ViewerShown()) return viewer_->OnMouseWheel(flags, delta, screen);
  if (ListShowInterface* view = list_.ActiveView())
    view->OnMouseWheel(flags, static_cast<std::uint16_t>(delta & 0xFFFF), screen);
  list_.Paint();
  return true;
}

void CvxSlicoraDlg::OnSize(uint32_t type, int, int) {
  // A window manager may size the window too; the controls follow whatever size it has.
  if (type != platform::SIZE_MINIMIZED) LayoutControls(GetWindowRect());
}

void CvxSlicoraDlg::OnMove(int, int) {
  // The list belongs under its query bar; moving the window closes it.
  HideStudyTypes();
}

// OnDropFiles: main_loading.cpp.

bool CvxSlicoraDlg::PreTranslateMessage(QObject* watched, QEvent* event) {
  if (!watched->isWidgetType()) return false;  // the same event reaches the widget next
  auto* widget = static_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton) {
        const QPoint p = e->globalPosition().toPoint();
        lastClick_ = {p.x(), p.y()};
        // A press anywhere outside the open study-type list closes it.
        if (studyTypes_ != nullptr && studyTypes_->isVisible() &&
            !studyTypes_->GetWindowRect().Contains(lastClick_))
          HideStudyTypes();
      }
      return false;
    }
    case QEvent::KeyPress: {
      if (widget->window() != this) return false;
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (ViewerShown()) {
        // The shown viewer's own keyboard rules, offered once here: Page Up and Page Down step
        // one frame, F1 to F12 choose presets. Taken here so that the key does not reach the
        // viewer a second time (or a focused control).
        const std::uint32_t vk = platform::VirtualKey(*static_cast<QKeyEvent*>(event));
        const bool taken = viewer_->PreTranslateKeyDown(vk);
        return taken || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
               (key >= Qt::Key_F1 && key <= Qt::Key_F12);
      }
      switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape: return true;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
          // One wheel step of the list: delta 1 the previous frame, 0 the next. Taken here, so
          // that a focused slider does not move as well.
          if (ListShowInterface* view = list_.ActiveView()) {
            view->OnMouseWheel(0, key == Qt::Key_PageUp ? 1 : 0, {0, 0});
            list_.Paint();
            return true;
          }
          return false;
        default:
          // F1 to F12 choose the shown viewer's presets; they never reach a control.
          return key >= Qt::Key_F1 && key <= Qt::Key_F12;
      }
    }
    default: return false;
  }
}

bool CvxSlicoraDlg::event(QEvent* e) {
  // Moving the window ourselves where no window manager took the drag: the pointer's screen
  // position is taken from the event, as the window moves under it.
  if (manualDrag_) {
    if (e->type() == QEvent::MouseMove) {
      const auto* m = static_cast<QMouseEvent*>(e);
      if (m->buttons() & Qt::LeftButton) {
        const QPoint p = m->globalPosition().toPoint() - QPoint(dragOffset_.x, dragOffset_.y);
        move(p);
        return true;
      }
      manualDrag_ = false;
    } else if (e->type() == QEvent::MouseButtonRelease) {
      manualDrag_ = false;
      pressed_ = false;
    }
  }
  return Dialog::event(e);
}

// ---- close and destruction -----------------------------------------------------------------

void CvxSlicoraDlg::OnClose() {
  // The close goes on: the settings not kept are said, with the file and the reason.
  errno = 0;
  if (!SaveSettings(Settings(), configFolder_))
    platform::MessageBox(this,
                         FileNotSavedText(GetUserConfigIniPath(configFolder_), errno ? errno : EIO),
                         "", platform::MB_OK);
  stopRequest_ = 2;
  // A running loader stops at its next entry and closes the window again; after an update
  // check the user closes again. The remote worker uses the collection and the list, which
  // must not go while it runs, so its close is refused the same way: it stops within about a
  // second and then closes the window again.
  if (loaderRunning_ || updateCheckRunning_ || remoteRunning_) {
    if (remoteRunning_ && remote_) remote_->StopForClose();
    // Only the update check held the close: nothing will close the window for the user, who
    // closes again, so the stop request must not stop the loads until then.
    if (!loaderRunning_ && !remoteRunning_) stopRequest_ = 0;
    return;
  }
  if (viewer_ != nullptr) {
    viewer_->DestroyWindow();
    viewer_->SetOwner({});
  }
  if (progressDialog_ != nullptr) {
    progressDialog_->DestroyWindow();  // deletes itself
    progressDialog_ = nullptr;
  }
  if (studyTypes_ != nullptr) {
    studyTypes_->SetOwnerWindow(nullptr);
    studyTypes_->DestroyWindow();  // deletes itself
    studyTypes_ = nullptr;
  }
  RunCloseActions();
  EndDialog(platform::IDCANCEL);
}

void CvxSlicoraDlg::OnDestroy() {
  // The collection goes below: no worker or loader may still use it.
  if (remote_) remote_->Cancel();
  if (merge_) merge_->Wait();
  loader_.reset();
  SetDecoderEndedHook(nullptr);
  published_.reset();
  filter_.reset();
  // A paint still queued must not reach the series being deleted.
  list_.SetContext(&cursors_, list_.ListWindow(), nullptr, this);
  if (collection_) {
    collection_->Clear();
    collection_.reset();
  }
  CleanUpWorkingFolders(Settings());
}

// ---- layout, maximise and caption strip ----------------------------------------------------

platform::Rect CvxSlicoraDlg::ItemScreenRect(int id) const {
  platform::Rect r = ItemRect(id);
  const platform::Point origin = ClientToScreen({0, 0});
  r.Offset(origin.x, origin.y);
  return r;
}

void CvxSlicoraDlg::RecordLayout() {
  recordedWindow_ = GetWindowRect();
  anchored_.clear();
  for (const auto& a : kAnchors)
    if (Item(a.id) != nullptr) anchored_.push_back({a.id, a.anchor, ItemScreenRect(a.id)});
  layoutRecorded_ = true;
}

void CvxSlicoraDlg::LayoutControls(const platform::Rect& window) {
  if (!layoutRecorded_) return;
  // Client origin of the window at its new place (a frameless window's client is its frame).
  const platform::Rect now = GetWindowRect();
  const platform::Point client = ClientToScreen({0, 0});
  const int originX = window.left + (client.x - now.left);
  const int originY = window.top + (client.y - now.top);
  for (const AnchoredControl& c : anchored_) {
    QWidget* w = Item(c.id);
    if (w == nullptr) continue;
    platform::Rect r = AnchoredRect(c.recorded, recordedWindow_, window, c.anchor);
    r.Offset(-originX, -originY);
    w->setGeometry(r.left, r.top, r.Width(), r.Height());
  }
  // The list area changed size: its scroll range follows; the repaint redraws it.
  list_.SyncScroll();
  Invalidate();
  FollowViewerArea();
}

void CvxSlicoraDlg::MoveTo(const platform::Rect& window) { MoveWindow(window); }

void CvxSlicoraDlg::MaximiseToDisplay() {
  // The work area of the display under the last click: it already leaves out the panels and
  // task bars of the desktop, wherever they are.
  const platform::Rect display = platform::Display::AvailableGeometry(lastClick_);
  if (display.IsEmpty()) return;
  MoveTo(display);
  LayoutControls(display);
}

void CvxSlicoraDlg::RestoreWindow() {
  MoveTo(restoreRect_);
  LayoutControls(restoreRect_);
}

void CvxSlicoraDlg::ShowMaximiseLook(bool maximised) {
  SetItemText(kMaximise, maximised ? "N" : "M");
  ApplySkin(Button(kMaximise), maximised ? kMaximisedLook : kRestoredLook);
}

void CvxSlicoraDlg::HideStudyTypes() {
  if (studyTypes_ != nullptr) studyTypes_->ShowWindow(false);
}

void CvxSlicoraDlg::ToggleMaximise() {
  Invalidate();
  HideStudyTypes();
  if (maximised_ == 0) {
    restoreRect_ = GetWindowRect();
    MaximiseToDisplay();
    ShowMaximiseLook(true);
    maximised_ = 1;
  } else {
    RestoreWindow();
    ShowMaximiseLook(false);
    maximised_ = 0;
  }
}

platform::Rect CvxSlicoraDlg::CaptionStrip() const {
  platform::Rect strip = GetWindowRect();
  strip.bottom = ItemScreenRect(kViewerArea).top;
  return strip;
}

int CvxSlicoraDlg::DragByCaptionStrip(platform::Point client) {
  const platform::Point screen = ClientToScreen(client);
  if (!CaptionStrip().Contains(screen)) return 0;
  if (maximised_ != 0) {
    const platform::Rect now = GetWindowRect();
    const int left = RestoredLeftUnderPointer(screen.x, now.left, now.right, restoreRect_.Width());
    const platform::Rect r{left, now.top, left + restoreRect_.Width(),
                           now.top + restoreRect_.Height()};
    MoveTo(r);
    LayoutControls(r);
    ShowMaximiseLook(false);
    maximised_ = 0;
  }
  pressed_ = false;
  // The window manager moves the window; without one we move it ourselves.
  QWindow* handle = windowHandle();
  if (handle == nullptr || !handle->startSystemMove()) {
    const platform::Rect now = GetWindowRect();
    dragOffset_ = {screen.x - now.left, screen.y - now.top};
    manualDrag_ = true;
  }
  return 1;
}

}  // namespace vx
