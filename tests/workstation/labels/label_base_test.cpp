// The label base: coordinate conversions, visibility filter, style texts, type names, the
// creating window's normal, texts, host notifications and the GL style.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/workstation/labels/label_fixture.h"
#include "workstation/labels/label_point.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

TEST(LabelCoordinates, CanvasToNdcRoundTripsEveryPixel) {
  // The one-pixel widths and heights matter most here: on a canvas one pixel wide x maps to 0
  // instead of -1, and the way back must still land on pixel 0.
  const int sizes[][2] = {{1, 1}, {1, 7}, {2, 2}, {3, 5}, {17, 1}, {400, 300}, {1920, 1080}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    for (int px = 0; px < w; ++px) {
      // Canvases taller than 50 pixels are sampled at every seventh row, which keeps 1920 x 1080
      // at 1920 * 155 = 297,600 conversions instead of about two million. Every column is still
      // tried.
      for (int py = 0; py < h; py += (h > 50 ? 7 : 1)) {
        const platform::Point back = NdcToCanvas(CanvasToNdcX(px, w), CanvasToNdcY(py, h), w, h);
        ASSERT_EQ(back.x, px) << w << "x" << h << " at " << px << "," << py;
        ASSERT_EQ(back.y, py) << w << "x" << h << " at " << px << "," << py;
      }
    }
  }
}

TEST(LabelCoordinates, NdcEdgesAndOnePixelCanvas) {
  EXPECT_FLOAT_EQ(CanvasToNdcX(0, 400), -1.0f);
  EXPECT_FLOAT_EQ(CanvasToNdcY(299, 300), -1.0f);
  // NDC y points up while canvas y points down, so the top row counts as row 299 from below: 2 *
  // 299 / 300 - 1 = 1 - 2/300. The top row therefore stops one step short of +1, just as the
  // bottom row sits exactly on -1.
  EXPECT_FLOAT_EQ(CanvasToNdcY(0, 300), 1.0f - 2.0f / 300.0f);
  // One pixel wide: every pointer maps to x = 0.
  for (int px : {-5, 0, 3}) EXPECT_EQ(CanvasToNdcX(px, 1), 0.0f);
  // A width of zero must give 0, not a division by zero.
  EXPECT_EQ(CanvasToNdcX(10, 0), 0.0f);
}

