/*
 * Shows one frame of an image series and lets the user adjust, measure and step through it.
 * Toolbar commands, mouse input and messages change the request current_ or the label set;
 * RenderAndShow then renders the frame into frame_, and ComposeAndShow paints texts and labels
 * into that same memory, which the canvas displays. ClientToView first turns mouse points into
 * device pixels of the picture. A press settles dragMode_, moves act by it and a release clears
 * it. OnInitDialog creates the canvas, without which nothing is rendered, and SetSeries must name
 * a series before there is a picture.
 */
#include "workbench/viewer2d/show_image_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "platform/draw/drawdc.h"
#include "platform/gui/resources.h"
#include "shared/draggain.h"
#include "shared/matrix4.h"
#include "shared/preset_popup.h"
#include "shared/presets.h"
#include "shared/skinned_controls.h"
#include "shared/utility.h"
#include "shared/utility_draw.h"
#include "workbench/messages.h"
#include "workbench/series/frame_render.h"
#include "workbench/series/marks.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/viewer2d/ceph_panel.h"
#include "workbench/viewer2d/label_polygon.h"
#include "workbench/viewer2d/mark_panel.h"
#include "workbench/viewer2d/pixel_test_dialog.h"
#include "workbench/viewer2d/view_transform.h"

namespace vx {

namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;
using D = CShowImageDialog;

constexpr int kButtonW = 24;
constexpr int kButtonH = 22;

// Dialog 129; every toolbar button 24 x 22 at the top. The picture area comes first so that the
// toolbar stacks above it.
constexpr platform::ControlSpec kControls[] = {
    {D::kPicture, ControlKind::Picture, nullptr, 0, 22, 663, 503, 0},
    {D::kPan, ControlKind::PushButton, "移动", 2, 0, kButtonW, kButtonH, 0},
    {D::kZoom, ControlKind::PushButton, "缩放", 25, 0, kButtonW, kButtonH, 0},
    {D::kWindowLevel, ControlKind::PushButton, "调窗", 49, 0, kButtonW, kButtonH, 0},
    {D::kPresets, ControlKind::PushButton, "表", 73, 0, kButtonW, kButtonH, 0},
    {D::kRotate, ControlKind::PushButton, "旋转", 97, 0, kButtonW, kButtonH, 0},
    {D::kFlip, ControlKind::PushButton, "翻转", 121, 0, kButtonW, kButtonH, 0},
    {D::kPlay, ControlKind::PushButton, "播放", 145, 0, kButtonW, kButtonH, 0},
    {platform::IDC_STATIC, ControlKind::Picture, nullptr, 169, 0, 3, kButtonH, 0},
    {D::kArrow, ControlKind::PushButton, "箭头", 172, 0, kButtonW, kButtonH, 0},
    {D::kLine, ControlKind::PushButton, "直线", 196, 0, kButtonW, kButtonH, 0},
    {D::kAngle, ControlKind::PushButton, "角度", 220, 0, kButtonW, kButtonH, 0},
    {D::kCurve, ControlKind::PushButton, "曲线", 244, 0, kButtonW, kButtonH, 0},
    {D::kPolygon, ControlKind::PushButton, "曲面", 268, 0, kButtonW, kButtonH, 0},
    {D::kCrossLength, ControlKind::PushButton, "十长", 292, 0, kButtonW, kButtonH, 0},
    {D::kKeepLabels, ControlKind::PushButton, "保持", 316, 0, kButtonW, kButtonH, 0},
    {D::kDeleteAll, ControlKind::PushButton, "全删", 340, 0, kButtonW, kButtonH, 0},
    {platform::IDC_STATIC, ControlKind::Picture, nullptr, 364, 0, 3, kButtonH, 0},
    {D::kInfoMode, ControlKind::PushButton, "隐藏", 368, 0, kButtonW, kButtonH, 0},
    {D::kCapture, ControlKind::PushButton, "截图", 392, 0, kButtonW, kButtonH, 0},
    {D::kReset, ControlKind::PushButton, "重置", 416, 0, kButtonW, kButtonH, 0},
    {D::kTagDump, ControlKind::PushButton, "解析", 440, 0, kButtonW, kButtonH, 0},
    {D::kConvolution, ControlKind::PushButton, "卷积", 464, 0, kButtonW, kButtonH, 0},
    {D::kMirror, ControlKind::PushButton, "镜子", 487, 0, kButtonW, kButtonH, CtlStyle::Hidden},
    {D::kCephalometric, ControlKind::PushButton, "头测", 511, 0, kButtonW, kButtonH, 0},
    {D::kSignPanel, ControlKind::PushButton, "标定", 535, 0, kButtonW, kButtonH, CtlStyle::Hidden},
    {D::kPixelTest, ControlKind::PushButton, "点测", 559, 0, kButtonW, kButtonH, 0},
    {D::kPresetCombo, ControlKind::ComboBox, nullptr, 585, 7, 52, 76,
     CtlStyle::DropDownList | CtlStyle::Hidden | CtlStyle::Disabled},
    {D::kReturn, ControlKind::PushButton, "返回", 639, 0, kButtonW, kButtonH, 0},
};

// Embedded in the main window over its viewer area.
constexpr platform::DialogSpec kSpec{"", 664, 526, "MS Shell Dlg", 8, DlgStyle::Child, kControls};

constexpr platform::COLORREF kBackground = 0x323232;
// When this bitmap cannot be loaded, OnDrawItem paints a thin line instead.
constexpr int kSeparatorBitmap = 321;

// One look of a toolbar button, with bitmap ids in the order LoadStateBitmaps takes them.
// SkinButton loads no bitmaps when hover is 0 and leaves the tip alone when it is null, so a row
// of zeros keeps the plain button text.
struct Skin {
  int id;
  int hover, normal, pressed, disabled;
  const char* tip;
};

// The looks of the buttons with more than one; the first of each is the one at start.
constexpr Skin kPlayLook = {D::kPlay, 307, 308, 306, 322, "播放多帧"};
// Has the same button id as kPlayLook: TogglePlay swaps the two looks on one button, so the icon
// shows what the next press will do.
constexpr Skin kPauseLook = {D::kPlay, 333, 334, 332, 334, "暂停播放"};
constexpr Skin kKeepOffLook = {D::kKeepLabels, 330, 331, 329, 331, "标注不保持"};
constexpr Skin kKeepOnLook = {D::kKeepLabels, 283, 284, 282, 284, "标注保持"};
constexpr Skin kInfoShownLook = {D::kInfoMode, 336, 337, 335, 337, "显示信息"};
constexpr Skin kInfoAnonymisedLook = {D::kInfoMode, 304, 305, 303, 305, "匿名信息"};
constexpr Skin kInfoHiddenLook = {D::kInfoMode, 327, 328, 326, 328, "隐藏信息"};

// The first look of every skinned button (1084 is a plain hidden button).
constexpr Skin kSkins[] = {
    {D::kPan, 256, 257, 255, 257, "移动图像"},
    {D::kZoom, 298, 299, 297, 299, "缩放图像"},
    {D::kWindowLevel, 301, 302, 300, 302, "调整窗宽窗位"},
    {D::kPresets, 352, 353, 351, 353, "选择预设的WL"},
    {D::kRotate, 292, 293, 291, 293, "旋转图像"},
    {D::kFlip, 289, 290, 288, 290, "镜像图像"},
    kPlayLook,
    {D::kArrow, 268, 269, 267, 269, "箭头标注"},
    {D::kLine, 286, 287, 285, 287, "直线测量标注"},
    {D::kAngle, 265, 266, 264, 266, "角度测量"},
    {D::kCurve, 274, 275, 273, 275, "曲线长度测量"},
    {D::kPolygon, 277, 278, 276, 278, "曲线面积测量"},
    {D::kCrossLength, 271, 272, 270, 272, "十字线测量"},
    kKeepOffLook,
    {D::kDeleteAll, 280, 281, 279, 281, "删除所有标注"},
    kInfoShownLook,
    {D::kCapture, 295, 296, 294, 296, "截图保存"},
    {D::kReset, 310, 311, 309, 311, "重置图像"},
    {D::kTagDump, 262, 263, 261, 263, "图像文件信息"},
    {D::kConvolution, 384, 385, 383, 385, "设置/取消 锐化图像"},
    {D::kCephalometric, 389, 390, 388, 390, "头颈图像投影测量"},
    {D::kSignPanel, 0, 0, 0, 0, "AI精细标注"},
    {D::kPixelTest, 0, 0, 0, 0, nullptr},
    {D::kReturn, 259, 260, 258, 260, "关闭2D浏览"},
};
// The four sticky-tool buttons by tool number 1 ... 4.
constexpr int kStickyButtons[] = {D::kWindowLevel, D::kPan, D::kZoom, D::kRotate};
// These buttons flip their own check state when clicked. Handlers must therefore either read the
// state as already changed (kCephalometric) or write it again (PressStickyTool).
constexpr int kCheckStyleButtons[] = {D::kPan,    D::kZoom,        D::kWindowLevel,
                                      D::kRotate, D::kConvolution, D::kCephalometric};

// Label kinds the label buttons make.
constexpr struct {
  // OnCommand searches this table before its switch, so an id listed here never reaches a case of
  // that switch.
  int button;
  std::int32_t kind;
} kLabelButtons[] = {
    {D::kArrow, kLabelArrow},   {D::kLine, kLabelLine},       {D::kAngle, kLabelAngle},
    {D::kCurve, kLabelCurve},   {D::kPolygon, kLabelPolygon}, {D::kCrossLength, kLabelCrossLength},
    {D::kMirror, kLabelMirror},
};

// Cursor modes of the view cursor set.
constexpr int kCursorArrow = 0;
// Cursor numbers are a numbering of their own, apart from the kMode... tool numbers: tool 1
// (window/level) uses cursor 5 and tool 2 (pan) cursor 1. SetToolCursor translates between them.
constexpr int kCursorZoomIn = 3;
constexpr int kCursorZoomOut = 4;
constexpr int kCursorFrameBar = 8;
constexpr int kCursorLabelPlace = 10;
constexpr int kCursorLabelBody = 11;
constexpr int kCursorLabelHandle = 12;
constexpr int kCursorLabelCaption = 16;

}  // namespace

