// The value forms of the labels' XML: integers, floats ("%f"), booleans ("1"/"0"), colours
// ("%0.2f, %0.2f, %0.2f") and point blocks (attribute Length, element text the Base64 of Length
// x 12 bytes: x, y, z as little-endian 32-bit floats per entry). The families' forms build on
// them.
//
// Contract: reading never fails; a missing or empty attribute gives the default, text that is
// not a number reads as 0. Formatting does not depend on the C locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/buffers.h"

namespace platform {
class XmlElement;
}

namespace vx::tridex {

// Point blocks longer than this are refused (their points are left as they were).
inline constexpr int kMaxXmlPointBlock = 1000000;

std::string FormatXmlFloat(double value);                                  // "%f"
std::string FormatXmlColor(const float* rgb, std::string_view separator);  // "%0.2f" each

int ReadXmlInt(const platform::XmlElement& element, std::string_view name, int def);
float ReadXmlFloat(const platform::XmlElement& element, std::string_view name, float def);
bool ReadXmlBool(const platform::XmlElement& element, std::string_view name, bool def);
// The first three of at least three ','-separated numbers; false (rgb unchanged) otherwise.
bool ParseXmlColor(std::string_view text, float* rgb);

void WriteXmlPointBlock(platform::XmlElement& element, const GrowArray<Point3>& points);
// Length 0 or a refused Length leaves the points as they were and returns false. Otherwise the
// points become Length entries: the decoded bytes up to Length x 12, zeros beyond them.
bool ReadXmlPointBlock(const platform::XmlElement& element, GrowArray<Point3>& points);

}  // namespace vx::tridex
