// The shape labels and the dose tool under a real GL context (Xvfb, Mesa): the skin's translucent
// triangles read back against the blend computed here, a shape skin over a volume-rendering view
// and its contours in a slice view (screenshots), and the dose tool's sources from the label
// manager to the render core's buffer and through the tool pass, read back against
// KalvorSourceList::DoseAt of the same points.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "platform/draw/drawdc.h"
#include "tests/support/screenshot.h"
#include "tests/workstation/gpu/gpu_fixture.h"
#include "tests/workstation/labels/mpr_label_fixture.h"
#include "tests/workstation/labels/shape_fixture.h"
#include "tests/workstation/views/vr_fixture.h"
#include "workstation/gpu/dose_upload.h"
#include "workstation/labels/label_kalvor_tool.h"
#include "workstation/labels/label_shape.h"
#include "workstation/labels/label_shape_gl.h"
#include "workstation/labels/label_sign_pick.h"
#include "workstation/views/vr_view.h"

namespace vx::tridex::test {
namespace {

// The cylinder of five circles (radius 10, 5 mm apart) of the skin tests.
// Coarse sampling (the control points alone) keeps the triangles a few pixels wide.
void AddCylinder(LabelManager& manager, Label3DShape* shape, double cx, double cy, double r,
                 const std::vector<float>& depths) {
  // The loop only collects contours. The skin does not exist until the caller runs CompleteShape,
  // so a caller can still set colour and alpha or add further lines after this returns.
  for (float z : depths) {
    Label3DShapeOneLine* line = NewContour(manager, z, CircleContour(cx, cy, r, z, 16));
    line->List().SetSamplesPerSegment(1);
    shape->AddLine(line);
  }
}

// Returns the target's first colour attachment as tightly packed RGBA bytes. Rows run bottom up as
// OpenGL stores them, so pixel (x, y) starts at (y * width + x) * 4 with y counted from the lower
// edge. The size comes from the fixture, not from the target, so the two must agree. The target
// stays bound for reading afterwards.
std::vector<std::uint8_t> ReadCanvas(GpuFixture& gpu, MemoryInterface* target) {
  std::vector<std::uint8_t> px(std::size_t(gpu.Width()) * gpu.Height() * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target->GetGlName());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, gpu.Width(), gpu.Height(), GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

// Barycentric inside test with a margin, in pixels.
bool InsideTriangle(double px, double py, const double* x, const double* y, double margin) {
  // Signed distance in pixels from the line through corners i and j: the cross product divided by
  // the edge length. For the edge (0,0) to (10,0) and the point (5,3) it gives (5 * 0 - 3 * 10) /
  // 10 = -3. The sign tells the side, and inside a triangle all three distances share it.
  auto edge = [&](int i, int j) {
    const double ex = x[j] - x[i], ey = y[j] - y[i];
    const double len = std::hypot(ex, ey);
    // Two equal corners have no line to measure from. The other two edges then run along one line
    // in opposite directions, so their distances have opposite signs and no point counts as inside
    // at margin 0.
    if (len == 0) return -1e9;
    return ((px - x[i]) * ey - (py - y[i]) * ex) / len;
  };
  const double a = edge(0, 1), b = edge(1, 2), c = edge(2, 0);
  // Both signs are accepted because projected triangles may be wound either way. The comparisons
  // are strict, so at margin 0 a point exactly on an edge is outside, and a negative margin grows
  // the triangle instead of shrinking it.
  return (a > margin && b > margin && c > margin) || (a < -margin && b < -margin && c < -margin);
}
// True in a band of the margin's width on both sides of the outline: inside the grown triangle but
// not inside the shrunk one. A triangle too thin to hold a shrunk copy is near all over, so
// slivers are left out of a comparison as a whole.
bool NearTriangle(double px, double py, const double* x, const double* y, double margin) {
  return InsideTriangle(px, py, x, y, -margin) && !InsideTriangle(px, py, x, y, margin);
}

// The skin drawn by the render host's primitives over grey equals the blend of its triangles in
// draw order, computed here at pixel centres clear of every triangle edge.
TEST(ShapeRender, TheSkinIsBlendedTriangleByTriangle) {
  constexpr int kW = 160, kH = 120;
  GpuFixture gpu(kW, kH);
  // The skip has to come before any other GL work, since the calls below need a current context.
  if (!gpu.Ready()) GTEST_SKIP() << "no OpenGL 4.5 context";
  Canvas canvas(kW, kH);
  auto* shape = static_cast<Label3DShape*>(canvas.manager.CreateLabel(kLabelType3DShape, -1));
  shape->SetShapeColor(1.0f, 0.25f, 0.0f);
  shape->SetShapeAlpha(0.7f);
  AddCylinder(canvas.manager, shape, 0, 0, 10, {0, 5, 10, 15, 20});
  // Builds the caps and bands that the shading loop below reads through GroupCount and Group, so
  // it has to run before that loop.
  shape->CompleteShape();
  // Turned 50 degrees about x and 20 about y, 20 mm to 0.9 NDC.
  float rx[16], ry[16], model[16];
  BuildRotation4x4(rx, 50.0f * 3.14159265f / 180.0f, 1, 0, 0);
  BuildRotation4x4(ry, 20.0f * 3.14159265f / 180.0f, 0, 1, 0);
  MultiplyMatrix4x4(model, ry, rx);
  float scale[16];
  SetIdentity4x4(scale);
  scale[0] = scale[5] = scale[10] = 0.045f;
  scale[12] = 0.0f, scale[13] = -0.35f;
  float full[16];
  MultiplyMatrix4x4(full, scale, model);
  // One list collects the triangles of all groups, in group order. That order is also the blending
  // order, and the expected colours below depend on walking the same list from front to back.
  ShadedTriangles shaded;
  for (int g = 0; g < shape->GroupCount(); ++g)
    ShadeShapeGroup(shaded, shape->Group(g), full, model, shape->GetShapeColor(),
                    shape->GetShapeAlpha());
  // Guards against an empty or nearly empty skin, with which the comparison would only be checking
  // the grey background.
  ASSERT_GT(shaded.vertices.size(), 100u);

  MemoryInterface* target = gpu.Core().GetMemoryObject(kCanvasFramebuffer, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->GetGlName());
  glViewport(0, 0, kW, kH);
  // glClear respects the scissor box, so a box left enabled would leave part of the canvas without
  // the grey that the expected colours start from.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Made only after the fixture has its context, because this object issues GL calls.
  GlShapePrimitives primitives;
  primitives.DrawShadedTriangles(shaded.vertices.data(), shaded.colours.data(),
                                 int(shaded.vertices.size()));
  glFinish();
  EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "blending is on only while the skin draws";
  const std::vector<std::uint8_t> px = ReadCanvas(gpu, target);

  int compared = 0, covered = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Coverage is decided at pixel centres, so the test point is (x + 0.5, y + 0.5). Pixel rows
      // and NDC y both run upwards here, which is why no flip is needed.
      const double cx = x + 0.5, cy = y + 0.5;
      // Starts from the same grey as glClearColor above; changing one without the other breaks the
      // comparison at every uncovered pixel.
      double rgb[3] = {0.2, 0.2, 0.2};
      bool ambiguous = false;
      int layers = 0;
      for (std::size_t i = 0; i + 2 < shaded.vertices.size(); i += 3) {
        double tx[3], ty[3];
        for (int k = 0; k < 3; ++k) {
          // Maps NDC -1..1 to 0..160 pixels, so x = 0 lands on 80. There is no division by w, so
          // the shaded vertices have to be final NDC positions.
          tx[k] = (shaded.vertices[i + std::size_t(k)].x + 1.0) * 0.5 * kW;
          ty[k] = (shaded.vertices[i + std::size_t(k)].y + 1.0) * 0.5 * kH;
        }
        // Within 0.75 pixels of an edge the rasteriser may decide coverage differently from the
        // double arithmetic here, so the pixel is dropped. The flag is set before the inside test
        // because a pixel just outside a triangle is as uncertain as one just inside.
        if (NearTriangle(cx, cy, tx, ty, 0.75)) ambiguous = true;
        if (!InsideTriangle(cx, cy, tx, ty, 0.0)) continue;
        // There are four floats per vertex, so this is the colour of the triangle's first corner.
        // Each layer is then blended over the result so far: red 1.0 at alpha 0.5 over 0.2 gives
        // 0.5 + 0.1 = 0.6. The result depends on the order of the triangles.
        const float* c = &shaded.colours[4 * i];
        // Band and cap triangles of a flat contour carry one colour at every corner.
        for (int k = 0; k < 3; ++k) rgb[k] = c[3] * c[k] + (1.0 - c[3]) * rgb[k];
        ++layers;
      }
      if (ambiguous) continue;
      const std::uint8_t* p = &px[(std::size_t(y) * kW + x) * 4];
      // The 8-bit target rounds after each blended triangle, so the error grows with the layers: a
      // pixel under three triangles may differ by 4 of 255, an uncovered one by 1.
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p[k], rgb[k] * 255.0, 1.0 + 1.0 * layers) << x << "," << y << " " << k;
      ++compared;
      covered += layers > 0 ? 1 : 0;
    }
  // Skipped pixels raise no failure by themselves, so these two bounds keep the test from passing
  // on nothing: enough pixels compared, and enough of those actually under the skin.
  EXPECT_GT(compared, 300);
  EXPECT_GT(covered, 100);
}

// ---- screenshots
// ----------------------------------------------------------------------------------

// The labels' side of the volume-rendering scene: the window manager's views, the canvas, the
// skin primitives.
class VrLabelHost : public LabelHost {
 public:
  // Holds the window manager by reference, so the manager has to outlive this host.
  VrLabelHost(WindowManager& manager, int w, int h) : manager_(manager), w_(w), h_(h) {}
  int WindowCount() const override { return manager_.WindowCount(); }
  WindowInterface* GetWindow(int i) const override { return manager_.GetWindow(i); }
  int CanvasWidth() const override { return w_; }
  int CanvasHeight() const override { return h_; }
  // This host offers no window for messages, no volume values and no flood fill; those members
  // return null, false or zero. The scene draws a finished shape and needs only the views, the
  // canvas size and the primitives.
  platform::MessageTarget* HostWindow() const override { return nullptr; }
  void SetEventCode(int) override {}
  void SetExportedPoints(const Point3*, int, int) override {}
  void SetHostText(std::string_view) override {}
  Point3 RotationCentre() const override { return {}; }
  bool GetVolumeValueOffset(int, std::int16_t&) const override { return false; }
  bool GetVolumeMatrix(int, float*) const override { return false; }
  int FloodFillSlice(int, const Point3&) override { return 0; }
  SliceValueMap GetSliceValueMap() const override { return {}; }
  // Hands out the host's own source list, to which nothing in this scene adds anything.
  KalvorSourceList* GetKalvorSources() override { return &sources_; }
  void UploadKalvorSources(int) override {}
  GlPrimitives* GetGlPrimitives() override { return &gl; }
  GlShapePrimitives gl;

