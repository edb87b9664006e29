// Arbitrary XML read by every label form built so far (the families add theirs), then the loaded
// labels finished and driven through the paths that read their points, and the point blocks of
// every child element decoded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/xml/xml.h"
#include "tests/workstation/labels/label_fixture.h"
#include "workstation/labels/bezier_list.h"
#include "workstation/labels/label_point.h"
#include "workstation/labels/label_xml.h"

using namespace vx::tridex;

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
  for (int type : {1,  23, 36, 38, 3,  4,  6,  9,  11, 12, 24, 40, 41, 45, 47, 2,  5,  7,  13, 18,
                   27, 30, 31, 32, 33, 34, 35, 37, 39, 42, 19, 22, 25, 14, 26, 43, 44, 28, 29}) {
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
