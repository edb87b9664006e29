// The state every 3D label shares and the default of every LabelInterface operation: type and
// state machine, window binding and visibility filter, styles, the two text boxes, the point
// lists and the id; the canvas/NDC conversions, the hover test, the messages to the host window
// and the end of creation.
//
// Contract: UI thread only. A label belongs to one LabelManager, which deletes it; the manager
// and the host are not owned. Messages to the host window are sent (platform::SendMessage, run
// at once); their handlers may create or delete labels, so every operation that sends keeps the
// manager's dispatch open while it runs, and deletions wait until it ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/buffers.h"
#include "workstation/labels/label_interface.h"
#include "workstation/labels/label_text.h"
#include "workstation/render/image_buffer.h"
#include "workstation/render/view_styles.h"

namespace vx::tridex {

class LabelManager;

// Canvas pixel (y down) to canvas NDC and back, for a canvas of w x h pixels.
float CanvasToNdcX(int px, int w);
float CanvasToNdcY(int py, int h);
platform::Point NdcToCanvas(float x, float y, int w, int h);

// The label type numbers with a class built so far.
inline constexpr int kLabelTypePoint = 1;
inline constexpr int kLabelTypeKalvorTool = 16;
inline constexpr int kLabelTypePointValueMeasure = 23;
inline constexpr int kLabelTypeCurveCircleValueMeasure = 24;
inline constexpr int kLabelTypePointCross = 36;
inline constexpr int kLabelTypeGrowSeed = 38;
inline constexpr int kLabelTypeCount = 49;  // 0..48

// Parts found by the pick of the last edit.
inline constexpr int kHitPartPoint = 8;
inline constexpr int kHitPartWhole = 9;

// Permission bits of userMask.
inline constexpr int kUserMaskDrag = 2;
inline constexpr int kUserMaskPick = 8;

class LabelBase : public LabelInterface {
 public:
  explicit LabelBase(LabelManager* manager);
  ~LabelBase() override = default;
  LabelBase(const LabelBase&) = delete;
  LabelBase& operator=(const LabelBase&) = delete;