// Control 1002: shows what the viewer composed, at device pixels. The mouse passes through to
// the dialog, as over a static control.
class CShowImageDialog::Canvas : public QWidget {
 public:
  // Keeps a reference to the dialog's composed image, not a copy, so an image assigned there later
  // is picked up by the next paint without telling the canvas.
  explicit Canvas(const QImage& shown) : shown_(shown) {
    // Qt no longer erases the background before a paint, which avoids flicker but obliges
    // paintEvent to cover the whole widget; the black strips below exist for that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The image has the widget's size in device pixels: drawn one to one; a strip it does not
    // cover yet (during a resize) stays black.
    const QSizeF drawn = shown_.isNull() ? QSizeF() : QSizeF(shown_.size()) / devicePixelRatioF();
    // The painter works in logical units, hence the division by the pixel ratio: an image 1326
    // pixels wide at ratio 2 is drawn 663 wide and lands one to one on the screen.
    if (!shown_.isNull()) painter.drawImage(QRectF(QPointF(0, 0), drawn), shown_);
    if (drawn.width() < width())
      painter.fillRect(QRectF(drawn.width(), 0, width() - drawn.width(), height()), Qt::black);
    if (drawn.height() < height())
      painter.fillRect(QRectF(0, drawn.height(), width(), height() - drawn.height()), Qt::black);
  }

 private:
  const QImage& shown_;
};

CShowImageDialog::CShowImageDialog(QWidget* parent) : Dialog(kSpec, parent) {
  SetBackgroundColor(kBackground);
}

CShowImageDialog::~CShowImageDialog() = default;

// The labels get the same set, so dialog and labels write the same mode and state. That is why
// SetToolCursor merely applies the set while a label is being handled.
void CShowImageDialog::SetCursorSet(ViewCursorSet* cursors) {
  cursors_ = cursors;
  labels_.SetCursorSet(cursors);
}

// Callers test the result for null before they use it.
CButtonST* CShowImageDialog::Button(int id) const { return ItemAs<CButtonST>(id); }

// ---- initialisation --------------------------------------------------------------------------

bool CShowImageDialog::OnInitDialog() {
  // The canvas comes first: view size, pixel ratio and every frame buffer are derived from it, and
  // ViewWidth and ViewHeight are 0 until it exists.
  canvas_ = Subclass(kPicture, std::make_unique<Canvas>(composed_));
  setMouseTracking(true);

  presetPopup_ = new CWLListDialog(this);
  presetPopup_->Create();
  presetPopup_->ShowWindow(false);
  presetPopup_->SetNotifyWindow(this, WM_PRESET_CHOSEN);

  cephPanel_ = new CHeadCastMeasureDialog(this);
  cephPanel_->Create();
  cephPanel_->ShowWindow(false);
  // The spacing is passed as a function because it changes with each SetSeries; a plain value
  // would stay that of the moment of creation.
  cephPanel_->SetViewer(this, &labels_, [this] { return pixelSpacing_; });
  cephPanel_->SetCloseHandler([this] { HideCephalometricPanel(); });
  CreateToolWindows();

  // The designed layout is recorded before anything is moved. PlaceInRect computes each later
  // placement from these three rectangles, never from the current positions, so repeated calls add
  // up no error.
  recordedWindow_ = GetClientRect();
  recordedReturn_ = ItemRect(kReturn);
  recordedPicture_ = ItemRect(kPicture);

  SetupButtons();
  // Needs the popup created above, since it receives the names as well as the combo box.
  FillPresetNames();
  ResizeFrame();
  sharedImage_.Create(ViewWidth(), ViewHeight());

  // The timer is only prepared here. TogglePlay starts it at the first play and it then runs on
  // through pauses; the state test in the handler is what makes a pause, so it must stay.
  playTimer_ = new QTimer(this);
  playTimer_->setInterval(kPlayIntervalMs);
  QObject::connect(playTimer_, &QTimer::timeout, this, [this] {
    if (playState_ == kPlaying) StepFrame();
  });

  leftDown_ = rightDown_ = 0;
  dragMode_ = hoverMode_ = stickyTool_ = kModeNone;
  UpdatePlayButton();
  return true;
}

void CShowImageDialog::SkinButton(int id, int hover, int normal, int pressed, int disabled,
                                  const char* tip) {
  CButtonST* b = Button(id);
  if (b == nullptr) return;
  if (hover != 0) b->LoadStateBitmaps(hover, normal, pressed, disabled);
  if (tip != nullptr) b->SetTipText(tip);
}

// Attach has to succeed before a button can take bitmaps, a tip or a check state, so the loop over
// kSkins runs ahead of the check-mode loop. A control that cannot be attached is passed over.
void CShowImageDialog::SetupButtons() {
  for (const Skin& s : kSkins)
    if (CButtonST::Attach(*this, s.id) != nullptr)
      SkinButton(s.id, s.hover, s.normal, s.pressed, s.disabled, s.tip);
  for (int id : kCheckStyleButtons)
    if (CButtonST* b = Button(id)) b->SetCheckMode(true);
  // The check state starts out equal to the stored setting. From then on each click flips both,
  // the button by itself and the setting in OnCommand, which keeps them in step.
  if (CButtonST* b = Button(kConvolution)) b->SetCheckState(Settings().EnableConvolution != 0);
  if (CButtonST* b = Button(kCephalometric)) b->SetCheckState(0);
  ShowItem(kSignPanel, Settings().EnableSignDialog != 0);
}

// Combo box and popup get the same names in table order. Null table entries are skipped, so a row
// number may differ from the table index; presets are therefore applied by name and not by
// position.
void CShowImageDialog::FillPresetNames() {
  std::vector<std::string> names;
  ResetContent(kPresetCombo);
  for (const WLPreset* preset : WLPresetTable()) {
    if (preset == nullptr) continue;
    names.push_back(preset->name);
    AddString(kPresetCombo, preset->name);
  }
  if (presetPopup_ != nullptr) presetPopup_->SetNames(std::move(names));
}

// ---- opening a series and laying out ----------------------------------------------------------

