#include "workstation/modes/mode_frame.h"
#include "workstation/modes/panel_fit.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <algorithm>
#include <cerrno>

#include "platform/gui/msgbox.h"
#include "platform/text.h"
#include "shared/presets.h"
#include "shared/system_error_text.h"
#include "shared/utility.h"
#include "workstation/messages.h"
#include "workstation/modes/frame_template.h"
#include "workstation/modes/model_picker.h"
#include "workstation/modes/tridex_about.h"
#include "workstation/render/corner_text.h"
#include "workstation/shell/canvas_window.h"
#include "workstation/shell/curve_editor_dialog.h"
#include "workstation/shell/display_params.h"
#include "workstation/shell/preset_picker.h"
#include "workstation/shell/render_canvas.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/skinned_variants.h"
#include "workstation/shell/small_dialogs.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/shell/tridex_resources.h"
#include "workstation/shell/wl_preset_list.h"
#include "workstation/views/model_manager.h"

namespace vx::tridex {

int OverlayInfoMode() { return InfoDisplayLevel; }

std::string ConfiguredFrameTitle(const std::string& series, int fps) {
  return platform::Format("%s %s  帧率: %d", Station().DialogTitle3.c_str(), series.c_str(), fps);
}

void DarkenEdit(QWidget* edit) {
  if (!edit) return;
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, QColor(0x24, 0x24, 0x24));
  palette.setColor(QPalette::Text, QColor(0xB1, 0xB1, 0xB1));
  edit->setPalette(palette);
}

CProgressDialog* CreateLoadProgress(QWidget* owner) {
  auto* progress = new CProgressDialog(owner);
  progress->Create();
  progress->SetRange(0, 1000);
  progress->SetPos(0);
  progress->ShowWindow(false);
  return progress;
}

void ShowLoadProgress(CProgressDialog* progress, QWidget& owner, std::uint32_t msg,
                      std::uintptr_t wParam, std::intptr_t lParam) {
  if (!progress) return;
  if (msg == WM_VOLUME_LOAD_PROGRESS) {
    // A total of 0 never divides: only the equal pair (0 of 0) hides the bar.
    if (std::intptr_t(wParam) == lParam) {
      progress->ShowWindow(false);
    } else if (lParam != 0) {
      progress->SetPos(int(float(wParam) / float(lParam) * 1000.0f + 0.5f));
    }
  } else if (msg == WM_VOLUME_LOAD_STARTED) {
    // Over the owner: in screen points when the progress dialog is a window of its own.
    const QSize size = progress->size();
    const QPoint origin = progress->isWindow() ? owner.frameGeometry().topLeft() : QPoint();
    progress->move(origin.x() + (owner.width() - size.width()) / 2,
                   origin.y() + (owner.height() - size.height()) / 2);
    progress->ShowWindow(true);
    progress->raise();
  }
}

void LoadIntoCanvas(QWidget* owner, const QPointer<CShowDialog>& canvas, CProgressDialog* progress,
                    const std::string& path, const std::string& title) {
  ShowWork* host = canvas ? canvas->Host() : nullptr;
  if (!host) return;
  if (host->LoadDataset(path) == 0) {
    // The canvas stays empty and usable; the user hears why.
    if (progress) progress->ShowWindow(false);
    platform::MessageBox(owner, host->ErrorText(), title, platform::MB_OK | platform::MB_ICONERROR);
    return;
  }
  if (!canvas) return;
  canvas->ResetViewsAfterLoad();
  if (ShowWork* after = canvas->Host()) after->RequestFrame();
  canvas->RefreshSeriesInfo();
}

FrameOptions ConfiguredFrameOptions(const platform::DialogSpec* spec, const char* closeQuestion) {
  FrameOptions o;
  o.spec = spec;
  o.closeQuestion = closeQuestion;
  o.title = ConfiguredFrameTitle;
  o.recordingScreenshot = true;
  o.planeCutSwitch = true;
  o.pathLabelNotice = true;
  return o;
}

