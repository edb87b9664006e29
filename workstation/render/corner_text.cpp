#include "workstation/render/corner_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QGuiApplication>

#include "platform/draw/drawdc.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "shared/matrix4.h"
#include "workstation/messages.h"
#include "workstation/render/view_styles.h"

namespace vx::tridex {

int InfoDisplayLevel = 1;

namespace {

float LeadingFloat(std::string_view s) { return static_cast<float>(platform::ReadDecimalReal(s)); }

constexpr float kCoordinateLimit = 1.0e7f;

// float -> int as the C cast truncates, for values an int can hold; others are held at the
// bounds of drawable coordinates (NaN gives 0) instead of being undefined.
int Truncate(float v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, -kCoordinateLimit, kCoordinateLimit));
}

// The nearest int, held like Truncate.
int Nearest(float v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, -kCoordinateLimit, kCoordinateLimit)));
}

// The colour value built from the stored components, each part cut to a byte.
platform::COLORREF ColorOf(const float* c) {
  auto part = [](float v) {
    const float scaled = v * 255.0f;
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) return 0u;
    return static_cast<platform::COLORREF>(static_cast<int>(scaled)) & 0xFFu;
  };
  return (part(c[0]) << 16) | (part(c[1]) << 8) | part(c[2]);
}

PointF AnchorFor(PointF p) { return {p.x < 0.0f ? 1.0f : 0.0f, p.y < 0.0f ? 1.0f : 0.0f}; }

}  // namespace

std::string SubscriptNode::FontFace() const { return FitFontFace(face); }

void SubscriptNode::SetAnchors(PointF p, PointF q) {
  anchor = AnchorFor(p);
  offset = p;
  maximisedAnchor = AnchorFor(q);
  maximisedOffset = q;
}

void SubscriptNode::ParseText(std::string_view form) {
  std::string separated(form);
  ReplaceChar(separated, U',', U'|');
  ReplaceChar(separated, U'\uFF0C', U'|');
  std::vector<std::string> f;
  SplitToArray(f, separated, '|');
  const std::size_t n = f.size();
  if (n >= 1) text = f[0];
  if (n >= 2) face = f[1];
  if (n >= 4) {
    height = TextToInt(f[2]);
    maximisedHeight = TextToInt(f[3]);
    if (maximisedHeight == -1) maximisedHeight = height;
  }
  if (n >= 7) {
    for (int k = 0; k < 3; ++k) color[k] = LeadingFloat(f[4 + k]) / 255.0f;
  }
  if (n >= 11) {
    SetAnchors({LeadingFloat(f[7]), LeadingFloat(f[8])}, {LeadingFloat(f[9]), LeadingFloat(f[10])});
  }
  visible = 1;
}

SubscriptNode* SubscriptList::At(int i) const {
  if (i < 0 || i >= Count()) return nullptr;
  return entries[static_cast<std::size_t>(i)].get();
}

void SubscriptList::DeleteAll() { std::vector<std::unique_ptr<SubscriptNode>>().swap(entries); }

int SubscriptList::AddEmpty() {
  auto node = std::make_unique<SubscriptNode>();
  node->owner = this;
  entries.push_back(std::move(node));
  return Count() - 1;
}

void SubscriptList::AddFromTexts(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) At(AddEmpty())->ParseText(t);
}

void SubscriptList::CopyFrom(const SubscriptList& other) {
  if (this == &other) return;
  DeleteAll();
  for (const auto& from : other.entries) {
    SubscriptNode* to = At(AddEmpty());
    if (!from) continue;
    to->text = from->text;
    to->face = from->face;
    to->height = from->height;
    to->maximisedHeight = from->maximisedHeight;
    std::copy(std::begin(from->color), std::end(from->color), to->color);
    to->anchor = from->anchor;
    to->offset = from->offset;
    to->maximisedAnchor = from->maximisedAnchor;
    to->maximisedOffset = from->maximisedOffset;
    to->visible = from->visible;
  }
}

namespace {

// Where Draw puts an entry's text: its top-left canvas pixel, the nearest to the mapped point.
// The mapping through the view's fractions lands a hair off whole pixels; cut towards zero, a line
// would stand a pixel off its offset in some view sizes and run into its neighbour.
platform::Point EntryPixel(const SubscriptNode& node, const float* matrix, platform::Size size,
                           bool maximised) {
  const float w = static_cast<float>(std::max(size.cx, 1));
  const float h = static_cast<float>(std::max(size.cy, 1));
  const PointF a = maximised ? node.maximisedAnchor : node.anchor;
  const PointF o = maximised ? node.maximisedOffset : node.offset;
  const float unit[3] = {(w * a.x + o.x) / w, (h * a.y + o.y) / h, 0.0f};
  float pixel[3];
  TransformPoint3(pixel, unit, matrix);
  return {Nearest(pixel[0]), Nearest(pixel[1])};
}

}  // namespace

namespace {

platform::Font EntryFont(const SubscriptNode& node, bool maximised) {
  return platform::Font(node.FontFace(), maximised ? node.maximisedHeight : node.height, 400);
}

// Lines of text run into each other when their boxes share pixels beyond the empty rows a font
// keeps above and below its letters (a line set right under another, as the lists place them,
// does not), or come closer side by side than a gap that keeps them apart as words.
bool RunInto(const platform::Rect& a, const platform::Rect& b) {
  constexpr int kWordGap = 4;
  auto inner = [](const platform::Rect& r) {
    const int h = r.bottom - r.top;
    return platform::Rect{r.left, r.top + h / 5, r.right, r.bottom - h / 5};
  };
  const platform::Rect p = inner(a), q = inner(b);
  return p.left < q.right + kWordGap && q.left < p.right + kWordGap && p.top < q.bottom &&
         q.top < p.bottom;
}

}  // namespace