 private:
  WindowManager& manager_;
  int w_, h_;
  KalvorSourceList sources_;
};

// Renders the same view twice, first without labels and then with the skin, and compares one pixel
// where the middle of the skin projects. The plain frame is the reference, so the check does not
// depend on what colour the phantom has there.
TEST(ShapeRender, ScreenshotOfASkinInAVolumeRenderingView) {
  const int W = 480, H = 400;
  GpuFixture gpu(W, H);
  if (!gpu.Ready()) GTEST_SKIP() << "no OpenGL 4.5 context";
  VrManager f(W, H);
  f.host.core = &gpu.Core();
  GlBufferPrimitives frameLines;
  f.host.gl = &frameLines;
  VolumeData volume;
  Volume head = HeadPhantom(96);
  // Divides by ten with rounding to the nearest: 1234 becomes 123 and 1235 becomes 124. The sum is
  // computed as int, so adding 5 cannot wrap around in 16 bits.
  for (std::uint16_t& v : head.samples) v = std::uint16_t((v + 5) / 10);
  volume.size[0] = volume.size[1] = volume.size[2] = 96;
  volume.textureOffset = 1024;
  const std::int32_t data = gpu.Core().AddMemoryObject(kVolumeDataTexture);
  gpu.Core().FindMemoryObject(data)->Upload3D(head.samples.data(), 96, 96, 96);
  volume.dataTextures.Append(data);
  const std::int32_t cut = gpu.Core().AddMemoryObject(kCutVolumeTexture);
  // The zero-filled vector is a temporary that lives only until the end of this statement, so the
  // upload has to take its data during the call. The three index volumes below are filled the same
  // way.
  gpu.Core().FindMemoryObject(cut)->Upload3D(std::vector<std::uint8_t>(96 * 96 * 96, 0).data(), 96,
                                             96, 96);
  volume.cutTextures.Append(cut);
  for (int ring = 0; ring < 3; ++ring) {
    const std::int32_t id = gpu.Core().AddMemoryObject(kIndexVolumeTexture);
    gpu.Core().FindMemoryObject(id)->Upload3D(std::vector<std::uint8_t>(96 * 96 * 96, 0).data(), 96,
                                              96, 96);
    volume.indexTextures.Append(id);
  }
  f.host.AddCubeVolume(0, &volume, 256.0f);
  WindowVR* vr = f.Add<WindowVR>(0, 0, 1, 1);
  vr->ResetViewFrame();
  // Opacity is 0.02 at 76, back to 0 at 576 and 0.9 at 1176, so low values are barely visible
  // while high ones are nearly opaque.
  vr->AddOpacityPoint(-224, 0);
  vr->AddOpacityPoint(76, 0.02f);
  vr->AddOpacityPoint(576, 0.0f);
  vr->AddOpacityPoint(1176, 0.9f);
  vr->AddOpacityPoint(2076, 1.0f);
  vr->AddColorPoint(-224, 0.8f, 0.5f, 0.4f);
  vr->AddColorPoint(576, 0.9f, 0.8f, 0.6f);
  vr->AddColorPoint(2076, 1.0f, 1.0f, 0.95f);
  const float yaw[3] = {0, 0, 1}, pitch[3] = {1, 0, 0};
  // Rotations about different axes do not commute; swapping the pitch and the yaw would show the
  // head from another side.
  vr->RotateAboutAxis(pitch, -1.35f);
  vr->RotateAboutAxis(yaw, 0.6f);

  MemoryInterface* canvasTarget = gpu.Core().GetMemoryObject(kCanvasFramebuffer, 0);
  // Draws one frame and returns its pixels. The labels are attached to the host only for the
  // duration of the call: the label manager is declared after f and so is destroyed first, and the
  // host must not be left pointing at it.
  auto frame = [&](LabelManager* labels) {
    f.host.labels = labels;
    vr->Invalidate();
    vr->Render(gpu.Work(), canvasTarget);
    // Overlays go to whatever framebuffer is bound, and rendering the volume may have bound
    // others, so the canvas and its full viewport are set again before the labels are drawn.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvasTarget->GetGlName());
    glViewport(0, 0, W, H);
    f.manager.DrawOverlaysGl();
    glFinish();
    f.host.labels = nullptr;
    return ReadCanvas(gpu, canvasTarget);
  };
  const std::vector<std::uint8_t> plain = frame(nullptr);

  LabelManager labels;
  VrLabelHost labelHost(f.manager, W, H);
  labels.SetHost(&labelHost);
  auto* shape = static_cast<Label3DShape*>(labels.CreateLabel(kLabelType3DShape, -1));
  shape->SetShapeColor(1.0f, 0.2f, 0.1f);
  shape->SetShapeAlpha(0.75f);
  // An outline around the upper middle of the head, slice by slice; the radius follows a bulge.
  for (int i = 0; i <= 6; ++i) {
    // The slices lie at 120, 128, up to 168, and the radius runs from 22 at both ends to 32 at the
    // middle slice, i = 3, where z is 144.
    const float z = 120.0f + 8.0f * float(i);
    const double r = 22.0 + 10.0 * std::sin(3.14159265 * i / 6.0);
    shape->AddLine(NewContour(labels, z, CircleContour(150, 128, r, z)));
  }
  shape->CompleteShape();
  // CompleteShape builds the skin; this call puts the finished shape into the manager's list.
  labels.AddFinished(shape);
  const std::vector<std::uint8_t> skin = frame(&labels);

  // Where the skin covers the view it is redder than the volume alone.
  const float* m = vr->GetModelMatrix();
  // The centre of the circles at the middle slice, which lies inside the skin.
  const Point3 centre{150, 128, 144};
  // The x and y rows of a column-major matrix times the point, with elements 12 and 13 as the
  // translation. There is no division by w, so this holds only for a parallel projection.
  const float nx = m[0] * centre.x + m[4] * centre.y + m[8] * centre.z + m[12];
  const float ny = m[1] * centre.x + m[5] * centre.y + m[9] * centre.z + m[13];
  const int px = int((nx + 1) * 0.5f * W), py = int((ny + 1) * 0.5f * H);
  // Stops here if the point falls off the canvas, because the index computed from it would
  // otherwise reach outside the pixel vectors.
  ASSERT_TRUE(px > 0 && px < W && py > 0 && py < H) << px << "," << py;
  const std::size_t at = (std::size_t(py) * W + px) * 4;
  // Compares red minus green rather than red alone, so a merely brighter pixel does not pass. If
  // the plain frame has 150 and 130, a difference of 20, the skin frame needs more than 60.
  EXPECT_GT(int(skin[at]) - int(skin[at + 1]), int(plain[at]) - int(plain[at + 1]) + 40);
  QImage image(W, H, QImage::Format_RGB32);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // QImage counts rows from the top and the read-back from the bottom, so image row 0 takes
      // canvas row H - 1. Without this the picture would be upside down.
      const std::uint8_t* p = &skin[(std::size_t(H - 1 - y) * W + x) * 4];
      image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
    }
  EXPECT_TRUE(image.save(QString::fromStdString(vx::test::ScreenshotDir() + "shape_skin_vr.png")));
}

