// The dental CPR path tools. LabelCprToolForTooth is the path along a dental arch: besides the
// path it shows, on the slice view, the band of the tube diameter around it and the markers of
// the cross-section positions (the profile) across it; a click on it moves the cross-section
// views to that place. LabelCprToolForNerve is the path along a nerve canal: several exist, one
// is the current nerve (CurrentNerveToolId), each has a name and is drawn in the workstation's
// nerve colours, and they answer the pointer only while NerveToolActive is 1. Both show the
// profile as ticks in their CPR view. In a CPR view both take the pointer only while
// CprProfileTicksShown is 1 (a hidden curve is not hit there); in a CPR view of CPR mode 2 a
// click on the shown tooth path moves the cross-section views to the clicked place.
//
// Contract: as LabelCprTool. ResumeEditing hands the nerve back to the manager as its current
// label (LabelManager::ResumeLabel): the previous current label is deleted then, but only after
// every handler on the stack has returned. The globals are the UI thread's.
#pragma once

#include <cstdint>
#include <string>

#include "workstation/labels/cpr_path_tool.h"

namespace vx::tridex {

inline constexpr int kLabelTypeCprToolForTooth = 43;
inline constexpr int kLabelTypeCprToolForNerve = 44;

// Workstation-wide switches of the dental workflows (the render host sets them).
// 0: nerve tools ignore the pointer and hide in MPR (the canvas's "NerveToolsActive").
extern std::int32_t NerveToolActive;
extern std::int32_t CprProfileTicksShown;  // 1: CPR views draw the path and profile ticks
extern float ProfileTickAngle;             // radians, about the CPR view's z axis
// The nerve colours (bytes), taken by every nerve tool at construction. The start-up reads
// "NerveToolColorNormal"/"NerveToolColorSelect" into these.
extern std::uint8_t NerveToolColorNormal[3];
extern std::uint8_t NerveToolColorSelect[3];
// Serial number of the last nerve tool built in this process (names "神经曲线-%d").
extern std::int32_t NerveToolSerialCounter;

// What the tooth and nerve tools share: the tube radius, the profile and its selected index, the
// CPR view drawing with the profile ticks, and the rules of CPR mode 2 (never hovered or dragged).
class LabelCprProfileTool : public LabelCprTool {
 public:
  explicit LabelCprProfileTool(LabelManager* manager);

  int OnMouseWheel(WindowInterface*, std::uint32_t, int, platform::Point) override { return 0; }
  int OnRButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  bool PickForEdit(WindowInterface* window, platform::Point point, int& index) override;
  bool IsVisibleIn(const WindowInterface* window) const override;
  void SetTubeDiameter(float value) override { tubeRadius_ = value * 0.5f; }
  void SetPointsDepth(float z) override;
  int GetProfileIndex() const override { return selectedProfile_; }
  int DragStep(WindowInterface* window, platform::Point point) override;
  // The profile takes the values (arc lengths, millimetres); index >= 0 selects one.
  void SetProfile(const float* values, int count, int index) override;

  float TubeRadius() const { return tubeRadius_; }
  const GrowArray<float>& Profile() const { return profile_; }

 protected:
  // Whether the finishing right release applies (the nerve also needs NerveToolActive).
  virtual bool MayFinish() const { return true; }
  // The path and the profile ticks in the tool's CPR view.
  void DrawInCprView(WindowInterface* window);
  void SpreadCrossSections(float arcLength);
  static bool IsCprMode2(const WindowInterface* window);

  float tubeRadius_ = 1.5f;
  GrowArray<float> profile_;
  std::int32_t selectedProfile_ = 3;
};

class LabelCprToolForTooth : public LabelCprProfileTool {
 public:
  explicit LabelCprToolForTooth(LabelManager* manager);

  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  bool PickForEdit(WindowInterface* window, platform::Point point, int& index) override;
  void DrawGl(WindowInterface* window) override;

  // The arc length (millimetres) of the path's place under the last hit in a CPR view of CPR
  // mode 2; -1 when that hit missed the path.
  float CprHitLength() const { return cprHitLength_; }

  // The band's two side curves as last drawn (volume points), for tests and the host.
  const GrowArray<Point3>& BandLeft() const { return bandLeft_; }
  const GrowArray<Point3>& BandRight() const { return bandRight_; }

 private:
  void DrawBand(WindowInterface* window, GlPrimitives& gl);
  void DrawMarkers(WindowInterface* window, GlPrimitives& gl);
  // The path as mapped into the CPR view under the pointer: the arc length of the nearest place
  // within the pick distance, or -1.
  float PathLengthUnder(WindowInterface* window, platform::Point point);

  float cprHitLength_ = -1.0f;
  GrowArray<Point3> bandLeft_;
  GrowArray<Point3> bandRight_;
};

class LabelCprToolForNerve : public LabelCprProfileTool {
 public:
  explicit LabelCprToolForNerve(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  void DrawGl(WindowInterface* window) override;
  void SetName(std::string_view name) override { name_ = std::string(name); }
  std::string GetName() const override { return name_; }
  void RemoveLastPointAndResume() override;
  // State 0 and the manager's current label again (this tool leaves the list).
  void ResumeEditing() override;
  // Appends the volume point under the pointer and moves the MPR centre to it.
  void AddPointAt(WindowInterface* window, platform::Point point) override;

  // The dash pattern of the path in slice views (one bit a pixel, lowest bit first).
  static constexpr std::uint16_t kSliceStipple = 0x3333;

  int SerialNumber() const { return serial_; }
  const float* NormalColor() const { return normalColor_; }
  const float* SelectColor() const { return selectColor_; }

 protected:
  bool MayFinish() const override { return NerveToolActive == 1; }

 private:
  std::string name_;
  std::int32_t serial_ = 0;
  float normalColor_[3] = {};
  float selectColor_[3] = {};
  float pointSize_ = 3.0f;
  float lineWidth_ = 2.0f;
};

}  // namespace vx::tridex
