// Render objects of the multi-object view on Mesa: two objects rendered with their own matrices
// and curves and composited with program 7, against the same composition of their images on the
// CPU; the entries that are skipped, the cleared rectangle, a compositing slot that an earlier
// frame left filled; the attribute's curve operations and the list's ownership. And the dose
// sources written into the dose point buffer.
#include "tests/workstation/gpu/gpu_fixture.h"

#include <cmath>

#include "shared/matrix4.h"
#include "tests/support/screenshot.h"
#include "workstation/gpu/dose_upload.h"
#include "workstation/gpu/render_objects.h"

namespace vx::tridex::test {
namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 80;

// Hands the list the fixture's core and canvas size. It holds only a reference, so the fixture
// must outlive it.
class Host : public CanvasHost {
 public:
  explicit Host(GpuFixture& f) : f_(f) {}
  vxViewCoreInterface* RenderCore() override { return &f_.Core(); }
  std::int32_t CanvasWidth() const override { return f_.Width(); }
  std::int32_t CanvasHeight() const override { return f_.Height(); }

 private:
  GpuFixture& f_;
};

class TestObject : public RenderObjInterface {
 public:
  // The optional counter goes up by one when the object is destroyed, which lets a test see when
  // the list deletes what it owns. The counter must outlive the object.
  TestObject(std::int32_t bit, int* deleted = nullptr) : bit_(bit), deleted_(deleted) {}
  ~TestObject() override {
    if (deleted_) ++*deleted_;
  }
  std::int32_t GetBit() const override { return bit_; }
  PixelSnapshot& GetSnapshot() override { return snapshot_; }

 private:
  std::int32_t bit_;
  int* deleted_;
  PixelSnapshot snapshot_;
};

// The multi-object view: a turned orthographic view of the texture cube, each entry's curves
// sampled over the whole 16-bit range.
class View : public MultiObjectView {
 public:
  View(GpuFixture& f, RenderObjList& list, std::uint32_t data, std::uint32_t cut)
      : f_(f), list_(list), data_(data), cut_(cut) {}

  void GetPixelRect(std::int32_t& x, std::int32_t& y, std::int32_t& w, std::int32_t& h) override {
    x = rect[0];
    y = rect[1];
    w = rect[2];
    h = rect[3];
  }
  // Writes a column-major matrix: a rotation scaled by 0.7, then a translation that cancels the
  // image of (0.5, 0.5, 0.5), so the cube turns about its centre. For row 0 the scaled terms are
  // about 0.630, 0 and 0.304, which gives a translation of about -0.467. Identity fills the bottom
  // row, which the loop never touches.
  void ComputeMatrix(float* m) override {
    const float ay = 0.45f, ax = 0.3f, s = 0.7f;
    const float cy = std::cos(ay), sy = std::sin(ay), cx = std::cos(ax), sx = std::sin(ax);
    const float r[3][3] = {{cy, 0, sy}, {sx * sy, cx, -sx * cy}, {-cx * sy, sx, cx * cy}};
    Identity(m);
    for (int row = 0; row < 3; ++row) {
      float t = 0.0f;
      for (int col = 0; col < 3; ++col) {
        m[4 * col + row] = s * r[row][col];
        t -= s * r[row][col] * 0.5f;
      }
      m[12 + row] = t;
    }
  }
  void InitTransferFunction(std::int32_t entry) override { initialised.push_back(entry); }
  // The entry is a position in the attribute list being drawn, not an object index, so attributes
  // must point at that list before a draw starts. Opacity takes one float per table entry, colour
  // three.
  void UploadTransferFunction(std::int32_t entry) override {
    const RenderObjAttribute& a = *(*attributes)[std::size_t(entry)];
    std::vector<float> opacity(1024), colour(1024 * 3);
    a.opacity.BuildTable({0.0f, 65535.0f}, 1024, opacity.data());
    a.color.BuildTable({0.0f, 65535.0f}, 1024, colour.data());
    f_.Core().UploadOpacityTable(opacity.data(), 1024, 1);
    f_.Core().UploadColorTable(colour.data(), 1024, 1);
  }
  // Records the call for the tests, then sets the uniforms from the matrix it is given. Both
  // objects sample the same data and cut textures, so their images differ only through matrix and
  // curves.
  void RenderVolume(std::int32_t mode, std::uint32_t mask, const float* mvp) override {
    modes.push_back(mode);
    masks.push_back(mask);
    VrUniformBlock block;
    block.textures.AddData(data_, GL_TEXTURE_3D);
    block.textures.AddCut(cut_, GL_TEXTURE_3D);
    block.tinyStep = 1.0f / 150.0f;
    block.invFrameNumber = 1.0f / 32.0f;
    block.airValue = -1.0f;
    std::copy(mvp, mvp + 16, block.mvpMatrix);
    EXPECT_EQ(f_.Core().SetVrUniforms(block), 0);
  }
  RenderObjList* RenderObjects() override { return &list_; }

