// Every 3D measurement or annotation label of a workstation canvas answers this interface: the
// label manager routes the views' mouse events to it, the views ask it to draw in their GL and
// GDI passes, and the render host and its dialogs reach it through label and type commands.
// LabelBase (label_base.h) gives every operation its default; the label families override what
// they need.
//
// Contract: UI thread only. Canvas points are client pixels, y down. Volume-mode labels hold
// volume points, screen-mode labels canvas NDC (z 0). Point lists are a count plus packed
// Point3 values owned by the label; they stay valid until the label's points change. Labels are
// owned and deleted by their LabelManager only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/geometry.h"
#include "shared/buffers.h"

namespace platform {
class DrawDC;
class XmlElement;
}  // namespace platform

namespace vx::tridex {

using vx::Point3;

class WindowInterface;
class LabelHost;
class Label3DShape;
class Label3DShapeOneLine;
struct LabelPickContext;
struct TextStyle;
struct CprParameters;

// Line or point style of a label (colours 0..1).
struct LabelStyle {
  float normalColor[3] = {0.0f, 1.0f, 0.0f};
  float normalSize = 1.0f;
  float hoverColor[3] = {1.0f, 1.0f, 0.0f};
  float hoverSize = 2.0f;
};

class LabelInterface {
 public:
  virtual ~LabelInterface() = default;