// Contours drawn with the pointer in a real slice view: the contour of the view's slice shows in
// the shape's colour, where the phantom's circle lies.
TEST_F(PhantomMprTest, ScreenshotOfShapeContoursInASliceView) {
  auto* shape = static_cast<Label3DShape*>(labels_.CreateLabel(kLabelType3DShape, view_->GetId()));
  ASSERT_NE(shape, nullptr);
  const double cx = 64, cy = 64, r = 30;
  const std::vector<platform::Point> ring = Circle(cx, cy, r, 12);
  for (const platform::Point& p : ring) Click(p);
  // A right click on the first point ends the contour. The shape then holds one line, recorded at
  // the depth of the view's slice.
  RightClick(ring[0]);
  ASSERT_EQ(shape->GetLineCount(), 1);
  const float depth = view_->GetSliceDepth();
  EXPECT_EQ(shape->GetLine(0)->depth, depth);
  // Two more contours on other slices, added as the host adds them.
  const float z = mpr_->host.crossPoint.z;
  // The depth and the points' z are separate inputs: the depth is compared with the view's slice
  // depth, while z places the points in the volume. Both move by the same 4 so that they stay
  // consistent.
  shape->AddLine(NewContour(labels_, depth + 4, CircleContour(cx, cy, 20, z + 4)));
  shape->AddLine(NewContour(labels_, depth - 4, CircleContour(cx, cy, 20, z - 4)));
  labels_.CompleteAllShapes();
  ASSERT_TRUE(shape->MeshBuilt());
  const QImage image = Compose();
  EXPECT_TRUE(
      image.save(QString::fromStdString(vx::test::ScreenshotDir() + "shape_contours_mpr.png")));
  // Red along the contour of this slice (its sampled curve as the skin took it), nothing red on
  // the smaller circles of the other slices.
  auto red = [&](int x, int y) {
    // Searches the 3 by 3 pixels around the point, so rounding to whole pixels or a line one pixel
    // off does not count as a miss.
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const QRgb c = image.pixel(x + dx, y + dy);
        if (qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80) return true;
      }
    return false;
  };
  const Label3DShapeOneLine* drawn = shape->FindLineAtDepth(depth);
  ASSERT_NE(drawn, nullptr);
  // Mesh curves are stored in the order of the lines, so the line's index also selects its curve.
  // The search ends because the line found above belongs to this shape.
  int index = 0;
  while (shape->GetLine(index) != drawn) ++index;
  const std::vector<Point3>& curve = shape->MeshCurves()[std::size_t(index)];
  ASSERT_GT(curve.size(), 100u);
  int hits = 0;
  for (const Point3& p : curve) {
    const platform::Point q = At(p.x, p.y);
    hits += red(q.x, q.y) ? 1 : 0;
  }
  // Nine tenths of the curve points must be red: of 200 points at least 180.
  EXPECT_GE(hits, int(0.9 * double(curve.size())));
  int reached = 0;
  // Samples the radius 20 circle every 5 degrees. The drawn contour has radius 30, ten units
  // further out, so its red cannot be picked up by the search around these points.
  for (int i = 0; i < 72; ++i) {
    const double a = 2 * kShapePi * i / 72;
    const platform::Point q = At(cx + 20 * std::cos(a), cy + 20 * std::sin(a));
    reached += red(q.x, q.y) ? 1 : 0;
  }
  EXPECT_EQ(reached, 0);
}

