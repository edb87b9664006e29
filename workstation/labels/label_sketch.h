// The sketch: the polygon's outline used as a marking tool. When the user finishes it (right
// button) it builds its region mask and hands the mask and the matrices that place it in the
// volume to the render host, which marks the voxels of the current volume's index volume that
// fall inside it. The manager keeps it as its single loose label, not in the list.
//
// Contract: as LabelBase. The render host receives the sketch through SketchReceiver, which it
// implements beside LabelHost (a host without it receives nothing and no edit step is
// announced). A sketch draws no texts and answers no text parts: its text boxes are never laid
// out, so their fresh rectangles would otherwise catch clicks at the canvas corner.
#pragma once

#include <cstdint>

#include "workstation/labels/label_polygon.h"

namespace vx::tridex {

inline constexpr int kLabelTypeSignSketch = 47;

// What the render host does with a finished sketch.
class SketchReceiver {
 public:
  // Index of the current volume in the host's list.
  virtual int CurrentVolumeIndex() const = 0;
  // The region mask: canvas size, one byte per pixel, rows bottom-up (0x80 outline, 0xFF
  // outside, 0 inside). Copied by the host before it returns.
  virtual void UploadCutMask(const ImageBuffer& mask) = 0;
  // Marks the index volume of `volumeIndex` inside the mask: viewMatrix is the view's full
  // matrix (ComputeMatrix), sketchMatrix the sketch's (LabelSignSketch::GetSketchMatrix), first
  // the sketch's first point.
  virtual void ApplySketchToIndex(int volumeIndex, const float* viewMatrix,
                                  const float* sketchMatrix, const Point3& first) = 0;

 protected:
  ~SketchReceiver() = default;
};

class LabelSignSketch : public LabelPolygon {
 public:
  explicit LabelSignSketch(LabelManager* manager);

  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnRButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  void SetShowProperty(int) override { showProperty_ = 4; }
  bool ShouldAddToList() const override { return false; }
  // The outline only: no text part is answered.
  int HitTestPart(const LabelPickContext& context, platform::Point point) override;

  // Builds the mask in the view and hands it over (only with points and a receiving host).
  // Returns whether it was handed over.
  virtual bool SendSketch(WindowInterface* window);
  // R = the view frame's rotation (rows f x u, u, -f); Ri its inverse; d the depth of the first
  // point under Ri; the result T(0, 0, -d) x Ri. Identity without a frame or points.
  virtual void GetSketchMatrix(const WindowInterface* window, float* out) const;

 protected:
  bool MeasuresValues() const override { return false; }
};

}  // namespace vx::tridex
