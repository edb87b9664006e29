// The render host's label command, its exported point buffer and the two operations that turn
// points into a line of a 3D shape label.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/text.h"
#include "shared/matrix4.h"
#include "workstation/labels/label_base.h"
#include "workstation/labels/label_tables.h"
#include "workstation/render/contour.h"
#include "workstation/render/geometry_utils.h"
#include "workstation/shell/label_command.h"
#include "workstation/shell/show_work.h"

namespace vx::tridex {

namespace {

// The label type whose host command number is `command`; 0 when none has it.
int LabelTypeOfCommand(int command) {
  // A negative command matches no type, whatever negative entries the number table may hold.
  if (command < 0) return 0;
  // If two types share a host number, the lower type is returned.
  for (int type = 0; type < kLabelTypeCount; ++type)
    if (LabelHostCommandNumber(type) == command) return type;
  return 0;
}

// Results of the measuring sub-commands when they cannot measure. Negative, so they can never
// be mistaken for a measurement (a distance of 0.001 mm gives 1).
constexpr int kFirstLabelMissing = -1;
constexpr int kSecondLabelMissing = -2;
constexpr int kNotTwoPoints = -3;

}  // namespace

// `a` picks the family: 14 stores the text, 1002 moves points into a shape line, any other
// non-zero value creates a label, and 0 runs operation `b`, mostly on label or index `c`. The
// meaning of the result follows the branch: an id, a count, a measurement or an error code.
std::int32_t ShowWork::LabelCommand(int a, int b, int c, std::string_view text) {
  if (a == 14) {
    labelText_ = std::string(text);
    return 0;
  }
  if (a == 1002) return AddLabelPointsAsShapeLine(b, c);
  if (a != 0) {
    const WindowInterface* view = windows_.GetWindow(b);
    // An unknown window does not stop the creation; the label is then made with window id -1.
    const int windowId = view ? view->GetId() : -1;
    LabelInterface* label = labels_->CreateLabel(LabelTypeOfCommand(a), windowId);
    if (!label) return -1;
    const int id = label->GetId();
    // `c` is only a switch here, not a point count: from 1 upwards the text is parsed, and the
    // number of points comes from the text.
    if (c < 1) return id;
    // The command's points have a buffer of their own: the exported-point buffer belongs to the
    // labels' WM_LABEL_POINTS, and its size is no limit here.
    const std::vector<Point3> points = ParseCommandPoints(SplitPointText(text), crossPoint_);
    labels_->SelectLabel(nullptr);
    label->SetPoints(int(points.size()), points.data());
    return id;
  }

  LabelInterface* labelC = nullptr;
  // The lookup runs only in the cases that call it, and its result doubles as their null check.
  auto find = [&] { return labelC = labels_->FindLabel(c); };
  switch (b) {
    case 0:
      if (c == 0) {
        labels_->DeleteAll();
        return 0;
      }
      // The mode passed is one below `c`, because `c` = 0 already means deleting everything.
      if (c == 1) return labels_->DeleteByCoordinateMode(0);
      if (c == 2) return labels_->DeleteByCoordinateMode(1);
      return 0;
    case 1: return labels_->DeleteLastLabel();
    case 2:
      if (find()) labelC->Finish();
      return 0;
    case 3:
      if (find()) labels_->DeleteLabel(labelC);
      return 0;
    case 4:
      if (find()) labels_->RemoveLastPointOf(labelC);
      return 0;
    case 5:
      // With another label type, or a label without points, the stored point keeps its earlier
      // value.
      if (find() && (labelC->GetType() == 14 || labelC->GetType() == 26)) {
        int count = 0;
        const Point3* points = labelC->GetPoints(count);
        if (points && count > 0) storedLabelPoint_ = points[count - 1];
      }
      return 0;
    case 6: labels_->DeleteCurrentLabel(); return 0;
    case 7: labels_->DeleteAllExceptType(c); return 0;
    case 9:
      if (c == 1) labels_->SetShapeParameterAll(0.0);
      if (c == 2) labels_->CompleteAllShapes();
      return 0;
    case 10: return AddBrushMaskAsShapeLine(c);
    case 11: labels_->MarkLabel(labels_->FindLabel(c)); return 0;
    case 12:
      if (LabelInterface* marked = labels_->GetMarkedLabelEntry()) marked->EditCprPoint(7, c, 0);
      return 0;
    case 13: {
      const LabelInterface* loose = labels_->LooseLabel();
      return loose ? loose->GetId() : 0;
    }
    case 101:
      if (std::find(labelIds_.begin(), labelIds_.end(), c) == labelIds_.end())
        labelIds_.push_back(c);
      return 0;
    case 102: {
      const auto it = std::find(labelIds_.begin(), labelIds_.end(), c);
      // The slot is overwritten, not erased, so the other ids keep their positions: removing 8
      // from {5, 8, 9} leaves {5, -1, 9}. Adding 8 again appends it at the end.
      if (it != labelIds_.end()) *it = -1;
      return 0;
    }
    case 103: labelIds_.clear(); return 0;
    case 200:
    case 201: {
      const std::vector<std::string> fields = SplitPointText(text);
      if (fields.size() < 2) return 0;
      LabelInterface* first = labels_->FindLabel(int(CommandNumber(fields[0])));
      if (!first) return kFirstLabelMissing;
      LabelInterface* second = labels_->FindLabel(int(CommandNumber(fields[1])));
      if (!second) return kSecondLabelMissing;
      const int mode = b == 200 ? 2 : 1;
      GrowArray<Point3> points;
      // Both labels' points are gathered in one array, first label first. The checks below count
      // them together: the distance needs exactly two, the angle uses the first four.
      first->CopyPoints(mode, points);
      second->CopyPoints(mode, points);
      if (b == 200) {
        if (points.count != 2) return kNotTwoPoints;
        const float d[3] = {points[1].x - points[0].x, points[1].y - points[0].y,
                            points[1].z - points[0].z};
        // The result is in thousandths with the rest cut off: points 3 and 4 apart on two axes
        // give 5 * 1000 = 5000.
        return std::int32_t(
            std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]) * 1000.0);
      }
      if (points.count < 4) return 0;
      const double angle = AngleBetweenSegments3D(points[0], points[1], points[2], points[3]);
      // Radians become thousandths of a degree, cut to a whole number: 0.5 gives 28.6478...
      // degrees, returned as 28647.
      return std::int32_t(angle * 57.29577951308232 * 1000.0);
    }
    case 1000: return labels_->LabelCount();
    case 1001: {
      const LabelInterface* label = labels_->LabelAt(c);
      return label ? label->GetId() : -1;
    }
    default: return 0;
  }
}

