// The text boxes of the 3D labels: a box knows its text and placement, draws itself on the
// canvas's device context in the GDI pass (normal or highlighted), draws a dotted leader back to
// its label, answers hit tests and follows the pointer when dragged. LabelText3 shows three
// lines; LabelTextArea adds a superscript "2" for square units.
//
// Contract: UI thread only. Rectangles and points are canvas pixels, y down; the view origin and
// offsets count y upwards from the canvas bottom. Text is drawn in the two global label text
// styles (view_styles.h) with their faces substituted by platform::Font.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/geometry.h"

namespace platform {
class DrawDC;
}

namespace vx::tridex {

class WindowInterface;
struct LabelPickContext;
struct TextStyle;

class LabelText {
 public:
  explicit LabelText(std::string content);
  virtual ~LabelText() = default;
  LabelText(const LabelText&) = delete;
  LabelText& operator=(const LabelText&) = delete;

  // Placement -1 or 0: the box goes to the anchor, moved inside `view` (canvas pixels, kept
  // kViewMargin pixels from its edges) where it would run past an edge; an empty view leaves it
  // at the anchor. Then DrawText there.
  virtual void Draw(platform::DrawDC& dc, platform::Point anchor, int hoverPart,
                    const platform::Rect& view = {});
  // Where a box placed at `position` (its top-left) stands once moved inside `view`, as Draw
  // places it.
  platform::Point FitInView(platform::DrawDC& dc, platform::Point position, int hoverPart,
                            const platform::Rect& view) const;
  virtual void DrawText(platform::DrawDC& dc, platform::Point position, int hoverPart);
  // Measures the text, then a white dotted line from the anchor to the middle of the box's
  // nearer side.
  virtual void DrawLeader(platform::DrawDC& dc, platform::Point anchor);
  virtual bool HitTest(platform::Point point) const;
  virtual void SetOffset(int x, int y);
  // Centres the box on the pointer (user placement). Nothing without a view or host.
  virtual void DragTo(const WindowInterface* view, int canvasHeight, platform::Point point);
  // Turns the user offset back into a canvas position and moves the rectangle there; returns y.
  virtual int PlaceGdi(const LabelPickContext& context, platform::Point& position);
  virtual int PlaceGl(const WindowInterface* view, int canvasHeight, platform::Point& position);
  // 0 -> -1, 1 or -1 -> 0; returns the previous placement.
  virtual int ToggleShown();
  // User placement back to automatic.
  virtual void Reanchor();

  std::string content;
  std::string placeholder;
  std::int32_t placement = -1;  // -1 no text entered, 0 automatic, 1 placed by the user
  platform::Rect rect{0, 0, 48, 20};
  platform::Point offset{0, 0};
  std::int32_t highlightCode = 4;

  // Pixels kept between an automatically placed box and the edges of its view.
  static constexpr int kViewMargin = 4;

 protected:
  // The size of the whole box as DrawText draws it, all its lines included.
  virtual platform::Size BoxExtent(platform::DrawDC& dc, int hoverPart) const;
  // The style for this hover part: highlighted only when entered and hovered at our code.
  const TextStyle& StyleFor(int hoverPart) const;
  int Place(int originX, int originY, int canvasHeight, platform::Point& position);
};

class LabelText3 : public LabelText {
 public:
  explicit LabelText3(std::string content);
  void DrawText(platform::DrawDC& dc, platform::Point position, int hoverPart) override;

  std::string line2;
  std::string line3;

 protected:
  platform::Size BoxExtent(platform::DrawDC& dc, int hoverPart) const override;
};

class LabelTextArea : public LabelText {
 public:
  explicit LabelTextArea(std::string content) : LabelText(std::move(content)) {}
  void DrawText(platform::DrawDC& dc, platform::Point position, int hoverPart) override;

 protected:
  platform::Size BoxExtent(platform::DrawDC& dc, int hoverPart) const override;
};

// The canvas pixels (y down, right and bottom exclusive) of the view a pick context describes:
// the rectangle the canvas pass clips the view's labels to.
platform::Rect LabelViewRect(const LabelPickContext& context);

// One text at the cell's top-left in the style's face, size and colour, transparent background:
// the overlay text of the GDI pass, drawn on the given device context.
void DrawLabelText(platform::DrawDC& dc, int x, int y, std::string_view text,
                   const TextStyle& style);
// The size of a text in the style's font (selected on `dc`): boxes are placed by the font they
// are drawn in, not whatever the context held before.
platform::Size MeasureLabelText(platform::DrawDC& dc, std::string_view text,
                                const TextStyle& style);
// In the plain label text style.
platform::Size MeasureLabelText(platform::DrawDC& dc, std::string_view text);

}  // namespace vx::tridex