  // Mouse events of the view the user works in; each returns a changed flag.
  virtual int OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                            platform::Point point) = 0;
  virtual int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) = 0;
  virtual int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) = 0;
  virtual int OnMouseWheel(WindowInterface* window, std::uint32_t flags, int delta,
                           platform::Point point) = 0;
  virtual int OnRButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) = 0;
  virtual int OnRButtonDown(WindowInterface* window, std::uint32_t flags,
                            platform::Point point) = 0;
  virtual int DrawGdi(WindowInterface* window, platform::DrawDC& dc) = 0;
  virtual void DrawGl(WindowInterface* window) = 0;
  virtual int HitTestPart(const LabelPickContext& context, platform::Point point) = 0;
  virtual bool PickForEdit(WindowInterface* window, platform::Point point, int& index) = 0;
  virtual bool SetPoints(int count, const Point3* points) = 0;
  virtual void Finish() = 0;
  virtual void SetShowProperty(int mask) = 0;
  virtual bool IsVisibleIn(const WindowInterface* window) const = 0;
  virtual int GetType() const = 0;
  virtual int GetCreateWindowId() const = 0;
  virtual void SetCreateWindow(int index) = 0;
  virtual const Point3* GetPoints(int& count) const = 0;
  virtual const Point3* GetSecondaryPoints(int& count) const = 0;
  virtual void NotifyHost(int eventCode, WindowInterface* window) = 0;
  virtual int PublishPoints(WindowInterface* window) = 0;
  virtual void SetHost(LabelHost* host) = 0;
  virtual void SetCrossSectionWindow(int index) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual bool IsVisible() const = 0;
  virtual int SetPoint(int index, const Point3& point) = 0;
  virtual void ReservePoints(int count) = 0;
  virtual bool SetTimePoints(int count, const float* values) = 0;
  virtual bool SetTimePoint(int index, const Point3& value) = 0;
  virtual const float* GetTimePoints() const = 0;
  virtual void CompleteShape() = 0;
  virtual void SetShapeParameter(double value) = 0;
  virtual int GetCrossSectionWindow() const = 0;
  virtual void SetState(int state) = 0;
  virtual void RemoveLineAtCurrentSlice() = 0;
  virtual void RemoveLine(int index) = 0;
  virtual int GetLineCount() const = 0;
  virtual Label3DShapeOneLine* GetLineForWindow(WindowInterface* window) = 0;
  virtual Label3DShapeOneLine* GetLine(int index) = 0;
  virtual void AddLine(Label3DShapeOneLine* line) = 0;
  virtual void RebuildCurve() = 0;
  virtual void SavePoints() = 0;
  virtual void RestorePoints() = 0;
  virtual const float* GetShapeColor() const = 0;
  virtual float GetShapeAlpha() const = 0;
  virtual int CountShapeCells() const = 0;
  virtual void ApplyCellValues(const float* values, int count) = 0;
  virtual void SaveXml(platform::XmlElement& element) const = 0;
  virtual void LoadXml(const platform::XmlElement& element) = 0;
  virtual void SetCurveMode(int mode) = 0;
  // 0 line, 1 point; null for other values.
  virtual LabelStyle* GetStyle(int kind) = 0;
  virtual void AppendPoint(const Point3& point) = 0;
  virtual int ReservedQuery() = 0;
  virtual void SetShape(Label3DShape* shape) = 0;
  virtual Label3DShape* GetShape() const = 0;
  virtual bool IsComposite() const = 0;
  virtual const float* GetCreateWindowMatrix() = 0;
  virtual void ReservedHookA() = 0;
  virtual void ReservedHookB() = 0;
  virtual void SetMessageText(std::string_view text) = 0;
  virtual void PostMessageText() = 0;
  virtual void SetTextFont(float x, float y) = 0;
  virtual int EditCprPoint(int op, int a, int b) = 0;
  virtual const CprParameters* GetCprParameters() const = 0;
  virtual void SetCprOption(int value) = 0;
  virtual bool GetCurveFrame(float arcLength, Point3& point, Point3& direction) = 0;
  virtual const GrowArray<Point3>* GetCurvePoints() const = 0;
  virtual bool SuppressesMouseMove() const = 0;
  virtual int GetState() const = 0;
  virtual Label3DShapeOneLine* FindLineAtDepth(float z) = 0;
  virtual void RemoveLastPoint() = 0;
  virtual void SetEyePoint(const Point3& point) = 0;
  virtual void FinishFromCommand() = 0;
  virtual const TextStyle& GetTextStyle() const = 0;
  virtual const TextStyle& GetTextStyle2() const = 0;
  virtual bool ShouldAddToList() const = 0;
  virtual void SetWindowTypeMask(int mask) = 0;
  virtual int GetId() const = 0;
  virtual void SetId(int id) = 0;
  virtual bool GetBatchCorners(Point3* corners) = 0;
  virtual bool GetBatchPlaneMatrix(float* out) = 0;
  virtual bool GetCreateWindowViewMatrix(float* out) = 0;
  virtual void SetBatchEnabled(bool enabled) = 0;
  virtual int StepBatchIndex(int step) = 0;
  virtual int GetBatchSliceCount() const = 0;
  virtual void BeginBatch() = 0;
  virtual void EndBatch() = 0;
  virtual float GetTotalLength() const = 0;
  virtual float GetBatchThickness() const = 0;
  virtual float GetBatchSpacing() const = 0;
  virtual bool GetBatchDirection(Point3& direction) = 0;
  virtual int SetParameter(double value, int kind, std::string_view text) = 0;
  virtual int GetBatchMode() const = 0;
  virtual void ResetBatchCountdown() = 0;
  virtual int GetValueProfile(float* out, int count) = 0;
  virtual int StepBatch(int direction) = 0;
  virtual int CopyPoints(int mode, GrowArray<Point3>& out) = 0;
  virtual int AddMember(int id) = 0;
  virtual int RemoveMember(int id) = 0;
  virtual int RemoveMemberAt(int index) = 0;
  virtual int ClearMembers() = 0;
  virtual void SetGroupMode(int mode) = 0;
  virtual int SetUserMask(int mask) = 0;
  virtual int GetUserMask() const = 0;
  virtual float GetLength() const = 0;
  virtual float GetAngleDegrees() const = 0;
  virtual int GetCoordinateMode() const = 0;
  virtual int GetBatchIndex() const = 0;
  virtual int GetBatchSliceCount2() const = 0;
  virtual void SetBatchIndex(int index) = 0;
  virtual platform::Rect GetTextRect() const = 0;
  virtual std::string GetText() const = 0;
  virtual void SetText(std::string_view text) = 0;
  virtual int ResetTextPositions() = 0;
  virtual void SetTubeDiameter(float value) = 0;
  // The cross-section positions along the path (arc lengths, millimetres, in view order) and the
  // active one's index among them; -1 keeps the highlighted index.
  virtual void SetProfile(const float* values, int count, int index) = 0;
  virtual void SetPointsDepth(float z) = 0;
  virtual int GetProfileIndex() const = 0;
  virtual float GetNerveDiameter() const = 0;
  virtual void SetName(std::string_view name) = 0;
  virtual std::string GetName() const = 0;
  virtual void RemoveLastPointAndResume() = 0;
  virtual void ResumeEditing() = 0;
};

}  // namespace vx::tridex
