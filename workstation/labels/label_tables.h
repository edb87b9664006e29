// The fixed tables of the label types 0..48: the number by which the host and its dialogs name
// each label tool (also reported in WM_LABEL_FINISHED), and the type names written to XML.
#pragma once

#include <string>

namespace vx::tridex {

// -1 for types outside 0..48 and for types the host has no number for.
int LabelHostCommandNumber(int type);
// Empty for types outside 0..48 and for types without a name.
const std::string& LabelTypeName(int type);

}  // namespace vx::tridex
