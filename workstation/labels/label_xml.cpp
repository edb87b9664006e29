/*
 * Turns label state into XML and back. Small formatters and readers convert single values, the
 * point-block pair packs whole arrays as Base64 text beside a count, and the LabelBase methods at
 * the end use the value forms to store the settings labels have in common. A load walks the
 * ToolProperty children that a save appends and picks the style by their Type. Loading also
 * settles the label's id with its manager.
 */
#include "workstation/labels/label_xml.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/xml/xml.h"
#include "workstation/labels/label_base.h"
#include "workstation/labels/label_manager.h"
#include "workstation/render/file_utils.h"

namespace vx::tridex {

// Point blocks are copied between memory and Base64 as raw bytes with no swapping, so the host's
// byte order is the stored one.
static_assert(std::endian::native == std::endian::little, "point blocks are little-endian");
static_assert(sizeof(Point3) == 12);

namespace {

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                           text.front() == '\r'))
    text.remove_prefix(1);
  return text;
}

// The leading number of the text, as atof and atoi read it; 0 when there is none.
template <class T>
T LeadingNumber(std::string_view text) {
  text = TrimLeft(text);
  // from_chars takes no leading plus sign, unlike atof, so one is dropped here: "+2.5" reads as
  // 2.5.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  T value{};
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow lands here too, so "99999999999" read as an int gives 0 and not a clamped value.
  // Trailing text is no error: "12px" gives 12.
  if (result.ec != std::errc()) return T{};
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(value)) return T{};
  }
  return value;
}

