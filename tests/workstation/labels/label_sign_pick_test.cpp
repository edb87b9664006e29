// The seed click (the edit-step notice, the seed handed to the host in the volume's texture
// coordinates, the loose label that is never drawn) and the skin vessel key (its marks per view,
// the marker shown only near the slice, the hits, the VR click that moves the slice views' centre,
// the drag in slice views).
#include <gtest/gtest.h>

#include <QImage>

#include "platform/draw/drawdc.h"
#include "tests/workstation/labels/shape_fixture.h"
#include "workstation/labels/bezier_list.h"
#include "workstation/labels/label_sign_pick.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

struct Grow {
  int volume = -1;
  float matrix[16] = {};
  platform::Point pointer;
  float seed[3] = {};
};

class KeyHost : public RecordingHost, public RegionGrowHost, public CprPathHost {
 public:
  int CurrentVolumeIndex() const override { return current; }
  bool GetVolumeWorldMatrix(int index, float* matrix) const override {
    return GetVolumeMatrix(index, matrix);  // the fixture's matrix stands for the world matrix
  }
  void GrowRegionFromSeed(int index, const float* matrix, platform::Point pointer,
                          const float* seed) override {
    Grow g;
    g.volume = index;
    std::copy(matrix, matrix + 16, g.matrix);
    g.pointer = pointer;
    std::copy(seed, seed + 3, g.seed);
    grows.push_back(g);
    steps = Count(WM_SKETCH_EDIT_STEP);
  }
  Point3 GetMprCentre() const override { return centre; }
  void SetMprCentre(const Point3& p) override {
    centre = p;
    ++centreMoves;
  }
  int current = 0;
  std::vector<Grow> grows;
  int steps = 0;  // edit-step notices sent before the last growing
  Point3 centre{-1, -1, -1};
  int centreMoves = 0;
};

struct KeyCanvas {
  KeyCanvas() {
    host.width = 400;
    host.height = 300;
    host.primitives = &recorder;
    manager.SetHost(&host);
    slice = Add(1, true);
    vr = Add(2, false);
  }
  DepthView* Add(int type, bool pick) {
    views.push_back(std::make_unique<DepthView>(&host, type, pick));
    host.windows.push_back(views.back().get());
    views.back()->SetModel(0.02f, 0.02f, 0.0f, 0.0f);  // x pixel = 200 + 4 x, y = 149 - 3 y
    return views.back().get();
  }
  void Draw(DepthView* view) {
    QImage image(host.width, host.height, QImage::Format_RGB32);
    image.fill(0);
    platform::DrawDC dc(image);
    manager.DrawAllGdi(view, dc);
    last = dc.Image().copy();
  }
  void Press(DepthView* view, platform::Point p) {
    view->press = p;
    manager.OnLButtonDown(view, 1, p);
  }
  KeyHost host;
  LabelManager manager;
  std::vector<std::unique_ptr<DepthView>> views;
  ShadedRecorder recorder;
  DepthView* slice = nullptr;
  DepthView* vr = nullptr;
  QImage last;
};

// ---- the seed click ----------------------------------------------------------------------------

TEST(SignPick, TheSeedGoesToTheHostInTextureCoordinates) {
  KeyCanvas canvas;
  // The volume spans 0..200 mm in x, 0..100 in y and 0..50 in z, offset by (10, 20, 30).
  const float world[16] = {200, 0, 0, 0, 0, 100, 0, 0, 0, 0, 50, 0, 10, 20, 30, 1};
  std::copy(world, world + 16, canvas.host.volumeMatrix);
  canvas.slice->depth = 42.5f;
  LabelInterface* seed = canvas.manager.CreateLabel(kLabelTypeSignPick, 0);
  ASSERT_NE(seed, nullptr);
  EXPECT_FALSE(seed->ShouldAddToList());
  canvas.Press(canvas.slice, {260, 89});  // model point (15, 20, 42.5)
  ASSERT_EQ(canvas.host.grows.size(), 1u);
  const Grow& g = canvas.host.grows[0];
  EXPECT_EQ(canvas.host.steps, 1) << "the edit-step notice goes first";
  const SentMessage* step = nullptr;
  for (const SentMessage& m : canvas.host.messages)
    if (m.msg == WM_SKETCH_EDIT_STEP) step = &m;
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->w, 1u);
  EXPECT_EQ(step->l, 0);
  EXPECT_EQ(g.volume, 0);
  EXPECT_EQ(g.pointer, (platform::Point{260, 89}));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(g.matrix[i], i % 5 == 0 ? 1.0f : 0.0f);
  EXPECT_NEAR(g.seed[0], (15 - 10) / 200.0, 1e-5);
  EXPECT_NEAR(g.seed[1], (20 - 20) / 100.0, 1e-5);
  EXPECT_NEAR(g.seed[2], (42.5 - 30) / 50.0, 1e-5);
  // The loose label, not listed, never drawn, acting once.
  EXPECT_EQ(canvas.manager.LooseLabel(), seed);
  EXPECT_EQ(canvas.manager.LabelCount(), 0);
  EXPECT_EQ(canvas.manager.CurrentLabel(), nullptr);
  seed->DrawGl(canvas.slice);
  EXPECT_TRUE(canvas.recorder.calls.empty());
  seed->OnLButtonDown(canvas.slice, 1, {260, 89});
  EXPECT_EQ(canvas.host.grows.size(), 1u);
  // A second seed takes the first one's place.
  LabelInterface* next = canvas.manager.CreateLabel(kLabelTypeSignPick, 0);
  canvas.Press(canvas.slice, {200, 149});
  EXPECT_EQ(canvas.manager.LooseLabel(), next);
  EXPECT_EQ(canvas.host.grows.size(), 2u);
}

