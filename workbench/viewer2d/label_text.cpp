/*
 * Draws the caption box of a label and keeps its rectangle up to date. Draw settles the rectangle
 * first, from the anchor or through the leader, and then calls the virtual DrawText, which is
 * where the three-line and area boxes differ. Hit tests read the same rectangle, so it has to
 * match what was last drawn. Offset, ToggleShown and Reanchor draw nothing: their effect shows at
 * the next Draw. The DC is shared with the caller, so a changed pen, font or background mode is
 * put back.
 */
#include "workbench/viewer2d/label_text.h"

#include <algorithm>
#include <utility>

#include "platform/draw/drawdc.h"
#include "shared/utility_draw.h"

namespace vx {

const char* const LabelText::kMeasurePlaceholder = "[ 点击测量 ]";

LabelText::LabelText(std::string content, std::string placeholder, std::int32_t placement,
                     std::int32_t highlightPart)
    : content_(std::move(content)),
      placeholder_(std::move(placeholder)),
      placement_(placement),
      highlightPart_(highlightPart) {}

void LabelText::Draw(platform::DrawDC& dc, platform::Point anchor, std::int32_t hoverPart) {
  if (placement_ == kPlaceholder || placement_ == kAnchored) {
    // The box is sized to the text shown, so a hidden length's placeholder is hit where it is.
    const platform::Size extent =
        dc.GetTextExtent(placement_ == kPlaceholder ? placeholder_ : content_);
    // In a three-line box this covers the first line only; LabelText3::DrawText extends it to all
    // three once it has measured them.
    rect_ = {anchor.x, anchor.y, anchor.x + extent.cx, anchor.y + extent.cy};
  } else if (!rect_.Contains(anchor)) {
    DrawLeader(dc, anchor);
  }
  DrawText(dc, rect_.TopLeft(), hoverPart);
  drawn_ = true;
}

platform::COLORREF LabelText::ColourFor(std::int32_t hoverPart) const {
  if (placement_ == kPlaceholder) return kNormalColour;
  return hoverPart == highlightPart_ ? kHighlightColour : kNormalColour;
}

void LabelText::DrawText(platform::DrawDC& dc, platform::Point topLeft, std::int32_t hoverPart) {
  const std::string& text = placement_ == kPlaceholder ? placeholder_ : content_;
  // Filled text cells would hide the image around the outline.
  const platform::BkMode previousMode = dc.SetBkMode(platform::BkMode::Transparent);
  DrawOutlinedText(dc, topLeft.x, topLeft.y, text, ColourFor(hoverPart), 0x000000);
  dc.SetBkMode(previousMode);
}

void LabelText::DrawLeader(platform::DrawDC& dc, platform::Point anchor) {
  const platform::Size extent = dc.GetTextExtent(content_);
  rect_.right = rect_.left + extent.cx;
  rect_.bottom = rect_.top + extent.cy;
  const int middleY = (rect_.top + rect_.bottom) >> 1;
  // Doubling the anchor compares it with the box's centre without a division: for a box from 100
  // to 160 and an anchor at 120, 240 < 260 picks the left side.
  const int endX = anchor.x * 2 < rect_.left + rect_.right ? rect_.left : rect_.right;
  const platform::Pen previous =
      dc.SelectPen(platform::Pen{platform::PenStyle::Dot, 1, kLeaderColour});
  // The dots' gaps stay see-through over the image.
  const platform::BkMode previousMode = dc.SetBkMode(platform::BkMode::Transparent);
  dc.MoveTo(anchor.x, anchor.y);
  dc.LineTo(endX, middleY);
  dc.SetBkMode(previousMode);
  dc.SelectPen(previous);
}

void LabelText3::DrawText(platform::DrawDC& dc, platform::Point topLeft, std::int32_t hoverPart) {
  if (placement_ == kPlaceholder) {
    LabelText::DrawText(dc, topLeft, hoverPart);
    return;
  }
  const platform::COLORREF colour = ColourFor(hoverPart);
  const platform::BkMode previousMode = dc.SetBkMode(platform::BkMode::Transparent);
  const platform::Size first = dc.GetTextExtent(content_);
  const platform::Size second = dc.GetTextExtent(line2_);
  const platform::Size third = dc.GetTextExtent(line3_);
  DrawOutlinedText(dc, topLeft.x, topLeft.y, content_, colour, 0x000000);
  DrawOutlinedText(dc, topLeft.x, topLeft.y + first.cy, line2_, colour, 0x000000);
  DrawOutlinedText(dc, topLeft.x, topLeft.y + 2 * first.cy, line3_, colour, 0x000000);
  dc.SetBkMode(previousMode);
  // The top-left stays fixed and only the far sides move. This has to follow the leader, which
  // sizes the box to the first line again.
  rect_.right = rect_.left + std::max({first.cx, second.cx, third.cx});
  rect_.bottom = rect_.top + first.cy + second.cy + third.cy;
}

void LabelTextArea::DrawText(platform::DrawDC& dc, platform::Point topLeft,
                             std::int32_t hoverPart) {
  LabelText::DrawText(dc, topLeft, hoverPart);
  if (placement_ == kPlaceholder) return;
  // Measured before the small font is selected, since the "2" starts where the content ends in the
  // caller's font.
  const int width = dc.GetTextExtent(content_).cx;
  const platform::Font previousFont =
      dc.SelectFont(platform::Font("Consolas", kSuperscriptHeight, 400));
  const platform::BkMode previousMode = dc.SetBkMode(platform::BkMode::Transparent);
  DrawOutlinedText(dc, topLeft.x + width, topLeft.y, "2", ColourFor(hoverPart), 0x000000);
  dc.SetBkMode(previousMode);
  dc.SelectFont(previousFont);
}

void LabelText::Offset(int dx, int dy) {
  rect_.Offset(dx, dy);
  // From now on Draw keeps the rectangle instead of rebuilding it from the anchor, which would
  // undo the move.
  placement_ = kUserPlaced;
}

std::int32_t LabelText::ToggleShown() {
  const std::int32_t previous = placement_;
  // A user-placed box is not hidden by the first call: it returns to its anchor, and the next call
  // hides it.
  placement_ = previous == kAnchored ? kPlaceholder : kAnchored;
  return previous;
}

void LabelText::Reanchor() {
  // A placeholder stays a placeholder; the rectangle itself follows at the next Draw.
  if (placement_ == kUserPlaced) placement_ = kAnchored;
}

}  // namespace vx
