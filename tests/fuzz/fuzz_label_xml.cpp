// Arbitrary XML read by every label form built so far (the families add theirs), then the loaded
// labels finished and driven through the paths that read their points (shapes also through their
// skin, frames and cell values, dose tools through their time lists and the source upload), and
// the point blocks of every child element decoded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/xml/xml.h"
#include "tests/workstation/labels/label_fixture.h"
#include "workstation/labels/bezier_list.h"
#include "workstation/labels/label_point.h"
#include "workstation/labels/label_xml.h"

using namespace vx::tridex;

namespace {

// Every label type with a form; VX_FUZZ_LABEL_TYPES ("16,17,20") narrows a run to some of them.
const std::vector<int>& FuzzedTypes() {
  static const std::vector<int> types = [] {
    std::vector<int> all = {1,  23, 36, 38, 3,  4,  6,  9,  11, 12, 24, 40, 41, 45, 47,
                            2,  5,  7,  13, 18, 27, 30, 31, 32, 33, 34, 35, 37, 39, 42,
                            19, 22, 25, 14, 26, 43, 44, 28, 29, 16, 17, 20, 46, 48};
    const char* only = std::getenv("VX_FUZZ_LABEL_TYPES");
    if (only == nullptr || *only == '\0') return all;
    std::vector<int> picked;
    for (const char* p = only; *p != '\0';) {
      char* end = nullptr;
      const long type = std::strtol(p, &end, 10);
      if (end == p) break;
      if (std::find(all.begin(), all.end(), int(type)) != all.end()) picked.push_back(int(type));
      p = *end == ',' ? end + 1 : end;
    }
    return picked.empty() ? all : picked;
  }();
  return types;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  platform::XmlDocument doc;
  if (!doc.LoadFromString(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  const platform::XmlElement root = doc.Root();

  test::Canvas canvas(64, 48);
  test::OrthoView* view = canvas.AddView(1, true);
  test::OrthoView* vr = canvas.AddView(2, false);
  canvas.host.valueMapWidth = 64;
  canvas.host.valueMapHeight = 48;
  canvas.host.valueMapFilledBy = 0;
  canvas.host.valueMap.assign(64 * 48, 0.25f);
  // Stored lists set the workstation's sampling step: every input starts from the default.
  CurveSamplingStep = 1.0f;
  for (int type : FuzzedTypes()) {
    LabelInterface* label = canvas.manager.CreateLabel(type, 0);
    if (label == nullptr) continue;
    label->LoadXml(root);
    for (const platform::XmlElement& child : root.Children()) label->LoadXml(child);
    label->Finish();
    label->RebuildCurve();
    vx::Point3 at, direction;
    for (float s : {-5.0f, 0.0f, 3.5f, 1e6f}) label->GetCurveFrame(s, at, direction);
    for (int op = 0; op <= 7; ++op) label->EditCprPoint(op, 0, 0);
    label->GetTotalLength();
    // Shapes: the skin, the frames and the cell values; dose tools: the paired time list.
    label->CompleteShape();
    const int cells = label->CountShapeCells();
    if (cells > 0 && cells <= (1 << 16)) {
      std::vector<float> values(static_cast<std::size_t>(cells) * 4);
      label->ApplyCellValues(values.data(), cells * 4);
      label->ApplyCellValues(values.data(), cells);
    }
    for (int i = 0; i < label->GetLineCount(); ++i) label->GetLine(i);
    label->GetTimePoints();
    canvas.manager.UploadKalvorPoints();
    for (test::OrthoView* v : {view, vr}) {
      canvas.manager.OnLButtonDown(v, 1, {10, 10});
      canvas.manager.OnMouseMove(v, 1, {12, 11});
      canvas.manager.OnLButtonUp(v, 0, {12, 11});
      canvas.manager.OnRButtonDown(v, 0, {1, 1});
      canvas.manager.HitTestLabels(v, 0, {12, 11});
      canvas.manager.DrawAllGl(v);
    }
    platform::XmlDocument out("Label");
    platform::XmlElement saved = out.Root();
    label->SaveXml(saved);
    label->LoadXml(saved);
  }
  for (const platform::XmlElement& child : root.Children()) {
    vx::GrowArray<vx::Point3> points;
    ReadXmlPointBlock(child, points);
  }
  return 0;
}