TEST(SignPick, WithoutAVolumeNothingGrows) {
  struct Case {
    bool hasVolume;
    int current;
    platform::Point at;
  };
  for (const Case& c : {Case{false, 0, {200, 150}}, Case{true, 3, {200, 150}}}) {
    KeyCanvas canvas;
    canvas.host.hasVolume = c.hasVolume;
    canvas.host.current = c.current;
    LabelInterface* seed = canvas.manager.CreateLabel(kLabelTypeSignPick, 0);
    canvas.Press(canvas.slice, c.at);
    EXPECT_TRUE(canvas.host.grows.empty());
    EXPECT_EQ(canvas.host.Count(WM_SKETCH_EDIT_STEP), 0);
    EXPECT_EQ(canvas.manager.LooseLabel(), seed);
  }
}

// ---- the skin vessel key -----------------------------------------------------------------------

// A key placed at model (10, 10, depth 5) through the slice view: pixel (240, 119).
LabelSkinBloodKey* PlaceKey(KeyCanvas& canvas) {
  canvas.slice->depth = 5.0f;
  auto* key =
      static_cast<LabelSkinBloodKey*>(canvas.manager.CreateLabel(kLabelTypeSkinBloodKey, 0));
  // Not from a VR view.
  canvas.Press(canvas.vr, {240, 119});
  EXPECT_EQ(key->GetState(), 0);
  canvas.Press(canvas.slice, {240, 119});
  return key;
}

TEST(SkinKey, OnePressOnASliceViewPlacesIt) {
  KeyCanvas canvas;
  LabelSkinBloodKey* key = PlaceKey(canvas);
  EXPECT_EQ(key->GetState(), 2);
  int count = 0;
  const Point3* p = key->GetPoints(count);
  ASSERT_EQ(count, 1);
  EXPECT_NEAR(p[0].x, 10.0f, 0.3f);
  EXPECT_NEAR(p[0].y, 10.0f, 0.4f);
  EXPECT_EQ(p[0].z, 5.0f);
  EXPECT_EQ(canvas.manager.LabelCount(), 1);
  EXPECT_EQ(canvas.host.Count(WM_LABEL_FINISHED), 0) << "committed without the finish notice";
  key->SetShowProperty(1);
  EXPECT_EQ(key->ShowProperty(), 6);
  EXPECT_EQ(key->MarkCount(), 4);
}

TEST(SkinKey, TheMarkerShowsWithinHalfAUnitOfTheSlice) {
  struct Case {
    float depth;
    bool shown;
  };
  for (const Case& c : {Case{5.4f, true}, Case{4.6f, true}, Case{5.6f, false}, Case{4.4f, false}}) {
    SCOPED_TRACE(c.depth);
    KeyCanvas canvas;
    LabelSkinBloodKey* key = PlaceKey(canvas);
    int count = 0;
    const Point3 p = key->GetPoints(count)[0];
    const platform::Point pixel{int(200 + 4 * p.x + 0.5f), int(149 - 3 * p.y + 0.5f)};
    canvas.slice->depth = c.depth;
    canvas.Draw(canvas.slice);
    const LabelSkinBloodKey::Mark& mark = key->MarkAt(0);
    EXPECT_EQ(mark.shown, c.shown ? 1 : 0);
    EXPECT_NEAR(mark.x, pixel.x, 1);
    EXPECT_NEAR(mark.y, pixel.y, 1);
    // The marker's fill, COLORREF 0xF0C87F: red 0x7F, green 0xC8, blue 0xF0.
    const QRgb centre = canvas.last.pixel(mark.x, mark.y);
    if (c.shown) {
      EXPECT_EQ(qRed(centre), 0x7F);
      EXPECT_EQ(qGreen(centre), 0xC8);
      EXPECT_EQ(qBlue(centre), 0xF0);
    } else {
      EXPECT_EQ(centre & 0xFFFFFFu, 0u);
    }
    // A press on the marker hits it only where it is shown; the text box answers either way.
    LabelPickContext context;
    canvas.slice->FillPickContext(context);
    EXPECT_EQ(key->HitTestPart(context, {mark.x + 1, mark.y}), c.shown ? 3 : 0);
    EXPECT_EQ(key->HitTestPart(context, {mark.x + 8, mark.y + 8}), 2);
    EXPECT_EQ(key->HitTestPart(context, {mark.x - 30, mark.y}), 0);
  }
}

