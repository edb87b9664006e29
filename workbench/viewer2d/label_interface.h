// The 2D viewer's annotation labels: the interface every label kind implements, the part codes of
// their hit tests, and the base that stores points in image space, converts them through the
// ViewContext, owns the two captions and finishes a label into its manager.
//
// Ownership: the LabelManager creates, owns and deletes every label; a label holds a plain
// pointer to its manager, which outlives it. UI thread only: labels, the manager and the viewer
// run inside the viewer's message handling, and every notice a label sends to the viewer
// (ViewContext::window) is a synchronous SendMessage handled before the label's call returns.
// The manager defers deleting a label until the call that reached it has returned, so a label
// may delete itself (or the viewer may delete labels) from within a label call.
//
// Mouse results: non-zero means the label handled the event and the viewer renders again.
// Cursors: labels set mode and state of the manager's ViewCursorSet; the viewer shows that cursor
// after each call into the manager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "shared/buffers.h"
#include "workbench/viewer2d/label_text.h"
#include "workbench/viewer2d/view_context.h"

namespace platform {
class DrawDC;
}

namespace vx {

class LabelManager;

// What a hit test found under the pointer.
enum LabelHitPart : std::int32_t {
  kHitNone = 0,
  kHitHandle = 1,   // the hovered index is the handle number
  kHitCaption = 2,  // the user caption
  kHitBody = 3,
  kHitMeasure = 4,     // the measurement caption
  kHitStatistics = 5,  // the statistics text of the polygon family
  kHitLineOfTwo = 6,   // one line of a two-line label (the hovered index is the line)
};

// Label kind numbers, as the viewer's tools and the region-marking panel ask for them.
enum LabelKind : std::int32_t {
  kLabelArrow = 0,
  kLabelLine = 1,
  kLabelAngle = 2,
  kLabelCurve = 3,
  kLabelPolygon = 4,
  kLabelCrossLength = 5,
  kLabelMirror = 6,
  kLabelSign = 7,
  kLabelSignSL = 8,
  kLabelAutoGrowth = 9,
  kLabelAutoEraser = 10,
  kLabelEraser = 11,
  kLabelPencil = 12,
  kLabelFlagCutIn = 13,
  kLabelFlagCutOut = 14,
  kLabelLimitBoxA = 15,  // limit kinds without a class of their own
  kLabelLimitBoxB = 16,
  kLabelSignLimitCurve = 17,
  kLabelSignLimitPolygon = 18,
  kLabelHeadCastMeasure = 19,
};

// Mouse-key flag of the window messages: the left button is held.
inline constexpr std::uint32_t kMouseLeftButton = 0x0001;

class LabelInterface {
 public:
  virtual ~LabelInterface() = default;

  virtual int OnLButtonDown(const ViewContext& context, std::uint32_t flags,
                            platform::Point point) = 0;
  virtual int OnLButtonUp(const ViewContext& context, std::uint32_t flags,
                          platform::Point point) = 0;
  virtual int OnMouseMove(const ViewContext& context, std::uint32_t flags,
                          platform::Point point) = 0;
  // Never sent by the viewer; every kind answers 0.
  virtual int OnMouseWheel(const ViewContext& context, std::uint32_t flags, std::int16_t delta,
                           platform::Point point) = 0;
  virtual int OnRButtonUp(const ViewContext& context, std::uint32_t flags,
                          platform::Point point) = 0;
  virtual int OnRButtonDown(const ViewContext& context, std::uint32_t flags,
                            platform::Point point) = 0;
  virtual int OnLButtonDblClk(const ViewContext& context, std::uint32_t flags,
                              platform::Point point) = 0;
  // Draws into the DC (the viewer has selected the font); 1 when something was drawn.
  virtual int Draw(const ViewContext& context, platform::DrawDC& dc) = 0;
  virtual LabelHitPart HitTest(const ViewContext& context, platform::Point point) = 0;
  virtual std::int32_t GetId() const = 0;
  virtual platform::Rect GetCaptionRect() const = 0;
  // A non-empty text sets the caption (placed where its box is); an empty one restores the
  // placeholder.
  virtual void SetCaption(const std::string& text) = 0;
  // Empty while the caption is not set.
  virtual std::string GetCaption() const = 0;
  virtual void SetStatistics(float maximum, float minimum, float mean) = 0;
  virtual std::int32_t GetFrameIndex() const = 0;
  virtual std::int32_t GetKind() const = 0;
  virtual bool IsOnFrame(std::int32_t frame) const = 0;
  // Region kinds: their byte mask over the label's bounding rectangle (255 outside, 0 inside,
  // 128 the outline) with its origin in view coordinates written to origin[3]; else null.
  virtual const DibBuffer* GetRegion(float* origin) = 0;
  // 0: the series is CT (statistics in HU); anything else: grey scale.
  virtual void SetModalityCode(std::int32_t code) = 0;
  // Mirror kind: its two handle points and 0; others -1.
  virtual int GetMirrorLine(platform::Point* ends) const = 0;
  // The cephalometric landmark-set kind's slots; the others ignore them.
  virtual void SetCurrentLandmark(std::int32_t row) = 0;
  virtual int SetHighlightedMeasure(std::int32_t index) = 0;
  virtual void SetPlacementMode(std::int32_t mode) = 0;
  virtual void SetState(std::int32_t state) = 0;
  virtual int GetLandmarkPoint(std::int32_t landmark, Point3* point) const = 0;
  virtual void SetMeasureLandmarks(std::int32_t measureKind, const Point3* points,
                                   std::int32_t count, std::int32_t measureIndex) = 0;
  virtual void BeginMeasure(std::int32_t measureKind, std::int32_t measureIndex) = 0;
  virtual int GetHighlightedMeasure() const = 0;
};

class LabelBase : public LabelInterface {
 public:
  // States.
  static constexpr std::int32_t kStateNew = 0;       // created, no point yet
  static constexpr std::int32_t kStateCreating = 1;  // collecting points, the current label
  static constexpr std::int32_t kStateFinished = 2;  // listed, bound to a frame