void CShowImageDialog::SetSeries(FileEntity* series) {
  if (series == nullptr) return;
  // Whatever a reset must restore goes into current_ before FitViewFor below copies the whole
  // request into reset_. A field set after that call would be missing from the reset.
  current_.frameIndex = 0;
  current_.frameCount = series->GetImageCount();
  current_.windowWidth = series->GetWindowWidth();
  current_.windowLevel = series->GetWindowLevel();
  current_.seriesId = series->GetId();
  SetIdentity4x4(current_.viewMatrix);
  previousFrame_ = -1;

  // The range counts from 1 and includes both ends: a series of 40 images gives 1 to 40, while
  // frameIndex runs from 0 to 39.
  GrowFrameFirst = 1;
  GrowFrameLast = current_.frameCount;
  series->ClearSigns();
  if (signPanel_ != nullptr) {
    // The marks of the series were just cleared: so is the working buffer.
    PrepareMarkRequest();
    signPanel_->ClearHistory();
    signPanel_->RefreshControls();
  }
  FitViewFor(series);

  const std::array<float, 3> spacing = series->GetSpacing();
  pixelSpacing_ = spacing[1];
  columnSpacing_ = spacing[0];
  const std::array<float, 9> cosines = series->GetOrientation();
  SetIdentity4x4(orientation_);
  // While this is 0, DrawOverlay draws no orientation letters, so a series without direction
  // cosines shows none rather than the letters of the one before.
  hasOrientation_ = 0;
  if (cosines[0] + cosines[1] + cosines[2] != 0.0f) {
    BuildOrientationMatrix(orientation_, cosines.data());
    hasOrientation_ = 1;
  }
  // Drops the cached attributes, so that opening the same series again reads them afresh; the id
  // comparison in Attributes alone would keep the old ones.
  attributesSeries_ = -1;

  labels_.DeleteAll();
  SetCurSel(kPresetCombo, -1);
  UpdatePlayButton();
}

void CShowImageDialog::FitView() { FitViewFor(ShownSeries()); }

// Fits the image into the present view and makes the result the target of ResetView. The whole of
// current_ is copied, so a call after the user has changed window or frame also turns those into
// the reset values.
void CShowImageDialog::FitViewFor(FileEntity* series) {
  const std::array<std::int32_t, 3> size =
      series ? series->GetSize() : std::array<std::int32_t, 3>{0, 0, 0};
  FitViewMatrix(current_.viewMatrix, size[0], size[1], ViewWidth(), ViewHeight(),
                series ? series->GetPixelAspect() : 1.0f);
  reset_ = current_;
  // Remembers the view size the matrix was made for, from which Relayout starts. A relayout still
  // pending is cancelled, as the matrix already suits the new size.
  layoutWidth_ = ViewWidth();
  layoutHeight_ = ViewHeight();
  relayoutPending_ = 0;
}

// Only the size of the rectangle counts, not its position. If it is 200 wider than at start, the
// return button moves 200 to the right and the picture grows by 200; a negative result is cut to
// 0. The other buttons keep their places.
void CShowImageDialog::PlaceInRect(const platform::Rect& rect) {
  const int dx = rect.Width() - recordedWindow_.Width();
  const int dy = rect.Height() - recordedWindow_.Height();
  if (QWidget* button = Item(kReturn)) {
    platform::Rect r = recordedReturn_;
    r.Offset(dx, 0);
    button->setGeometry(r.left, r.top, r.Width(), r.Height());
  }
  if (canvas_ != nullptr) {
    const platform::Rect& r = recordedPicture_;
    canvas_->setGeometry(r.left, r.top, std::max(0, r.Width() + dx), std::max(0, r.Height() + dy));
  }
  ResizeFrame();
  sharedImage_.Create(ViewWidth(), ViewHeight());
  // The view matrix is adapted at the next RenderAndShow and not here, so several placements in a
  // row cost one adjustment, made straight from the last size laid out to the final one.
  relayoutPending_ = 1;
}

// Adapts the shown and the reset matrix by the same change of size. If only the shown one were
// adapted, a reset after a resize would bring back a view made for the old size.
void CShowImageDialog::Relayout() {
  const int w = ViewWidth(), h = ViewHeight();
  if (w == layoutWidth_ && h == layoutHeight_) return;
  RelayoutViewMatrix(current_.viewMatrix, layoutWidth_, layoutHeight_, w, h);
  RelayoutViewMatrix(reset_.viewMatrix, layoutWidth_, layoutHeight_, w, h);
  layoutWidth_ = w;
  layoutHeight_ = h;
}

// Width in device pixels, rounded to nearest: 663 logical units at ratio 1.5 are 994.5 and give
// 995. It is 0 as long as there is no canvas.
int CShowImageDialog::ViewWidth() const {
  return canvas_ ? static_cast<int>(std::lround(canvas_->width() * Scale())) : 0;
}

int CShowImageDialog::ViewHeight() const {
  return canvas_ ? static_cast<int>(std::lround(canvas_->height() * Scale())) : 0;
}

float CShowImageDialog::Scale() const {
  return canvas_ ? static_cast<float>(canvas_->devicePixelRatioF()) : 1.0f;
}

// Subtracts the canvas position and then scales. With the canvas at (0, 36) and ratio 2, client
// point (10, 46) becomes (20, 20). Points above or left of the canvas come out negative, which
// Inside refuses.
platform::Point CShowImageDialog::ClientToView(platform::Point client) const {
  if (canvas_ == nullptr) return client;
  const float s = Scale();
  const QPoint origin = canvas_->pos();
  return {static_cast<int>(std::floor((client.x - origin.x()) * s)),
          static_cast<int>(std::floor((client.y - origin.y()) * s))};
}

// The right and bottom limits are excluded: in a view 995 wide, x = 994 is the last column inside.
bool CShowImageDialog::Inside(platform::Point view) const {
  return canvas_ != nullptr && view.x >= 0 && view.x < ViewWidth() && view.y >= 0 &&
         view.y < ViewHeight();
}

// Looks the series up by id at each call instead of keeping a pointer, so a series no longer in
// the collection yields null and not a stale pointer. Callers have to test for null.
FileEntity* CShowImageDialog::ShownSeries() const {
  SeriesCollection* collection = owner_.collection ? owner_.collection() : nullptr;
  return collection != nullptr ? collection->FindById(current_.seriesId) : nullptr;
}

// Reads the attributes once per series and keeps them, because each overlay drawing asks for them.
// The series must not be null, and the reference shows other content after a different series is
// asked for.
const DicomAttributeRecord& CShowImageDialog::Attributes(FileEntity* series) {
  if (attributesSeries_ != series->GetId()) {
    attributes_ = series->GetDicomInfo();
    attributesSeries_ = series->GetId();
  }
  return attributes_;
}

// ---- rendering -------------------------------------------------------------------------------

void CShowImageDialog::RenderAndShow() {
  // The order matters: the buffer takes its new size first, then the matrix is adapted to that
  // size, and only then is the frame rendered and composed.
  if (canvas_ == nullptr) return;
  ResizeFrame();
  if (relayoutPending_) {
    Relayout();
    relayoutPending_ = 0;
  }
  RenderCurrentFrame();
  ComposeAndShow();
}

// For changes that touch nothing but the overlay. As the overlay is painted into the frame itself,
// ComposeAndShow still renders the frame again when one has been drawn on it; relayouts are not
// looked at here.
void CShowImageDialog::RedrawOverlay() {
  if (canvas_ == nullptr) return;
  ComposeAndShow();
}

void CShowImageDialog::RenderCurrentFrame() {
  FileEntity* series = ShownSeries();
  PrepareMarkRequest();
  // From here on frame_ counts as free of overlay. That also holds when the series is missing,
  // since RenderRequestFrame then blanks the buffer.
  overlaid_ = false;
  // Only a window step may take the values kept from the last render: anything else may have
  // changed what they were made of in ways the cache cannot see.
  if (!windowStep_) resampled_.Clear();
  // windowStep_ is set only while LeftDrag renders a window/level step. Every other render passes
  // null and takes the ordinary path, so a pan, zoom or frame change can never reuse kept values.
  if (!RenderRequestFrame(frame_, current_, windowStep_ ? &resampled_ : nullptr) ||
      series == nullptr)
    return;
  // The protected area of region marking, over the frame and under the overlay.
  if (Settings().SignShowLimitLine != 0 && LimitMask.size > 0) {
    const std::array<std::int32_t, 3> size = series->GetSize();
    float inverse[16];
    InvertMatrix4x4(inverse, current_.viewMatrix);
    DrawLimitHatch(frame_, inverse, LimitMask, size[0], size[1]);
  }
}