TEST(SkinKey, ClickingTheMarkerInAVrViewMovesTheSliceCentre) {
  KeyCanvas canvas;
  LabelSkinBloodKey* key = PlaceKey(canvas);
  int count = 0;
  const Point3 p = key->GetPoints(count)[0];
  canvas.Draw(canvas.vr);
  const LabelSkinBloodKey::Mark& mark = key->MarkAt(canvas.vr->GetId());
  ASSERT_EQ(mark.shown, 1) << "VR views always show it";
  const platform::Point at{mark.x + 2, mark.y - 1};
  canvas.Press(canvas.vr, at);
  EXPECT_EQ(key->PartCode(), 3);
  EXPECT_EQ(canvas.manager.SelectedIndex(), 0);
  // Dragging in a VR view moves nothing.
  canvas.manager.OnMouseMove(canvas.vr, 1, {at.x + 20, at.y + 10});
  EXPECT_EQ(key->GetPoints(count)[0], p);
  EXPECT_EQ(canvas.host.centreMoves, 0);
  canvas.manager.OnLButtonUp(canvas.vr, 0, {at.x + 20, at.y + 10});
  EXPECT_EQ(canvas.host.centreMoves, 1);
  EXPECT_EQ(canvas.host.centre, p);
  // The release in a slice view does not.
  canvas.manager.OnLButtonUp(canvas.slice, 0, at);
  EXPECT_EQ(canvas.host.centreMoves, 1);
}

TEST(SkinKey, DraggingTheMarkerInASliceView) {
  KeyCanvas canvas;
  LabelSkinBloodKey* key = PlaceKey(canvas);
  canvas.Draw(canvas.slice);
  const LabelSkinBloodKey::Mark mark = key->MarkAt(0);
  canvas.Press(canvas.slice, {mark.x, mark.y});
  ASSERT_EQ(key->PartCode(), 3);
  canvas.host.messages.clear();
  canvas.manager.OnMouseMove(canvas.slice, 1, {mark.x + 40, mark.y});  // 10 mm to the right
  int count = 0;
  const Point3 moved = key->GetPoints(count)[0];
  EXPECT_NEAR(moved.x, 20.0f, 0.3f);
  EXPECT_EQ(canvas.host.Count(WM_LABEL_RELEASE), 1);
  // The view number beyond the marks answers no hit.
  LabelPickContext context;
  context.serialNumber = 99;
  EXPECT_EQ(key->HitTestPart(context, {mark.x, mark.y}), 0);
  EXPECT_EQ(key->HitTestPart(context, {mark.x, mark.y}), 0);
}

TEST(SkinKey, ARightPressOnTheTextOpensTheEditor) {
  KeyCanvas canvas;
  LabelSkinBloodKey* key = PlaceKey(canvas);
  canvas.Draw(canvas.slice);
  const LabelSkinBloodKey::Mark mark = key->MarkAt(0);
  LabelPickContext context;
  canvas.slice->FillPickContext(context);
  ASSERT_EQ(key->HitTestPart(context, {mark.x + 10, mark.y + 10}), 2);
  canvas.host.messages.clear();
  const int result = key->OnRButtonDown(canvas.slice, 2, {mark.x + 10, mark.y + 10});
  EXPECT_NE(result & 2, 0);
  EXPECT_EQ(canvas.host.Count(WM_LABEL_EDIT_TEXT), 1);
  EXPECT_EQ(key->GetTextRect().left, mark.x + 5);
  EXPECT_EQ(key->GetTextRect().top, mark.y + 5);
}

}  // namespace
}  // namespace vx::tridex::test
