// The drawings of the cephalometric measures: one small object per measure that the analysis
// script computed, drawn by the landmark-set label when the user highlights the measure's result
// row. Each holds the indices (into the label's point list) of the landmarks its measuring
// function used, in argument order, and draws white lines between their screen positions.
//
// Owned by the landmark-set label (LabelHeadCastMeasure); UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/geometry.h"
#include "shared/buffers.h"
#include "workbench/viewer2d/view_context.h"

namespace platform {
class DrawDC;
}

namespace vx {

// Measure kinds, as the measuring functions of the analysis bridge report them.
enum HeadMeasureKind : std::int32_t {
  kMeasureAngle3 = 0,   // angle at the middle one of three landmarks
  kMeasureAngle4 = 1,   // angle between two lines
  kMeasureLength2 = 2,  // distance of two landmarks
  kMeasureLength3 = 3,  // distance of a landmark from a line
  kMeasureWits = 4,     // distance of two projections on a line
};
inline constexpr std::int32_t kMeasureKindCount = 5;

class HeadMeasureShowInterface {
 public:
  virtual ~HeadMeasureShowInterface() = default;
  // Draws the measure from the label's points (image coordinates); nothing when it holds fewer
  // indices than it needs or one of them is not an index of `points`.
  virtual void Draw(const ViewContext& context, platform::DrawDC& dc,
                    const std::vector<Point3>& points) const = 0;
  virtual const std::vector<std::int32_t>& LandmarkIndices() const = 0;
  virtual void SetLandmarkIndices(const std::vector<std::int32_t>& indices) = 0;
  virtual std::int32_t Kind() const = 0;
};

class HeadMeasureShowBase : public HeadMeasureShowInterface {
 public:
  explicit HeadMeasureShowBase(std::int32_t kind) : measureKind_(kind) {}

  void Draw(const ViewContext&, platform::DrawDC&, const std::vector<Point3>&) const override {}
  const std::vector<std::int32_t>& LandmarkIndices() const override { return landmarkIndices_; }
  void SetLandmarkIndices(const std::vector<std::int32_t>& indices) override {
    landmarkIndices_ = indices;
  }
  std::int32_t Kind() const override { return measureKind_; }

  // The line P-Q lengthened by 30 pixels beyond both ends; nothing when P equals Q.
  static void DrawExtendedLine(platform::DrawDC& dc, platform::Point p, platform::Point q);
  // An image point on the screen, rounded as the drawings round ((x + 0.5, y + 0.5) truncated).
  static platform::Point ToScreenPoint(const ViewContext& context, const Point3& image);

 protected:
  // The first `needed` indices mapped to the screen into `out`; false when there are fewer or
  // one is not an index of `points`.
  bool ScreenPoints(const ViewContext& context, const std::vector<Point3>& points, int needed,
                    platform::Point* out) const;

  std::vector<std::int32_t> landmarkIndices_;
  std::int32_t measureKind_;
};

// Kind 0: lines P0-P1 and P1-P2, both lengthened.
class HeadMeasureShowAngle3 : public HeadMeasureShowBase {
 public:
  HeadMeasureShowAngle3() : HeadMeasureShowBase(kMeasureAngle3) {}
  void Draw(const ViewContext& context, platform::DrawDC& dc,
            const std::vector<Point3>& points) const override;
};

// Kind 1: lines P0-P1 and P2-P3, both lengthened.
class HeadMeasureShowAngle4 : public HeadMeasureShowBase {
 public:
  HeadMeasureShowAngle4() : HeadMeasureShowBase(kMeasureAngle4) {}
  void Draw(const ViewContext& context, platform::DrawDC& dc,
            const std::vector<Point3>& points) const override;
};

// Kind 2: the segment P0-P1.
class HeadMeasureShowLength2 : public HeadMeasureShowBase {
 public:
  HeadMeasureShowLength2() : HeadMeasureShowBase(kMeasureLength2) {}
  void Draw(const ViewContext& context, platform::DrawDC& dc,
            const std::vector<Point3>& points) const override;
};

// Kind 3: line P1-P2 and the perpendicular from P0 onto it, both lengthened.
class HeadMeasureShowLength3 : public HeadMeasureShowBase {
 public:
  HeadMeasureShowLength3() : HeadMeasureShowBase(kMeasureLength3) {}
  void Draw(const ViewContext& context, platform::DrawDC& dc,
            const std::vector<Point3>& points) const override;
};

// Kind 4: line P2-P3 and the perpendiculars from P0 and P1 onto it, all lengthened.
class HeadMeasureShowWITS : public HeadMeasureShowBase {
 public:
  HeadMeasureShowWITS() : HeadMeasureShowBase(kMeasureWits) {}
  void Draw(const ViewContext& context, platform::DrawDC& dc,
            const std::vector<Point3>& points) const override;
};

// A new empty drawing of the kind; null for a kind outside 0 to 4.
std::unique_ptr<HeadMeasureShowInterface> MakeHeadMeasureShow(std::int32_t kind);

}  // namespace vx