// Renders a request into a buffer without any overlay. False means that the series was not found,
// and the buffer is then blanked. The request is changed: the display parameters are filled into
// it, so callers that must keep theirs pass a copy.
bool CShowImageDialog::RenderRequestFrame(DibBuffer& into, FrameRenderRequest& request,
                                          ResampledFrame* resampled) {
  SeriesCollection* collection = owner_.collection ? owner_.collection() : nullptr;
  FileEntity* series = collection != nullptr ? collection->FindById(request.seriesId) : nullptr;
  auto clear = [&] {
    if (into.pixels != nullptr && into.size > 0)
      std::memset(into.pixels, 0, static_cast<std::size_t>(into.size));
  };
  if (series == nullptr) {
    clear();
    return false;
  }
  FillDisplayParameters(request);
  // The first mirror label that yields a line decides the picture, and later ones are ignored.
  // GetMirrorLine answers 0 when it has filled both ends, so a label without a line yet leaves the
  // normal rendering in place.
  for (std::int32_t i = 0; i < labels_.Count(); ++i) {
    LabelInterface* label = labels_.At(i);
    platform::Point ends[2];
    if (label != nullptr && label->GetKind() == kLabelMirror && label->GetMirrorLine(ends) == 0) {
      const std::int32_t line[4] = {ends[0].x, ends[0].y, ends[1].x, ends[1].y};
      clear();
      // The mirrored picture is not made from the kept values, so they are dropped; otherwise a
      // later window step could reuse values from before the mirroring.
      if (resampled != nullptr) resampled->Clear();
      series->RenderMirrored(&into, &request, line);
      return true;
    }
  }
  if (resampled != nullptr && into.pixels != nullptr && into.size > 0) {
    // Writes every pixel itself: no clearing first.
    RenderFrameResampled(*series, &into, &request, *resampled, mapThreads_);
    return true;
  }
  // Blanking first leaves black, and no remains of the previous picture, wherever RenderFrame
  // writes nothing.
  clear();
  series->RenderFrame(&into, &request);
  return true;
}

// Renders a request, overlay included, at the present view size for use outside the window. It has
// buffers of its own, so the shown frame and overlaid_ stay as they are. The result is null
// without a canvas or memory. The image belongs to sharedImage_, which PlaceInRect and OnSize
// create anew, so a caller should not hold on to it.
platform::SharedImage* CShowImageDialog::RenderToSharedImage(const FrameRenderRequest& request) {
  if (canvas_ == nullptr) return nullptr;
  const int w = ViewWidth(), h = ViewHeight();
  if (captureFrame_.width != w || captureFrame_.height != h) captureFrame_.Resize(w, h);
  platform::SharedImage* image = sharedImage_.Create(w, h);
  if (image == nullptr || captureFrame_.pixels == nullptr) return nullptr;
  // The caller's request is const while RenderRequestFrame fills in display parameters, hence the
  // copy; the overlay then uses the filled one.
  FrameRenderRequest copy = request;
  RenderRequestFrame(captureFrame_, copy);
  if (capture_.width() != w || capture_.height() != h)
    capture_ = QImage(w, h, QImage::Format_RGB32);
  // Rows are copied one at a time, 4 bytes a pixel, because the stride of the buffer need not
  // equal the line length of the image.
  const std::size_t row = static_cast<std::size_t>(w) * 4u;
  for (int y = 0; y < h; ++y)
    std::memcpy(capture_.scanLine(y),
                captureFrame_.pixels + static_cast<std::size_t>(y) * captureFrame_.stride, row);
  {
    // The inner block ends the drawing context before the pixels are copied out below.
    platform::DrawDC dc(capture_);
    DrawOverlay(dc, copy, false);
  }
  sharedImage_.CopyPixels(capture_.constBits(), w, h, static_cast<int>(capture_.bytesPerLine()));
  sharedImage_.FlipRows();
  return image;
}

// Puts the overlay on the rendered frame and asks the canvas to repaint. An empty frame drops the
// shown image, and the canvas then paints itself black.
void CShowImageDialog::ComposeAndShow() {
  const int w = frame_.width, h = frame_.height;
  if (w <= 0 || h <= 0) {
    composed_ = QImage();
    canvas_->update();
    return;
  }
  // The overlay goes straight onto the rendered frame (a copy of the frame per step cost a fifth
  // of a window/level step); an overlay drawn again needs the frame rendered again.
  if (overlaid_) RenderCurrentFrame();
  // composed_ wraps the memory of frame_ and owns none, so it is rebuilt whenever address, size or
  // stride differ. constBits is used because bits would detach the image and copy it. Another
  // QImage sharing composed_ would have a like effect: painting would go into a detached copy
  // instead of frame_.
  if (composed_.constBits() != frame_.pixels || composed_.width() != w || composed_.height() != h ||
      composed_.bytesPerLine() != frame_.stride)
    composed_ = QImage(frame_.pixels, w, h, frame_.stride, QImage::Format_RGB32);
  {
    platform::DrawDC dc(composed_);
    DrawOverlay(dc, current_, true);
  }
  // Marks the frame as painted over. Frame() and the next compose rely on this flag to know that
  // the clean pixels are gone.
  overlaid_ = true;
  canvas_->update();
}

// Does nothing while the size is unchanged. Otherwise the copy of composed_ must come before
// Resize: it wraps the memory being replaced, and the canvas may repaint before the next compose.
void CShowImageDialog::ResizeFrame() {
  const int w = ViewWidth(), h = ViewHeight();
  if (frame_.width == w && frame_.height == h && frame_.pixels != nullptr) return;
  // The shown image keeps its picture, in memory of its own, until the next compose.
  if (!composed_.isNull()) composed_ = composed_.copy();
  frame_.Resize(w, h);
  overlaid_ = true;  // nothing rendered at this size yet
}

// Gives the picture without overlay. If frame_ has been painted over, the frame is rendered again
// into cleanFrame_, hatch included, which costs a full render. The reference points to a member
// buffer, so its content lasts only until the next render or resize.
const DibBuffer& CShowImageDialog::Frame() {
  if (!overlaid_) return frame_;
  cleanFrame_.Resize(frame_.width, frame_.height);
  FrameRenderRequest request = current_;
  FileEntity* series = ShownSeries();
  if (RenderRequestFrame(cleanFrame_, request) && series != nullptr &&
      Settings().SignShowLimitLine != 0 && LimitMask.size > 0) {
    const std::array<std::int32_t, 3> size = series->GetSize();
    float inverse[16];
    InvertMatrix4x4(inverse, request.viewMatrix);
    DrawLimitHatch(cleanFrame_, inverse, LimitMask, size[0], size[1]);
  }
  return cleanFrame_;
}

// Paints everything that lies over the picture; later items cover earlier ones. It serves both the
// window and captures, and `shown` tells them apart, so that a capture leaves the state used by
// the mouse alone.
void CShowImageDialog::DrawOverlay(platform::DrawDC& dc, const FrameRenderRequest& request,
                                   bool shown) {
  const int w = dc.Width(), h = dc.Height();
  const float scale = Scale();
  // Icons are loaded for one pixel ratio and reloaded when it changes, for instance after a move
  // to another screen.
  if (iconScale_ != scale) {
    deleteIcon_ = LoadOverlayIcon(kDeleteAreaIcon, scale);
    deleteActiveIcon_ = LoadOverlayIcon(kDeleteAreaActiveIcon, scale);
    thumbIcon_ = LoadOverlayIcon(kFrameBarThumbIcon, scale);
    iconScale_ = scale;
  }
  dc.SetBkMode(platform::BkMode::Transparent);

  const platform::Rect area = DeleteArea();
  if (deleteAreaState_ == 1 && !deleteIcon_.isNull())
    dc.DrawIcon(area.left, area.top, deleteIcon_);
  else if (deleteAreaState_ == 2 && !deleteActiveIcon_.isNull())
    dc.DrawIcon(area.left, area.top, deleteActiveIcon_);

  FileEntity* series = ShownSeries();
  if (infoMode_ != kInfoHidden && series != nullptr) {
    CornerTextInput input;
    input.frameIndex = request.frameIndex;
    input.frameCount = request.frameCount;
    input.sliceLocation = series->GetSliceLocation(request.frameIndex);
    input.windowWidth = request.windowWidth;
    input.windowLevel = request.windowLevel;
    // An exact comparison of floats works here, because ResetView copies the very same values
    // back. Any window step that changes either value makes it false.
    input.defaultWindow =
        request.windowWidth == reset_.windowWidth && request.windowLevel == reset_.windowLevel;
    input.infoMode = infoMode_;
    DrawInfoTexts(dc, textCache_, BuildCornerTexts(Attributes(series), input), w, h, scale);
    if (hasOrientation_)
      DrawOrientationLetters(dc, textCache_, ComputeOrientationLetters(orientation_), w, h, scale);
    DrawRuler(dc, textCache_, MmPerScreenPixel(), w, h, scale);
  }

  {
    // The labels draw with the font selected here, and the previous one is put back so that it
    // does not leak into later drawing.
    const platform::Font previous = dc.SelectFont(OverlayFont(scale));
    ViewContext context = BuildViewContext();
    labels_.DrawLabels(context, dc, keepLabels_ != 0);
    dc.SelectFont(previous);
  }

  platform::Rect thumb;
  if (frameBarHover_ || playState_ == kPlaying)
    thumb = DrawFrameBar(dc, thumbIcon_, request.frameIndex, request.frameCount, w, h, scale);
  // Hover tests this rectangle to offer the frame-bar drag, so it must describe the bar on screen;
  // a capture may show another frame and must not move it.
  if (shown) frameBarThumb_ = thumb;

  // The neighbourhood the pixel test samples, placed by the current view like the labels.
  if (pixelTest_ != nullptr && pixelTest_->IsWindowVisible())
    DrawPixelTestSquare(dc,
                        PixelTestSquare(current_.viewMatrix, pixelTestPoint_,
                                        pixelTest_->GridSide(), pixelTest_->Zoom()),
                        scale);
}