TEST(LabelCoordinates, MapPointScreenModeGivesNdc) {
  Canvas canvas(1, 300);
  OrthoView* vr = canvas.AddView(2, false);
  LabelInterface* label = canvas.manager.CreateLabel(1, 0);
  // The click is on a VR view, so the stored point is a canvas position in NDC with z = 0 and not
  // a volume point. The canvas is one pixel wide, which is why x comes out as 0 and not -1.
  ASSERT_EQ(canvas.manager.OnLButtonDown(vr, 0, {0, 100}), 1);
  int n = 0;
  const Point3* p = label->GetPoints(n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(label->GetCoordinateMode(), 1);
  EXPECT_EQ(p[0].x, 0.0f);
  EXPECT_FLOAT_EQ(p[0].y, CanvasToNdcY(100, 300));
  EXPECT_EQ(p[0].z, 0.0f);
}

TEST(LabelBase, IsVisibleInFollowsTheFilter) {
  Canvas canvas;
  OrthoView* mpr0 = canvas.AddView(1, true);
  OrthoView* vr = canvas.AddView(2, false);
  OrthoView* cpr = canvas.AddView(4, true);
  OrthoView* mpr3 = canvas.AddView(1, true);
  struct Case {
    int mask;
    int createWindow;
    bool mpr0, vr, cpr, mpr3;
  };
  // Read as bits, the mask behaves like this: 1 shows the label in its creating window, 2 and 4
  // together cover the MPR and VR views, 8 covers the CPR view, and 16 alone shows nothing. Window
  // numbers follow the AddView order, so mask 1 with window 3 leaves only mpr3, and mask 9 with
  // window 0 gives mpr0 plus the CPR view.
  const Case cases[] = {
      {1, 3, false, false, false, true},    {6, 0, true, true, false, true},
      {0x7fff, -1, true, true, true, true}, {8, 0, false, false, true, false},
      {9, 0, true, false, true, false},     {0, 0, false, false, false, false},
      {0x7ffe, 0, true, true, true, true},  {16, 0, false, false, false, false},
  };
  for (const Case& c : cases) {
    LabelPoint label(&canvas.manager);
    label.SetHost(&canvas.host);
    label.SetShowProperty(c.mask);
    label.SetCreateWindow(c.createWindow);
    EXPECT_EQ(label.IsVisibleIn(mpr0), c.mpr0) << c.mask;
    EXPECT_EQ(label.IsVisibleIn(vr), c.vr) << c.mask;
    EXPECT_EQ(label.IsVisibleIn(cpr), c.cpr) << c.mask;
    EXPECT_EQ(label.IsVisibleIn(mpr3), c.mpr3) << c.mask;
    EXPECT_FALSE(label.IsVisibleIn(nullptr));
  }
}

// The text holds up to 16 values in the order line size and colour, line hover size and colour,
// then the same for points. Kind 0 reads the whole list, the other accepted kinds one size or one
// colour. A colour counts only when all three parts are there, so "2,255,0" applies the size alone
// and returns 1. Colour parts are divided by 255 (51 gives 0.2), and an empty or non-numeric field
// reads as 0 but keeps its place.
TEST(LabelBase, SetStyleFromTextAppliesWholeGroups) {
  struct Case {
    int kind;
    // One text is written as two adjacent literals because a hex escape swallows every hex digit
    // after it: joined up, the 0 that follows would become part of the escape.
    const char* text;
    int applied;
    float lineSize, lineR, lineG, lineB, lineHoverSize, pointSize, pointHoverB;
  };
  // Defaults: line 1 (0,1,0) hover 2; point 2, hover colour (1,1,0).
  const Case cases[] = {
      {0, "2,255,0,0", 4, 2, 1, 0, 0, 2, 2, 0},
      {0, "2,255,0", 1, 2, 0, 1, 0, 2, 2, 0},
      {0, "2/255/0/0", 4, 2, 1, 0, 0, 2, 2, 0},
      {0, "2\\0\\0\\255|5", 5, 2, 0, 0, 1, 5, 2, 0},
      {0,
       "3\xEF\xBC\x8C"
       "0,51,0",
       4, 3, 0, 0.2f, 0, 2, 2, 0},
      {0, "1,0,0,0,2,0,0,0,7,0,0,0,9,0,0,255", 16, 1, 0, 0, 0, 2, 7, 1},
      {0, "", 0, 1, 0, 1, 0, 2, 2, 0},
      {0, "x,255,,0", 4, 0, 1, 0, 0, 2, 2, 0},
      {1, "4", 1, 4, 0, 1, 0, 2, 2, 0},
      {2, "255,0", 0, 1, 0, 1, 0, 2, 2, 0},
      {2, "255,0,255", 3, 1, 1, 0, 1, 2, 2, 0},
      {3, "6", 1, 1, 0, 1, 0, 6, 2, 0},
      {5, "9", 1, 1, 0, 1, 0, 2, 9, 0},
      {8, "0,0,255", 3, 1, 0, 1, 0, 2, 2, 1},
      {9, "1,2,3", 0, 1, 0, 1, 0, 2, 2, 0},
      {-1, "1", 0, 1, 0, 1, 0, 2, 2, 0},
  };
  for (const Case& c : cases) {
    // Each case needs a new label, since the columns a text does not touch are compared with the
    // defaults.
    Canvas canvas;
    LabelPoint label(&canvas.manager);
    EXPECT_EQ(label.SetStyleFromText(c.kind, c.text), c.applied) << c.kind << " " << c.text;
    const LabelStyle& line = label.LineStyle();
    const LabelStyle& point = label.PointStyle();
    EXPECT_FLOAT_EQ(line.normalSize, c.lineSize) << c.text;
    EXPECT_FLOAT_EQ(line.normalColor[0], c.lineR) << c.text;
    EXPECT_FLOAT_EQ(line.normalColor[1], c.lineG) << c.text;
    EXPECT_FLOAT_EQ(line.normalColor[2], c.lineB) << c.text;
    EXPECT_FLOAT_EQ(line.hoverSize, c.lineHoverSize) << c.text;
    EXPECT_FLOAT_EQ(point.normalSize, c.pointSize) << c.text;
    EXPECT_FLOAT_EQ(point.hoverColor[2], c.pointHoverB) << c.text;
  }
}

TEST(LabelBase, GetTypeNameAndHostCommandNumbers) {
  Canvas canvas;
  LabelPoint label(&canvas.manager);
  const struct {
    int type;
    const char* name;
  } names[] = {{0, ""},
               {1, "ELabelPoint"},
               {3, "ELablePolygonalLine"},
               {20, "ELabelKalvor3DShape"},
               {21, ""},
               {22, "ELabelBezierLineListCircle"},
               {24, "ELabelCurveCircleValueMeasure"},
               {25, ""},
               {36, ""},
               {48, ""},
               {49, ""},
               {-3, ""}};
  // Names are compared letter for letter, and types without a name, negative ones included, must
  // give an empty string.
  for (const auto& n : names) EXPECT_EQ(label.GetTypeName(n.type), n.name) << n.type;
  // The manager's table has names where the label has none.
  EXPECT_EQ(canvas.manager.TypeName(36), "ELabelPointCross");
  EXPECT_EQ(canvas.manager.TypeName(21), "ELabelBloat");
  EXPECT_EQ(label.HostCommandNumber(), 1);
}

// A label of a type above 48 reports -1 in its finished message.
class UntypedLabel : public LabelPoint {
 public:
  // The type is overwritten in the body, after the LabelPoint constructor has run.
  explicit UntypedLabel(LabelManager* manager) : LabelPoint(manager) { type_ = 60; }
};

TEST(LabelBase, TypeAbove48ReportsMinusOne) {
  Canvas canvas;
  // Allocated with new because finishing hands the label to the manager's list; a label on the
  // stack would end up with two owners.
  auto* label = new UntypedLabel(&canvas.manager);
  label->SetHost(&canvas.host);
  label->SetId(7);
  const Point3 p{0, 0, 0};
  label->SetPoints(1, &p);  // the manager now owns it
  ASSERT_EQ(canvas.host.Count(WM_LABEL_FINISHED), 1);
  EXPECT_EQ(canvas.host.messages[0].w, 7u);
  EXPECT_EQ(canvas.host.messages[0].l, -1);
  EXPECT_EQ(canvas.manager.LabelAt(0), label);
}

TEST(LabelBase, CreateWindowNormalIsCapturedForWindowZeroToo) {
  Canvas canvas;
  OrthoView* first = canvas.AddView(1, true);
  OrthoView* second = canvas.AddView(1, true);
  // The normal is stored at unit length: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
  first->SetSlicePlane(true, {0, 3, 4});
  second->SetSlicePlane(true, {2, 0, 0});
  {
    LabelPoint label(&canvas.manager);
    label.SetHost(&canvas.host);
    label.SetCreateWindow(0);
    EXPECT_TRUE(label.CreateWindowNormalSet());
    const float* n = label.GetCreateWindowMatrix();
    EXPECT_FLOAT_EQ(n[0], 0.0f);
    EXPECT_FLOAT_EQ(n[1], 0.6f);
    EXPECT_FLOAT_EQ(n[2], 0.8f);
    // Captured once: a later window does not replace it.
    label.SetCreateWindow(1);
    // The second window's normal would give 0 here, so 0.6 shows that the first capture was kept.
    EXPECT_FLOAT_EQ(label.GetCreateWindowMatrix()[1], 0.6f);
  }
  {
    // Nothing to capture (no such window, or a view without a slice plane): (0, 0, 1).
    LabelPoint label(&canvas.manager);
    label.SetHost(&canvas.host);
    label.SetCreateWindow(5);
    const float* n = label.GetCreateWindowMatrix();
    EXPECT_FALSE(label.CreateWindowNormalSet());
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], 0.0f);
    EXPECT_EQ(n[2], 1.0f);
    second->SetSlicePlane(false, {});
    label.SetCreateWindow(1);
    EXPECT_EQ(label.GetCreateWindowMatrix()[2], 1.0f);
    // Captured late, by the matrix query, once the view has a plane.
    second->SetSlicePlane(true, {2, 0, 0});
    // A failed capture is not final: the query tries again, and (2, 0, 0) comes back normalised to
    // (1, 0, 0).
    EXPECT_EQ(label.GetCreateWindowMatrix()[0], 1.0f);
    EXPECT_TRUE(label.CreateWindowNormalSet());
  }
}