// The skin vessel key in a real slice view: its marker shows while the slice passes within 0.5
// of the key point, in the marker's fill colour at its mark.
TEST_F(PhantomMprTest, TheSkinKeyShowsWithinHalfAUnitOfTheSlice) {
  auto* key =
      static_cast<LabelSkinBloodKey*>(labels_.CreateLabel(kLabelTypeSkinBloodKey, view_->GetId()));
  ASSERT_NE(key, nullptr);
  Click(At(70, 58));
  // One click is enough to finish a key; there is no closing click as there is for a contour.
  ASSERT_EQ(key->GetState(), 2);
  int count = 0;
  const Point3 p = key->GetPoints(count)[0];
  ASSERT_EQ(count, 1);
  LabelPickContext context;
  view_->FillPickContext(context);
  // The key keeps one mark per view, and the serial number of the pick context is this view's
  // index among them.
  const int k = context.serialNumber;
  struct Case {
    float dz;
    bool shown;
  };
  for (const Case& c : {Case{0.0f, true}, Case{0.4f, true}, Case{-0.4f, true}, Case{0.6f, false},
                        Case{-0.6f, false}}) {
    SCOPED_TRACE(c.dz);
    Point3 cross = mpr_->host.crossPoint;
    // Places the slice dz away from the key along z, on both sides of it. The matrix is computed
    // again afterwards so that the view follows the moved cross point before it is drawn.
    cross.z = p.z + c.dz;
    mpr_->host.SetCrossPoint(cross);
    view_->ComputeMatrix(nullptr);
    const QImage image = Compose();
    // Checked after composing and before MarkAt, which needs an index within the marks.
    ASSERT_LT(k, key->MarkCount());
    const LabelSkinBloodKey::Mark& mark = key->MarkAt(k);
    EXPECT_EQ(mark.shown, c.shown ? 1 : 0);
    const platform::Point at = At(p.x, p.y);
    // The position is checked for the hidden cases as well: the mark keeps following the point,
    // and only its shown flag and its pixels change.
    EXPECT_NEAR(mark.x, at.x, 1);
    EXPECT_NEAR(mark.y, at.y, 1);
    const QRgb fill = image.pixel(mark.x, mark.y);
    const bool marker = qRed(fill) == 0x7F && qGreen(fill) == 0xC8 && qBlue(fill) == 0xF0;
    // Works in both directions: within the range the pixel has exactly the fill colour, and beyond
    // it the pixel must not have it.
    EXPECT_EQ(marker, c.shown);
    if (c.dz == 0.4f) {
      EXPECT_TRUE(
          image.save(QString::fromStdString(vx::test::ScreenshotDir() + "skin_key_mpr.png")));
    }
  }
}