// Collects the same input as DrawOverlay does for current_, so a new field has to be added in both
// places. Unlike there, hidden mode is not tested here but passed on to BuildCornerTexts.
CornerTexts CShowImageDialog::CurrentCornerTexts() {
  FileEntity* series = ShownSeries();
  if (series == nullptr) return {};
  CornerTextInput input;
  input.frameIndex = current_.frameIndex;
  input.frameCount = current_.frameCount;
  input.sliceLocation = series->GetSliceLocation(current_.frameIndex);
  input.windowWidth = current_.windowWidth;
  input.windowLevel = current_.windowLevel;
  input.defaultWindow =
      current_.windowWidth == reset_.windowWidth && current_.windowLevel == reset_.windowLevel;
  input.infoMode = infoMode_;
  return BuildCornerTexts(Attributes(series), input);
}

// Scaled to device pixels, so it can be compared directly with lastPoint_, which is in the same
// units.
platform::Rect CShowImageDialog::DeleteArea() const {
  const float s = Scale();
  return {Scaled(kDeleteArea.left, s), Scaled(kDeleteArea.top, s), Scaled(kDeleteArea.right, s),
          Scaled(kDeleteArea.bottom, s)};
}

// ---- view operations -------------------------------------------------------------------------

ViewContext CShowImageDialog::BuildViewContext() {
  // A snapshot of view and pointer for one call of the labels. Handlers store lastPoint_, and for
  // a press dragStartPoint_ too, before building it; otherwise the labels would work with the
  // previous position.
  ViewContext context;
  context.SetViewTransform(current_.viewMatrix);
  context.viewWidth = ViewWidth();
  context.viewHeight = ViewHeight();
  context.lastPoint = lastPoint_;
  context.dragStartPoint = dragStartPoint_;
  context.window = this;
  context.mmPerScreenPixel = MmPerScreenPixel();
  context.pixelSpacing = pixelSpacing_;
  context.frameIndex = current_.frameIndex;
  context.pixelRatio = Scale();
  context.series = ShownSeries();
  return context;
}

float CShowImageDialog::MmPerScreenPixel() const {
  return vx::MmPerScreenPixel(current_.viewMatrix, columnSpacing_, pixelSpacing_);
}

void CShowImageDialog::ZoomBy(float factor) {
  ZoomViewMatrix(current_.viewMatrix, factor, ViewWidth(), ViewHeight());
}

// Moves by the step from lastPoint_ to the given point, not from the start of the drag.
// OnMouseMove must therefore store lastPoint_ after the drag handler has run; RotateBy depends on
// the same order.
void CShowImageDialog::PanBy(platform::Point point) {
  PanViewMatrix(current_.viewMatrix, lastPoint_, point);
}

void CShowImageDialog::RotateBy(platform::Point point) {
  RotateViewMatrix(current_.viewMatrix, lastPoint_, point, ViewWidth(), ViewHeight());
}

void CShowImageDialog::FlipHorizontal() {
  FileEntity* series = ShownSeries();
  if (series == nullptr) return;
  const std::array<std::int32_t, 3> size = series->GetSize();
  FlipViewMatrix(current_.viewMatrix, size[0], size[1]);
  RenderAndShow();
}

void CShowImageDialog::ResetView() {
  stickyTool_ = kModeNone;
  // The frame count stays the current one: images that arrived after the series was opened
  // remain reachable (the reset request keeps the count of the moment of opening).
  const std::int32_t count = current_.frameCount;
  // Brings back matrix, window and frame index as FitViewFor last recorded them. Labels are left
  // untouched.
  current_ = reset_;
  current_.frameCount = count;
  RenderAndShow();
}

void CShowImageDialog::StoreWorkingMarks() {
  // Saves the marks being worked on under the frame in current_, so it must run before frameIndex
  // changes; LoadWorkingMarks belongs after the change. In the reverse order the marks would be
  // stored with the wrong frame.
  if (PrepareMarkRequest() == nullptr || Settings().EnableSignDialog == 0) return;
  if (FileEntity* series = ShownSeries()) series->StoreSign(&current_);
}

void CShowImageDialog::LoadWorkingMarks() {
  // The undo history covers the shown frame only.
  if (signPanel_ != nullptr) signPanel_->ClearHistory();
  if (PrepareMarkRequest() == nullptr || Settings().EnableSignDialog == 0) return;
  if (FileEntity* series = ShownSeries()) series->LoadSign(&current_);
}

void CShowImageDialog::StepFrame() {
  // Steps one frame in stepDirection_. While playing it wraps round: with 20 frames, frame 19 is
  // followed by 0, and backwards 0 by 19. By hand it stops at the ends. The wheel sets the same
  // direction, so turning it back during play also makes the playback run backwards.
  if (current_.frameCount < 2) return;
  StoreWorkingMarks();
  previousFrame_ = current_.frameIndex;
  std::int32_t next = current_.frameIndex + stepDirection_;
  if (playState_ == kPlaying) {
    if (next < 0) next = current_.frameCount - 1;
    if (next >= current_.frameCount) next = 0;
  } else {
    next = std::clamp(next, 0, current_.frameCount - 1);
  }
  current_.frameIndex = next;
  LoadWorkingMarks();
  RenderAndShow();
}

// Steps by a given count, stops at both ends even during play and leaves the playing direction
// alone: from frame 3, a step of -5 gives 0.
void CShowImageDialog::StepFrameBy(int step) {
  if (current_.frameCount < 2) return;
  StoreWorkingMarks();
  previousFrame_ = current_.frameIndex;
  current_.frameIndex = std::clamp(current_.frameIndex + step, 0, current_.frameCount - 1);
  LoadWorkingMarks();
  RenderAndShow();
}

// Changes the frame but does not render; LeftPress and LeftDrag ask for the render themselves.
// Only the height of the point matters.
void CShowImageDialog::ScrubToPoint(platform::Point point) {
  if (current_.frameCount < 2) return;
  StoreWorkingMarks();
  current_.frameIndex = FrameAtBarPoint(point.y, current_.frameCount, ViewHeight(), Scale());
  LoadWorkingMarks();
}

void CShowImageDialog::TogglePlay() {
  if (current_.frameCount < 2 || playTimer_ == nullptr) return;
  // The first press starts the timer and sets the paused state, so that the test below turns it
  // into playing at once. Later presses only swap the two states while the timer runs on.
  if (playState_ == kNeverPlayed) {
    playTimer_->start();
    playState_ = kPaused;
  }
  if (playState_ == kPaused) {
    playState_ = kPlaying;
    SkinButton(kPlay, kPauseLook.hover, kPauseLook.normal, kPauseLook.pressed, kPauseLook.disabled,
               kPauseLook.tip);
  } else {
    playState_ = kPaused;
    SkinButton(kPlay, kPlayLook.hover, kPlayLook.normal, kPlayLook.pressed, kPlayLook.disabled,
               kPlayLook.tip);
  }
}

