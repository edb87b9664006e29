// The region-marking labels of the 2D viewer. Each outlines a region on the screen like the
// polygon label (free-hand, or vertex by vertex) and hands it to the viewer, which changes the
// region marks of the shown frame:
// - LabelSign (kind 7, 勾画) and LabelSignSL (kind 8, 勾画2, straight segments) fill the region
//   with the current mark value (WM_MARK_FILL_LABEL);
// - LabelFlagCutIn (kind 13, 内切) and LabelFlagCutOut (kind 14, 外切) erase the marks inside
//   (WM_MARK_CUT_INSIDE) or outside (WM_MARK_CUT_OUTSIDE) it;
// - LabelSignLimitCurve (kind 17, 曲线) and LabelSignLimitPolygon (kind 18, 折线, straight
//   segments) set the limit mask, outside which no marking may change pixels
//   (WM_MARK_LIMIT_TO_LABEL); they stay listed on every frame, apply again after every edit
//   and clear the limit when they are deleted.
// A fill or cut label deletes itself once applied: a free-hand one at its release, a click-mode
// one at a right release after it was finished.
//
// The labels never touch pixels: the viewer, on their message, asks the label for its region as
// a mask of the frame's exact size (FrameRegion) and applies it with ApplyRegionToMarks, which
// refuses masks of any other size. UI thread only, owned by the LabelManager.
#pragma once

#include <cstdint>
#include <vector>

#include "shared/buffers.h"
#include "workbench/viewer2d/label_polygon.h"

namespace vx {

struct SignColorTable;

// The limit's direction: 1 normal (the limit region is where marking is allowed), 0 reversed
// (the region-marking panel's 反向 turned allowed and blocked round). UI thread only.
extern std::int32_t LimitDirection;
// Clears the limit: the limit mask (LimitMask, marks.h) all 0, keeping its size, and the
// direction normal.
void ClearMarkLimit();

// What the viewer does with a marking label's region.
enum class RegionAction { kFill, kCutInside, kCutOutside, kLimit };

// Result codes of the frame-mask operations.
inline constexpr int kRegionNoMask = -1;        // the label has no region (yet)
inline constexpr int kRegionSizeMismatch = -4;  // a mask not of columns x rows bytes

// Which pixels of a columns x rows frame a region mask in view pixels covers: each image pixel
// (x, y) is taken through the view transform (image -> view, column-major), less the region's
// origin, to a mask cell; inside means within the mask and not 255. `inside` receives
// columns x rows bytes, 1 inside and 0 outside. Returns the count of inside pixels, or
// kRegionNoMask (inside emptied) without a mask or with sizes below 1.
int FrameRegionFromMask(const DibBuffer* region, const float* origin, const float* imageToView,
                        std::int32_t columns, std::int32_t rows, std::vector<std::uint8_t>* inside);

// Applies a frame region to the frame's marks (fill, cut inside, cut outside) or to the limit
// mask (limit). `inside`, `marks` and a non-empty `limit` must each hold exactly columns x rows
// bytes, else nothing changes and kRegionSizeMismatch is returned. Marks: a pixel changes only
// where the limit allows it (limit byte 0, or no limit) and its value is not locked; a fill
// writes `value` (nothing when `value` itself is locked), the cuts write 0. Limit: the limit
// mask is sized to the frame, 0 (allowed) inside the region and 128 (blocked) elsewhere.
// Returns the number of bytes changed.
int ApplyRegionToMarks(RegionAction action, const std::vector<std::uint8_t>& inside,
                       std::int32_t columns, std::int32_t rows, ByteBuffer* marks,
                       ByteBuffer* limit, std::uint8_t value, const SignColorTable* locks);

class LabelSign : public LabelPolygon {
 public:
  static constexpr platform::COLORREF kVertexHover = 0xFFFF00;    // cyan
  static constexpr platform::COLORREF kLimitNormal = 0x0061EB;    // orange RGB(235, 97, 0)
  static constexpr platform::COLORREF kLimitReversed = 0x0FCC51;  // green RGB(81, 204, 15)

  explicit LabelSign(LabelManager* manager) : LabelSign(manager, kLabelSign) {}

  int OnLButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int OnRButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  LabelHitPart HitTest(const ViewContext& context, platform::Point point) override;
  LabelHitPart OnDrag(const ViewContext& context, platform::Point point) override;
  bool IsOnFrame(std::int32_t frame) const override;
  void SetStatistics(float, float, float) override {}

  // Sends the kind's apply message with the label's id.
  virtual void ApplyRegion(const ViewContext& context);
  // The label's region on a columns x rows frame under the view transform (image -> view):
  // FrameRegionFromMask with the label's region mask.
  int FrameRegion(const float* imageToView, std::int32_t columns, std::int32_t rows,
                  std::vector<std::uint8_t>* inside);
  // The limit kinds: the label stays listed and sets the limit.
  bool IsLimit() const { return kind_ == kLabelSignLimitCurve || kind_ == kLabelSignLimitPolygon; }

 protected:
  LabelSign(LabelManager* manager, std::int32_t kind) : LabelPolygon(manager, kind) {}

  bool SmoothsClicks() const override;
  void AppendBuildingPoints(const ViewContext& context, std::vector<Point3>* points) const override;
  bool ShowsTexts() const override { return false; }
  bool AsksForStatistics() const override { return false; }
  void DrawOutline(const ViewContext& context, platform::DrawDC& dc) override;

 private:
  // A finished outline is handed over: the limit kinds clear the limit first; then the mask
  // and the apply message; then a fill or cut label deletes itself, a limit label is listed.
  void HandOver(const ViewContext& context);
};

class LabelSignSL : public LabelSign {
 public:
  explicit LabelSignSL(LabelManager* manager) : LabelSign(manager, kLabelSignSL) {}
};

class LabelFlagCutIn : public LabelSign {
 public:
  explicit LabelFlagCutIn(LabelManager* manager) : LabelSign(manager, kLabelFlagCutIn) {}
};

class LabelFlagCutOut : public LabelSign {
 public:
  explicit LabelFlagCutOut(LabelManager* manager) : LabelSign(manager, kLabelFlagCutOut) {}
};

class LabelSignLimitCurve : public LabelSign {
 public:
  explicit LabelSignLimitCurve(LabelManager* manager) : LabelSign(manager, kLabelSignLimitCurve) {}
  ~LabelSignLimitCurve() override { ClearMarkLimit(); }
};

class LabelSignLimitPolygon : public LabelSign {
 public:
  explicit LabelSignLimitPolygon(LabelManager* manager)
      : LabelSign(manager, kLabelSignLimitPolygon) {}
  ~LabelSignLimitPolygon() override { ClearMarkLimit(); }
};

}  // namespace vx