// The size is counted in floats, not points. Growing discards the old contents; zero or less
// resets only the count and keeps the storage.
void ShowWork::ReserveExportedPoints(int floats) {
  if (floats <= 0) {
    exportedCount_ = 0;
    return;
  }
  if (int(exported_.size()) >= floats) return;
  // The old block is given up before the larger one is requested, so both need not fit in memory
  // together. It also leaves the vector empty if the allocation fails, which SetExportedPoints
  // tests.
  exported_.clear();
  exported_.shrink_to_fit();
  exportedCount_ = 0;
  try {
    // Sizes go up in blocks of 1024 floats: 3000 gives (2 + 1) * 1024 = 3072.
    exported_.assign(std::size_t(floats / 1024 + 1) * 1024, 0.0f);
  } catch (const std::bad_alloc&) {
    ShowMessage("内存开辟失败!");
  }
}

void ShowWork::SetExportedPoints(const Point3* points, int count, int windowId) {
  if (!points || count <= 0) return;
  ReserveExportedPoints(3 * count);
  if (exported_.empty()) return;
  // The copy relies on Point3 being exactly three packed floats, since the buffer was sized as 3 *
  // count floats.
  std::memcpy(exported_.data(), points, sizeof(Point3) * std::size_t(count));
  exportedCount_ = 3 * count;
  exportedWindow_ = windowId;
}

WindowInterface* ShowWork::BrushWindow() const { return windows_.GetWindow(brushWindow_); }

