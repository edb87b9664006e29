// The 3D shape labels against geometry computed here: the skin of stacked circles (band and cap
// areas, triangle counts, group order), contours drawn with the pointer, the cross-section frames
// and the dose evaluated over the cells, the XML form, and what the VR and slice passes draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/xml/xml.h"
#include "tests/workstation/labels/shape_fixture.h"
#include "workstation/labels/label_shape.h"
#include "workstation/messages.h"
#include "workstation/render/dose_source.h"

namespace vx::tridex::test {
namespace {

constexpr double kRadius = 10.0;

// A canvas with one slice view and one volume view, whose label drawing goes to a recorder instead
// of a GL context. Tests move the slice by setting its depth and then read the recorded calls, so
// no graphics hardware is needed.
struct ShapeCanvas : Canvas {
  ShapeCanvas() : Canvas(400, 300) {
    host.primitives = &recorder;
    views.push_back(std::make_unique<DepthView>(&host, 1, true));
    // The vector owns the views; slice and vr are plain pointers into it and stay valid only as
    // long as it keeps them. The casts are unchecked and rely on the object created one line
    // earlier.
    slice = static_cast<DepthView*>(views.back().get());
    host.windows.push_back(slice);
    slice->SetModel(0.02f, 0.02f, 0.0f, 0.0f);  // 1 mm = 4 pixels across, 3 up
    views.push_back(std::make_unique<DepthView>(&host, 2, false));
    vr = static_cast<DepthView*>(views.back().get());
    host.windows.push_back(vr);
    // Without a slice plane this view counts as a volume view, which gets the shaded skin once the
    // shape is complete, while slice views get contours.
    vr->SetSlicePlane(false, {});
  }
  // The cast is unchecked, so Shape has to match the class the manager creates for the given type.
  // Passing one without the other would give a pointer of the wrong class.
  template <class Shape = Label3DShape>
  Shape* NewShape(int type = kLabelType3DShape) {
    return static_cast<Shape*>(manager.CreateLabel(type, 0));
  }
  ShadedRecorder recorder;
  DepthView* slice = nullptr;
  DepthView* vr = nullptr;
};

// Circles of the radius at the depths, added as lines of the shape.
void AddCircles(LabelManager& manager, Label3DShape* shape, const std::vector<float>& depths,
                double r = kRadius) {
  for (float z : depths) shape->AddLine(NewContour(manager, z, CircleContour(0, 0, r, z)));
}

// ---- skin ---------------------------------------------------------------------------------------

TEST(Shape, FiveCirclesGiveACylinderSkin) {
  ShapeCanvas canvas;
  Label3DShape* shape = canvas.NewShape();
  // Created out of depth order: completion sorts them.
  AddCircles(canvas.manager, shape, {10, 0, 20, 5, 15});
  shape->CompleteShape();
  ASSERT_TRUE(shape->MeshBuilt());
  // In general n contours from two upwards give n + 1 groups: a cap, n - 1 bands and a cap. Five
  // contours therefore give groups 0 to 5, with the caps at 0 and 5.
  ASSERT_EQ(shape->GroupCount(), 6);
  EXPECT_EQ(shape->GetState(), 2);
  // Depths came in as 10, 0, 20, 5, 15, and after sorting line i lies at 5 * i.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(shape->GetLine(i)->depth, 5.0f * i);
  const double pi = kShapePi;
  double bands = 0.0;
  for (int g = 0; g < 6; ++g) {
    const Label3DShapeTriangle& group = shape->Group(g);
    EXPECT_EQ(group.owner, shape);
    if (g == 0 || g == 5) {
      EXPECT_EQ(group.primitive, kShapeCap);
      // The sampled outline is a polygon, so its area only approximates the circle's: 314.16 with
      // a tolerance of 2 percent, about 6.3.
      EXPECT_NEAR(CapArea(group), pi * kRadius * kRadius, 0.02 * pi * kRadius * kRadius) << g;
      continue;
    }
    EXPECT_EQ(group.primitive, kShapeBand);
    // Band g joins curves g - 1 and g, because group 0 is the first cap and shifts the bands by
    // one.
    const int nA = int(shape->MeshCurves()[std::size_t(g - 1)].size());
    const int nB = int(shape->MeshCurves()[std::size_t(g)].size());
    // One triangle per step along either curve, three points per triangle: curves of 100 and 120
    // points would give 220 triangles and 660 points.
    EXPECT_EQ(group.points.count, 3 * (nA + nB)) << "T = nA + nB triangles";
    bands += BandArea(group);
  }
  // The side of the whole cylinder, 2 * pi * 10 * 20 = 1256.6, compared with the sum of the four
  // bands. A missing or doubled band would be off by a quarter.
  const double side = 2.0 * pi * kRadius * 20.0;
  EXPECT_NEAR(bands, side, 0.02 * side);
  // The band triangles join the two neighbouring contours: every vertex lies on one of them.
  for (int i = 0; i < shape->Group(2).points.count; ++i) {
    // Group 2 is the band between the contours at 5 and 10.
    const float z = shape->Group(2).points[i].z;
    EXPECT_TRUE(std::fabs(z - 5.0f) < 1e-5f || std::fabs(z - 10.0f) < 1e-5f) << z;
  }
}

// Equal depths keep the order the contours came in.
TEST(Shape, TheDepthSortIsStable) {
  ShapeCanvas canvas;
  Label3DShape* shape = canvas.NewShape();
  // Three contours share depth 5 and are added around the one at 0. After sorting, b must come
  // first and a, c and d must keep their order; an unstable sort could exchange them.
  Label3DShapeOneLine* a = NewContour(canvas.manager, 5, CircleContour(0, 0, 3, 5));
  Label3DShapeOneLine* b = NewContour(canvas.manager, 0, CircleContour(0, 0, 4, 0));
  Label3DShapeOneLine* c = NewContour(canvas.manager, 5, CircleContour(0, 0, 5, 5));
  Label3DShapeOneLine* d = NewContour(canvas.manager, 5, CircleContour(0, 0, 6, 5));
  for (Label3DShapeOneLine* line : {a, b, c, d}) shape->AddLine(line);
  shape->CompleteShape();
  EXPECT_EQ(shape->GetLine(0), b);
  EXPECT_EQ(shape->GetLine(1), a);
  EXPECT_EQ(shape->GetLine(2), c);
  EXPECT_EQ(shape->GetLine(3), d);
}

TEST(Shape, GroupsFollowTheContourCount) {
  struct Case {
    std::vector<float> depths;
    std::vector<int> primitives;
  };
  // Without contours there are no groups, and a single contour gives one cap rather than two. The
  // mesh counts as built in all four cases, so MeshBuilt alone does not mean there is something to
  // draw.
  const Case cases[] = {{{}, {}},
                        {{3}, {kShapeCap}},
                        {{0, 4}, {kShapeCap, kShapeBand, kShapeCap}},
                        {{0, 4, 8}, {kShapeCap, kShapeBand, kShapeBand, kShapeCap}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depths.size());
    ShapeCanvas canvas;
    Label3DShape* shape = canvas.NewShape();
    AddCircles(canvas.manager, shape, c.depths);
    shape->CompleteShape();
    EXPECT_TRUE(shape->MeshBuilt());
    std::vector<int> got;
    for (int g = 0; g < shape->GroupCount(); ++g) got.push_back(shape->Group(g).primitive);
    EXPECT_EQ(got, c.primitives);
  }
}

// Contours wound either way come out wound alike, so the bands do not twist.
TEST(Shape, ContoursAreWoundAlike) {
  ShapeCanvas canvas;
  Label3DShape* shape = canvas.NewShape();
  // The second contour runs the opposite way round, which completion has to even out before it
  // joins the two.
  std::vector<Point3> reversed = CircleContour(0, 0, kRadius, 5);
  std::reverse(reversed.begin(), reversed.end());
  shape->AddLine(NewContour(canvas.manager, 0, CircleContour(0, 0, kRadius, 0)));
  shape->AddLine(NewContour(canvas.manager, 5, reversed));
  shape->CompleteShape();
  // Twice the signed area by the shoelace formula. For (0,0), (1,0), (1,1), (0,1) the sum is 0 + 1
  // + 1 = 2, and in reverse order it is negative. Only the sign matters here.
  auto turn = [](const std::vector<Point3>& c) {
    double area = 0;
    for (std::size_t i = 0; i + 1 < c.size(); ++i)
      area += c[i].x * c[i + 1].y - c[i + 1].x * c[i].y;
    return area;
  };
  ASSERT_EQ(shape->MeshCurves().size(), 2u);
  // The product is positive only when both curves turn the same way, whichever way that is.
  EXPECT_GT(turn(shape->MeshCurves()[0]) * turn(shape->MeshCurves()[1]), 0.0);
  const double side = 2.0 * kShapePi * kRadius * 5.0;
  // A band joined across opposite directions would cut through the cylinder instead of following
  // its side, and its area would not match 2 * pi * 10 * 5 = 314.2.
  EXPECT_NEAR(BandArea(shape->Group(1)), side, 0.02 * side);
}

// A band that cannot be built keeps its place: group i + 1 stays the band of contours i, i + 1.
TEST(Shape, ABandThatCannotBeBuiltKeepsItsPlace) {
  ShapeCanvas canvas;
  Label3DShape* shape = canvas.NewShape();
  AddCircles(canvas.manager, shape, {0});
  shape->AddLine(NewContour(canvas.manager, 5, {}));  // no points
  AddCircles(canvas.manager, shape, {10, 15});
  shape->CompleteShape();
  // Four contours, counting the empty one, still give five groups.
  ASSERT_EQ(shape->GroupCount(), 5);
  const int primitives[5] = {kShapeCap, kShapeBand, kShapeBand, kShapeBand, kShapeCap};
  for (int g = 0; g < 5; ++g) EXPECT_EQ(shape->Group(g).primitive, primitives[g]) << g;
  // Bands 1 and 2 both touch the empty contour, so they hold no points but keep their slots. Band
  // 3 joins the contours at 10 and 15, hence z of at least 10 for its points.
  EXPECT_EQ(shape->Group(1).points.count, 0);
  EXPECT_EQ(shape->Group(2).points.count, 0);
  EXPECT_GT(shape->Group(3).points.count, 0);
  for (int i = 0; i < shape->Group(3).points.count; ++i)
    EXPECT_GE(shape->Group(3).points[i].z, 10.0f);
}

TEST(Shape, BandsOfDegenerateContours) {
  const Point3 one[1] = {{0, 0, 0}};
  const Point3 other[1] = {{1, 0, 1}};
  const Point3 three[3] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  // The same group is reused for all the calls below, so each build also has to cope with what an
  // earlier one left in it.
  Label3DShapeTriangle g;
  EXPECT_FALSE(BuildShapeBand(g, one, 1, other, 1)) << "two single points";
  EXPECT_FALSE(BuildShapeBand(g, one, 0, three, 3)) << "an empty contour";
  EXPECT_FALSE(BuildShapeBand(g, nullptr, 3, three, 3));
  // A single point has no edge to contribute, so the band is a fan of the other contour's three
  // edges: 3 triangles, 9 points.
  ASSERT_TRUE(BuildShapeBand(g, one, 1, three, 3));
  EXPECT_EQ(g.points.count, 9) << "T = 0 + 3";
  // The group still holds the nine points of the band here. A cap that cannot be built has to
  // clear them, not just return.
  BuildShapeCap(g, three, 2);
  EXPECT_EQ(g.primitive, kShapeCap);
  EXPECT_EQ(g.points.count, 0) << "a cap below three points holds none";
}

// ---- the pointer -------------------------------------------------------------------------------

TEST(Shape, ContoursDrawnSliceBySliceWithThePointer) {
  ShapeCanvas canvas;
  std::vector<int> finished;
  // Collects only the finish notices, so the test can tell whether ending a contour already
  // announces the shape.
  canvas.host.onMessage = [&](const SentMessage& m) {
    if (m.msg == WM_LABEL_FINISHED) finished.push_back(int(m.l));
  };
  Label3DShape* shape = canvas.NewShape();
  shape->SetShapeColor(0.2f, 0.4f, 0.6f);
  // Pixels of the model points: x = 200 + 4 x, y = 149 - 3 y.
  auto at = [](double x, double y) { return platform::Point{int(200 + 4 * x), int(149 - 3 * y)}; };
  // Draws one contour as a user would: move the slice, click eight points on a circle of radius
  // 10, then release the right button to end the contour. The first click, at (10, 0), lands on
  // pixel (240, 149).
  auto draw = [&](float depth) {
    canvas.slice->depth = depth;
    for (int i = 0; i < 8; ++i) {
      const double a = 2 * kShapePi * i / 8;
      const platform::Point p = at(10 * std::cos(a), 10 * std::sin(a));
      // The position goes both to the view and to the manager, and the two must agree for the
      // click to land at the intended point.
      canvas.slice->press = p;
      canvas.manager.OnLButtonDown(canvas.slice, 1, p);
      canvas.manager.OnLButtonUp(canvas.slice, 0, p);
    }
    canvas.manager.OnRButtonUp(canvas.slice, 0, at(0, 0));
  };
  draw(0.0f);
  draw(4.0f);
  // Less than 1e-6 away: the same contour, continued.
  canvas.slice->depth = 4.0f + 4e-7f;
  // At 4.0 neighbouring floats are about 4.8e-7 apart, so the slice lies one float step above the
  // contour. The lookup has to return the existing contour; a new one here would make the count
  // below 4 instead of 3.
  EXPECT_EQ(shape->GetLineForWindow(canvas.slice), shape->GetLine(1));
  draw(8.0f);
  ASSERT_EQ(shape->GetLineCount(), 3);
  // Ending a contour leaves the shape as the current label, which is what lets the next slice add
  // to the same shape.
  EXPECT_EQ(canvas.manager.CurrentLabel(), shape);
  for (int i = 0; i < 3; ++i) {
    Label3DShapeOneLine* line = shape->GetLine(i);
    EXPECT_TRUE(line->init);
    EXPECT_EQ(line->List().GetState(), 2);
    int count = 0;
    line->List().GetSecondaryPoints(count);
    EXPECT_EQ(count, 9) << "eight clicks and the closing copy";
    // Pressed contours take the shape's colour.
    EXPECT_FLOAT_EQ(line->List().LineStyle().normalColor[2], 0.6f);
    // A contour drawn with the pointer is linked to its shape, which is where its colour comes
    // from.
    EXPECT_EQ(line->List().GetShape(), shape);
  }
  EXPECT_TRUE(finished.empty()) << "contours are not listed, the shape is not finished";
  // Only this step finishes the shape: it builds the skin, sends a single notice and puts the
  // shape into the list. Three contours give four groups.
  canvas.manager.CompleteAllShapes();
  EXPECT_TRUE(shape->MeshBuilt());
  EXPECT_EQ(shape->GroupCount(), 4);
  EXPECT_EQ(finished, std::vector<int>{9});
  EXPECT_EQ(canvas.manager.LabelCount(), 1);
  EXPECT_EQ(canvas.manager.LabelAt(0), shape);
}

TEST(Shape, ARightReleaseContourKeepsItsOwnColours) {
  ShapeCanvas canvas;
  Label3DShape* shape = canvas.NewShape();
  canvas.slice->depth = 2.0f;
  canvas.manager.OnLButtonDown(canvas.slice, 1, {200, 150});  // binds the creating view
  // Removes the contour that the press above started, so the release that follows finds none at
  // this slice and has to create one itself.
  shape->RemoveLine(0);
  canvas.manager.OnRButtonUp(canvas.slice, 0, {210, 150});
  ASSERT_EQ(shape->GetLineCount(), 1);
  EXPECT_EQ(shape->GetLine(0)->List().LineStyle().normalColor[1], 1.0f) << "default green";
  // A contour created by the release has no link to the shape and so keeps the default colours,
  // unlike the pressed ones in the test above.
  EXPECT_EQ(shape->GetLine(0)->List().GetShape(), nullptr);
}

TEST(Shape, RemovingTheContourAtTheSliceRebuildsTheSkin) {
  ShapeCanvas canvas;
  Label3DShape* shape = canvas.NewShape();
  AddCircles(canvas.manager, shape, {0, 5, 10});
  shape->CompleteShape();
  ASSERT_EQ(shape->GroupCount(), 4);
  canvas.slice->depth = 5.0f + 1e-7f;
  shape->RemoveLineAtCurrentSlice();
  EXPECT_EQ(shape->GetLineCount(), 2);
  // Removal builds the skin again by itself, with no call to CompleteShape: the contours at 0 and
  // 10 leave a cap, one band and a cap.
  EXPECT_TRUE(shape->MeshBuilt());
  EXPECT_EQ(shape->GroupCount(), 3);
  // No contour lies at 7, so the call must leave the shape as it is and not take the nearest one.
  canvas.slice->depth = 7.0f;
  shape->RemoveLineAtCurrentSlice();
  EXPECT_EQ(shape->GetLineCount(), 2);
}

// ---- drawing -----------------------------------------------------------------------------------

TEST(Shape, TheVrPassShadesEachTriangleByItsFacing) {
  ShapeCanvas canvas;
  Label3DShape* shape = canvas.NewShape();
  shape->SetShapeAlpha(0.5f);
  AddCircles(canvas.manager, shape, {0, 5});
  // Before completion the VR view shows the contours.
  canvas.manager.DrawAllGl(canvas.vr);
  // No shaded triangles yet, but other recorded calls, which are the outlines.
  EXPECT_EQ(canvas.recorder.draws, 0);
  EXPECT_FALSE(canvas.recorder.calls.empty());
  shape->CompleteShape();
  // A view turned 60 degrees about x, scaled by 2: d = (0, sin, cos) after the column scaling.
  const float c = 0.5f, s = std::sqrt(3.0f) / 2;
  // Column-major, so the row that gives depth sits in elements 2, 6 and 10: 0, 2s and 2c. Divided
  // by the scale of 2 this is the unit direction (0, 0.866, 0.5) that the facing is measured
  // against.
  float view[16] = {2, 0, 0, 0, 0, 2 * c, 2 * s, 0, 0, -2 * s, 2 * c, 0, 0, 0, 0, 1};
  struct TurnedView : DepthView {
    using DepthView::DepthView;
    // Replaces only the view matrix used for the shading; the vertices are still placed by the
    // model set with SetModel.
    float turned[16];
    const float* GetViewMatrix() const override { return turned; }
  } turned(&canvas.host, 2, false);
  std::copy(view, view + 16, turned.turned);
  // The x offset of 0.1 shifts the recorded vertices, and the step back to volume points below
  // undoes exactly this scale and offset. Changing the numbers here means changing them there too.
  turned.SetModel(0.05f, 0.05f, 0.1f, 0.0f);
  shape->DrawGl(&turned);
  ASSERT_EQ(canvas.recorder.draws, 1);
  const std::vector<Point3>& v = canvas.recorder.vertices;
  ASSERT_EQ(v.size() % 3, 0u);
  ASSERT_GT(v.size(), 0u);
  const Point3 d{view[2] / 2, view[6] / 2, view[10] / 2};
  int sides = 0, caps = 0;
  for (std::size_t i = 0; i < v.size(); i += 3) {
    // Back to volume points, then the normal of the triangle.
    auto back = [](const Point3& p) { return Point3{(p.x - 0.1f) / 0.05f, p.y / 0.05f, p.z}; };
    const Point3 a = back(v[i]), b = back(v[i + 1]), e = back(v[i + 2]);
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double wx = e.x - a.x, wy = e.y - a.y, wz = e.z - a.z;
    // The cross product of two edges gives the normal. Its direction depends on the winding, which
    // is why the expected value takes the absolute value of the dot product.
    double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // A triangle without area has no normal and would divide by zero below.
    ASSERT_GT(len, 0.0);
    nx /= len, ny /= len, nz /= len;
    // Alpha is the shape's alpha, 0.5, times how squarely the triangle faces the viewer. A cap
    // with normal (0, 0, 1) gets 0.5 * 0.5 = 0.25, a side facing y gets 0.866 * 0.5 = 0.433, and a
    // side facing x fades to 0.
    const double want = std::fabs(nx * d.x + ny * d.y + nz * d.z) * 0.5;
    for (int k = 0; k < 3; ++k) {
      const float* rgba = &canvas.recorder.colours[4 * (i + std::size_t(k))];
      // The colour itself stays unshaded; the facing changes only the alpha.
      EXPECT_EQ(rgba[0], 1.0f);
      EXPECT_EQ(rgba[1], 0.0f);
      EXPECT_NEAR(rgba[3], want, 1e-4) << i;
    }
    (std::fabs(nz) > 0.999 ? caps : sides) += 1;
  }
  // Both kinds must occur, so that the formula has been checked on flat caps as well as on sides.
  EXPECT_GT(sides, 0);
  EXPECT_GT(caps, 0);
}

TEST(Shape, ASliceViewShowsOnlyTheContourOfItsSlice) {
  ShapeCanvas canvas;
  Label3DShape* shape = canvas.NewShape();
  AddCircles(canvas.manager, shape, {0, 5, 10});
  shape->CompleteShape();
  struct Case {
    float depth;
    int lines;
    int current;
  };
  // The second slice is 5e-6 off the contour at 10 and still shows it. At 7 nothing is drawn and
  // the current line stays at 2, left over from the case before, so the order of the cases
  // matters.
  for (const Case& c : {Case{5.0f, 1, 1}, Case{10.0f + 5e-6f, 1, 2}, Case{7.0f, 0, 2}}) {
    SCOPED_TRACE(c.depth);
    // The recorder adds up calls over all draws, so it is emptied before each one that is counted.
    canvas.recorder.calls.clear();
    canvas.slice->depth = c.depth;
    shape->DrawGl(canvas.slice);
    int strips = 0;
    // Each contour is drawn as one call of kind lines, so the number of such calls is the number
    // of contours shown.
    for (const auto& call : canvas.recorder.calls) strips += call.kind == "lines" ? 1 : 0;
    EXPECT_EQ(strips, c.lines);
    EXPECT_EQ(shape->CurrentLine(), c.current);
  }
  // A slice view across the contours shows all of them.
  DepthView across(&canvas.host, 1, true);
  // The normal points along x while the contours are stacked along z, so no single contour belongs
  // to this slice.
  across.SetSlicePlane(true, {1, 0, 0});
  canvas.recorder.calls.clear();
  shape->DrawGl(&across);
  int strips = 0;
  for (const auto& call : canvas.recorder.calls) strips += call.kind == "lines" ? 1 : 0;
  EXPECT_EQ(strips, 3);
}

// ---- XML ----------------------------------------------------------------------------------------

TEST(Shape, XmlRoundTripRebuildsTheSkin) {
  ShapeCanvas canvas;
  Label3DShape* shape = canvas.NewShape();
  shape->SetShapeColor(0.25f, 0.5f, 0.75f);
  shape->SetShapeAlpha(0.4f);
  AddCircles(canvas.manager, shape, {0, 5, 10});
  // Marks only the middle contour, so the load has to restore the flag per contour and not for the
  // shape as a whole.
  shape->GetLine(1)->init = true;
  shape->CompleteShape();
  platform::XmlDocument doc("Label");
  platform::XmlElement root = doc.Root();
  shape->SaveXml(root);
  const std::string text = doc.SaveToString();
  EXPECT_NE(text.find("CreateWndZDir=\"0.00,0.00,1.00\""), std::string::npos) << text;
  // Records that the skin had been built when the shape was saved.
  EXPECT_NE(text.find("Created=\"1\""), std::string::npos);

  ShapeCanvas other;
  std::vector<std::uint32_t> during;
  Label3DShape* loaded = other.NewShape();
  // Installed after the label has been created, so the list holds only what loading itself sends:
  // exactly one finish notice.
  other.host.onMessage = [&](const SentMessage& m) { during.push_back(m.msg); };
  platform::XmlDocument in;
  ASSERT_TRUE(in.LoadFromString(text));
  loaded->LoadXml(in.Root());
  EXPECT_EQ(during, std::vector<std::uint32_t>{WM_LABEL_FINISHED});
  EXPECT_TRUE(loaded->MeshBuilt());
  EXPECT_FLOAT_EQ(loaded->GetShapeColor()[2], 0.75f);
  EXPECT_FLOAT_EQ(loaded->GetShapeAlpha(), 0.4f);
  EXPECT_TRUE(loaded->CreateWindowNormalSet());
  ASSERT_EQ(loaded->GetLineCount(), 3);
  EXPECT_TRUE(loaded->GetLine(1)->init);
  EXPECT_FALSE(loaded->GetLine(0)->init);
  ASSERT_EQ(loaded->GroupCount(), shape->GroupCount());
  for (int g = 0; g < shape->GroupCount(); ++g) {
    // The counts must match before the points are compared, otherwise the loop below could read
    // past the end of the shorter group.
    ASSERT_EQ(loaded->Group(g).points.count, shape->Group(g).points.count) << g;
    for (int i = 0; i < shape->Group(g).points.count; ++i)
      EXPECT_EQ(loaded->Group(g).points[i], shape->Group(g).points[i]);
  }
  // Loaded contours keep their own colours.
  EXPECT_EQ(loaded->GetLine(0)->List().GetShape(), nullptr);
  EXPECT_EQ(other.manager.LabelCount(), 1) << "a loaded shape is complete and listed";
}

TEST(Shape, LoadingWhatWasSavedBeforeCompletionCompletesIt) {
  ShapeCanvas canvas;
  Label3DShape* shape = canvas.NewShape();
  AddCircles(canvas.manager, shape, {0, 6});
  platform::XmlDocument doc("Label");
  platform::XmlElement root = doc.Root();
  shape->SaveXml(root);
  // A shape saved before completion has no Grid element at all. Loading it completes the shape
  // anyway, giving two caps and one band.
  EXPECT_EQ(doc.SaveToString().find("Grid"), std::string::npos);
  ShapeCanvas other;
  Label3DShape* loaded = other.NewShape();
  loaded->LoadXml(doc.Root());
  EXPECT_TRUE(loaded->MeshBuilt());
  EXPECT_EQ(loaded->GroupCount(), 3);
  // No stored normal: the creating window index stays as loaded.
  platform::XmlDocument bare;
  // A shape with no contours and no creating normal, and with Created set to 0. The load must cope
  // with all of this: it keeps the window id 7 and still ends with a built, empty mesh.
  ASSERT_TRUE(
      bare.LoadFromString("<Label CreateWndID=\"7\"><Shape3D Color=\"1,2\" Alpha=\"0.5\"/><Grid "
                          "Created=\"0\"/></Label>"));
  auto* third = static_cast<Label3DShape*>(other.manager.CreateLabel(kLabelType3DShape, -1));
  third->LoadXml(bare.Root());
  EXPECT_EQ(third->GetCreateWindowId(), 7);
  // The stored colour has only two numbers, so the default red, 1 and 0, stays in place as a whole
  // instead of being partly overwritten.
  EXPECT_FLOAT_EQ(third->GetShapeColor()[0], 1.0f) << "a colour of two numbers is not taken";
  EXPECT_FLOAT_EQ(third->GetShapeColor()[1], 0.0f);
  EXPECT_TRUE(third->MeshBuilt());
}

// The finish notice goes out while loading; a handler that deletes the shape only detaches it
// until the load returns.
TEST(Shape, AHandlerDeletingTheShapeWhileItLoads) {
  ShapeCanvas canvas;
  Label3DShape* shape = canvas.NewShape();
  AddCircles(canvas.manager, shape, {0, 5});
  platform::XmlDocument doc("Label");
  platform::XmlElement root = doc.Root();
  shape->SaveXml(root);
  // Removes the saved shape, so that the loaded one is the only label left and the counts at the
  // end refer to it alone.
  canvas.manager.DeleteCurrentLabel();

  Label3DShape* loaded = canvas.NewShape();
  // Runs in the middle of LoadXml and deletes the very shape being loaded. The object has to stay
  // alive until the load returns, since the load is still using its members.
  canvas.host.onMessage = [&](const SentMessage& m) {
    if (m.msg == WM_LABEL_FINISHED) canvas.manager.DeleteCurrentLabel();
  };
  loaded->LoadXml(doc.Root());
  // Checks go through the manager only: the pointer to the loaded shape must not be used after the
  // load, as the shape is gone by then.
  EXPECT_EQ(canvas.manager.CurrentLabel(), nullptr);
  EXPECT_EQ(canvas.manager.LabelCount(), 0);
}

// ---- frames and doses --------------------------------------------------------------------------

struct Cell {
  Point3 p;
  // The dose at the point, or -1 for a cell outside the shape.
  float value;
};

// Fetches four floats per cell: x, y, z and the value. The cell number has to come from a
// CountShapeCells call just before, since the shape works out the layout from the ratio of floats
// to cells. The fill of -99 differs from both a dose and the -1 of outside cells.
std::vector<Cell> ApplyFour(LabelKalvor3DShape* shape, int cells) {
  std::vector<float> values(std::size_t(4 * cells), -99.0f);
  shape->ApplyCellValues(values.data(), int(values.size()));
  std::vector<Cell> out;
  for (int i = 0; i < cells; ++i)
    out.push_back({{values[std::size_t(4 * i)], values[std::size_t(4 * i + 1)],
                    values[std::size_t(4 * i + 2)]},
                   values[std::size_t(4 * i + 3)]});
  return out;
}

TEST(KalvorShape, FramesOneUnitApart) {
  struct Case {
    float last;
    int frames;
  };
  // Frames start at the first contour and stop before the last one. A last depth of 3.4 or 3.6
  // gives frames at 0, 1, 2 and 3; at 1.0 only depth 0 remains, as the frame at 1 would be the
  // last contour's own.
  for (const Case& c : {Case{3.4f, 4}, Case{3.6f, 4}, Case{1.0f, 1}, Case{0.3f, 1}}) {
    SCOPED_TRACE(c.last);
    ShapeCanvas canvas;
    auto* shape = canvas.NewShape<LabelKalvor3DShape>(kLabelTypeKalvor3DShape);
    ASSERT_EQ(shape->GetType(), kLabelTypeKalvor3DShape);
    AddCircles(canvas.manager, shape, {0.0f, c.last});
    // The shape has not been completed here; counting builds what it needs by itself.
    shape->CountShapeCells();
    EXPECT_EQ(shape->FrameCount(), c.frames);
  }
}

TEST(KalvorShape, CellsCoverTheShape) {
  ShapeCanvas canvas;
  auto* shape = canvas.NewShape<LabelKalvor3DShape>(kLabelTypeKalvor3DShape);
  const double r = 20.0;
  AddCircles(canvas.manager, shape, {0, 5, 10}, r);
  const int cells = shape->CountShapeCells();
  ASSERT_EQ(shape->FrameCount(), 10) << "depths 0 .. 9: depth 10 is the last contour's own";
  // Every row and column of every grid counts, the last ones too.
  std::int64_t grid = 0;
  for (int f = 0; f < shape->FrameCount(); ++f) {
    const Kalvor3DShapeFrameInfo& frame = shape->Frame(f);
    // Both ends of the range count, so an extent of 40 gives 41 columns.
    EXPECT_EQ(frame.width, int(frame.maximum[0] - frame.minimum[0]) + 1);
    EXPECT_EQ(frame.height, int(frame.maximum[1] - frame.minimum[1]) + 1);
    EXPECT_NEAR(frame.maximum[0] - frame.minimum[0], 2 * r, 0.5);
    grid += std::int64_t(frame.width) * frame.height;
  }
  // The count takes in the full rectangle of each frame, the cells outside the outline too, and so
  // it is the buffer size a caller has to provide.
  EXPECT_EQ(cells, grid);
  EXPECT_EQ(shape->CellCount(), cells);
  const std::vector<Cell> all = ApplyFour(shape, cells);
  // Outside cells carry -1, so a value of zero or more means inside even when no source gives a
  // dose.
  const auto inside =
      std::count_if(all.begin(), all.end(), [](const Cell& c) { return c.value >= 0; });
  const double volume = kShapePi * r * r * 10.0;  // in unit cells
  // Unit cells make the number of inside cells an estimate of the volume: pi * 400 * 10 = 12566,
  // within 3 percent or about 377 cells.
  EXPECT_NEAR(double(inside), volume, 0.03 * volume);
  EXPECT_EQ(shape->InsideCells().GetState(), 2);
  int count = 0;
  shape->InsideCells().GetPoints(count);
  EXPECT_EQ(count, inside);
  shape->OutsideCells().GetPoints(count);
  // Inside and outside cells together make up the whole grid, with no cell lost or listed twice.
  EXPECT_EQ(count, cells - inside);
}

TEST(KalvorShape, CellValuesAreTheDoseOfTheSources) {
  ShapeCanvas canvas;
  const Point3 at[2] = {{0, 0, 2}, {30, -4, 5}};
  // Strength, factor and kernel for each source; the first uses kernel 0 and the second kernel 1,
  // so both formulas below are exercised.
  const float values[6] = {0.003f, 23668.283f, 0.0f, 2.0f, 500.0f, 1.0f};
  canvas.host.sources.Reset(2);
  canvas.host.sources.Append(2, at, values);
  auto* shape = canvas.NewShape<LabelKalvor3DShape>(kLabelTypeKalvor3DShape);
  AddCircles(canvas.manager, shape, {0, 3, 6});
  const int cells = shape->CountShapeCells();
  ASSERT_GT(cells, 0);
  const std::vector<Cell> all = ApplyFour(shape, cells);
  // Cells come back sorted by value, so those at -1 stand at the front. Counting them gives the
  // index of the first inside cell, and the checks below start there.
  std::size_t outside = 0;
  while (outside < all.size() && all[outside].value == -1.0f) ++outside;
  ASSERT_GT(outside, 0u);
  ASSERT_LT(outside, all.size());
  for (std::size_t i = outside; i < all.size(); ++i) {
    const Cell& c = all[i];
    // The test's own kernel sum, in double.
    double dose = 0;
    for (int s = 0; s < 2; ++s) {
      const double dx = at[s].x - c.p.x, dy = at[s].y - c.p.y, dz = at[s].z - c.p.z;
      // The distance is scaled by 0.1 before it enters the formulas, so 10 units count as 1.
      const double rr = 0.1 * std::sqrt(dx * dx + dy * dy + dz * dz);
      const double r2 = rr * rr;
      const double g = values[3 * s + 2] < 0.5
                           ? (1 + 0.0001 * r2) / (1 + 0.0005 * r2)
                           : 1.0128002 + 0.005019 * rr - 0.001178 * r2 - 0.00002008 * r2 * rr;
      // The kernel value times strength over squared distance, times factor. The first source at
      // 10 units gives 0.9996 * 0.003 * 23668.283, about 70.98. A cell exactly on a source adds 1
      // and avoids the division by zero.
      dose += rr <= 0 ? 1.0 : g * values[3 * s] / r2 * values[3 * s + 1];
    }
    EXPECT_NEAR(c.value, dose, 1e-4 * dose) << i;
    // Exact equality on purpose: the cell value has to be what DoseAt returns for the same point,
    // while the check above compares it with an independent sum.
    EXPECT_EQ(c.value, canvas.host.sources.DoseAt(c.p));
    if (i > outside) {
      EXPECT_LE(all[i - 1].value, c.value);
    }
    // Inside cells lie within the cylinder.
    EXPECT_LE(std::hypot(c.p.x, c.p.y), kRadius + 1.5) << "a cell's corner, within a diagonal";
    EXPECT_GE(c.p.z, 0.0f);
    // The upper bound is strict because the frames stop before the last contour's depth.
    EXPECT_LT(c.p.z, 6.0f);
  }
  // k = 1: the values alone, sorted.
  std::vector<float> plain(static_cast<std::size_t>(cells));
  // With as many floats as cells, each cell writes just its value. The order is the same ascending
  // one, so the largest dose is again the last and the number of -1 entries has not changed.
  shape->ApplyCellValues(plain.data(), cells);
  EXPECT_TRUE(std::is_sorted(plain.begin(), plain.end()));
  EXPECT_EQ(plain.back(), all.back().value);
  EXPECT_EQ(std::count(plain.begin(), plain.end(), -1.0f), std::ptrdiff_t(outside));
  // A count that is no multiple of the cells writes nothing.
  std::vector<float> odd(std::size_t(cells) + 1, 7.0f);
  // One float more than the cells fits no whole number of floats per cell, so the buffer must keep
  // its 7s.
  shape->ApplyCellValues(odd.data(), cells + 1);
  EXPECT_TRUE(std::all_of(odd.begin(), odd.end(), [](float v) { return v == 7.0f; }));
  // A null buffer with a valid count only has to return without writing.
  shape->ApplyCellValues(nullptr, cells);
}

// The frames rely on group i + 1 being the band of contours i and i + 1.
TEST(KalvorShape, FramesPastABandThatCannotBeBuilt) {
  ShapeCanvas canvas;
  auto* shape = canvas.NewShape<LabelKalvor3DShape>(kLabelTypeKalvor3DShape);
  AddCircles(canvas.manager, shape, {0});
  shape->AddLine(NewContour(canvas.manager, 5, {}));
  AddCircles(canvas.manager, shape, {10, 15});
  const int cells = shape->CountShapeCells();
  // The two bands next to the empty contour contribute no frames, so depths 0 to 9 are left out.
  // If empty bands were dropped from the groups, the frames would be cut from the wrong pair of
  // contours.
  ASSERT_EQ(shape->FrameCount(), 5) << "depths 10 .. 14 lie between the last two contours";
  for (int f = 0; f < 5; ++f) {
    EXPECT_FLOAT_EQ(shape->Frame(f).depth, 10.0f + float(f));
    EXPECT_NEAR(shape->Frame(f).maximum[0] - shape->Frame(f).minimum[0], 2 * kRadius, 0.5);
  }
  const std::vector<Cell> all = ApplyFour(shape, cells);
  const auto inside =
      std::count_if(all.begin(), all.end(), [](const Cell& c) { return c.value >= 0; });
  // Only the upper cylinder from 10 to 15 counts: pi * 100 * 5 = 1570.8 unit cells.
  const double volume = kShapePi * kRadius * kRadius * 5.0;
  EXPECT_NEAR(double(inside), volume, 0.05 * volume);
}

TEST(KalvorShape, NoFramesWithoutTwoContours) {
  ShapeCanvas canvas;
  auto* shape = canvas.NewShape<LabelKalvor3DShape>(kLabelTypeKalvor3DShape);
  EXPECT_EQ(shape->CountShapeCells(), 0);
  AddCircles(canvas.manager, shape, {4});
  EXPECT_EQ(shape->CountShapeCells(), 0);
  float values[4] = {5, 5, 5, 5};
  // There are no cells to fill, so the buffer stays untouched even though its size is a multiple
  // of four.
  shape->ApplyCellValues(values, 4);
  EXPECT_EQ(values[0], 5.0f);
  shape->ClearLines();
  EXPECT_EQ(shape->GetLineCount(), 0);
}

TEST(KalvorShape, FillingAFrame) {
  // A square outline 0..6 x 0..4: the region inside and the extents of rows and columns.
  const Point3 square[5] = {{1, 2, 3}, {7, 2, 3}, {7, 6, 3}, {1, 6, 3}, {1, 2, 3}};
  Kalvor3DShapeFrameInfo frame;
  ASSERT_TRUE(FillShapeFrame(frame, square, 5));
  // The outline spans x 1 to 7 and y 2 to 6, giving 7 - 1 + 1 = 7 columns and 6 - 2 + 1 = 5 rows.
  // Cells are counted from the minimum corner, not from the volume's origin.
  ASSERT_EQ(frame.width, 7);
  ASSERT_EQ(frame.height, 5);
  EXPECT_EQ(frame.minimum[2], 3.0f);
  for (int v = 0; v < 5; ++v) {
    // The first and last column the outline touches in each row, here the full width in all five
    // rows.
    EXPECT_EQ(frame.rowStart[std::size_t(v)], 0);
    EXPECT_EQ(frame.rowEnd[std::size_t(v)], 6);
  }
  int inside = 0;
  for (int v = 0; v < 5; ++v)
    for (int u = 0; u < 7; ++u) inside += frame.Inside(u, v) ? 1 : 0;
  // 24 of the 35 grid cells, which is the outline's area in unit cells. Counting all 35 would
  // overstate the area by the extra row and column of the grid.
  EXPECT_EQ(inside, 6 * 4);
  // Cells beyond the grid must answer false, so callers can ask about neighbours at the border
  // without checking the range first.
  EXPECT_FALSE(frame.Inside(7, 0));
  EXPECT_FALSE(frame.Inside(-1, 0));
  // Grids beyond the bound or not finite are refused.
  const Point3 huge[2] = {{0, 0, 0}, {1e6f, 1e6f, 0}};
  // A million cells each way would ask for far too much memory, so such an outline is refused
  // before the grid is made.
  EXPECT_FALSE(FillShapeFrame(frame, huge, 2));
  // A NaN coordinate gives no usable extent, so it cannot be turned into a grid size.
  const Point3 broken[2] = {{0, 0, 0}, {NAN, 1, 0}};
  EXPECT_FALSE(FillShapeFrame(frame, broken, 2));
  EXPECT_FALSE(FillShapeFrame(frame, square, 0));
}

}  // namespace
}  // namespace vx::tridex::test
