// Two one-point labels that act on the host rather than measure. LabelSignPick is the seed click
// of the region-marking tools: the host grows a marked region of the current volume's index
// volume from the clicked voxel. LabelSkinBloodKey is a key point of the skin-graft vessel
// workflow: a circular marker with an optional text in slice and volume-rendering views; clicking
// the marker in a volume-rendering view brings the slice views' centre to it, and in slice views
// the marker can be dragged.
//
// Contract: as LabelBase. What these labels need of the host beyond LabelHost is found by
// dynamic_cast on the label's host: RegionGrowHost for the seed, CprPathHost (bezier_list.h) for
// the slice views' centre; a host without them leaves those steps out. View marks are kept per view
// number of the pick context (the view's serial number), for numbers 0 .. kMaxSkinKeyViews - 1.
#pragma once

#include <cstdint>
#include <vector>

#include "workstation/labels/label_point.h"

namespace vx::tridex {

inline constexpr int kLabelTypeSkinBloodKey = 46;
inline constexpr int kLabelTypeSignPick = 48;
inline constexpr int kMaxSkinKeyViews = 4096;
// The marker's fill, COLORREF 0x00BBGGRR.
inline constexpr std::uint32_t kSkinKeyMarkerColour = 0xF0C87F;

// What the seed click needs of the render host: the current volume and the region growing of
// its index volume from a seed in the volume's texture coordinates (0..1).
class RegionGrowHost {
 public:
  virtual int CurrentVolumeIndex() const = 0;
  // The volume's unit-cube texture to millimetres matrix (column-major 4x4); false for a bad
  // index. Not GetVolumeMatrix, which maps millimetres to voxels.
  virtual bool GetVolumeWorldMatrix(int volumeIndex, float* matrix) const = 0;
  virtual void GrowRegionFromSeed(int volumeIndex, const float* matrix, platform::Point pointer,
                                  const float* seed) = 0;

 protected:
  ~RegionGrowHost() = default;
};
RegionGrowHost* RegionGrowHostOf(LabelHost* host);

class LabelSignPick : public LabelPoint {
 public:
  explicit LabelSignPick(LabelManager* manager);
  // The press that places the point sends WM_SKETCH_EDIT_STEP (1, 0) and hands the seed over.
  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  bool ShouldAddToList() const override { return false; }
  // The seed is never drawn.
  void DrawGl(WindowInterface*) override {}
};

class LabelSkinBloodKey : public LabelPoint {
 public:
  struct Mark {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t shown = 0;
  };

  explicit LabelSkinBloodKey(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnRButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int DrawGdi(WindowInterface* window, platform::DrawDC& dc) override;
  void DrawGl(WindowInterface*) override {}
  // 3 the marker (within the radius), 2 the text box, else 0.
  int HitTestPart(const LabelPickContext& context, platform::Point point) override;
  void SetShowProperty(int) override { showProperty_ = 6; }
  int DragStep(WindowInterface* window, platform::Point point) override;

  float Radius() const { return radius_; }
  int MarkCount() const { return static_cast<int>(marks_.size()); }
  const Mark& MarkAt(int index) const { return marks_[static_cast<std::size_t>(index)]; }
  int PartCode() const { return partCode_; }

 private:
  // The text box's top-left when it is placed automatically: the view's mark plus trunc(r + 0.5).
  platform::Point AutomaticTextCorner(const Mark& mark) const;
  void SelectPartCursor(const WindowInterface* window, int part, bool pressed) const;

  float radius_ = 5.0f;
  std::vector<Mark> marks_;
};

}  // namespace vx::tridex
