// The model manager and its shows on slice views: placement at the picked point, the rotate
// drag, the handles (the remove handle deleting its show only after the walk), the hit area,
// the cut outline against the analytic circle and its reuse, the second outline of an extra
// vertex array, and the library folder.
#include "workstation/views/model_manager.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "platform/draw/drawdc.h"
#include "shared/matrix4.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workstation/views/mpr_fixture.h"
#include "tests/workstation/views/sphere_model.h"
#include "workstation/views/mpr_view.h"

namespace vx::tridex::test {
namespace {

// Draw uniforms are dropped and the program is 0; what the tests read back is the count of
// invalidations and the last pass flag. The cross point is fetched from the view host on each
// call, so a test that changes f.host.crossPoint changes it for the model manager too.
class TestModelHost : public ModelHost {
 public:
  explicit TestModelHost(MprTestHost* views) : views_(views) {}
  void SetModelDrawUniforms(const float*, const float*, const float*) override {}
  std::uint32_t ModelProgram() const override { return 0; }
  Point3 GetCrossPoint() const override { return views_->crossPoint; }
  void InvalidateShownViews() override { ++invalidations; }
  void SetModelPass(bool on) override { modelPass = on; }
  int invalidations = 0;
  bool modelPass = false;

 private:
  // Not owned; it points into the Scene's fixture and must outlive this host.
  MprTestHost* views_;
};

// Member order matters: the host takes a pointer into the fixture and the manager a pointer to the
// host, so each is built after what it points to and destroyed before it.
struct Scene {
  Scene() : models(&modelHost) {
    f.Volume(100, 100, 100, 1, 1, 1);
    f.host.crossPoint = {50, 50, 50};
    view = f.Add(1, 0, 0, 1, 1);  // transverse, the whole canvas
    f.manager.Activate(0);
    // Both settings live outside the Scene, so each one starts by overwriting what an earlier test
    // left.
    ModelsShown = 1;
    ModelExpansionLevel = 0;
  }
  // Only the expansion level is put back here; a test that turns ModelsShown off restores it
  // itself.
  ~Scene() { ModelExpansionLevel = 0; }
  // Picks and places a show of model `index` at the canvas point.
  ModelShowBase* Place(int index, platform::Point at) {
    // The manager owns the show, so the returned pointer is valid only until the show is removed.
    // Press and release fall on the same point, so nothing is dragged.
    ModelShowBase* show = models.CreateModelShow(index);
    models.OnLButtonDown(view, 0, at);
    models.OnLButtonUp(view, 0, at);
    return show;
  }
  QImage Draw() {
    QImage image(f.w, f.h, QImage::Format_RGB32);
    image.fill(0);
    platform::DrawDC dc(image);
    // Read as blue, green, red, 0xFFFF00 has no red, so the pixels come back as qRgb(0, 255, 255),
    // the value the outline test counts.
    dc.SelectPen({platform::PenStyle::Solid, 1, 0xFFFF00});  // cyan (0xBBGGRR)
    models.DrawModelsGdi(view, dc);
    return dc.Image().copy();
  }