std::vector<SubscriptList::Shown> SubscriptList::ShownEntries(platform::DrawDC& dc) const {
  std::vector<Shown> shown;
  if (view == nullptr || InfoDisplayLevel == 2) return shown;
  float matrix[16];
  view->GetPixelMatrix(matrix);
  const platform::Size size = view->GetPixelSize();
  const platform::Point origin = view->GetPixelOrigin();
  const int top = view->GetCanvasHeight() - (origin.y + size.cy);
  const platform::Rect area{origin.x, top, origin.x + size.cx, top + size.cy};
  const bool maximised = view->IsMaximised();
  std::vector<platform::Rect> taken;
  const platform::Rect caption = view->CaptionBox(dc);
  if (caption.right > caption.left) taken.push_back(caption);
  const platform::Font previous = dc.CurrentFont();
  for (int i = 0; i < Count(); ++i) {
    const SubscriptNode* node = entries[static_cast<std::size_t>(i)].get();
    if (node == nullptr || !node->IsVisible() || node->text.empty()) continue;
    if (InfoDisplayLevel == 3 && i == 2) continue;  // the anonymous level hides the patient line
    dc.SelectFont(EntryFont(*node, maximised));
    const platform::Size extent = dc.GetTextExtent(node->text);
    const platform::Point at = EntryPixel(*node, matrix, size, maximised);
    const platform::Rect box{at.x, at.y, at.x + extent.cx, at.y + extent.cy};
    if (box.left < area.left || box.right > area.right || box.top < area.top ||
        box.bottom > area.bottom)
      continue;
    if (std::any_of(taken.begin(), taken.end(),
                    [&](const platform::Rect& t) { return RunInto(box, t); }))
      continue;
    taken.push_back(box);
    shown.push_back({i, at, box});
  }
  dc.SelectFont(previous);
  return shown;
}

void SubscriptList::Draw(platform::DrawDC& dc) const {
  if (view == nullptr) return;
  const std::vector<Shown> shown = ShownEntries(dc);
  dc.SetTextColor(platform::Rgb(255, 255, 255));
  float last[3] = {1.0f, 1.0f, 1.0f};
  const bool maximised = view->IsMaximised();
  const platform::Font previous = dc.CurrentFont();
  for (const Shown& entry : shown) {
    const SubscriptNode& node = *entries[static_cast<std::size_t>(entry.index)];
    dc.SelectFont(EntryFont(node, maximised));
    if (!std::equal(std::begin(last), std::end(last), node.color)) {
      dc.SetTextColor(ColorOf(node.color));
      std::copy(std::begin(node.color), std::end(node.color), last);
    }
    dc.TextOut(entry.at.x, entry.at.y, node.text);
  }
  dc.SelectFont(previous);
}

std::vector<platform::Rect> SubscriptList::Boxes(platform::DrawDC& dc) const {
  std::vector<platform::Rect> boxes;
  for (const Shown& entry : ShownEntries(dc)) boxes.push_back(entry.box);
  return boxes;
}

int SubscriptList::HitTest(int eventMask, platform::Point point) const {
  if (view == nullptr) return 0;
  SubscriptHost* host = view->GetShowWork();
  if (host == nullptr) return 0;
  const platform::Point origin = view->GetPixelOrigin();
  const platform::Size size = view->GetPixelSize();
  const int canvasHeight = view->GetCanvasHeight();
  const float w = static_cast<float>(size.cx), h = static_cast<float>(size.cy);
  // Only the entries Draw shows answer: one left out is not there to click. Texts are measured
  // in their fonts, which need the GUI application (without one nothing is drawn either).
  if (QGuiApplication::instance() == nullptr) return 0;
  std::uint32_t pixel = 0;
  platform::DrawDC measure(&pixel, 1, 1, 4);

  for (const Shown& shown : ShownEntries(measure)) {
    const int i = shown.index;
    const SubscriptNode* node = entries[static_cast<std::size_t>(i)].get();
    if (node->clickable == 0) continue;
    const int answered = node->clickMask & eventMask;
    if (answered == 0) continue;
    platform::Point corner[2];
    for (int k = 0; k < 2; ++k) {
      const AnchoredPoint& c = node->clickFrame[k];
      corner[k].x = Truncate(w * c.fx + static_cast<float>(origin.x) + c.ox + 0.5f);
      corner[k].y =
          canvasHeight - Truncate(h * c.fy + static_cast<float>(origin.y) + c.oy + 0.5f) - 1;
    }
    const bool inside = point.x >= std::min(corner[0].x, corner[1].x) &&
                        point.x <= std::max(corner[0].x, corner[1].x) &&
                        point.y >= std::min(corner[0].y, corner[1].y) &&
                        point.y <= std::max(corner[0].y, corner[1].y);
    if (!inside) continue;
    platform::MessageTarget* window = host->CornerTextWindow();
    if (window == nullptr) continue;
    host->SetClickedCornerText(node->text);
    platform::SendMessage(window, WM_CORNER_TEXT_CLICKED, static_cast<std::uintptr_t>(i), answered);
    return 1;
  }
  return 0;
}

}  // namespace vx::tridex