std::string Fixed(double value, int precision) {
  // The largest double has 309 digits before the point; with sign, point and six decimals that is
  // 317 characters, so 400 hold any finite value at the precisions used here.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, precision);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string FormatXmlFloat(double value) { return Fixed(value, 6); }

std::string FormatXmlColor(const float* rgb, std::string_view separator) {
  std::string text = Fixed(rgb[0], 2);
  for (int i = 1; i < 3; ++i) {
    text += separator;
    text += Fixed(rgb[i], 2);
  }
  return text;
}

int ReadXmlInt(const platform::XmlElement& element, std::string_view name, int def) {
  if (!element.HasAttribute(name)) return def;
  const std::string text = element.AttrText(name);
  if (text.empty()) return def;
  return LeadingNumber<int>(text);
}

float ReadXmlFloat(const platform::XmlElement& element, std::string_view name, float def) {
  if (!element.HasAttribute(name)) return def;
  const std::string text = element.AttrText(name);
  if (text.empty()) return def;
  return LeadingNumber<float>(text);
}

bool ReadXmlBool(const platform::XmlElement& element, std::string_view name, bool def) {
  const std::string text = element.AttrText(name);
  if (text == "1") return true;
  if (text == "0") return false;
  // Anything else, such as "true" or " 1", gives the default.
  return def;
}

bool ParseXmlColor(std::string_view text, float* rgb) {
  // Pieces collect in a local array, so a text with too few leaves rgb untouched. For "0.5, 1" the
  // loop stops with two pieces and the result is false; in "1,,0" the empty middle piece counts as
  // 0.
  float values[3];
  int pieces = 0;
  std::size_t start = 0;
  while (pieces < 3) {
    const std::size_t end = text.find(',', start);
    const std::string_view piece =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    values[pieces++] = LeadingNumber<float>(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (pieces < 3) return false;
  std::memcpy(rgb, values, sizeof(values));
  return true;
}

void WriteXmlPointBlock(platform::XmlElement& element, const GrowArray<Point3>& points) {
  element.SetAttribute("Length", static_cast<int>(points.count));
  // An empty array leaves just Length 0 and no text. ReadXmlPointBlock returns false for that and
  // does not clear its target, so a caller that reloads into a used array must empty it itself.
  if (points.count <= 0) return;
  std::string text;
  EncodeBase64(text, points.data, points.count * static_cast<int>(sizeof(Point3)));
  element.SetText(text);
}

bool ReadXmlPointBlock(const platform::XmlElement& element, GrowArray<Point3>& points) {
  const int length = ReadXmlInt(element, "Length", 0);
  if (length == 0) return false;
  // A count from outside: negative or absurd counts are refused rather than allocated.
  if (length < 0 || length > kMaxXmlPointBlock) return false;
  // Length 2 needs 24 bytes: 23 decoded bytes are refused below, while bytes past the 24th are
  // ignored.
  const std::size_t wanted = static_cast<std::size_t>(length) * sizeof(Point3);
  std::vector<std::uint8_t> bytes;
  const std::string text = element.Text();
  int decoded = 0;
  if (DecodeBase64(text, nullptr, decoded) && decoded > 0) {
    bytes.resize(static_cast<std::size_t>(decoded));
    if (!DecodeBase64(text, bytes.data(), decoded)) bytes.clear();
    bytes.resize(std::min(bytes.size(), static_cast<std::size_t>(decoded)));
  }
  // A count the text does not cover is refused: a few bytes must not stand for a million points.
  if (bytes.size() < wanted) return false;
  // The checks are over here, so a refused block has not disturbed the points the caller had.
  points.Clear();
  points.Resize(length);
  std::memcpy(static_cast<void*>(points.data), bytes.data(), wanted);
  return true;
}

// ---- the common form of LabelBase --------------------------------------------------------------

namespace {

void WriteStyle(platform::XmlElement& element, const LabelStyle& style) {
  element.SetAttribute("NormalSize", FormatXmlFloat(style.normalSize));
  element.SetAttribute("NormalColor", FormatXmlColor(style.normalColor, ", "));
  element.SetAttribute("HoverSize", FormatXmlFloat(style.hoverSize));
  element.SetAttribute("HoverColor", FormatXmlColor(style.hoverColor, ", "));
}

void ReadStyle(const platform::XmlElement& element, LabelStyle& style) {
  if (element.Name() != "ToolProperty") return;
  style.normalSize = ReadXmlFloat(element, "NormalSize", 1.0f);
  style.hoverSize = ReadXmlFloat(element, "HoverSize", 1.0f);
  const std::string normal =
      element.HasAttribute("NormalColor") ? element.AttrText("NormalColor") : "0,1,0";
  const std::string hover =
      element.HasAttribute("HoverColor") ? element.AttrText("HoverColor") : "0,1,0";
  // A missing colour becomes green through "0,1,0", but one that is present with fewer than three
  // pieces keeps the colour the style already had, since ParseXmlColor then writes nothing.
  ParseXmlColor(normal, style.normalColor);
  ParseXmlColor(hover, style.hoverColor);
}

}  // namespace

void LabelBase::SaveXml(platform::XmlElement& element) const {
  if (element.IsNull()) return;
  element.SetAttribute("Type", GetTypeName(type_));
  element.SetAttribute("CreateWndID", static_cast<int>(createWndId_));
  element.SetAttribute("IsShow", std::string(isShow_ ? "1" : "0"));
  element.SetAttribute("ShowProperty", static_cast<int>(showProperty_));
  element.SetAttribute("NeedAddToLabelList", std::string(needAddToLabelList_ ? "1" : "0"));
  element.SetAttribute("CreateID", static_cast<int>(createId_));
  platform::XmlElement line = element.AppendChild("ToolProperty");
  line.SetAttribute("Type", std::string("Line"));
  WriteStyle(line, lineStyle_);
  platform::XmlElement point = element.AppendChild("ToolProperty");
  point.SetAttribute("Type", std::string("Point"));
  WriteStyle(point, pointStyle_);
  platform::XmlElement text = element.AppendChild("ToolProperty");
  text.SetAttribute("Type", std::string("Text"));
}

bool LabelBase::LoadCommonXml(const platform::XmlElement& element) {
  if (element.IsNull()) return false;
  createWndId_ = ReadXmlInt(element, "CreateWndID", -1);
  isShow_ = ReadXmlBool(element, "IsShow", true);
  showProperty_ = ReadXmlInt(element, "ShowProperty", 32767);
  // Here the default is the label's present value, so a setting made before the load survives a
  // form without the attribute.
  needAddToLabelList_ = ReadXmlBool(element, "NeedAddToLabelList", needAddToLabelList_);
  const int id = ReadXmlInt(element, "CreateID", -1);
  if (manager_ == nullptr) {
    createId_ = id;
  } else if (id == -1 || manager_->IdInUse(id, this)) {
    // No stored id, or one another label holds: a fresh one, never a shared -1.
    createId_ = manager_->NewId(type_);
  } else {
    createId_ = id;
    // An id read from XML did not come from NewId, so the manager has to be told of it.
    manager_->NoteIdInUse(id);
  }
  for (const platform::XmlElement& child : element.Children()) {
    if (child.Name() != "ToolProperty") continue;
    const std::string kind = child.AttrText("Type");
    if (kind == "Line")
      ReadStyle(child, lineStyle_);
    else if (kind == "Point")
      ReadStyle(child, pointStyle_);
  }
  return true;
}

void LabelBase::LoadXml(const platform::XmlElement& element) { LoadCommonXml(element); }

}  // namespace vx::tridex