  // "[ 右击编辑 ]", the user caption's text until it is set.
  static const char* const kCaptionPlaceholder;

  // Takes the manager's next id. `manager` must not be null and must outlive the label.
  LabelBase(LabelManager* manager, std::int32_t kind);
  ~LabelBase() override = default;
  LabelBase(const LabelBase&) = delete;
  LabelBase& operator=(const LabelBase&) = delete;

  int OnLButtonDown(const ViewContext&, std::uint32_t, platform::Point) override { return 0; }
  int OnLButtonUp(const ViewContext&, std::uint32_t, platform::Point) override { return 0; }
  int OnMouseMove(const ViewContext&, std::uint32_t, platform::Point) override { return 0; }
  int OnMouseWheel(const ViewContext&, std::uint32_t, std::int16_t, platform::Point) override {
    return 0;
  }
  int OnRButtonUp(const ViewContext&, std::uint32_t, platform::Point) override { return 0; }
  // A press on the shown user caption asks the viewer to edit it (WM_LABEL_EDIT_CAPTION).
  int OnRButtonDown(const ViewContext& context, std::uint32_t flags,
                    platform::Point point) override;
  int OnLButtonDblClk(const ViewContext&, std::uint32_t, platform::Point) override { return 0; }
  int Draw(const ViewContext&, platform::DrawDC&) override { return 0; }
  LabelHitPart HitTest(const ViewContext& context, platform::Point point) override;
  std::int32_t GetId() const override { return id_; }
  platform::Rect GetCaptionRect() const override { return caption_.Box(); }
  void SetCaption(const std::string& text) override;
  std::string GetCaption() const override;
  void SetStatistics(float, float, float) override {}
  std::int32_t GetFrameIndex() const override { return frameIndex_; }
  std::int32_t GetKind() const override { return kind_; }
  bool IsOnFrame(std::int32_t frame) const override { return frame == frameIndex_; }
  const DibBuffer* GetRegion(float*) override { return nullptr; }
  void SetModalityCode(std::int32_t code) override { modalityCode_ = code; }
  int GetMirrorLine(platform::Point*) const override { return -1; }
  void SetCurrentLandmark(std::int32_t) override {}
  int SetHighlightedMeasure(std::int32_t) override { return 0; }
  void SetPlacementMode(std::int32_t) override {}
  void SetState(std::int32_t state) override { state_ = state; }
  int GetLandmarkPoint(std::int32_t, Point3*) const override { return -1; }
  void SetMeasureLandmarks(std::int32_t, const Point3*, std::int32_t, std::int32_t) override {}
  void BeginMeasure(std::int32_t, std::int32_t) override {}
  int GetHighlightedMeasure() const override { return -1; }

  // The label is the manager's selected one.
  bool IsSelected() const;
  // Appends the image point of a screen point given in floats.
  void AddPointF(const ViewContext& context, const Point3& screen);
  void AddScreenPoint(const ViewContext& context, platform::Point point);
  // Replaces image point `index`; nothing when index is not below the point count.
  void SetScreenPoint(const ViewContext& context, platform::Point point, std::int32_t index);
  void ScreenToImage(const ViewContext& context, platform::Point point, Point3* image) const;
  // A circle of radius 2 around every handle point.
  void DrawHandles(platform::DrawDC& dc) const;
  // Edits the part hovered at the press; the base edits nothing.
  virtual LabelHitPart OnDrag(const ViewContext& context, platform::Point point);
  // Finishes the label: state 2, bound to the context's frame, listed and selected.
  virtual void Commit(const ViewContext& context);
  // The label is not on the screen (the manager did not draw it, being on another frame):
  // it forgets the geometry of its last draw, so it takes no hits and shows no highlight until
  // it is drawn again.
  void Conceal();

