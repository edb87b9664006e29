// The region-marking tools of the 2D viewer that turn mouse actions into marking requests:
// - LabelEraser (kind 11, 擦除): an undo step at the press (WM_MARK_UNDO_STEP), then a brush
//   erase (WM_MARK_BRUSH_ERASE) at the press, every move with the left button held and the
//   release;
// - LabelAutoEraser (kind 10, 去除): at the release, erase the connected mark there
//   (WM_MARK_ERASE_REGION);
// - LabelAutoGrowth (kind 9, 提取): at the release, grow the current mark value from there
//   (WM_MARK_GROW_SEED).
// The pixel in each request is the image point plus 0.5, truncated (MarkPixelOf). The tools are
// never finished, keep no points, draw nothing and take no hits; they stay the current label
// until a right release deletes them. Every mouse slot answers 0. UI thread only.
#pragma once

#include "workbench/viewer2d/label_interface.h"

namespace vx {

// The right release that ends a tool: state 2, and the tool deletes itself as the current label.
class LabelMarkTool : public LabelBase {
 public:
  int OnRButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;

 protected:
  using LabelBase::LabelBase;
  // Sends the message with the image pixel of the point.
  void SendAt(const ViewContext& context, std::uint32_t message, platform::Point point) const;
};

class LabelEraser : public LabelMarkTool {
 public:
  explicit LabelEraser(LabelManager* manager) : LabelMarkTool(manager, kLabelEraser) {}
  int OnLButtonDown(const ViewContext& context, std::uint32_t flags,
                    platform::Point point) override;
  int OnMouseMove(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;
};

// The automatic eraser and growth: a press arms, the release sends the tool's message.
class LabelReleaseTool : public LabelMarkTool {
 public:
  int OnLButtonDown(const ViewContext& context, std::uint32_t flags,
                    platform::Point point) override;
  int OnLButtonUp(const ViewContext& context, std::uint32_t flags, platform::Point point) override;

 protected:
  LabelReleaseTool(LabelManager* manager, std::int32_t kind, std::uint32_t message)
      : LabelMarkTool(manager, kind), message_(message) {}

 private:
  std::uint32_t message_;
};

class LabelAutoEraser : public LabelReleaseTool {
 public:
  explicit LabelAutoEraser(LabelManager* manager);
};

class LabelAutoGrowth : public LabelReleaseTool {
 public:
  explicit LabelAutoGrowth(LabelManager* manager);
};

}  // namespace vx