  MprFixture f;
  TestModelHost modelHost{&f.host};
  ModelManager models;
  WindowMpr* view = nullptr;
};

TEST(ModelManager, AClickPlacesTheShowAtThePickedPointAndSelectsIt) {
  Scene s;
  s.models.AddModel(SphereModel(10));
  const platform::Point at{150, 230};
  Point3 picked;
  // The expected point comes from the view's own pick, taken before the manager sees a click.
  ASSERT_TRUE(s.view->PickVolumePoint(picked, at));
  ModelShowBase* show = s.Place(0, at);
  ASSERT_EQ(s.models.Shows().size(), 1u);
  EXPECT_EQ(s.models.Shows()[0].get(), show);
  EXPECT_EQ(s.models.ShowBeingPlaced(), nullptr);
  EXPECT_EQ(show->State(), ModelShowBase::kPlaced);
  EXPECT_EQ(s.models.selectedId, show->GetId());
  // Elements 12 to 14 of the placement are its translation.
  EXPECT_NEAR(show->Placement()[12], picked.x, 1e-4);
  EXPECT_NEAR(show->Placement()[13], picked.y, 1e-4);
  EXPECT_NEAR(show->Placement()[14], picked.z, 1e-4);
  EXPECT_TRUE(s.modelHost.modelPass);
  EXPECT_GT(s.modelHost.invalidations, 0);
}

TEST(ModelManager, DragsInRotateModeTurnAboutTheShowsOwnPosition) {
  struct Case {
    const char* what;
    int dx, dy;
    // 0.003 rad per pixel: 100 pixels give 0.3 and 60 give 0.18. The axis carries the sign. In the
    // diagonal case neither direction is longer, so the angle is 0 and the matrix must stay as it
    // was.
    float angle;  // about +z (x for vertical drags)
    float axis[3];
  };
  const Case cases[] = {{"100 px right", 100, 0, 0.3f, {0, 0, 1}},
                        {"100 px left", -100, 0, 0.3f, {0, 0, -1}},
                        {"60 px up", 0, -60, 0.18f, {-1, 0, 0}},
                        {"diagonal turns nothing", 40, 40, 0.0f, {0, 0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    s.models.AddModel(SphereModel(10));
    ModelShowBase* show = s.Place(0, {200, 200});
    float before[16];
    std::memcpy(before, show->Placement(), sizeof before);
    // The move without a button brings the pointer to (150, 200), so the held move after it covers
    // exactly dx, dy.
    s.models.OnMouseMove(s.view, 0, {150, 200});
    s.models.OnMouseMove(s.view, 1, {150 + c.dx, 200 + c.dy});
    float r[16], expected[16];
    BuildRotation4x4(r, c.angle, c.axis[0], c.axis[1], c.axis[2]);
    MultiplyMatrix4x4(expected, r, before);
    // Multiplying from the left turns the translation about the volume's origin as well; restoring
    // it leaves a turn about the show's own position.
    expected[12] = before[12], expected[13] = before[13], expected[14] = before[14];
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(show->Placement()[i], expected[i], 1e-5) << i;
  }
}

// A show that counts the releases the manager's walk hands it.
class CountingShow : public ModelShowBase {
 public:
  using ModelShowBase::ModelShowBase;
  int OnLButtonDown(WindowInterface*, std::uint32_t, platform::Point) override { return 0; }
  int OnLButtonUp(WindowInterface*, std::uint32_t, platform::Point) override {
    ++releases;
    return 0;
  }
  // Compared before and after a click, since earlier clicks can raise it too.
  int releases = 0;
};

TEST(ModelManager, TheHandlesChooseTheDragAndTheThirdRemovesAfterTheWalk) {
  Scene s;
  s.models.AddModel(SphereModel(10));
  ModelShowBase* first = s.Place(0, {120, 200});
  // The show after it in the list must still get the release that removes the first.
  auto* second = new CountingShow(&s.models);
  second->SetModelIndex(0);
  s.models.AddModelShow(second);
  ASSERT_EQ(s.models.Shows().size(), 2u);
  platform::Rect r;
  ASSERT_TRUE(first->ScreenRect(s.view, r));
  // The handles form a column 2 pixels right of the frame, each k pixels square, so handle n has
  // its centre at top + n * k + k / 2. With k = 16 and top = 180 the three centres are at y = 188,
  // 204 and 220.
  const int k = first->HandleSize(), x = r.right + 2 + k / 2;
  const auto click = [&](int y) {
    s.models.OnLButtonDown(s.view, 0, {x, y});
    s.models.OnLButtonUp(s.view, 0, {x, y});
  };
  // Move is tested first because rotate is the default mode; the rotate check below then proves a
  // real change.
  click(r.top + k / 2);
  EXPECT_EQ(first->DragModeValue(), ModelShowBase::kMove);
  click(r.top + k + k / 2);
  EXPECT_EQ(first->DragModeValue(), ModelShowBase::kRotate);
  // Saved now, because the third handle deletes the show and first must not be used after that
  // click.
  const std::int32_t id = first->GetId();
  s.models.selectedId = id;
  const int releasesBefore = second->releases;
  click(r.top + 2 * k + k / 2);  // the walk goes on to the second show after this one
  EXPECT_EQ(second->releases, releasesBefore + 1);
  ASSERT_EQ(s.models.Shows().size(), 1u);
  EXPECT_NE(s.models.Shows()[0]->GetId(), id);
  EXPECT_EQ(s.models.selectedId, id);  // left as it was
}

TEST(ModelManager, ASmallModelStillHasAFortyPixelHitArea) {
  Scene s;
  s.models.AddModel(SphereModel(0.5f, 8, 16));
  ModelShowBase* show = s.Place(0, {200, 200});
  platform::Rect r;
  ASSERT_TRUE(show->ScreenRect(s.view, r));
  // The drawn rectangle alone could not reach 19 pixels from its centre, so the hit below is owed
  // to the minimum area.
  EXPECT_LT(r.right - r.left, 12);
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // The area is a square reaching 20 pixels each way: (19, -19) is inside although about 27 pixels
  // from the centre, while 21 along one axis is outside.
  EXPECT_TRUE(show->HitTest(s.view, 0, {cx + 19, cy - 19}));
  EXPECT_FALSE(show->HitTest(s.view, 0, {cx + 21, cy}));
  EXPECT_EQ(s.models.HitTest(s.view, 0, {cx, cy + 10}), 1);
  EXPECT_EQ(s.models.hoveredId, show->GetId());
  // Placing selected the show, so the first call has something to clear and the second has not.
  EXPECT_EQ(s.models.Deselect(), 1);
  EXPECT_EQ(s.models.Deselect(), 0);
}

TEST(ModelManager, TheOutlineIsTheCutCircleAndIsKeptWhileNothingMoves) {
  Scene s;
  const float radius = 10;
  s.models.AddModel(SphereModel(radius));
  ModelShowBase* show = s.Place(0, {200, 200});
  // The transverse plane through the cross point; the sphere's centre 4 mm off it.
  float m[16];
  std::memcpy(m, show->Placement(), sizeof m);
  const float offset = 4.0f;
  m[12] = 50, m[13] = 50, m[14] = 50 + offset;
  show->SetPlacement(m);
  // Drawing computes and stores the outline, so it must come before CachedOutline is read.
  const QImage image = s.Draw();
  const std::vector<Point3>* outline = show->CachedOutline(s.view, 0);
  ASSERT_NE(outline, nullptr);
  ASSERT_GT(outline->size(), 20u);
  double length = 0;
  for (std::size_t k = 0; k < outline->size(); ++k) {
    const Point3& a = (*outline)[k];
    // The modulo joins the last point to the first, so the sum is the length of the closed
    // outline.
    const Point3& b = (*outline)[(k + 1) % outline->size()];
    EXPECT_NEAR(a.z, -offset, 1e-3);  // model coordinates: the plane lies 4 mm below the centre
    length += std::hypot(a.x - b.x, a.y - b.y);
  }
  // sqrt(100 - 16) is about 9.17 mm, a circumference of about 57.6 mm; the 1% tolerance allows for
  // the sphere being made of flat triangles.
  const double cut = std::sqrt(radius * radius - offset * offset);
  EXPECT_NEAR(length, 2 * std::numbers::pi * cut, 0.01 * 2 * std::numbers::pi * cut);
  // The outline reaches the image: cyan pixels on a ring about the centre.
  int cyan = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) cyan += image.pixel(x, y) == qRgb(0, 255, 255);
  EXPECT_GT(cyan, 40);
  EXPECT_EQ(show->CutsComputed(), 1);
  s.Draw();
  EXPECT_EQ(show->CutsComputed(), 1);
  // Moving the slice plane makes the kept outline stale, and the next draw cuts once more.
  s.f.host.crossPoint.z += 1;
  s.Draw();
  EXPECT_EQ(show->CutsComputed(), 2);
  // This shift runs within the slice plane and leaves the shape of the cut unchanged, yet any
  // change of placement calls for a new cut.
  m[12] += 1;
  show->SetPlacement(m);
  s.Draw();
  EXPECT_EQ(show->CutsComputed(), 3);
  (void)s.view->GetType();
}

TEST(ModelManager, TheSecondOutlineNeedsAWholeExtraArray) {
  struct Case {
    const char* what;
    bool shortArray;
    bool drawn;
  };
  const Case cases[] = {{"whole array", false, true}, {"shorter array", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    auto model = SphereModel(10);
    // Expansion level 2 draws from extraVertices[1], and its outline is cached under index 2.
    model->extraVertices[1] = model->vertices;
    for (Point3& p : model->extraVertices[1]) p = {p.x * 1.2f, p.y * 1.2f, p.z * 1.2f};
    // Half the length can no longer match the model's vertices one for one, so no second outline
    // may be drawn.
    if (c.shortArray) model->extraVertices[1].resize(model->vertices.size() / 2);
    s.models.AddModel(std::move(model));
    ModelShowBase* show = s.Place(0, {200, 200});
    // Set after the Scene is built, since its constructor resets the level to 0.
    ModelExpansionLevel = 2;
    const QImage image = s.Draw();
    EXPECT_EQ(show->CachedOutline(s.view, 2) != nullptr, c.drawn);
    // The second outline is white although the caller's pen is cyan, so the two can be counted
    // apart.
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) white += image.pixel(x, y) == qRgb(255, 255, 255);
    EXPECT_EQ(white > 40, c.drawn);
    if (c.drawn) {
      EXPECT_TRUE(
          image.save(QString::fromStdString(vx::test::ScreenshotDir() + "mpr_model_outlines.png")));
      // The shell's cut circle is 1.2 times the model's.
      const auto radiusOf = [](const std::vector<Point3>& pts) {
        // Mean distance from the model's origin, the sphere's centre; z can be ignored because the
        // cut is parallel to the x-y plane.
        double r = 0;
        for (const Point3& p : pts) r += std::hypot(p.x, p.y);
        return r / double(pts.size());
      };
      EXPECT_NEAR(radiusOf(*show->CachedOutline(s.view, 2)),
                  1.2 * radiusOf(*show->CachedOutline(s.view, 0)), 0.05);
    }
  }
}

TEST(ModelManager, TheLibraryFolderDecidesWhetherModelsAreOn) {
  {
    // This Scene has its own block; the later one sets ModelsShown to 1 again, so the 0 found
    // after the second load comes from that load.
    Scene s;
    EXPECT_EQ(s.models.LoadModelLibrary(VX_PROGRAM_DIR), 4);
    EXPECT_EQ(ModelsShown, 1);
  }
  vx::test::TempDir dir;
  std::filesystem::create_directories(dir.Path() + "vxMDB");
  // Too small, wrong extension, no triangle: nothing loads.
  std::ofstream(dir.Path() + "vxMDB/tiny.vx3dm") << "solid\nendsolid\n";
  std::ofstream(dir.Path() + "vxMDB/big.stl") << std::string(200, 'x');
  // Long enough and with the library extension in capitals, so this one tests the contents. Each
  // temporary stream closes at the end of its statement, which puts the files on disk before the
  // load.
  std::ofstream(dir.Path() + "vxMDB/EMPTY.VX3DM") << std::string(200, 'x');
  Scene s;
  EXPECT_EQ(s.models.LoadModelLibrary(dir.Path()), 0);
  EXPECT_EQ(ModelsShown, 0);
  // With a model and a waiting show present, only the switched-off models can explain why the
  // click places nothing.
  s.models.AddModel(SphereModel(10));
  s.models.CreateModelShow(0);
  EXPECT_EQ(s.models.OnLButtonDown(s.view, 0, {200, 200}), 0);
  EXPECT_EQ(s.models.OnLButtonUp(s.view, 0, {200, 200}), 0);
  EXPECT_TRUE(s.models.Shows().empty());
  ModelsShown = 1;
}

}  // namespace
}  // namespace vx::tridex::test