namespace {

QImage SeparatorImage(int width) {
  QImage image(std::max(1, width), 2, QImage::Format_RGB32);
  image.fill(QColor(0x3A, 0x3A, 0x3A));
  for (int x = 0; x < image.width(); ++x) image.setPixel(x, 1, qRgb(0x1C, 0x1C, 0x1C));
  return image;
}

}  // namespace

ModeFrameDialog::ModeFrameDialog(const FrameOptions& options)
    : Dialog(*options.spec),
      options_(options),
      programFolder_(GetExeFolder()),
      crossHair_(options.crossHairStart) {}

ModeFrameDialog::~ModeFrameDialog() {
  qApp->removeEventFilter(this);
  DestroyChildWindows();
}

TridexButton* ModeFrameDialog::Button(int id) const { return ItemAs<TridexButton>(id); }

CModelDialog* ModeFrameDialog::ModelPicker() const {
  return static_cast<CModelDialog*>(modelPicker_.data());
}

void ModeFrameDialog::DarkenEdits(std::initializer_list<int> ids) {
  for (int id : ids) {
    DarkenEdit(Item(id));
  }
}

bool ModeFrameDialog::OnInitDialog() {
  const QIcon icon = LoadTridexIcon(128);
  if (!icon.isNull()) setWindowIcon(icon);
  InitIndexTables();
  ReadStationConfig(programFolder_);
  ReadSiteConfig(programFolder_);
  if (options_.configuredTitleAtStart) SetWindowText(Station().DialogTitle3);
  SetItemText(kThicknessEdit, "0.00");
  DarkenEdits({kThicknessEdit, kWidthEdit, kLevelEdit});
  for (int id : options_.separators)
    if (auto* picture = ItemAs<platform::PictureArea>(id))
      picture->SetImage(SeparatorImage(ItemRect(id).Width()));
  CreateChildWindows();
  ApplyButtonSkins();
  LayoutControls();
  ApplyPanelMinimumSize();
  qApp->installEventFilter(this);
  editsLive_ = true;
  return true;
}

namespace {

// Every shown control of the groups lies inside the client area and on none of the others.
// Controls a template puts beyond the right edge show nothing and do not count.
bool PanelFits(const platform::Dialog& dialog, const std::vector<std::vector<int>>& groups) {
  const QRect client = dialog.rect();
  std::vector<QRect> shown;
  for (const std::vector<int>& group : groups)
    for (int id : group) {
      const QWidget* w = dialog.Item(id);
      if (!w || !w->isVisibleTo(&dialog) || w->x() >= client.width()) continue;
      const QRect r = w->geometry();
      if (r.isEmpty()) continue;
      if (!client.contains(r)) return false;
      for (const QRect& other : shown)
        if (other.intersects(r)) return false;
      shown.push_back(r);
    }
  return true;
}

}  // namespace

QSize ModeFrameDialog::PanelMinimumSize() {
  setMinimumSize(0, 0);
  const QSize start = size();
  auto layOut = [&](int height) {
    resize(start.width(), height);
    OnSize(0, start.width(), height);
  };
  // Downwards from the present height, one pixel at a time: the least height above which every
  // height fits (a low window only ever takes space from the panel's gaps and lists).
  int least = start.height();
  for (int h = start.height() - 1; h >= 100; --h) {
    layOut(h);
    if (!PanelFits(*this, PanelGroups())) break;
    least = h;
  }
  layOut(start.height());
  // Beside the panel (and the bars next to it) a canvas of at least the minimum width.
  const int canvasWidth = canvas_ ? canvas_->width() : 0;
  const int width = std::min(start.width(), start.width() - canvasWidth + kMinimumCanvasWidth);
  return {width, least};
}

void ModeFrameDialog::ApplyPanelMinimumSize(QSize atLeast) {
  const QSize fit = PanelMinimumSize();
  setMinimumSize(std::max(fit.width(), atLeast.width()), std::max(fit.height(), atLeast.height()));
}

