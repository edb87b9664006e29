// The caption box of a 2D label: a text with a placeholder, its placement and its rectangle in
// view pixels, drawn in grey or (hovered) yellow with a black outline in the DC's current font,
// with a dotted leader to the label once the user has moved it away.
//
// UI thread only. The label that owns the box decides when to draw it; the box remembers whether
// it was drawn at the label's last draw, so a hidden box (whose rectangle is wherever it was last
// drawn) is not taken for a hit by the label.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/draw/color.h"
#include "platform/geometry.h"

namespace platform {
class DrawDC;
}

namespace vx {

class LabelText {
 public:
  // Placements.
  static constexpr std::int32_t kPlaceholder = -1;  // no value or caption yet (or hidden)
  static constexpr std::int32_t kAnchored = 0;      // placed by the label at its anchor
  static constexpr std::int32_t kUserPlaced = 1;    // moved by the user

  static constexpr platform::COLORREF kNormalColour = 0xB1B1B1;
  static constexpr platform::COLORREF kHighlightColour = 0x00FFFF;  // yellow
  static constexpr platform::COLORREF kLeaderColour = 0xFFFFFF;

  // "[ 点击测量 ]", the placeholder unless the label gives another.
  static const char* const kMeasurePlaceholder;

  explicit LabelText(std::string content, std::string placeholder = kMeasurePlaceholder,
                     std::int32_t placement = kPlaceholder, std::int32_t highlightPart = 4);
  virtual ~LabelText() = default;
  LabelText(const LabelText&) = delete;
  LabelText& operator=(const LabelText&) = delete;

  // Placement -1 or 0: the box becomes the anchor plus the extent of the text shown (the
  // placeholder at -1). Placement 1: a leader from the anchor first when the anchor lies outside
  // the box. Then the text at the box's top-left. Marks the box as drawn.
  virtual void Draw(platform::DrawDC& dc, platform::Point anchor, std::int32_t hoverPart);
  // Placement -1: the placeholder in grey; otherwise the content, yellow when hoverPart equals
  // the highlight part. The box is not changed.
  virtual void DrawText(platform::DrawDC& dc, platform::Point topLeft, std::int32_t hoverPart);
  // Sizes the box to the content, then a dotted white line from the anchor to the middle of
  // the box side nearer to it.
  virtual void DrawLeader(platform::DrawDC& dc, platform::Point anchor);

  bool HitTest(platform::Point p) const { return rect_.Contains(p); }
  // Moves the box by the delta; the box is then user-placed.
  void Offset(int dx, int dy);
  // 0 -> -1, 1 or -1 -> 0; returns the previous placement.
  std::int32_t ToggleShown();
  // A user-placed box goes back to its anchor.
  void Reanchor();

  const std::string& Content() const { return content_; }
  void SetContent(std::string text) { content_ = std::move(text); }
  const std::string& Placeholder() const { return placeholder_; }
  std::int32_t Placement() const { return placement_; }
  void SetPlacement(std::int32_t placement) { placement_ = placement; }
  const platform::Rect& Box() const { return rect_; }
  std::int32_t HighlightPart() const { return highlightPart_; }

  // Whether the box was drawn since the label last called ClearDrawn (at the start of its
  // draw); a box not drawn is not on the screen and takes no hits.
  bool WasDrawn() const { return drawn_; }
  void ClearDrawn() { drawn_ = false; }
  // HitTest of a box that is on the screen.
  bool HitTestShown(platform::Point p) const { return drawn_ && HitTest(p); }

  // The text colour for a hover part (grey for a placeholder).
  platform::COLORREF ColourFor(std::int32_t hoverPart) const;

 protected:
  std::string content_;
  std::string placeholder_;
  std::int32_t placement_;
  platform::Rect rect_{0, 0, 48, 20};
  std::int32_t highlightPart_;
  bool drawn_ = false;
};

// A box of three lines (a cross length's lengths, a polygon's statistics). While its placement
// is -1 it shows only the placeholder; otherwise the content and the two further lines one
// line height apart, and its box grows to the widest line and the three heights.
class LabelText3 : public LabelText {
 public:
  explicit LabelText3(std::string content, std::string placeholder = kMeasurePlaceholder,
                      std::int32_t placement = kPlaceholder, std::int32_t highlightPart = 4)
      : LabelText(content, std::move(placeholder), placement, highlightPart),
        line2_(content),
        line3_(content) {}

  void DrawText(platform::DrawDC& dc, platform::Point topLeft, std::int32_t hoverPart) override;

  void SetLines(std::string first, std::string second, std::string third) {
    content_ = std::move(first);
    line2_ = std::move(second);
    line3_ = std::move(third);
  }
  const std::string& Line2() const { return line2_; }
  const std::string& Line3() const { return line3_; }

 private:
  std::string line2_;
  std::string line3_;
};

// A box whose content is followed by a small superscript "2" (square units) in its own font.
class LabelTextArea : public LabelText {
 public:
  using LabelText::LabelText;

  static constexpr int kSuperscriptHeight = 12;

  void DrawText(platform::DrawDC& dc, platform::Point topLeft, std::int32_t hoverPart) override;
};

}  // namespace vx