void CShowImageDialog::CycleInfoMode() {
  const Skin* look = nullptr;
  switch (infoMode_) {
    case kInfoShown:
      infoMode_ = kInfoAnonymised;
      look = &kInfoAnonymisedLook;
      break;
    case kInfoAnonymised:
      infoMode_ = kInfoHidden;
      look = &kInfoHiddenLook;
      break;
    // Leads from hidden back to shown and also catches any other value, so look is never null
    // below.
    default:
      infoMode_ = kInfoShown;
      look = &kInfoShownLook;
      break;
  }
  SkinButton(kInfoMode, look->hover, look->normal, look->pressed, look->disabled, look->tip);
  RedrawOverlay();
}

void CShowImageDialog::ToggleKeepLabels() {
  keepLabels_ = keepLabels_ ? 0 : 1;
  const Skin& look = keepLabels_ ? kKeepOnLook : kKeepOffLook;
  SkinButton(kKeepLabels, look.hover, look.normal, look.pressed, look.disabled, look.tip);
  RedrawOverlay();
}

void CShowImageDialog::PressStickyTool(int tool) {
  // Relies on the four tool modes being consecutive and in the order of kStickyButtons, as t - 1
  // is the index. Other values are refused.
  if (tool < kModeWindowLevel || tool > kModeRotate) return;
  // A landmark label being placed is finished first.
  if (cephPanel_ != nullptr) cephPanel_->FinishPlacing(BuildViewContext());
  // Pressing the active tool switches it off. All four check states are then written, because the
  // clicked button has already toggled itself and the one of the former tool must go up: with tool
  // 2 active, pressing 3 clears button 2 and sets 3.
  stickyTool_ = stickyTool_ == tool ? kModeNone : tool;
  for (int t = kModeWindowLevel; t <= kModeRotate; ++t)
    if (CButtonST* b = Button(kStickyButtons[t - 1])) b->SetCheckState(stickyTool_ == t ? 1 : 0);
}

void CShowImageDialog::ClearStickyTool() {
  stickyTool_ = kModeNone;
  for (int id : kStickyButtons)
    if (CButtonST* b = Button(id)) b->SetCheckState(0);
}

void CShowImageDialog::UpdatePlayButton() { EnableItem(kPlay, current_.frameCount > 1); }

void CShowImageDialog::SetSelectedIds(std::int32_t seriesId, std::int32_t panelId) {
  exportSeriesId_ = seriesId;
  patientPanelId_ = panelId;
}

// ---- presets and keys ------------------------------------------------------------------------

void CShowImageDialog::ApplyPreset(const std::string& name) {
  // An empty or unknown name changes nothing. Only the shown window changes and reset_ keeps its
  // values, so ResetView still returns to the window recorded there.
  if (name.empty()) return;
  const WLPreset* preset = FindWLPreset(name);
  if (preset == nullptr) return;
  current_.windowWidth = preset->width;
  current_.windowLevel = preset->level;
  RenderAndShow();
}

void CShowImageDialog::ApplyPresetKey(std::uint32_t vk) {
  // F1 picks the first name of the popup and F12 the twelfth, whether or not the popup is open.
  if (vk < platform::VK_F1 || vk > platform::VK_F12 || presetPopup_ == nullptr) return;
  ApplyPreset(presetPopup_->GetItemName(static_cast<int>(vk - platform::VK_F1)));
}

// True means that the key is used up. Enter and Escape are used up without any action, so they go
// no further; function keys are taken only while the viewer is visible.
bool CShowImageDialog::PreTranslateKeyDown(std::uint32_t vk) {
  switch (vk) {
    case platform::VK_PRIOR: StepFrameBy(-1); return false;
    case platform::VK_NEXT: StepFrameBy(+1); return false;
    case platform::VK_RETURN:
    case platform::VK_ESCAPE: return true;
    default:
      if (vk >= platform::VK_F1 && vk <= platform::VK_F12 && IsWindowVisible()) {
        ApplyPresetKey(vk);
        return true;
      }
      return false;
  }
}

void CShowImageDialog::OnKeyDown(std::uint32_t vk, std::uint32_t, std::uint32_t) {
  PreTranslateKeyDown(vk);
}

// ---- cursors ---------------------------------------------------------------------------------

void CShowImageDialog::ApplyCursor() {
  if (cursors_ != nullptr) cursors_->Apply(this);
}

void CShowImageDialog::SetCursorMode(int mode, int state) {
  if (cursors_ == nullptr) return;
  cursors_->mode = mode;
  cursors_->state = state;
  cursors_->Apply(this);
}

// Sets the cursor for a tool, pressed or not. Unlisted modes, kModeNone among them, give the
// arrow, so callers may pass stickyTool_ or dragMode_ without a test.
int CShowImageDialog::SetToolCursor(int mode, int pressed) {
  switch (mode) {
    case kModeWindowLevel: SetCursorMode(5, pressed); break;
    case kModePan: SetCursorMode(1, pressed); break;
    case kModeZoom: SetCursorMode(2, pressed); break;
    case kModeRotate: SetCursorMode(6, pressed); break;
    case kModeLabels: ApplyCursor(); break;  // as the labels set it
    case 6: SetCursorMode(7, pressed); break;
    case kModeFrameBar: SetCursorMode(kCursorFrameBar, pressed); break;
    case kModePixelTest: SetCursorMode(28, pressed); break;
    default: SetCursorMode(kCursorArrow, 0); break;
  }
  return 0;
}

bool CShowImageDialog::OnSetCursor(std::uint32_t, std::uint32_t) {
  if (cursors_ == nullptr) return false;
  cursors_->Apply(this);
  return true;
}

// ---- mouse -----------------------------------------------------------------------------------

void CShowImageDialog::LeftPress(std::uint32_t flags, platform::Point point) {
  // The part under the pointer (hoverMode_) wins over the sticky tool, so a label can be grabbed
  // while a tool such as zoom is active. A mode already set is kept. The point must be in view
  // coordinates and inside the view.
  int render = 0;
  if (dragMode_ == kModeFrameBar) {
    // The release of an earlier frame-bar drag happened outside the window: the press picks up
    // the frame under the pointer and the drag goes on.
    ScrubToPoint(point);
    SetToolCursor(kModeFrameBar, 1);
    render = 1;
  } else {
    if (dragMode_ == kModeNone) dragMode_ = hoverMode_;
    if (dragMode_ == kModeNone) dragMode_ = stickyTool_;
    if (dragMode_ == kModeLabels) {
      // Stored ahead of the common assignments below, because the context built on the next lines
      // already carries both points.
      lastPoint_ = point;
      dragStartPoint_ = point;
      render = labels_.OnLButtonDown(BuildViewContext(), flags, point);
      ApplyCursor();
    } else if (dragMode_ == kModePixelTest) {
      if (pixelTest_ != nullptr) {
        PickPixelTestPoint(point);
        render = 1;
      }
    } else {
      SetToolCursor(dragMode_, 1);
    }
  }
  leftDown_ = 1;
  dragStartPoint_ = point;
  lastPoint_ = point;
  // Taken after the press has acted. LeftDrag hands the window values in it to ApplyDragGain as
  // the start of the drag.
  dragStart_ = current_;
  if (render) RenderAndShow();
}

void CShowImageDialog::RightPress(std::uint32_t flags, platform::Point point) {
  rightDown_ = 1;
  // While a label is being placed, the press starts nothing and only the points are stored.
  // Otherwise the labels are asked first; if they do not take the press, a window/level drag
  // begins, whatever tool is sticky.
  if (labels_.Current() == nullptr) {
    lastPoint_ = point;
    dragStartPoint_ = point;
    if (labels_.OnRButtonDown(BuildViewContext(), flags, point) != 0) {
      ApplyCursor();
      RenderAndShow();
    } else {
      dragMode_ = kModeWindowLevel;
      SetToolCursor(kModeWindowLevel, 1);
    }
  }
  dragStartPoint_ = point;
  lastPoint_ = point;
  dragStart_ = current_;
}

void CShowImageDialog::OnLButtonDown(std::uint32_t flags, platform::Point client) {
  // Comes before the test for the picture area, so a click anywhere in the dialog closes the
  // preset list.
  if (presetPopup_ != nullptr && presetPopup_->isVisible()) presetPopup_->ShowWindow(false);
  const platform::Point point = ClientToView(client);
  if (!Inside(point)) return;
  LeftPress(flags, point);
}