void ModeFrameDialog::CreateChildWindows() {
  if (childrenCreated_) return;
  progress_ = CreateLoadProgress(this);

  canvas_ = new CShowDialog(this, this);
  HandCursorsToCanvas(cursors_, *canvas_);
  canvas_->show();

  wlList_ = new CWLListDialog(this);
  wlList_->Create();
  wlList_->SetOwnerWindow(this);
  wlList_->ShowWindow(false);

  vrColorList_ = new CVRColorListDialog(this);
  vrColorList_->Create();
  vrColorList_->SetRenderHost(&canvas_->Canvas()->Host());
  vrColorList_->ShowWindow(false);

  // The popups that are windows of their own are this dialog's: it runs a modal loop, which
  // shuts input out of every window that is not its own.
  curveEditor_ = new CVrColorDialog(this);
  curveEditor_->Create();
  curveEditor_->SetOwnerWindow(this);
  curveEditor_->ShowWindow(false);
  curveEditor_->AttachDisplayParams(canvas_->Params());
  curveEditor_->SetRenderHost(&canvas_->Canvas()->Host());

  if (options_.convolution) {
    convolution_ = new CConvolutionDlg(this);
    convolution_->Create();
    convolution_->SetOwnerWindow(this);
    convolution_->ShowWindow(false);
  }
  if (options_.modelPicker) {
    // The library is the host's; it loads on first use, so an empty picker costs nothing.
    auto* picker = new CModelDialog(this);
    picker->Create();
    picker->SetOwnerWindow(this);
    picker->SetModels(&canvas_->Canvas()->Host().Models());
    picker->ShowWindow(false);
    modelPicker_ = picker;
  }

  FillWlPresetCombo();
  childrenCreated_ = true;
}

void ModeFrameDialog::DestroyChildWindows() {
  // The popups delete themselves once destroyed; only the pointers are forgotten here.
  if (progress_) delete progress_.data();
  if (canvas_) delete canvas_.data();
  for (platform::Dialog* popup : std::initializer_list<platform::Dialog*>{
           wlList_.data(), vrColorList_.data(), curveEditor_.data(), convolution_.data(),
           static_cast<platform::Dialog*>(ModelPicker())})
    if (popup) popup->DestroyWindow();
  wlList_ = nullptr;
  vrColorList_ = nullptr;
  curveEditor_ = nullptr;
  convolution_ = nullptr;
  modelPicker_ = nullptr;
  childrenCreated_ = false;
}

void ModeFrameDialog::FillWlPresetCombo() {
  const PtrArray<WLPreset>& table = WLPresetTable();
  ResetContent(kWlCombo);
  if (wlList_) wlList_->Names().clear();
  for (std::int32_t i = 0; i < table.count; ++i) {
    AddString(kWlCombo, table[i]->name);
    if (wlList_) wlList_->Names().push_back(table[i]->name);
  }
}

void ModeFrameDialog::MoveControls(const std::vector<int>& group, int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  for (int id : group) {
    QWidget* w = Item(id);
    if (!w) continue;
    w->move(w->pos() + QPoint(dx, dy));
  }
}