  std::int32_t rect[4] = {0, 0, kWidth, kHeight};
  // Not owned; points at the test fixture's list, whose contents change with each Draw while its
  // address stays the same.
  const std::vector<RenderObjAttribute*>* attributes = nullptr;
  std::vector<std::int32_t> initialised;
  std::vector<std::int32_t> modes;
  std::vector<std::uint32_t> masks;

 private:
  GpuFixture& f_;
  RenderObjList& list_;
  std::uint32_t data_;
  std::uint32_t cut_;
};

struct Frame {
  std::vector<std::uint8_t> rgba;  // bottom row first
};

class RenderObjectsTest : public testing::Test {
 protected:
  // The order matters: textures need the fixture's GL context, the list needs the host, and the
  // view needs the list and both textures. If the context is not ready, the fatal assertion ends
  // SetUp and googletest skips the test body.
  void SetUp() override {
    fixture_ = std::make_unique<GpuFixture>(kWidth, kHeight);
    ASSERT_TRUE(fixture_->Ready()) << "no OpenGL context (run under xvfb-run)";
    const Volume volume = SmoothVolume(40, 36, 32);
    const std::uint32_t data = fixture_->UploadData(volume, 0, volume.n);
    // The cut volume has the data volume's dimensions and is zero in every voxel.
    const std::uint32_t cut =
        fixture_->Upload8(kCutVolumeTexture, volume.w, volume.h, volume.n,
                          std::vector<std::uint8_t>(std::size_t(volume.w) * volume.h * volume.n));
    host_ = std::make_unique<Host>(*fixture_);
    list_ = std::make_unique<RenderObjList>(host_.get());
    view_ = std::make_unique<View>(*fixture_, *list_, data, cut);
    view_->attributes = &attributes_;
    // Bit 37 lies beyond a 32-bit mask, so object 1 exercises the wrap: 37 modulo 32 is 5.
    for (int i = 0; i < 2; ++i) list_->Append(std::make_unique<TestObject>(i == 0 ? 2 : 37));
    // Object 0: reddish, to the left and farther away; object 1: blue, to the right and nearer.
    for (int i = 0; i < 2; ++i) {
      auto a = std::make_unique<RenderObjAttribute>(view_.get());
      a->objectIndex = i;
      // Elements 12 and 14 are the x and z translation of a column-major matrix.
      a->objectMatrix[12] = i == 0 ? -0.12f : 0.12f;
      a->objectMatrix[14] = i == 0 ? 0.2f : -0.2f;
      a->AddOpacityPoint(i == 0 ? 15000.0f : 18000.0f, 0.0f, 0.5f, 0.0f);
      a->AddOpacityPoint(45000.0f, i == 0 ? 0.5f : 0.7f, 0.5f, 0.0f);
      // The same colour at both ends of the range keeps the hue independent of the sampled value,
      // so red against blue tells the objects apart in the final image.
      for (float x : {0.0f, 65535.0f}) {
        if (i == 0) {
          a->AddColorPoint(x, 1.0f, 0.3f, 0.1f, 0.5f, 0.0f);
        } else {
          a->AddColorPoint(x, 0.1f, 0.4f, 1.0f, 0.5f, 0.0f);
        }
      }
      owned_.push_back(std::move(a));
    }
  }
  vxViewCore& Core() { return fixture_->Core(); }
  MemoryInterface* Output() { return Core().GetMemoryObject(kCanvasFramebuffer, 0); }
  PixelSnapshot& SnapshotOf(int i) { return list_->At(i)->GetSnapshot(); }