  // ---- LabelInterface defaults ----
  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(WindowInterface*, std::uint32_t, platform::Point) override { return 0; }
  int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseWheel(WindowInterface*, std::uint32_t, int, platform::Point) override { return 0; }
  int OnRButtonUp(WindowInterface*, std::uint32_t, platform::Point) override { return 0; }
  int OnRButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int DrawGdi(WindowInterface*, platform::DrawDC&) override { return 0; }
  void DrawGl(WindowInterface*) override {}
  int HitTestPart(const LabelPickContext&, platform::Point) override {
    partCode_ = 0;
    return 0;
  }
  bool PickForEdit(WindowInterface*, platform::Point, int&) override { return false; }
  bool SetPoints(int, const Point3*) override { return false; }
  void Finish() override;
  void SetShowProperty(int mask) override { showProperty_ = mask; }
  bool IsVisibleIn(const WindowInterface* window) const override;
  int GetType() const override { return type_; }
  int GetCreateWindowId() const override { return createWndId_; }
  void SetCreateWindow(int index) override;
  const Point3* GetPoints(int& count) const override {
    count = 0;
    return nullptr;
  }
  const Point3* GetSecondaryPoints(int& count) const override {
    count = 0;
    return nullptr;
  }
  void NotifyHost(int eventCode, WindowInterface* window) override;
  int PublishPoints(WindowInterface* window) override;
  void SetHost(LabelHost* host) override { host_ = host; }
  void SetCrossSectionWindow(int) override {}
  void SetVisible(bool visible) override { isShow_ = visible; }
  bool IsVisible() const override { return isShow_; }
  int SetPoint(int, const Point3&) override { return -1; }
  void ReservePoints(int) override {}
  bool SetTimePoints(int, const float*) override { return false; }
  bool SetTimePoint(int, const Point3&) override { return false; }
  const float* GetTimePoints() const override { return nullptr; }
  void CompleteShape() override {}
  void SetShapeParameter(double) override {}
  int GetCrossSectionWindow() const override { return -1; }
  void SetState(int) override {}
  void RemoveLineAtCurrentSlice() override {}
  void RemoveLine(int) override {}
  int GetLineCount() const override { return 0; }
  Label3DShapeOneLine* GetLineForWindow(WindowInterface*) override { return nullptr; }
  Label3DShapeOneLine* GetLine(int) override { return nullptr; }
  void AddLine(Label3DShapeOneLine*) override {}
  void RebuildCurve() override {}
  void SavePoints() override;
  void RestorePoints() override;
  const float* GetShapeColor() const override;
  float GetShapeAlpha() const override { return 1.0f; }
  int CountShapeCells() const override { return 0; }
  void ApplyCellValues(const float*, int) override {}
  void SaveXml(platform::XmlElement& element) const override;
  void LoadXml(const platform::XmlElement& element) override;
  void SetCurveMode(int) override {}
  LabelStyle* GetStyle(int kind) override;
  void AppendPoint(const Point3&) override {}
  int ReservedQuery() override { return 0; }
  void SetShape(Label3DShape* shape) override { shape_ = shape; }
  Label3DShape* GetShape() const override { return shape_; }
  bool IsComposite() const override { return false; }
  const float* GetCreateWindowMatrix() override;
  void ReservedHookA() override {}
  void ReservedHookB() override {}
  void SetMessageText(std::string_view text) override { messageText_ = std::string(text); }
  void PostMessageText() override;
  void SetTextFont(float x, float y) override {
    textScale_[0] = x;
    textScale_[1] = y;
  }
  int EditCprPoint(int, int, int) override { return 0; }
  const CprParameters* GetCprParameters() const override { return nullptr; }
  void SetCprOption(int) override {}
  bool GetCurveFrame(float, Point3&, Point3&) override { return false; }
  const GrowArray<Point3>* GetCurvePoints() const override { return nullptr; }
  bool SuppressesMouseMove() const override { return false; }
  int GetState() const override { return state_; }
  Label3DShapeOneLine* FindLineAtDepth(float) override { return nullptr; }
  void RemoveLastPoint() override {}
  void SetEyePoint(const Point3&) override {}
  void FinishFromCommand() override {}
  const TextStyle& GetTextStyle() const override { return textStyle_; }
  const TextStyle& GetTextStyle2() const override { return textStyle2_; }
  bool ShouldAddToList() const override { return true; }
  void SetWindowTypeMask(int mask) override { windowTypeMask_ = mask; }
  int GetId() const override { return createId_; }
  void SetId(int id) override { createId_ = id; }
  bool GetBatchCorners(Point3*) override { return false; }
  bool GetBatchPlaneMatrix(float* out) override;
  bool GetCreateWindowViewMatrix(float* out) override;
  void SetBatchEnabled(bool) override {}
  int StepBatchIndex(int) override { return 0; }
  int GetBatchSliceCount() const override { return 0; }
  void BeginBatch() override {}
  void EndBatch() override {}
  float GetTotalLength() const override { return 0.0f; }
  float GetBatchThickness() const override { return 0.0f; }
  float GetBatchSpacing() const override { return 0.0f; }
  bool GetBatchDirection(Point3&) override { return false; }
  int SetParameter(double, int, std::string_view) override { return -2; }
  int GetBatchMode() const override { return 0; }
  void ResetBatchCountdown() override {}
  int GetValueProfile(float*, int) override { return 0; }
  int StepBatch(int) override { return 0; }
  int CopyPoints(int, GrowArray<Point3>&) override { return 0; }
  int AddMember(int) override { return -1; }
  int RemoveMember(int) override { return -1; }
  int RemoveMemberAt(int) override { return -1; }
  int ClearMembers() override { return -1; }
  void SetGroupMode(int) override {}
  int SetUserMask(int mask) override;
  int GetUserMask() const override { return userMask_; }
  float GetLength() const override { return 0.0f; }
  float GetAngleDegrees() const override { return 0.0f; }
  int GetCoordinateMode() const override { return coordMode_; }
  int GetBatchIndex() const override { return 0; }
  int GetBatchSliceCount2() const override { return 0; }
  void SetBatchIndex(int) override {}
  platform::Rect GetTextRect() const override { return text_.rect; }
  std::string GetText() const override;
  void SetText(std::string_view text) override;
  int ResetTextPositions() override;
  void SetTubeDiameter(float) override {}
  void SetProfile(const float*, int, int) override {}
  void SetPointsDepth(float) override {}
  int GetProfileIndex() const override { return -1; }
  float GetNerveDiameter() const override { return 0.0f; }
  void SetName(std::string_view) override {}
  std::string GetName() const override { return {}; }
  void RemoveLastPointAndResume() override {}
  void ResumeEditing() override { state_ = 1; }

  // ---- appended by LabelBase ----
  // Volume mode where the window picks volume points (filter 1), screen mode elsewhere.
  virtual void BindToWindow(WindowInterface* window, std::uint32_t flags, platform::Point point);
  // Name of the types 1..20 and 22..24; empty for every other type.
  virtual std::string GetTypeName(int type) const;
  // Style values from "a,b/c|d\e，f" text; returns how many were applied (see the source).
  virtual int SetStyleFromText(int kind, std::string_view text);
  virtual void ReservedHookC() {}
  virtual void ReservedHookD() {}
  virtual bool IsSelected() const;
  virtual void MovePoint(WindowInterface* window, platform::Point point, int index);
  virtual int SetCustomText(std::string_view text);
  virtual int SetPenWidth(int width) {
    penWidth_ = width;
    return 1;
  }
  virtual void ApplyGlStyle(int part, int kind);
  virtual int DragStep(WindowInterface*, platform::Point) { return 0; }
  virtual int ComputeValueStatistics() { return 0; }
  virtual int ComputeValueStatistics2() { return 0; }
  virtual bool IsWindowTypeAllowed(const WindowInterface* window) const;
  virtual int UpdateHover(WindowInterface* window, platform::Point point);
  virtual void AddPointAt(WindowInterface* window, platform::Point point);
  // Mouse move while a traced label is being drawn: state 0 takes the first point off the press
  // point, state 1 adds points while drawing by drag. Returns -1 in the other states, which the
  // caller handles.
  int TraceDrawingMove(WindowInterface* window, const LabelPickContext& context, bool leftHeld,
                       platform::Point point, int drawingMode);
  virtual void CommitToManager();