TEST(LabelBase, CreateWindowViewMatrixOnlyForSliceViews) {
  Canvas canvas;
  canvas.AddView(2, false);
  canvas.AddView(1, true);
  LabelPoint label(&canvas.manager);
  label.SetHost(&canvas.host);
  float m[16];
  label.SetCreateWindow(0);
  EXPECT_FALSE(label.GetCreateWindowViewMatrix(m));
  label.SetCreateWindow(1);
  EXPECT_TRUE(label.GetCreateWindowViewMatrix(m));
  label.SetCreateWindow(9);
  // Spoils the matrix first, so the checks below prove that a failed call writes identity values
  // instead of leaving the caller's array as it was.
  m[1] = 5;
  EXPECT_FALSE(label.GetCreateWindowViewMatrix(m));
  EXPECT_EQ(m[1], 0.0f);
  EXPECT_EQ(m[0], 1.0f);
}

TEST(LabelBase, TextsFollowTheirPlacement) {
  Canvas canvas;
  LabelPoint label(&canvas.manager);
  // Placement -1 means no text has been entered: GetText then returns an empty string although the
  // content holds the placeholder. With placement 0 or 1 it returns the content, which is why the
  // placeholder itself comes back after ResetTextPositions.
  EXPECT_EQ(label.GetText(), "");
  EXPECT_EQ(label.Text().content, "[ 右击编辑 ]");
  label.SetText("肝脏");
  EXPECT_EQ(label.GetText(), "");  // still not entered: mode -1
  label.SetCustomText("肝脏");
  EXPECT_EQ(label.Text().placement, 1);
  EXPECT_EQ(label.GetText(), "肝脏");
  // An empty text puts the label back to not entered and restores the placeholder.
  label.SetText("");
  EXPECT_EQ(label.Text().placement, -1);
  EXPECT_EQ(label.Text().content, "[ 右击编辑 ]");
  EXPECT_EQ(label.GetText(), "");
  label.ResetTextPositions();
  EXPECT_EQ(label.Text().placement, 0);
  EXPECT_EQ(label.Text2().placement, 0);
  EXPECT_EQ(label.Text2().content, "[ 点击测量 ]");
  EXPECT_EQ(label.GetText(), "[ 右击编辑 ]");
  EXPECT_EQ(label.SetCustomText(""), 0);
  EXPECT_EQ(label.Text().placement, -1);
}