  // The list is stored in the member first because the view looks up curves through its pointer to
  // it while DrawAll runs. The view's recorded calls are not reset here, so they add up over
  // several draws in one test.
  Frame Draw(std::vector<RenderObjAttribute*> attributes) {
    attributes_ = std::move(attributes);
    list_->DrawAll(attributes_, *view_, fixture_->Work(), Output());
    return ReadOutput();
  }
  Frame ReadOutput() {
    Frame f{std::vector<std::uint8_t>(std::size_t(kWidth) * kHeight * 4)};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, Output()->GetGlName());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Rows are packed without padding, which matches the buffer of width * height * 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, f.rgba.data());
    return f;
  }
  void FillOutput(float grey) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, Output()->GetGlName());
    const GLfloat c[4] = {grey, grey, grey, 1.0f};
    glClearBufferfv(GL_COLOR, 0, c);
  }

  // Members are destroyed in reverse order, so the attributes go before the view they refer to,
  // and the fixture with its GL context goes last.
  std::unique_ptr<GpuFixture> fixture_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<RenderObjList> list_;
  std::unique_ptr<View> view_;
  std::vector<std::unique_ptr<RenderObjAttribute>> owned_;
  std::vector<RenderObjAttribute*> attributes_;
};

// Program 7's mode 3 on the CPU: premultiplied layers, the nearer (smaller NDC depth) over the
// farther, a layer with alpha 0 absent; bytes in, bytes out, as the passes store them.
void CompositeCpu(const PixelSnapshot& layer, std::vector<std::uint8_t>& rgba,
                  std::vector<float>& depth) {
  // Each call lays one more image over the result so far, with rgba and depth carrying the state
  // between calls. Starting depths do not matter, because depth is compared only where the result
  // already has alpha. At equal depth the later layer wins. Example: half-opaque red (0.5, 0, 0,
  // 0.5) over half-opaque blue (0, 0, 0.5, 0.5) gives (0.5, 0, 0.25, 0.75).
  for (std::size_t i = 0; i < depth.size(); ++i) {
    const std::uint8_t* l = layer.colour.data + 4 * i;  // B, G, R, A
    float lv = 0.0f;
    std::memcpy(&lv, layer.value.data + 4 * i, 4);
    const double front[4] = {l[2] / 255.0, l[1] / 255.0, l[0] / 255.0, l[3] / 255.0};
    double back[4];
    // Copied out before the loop below overwrites rgba, so every channel is blended from the old
    // values.
    for (int k = 0; k < 4; ++k) back[k] = rgba[4 * i + std::size_t(k)] / 255.0;
    const bool inFront = front[3] > 0.0 && (back[3] <= 0.0 || lv <= depth[i]);
    const double* near = inFront ? front : back;
    const double* far = inFront ? back : front;
    for (int k = 0; k < 4; ++k)
      rgba[4 * i + std::size_t(k)] = std::uint8_t(
          std::lround(std::clamp(near[k] + (1.0 - near[3]) * far[k], 0.0, 1.0) * 255.0));
    // A layer that went behind leaves the depth alone, so it stays that of the nearest layer so
    // far.
    if (inFront) depth[i] = lv;
  }
}

void ExpectFramesNear(const Frame& a, const std::vector<std::uint8_t>& b, int tolerance,
                      const char* what) {
  ASSERT_EQ(a.rgba.size(), b.size());
  // The message turns the byte index into a position: byte 390 belongs to pixel 97, which is x 1,
  // y 1, channel 2. The assertion leaves only this helper, so the calling test carries on after a
  // mismatch.
  for (std::size_t i = 0; i < b.size(); ++i)
    ASSERT_NEAR(a.rgba[i], b[i], tolerance) << what << ": pixel " << (i / 4) % kWidth << ","
                                            << (i / 4) / kWidth << " channel " << i % 4;
}