void ModeFrameDialog::LayoutControls() {
  const std::vector<std::vector<int>>& groups = options_.groups;
  if (groups.empty()) return;
  const platform::Rect client = GetClientRect();
  const int right = client.right, bottom = client.bottom;
  // The upper groups stack from the top right corner; a group without members or without its
  // frame control is skipped and the next one follows the last placed.
  bool placed = false;
  platform::Rect anchor{right - 4, 4, right - 4, 0};
  for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
    if (groups[g].empty() || !Item(groups[g][0])) continue;
    const platform::Rect mine = ItemRect(groups[g][0]);
    if (!placed)
      MoveControls(groups[g], right - 4 - mine.right, 4 - mine.top);
    else
      MoveControls(groups[g], anchor.left - mine.left, anchor.bottom + 4 - mine.top);
    anchor = ItemRect(groups[g][0]);
    placed = true;
  }
  const std::vector<int>& last = groups.back();
  if (!last.empty() && Item(last[0])) {
    const platform::Rect mine = ItemRect(last[0]);
    if (!placed) anchor = {right - 4 - mine.Width(), 0, right - 4, 0};
    MoveControls(last, anchor.left - mine.left, bottom - 4 - mine.bottom);
    anchor = ItemRect(last[0]);
    // A window lower than the panel: the upper groups close up above what the bottom group
    // shows rather than lie under it, and a list at the top of the bottom group shows as many
    // rows as fit under them (all of them first, so the groups close up only as far as needed).
    const std::vector<std::vector<int>> upper(groups.begin(), groups.end() - 1);
    FitBottomList(0);
    if (const PanelExtent shows = ShownExtent(*this, last); shows.any)
      CompactGroups(*this, upper, shows.top - 4);
    int upperBottom = 0;
    for (const std::vector<int>& g : upper)
      if (const PanelExtent e = ShownExtent(*this, g); e.any)
        upperBottom = std::max(upperBottom, e.bottom);
    FitBottomList(upperBottom + 4);
  }
  const platform::Rect canvas{4, 4, std::max(5, anchor.left - 4), std::max(5, bottom - 4)};
  if (QWidget* frame = Item(kCanvasFrame))
    frame->setGeometry(canvas.left, canvas.top, canvas.Width(), canvas.Height());
  if (canvas_) canvas_->setGeometry(canvas.left, canvas.top, canvas.Width(), canvas.Height());
}

void ModeFrameDialog::paintEvent(QPaintEvent* event) {
  Dialog::paintEvent(event);
  if (!firstPaintPending_) return;
  // Cleared first, so a repaint under the loader's message boxes starts no second load; the
  // load itself is queued, because it pumps messages and must not run inside a paint.
  firstPaintPending_ = false;
  QTimer::singleShot(0, this, [this] {
    OnLoad();
    firstLoadDone_ = true;
    OnCommand(kCrossHair, platform::BN_CLICKED);
  });
}

void ModeFrameDialog::HidePopups() {
  QWidget* picker = modelPicker_.data();
  for (QWidget* popup :
       {static_cast<QWidget*>(wlList_.data()), static_cast<QWidget*>(vrColorList_.data()),
        static_cast<QWidget*>(curveEditor_.data()), picker})
    if (popup && popup->isVisible()) popup->hide();
}

bool ModeFrameDialog::Inside(int id, platform::Point client, platform::Point& local) const {
  QWidget* w = Item(id);
  if (!w || !w->isVisibleTo(this)) return false;
  const platform::Rect r = ItemRect(id);
  if (client.x < r.left || client.x >= r.right || client.y < r.top || client.y >= r.bottom)
    return false;
  local = {client.x - r.left, client.y - r.top};
  return true;
}

void ModeFrameDialog::HidePopupsForClickAt(const QPoint& global) {
  auto over = [&](int id) {
    QWidget* w = Item(id);
    return w && w->isVisible() && w->rect().contains(w->mapFromGlobal(global));
  };
  if (wlList_ && wlList_->isVisible() && !over(kWlList)) wlList_->ShowWindow(false);
  if (!over(kVrColor)) {
    if (vrColorList_ && vrColorList_->isVisible() &&
        !vrColorList_->rect().contains(vrColorList_->mapFromGlobal(global)))
      vrColorList_->ShowWindow(false);
    if (curveEditor_ && curveEditor_->isVisible()) curveEditor_->ShowWindow(false);
  }
}

bool ModeFrameDialog::eventFilter(QObject* watched, QEvent* event) {
  // Every button press anywhere in this window first closes the popups it does not belong to.
  if (event->type() == QEvent::MouseButtonPress) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && w->window() == this && w->isWindow() == (w == this)) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton)
        HidePopupsForClickAt(mouse->globalPosition().toPoint());
    }
  }
  return Dialog::eventFilter(watched, event);
}

void ModeFrameDialog::OnSize(std::uint32_t, int, int) {
  LayoutControls();
  // A dialog with the model picker hides every popup on a resize, the frame the W/L list only.
  if (options_.modelPicker) HidePopups();
  if (wlList_) wlList_->ShowWindow(false);
}

void ModeFrameDialog::OnMove(int, int) { HidePopups(); }

