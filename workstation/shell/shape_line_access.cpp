/*
 * Forwards the host's shape-line operations to label contour lines through one shared object that
 * holds no state of its own.
 */
#include "workstation/shell/shape_line_access.h"

#include "workstation/labels/label_shape.h"

namespace vx::tridex {

namespace {

class ShapeLines final : public ShapeLineAccess {
 public:
  Label3DShapeOneLine* NewLine(LabelManager& manager, float depth) override {
    auto* line = new Label3DShapeOneLine(&manager);
    line->depth = depth;
    line->init = true;
    return line;
  }
  void SetLinePoints(Label3DShapeOneLine* line, int count, const Point3* points) override {
    // A null line, null points or a count below 1 leaves the line's points as they were.
    if (line != nullptr && count > 0 && points != nullptr) line->List().SetPoints(count, points);
  }
  void RebuildLineCurve(Label3DShapeOneLine* line) override {
    if (line != nullptr) line->List().RebuildCurve();
  }
  void SetLineWindow(Label3DShapeOneLine* line, int windowId) override {
    if (line != nullptr) line->List().SetCreateWindow(windowId);
  }
};

}  // namespace

ShapeLineAccess& LabelShapeLines() {
  // Made on the first call and kept until the program ends, so a host may hold its address.
  static ShapeLines lines;
  return lines;
}

}  // namespace vx::tridex
