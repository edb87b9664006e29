#include "workbench/viewer2d/ceph_reference.h"

namespace vx {

namespace {

struct LandmarkRow {
  const char* abbreviation;
  const char* name;
  const char* description;
};

// The landmark and plane table in index order. The mark in N’, A’, UL’, LL’, Pog’, Me’ and Gn’ is
// U+2019, as the analysis script writes it.
constexpr LandmarkRow kLandmarkRows[kCephLandmarkCount] = {
    {"N", "鼻根点", "鼻额缝之最前点，代表颅面结合点，前颅底的标志点"},
    {"S", "蝶鞍点", "蝶鞍影像中心"},
    {"Po", "解剖耳点", "骨性外耳道影像最上点"},
    {"Ba", "颅底点", "枕骨大孔的前缘中点"},
    {"Bo", "Bolton点", "枕骨髁突后切迹之最凹点"},
    {"Or", "眶点", "眶下缘最低点"},
    {"Ptm", "翼上额裂点", ""},
    {"ANS", "前鼻棘点", "前鼻棘最前点"},
    {"PNS", "后鼻棘点", "硬颚后部骨棘之尖"},
    {"A", "上齿槽座点", "前鼻棘与上齿槽之间骨部最凹点，常用与评价上颌牙槽前后位置"},
    {"U1", "上前牙切点", ""},
    {"Co", "髁突", ""},
    {"Go", "下颌角点", "下颌角的后下点"},
    {"Me", "颏下点", ""},
    {"Pog", "颏前点", ""},
    {"Gn", "颏顶点", ""},
    {"B", "下齿槽座点", "下齿槽缘点与颏前点之间骨部最凹处，弧形最凹点"},
    {"L1", "", "下前牙切点"},
    {"G", "额点", ""},
    {"N\u2019", "软组织鼻根点", ""},
    {"Prn", "鼻顶点", ""},
    {"Sn", "鼻下点", ""},
    {"A\u2019", "软组织A点", ""},
    {"UL\u2019", "上唇凸点", ""},
    {"Stms", "上唇下点", ""},
    {"Stmi", "下唇上点", ""},
    {"LL\u2019", "下唇凸点", ""},
    {"Pog\u2019", "软组织颏前点", ""},
    {"Me\u2019", "软组织颏下点", ""},
    {"C", "颈点", ""},
    {"Xi", "", ""},
    {"D", "", ""},
    {"Pt", "", ""},
    {"Pcd", "髁状突后缘点", ""},
    {"Ar", "关节点", "颅底下缘与下颌髁突后缘交界"},
    {"Go2", "", ""},
    {"Go1", "", ""},
    {"Id", "", ""},
    {"Spr", "", ""},
    {"FA", "", ""},
    {"U1A", "上前牙根尖点", ""},
    {"L1A", "下前牙根尖点", ""},
    {"Li", "", ""},
    {"Si", "", ""},
    {"Gn\u2019", "", ""},
    {"Bri", "", ""},
    {"Cm", "", ""},
    {"Ls", "", ""},
    {"U6", "上颌第一磨牙", ""},
    {"U6d", "", ""},
    {"U6m", "", ""},
    {"U6A", "", ""},
    {"L6", "下颌第一磨牙", ""},
    {"L6d", "", ""},
    {"L6m", "", ""},
    {"L6A", "", ""},
    {"P", "耳点", ""},
    {"SN", "前颅底平面", ""},
    {"FH", "眶耳平面", ""},
    {"MP", "下颌平面", ""},
    {"OP", "功能颌平面", ""},
};

CephLandmarkTable& Table() {
  static CephLandmarkTable table;
  return table;
}

bool& TableBuilt() {
  static bool built = false;
  return built;
}

CephReferenceOutline& Outline() {
  static CephReferenceOutline outline = [] {
    CephReferenceOutline o;
    o.landmarkVertex.fill(-1);
    return o;
  }();
  return outline;
}

// A point of the drawing and the landmark it shows (-1 none).
struct DrawnPoint {
  int x, y;
  int landmark = -1;
};

// The lateral skull, polyline by polyline, in the reference frame. Sella (which has no vertex,
// being the centre of the fossa) sits at the box's top-left corner, menton at its bottom.
const std::vector<DrawnPoint> kDrawing[kCephPolylineCount] = {
    // Anterior cranial base, sella turcica, clivus down to basion.
    {{1024, 494}, {997, 505}, {974, 518}, {956, 530}, {928, 542}, {920, 548},    {912, 556},
     {905, 566},  {898, 572}, {890, 570}, {884, 562}, {882, 552}, {876, 548},    {872, 560},
     {866, 580},  {860, 600}, {855, 620}, {850, 640}, {846, 655}, {843, 668, 3}, {835, 672}},
    // External auditory meatus.
    {{812, 617}, {822, 610, 2}, {832, 617}},
    // Orbit, closed.
    {{1040, 586}, {1071, 588}, {1077, 610}, {1062, 624, 5}, {1040, 586}},
    // Pterygomaxillary fissure.
    {{1004, 640, 32}, {995, 656}, {991, 676}, {995, 694, 6}, {1001, 676}},
    // Nasal floor and palate to the anterior nasal spine.
    {{985, 712, 8},
     {1010, 708},
     {1040, 706},
     {1070, 705},
     {1095, 704},
     {1117, 704, 7},
     {1104, 712},
     {1098, 718}},
    // Maxillary alveolus.
    {{1098, 718}, {1107, 729, 9}, {1112, 745}, {1116, 762}, {1120, 778, 38}, {1124, 788}},
    // Mandible: condyle, ramus, angle, lower border, symphysis, alveolus.
    {{884, 648, 11}, {876, 652},      {870, 662, 33},  {868, 672, 34},  {868, 690},
     {869, 720},     {870, 750},      {872, 780},      {875, 810},      {877, 830, 35},
     {886, 855, 12}, {905, 866, 36},  {940, 876},      {980, 886},      {1020, 896},
     {1060, 906},    {1102, 920, 13}, {1116, 914, 15}, {1121, 903, 14}, {1120, 888, 39},
     {1115, 872},    {1111, 860, 16}, {1113, 845},     {1118, 830, 37}},
    // Upper central incisor.
    {{1090, 736, 40}, {1104, 752}, {1117, 772}, {1129, 793, 10}, {1119, 788}, {1108, 768}},
    // Lower central incisor.
    {{1090, 850, 41},
     {1100, 835},
     {1110, 818},
     {1118, 805},
     {1124, 796, 17},
     {1116, 800},
     {1106, 815}},
    // Upper first molar.
    {{1012, 752, 51}, {998, 790, 49}, {1010, 797, 48}, {1028, 792, 50}, {1026, 765}},
    // Lower first molar.
    {{1030, 801, 54}, {1016, 803, 52}, {1000, 804, 53}, {1000, 830}, {1015, 842, 55}},
    // Nasal bone.
    {{1099, 526, 0}, {1108, 545}, {1118, 566}, {1126, 585}},
    // Frontal bone and vault.
    {{1099, 526},
     {1094, 508},
     {1088, 490},
     {1072, 476},
     {1050, 468},
     {1020, 466},
     {990, 468},
     {960, 472},
     {930, 480},
     {900, 490},
     {872, 503},
     {850, 518},
     {832, 536},
     {819, 556},
     {811, 578},
     {809, 600},
     {812, 622},
     {818, 640}},
    // Soft-tissue profile from glabella to the upper lip.
    {{1128, 500, 18},
     {1118, 530, 19},
     {1128, 560},
     {1145, 590, 45},
     {1165, 620},
     {1182, 650},
     {1195, 680, 20},
     {1188, 692},
     {1172, 698, 46},
     {1160, 706, 21},
     {1156, 722, 22},
     {1160, 740, 47},
     {1166, 756, 23},
     {1163, 770},
     {1157, 779},
     {1152, 784, 24}},
    // Coronoid process and sigmoid notch.
    {{884, 648}, {900, 660}, {915, 672}, {928, 666}, {940, 655}, {936, 690}, {925, 720}},
    // Soft-tissue profile from the lower lip to the throat.
    {{1150, 790, 25},
     {1160, 806, 42},
     {1163, 818, 26},
     {1155, 836},
     {1146, 850, 43},
     {1150, 870},
     {1156, 890, 27},
     {1148, 912, 44},
     {1130, 930},
     {1107, 938, 28},
     {1080, 936},
     {1050, 934},
     {1010, 930, 29},
     {980, 920},
     {960, 905},
     {945, 888}},
    // Maxillary tuberosity.
    {{995, 694}, {985, 712}, {988, 730}, {995, 745}, {1012, 752}, {1020, 740}, {1030, 730}},
    // Second cervical vertebra.
    {{840, 690},
     {848, 700},
     {852, 715},
     {856, 730},
     {860, 748},
     {862, 765},
     {860, 782},
     {852, 795},
     {838, 800},
     {822, 798},
     {815, 785},
     {817, 765},
     {822, 745},
     {826, 725},
     {830, 705},
     {835, 695}},
};

}  // namespace

void BuildCephLandmarkTable() {
  if (TableBuilt()) return;
  CephLandmarkTable& table = Table();
  for (int i = 0; i < kCephLandmarkCount; ++i) {
    const LandmarkRow& row = kLandmarkRows[i];
    table[static_cast<std::size_t>(i)].Set(i, row.abbreviation, row.name, row.description);
  }
  TableBuilt() = true;
}

const CephLandmarkTable& CephLandmarks() { return Table(); }

int FindCephLandmark(std::string_view abbreviation) {
  const CephLandmarkTable& table = Table();
  for (int i = 0; i < kCephLandmarkCount; ++i) {
    const CephLandmark& row = table[static_cast<std::size_t>(i)];
    if (row.index >= 0 && row.abbreviation == abbreviation) return i;
  }
  return -1;
}

int AddReferenceVertex(int x, int y) {
  std::vector<CephVertex>& vertices = Outline().vertices;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    if (vertices[i].x == x && vertices[i].y == y) return static_cast<int>(i);
  }
  vertices.push_back({x, y});
  return static_cast<int>(vertices.size()) - 1;
}

void BuildCephReferenceOutline() {
  CephReferenceOutline& outline = Outline();
  outline.landmarkVertex.fill(-1);
  for (std::vector<int>& polyline : outline.polylines) polyline.clear();
  outline.vertices.clear();
  for (int p = 0; p < kCephPolylineCount; ++p) {
    for (const DrawnPoint& point : kDrawing[p]) {
      const int index = AddReferenceVertex(point.x, point.y);
      outline.polylines[static_cast<std::size_t>(p)].push_back(index);
      if (point.landmark >= 0 && point.landmark < kCephLandmarkCount)
        outline.landmarkVertex[static_cast<std::size_t>(point.landmark)] = index;
    }
  }
}

const CephReferenceOutline& CephOutline() { return Outline(); }

}  // namespace vx