void ModeFrameDialog::OnLButtonDown(std::uint32_t, platform::Point) { HidePopups(); }

void ModeFrameDialog::OnRButtonDown(std::uint32_t, platform::Point client) {
  OfferAboutMenu(*this, client);
}

bool ModeFrameDialog::OnMouseWheel(std::uint32_t flags, int delta, platform::Point screen) {
  ShowWork* host = canvas_ ? canvas_->Host() : nullptr;
  if (!host) return false;
  host->OnMouseWheel(flags, delta, screen);
  return true;
}

void ModeFrameDialog::OnClose() {
  // As it was when the user closed, before the question's own window comes and goes.
  const bool maximised = isMaximized();
  CInquiryDialog ask;
  ask.SetQuestion(options_.closeQuestion);
  if (ask.DoModal() != 1) return;
  DestroyChildWindows();
  if (options_.storesMaxWindow) {
    Station().IsMaxWorkWindow = maximised ? 1 : 0;
    // The dialog closes either way; a window state that could not be kept is said.
    if (!SaveMaxWorkWindow(programFolder_))
      platform::MessageBox(this, FileNotSavedText(GetIniWritePath(programFolder_), errno), "",
                           platform::MB_OK);
  }
  EndDialog(platform::IDCANCEL);
}

void ModeFrameDialog::OnDestroy() { qApp->removeEventFilter(this); }

void ModeFrameDialog::PlaceModel(int model) {
  ShowWork* host = canvas_ ? canvas_->Host() : nullptr;
  if (!host || model < 0 || model >= host->Models().ModelCount()) return;
  // The next click into a view places the show at the picked point.
  ModelsShown = 1;
  host->Models().CreateModelShow(model);
  Render();
}

std::intptr_t ModeFrameDialog::OnMessage(std::uint32_t msg, std::uintptr_t wParam,
                                         std::intptr_t lParam) {
  ShowWork* host = canvas_ ? canvas_->Host() : nullptr;
  switch (msg) {
    case WM_FRAME_GRABBED: return 1;
    case WM_FRAME_RATE:
      if (canvas_ && options_.title)
        SetWindowText(options_.title(canvas_->SeriesText(), int(wParam / 100)));
      break;
    case WM_REDRAW_ALL:
      if (wParam == 1 && host) {
        host->Windows().InvalidateAll();
        host->RequestFrame();
      }
      break;
    case WM_VOLUME_LOAD_PROGRESS:
    case WM_VOLUME_LOAD_STARTED: ShowLoadProgress(progress_, *this, msg, wParam, lParam); break;
    case WM_LABEL_PATH_SELECTED:
      if (host && options_.pathLabelNotice) host->Windows().SetPathLabelAll(int(wParam));
      break;
    case WM_CPR_TOOL_CHANGED:
      if (host) host->OnCprToolChanged(int(wParam));
      break;
    case WM_ACTIVE_VIEW_TRANSFER:
      if (canvas_ && curveEditor_) {
        curveEditor_->LoadFromWindow(int(wParam));
        curveEditor_->Redraw();
      }
      break;
    case WM_LABEL_RELEASE:
      if (host) host->Windows().UpdateLockIcons(int(wParam));
      break;
    case WM_LABEL_EDIT_TEXT:
      if (canvas_) canvas_->ShowLabelTextEditor(int(wParam));
      break;
    case WM_LABEL_TEXT_EDITED:
      if (canvas_) canvas_->CommitLabelText(int(wParam));
      break;
    case WM_SERIES_WINDOW_LEVEL:
      SetItemText(kWidthEdit, platform::Format("%d", int(wParam)));
      SetItemText(kLevelEdit, platform::Format("%d", int(lParam)));
      break;
    case WM_WL_PRESET_CHOSEN: ApplySelectedWlPreset(); break;
    case WM_RECORDING_STOPPED: RefreshScreenshotButton(); break;
    case WM_MODEL_CHOSEN:
      if (options_.modelPicker) PlaceModel(int(wParam));
      break;
    default: break;
  }
  return Dialog::OnMessage(msg, wParam, lParam);
}

}  // namespace vx::tridex