TEST(LabelBase, NotifyHostPublishesPointsWithTheEventCode) {
  Canvas canvas;
  OrthoView* mpr = canvas.AddView(1, true);
  OrthoView* other = canvas.AddView(1, true);
  LabelInterface* label = canvas.manager.CreateLabel(1, 0);
  ASSERT_NE(label, nullptr);
  const int id = label->GetId();
  label->NotifyHost(3, other);  // no points: nothing
  EXPECT_TRUE(canvas.host.messages.empty());
  const Point3 p{1, 2, 3};
  label->SetPoints(1, &p);
  // SetPoints finishes the label and posts messages of its own, so they are cleared before
  // counting.
  canvas.host.messages.clear();
  label->NotifyHost(3, other);
  ASSERT_EQ(canvas.host.Count(WM_LABEL_POINTS), 1);
  EXPECT_EQ(canvas.host.messages[0].w, static_cast<std::uintptr_t>(id));
  EXPECT_EQ(canvas.host.messages[0].l, 1);
  EXPECT_EQ(canvas.host.eventCode, 3);
  EXPECT_EQ(canvas.host.exportedWindow, 1);
  ASSERT_EQ(canvas.host.exported.size(), 1u);
  EXPECT_EQ(canvas.host.exported[0], p);
  label->NotifyHost(1, nullptr);
  // The count stays at 1 because without a view nothing is published.
  EXPECT_EQ(canvas.host.Count(WM_LABEL_POINTS), 1);
  EXPECT_EQ(label->PublishPoints(nullptr), 0);
  EXPECT_EQ(label->PublishPoints(mpr), 1);
  EXPECT_EQ(canvas.host.exportedWindow, 0);
}