void CShowImageDialog::OnLButtonUp(std::uint32_t flags, platform::Point client) {
  const platform::Point point = ClientToView(client);
  if (Inside(point)) {
    if (dragMode_ == kModeLabels) {
      lastPoint_ = point;
      labels_.OnLButtonUp(BuildViewContext(), flags, point);
      ApplyCursor();
    } else {
      SetToolCursor(dragMode_, 0);
    }
  }
  // The drag ends even when the button is released beside the picture, as on the toolbar.
  dragMode_ = kModeNone;
  leftDown_ = 0;
  RenderAndShow();
}

void CShowImageDialog::OnLButtonDblClk(std::uint32_t flags, platform::Point client) {
  const platform::Point point = ClientToView(client);
  if (!Inside(point)) return;
  // A label finished by the double click shows at once.
  if (labels_.OnLButtonDblClk(BuildViewContext(), flags, point) != 0) RenderAndShow();
}

void CShowImageDialog::OnRButtonDown(std::uint32_t flags, platform::Point client) {
  const platform::Point point = ClientToView(client);
  if (!Inside(point)) {
    // Noting the button as down keeps OnMouseMove from treating it as a fresh press when the
    // pointer enters the picture. A left press outside is not noted and does start there.
    rightDown_ = 1;
    return;
  }
  RightPress(flags, point);
}

void CShowImageDialog::OnRButtonUp(std::uint32_t flags, platform::Point client) {
  rightDown_ = 0;
  const platform::Point point = ClientToView(client);
  if (Inside(point)) {
    lastPoint_ = point;
    // The right drag is over, so the cursor goes back to that of the sticky tool, unless the
    // labels used the release and have chosen their own.
    if (labels_.OnRButtonUp(BuildViewContext(), flags, point) == 0)
      SetToolCursor(stickyTool_, 0);
    else
      ApplyCursor();
  }
  RenderAndShow();
  dragMode_ = kModeNone;
}

void CShowImageDialog::OnMouseMove(std::uint32_t flags, platform::Point client) {
  const platform::Point point = ClientToView(client);
  if (!Inside(point)) {
    SetCursorMode(kCursorArrow, 0);
    return;
  }
  // The flags correct the recorded state for a release that never arrived here, for example one
  // outside the window.
  if (!(flags & platform::MK_LBUTTON)) leftDown_ = 0;
  if (!(flags & platform::MK_RBUTTON)) rightDown_ = 0;
  // A button held down that was pressed elsewhere counts as pressed here.
  if ((flags & platform::MK_LBUTTON) && !leftDown_) LeftPress(flags, point);
  if ((flags & platform::MK_RBUTTON) && !rightDown_) RightPress(flags, point);
  int render;
  if (leftDown_ && rightDown_)
    render = BothDrag(flags, point);
  else if (rightDown_)
    render = RightDrag(flags, point);
  else if (leftDown_)
    render = LeftDrag(flags, point);
  else
    render = Hover(flags, point);
  // Must stay behind the handlers: pan, zoom and rotate measure their step from the previous
  // position, and storing the point earlier would make each step zero.
  lastPoint_ = point;
  if (render) RenderAndShow();
}

// dragMode_ alone decides what a drag does, so both buttons share one switch; RightPress has set
// window/level unless a label took the press.
int CShowImageDialog::RightDrag(std::uint32_t flags, platform::Point point) {
  return LeftDrag(flags, point);
}

int CShowImageDialog::MiddleDrag(std::uint32_t, platform::Point) { return 0; }

int CShowImageDialog::BothDrag(std::uint32_t, platform::Point) { return 0; }

int CShowImageDialog::LeftDrag(std::uint32_t flags, platform::Point point) {
  switch (dragMode_) {
    case kModeWindowLevel: {
      const float start[2] = {dragStart_.windowWidth, dragStart_.windowLevel};
      float values[2] = {current_.windowWidth, current_.windowLevel};
      ApplyDragGain(values, point, dragStartPoint_, lastPoint_, start);
      current_.windowWidth = values[0];
      current_.windowLevel = values[1];
      SetToolCursor(kModeWindowLevel, 1);
      // The flag covers exactly this one render and lets it reuse the resampled values, as only
      // their colouring changes. The result is 0 because the picture is already shown; 1 would
      // make OnMouseMove render it a second time, and without the shortcut.
      windowStep_ = true;
      RenderAndShow();
      windowStep_ = false;
      return 0;
    }
    case kModePan:
      PanBy(point);
      SetToolCursor(kModePan, 1);
      return 1;
    case kModeZoom: {
      const float f = ZoomDragFactor(lastPoint_, point);
      ZoomBy(f);
      // A factor of exactly 1 leaves the cursor as it was, so it does not flicker when the pointer
      // moves without zooming.
      if (f > 1.0f)
        SetCursorMode(kCursorZoomIn, 1);
      else if (f < 1.0f)
        SetCursorMode(kCursorZoomOut, 1);
      return 1;
    }
    case kModeRotate:
      RotateBy(point);
      SetToolCursor(kModeRotate, 1);
      return 1;
    case kModeLabels: {
      const int result = labels_.OnMouseMove(BuildViewContext(), flags, point);
      ApplyCursor();
      return result;
    }
    case kModeFrameBar:
      ScrubToPoint(point);
      SetToolCursor(kModeFrameBar, 1);
      return 1;
    case kModePixelTest:
      if (pixelTest_ != nullptr) PickPixelTestPoint(point);
      SetCursorMode(kCursorArrow, 0);
      return 1;
    default: SetCursorMode(kCursorArrow, 0); return 0;
  }
}

int CShowImageDialog::Hover(std::uint32_t flags, platform::Point point) {
  int render = 0;
  const int w = ViewWidth();
  // The strip runs along the right edge, its width scaled because the point is in device pixels.
  // Crossing its border asks for a render, as the frame bar appears and vanishes with it.
  const int onStrip = point.x >= w - Scaled(kFrameStripWidth, Scale()) && point.x <= w ? 1 : 0;
  if (onStrip != frameBarHover_) {
    frameBarHover_ = onStrip;
    render = 1;
  }
  // Worked out anew at each move, since LeftPress takes it as the mode of the next drag.
  hoverMode_ = kModeNone;
  const ViewContext context = BuildViewContext();
  // A label being placed gets every move before any hit test and is redrawn each time, so that it
  // follows the pointer.
  if (labels_.Current() != nullptr) {
    SetCursorMode(kCursorLabelPlace, 0);
    labels_.OnCurrentMouseMove(context, flags, point);
    ApplyCursor();
    hoverMode_ = kModeLabels;
    return 1;
  }
  const int part = labels_.HitTest(context, point);
  // A change of the part hit asks for a render, also when the pointer leaves a label; that last
  // redraw is why the no-hit case returns render and not 0.
  if (part != lastHitPart_) render = 1;
  lastHitPart_ = part;
  switch (part) {
    case kHitNone:
      // Labels come before the frame bar, and the bar before the sticky tool.
      if (frameBarThumb_.Contains(point)) {
        hoverMode_ = kModeFrameBar;
        SetCursorMode(kCursorFrameBar, 0);
        return 1;
      }
      SetToolCursor(stickyTool_, 0);
      return render;
    case kHitHandle: SetCursorMode(kCursorLabelHandle, 0); break;
    case kHitCaption: SetCursorMode(kCursorLabelCaption, 0); break;
    default: SetCursorMode(kCursorLabelBody, 0); break;
  }
  hoverMode_ = kModeLabels;
  return 1;
}

// A visible measuring panel gets the wheel instead of the frames. Otherwise a negative delta leads
// to the next frame and any other to the previous one. During a modal window the direction is
// stored but no step is made.
bool CShowImageDialog::OnMouseWheel(std::uint32_t, int delta, platform::Point) {
  if (cephPanel_ != nullptr && cephPanel_->IsWindowVisible()) {
    cephPanel_->OnWheel(delta);
    return true;
  }
  stepDirection_ = delta < 0 ? +1 : -1;
  if (!modalOpen_) StepFrame();
  return true;
}

// ---- commands and messages -------------------------------------------------------------------