  // ---- shared helpers ----
  LabelManager* Manager() const { return manager_; }
  // The label's host, else its manager's (one host per canvas).
  LabelHost* Host() const;
  int CanvasWidth() const;
  int CanvasHeight() const;
  float CanvasToNdcXOf(int px) const { return CanvasToNdcX(px, CanvasWidth()); }
  float CanvasToNdcYOf(int py) const { return CanvasToNdcY(py, CanvasHeight()); }
  platform::Point NdcToCanvasOf(float x, float y) const {
    return NdcToCanvas(x, y, CanvasWidth(), CanvasHeight());
  }
  bool MapPoint(Point3& out, platform::Point point, WindowInterface* window);
  bool ProjectPointerToNdc(const WindowInterface* window, Point3& out, platform::Point point,
                           const Point3* reference) const;
  bool PickPointInWindow(WindowInterface* window, Point3& out, platform::Point point,
                         const Point3* reference);
  void FinishCreation();
  // The host command number of our type; -1 above 48.
  int HostCommandNumber() const;

  // Read access for tests and the families.
  bool IsHovered() const { return hovered_; }
  int HoverPoint() const { return hoverPoint_; }
  int HitPart() const { return hitPart_; }
  int ShowProperty() const { return showProperty_; }
  bool NeedAddToLabelList() const { return needAddToLabelList_; }
  bool CreateWindowNormalSet() const { return createWndNormalSet_; }
  const LabelStyle& LineStyle() const { return lineStyle_; }
  const LabelStyle& PointStyle() const { return pointStyle_; }
  LabelText& Text() { return text_; }
  LabelText& Text2() { return text2_; }
  const GrowArray<Point3>& PointList() const { return points_; }
  const GrowArray<Point3>& SavedPointList() const { return savedPoints_; }
  const std::string& MessageText() const { return messageText_; }
  int PenWidth() const { return penWidth_; }
  int PointsToFinish() const { return pointsToFinish_; }

 protected:
  // Sends to the host window with the manager's dispatch held open; 0 without a window.
  std::intptr_t SendToHost(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
  void SelectCursor(const WindowInterface* window, int tool, int subState) const;
  // The window of the host's list at this index, or null.
  WindowInterface* WindowAt(int index) const;
  void CaptureCreateWindowNormal(int index);
  // Reads the common attributes and styles; false when the element is null.
  bool LoadCommonXml(const platform::XmlElement& element);

  std::int32_t type_ = -1;
  std::int32_t state_ = 0;
  std::int32_t createWndId_ = -1;
  std::int32_t showProperty_ = 0x7fff;
  std::int32_t userMask_ = 0x7fff;
  bool isShow_ = true;
  bool needAddToLabelList_ = true;
  LabelStyle lineStyle_;
  LabelStyle pointStyle_;
  TextStyle textStyle_;
  TextStyle textStyle2_;
  std::int32_t createId_ = -1;
  std::int32_t hitPart_ = -1;
  LabelManager* manager_;
  LabelHost* host_ = nullptr;
  ImageBuffer regionMask_;
  Label3DShape* shape_ = nullptr;
  // Uncaptured, the normal reads as the z axis rather than whatever memory held.
  float createWndNormal_[3] = {0.0f, 0.0f, 1.0f};
  bool createWndNormalSet_ = false;
  GrowArray<Point3> points_;
  GrowArray<Point3> savedPoints_;
  std::int32_t hoverPoint_ = -1;
  GrowArray<Point3> outlinePoints_;
  GrowArray<platform::Point> outlinePixels_;
  std::int32_t partCode_ = 0;
  std::int32_t partIndex_ = -1;
  LabelText text_;
  LabelText text2_;
  std::int32_t penWidth_ = 1;
  std::int32_t pointsToFinish_ = -1;
  std::int32_t coordMode_ = -1;
  std::int32_t windowTypeMask_ = 0x7FFFFFFF;
  bool hovered_ = false;
  Point3 pressPoint_;
  float rubberBand_[2] = {0.0f, 0.0f};
  Point3 pointerPoint_;
  std::string messageText_;
  float textScale_[2] = {0.01f, 0.01f};
};

}  // namespace vx::tridex