  std::int32_t State() const { return state_; }
  std::int32_t ModalityCode() const { return modalityCode_; }
  LabelHitPart HoveredPart() const { return hoveredPart_; }
  std::int32_t HoveredIndex() const { return hoveredIndex_; }
  const std::vector<Point3>& ImagePoints() const { return imagePoints_; }
  const std::vector<platform::Point>& HandlePoints() const { return handlePoints_; }
  const LabelText& Caption() const { return caption_; }
  const LabelText& MeasureCaption() const { return measureCaption_; }
  LabelManager* Manager() const { return manager_; }

  // Millimetres per image pixel along a row (column spacing, x) and down a column (row
  // spacing, y): the series' two spacings, or the context's pixel spacing both ways without a
  // series.
  static void SpacingOf(const ViewContext& context, float* columnMm, float* rowMm);
  // The distance in millimetres between two image points, each axis with its own spacing.
  static float LengthInMm(const ViewContext& context, const Point3& a, const Point3& b);
  // Square millimetres of an area given in square image pixels.
  static float AreaInMm2(const ViewContext& context, double pixels);

 protected:
  // Recomputes the screen points and the rounded handle points from the image points (every
  // draw starts with this, so hit tests use the geometry of the last draw).
  void ProjectPoints(const ViewContext& context);
  // Adds a screen displacement, taken into image space, to every image point.
  void TranslateBy(const ViewContext& context, int dx, int dy);
  // Sets mode and state of the manager's cursor set, when it has one.
  void SetCursor(std::int32_t mode, std::int32_t pressed) const;
  // The cursor of a part: handle 12; caption 16 (11 pressed); body, measurement caption,
  // statistics and a line 11; nothing for no part.
  virtual void SetPartCursor(LabelHitPart part, bool pressed) const;
  // The finished label's answer to a left press: a hit selects it and shows the pressed
  // cursor of the part (1); a miss gives 0.
  int PressFinished(const ViewContext& context, platform::Point point);
  // The finished label's answer to a move: the selected label with the left button held edits
  // the part hovered at the press (OnDrag) and keeps the pressed cursor; otherwise the cursor of
  // the hovered part and 0.
  int MoveFinished(const ViewContext& context, std::uint32_t flags, platform::Point point);

  // Grab distances and handle circles grow with the screen's pixel ratio, so they keep their
  // size on a HiDPI screen: the squared-distance factor and the handle radius (4 at ratio 1).
  static float GrabScale(const ViewContext& context);
  static int HandleRadius(const ViewContext& context);
  // The first of the first `count` handle points within a squared distance below 5 of the
  // point, -1 none.
  std::int32_t FindHandle(const ViewContext& context, platform::Point point,
                          std::size_t count) const;
  // The first segment of the handle polyline near the point (NearSegment), -1 none.
  std::int32_t FindSegment(const ViewContext& context, platform::Point point) const;
  // The point lies within a squared distance of 4 of the segment.
  static bool NearSegment(const ViewContext& context, platform::Point a, platform::Point b,
                          platform::Point point);
  // Circles of the handle radius around the points, black pen, hollow or filled.
  static void DrawHandleCircles(const ViewContext& context, platform::DrawDC& dc,
                                const platform::Point* points, std::size_t count,
                                platform::COLORREF fill = kNoFill);
  static constexpr platform::COLORREF kNoFill = 0xFFFFFFFFu;
  // Sends a notice to the viewer; 0 without a window.
  std::intptr_t Notify(const ViewContext& context, std::uint32_t message, std::uintptr_t wParam,
                       std::intptr_t lParam) const;

  std::int32_t state_ = kStateNew;
  std::int32_t kind_ = -1;
  std::int32_t id_ = -1;
  std::int32_t frameIndex_ = -1;
  LabelText caption_;
  LabelText measureCaption_;
  std::vector<Point3> imagePoints_;
  std::int32_t hoveredIndex_ = -1;
  LabelHitPart hoveredPart_ = kHitNone;
  std::vector<Point3> screenPoints_;
  std::vector<platform::Point> handlePoints_;
  LabelManager* manager_ = nullptr;
  std::int32_t modalityCode_ = -1;
};

}  // namespace vx