TEST_F(RenderObjectsTest, TwoObjectsCompositeLikeTheCpuComposition) {
  const Frame both = Draw({owned_[0].get(), owned_[1].get()});
  // Each object rendered on its own, with its own curves and matrix.
  EXPECT_EQ(view_->initialised, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(view_->modes, (std::vector<std::int32_t>{2, 2}));
  EXPECT_EQ(view_->masks, (std::vector<std::uint32_t>{1u << 2, 1u << 5}));

  const std::size_t pixels = std::size_t(kWidth) * kHeight;
  // The CPU composition starts from transparent black, like the cleared slot.
  std::vector<std::uint8_t> expected(pixels * 4, 0);
  std::vector<float> depth(pixels, 0.0f);
  CompositeCpu(SnapshotOf(0), expected, depth);
  CompositeCpu(SnapshotOf(1), expected, depth);
  ExpectFramesNear(both, expected, 2, "two objects");

  // The objects overlap, and each shows where the other does not.
  int overlap = 0, red = 0, blue = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    // Alpha is byte 3 in both layouts, but the snapshot is B, G, R, A while the frame is R, G, B,
    // A; hence byte 0 is red and byte 2 blue in the frame tests below. The threshold of 20 leaves
    // out faint edges.
    const bool a = SnapshotOf(0).colour.data[4 * i + 3] > 20;
    const bool b = SnapshotOf(1).colour.data[4 * i + 3] > 20;
    overlap += a && b;
    red += a && !b && both.rgba[4 * i] > both.rgba[4 * i + 2];
    blue += b && !a && both.rgba[4 * i + 2] > both.rgba[4 * i];
  }
  QImage image(kWidth, kHeight, QImage::Format_RGBA8888);
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(image.scanLine(kHeight - 1 - y), &both.rgba[std::size_t(y) * kWidth * 4],
                std::size_t(kWidth) * 4);
  image.save(QString::fromStdString(vx::test::ScreenshotDir() + "render_objects.png"));
  EXPECT_GT(overlap, 100);
  EXPECT_GT(red, 100);
  EXPECT_GT(blue, 100);

  // Alone, an object is its own image: one fusion pass over the cleared slot.
  std::vector<std::uint8_t> own(pixels * 4);
  // This draw comes after the two-object comparison because it renders object 1 again; the
  // snapshot read below belongs to this draw.
  const Frame alone = Draw({owned_[1].get()});
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* s = SnapshotOf(1).colour.data + 4 * i;
    const std::uint8_t rgba[4] = {s[2], s[1], s[0], s[3]};
    std::copy(rgba, rgba + 4, own.begin() + std::ptrdiff_t(4 * i));
  }
  ExpectFramesNear(alone, own, 1, "one object");
}

TEST_F(RenderObjectsTest, WithoutAnEntryToDrawTheRectangleIsCleared) {
  // The null object takes index 2, behind the two from SetUp. With three slots in the list, index
  // 5 is out of range and index 2 is valid but empty.
  list_->Append(nullptr);
  auto outOfRange = std::make_unique<RenderObjAttribute>(view_.get());
  outOfRange->objectIndex = 5;
  auto nullObject = std::make_unique<RenderObjAttribute>(view_.get());
  nullObject->objectIndex = 2;
  auto none = std::make_unique<RenderObjAttribute>(view_.get());  // index -1
  owned_[0]->weight = 0.0f;
  owned_[1]->visible = 0;
  // Three ways to draw nothing: no entries, entries hidden by weight or visibility, and entries
  // that are null or lead to no object.
  const std::vector<std::vector<RenderObjAttribute*>> lists = {
      {},
      {owned_[0].get(), owned_[1].get()},
      {nullptr, outOfRange.get(), nullObject.get(), none.get()},
  };
  view_->rect[0] = 10;
  view_->rect[1] = 5;
  view_->rect[2] = 40;
  view_->rect[3] = 30;
  for (const auto& attributes : lists) {
    // Refilled for every list, so a rectangle cleared in an earlier round cannot pass for this
    // one.
    FillOutput(0.5f);
    const Frame f = Draw(attributes);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool inside = x >= 10 && x < 50 && y >= 5 && y < 35;
        // The grey of 0.5 is 127.5 in bytes and reads back as 128. The rectangle covers x 10 to 49
        // and y 5 to 34; pixels outside it must keep the grey.
        ASSERT_EQ(f.rgba[(std::size_t(y) * kWidth + x) * 4], inside ? 0 : 128)
            << attributes.size() << " entries, at " << x << "," << y;
      }
  }
  EXPECT_TRUE(view_->modes.empty());
  EXPECT_EQ(outOfRange->GetObjectBit(), 0u);
  EXPECT_EQ(nullObject->GetObjectBit(), 0u);
}

TEST_F(RenderObjectsTest, OnlyAWeightOfExactlyZeroHidesAnObject) {
  owned_[1]->weight = -0.5f;
  Draw({owned_[1].get()});
  EXPECT_EQ(view_->modes.size(), 1u);
  // The recorded calls add up, so a count still at 1 after this draw means that the zero weight
  // rendered nothing.
  owned_[1]->weight = 0.0f;
  Draw({owned_[1].get()});
  EXPECT_EQ(view_->modes.size(), 1u);
}