// ---- dose
// ------------------------------------------------------------------------------------------

// A host whose upload writes the render core's dose buffer, as the render host's does.
class CoreUploadHost : public RecordingHost {
 public:
  explicit CoreUploadHost(vxViewCoreInterface& core) : core_(core) {}
  void UploadKalvorSources(int count) override {
    // The base class records the call first, then the free function writes the list to the core.
    // Its name is qualified because this member of the same name hides it.
    RecordingHost::UploadKalvorSources(count);
    result = vx::tridex::UploadKalvorSources(sources, core_);
  }
  // Starts at a value other than 0, so that a result of 0 shows the upload really ran.
  int result = -7;

 private:
  vxViewCoreInterface& core_;
};

TEST(DoseRender, TheToolPassDrawsTheDoseOfTheUploadedSources) {
  constexpr int kW = 64, kH = 48;
  GpuFixture gpu(kW, kH);
  if (!gpu.Ready()) GTEST_SKIP() << "no OpenGL 4.5 context";
  CoreUploadHost host(gpu.Core());
  LabelManager manager;
  manager.SetHost(&host);
  // Two tools, one with entries of its own and the polynomial kernel.
  auto* first = static_cast<LabelKalvorTool*>(manager.CreateLabel(kLabelTypeKalvorTool, -1));
  const Point3 a[2] = {{20, 10, 0}, {70, 30, 4}};
  first->SetPoints(2, a);
  auto* second = static_cast<LabelKalvorTool*>(manager.CreateLabel(kLabelTypeKalvorTool, -1));
  const Point3 b[3] = {{50, 40, -3}, {10, 35, 2}, {90, 5, 0}};
  second->SetPoints(3, b);
  // Three numbers per point: strength, factor and kernel. The second point thus has strength 0.5,
  // factor 800 and kernel 0.
  const float times[9] = {2.0f, 300.0f, 1.0f, 0.5f, 800.0f, 0.0f, 1.5f, 120.0f, 1.0f};
  second->SetTimePoints(9, times);
  // Collects the points of both tools into one list in the order the tools were created, 2 + 3 = 5
  // entries, and passes it on through the host.
  ASSERT_EQ(manager.UploadKalvorPoints(), 1);
  ASSERT_EQ(host.result, 0);
  ASSERT_EQ(host.sources.count, 5);

  // The buffer holds the list.
  MemoryInterface* buffer = gpu.Core().GetMemoryObject(kDosePointBuffer, 0);
  // Five sources of six floats each. The fill of -1 makes floats that were not read back stand
  // out.
  std::vector<float> stored(30, -1.0f);
  glBindBuffer(GL_TEXTURE_BUFFER, buffer->GetGlName());
  glGetBufferSubData(GL_TEXTURE_BUFFER, 0, 30 * 4, stored.data());
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  for (int i = 0; i < 5; ++i) {
    const KalvorSource& s = host.sources.entries[i];
    const float want[6] = {s.x, s.y, s.z, s.strength, s.factor, s.kernel};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(stored[std::size_t(6 * i + k)], want[k]) << i;
  }
  // Entry 3 is the second tool's second point, since the first tool takes entries 0 and 1. This
  // checks both the order of the tools and the pairing of points with their triples.
  EXPECT_EQ(host.sources.entries[3].x, 10.0f);
  EXPECT_EQ(host.sources.entries[3].strength, 0.5f);

  // The tool pass over the plane z = 1: canvas fractions to 0..100 mm by 0..75 mm.
  KalvorToolUniformBlock block;
  SetIdentity4x4(block.invMvpMatrix);
  block.invMvpMatrix[0] = 100.0f;
  block.invMvpMatrix[5] = 75.0f;
  block.invMvpMatrix[14] = 0.0f;
  block.zPos = 1.0f;
  // Distances are multiplied by 0.1 before they enter the kernel. DoseAt uses the same factor, and
  // the two results can only agree while the factors match.
  block.lenScale = 0.1f;
  block.da = 1.0f;
  block.pointCount = host.sources.count;
  gpu.Core().BeginTarget(0, 0, kW, kH, gpu.Work());
  ASSERT_EQ(gpu.Core().SetKalvorToolUniforms(block), 0);
  gpu.Core().RunKalvorToolPass();
  const std::vector<float> dose = gpu.ReadValues(2);
  int checked = 0;
  for (int y = 0; y < kH; y += 5)
    for (int x = 0; x < kW; x += 3) {
      // The same mapping on the CPU, taken at pixel centres: column 3 gives 3.5 / 64 * 100 = 5.47
      // mm and row 5 gives 5.5 / 48 * 75 = 8.59 mm.
      const Point3 p{float((x + 0.5) / kW * 100.0), float((y + 0.5) / kH * 75.0), 1.0f};
      const float want = host.sources.DoseAt(p);
      // The relative part covers the difference between shader and CPU arithmetic on large doses;
      // the small absolute part keeps the bound above zero where the dose almost vanishes.
      EXPECT_NEAR(dose[std::size_t(y) * kW + x], want, 1e-4f * std::fabs(want) + 1e-7f)
          << x << "," << y;
      ++checked;
    }
  EXPECT_GT(checked, 150);
}

