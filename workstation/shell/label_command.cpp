/*
 * Turns command text into fields and fields into points. SplitPointText first maps its separators
 * to '|' and leaves the cutting to SplitBarFields; ParseCommandPoints then reads the fields in
 * threes through CommandNumber. No state is kept between calls.
 */
#include "workstation/shell/label_command.h"

#include "platform/text.h"

namespace vx::tridex {

std::vector<std::string> SplitBarFields(std::string_view text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = text.find('|', start);
    if (bar == std::string_view::npos) {
      // The rest after the last bar is a field even when empty, so "a|" gives "a" and "".
      fields.emplace_back(text.substr(start));
      return fields;
    }
    fields.emplace_back(text.substr(start, bar - start));
    start = bar + 1;
  }
}

std::vector<std::string> SplitPointText(std::string_view text) {
  static constexpr std::string_view kWideComma = "，";
  std::string normal;
  normal.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // The wide comma is several bytes long, so it is matched whole before single bytes are copied.
    if (text.substr(i, kWideComma.size()) == kWideComma) {
      normal += '|';
      i += kWideComma.size();
      continue;
    }
    const char c = text[i++];
    normal += (c == ',' || c == '/' || c == '\\') ? '|' : c;
  }
  return SplitBarFields(normal);
}

double CommandNumber(const std::string& field) { return platform::StrToDoubleC(field); }

std::vector<Point3> ParseCommandPoints(const std::vector<std::string>& fields, const Point3& offset,
                                       int limit) {
  std::vector<Point3> points;
  // Integer division drops the remainder: 7 fields give 2 points.
  std::size_t count = fields.size() / 3;
  if (limit >= 0 && count > std::size_t(limit)) count = std::size_t(limit);
  points.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    points.push_back({float(CommandNumber(fields[3 * i])) + offset.x,
                      float(CommandNumber(fields[3 * i + 1])) + offset.y,
                      float(CommandNumber(fields[3 * i + 2])) + offset.z});
  }
  return points;
}

}  // namespace vx::tridex