void CShowImageDialog::OnCommand(int id, int code) {
  if (code != platform::BN_CLICKED) return;
  for (const auto& b : kLabelButtons) {
    if (b.button == id) {
      labels_.Create(b.kind);
      return;
    }
  }
  switch (id) {
    case kWindowLevel: PressStickyTool(kModeWindowLevel); return;
    case kPan: PressStickyTool(kModePan); return;
    case kZoom: PressStickyTool(kModeZoom); return;
    case kRotate: PressStickyTool(kModeRotate); return;
    case kFlip: FlipHorizontal(); return;
    case kPlay: TogglePlay(); return;
    case kReset: ResetView(); return;
    case kInfoMode: CycleInfoMode(); return;
    case kKeepLabels: ToggleKeepLabels(); return;
    case kDeleteAll:
      stickyTool_ = kModeNone;
      labels_.DeleteAll();
      RenderAndShow();
      return;
    case kConvolution:
      Settings().EnableConvolution = Settings().EnableConvolution ? 0 : 1;
      RenderAndShow();
      return;
    case kPresets:
      if (presetPopup_ != nullptr) {
        const platform::Rect button = ItemRect(kPresets);
        const platform::Point below = ClientToScreen({button.left, button.bottom});
        const int rows = static_cast<int>(presetPopup_->Names().size());
        // One row for each name, so 5 names give 5 * kRowHeight; an empty list still gets the
        // height of 3 rows.
        const int height = CWLListDialog::kRowHeight * (rows > 0 ? rows : 3);
        presetPopup_->MoveWindow({below.x, below.y, below.x + 60, below.y + height});
        presetPopup_->ShowWindow(true);
      }
      return;
    case kReturn: Hide(); return;
    case kCephalometric: {
      // The check-style button has toggled itself already.
      CButtonST* b = Button(kCephalometric);
      if (b != nullptr && b->GetCheck() != 0 && cephPanel_ != nullptr) {
        cephPanel_->ShowAt(CephPanelPlace());
        b->SetCheckState(1);
      } else {
        HideCephalometricPanel();
      }
      return;
    }
    default: OnToolCommand(id); return;
  }
}

// The window is hidden and not destroyed, so series, view and labels are still there when it is
// shown again. Playing is paused first, so that the running timer does not step frames unseen.
void CShowImageDialog::Hide() {
  if (playState_ == kPlaying) TogglePlay();
  // The marking steps belong to this showing: no undo reaches back into it after a return.
  if (signPanel_ != nullptr) signPanel_->ClearHistory();
  // The panels beside the viewer are windows of their own: they go with it.
  HidePanels();
  ShowWindow(false);
}

void CShowImageDialog::HidePanels() {
  if (presetPopup_ != nullptr && presetPopup_->isVisible()) presetPopup_->ShowWindow(false);
  HideCephalometricPanel();
  HideToolWindows();
}

// May be called at any time, also when the panel is already hidden, as each move or resize does
// through HidePanels. A render follows only if a landmark was being placed.
void CShowImageDialog::HideCephalometricPanel() {
  if (CButtonST* b = Button(kCephalometric)) b->SetCheckState(0);
  if (cephPanel_ == nullptr) return;
  if (cephPanel_->IsWindowVisible()) cephPanel_->ShowWindow(false);
  // The landmark tool goes with its panel (hidden by 1224, by its own "X" or with the viewer's
  // panels): later clicks act with the viewer's own tools.
  LabelInterface* landmarks = CephLandmarkLabel();
  if (CHeadCastMeasureDialog::PlacingFlag() != 0 ||
      (landmarks != nullptr && labels_.Current() == landmarks)) {
    cephPanel_->FinishPlacing(BuildViewContext());
    RenderAndShow();
  }
}

LabelInterface* CShowImageDialog::CephLandmarkLabel() const {
  return cephPanel_ != nullptr ? cephPanel_->GetLandmarkLabel() : nullptr;
}

// Works in logical screen coordinates. The measuring panel must exist; the caller tests this. The
// lowest edge of the three buttons counts as the bottom of the toolbar.
platform::Rect CShowImageDialog::CephPanelPlace() const {
  CHeadCastMeasureDialog::ViewerPlaces places;
  places.window = GetWindowRect();
  places.toolbarBottom = places.window.top;
  for (int id : {kReturn, kCephalometric, kPan}) {
    if (const QWidget* b = Item(id))
      places.toolbarBottom =
          std::max(places.toolbarBottom, b->mapToGlobal(QPoint(0, b->height())).y());
  }
  if (canvas_ != nullptr) {
    const QPoint topLeft = canvas_->mapToGlobal(QPoint(0, 0));
    // The strip width is not scaled here, unlike in Hover, because mapToGlobal gives logical units
    // and not device pixels.
    const int right = topLeft.x() + canvas_->width();
    places.frameStrip = {right - kFrameStripWidth, topLeft.y(), right,
                         topLeft.y() + canvas_->height()};
  } else {
    places.frameStrip = {places.window.right, places.window.top, places.window.right,
                         places.window.bottom};
  }
  const QScreen* shownOn = screen();
  const QRect a = shownOn != nullptr ? shownOn->availableGeometry() : QRect(0, 0, 1920, 1080);
  // Right and bottom are computed as origin plus size, since QRect::right() and bottom() lie one
  // short of that.
  places.available = {a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
  return CHeadCastMeasureDialog::PlaceBeside(places, cephPanel_->FullSize());
}

intptr_t CShowImageDialog::OnMessage(std::uint32_t msg, std::uintptr_t wParam,
                                     std::intptr_t lParam) {
  switch (msg) {
    case WM_LABEL_DELETE_AREA: {
      // The message brings no point, so lastPoint_ decides; OnLButtonUp stores it before it calls
      // the labels. With lParam 1 the area is shown, highlighted when the pointer is over it; with
      // 0 it disappears, and the selected label is deleted if the pointer was over it. Other
      // values change nothing.
      const bool over = DeleteArea().Contains(lastPoint_);
      if (lParam == 1) {
        deleteAreaState_ = over ? 2 : 1;
      } else if (lParam == 0) {
        deleteAreaState_ = 0;
        if (over) labels_.DeleteSelected();
      }
      return 0;
    }
    case WM_VIEWER_REDRAW: RenderAndShow(); return 0;
    case WM_CEPH_ACTION:
      if (cephPanel_ != nullptr) cephPanel_->OnViewerAction(wParam, lParam);
      return 0;
    case WM_LABEL_REGION_STATS:
      // The label redraws with its values when its call returns.
      UpdateRegionStatistics(labels_, static_cast<std::int32_t>(wParam), ShownSeries(), current_);
      return 0;
    case WM_PRESET_CHOSEN:
      if (presetPopup_ != nullptr) {
        const std::string name = presetPopup_->GetSelectedName();
        presetPopup_->ShowWindow(false);
        ApplyPreset(name);
      }
      return 0;
    // Messages not listed go to the tool handler and then to the base class as well, and the base
    // class gives the result.
    default: OnToolMessage(msg, wParam, lParam); return Dialog::OnMessage(msg, wParam, lParam);
  }
}

void CShowImageDialog::OnDrawItem(int, platform::DrawItemStruct& dis) {
  // The toolbar separators.
  if (dis.ctlType != platform::ODT_STATIC) return;
  const QImage separator = platform::LoadBitmap(kSeparatorBitmap);
  if (!separator.isNull()) {
    dis.dc.DrawIcon(0, 0, separator);
    return;
  }
  // Fallback line one pixel wide: an item 3 wide and 22 high with its top at 0 gets it at x = 3 /
  // 2 = 1, from y = 4 to 18.
  const int x = dis.rcItem.Width() / 2;
  dis.dc.FillRect({x, dis.rcItem.top + 4, x + 1, dis.rcItem.bottom - 4}, 0x5A5A5A);
}

void CShowImageDialog::OnSize(std::uint32_t, int, int) {
  // The panels are placed by screen position beside the viewer and do not follow it, so a resize
  // hides them, as a move does in OnMove.
  HidePanels();
  // A size change can arrive before OnInitDialog has made the canvas; there is nothing to render
  // then.
  if (canvas_ == nullptr) return;
  ResizeFrame();
  sharedImage_.Create(ViewWidth(), ViewHeight());
  RenderAndShow();
}

void CShowImageDialog::OnMove(int, int) { HidePanels(); }

void CShowImageDialog::OnClose() { Hide(); }

void CShowImageDialog::OnDestroy() {
  // Stopped here so that no tick steps and renders a frame while the window is being taken down.
  // Pausing never stops the timer, so it may still be running.
  if (playTimer_ != nullptr) playTimer_->stop();
}

}  // namespace vx
