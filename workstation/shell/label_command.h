// The text forms of the render host's commands: fields separated by vertical bars, the point text
// of the label command (three numbers per point) and its label-id pairs.
//
// Contract: pure functions, any thread. Numbers are read in the "C" locale as the C library's
// strtod reads them; a field that is no number reads as 0.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shared/buffers.h"

namespace vx::tridex {

// The text split at every '|'; an empty text gives one empty field.
std::vector<std::string> SplitBarFields(std::string_view text);

// The label command's point text split into fields: ',', the full-width comma '，', '/', '\' and
// '|' all separate.
std::vector<std::string> SplitPointText(std::string_view text);

// Every three fields form one point (x, y, z) shifted by `offset`; fields that do not complete a
// point are ignored. At most `limit` points (no limit when negative).
std::vector<Point3> ParseCommandPoints(const std::vector<std::string>& fields, const Point3& offset,
                                       int limit = -1);

// The field as a number ("C" locale, 0 when it is none).
double CommandNumber(const std::string& field);

}  // namespace vx::tridex