TEST(LabelBase, PostMessageTextFillsTheHostText) {
  Canvas canvas;
  LabelPoint label(&canvas.manager);
  label.SetId(9);
  // The %d must reach the host unchanged: the text is passed on as it is, not used as a format.
  label.SetMessageText("长度 %d mm");
  label.PostMessageText();
  EXPECT_EQ(canvas.host.text, "长度 %d mm");
  ASSERT_EQ(canvas.host.Count(WM_LABEL_MESSAGE_TEXT), 1);
  EXPECT_EQ(canvas.host.messages[0].w, 9u);
  canvas.host.hasWindow = false;
  label.PostMessageText();
  EXPECT_EQ(canvas.host.Count(WM_LABEL_MESSAGE_TEXT), 1);
}

class ProbeLabel : public LabelPoint {
 public:
  using LabelPoint::LabelPoint;
  // Sets the hit part directly, so the style can be tested without a pointer or a pick.
  void SetHitPart(int part) { hitPart_ = part; }
};

TEST(LabelBase, ApplyGlStyleUsesHoverValuesForTheHitPart) {
  Canvas canvas;
  ProbeLabel label(&canvas.manager);
  label.SetHost(&canvas.host);
  label.SetStyleFromText(0, "3,255,0,0,5,0,0,255,7,0,255,0,9,255,255,255");
  const Point3 v[2] = {};
  struct Case {
    int hitPart, part, kind;
    float size, r, g, b;
  };
  // Hover values apply only when the hit part equals the drawn part and is not -1. The pair -1, -1
  // matches but means nothing is hit, so it keeps the normal style.
  const Case cases[] = {
      {-1, 8, 1, 7, 0, 1, 0}, {-1, -1, 1, 7, 0, 1, 0}, {8, 8, 1, 9, 1, 1, 1},
      {9, 8, 1, 7, 0, 1, 0},  {-1, 8, 0, 3, 1, 0, 0},  {8, 8, 0, 5, 0, 0, 1},
  };
  for (const Case& c : cases) {
    label.SetHitPart(c.hitPart);
    canvas.primitives.calls.clear();
    label.ApplyGlStyle(c.part, c.kind);
    if (c.kind == 1)
      canvas.primitives.DrawPoints(v, 1);
    else
      canvas.primitives.DrawLines(v, 2);
    // The style is seen only through the draw call recorded after it, hence the drawing above;
    // at() throws if none was recorded.
    const auto& call = canvas.primitives.calls.at(0);
    EXPECT_EQ(call.size, c.size) << c.hitPart << " " << c.kind;
    EXPECT_EQ(call.color[0], c.r);
    EXPECT_EQ(call.color[1], c.g);
    EXPECT_EQ(call.color[2], c.b);
  }
}

}  // namespace
}  // namespace vx::tridex::test
