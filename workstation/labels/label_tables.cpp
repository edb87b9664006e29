/*
 * Looks up two fixed tables by label type: the host's command number and the name string. Both
 * lookups check the range and then index directly, so a type is simply a position in each table.
 * The tables are independent: type 10 has a name but no number, while type 48 has the number 601
 * but an empty name.
 */
#include "workstation/labels/label_tables.h"

#include <array>

namespace vx::tridex {

namespace {

// The position is the type, so entries must keep their places: type 7 gives 18, type 8 gives 15
// and type 46 gives 10008. Leaving one out would still compile, because std::array fills the tail
// with 0, and that is not the -1 that means no number.
constexpr std::array<int, 49> kCommandNumbers = {
    -1,  1,  2,  3,    4,   5,     6,  18, 15, 7,   -1,  12,    13,    8,   100, -1, 1000,
    9,   10, 11, 1001, -1,  -1,    16, 17, 19, 101, 20,  201,   202,   21,  31,  32, 33,
    300, 34, 35, 400,  500, 10006, 40, 41, 42, 102, 103, 10007, 10008, 600, 601};

// Built on the first call and kept until the program ends, so LabelTypeName can hand out
// references into it, and a call during another file's static initialisation still finds it ready.
const std::array<std::string, 49>& Names() {
  // The position is the type here too. Empty strings hold the places of types without a name;
  // dropping one before ELabelPointCross would move that name from 36 to 35. The strings go into
  // XML as spelled, so changing one changes what is written.
  static const std::array<std::string, 49> names = {"ELabelNone",
                                                    "ELabelPoint",
                                                    "ELabelLine",
                                                    "ELablePolygonalLine",
                                                    "ELabelCurveLine",
                                                    "ELabelLineLength",
                                                    "ELabelPolygonalLineLength",
                                                    "ELabelCircle",
                                                    "ELabelText",
                                                    "ELabelCurveLineLength",
                                                    "ELabelCircleArea",
                                                    "ELabelCurveCircle",
                                                    "ELabelCurveArea",
                                                    "ELabelArrow",
                                                    "ELabelCprTool",
                                                    "ELabelMultiVRTool",
                                                    "ELabelKalvorTool",
                                                    "ELabel3DShape",
                                                    "ELabelBezierLine",
                                                    "ELabelBezierLineList",
                                                    "ELabelKalvor3DShape",
                                                    "ELabelBloat",
                                                    "ELabelBezierLineListCircle",
                                                    "ELabelPointValueMeasure",
                                                    "ELabelCurveCircleValueMeasure",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "ELabelPointCross",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    ""};
  return names;
}

}  // namespace

int LabelHostCommandNumber(int type) {
  // The limit follows from the 49 entries; a longer table needs it raised here and in
  // LabelTypeName. Negatives must be caught before the cast, which would turn -1 into a huge
  // index.
  if (type < 0 || type > 48) return -1;
  return kCommandNumbers[static_cast<std::size_t>(type)];
}

const std::string& LabelTypeName(int type) {
  // Static because a reference is returned: an automatic string would be gone by the time the
  // caller reads it.
  static const std::string kEmpty;
  if (type < 0 || type > 48) return kEmpty;
  return Names()[static_cast<std::size_t>(type)];
}

}  // namespace vx::tridex