// The dose pass's highest dose along each ray is the largest KalvorSourceList::DoseAt over the
// ray's own samples (the noise-jittered start, then steps of max(tinyStep, 1/256)).
TEST(DoseRender, TheDosePassFindsTheHighestDoseOfTheSources) {
  constexpr int kW = 48, kH = 40;
  GpuFixture gpu(kW, kH);
  if (!gpu.Ready()) GTEST_SKIP() << "no OpenGL 4.5 context";
  KalvorSourceList sources;
  const Point3 at[3] = {{40, 55, 50}, {70, 30, 45}, {20, 20, 80}};
  const float values[9] = {0.003f, 23668.283f, 0.0f, 1.5f, 900.0f, 1.0f, 0.8f, 400.0f, 0.0f};
  sources.Reset(3);
  sources.Append(3, at, values);
  ASSERT_EQ(UploadKalvorSources(sources, gpu.Core()), 0);
  // The fill below binds textures without choosing a unit, so a known one is made active first.
  glActiveTexture(GL_TEXTURE0);

  // Rays along z through the texture cube: entry z 0.2, exit z 0.8; the cube spans 100 mm.
  auto fill = [&](int type, float z) {
    MemoryInterface* fb = gpu.Core().GetMemoryObject(type, 0);
    std::vector<float> rgba(std::size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        float* p = &rgba[(std::size_t(y) * kW + x) * 4];
        // Entry and exit points share x and y, so each ray runs along z and is 0.6 long. Column 24
        // of 48 gives 0.1 + 0.8 * 0.5 = 0.5.
        p[0] = 0.1f + 0.8f * float(x) / kW;
        p[1] = 0.1f + 0.8f * float(y) / kH;
        p[2] = z;
        p[3] = 1.0f;
      }
    glBindTexture(GL_TEXTURE_2D, fb->GetTextureName());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_FLOAT, rgba.data());
    // Reads back what the texture actually holds, which may be less precise than the floats
    // written. The expected rays are built from these values, so both sides start from the same
    // numbers.
    std::vector<float> stored(rgba.size());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, stored.data());
    return stored;
  };
  const std::vector<float> front = fill(kEntryFramebuffer, 0.2f);
  const std::vector<float> back = fill(kExitFramebuffer, 0.8f);
  MemoryInterface* noiseTexture = gpu.Core().GetMemoryObject(kNoiseTexture, 0);
  std::vector<float> noise(32 * 32);
  glBindTexture(GL_TEXTURE_2D, noiseTexture->GetTextureName());
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, noise.data());
  glBindTexture(GL_TEXTURE_2D, 0);

  const float world[16] = {100, 0, 0, 0, 0, 100, 0, 0, 0, 0, 100, 0, 0, 0, 0, 1};
  const float step = 1.0f / 256.0f;
  gpu.Core().BeginTarget(0, 0, kW, kH, gpu.Work());
  const GLuint program = gpu.Core().GetProgram(9);
  ASSERT_NE(program, 0u);
  glUseProgram(program);
  // OpenGL silently ignores a uniform set at location -1, so a misspelt name raises no error here
  // and shows only as a wrong dose.
  auto loc = [&](const char* name) { return glGetUniformLocation(program, name); };
  glUniformMatrix4fv(loc("modelView"), 1, GL_FALSE, world);
  glUniform1f(loc("lenScale"), 0.1f);
  glUniform1f(loc("targetDose"), 0.0f);
  const float colour[3] = {1, 0, 0};
  glUniform3fv(loc("drawColor"), 1, colour);
  glUniform1f(loc("da"), 1.0f);
  glUniform1f(loc("db"), 0.0f);
  glUniform1i(loc("pointCount"), sources.count);
  // Half of 1/256, so the larger of the two is 1/256, which is the step the loop below uses.
  glUniform1f(loc("tinyStep"), step * 0.5f);
  // Binds a texture to a unit and tells the sampler that unit's number; both halves are needed for
  // the shader to read it.
  auto bind = [&](int unit, GLenum target, GLuint name, const char* uniform) {
    glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    glBindTexture(target, name);
    glUniform1i(loc(uniform), unit);
  };
  bind(1, GL_TEXTURE_BUFFER,
       gpu.Core().GetMemoryObject(kDosePointBuffer, 0)->GetBufferTextureName(), "kvPoints");
  bind(2, GL_TEXTURE_2D, gpu.Core().GetMemoryObject(kExitFramebuffer, 0)->GetTextureName(),
       "backDrawMap");
  bind(3, GL_TEXTURE_2D, gpu.Core().GetMemoryObject(kEntryFramebuffer, 0)->GetTextureName(),
       "frontDrawMap");
  bind(4, GL_TEXTURE_2D, noiseTexture->GetTextureName(), "noiseMap");
  glActiveTexture(GL_TEXTURE0);
  gpu.Core().RunKalvorDosePass();
  const std::vector<float> highest = gpu.ReadValues(2);

  int checked = 0;
  for (int y = 0; y < kH; y += 3)
    for (int x = 0; x < kW; x += 3) {
      const float* f = &front[(std::size_t(y) * kW + x) * 4];
      const float* b = &back[(std::size_t(y) * kW + x) * 4];
      const float ray[3] = {b[0] - f[0], b[1] - f[1], b[2] - f[2]};
      const float len = std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]);
      float best = 0.0f;
      // The 32 by 32 noise repeats over the canvas, so pixel 33 uses column 1. The start is
      // shifted by less than or about one step, and leaving it out would sample other points than
      // the shader does.
      float t = noise[std::size_t((y & 31) * 32 + (x & 31))] * step;
      // A length of 0.6 at steps of 1/256 takes about 154 samples, so the limit of 2048 is not
      // reached here.
      for (int i = 0; i < 2048 && t <= len; ++i, t += step) {
        const Point3 p{100.0f * (f[0] + ray[0] / len * t), 100.0f * (f[1] + ray[1] / len * t),
                       100.0f * (f[2] + ray[2] / len * t)};
        best = std::max(best, sources.DoseAt(p));
      }
      EXPECT_NEAR(highest[std::size_t(y) * kW + x], best, 2e-4f * best) << x << "," << y;
      ++checked;
    }
  // Rows 0 to 39 and columns 0 to 45 in steps of three give 14 * 16 = 224 rays.
  EXPECT_GT(checked, 150);
}

}  // namespace
}  // namespace vx::tridex::test