TEST_F(RenderObjectsTest, WhatAnEarlierFrameLeftInTheSlotsNeverShowsThrough) {
  // An earlier frame left a white image in compositing slot 1.
  PixelSnapshot white;
  white.Clear(kWidth, kHeight);
  // Sets alpha to 255 along with the colours, so the leftover image is opaque and would show if
  // the slot were not emptied.
  std::memset(white.colour.data, 255, std::size_t(white.colour.size));
  white.UploadToPool(1, &Core());
  // Entry 0 is not drawn; the first drawn entry must still start from empty slots.
  owned_[0]->weight = 0.0f;
  const Frame f = Draw({owned_[0].get(), owned_[1].get()});
  std::size_t white_pixels = 0;
  for (std::size_t i = 0; i < f.rgba.size(); i += 4)
    white_pixels += f.rgba[i] == 255 && f.rgba[i + 1] == 255 && f.rgba[i + 2] == 255;
  EXPECT_EQ(white_pixels, 0u);
  const std::size_t corner = 0;  // outside both objects
  EXPECT_EQ(f.rgba[corner], 0);
}

TEST_F(RenderObjectsTest, AttributesKeepTheirCurves) {
  RenderObjAttribute a(view_.get());
  EXPECT_EQ(a.weight, 1.0f);
  EXPECT_EQ(a.objectIndex, -1);
  EXPECT_EQ(a.mixedMode, 3);
  EXPECT_EQ(a.useObjectMatrix, 1);
  EXPECT_EQ(a.objectMatrix[0], 1.0f);
  EXPECT_EQ(a.objectMatrix[1], 0.0f);
  EXPECT_EQ(a.visible, 1);
  // A refused point still marks the curve as in use.
  EXPECT_EQ(a.AddOpacityPoint(100.0f, 0.5f, 2.0f, 0.0f), -1);
  EXPECT_EQ(a.opacityInUse, 1);
  EXPECT_EQ(a.AddOpacityPoint(100.0f, 0.5f, 0.5f, 0.0f), 0);
  // Only one curve in use: a drag changes nothing.
  a.ShiftCurves(10);
  EXPECT_EQ(a.opacity.points[0].x, 100.0f);
  EXPECT_EQ(a.AddColorPoint(200.0f, 1, 0, 0, 0.5f, 0.0f), 0);
  // Both curves move by half the drag: 10 moves 100 to 105 and 200 to 205, and the later -3 moves
  // 105 to 103.5.
  a.ShiftCurves(10);
  EXPECT_EQ(a.opacity.points[0].x, 105.0f);
  EXPECT_EQ(a.color.points[0].x, 205.0f);
  a.ShiftCurves(-3);
  EXPECT_EQ(a.opacity.points[0].x, 103.5f);
  // Clearing the colour points also takes the curve out of use, so the next drag again leaves the
  // opacity curve where it is.
  EXPECT_EQ(a.ClearColorPoints(), 0);
  EXPECT_EQ(a.color.count, 0);
  EXPECT_EQ(a.colorInUse, 0);
  a.ShiftCurves(10);
  EXPECT_EQ(a.opacity.points[0].x, 103.5f);
  EXPECT_EQ(a.ClearOpacityPoints(), 0);
  EXPECT_EQ(a.opacityInUse, 0);
  // The object's bit, modulo 32.
  a.objectIndex = 1;
  EXPECT_EQ(a.GetObjectBit(), 1u << 5);
  // The list holds only objects 0 and 1, so index 2 finds none and yields an empty mask, as does
  // an attribute without a view.
  a.objectIndex = 2;
  EXPECT_EQ(a.GetObjectBit(), 0u);
  RenderObjAttribute orphan(nullptr);
  orphan.objectIndex = 0;
  EXPECT_EQ(orphan.GetObjectBit(), 0u);
}