// Returns 0 when done, 1 without a source, 2 when the target cannot take the line and 4 without a
// brush window. The line's depth is the brush window's current slice.
int ShowWork::AddLabelPointsAsShapeLine(int sourceId, int targetId) {
  LabelInterface* source = labels_->FindLabel(sourceId);
  if (!source) return 1;
  LabelInterface* target = labels_->FindLabel(targetId);
  // A label cannot be the source of its own line: deleting the source would delete the shape
  // that has just been extended.
  if (!target || target == source) return 2;
  WindowInterface* window = BrushWindow();
  if (!window) return 4;
  const float depth = window->GetSliceDepth();
  Label3DShapeOneLine* line = target->FindLineAtDepth(depth);
  if (!line) {
    // Only a shape takes a line: any other target would leave the new line with no owner.
    if (!shapeLines_ || !target->IsComposite()) return 2;
    if (!(line = shapeLines_->NewLine(*labels_, depth))) return 2;
    target->AddLine(line);
  }
  int count = 0;
  const Point3* points = source->GetPoints(count);
  if (shapeLines_) shapeLines_->SetLinePoints(line, count, points);
  // The source goes last, because `points` was obtained from it.
  labels_->DeleteLabel(source);
  return 0;
}

// Returns 0 when done, 1 without a matching mask or outline, 2 for several outlines, 3 when the
// label is missing or cannot take a line, 4 without a brush window and 5 for too short an outline.
int ShowWork::AddBrushMaskAsShapeLine(int labelId) {
  WindowInterface* window = BrushWindow();
  if (!window) return 4;
  LabelInterface* label = labels_->FindLabel(labelId);
  if (!label) return 3;
  label->SetCreateWindow(window->GetId());
  if (!canvasMask_.data || canvasMask_.width != width_ || canvasMask_.height != height_) return 1;

  // The window's rectangle of the canvas mask, in a canvas-sized image with rows top-down.
  int x0 = 0, y0 = 0, w = 0, h = 0;
  window->GetPixelOrigin(x0, y0);
  window->GetPixelSize(w, h);
  // Pixels outside the window's rectangle stay 0, so paint in other windows adds no outline.
  std::vector<std::uint8_t> image(std::size_t(width_) * height_, 0);
  // The bounds are clipped to the canvas, and rows are flipped: with a height of 600, mask row 0
  // lands in image row 599.
  for (int y = std::max(0, y0); y < std::min(height_, y0 + h); ++y)
    for (int x = std::max(0, x0); x < std::min(width_, x0 + w); ++x)
      image[std::size_t(height_ - 1 - y) * width_ + x] =
          canvasMask_.data[std::size_t(y) * canvasMask_.stride + x];
  MaskContourTracer tracer(image.data(), width_, height_);
  const int contours = tracer.TraceOutline();
  if (contours <= 0) return 1;
  if (contours > 1) return 2;
  const Contour* longest = tracer.contours[0];
  // Every eighth outline point is kept: 100 points give k = 12, at indices 0 to 88. Fewer than 8
  // points give none.
  const int k = longest->count / 8;
  if (k < 1) return 5;

  float inverse[16];
  InvertMatrix4x4(inverse, window->GetModelMatrix());
  std::vector<Point3> points;
  points.reserve(std::size_t(k) + 1);
  for (int i = 0; i < k; ++i) {
    float ndc[3];
    window->PixelToNormalized(ndc, (*longest)[i * 8]);
    float volume[3];
    TransformPoint3(volume, ndc, inverse);
    points.push_back({volume[0], volume[1], volume[2]});
  }
  // Repeating the first point closes the line, so 12 samples become 13 points.
  points.push_back(points.front());

  // The line is looked up or created only after the outline has passed its checks, so a rejected
  // mask adds no empty line to the label.
  const float depth = window->GetSliceDepth();
  Label3DShapeOneLine* line = label->FindLineAtDepth(depth);
  if (!line) {
    if (!shapeLines_ || !label->IsComposite()) return 3;
    if (!(line = shapeLines_->NewLine(*labels_, depth))) return 3;
    label->AddLine(line);
  }
  if (shapeLines_) {
    shapeLines_->SetLinePoints(line, int(points.size()), points.data());
    shapeLines_->RebuildLineCurve(line);
    shapeLines_->SetLineWindow(line, window->GetId());
  }
  return 0;
}

}  // namespace vx::tridex
