/*
 * Adds marking behaviour to the polygon outline: a drawn region fills marks, cuts them inside or
 * outside itself, or limits where edits may go. The label builds its mask in view pixels and
 * HandOver sends one message with its id; FrameRegion maps the mask to frame pixels, and
 * ApplyRegionToMarks carries out an action on such a pixel list. Limit outlines remain after the
 * handover and are applied again while they are dragged, whereas the other kinds are deleted. The
 * limit rests on global state, LimitMask and LimitDirection, which ClearMarkLimit resets before a
 * limit is applied.
 */
#include "workbench/viewer2d/label_sign.h"

#include <algorithm>
#include <cstring>

#include "platform/draw/drawdc.h"
#include "workbench/messages.h"
#include "workbench/series/marks.h"
#include "workbench/series/settings.h"
#include "workbench/viewer2d/label_curve.h"
#include "workbench/viewer2d/label_manager.h"

namespace vx {

// 1 draws a limit outline in the normal colour and 0 in the reversed one; ClearMarkLimit sets it
// back to 1.
std::int32_t LimitDirection = 1;

void ClearMarkLimit() {
  // Zero is the value that ApplyRegionToMarks lets through, so a cleared limit keeps its size but
  // holds nothing back.
  if (LimitMask.data != nullptr && LimitMask.size > 0)
    std::memset(LimitMask.data, 0, static_cast<std::size_t>(LimitMask.size));
  LimitDirection = 1;
}

// Maps each frame pixel into the mask, not each mask cell into the frame, so every pixel gets one
// answer whatever the zoom. The matrix is column-major with the translation in m[12] and m[13].
// With m[0] 2, m[4] 0, m[12] 10 and an origin x of 8, column 3 lands in mask column 8. Outline
// cells count as inside. The result is the number of pixels set, or kRegionNoMask with an empty
// list.
int FrameRegionFromMask(const DibBuffer* region, const float* origin, const float* m,
                        std::int32_t columns, std::int32_t rows,
                        std::vector<std::uint8_t>* inside) {
  inside->clear();
  if (region == nullptr || region->pixels == nullptr || region->stride <= 0 || m == nullptr ||
      columns <= 0 || rows <= 0)
    return kRegionNoMask;
  inside->assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
  const std::int32_t maskRows = std::min(region->height, region->size / region->stride);
  const float right = static_cast<float>(std::min(region->width, region->stride));
  const float bottom = static_cast<float>(maskRows);
  const float ox = origin != nullptr ? origin[0] : 0.0f;
  const float oy = origin != nullptr ? origin[1] : 0.0f;
  int count = 0;
  for (std::int32_t r = 0; r < rows; ++r) {
    const float fr = static_cast<float>(r);
    for (std::int32_t c = 0; c < columns; ++c) {
      const float fc = static_cast<float>(c);
      const float fx = m[0] * fc + m[4] * fr + m[12] - ox;
      const float fy = m[1] * fc + m[5] * fr + m[13] - oy;
      // The cell as the region statistics find it: truncated toward zero.
      if (!(fx > -1.0f && fx < right && fy > -1.0f && fy < bottom)) continue;
      const std::size_t cell = static_cast<std::size_t>(static_cast<std::int32_t>(fy)) *
                                   static_cast<std::size_t>(region->stride) +
                               static_cast<std::size_t>(static_cast<std::int32_t>(fx));
      if (region->pixels[cell] == LabelPolygon::kOutside) continue;
      (*inside)[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
                static_cast<std::size_t>(c)] = 1;
      ++count;
    }
  }
  return count;
}

// Returns the number of bytes changed, or kRegionSizeMismatch before anything is written. kLimit
// writes only the limit; the other actions write only marks, and skip pixels that the limit closes
// or whose present value is locked. Filling with 2 over marks 0, 2 and 5, with 5 locked and all
// three inside, gives 2, 2, 5 and returns 1.
int ApplyRegionToMarks(RegionAction action, const std::vector<std::uint8_t>& inside,
                       std::int32_t columns, std::int32_t rows, ByteBuffer* marks,
                       ByteBuffer* limit, std::uint8_t value, const SignColorTable* locks) {
  if (columns <= 0 || rows <= 0) return kRegionSizeMismatch;
  const std::int64_t pixels = static_cast<std::int64_t>(columns) * rows;
  if (static_cast<std::int64_t>(inside.size()) != pixels) return kRegionSizeMismatch;
  if (action == RegionAction::kLimit) {
    if (limit == nullptr || pixels > 0x7FFFFFFF) return kRegionSizeMismatch;
    // A limit of another size holds nothing of this frame: every byte of it is new.
    const bool fresh = limit->size != pixels;
    limit->Resize(static_cast<std::int32_t>(pixels));
    int changed = 0;
    for (std::int64_t i = 0; i < pixels; ++i) {
      const std::uint8_t byte = inside[static_cast<std::size_t>(i)] != 0 ? 0 : 128;
      changed += fresh || limit->data[i] != byte ? 1 : 0;
      limit->data[i] = byte;
    }
    return changed;
  }
  if (marks == nullptr || marks->data == nullptr || marks->size != pixels)
    return kRegionSizeMismatch;
  const bool limited = limit != nullptr && limit->size > 0;
  if (limited && (limit->data == nullptr || limit->size != pixels)) return kRegionSizeMismatch;
  auto locked = [&](std::uint8_t v) {
    return locks != nullptr && v != 0 && locks->entries[v].locked != 0;
  };
  // Value 0 is refused here, so a fill cannot erase; that is left to the two cuts.
  if (action == RegionAction::kFill && (value == 0 || locked(value))) return 0;
  int changed = 0;
  for (std::int64_t i = 0; i < pixels; ++i) {
    if (limited && limit->data[i] != 0) continue;
    const bool in = inside[static_cast<std::size_t>(i)] != 0;
    std::uint8_t& mark = marks->data[i];
    if (locked(mark)) continue;
    std::uint8_t target = mark;
    switch (action) {
      case RegionAction::kFill:
        if (in) target = value;
        break;
      case RegionAction::kCutInside:
        if (in) target = 0;
        break;
      case RegionAction::kCutOutside:
        if (!in) target = 0;
        break;
      case RegionAction::kLimit: break;
    }
    if (target != mark) {
      mark = target;
      ++changed;
    }
  }
  return changed;
}

bool LabelSign::SmoothsClicks() const {
  return kind_ != kLabelSignSL && kind_ != kLabelSignLimitPolygon;
}

void LabelSign::AppendBuildingPoints(const ViewContext& context,
                                     std::vector<Point3>* points) const {
  if (kind_ == kLabelSignSL) {
    // An open line to the pointer.
    points->push_back(context.ToImage(context.lastPoint));
    return;
  }
  LabelPolygon::AppendBuildingPoints(context, points);
}

bool LabelSign::IsOnFrame(std::int32_t frame) const {
  return IsLimit() || LabelPolygon::IsOnFrame(frame);
}

void LabelSign::ApplyRegion(const ViewContext& context) {
  std::uint32_t message = WM_MARK_FILL_LABEL;
  switch (kind_) {
    case kLabelFlagCutIn: message = WM_MARK_CUT_INSIDE; break;
    case kLabelFlagCutOut: message = WM_MARK_CUT_OUTSIDE; break;
    case kLabelSignLimitCurve:
    case kLabelSignLimitPolygon: message = WM_MARK_LIMIT_TO_LABEL; break;
    default: break;
  }
  Notify(context, message, static_cast<std::uintptr_t>(id_), 0);
}

// imageToView has to be the view the mask was built under, because the mask cells are view pixels;
// under another view the region would land elsewhere.
int LabelSign::FrameRegion(const float* imageToView, std::int32_t columns, std::int32_t rows,
                           std::vector<std::uint8_t>* inside) {
  float origin[3] = {0.0f, 0.0f, 0.0f};
  const DibBuffer* region = GetRegion(origin);
  return FrameRegionFromMask(region, origin, imageToView, columns, rows, inside);
}

// The mask is built before the message goes out, because the message carries only the id and the
// region has to be read from the label. For kinds other than limits DeleteLabel ends this object,
// so no member may be touched after this call; the callers return at once.
void LabelSign::HandOver(const ViewContext& context) {
  if (IsLimit()) ClearMarkLimit();
  BuildRegionMask(context);
  ApplyRegion(context);
  if (IsLimit()) {
    Commit(context);
  } else if (manager_ != nullptr) {
    manager_->DeleteLabel(this);
  }
}

int LabelSign::OnLButtonUp(const ViewContext& context, std::uint32_t /*flags*/,
                           platform::Point point) {
  if (state_ == kStateNew) {
    if (imagePoints_.empty() || point != context.dragStartPoint) return 0;
    state_ = kStateCreating;
    clickMode_ = kClicked;
    return 1;
  }
  if (state_ != kStateCreating) return 0;
  if (clickMode_ == kClicked || imagePoints_.empty()) return 1;
  // A free-hand outline is handed over at its release.
  Close();
  state_ = kStateFinished;
  frameIndex_ = context.frameIndex;
  HandOver(context);
  return 1;
}

int LabelSign::OnRButtonUp(const ViewContext& context, std::uint32_t /*flags*/,
                           platform::Point /*point*/) {
  // Click mode ends in one or two right releases. A limit is handed over at once. The other kinds
  // are only finished by the first, so their vertices can still be dragged, and the second reaches
  // the HandOver below.
  if (state_ == kStateCreating && clickMode_ == kClicked) {
    if (IsLimit()) {
      const Point3 pointer = context.ToImage(context.lastPoint);
      imagePoints_.push_back(pointer);
      imagePoints_.push_back(pointer);
      Close();
      if (SmoothsClicks()) SmoothOutline();
      HandOver(context);
      return 0;
    }
    if (kind_ == kLabelSignSL) {
      Close();
      Commit(context);
      BuildRegionMask(context);
    } else {
      FinishClicked(context);
    }
    return 0;
  }
  if (state_ == kStateFinished && !IsLimit()) HandOver(context);
  return 0;
}

LabelHitPart LabelSign::HitTest(const ViewContext& context, platform::Point point) {
  hoveredIndex_ = -1;
  hoveredPart_ = kHitNone;
  if (clickMode_ == kClicked) {
    // The limit is compared with a squared distance. At a GrabScale of 1, an offset of (2,0) gives
    // 4 and hits, while (2,1) gives 5 and misses. In a closed outline the first vertex is found
    // before its copy at the end.
    const float limit = 5.0f * GrabScale(context);
    for (std::size_t i = 0; i < imagePoints_.size(); ++i) {
      const platform::Point h = RoundToHandle(context.ToScreen(imagePoints_[i]));
      const float dx = static_cast<float>(point.x - h.x), dy = static_cast<float>(point.y - h.y);
      if (dx * dx + dy * dy < limit) {
        hoveredIndex_ = static_cast<std::int32_t>(i);
        hoveredPart_ = kHitHandle;
        return hoveredPart_;
      }
    }
  }
  hoveredIndex_ = FindSegment(context, point);
  if (hoveredIndex_ >= 0) hoveredPart_ = kHitBody;
  return hoveredPart_;
}

LabelHitPart LabelSign::OnDrag(const ViewContext& context, platform::Point point) {
  const int dx = point.x - context.lastPoint.x;
  const int dy = point.y - context.lastPoint.y;
  if (hoveredPart_ == kHitBody) {
    LabelPolygon::OnDrag(context, point);
  } else if (hoveredPart_ == kHitHandle && hoveredIndex_ >= 0 &&
             static_cast<std::size_t>(hoveredIndex_) < imagePoints_.size()) {
    const Point3 d = context.DeltaToImage(dx, dy);
    const std::size_t last = imagePoints_.size() - 1;
    auto move = [&](std::size_t i) {
      imagePoints_[i].x += d.x;
      imagePoints_[i].y += d.y;
      imagePoints_[i].z += d.z;
    };
    const std::size_t index = static_cast<std::size_t>(hoveredIndex_);
    // The first and the closing point move together, so the outline stays closed.
    const bool closed = last > 0 && state_ == kStateFinished;
    move(index);
    if (closed && index == 0) move(last);
    if (closed && index == last) move(0);
    if (SmoothsClicks()) SmoothOutline();
    BuildRegionMask(context);
  } else {
    return hoveredPart_;
  }
  // Other kinds only refresh their mask here and send no marking request until HandOver. Clearing
  // also puts LimitDirection back to 1, so dragging a reversed limit makes it normal.
  if (IsLimit() && state_ == kStateFinished) {
    // The limit follows the outline while it is edited.
    ClearMarkLimit();
    BuildRegionMask(context);
    ApplyRegion(context);
  }
  return hoveredPart_;
}

void LabelSign::DrawOutline(const ViewContext& context, platform::DrawDC& dc) {
  const int width = std::max(1, Settings().CurveLineWidth);
  if (IsLimit()) {
    const platform::Pen pen = dc.SelectPen(platform::Pen{
        platform::PenStyle::Dot, width, LimitDirection == 0 ? kLimitReversed : kLimitNormal});
    const platform::BkMode mode = dc.SetBkMode(platform::BkMode::Transparent);
    if (handlePoints_.size() >= 2)
      dc.Polyline(handlePoints_.data(), static_cast<int>(handlePoints_.size()));
    dc.SetBkMode(mode);
    dc.SelectPen(pen);
  } else {
    DrawOutlinedPolyline(dc, handlePoints_, hoveredPart_ == kHitBody ? kHoverColour : kLineColour);
  }
  if (clickMode_ != kClicked) return;
  const int r = HandleRadius(context);
  const platform::Pen pen = dc.SelectPen(platform::Pen{platform::PenStyle::Solid, width, 0});
  // The circles come from the clicked vertices and not from handlePoints_, which hold the points
  // of the drawn curve. Free-hand outlines get none, just as HitTest offers no vertex there.
  for (std::size_t i = 0; i < imagePoints_.size(); ++i) {
    const platform::Point h = RoundToHandle(context.ToScreen(imagePoints_[i]));
    const bool hot = hoveredPart_ == kHitHandle && hoveredIndex_ == static_cast<std::int32_t>(i);
    const platform::Brush brush =
        dc.SelectBrush(platform::Brush::Solid(hot ? kVertexHover : kLineColour));
    dc.Ellipse(h.x - r, h.y - r, h.x + r, h.y + r);
    dc.SelectBrush(brush);
  }
  dc.SelectPen(pen);
}

}  // namespace vx