TEST(RenderObjListTest, TheListOwnsItsObjects) {
  // Declared before the list, because the list's destructor still deletes an object that
  // increments it.
  int deleted = 0;
  RenderObjList list(nullptr);
  std::vector<TestObject*> objects;
  for (int i = 0; i < 4; ++i) {
    auto o = std::make_unique<TestObject>(i, &deleted);
    objects.push_back(o.get());
    list.Append(std::move(o));
  }
  // Lives on the stack and was never appended, so Remove must neither delete it nor change the
  // count.
  TestObject stranger(9);
  list.Remove(&stranger);
  list.Remove(nullptr);
  EXPECT_EQ(list.Count(), 4);
  list.Remove(objects[1]);
  EXPECT_EQ(deleted, 1);
  ASSERT_EQ(list.Count(), 3);
  // Later objects move up to close the gap. The pointer in objects[1] is dangling from here on and
  // must not be used.
  EXPECT_EQ(list.At(1), objects[2]);
  EXPECT_EQ(list.At(3), nullptr);
  EXPECT_EQ(list.At(-1), nullptr);
  list.DeleteAll();
  EXPECT_EQ(deleted, 4);
  EXPECT_EQ(list.Count(), 0);
  // This object is still in the outer list at the last check, so only the scoped list's object
  // raises the count from 4 to 5.
  list.Append(std::make_unique<TestObject>(0, &deleted));
  {
    RenderObjList scoped(nullptr);
    scoped.Append(std::make_unique<TestObject>(0, &deleted));
  }
  EXPECT_EQ(deleted, 5);
}

// ---------------------------------------------------------------------------------------------
// Dose sources

TEST_F(RenderObjectsTest, TheDoseBufferHoldsTheSourceList) {
  KalvorSourceList sources;
  const Point3 at[3] = {{1.5f, -2.0f, 30.0f}, {0.0f, 0.0f, 0.0f}, {100.25f, 7.0f, -3.5f}};
  const float values[9] = {1.0f, 1.0f, 0.0f, 2.5f, 0.8f, 1.0f, 0.3f, 12.0f, 0.4f};
  sources.Reset(3);
  sources.Append(3, at, values);
  MemoryInterface* object = Core().GetMemoryObject(kDosePointBuffer, 0);
  ASSERT_NE(object, nullptr);
  // Sized by the host for fewer sources than it now has: the upload makes room.
  object->CreateTextureBuffer(6);
  ASSERT_EQ(UploadKalvorSources(sources, Core()), 0);
  auto* buffer = dynamic_cast<TextureBufferObject*>(object);
  ASSERT_NE(buffer, nullptr);
  EXPECT_GE(buffer->Units(), 18);
  std::vector<float> stored(18);
  glBindBuffer(GL_TEXTURE_BUFFER, buffer->GetGlName());
  glGetBufferSubData(GL_TEXTURE_BUFFER, 0, 18 * 4, stored.data());
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  for (int i = 0; i < 3; ++i) {
    const KalvorSource& s = sources.entries[i];
    // Each source takes six consecutive floats, position first, so source 1 starts at float 6 and
    // its strength is float 9.
    const float expected[6] = {s.x, s.y, s.z, s.strength, s.factor, s.kernel};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(stored[std::size_t(6 * i + k)], expected[k]) << i;
  }
  // The shaders read it through the buffer texture on unit 1.
  GLint active = 0, bound = 0, store = 0;
  // Texture binding queries answer for the active unit, so this check has to come before the ones
  // below.
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(active, GL_TEXTURE1);
  glGetIntegerv(GL_TEXTURE_BINDING_BUFFER, &bound);
  EXPECT_EQ(GLuint(bound), buffer->GetBufferTextureName());
  glGetTexLevelParameteriv(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING, &store);
  EXPECT_EQ(GLuint(store), buffer->GetGlName());
  // Starts at -1 so that a query that wrote nothing could not pass for the expected 0.
  GLint boundBuffer = -1;
  glGetIntegerv(GL_TEXTURE_BUFFER_BINDING, &boundBuffer);
  EXPECT_EQ(boundBuffer, 0);
  // The upload leaves unit 1 active; this puts the default unit back.
  glActiveTexture(GL_TEXTURE0);

  // A shorter list keeps the buffer and writes its front.
  sources.Reset(1);
  const Point3 one = {9.0f, 8.0f, 7.0f};
  sources.Append(1, &one, values);
  const GLuint name = buffer->GetGlName();
  ASSERT_EQ(UploadKalvorSources(sources, Core()), 0);
  EXPECT_EQ(buffer->GetGlName(), name);
  glBindBuffer(GL_TEXTURE_BUFFER, name);
  // Reads just the position and strength of the single source; the rest of stored still holds the
  // earlier values.
  glGetBufferSubData(GL_TEXTURE_BUFFER, 0, 4 * 4, stored.data());
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  EXPECT_EQ(stored[0], 9.0f);
  EXPECT_EQ(stored[3], 1.0f);
  // An empty list writes nothing and fails nothing.
  sources.Free();
  EXPECT_EQ(UploadKalvorSources(sources, Core()), 0);
}

}  // namespace
}  // namespace vx::tridex::test
