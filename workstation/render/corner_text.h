// Corner texts of a view: short lines placed relative to the view's edges, drawn over the
// rendered image with a device context and optionally answering mouse clicks, which the host
// window hears of as WM_CORNER_TEXT_CLICKED (entry index, answered event bits).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "workstation/render/geometry_utils.h"

namespace platform {
class DrawDC;
class MessageTarget;
}  // namespace platform

namespace vx::tridex {

// The host's information display level: 1 shows every corner text, 2 none (the view does not
// draw them), 3 all but the entry at index 2 of each list.
extern int InfoDisplayLevel;

// Click events an entry may answer.
inline constexpr int kCornerTextLeftDown = 1;
inline constexpr int kCornerTextLeftUp = 2;
inline constexpr int kCornerTextRightDown = 4;
inline constexpr int kCornerTextRightUp = 8;

// What a click on a corner text is reported to (the view's render host).
class SubscriptHost {
 public:
  // The window that receives WM_CORNER_TEXT_CLICKED; null when there is none.
  virtual platform::MessageTarget* CornerTextWindow() = 0;
  // Keeps the clicked entry's text for the window to read.
  virtual void SetClickedCornerText(const std::string& text) = 0;

 protected:
  ~SubscriptHost() = default;
};

// What a corner-text list needs of the view that owns it.
class SubscriptView {
 public:
  // Column-major 4x4: the view's unit square (origin lower left, y up) to canvas pixels (y down).
  virtual void GetPixelMatrix(float* matrix) const = 0;
  virtual platform::Size GetPixelSize() const = 0;
  // The view's lower-left corner in canvas pixels counted from the canvas's bottom edge.
  virtual platform::Point GetPixelOrigin() const = 0;
  virtual int GetCanvasHeight() const = 0;
  virtual bool IsMaximised() const = 0;
  virtual SubscriptHost* GetShowWork() const = 0;
  // The canvas pixel box (y down) of the view's own caption, which the entries keep clear of;
  // empty (right <= left) when the view shows none.
  virtual platform::Rect CaptionBox(platform::DrawDC&) const { return {}; }

 protected:
  ~SubscriptView() = default;
};

// A point relative to the view: edge fractions (0 left / bottom, 1 right / top) and pixel
// offsets from there, y upwards.
struct AnchoredPoint {
  float fx = 0.0f;
  float fy = 0.0f;
  float ox = 0.0f;
  float oy = 0.0f;
};

class SubscriptList;

class SubscriptNode {
 public:
  std::string text;
  std::string face;          // cut to 31 characters when the font is made
  std::int32_t height = -1;  // font height (GDI logical height) in the normal view
  std::int32_t maximisedHeight = -1;
  float color[3] = {1.0f, 1.0f, 1.0f};  // blue, green, red
  PointF anchor;                        // edge fractions of the normal view
  PointF offset;                        // pixels from the anchor, y upwards
  PointF maximisedAnchor;
  PointF maximisedOffset;
  std::int32_t visible = 1;        // only its low byte counts
  std::int32_t backColorFlag = 1;  // kept with the back colour, not drawn
  float backColor[3] = {0.0f, 0.0f, 0.0f};
  AnchoredPoint clickFrame[4];  // the first two span the clickable rectangle
  std::int32_t clickable = 0;
  std::int32_t clickMask = 0;  // kCornerText* bits this entry answers
  SubscriptList* owner = nullptr;

  // Normal anchor and offset from p, maximised ones from q: a negative x anchors to the right
  // edge, a negative y to the top edge; the offset is the pair itself.
  void SetAnchors(PointF p, PointF q);
  // "text|face|height|maximised height|blue|green|red|x|y|maximised x|maximised y" (',' and '，'
  // separate too). Fields are taken in groups as far as the text reaches: 1, 2, 3-4, 5-7, 8-11.
  // The fields not reached keep their values; the entry becomes visible.
  void ParseText(std::string_view text);

  bool IsVisible() const { return (visible & 0xFF) != 0; }
  // The face as the font receives it: at most 31 characters, cut between characters.
  std::string FontFace() const;
};

// The corner texts of one view, owned by the list, drawn in list order.
class SubscriptList {
 public:
  std::vector<std::unique_ptr<SubscriptNode>> entries;
  SubscriptView* view = nullptr;

  SubscriptList() = default;
  SubscriptList(const SubscriptList&) = delete;
  SubscriptList& operator=(const SubscriptList&) = delete;

  int Count() const { return static_cast<int>(entries.size()); }
  // The entry at i; null for an index outside the list.
  SubscriptNode* At(int i) const;

  void DeleteAll();
  // A new default entry; its index.
  int AddEmpty();
  // One new entry per text, parsed; the list is not cleared first.
  void AddFromTexts(const std::vector<std::string>& texts);
  // Replaces the entries by copies of the other's texts, faces, heights, colours, anchors and
  // visibility (back colour and click settings start at their defaults).
  void CopyFrom(const SubscriptList& other);
  // Draws the entries Shown gives onto the device context.
  void Draw(platform::DrawDC& dc) const;
  // The canvas pixel boxes (y down) of the entries Draw shows, in the fonts it draws them with:
  // what the view's other overlay texts keep clear of.
  std::vector<platform::Rect> Boxes(platform::DrawDC& dc) const;
  // An entry as Draw shows it: its index, its text's top-left canvas pixel and its box.
  struct Shown {
    int index = 0;
    platform::Point at;
    platform::Rect box;
  };
  // The visible entries with text in list order, each left out when it would reach beyond the
  // view's edges or run into the view's caption or an entry shown before it (a small view keeps
  // the first ones of its list).
  std::vector<Shown> ShownEntries(platform::DrawDC& dc) const;
  // The first entry shown (ShownEntries), clickable, that answers one of the event bits and whose
  // click frame holds the point (canvas pixels, y down) is reported to the host's window: 1.
  // Otherwise 0.
  int HitTest(int eventMask, platform::Point point) const;
};

}  // namespace vx::tridex
