// The volume upload against raw files on disk and Mesa's textures: the layout (whole, split, and
// refused when even the halves would not fit), the data read back equal to the file's samples
// after the rescale, the chunking and its messages, the sign file and single index slices, the
// failures and their results, and loads that the message pump cannot re-enter.
#include "tests/workstation/gpu/gpu_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "platform/messages.h"
#include "tests/support/temp_dir.h"
#include "workstation/gpu/volume_upload.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

// One notification as the host received it. The defaulted comparison lets a test hold a whole
// vector of these against an expected sequence, so order, count and both parameters are checked in
// one expectation.
struct Sent {
  std::uint32_t message;
  std::intptr_t w;
  std::intptr_t l;
  bool operator==(const Sent&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when an expectation on a Sent fails. The
// message is printed as its distance from WM_USER, which is easier to match with the message
// definitions than the absolute number.
std::ostream& operator<<(std::ostream& out, const Sent& s) {
  return out << "{" << s.message - platform::WM_USER << ", " << s.w << ", " << s.l << "}";
}

// Stands in for the window that owns the upload. It records what the loader reports and carries
// nothing out, except that the pump runs a hook, which is how a test acts in the middle of a load.
class TestHost : public VolumeUploadHost {
 public:
  explicit TestHost(vxViewCore& core) : core_(core) {}

  vxViewCoreInterface& UploadCore() override { return core_; }
  void Notify(std::uint32_t message, std::intptr_t w, std::intptr_t l) override {
    sent.push_back({message, w, l});
  }
  void ShowMessage(const std::string& text) override { boxes.push_back(text); }
  void SetRenderError(const std::string& text) override { renderError = text; }
  void PumpMessages() override {
    // The pump is counted before the hook runs. The hook is tested first because calling an empty
    // std::function throws.
    ++pumps;
    if (onPump) onPump();
  }
  void RenderLoadingFrame() override { ++frames; }

  // Keeps the order of arrival, so a test can check the progress sequence apart from the messages
  // around it.
  std::vector<Sent> Of(std::uint32_t message) const {
    std::vector<Sent> out;
    for (const Sent& s : sent)
      if (s.message == message) out.push_back(s);
    return out;
  }
  // Clears the records between the cases of a table but leaves onPump installed. A test whose hook
  // refers to variables of one case has to take the hook out itself before they go.
  void Reset() {
    sent.clear();
    boxes.clear();
    renderError.clear();
    pumps = frames = 0;
  }

  std::vector<Sent> sent;
  std::vector<std::string> boxes;
  std::string renderError;
  int pumps = 0;
  int frames = 0;
  std::function<void()> onPump;

 private:
  vxViewCore& core_;
};

// The loaders' process-wide switches, put back after each test.
struct SwitchGuard {
  // These initialisers run when the guard is built. GoogleTest makes a new fixture object for each
  // test, so what a test assigns to the three switches lasts until that object is destroyed, also
  // when an assertion ends the test early.
  std::int32_t forward = SliceOrderFlag;
  std::int32_t maximum = MaximumImageEnabled;
  std::int32_t render = RenderWhileLoading;
  ~SwitchGuard() {
    SliceOrderFlag = forward;
    MaximumImageEnabled = maximum;
    RenderWhileLoading = render;
  }
};

// Replaces whatever stands at the path, and the stream closes on return, so a load that follows
// sees the complete bytes. `header` puts that many 'H' bytes in front, which show up in the texels
// if a loader takes them for samples.
void WriteFile(const std::string& path, const void* data, std::size_t bytes,
               std::size_t header = 0) {
  std::ofstream out(path, std::ios::binary);
  const std::string pad(header, 'H');
  out.write(pad.data(), std::streamsize(pad.size()));
  out.write(static_cast<const char*>(data), std::streamsize(bytes));
}

// Raw 16-bit samples with a spread of values, among them some far below -4000 and the largest.
std::vector<std::int16_t> Raw16(int w, int h, int n) {
  std::vector<std::int16_t> v(std::size_t(w) * h * n);
  // 7919 and 5000 have no common factor, so the first term runs through the whole range before it
  // repeats. The pattern stays between -1024 and 3981, which leaves the extremes to the three
  // samples set below.
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = std::int16_t(int((i * 7919u) % 5000u) - 1024 + int(i % 7));
  // The first two planted samples lie below the -4000 floor and must both be stored as 0. With
  // slope 1 the minimum is then -4000 plus the intercept, and the largest sample is stored as
  // 32767 + 4000 = 36767, a value that only fits when the texture is unsigned.
  v[3] = -32768;
  v[v.size() / 2] = -5000;
  v[v.size() - 2] = 32767;
  return v;
}

// Values run from 12 to 251, and the first is 12, so the minimum of such a volume is 12. None is
// 0, which keeps a written texel apart from storage that was only cleared.
std::vector<std::uint8_t> Raw8(int w, int h, int n) {
  std::vector<std::uint8_t> v(std::size_t(w) * h * n);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::uint8_t(12 + (i * 31u) % 240u);
  return v;
}

// The rules written out again, in double precision: the minimum stops at -4000 raw, every
// sample is rescaled, lowered by the minimum and clamped to the texture's range.
int ExpectedMinimum(const std::vector<int>& raw, double slope, int intercept, int bits) {
  // The search starts at 30000, the same start the sample step test hands to ScanMinimum, so
  // samples above it would leave it unchanged. Truncation goes towards zero: a lowest value of -7
  // with slope 0.5 gives -3.5 and so -3, not -4.
  int low = 30000;
  for (int v : raw) low = std::min(low, v);
  // Only 16-bit samples have the floor, as 8-bit ones are unsigned. A lowest raw value of -32768
  // with slope 1 and intercept -1024 gives -4000 - 1024 = -5024.
  if (bits == 16 && low < -4000) low = -4000;
  return int(std::trunc(low * slope + intercept));
}
// The minimum is subtracted before the fraction is cut off, and the order shows in the result: raw
// -5 with slope 0.5 and minimum -3 gives -2.5 + 3 = 0.5, stored as 0, where cutting first would
// give -2 + 3 = 1.
int ExpectedStored(int raw, double slope, int intercept, int minimum, int top) {
  return int(std::clamp(std::trunc(raw * slope + intercept - minimum), 0.0, double(top)));
}

// OpenGL writes the whole of level 0 into the vector, so `texels` must be width x height x the
// texture's depth, spare slice included, and T must have the size that `type` names.
template <class T>
std::vector<T> ReadBack3D(const MemoryInterface* texture, std::size_t texels, GLenum type) {
  std::vector<T> out(texels);
  glBindTexture(GL_TEXTURE_3D, texture->GetTextureName());
  // With the default alignment of 4, rows of 7 or 9 single bytes would be padded. The texels would
  // then be shifted and the copy would run past the end of the vector.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, type, out.data());
  glBindTexture(GL_TEXTURE_3D, 0);
  return out;
}

class VolumeUploadTest : public testing::Test {
 protected:
  void SetUp() override {
    fixture_ = std::make_unique<GpuFixture>(16, 16);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use host_ and
    // upload_ without checking them. The fixture has to come first because the host keeps a
    // reference to its core.
    ASSERT_TRUE(fixture_->Ready()) << "no OpenGL context (run under xvfb-run)";
    ASSERT_TRUE(dir_.Ok());
    host_ = std::make_unique<TestHost>(Core());
    upload_ = std::make_unique<VolumeUpload>(*host_);
  }
  vxViewCore& Core() { return fixture_->Core(); }

  // A record as a description would leave it, for a raw file of that size.
  std::unique_ptr<VolumeData> NewVolume(int w, int h, int n, int bits, const std::string& path) {
    // An empty path describes a volume without a data file, as the sign and index slice tests
    // need. The slope and intercept keep the record's defaults unless a test sets them before the
    // load.
    auto v = std::make_unique<VolumeData>();
    v->size[0] = w;
    v->size[1] = h;
    v->size[2] = n;
    v->bitsAllocated = bits;
    v->dataPath = path;
    v->rescale = 1;
    return v;
  }
  // A volume whose file holds the 16-bit samples.
  std::unique_ptr<VolumeData> Volume16(int w, int h, int n, const std::vector<std::int16_t>& raw,
                                       const std::string& name = "volume.raw") {
    // A second call with the same name overwrites the first file, so tests that need two volumes
    // at a time pass a name of their own.
    WriteFile(dir_ / name, raw.data(), raw.size() * 2);
    return NewVolume(w, h, n, 16, dir_ / name);
  }
  MemoryInterface* Texture(std::int32_t id) { return Core().FindMemoryObject(id); }
  std::int32_t DepthOf(std::int32_t id) {
    // The cast yields null both for an id without an object and for an object of another kind. The
    // -1 then fails the comparison with the planned depth instead of crashing the test.
    auto* t = dynamic_cast<Texture3D*>(Texture(id));
    return t ? t->Depth() : -1;
  }

  // Checks that the kind's textures hold `stored` (stored slice z of w x h values) as the
  // volume's layout places it, and that every texture fits the limit.
  template <class T>
  void ExpectLayoutHolds(const VolumeData& v, const GrowArray<std::int32_t>& ids, int first,
                         const std::vector<int>& stored, GLenum type, int limit,
                         const std::string& what) {
    // The plan is computed anew from the size and the limit and the record is held against it. An
    // ASSERT returns from this function only, so the caller goes on after a failure here, although
    // the test is marked as failed.
    const int w = v.size[0], h = v.size[1], n = v.size[2];
    const std::size_t slice = std::size_t(w) * h;
    const VolumeTextureLayout layout = PlanVolumeTextures(w, h, n, limit);
    ASSERT_FALSE(layout.refused) << what;
    ASSERT_EQ(bool(v.split), layout.split) << what;
    for (int half = 0; half < (layout.split ? 2 : 1); ++half) {
      const std::int32_t id = ids[first + half];
      ASSERT_EQ(DepthOf(id), layout.depth) << what;
      ASSERT_LE(layout.depth, limit) << what;
      const std::vector<T> texels =
          ReadBack3D<T>(Texture(id), slice * std::size_t(layout.depth), type);
      for (int d = 0; d < layout.depth; ++d) {
        // The second texture starts kSplitOverlap slices before the middle, so the slices around
        // the cut are compared in both textures. For 21 slices and a limit of 16, half is 11 and
        // the depth 15: the second texture begins at slice 7, and its last depth, 14, would be
        // slice 21, which does not exist.
        const int z = half == 0 ? d : d + layout.half - kSplitOverlap;
        if (z >= n) continue;  // the second half of an odd count has one slice to spare
        for (std::size_t i = 0; i < slice; ++i)
          ASSERT_EQ(int(texels[std::size_t(d) * slice + i]), stored[std::size_t(z) * slice + i])
              << what << ": texture " << half << " depth " << d << " texel " << i;
      }
    }
  }

  // The order of these members matters. They are destroyed from the last to the first, so upload_
  // goes before the host_ it refers to, and both go before the fixture_ that holds the core and
  // the context.
  std::unique_ptr<GpuFixture> fixture_;
  vx::test::TempDir dir_{"vx_volume_upload_"};
  std::unique_ptr<TestHost> host_;
  std::unique_ptr<VolumeUpload> upload_;
  SwitchGuard switches_;
};

// ---------------------------------------------------------------------------------------------
// Layout

TEST(VolumeTextureLayoutTest, SplitsTallVolumesAndRefusesWhatDoesNotFit) {
  struct Case {
    int w, h, n, limit;
    bool refused, split;
    int half, depth;
  };
  // A split half is n / 2 rounded up and each texture is 4 slices deeper: 2001 gives 1001 and
  // 1005. Splitting starts above 2000 slices even where the limit is 2048, and above the limit
  // where that is smaller, as with 17 on 16. A volume is refused when a half with its extra slices
  // exceeds the limit, or when width or height does.
  const Case cases[] = {
      {512, 512, 2000, 2048, false, false, 0, 2000},
      {512, 512, 2001, 2048, false, true, 1001, 1005},
      {512, 512, 4088, 2048, false, true, 2044, 2048},
      {512, 512, 4089, 2048, true, true, 2045, 2049},  // halves one slice too deep
      {512, 512, 4095, 2048, true, true, 2048, 2052},
      {512, 512, 4096, 2048, true, false, 0, 0},  // twice the limit
      {4, 4, 16, 16, false, false, 0, 16},
      {4, 4, 17, 16, false, true, 9, 13},
      {4, 4, 3, 2, true, true, 2, 6},  // two textures of 6 slices would not fit a limit of 2
      {17, 4, 8, 16, true, false, 0, 0},
      {4, 17, 8, 16, true, false, 0, 0},
  };
  for (const Case& c : cases) {
    const VolumeTextureLayout layout = PlanVolumeTextures(c.w, c.h, c.n, c.limit);
    EXPECT_EQ(layout.refused, c.refused) << c.n << " / " << c.limit;
    // Only the refusal is compared for a refused volume. The split, half and depth columns of
    // those rows show how the refusal comes about but are not checked.
    if (c.refused) continue;
    EXPECT_EQ(layout.split, c.split) << c.n;
    EXPECT_EQ(layout.half, c.half) << c.n;
    EXPECT_EQ(layout.depth, c.depth) << c.n;
  }
  // 2001 slices: the first texture holds 0..1004, the second 997..2000 at depths 0..1003.
  const VolumeTextureLayout l = PlanVolumeTextures(512, 512, 2001, 2048);
  // The two textures share slices 997 to 1004, eight in all, four on each side of the cut at 1001.
  // Both edges of both ranges are probed, since a shift by one slice would show there first.
  EXPECT_TRUE(l.InFirst(1004));
  EXPECT_FALSE(l.InFirst(1005));
  EXPECT_FALSE(l.InSecond(996));
  EXPECT_TRUE(l.InSecond(997));
  EXPECT_EQ(l.SecondDepth(997), 0);
  EXPECT_EQ(l.SecondDepth(2000), 1003);
}

TEST(VolumeTextureLayoutTest, NoHeightNearTwiceTheLimitMakesATextureDeeperThanIt) {
  for (int limit : {16, 17, 2048}) {
    // The range starts at the greatest height that still fits. For a limit of 16, 24 slices make
    // halves of 12 and textures of 16, while 25 make 13 and 17 and are refused. For 17 the last
    // height that fits is 26, for 2048 it is 4088.
    for (int n = 2 * limit - 8; n <= 2 * limit; ++n) {
      const VolumeTextureLayout layout = PlanVolumeTextures(8, 8, n, limit);
      if (layout.refused) continue;
      EXPECT_LE(layout.depth, limit) << n << " / " << limit;
      for (int z = 0; z < n; ++z) {
        // Each slice must be in at least one of the textures and may be in both. The two checks
        // below are therefore independent, not alternatives.
        ASSERT_TRUE(layout.InFirst(z) || layout.InSecond(z)) << z;
        if (layout.InFirst(z)) {
          ASSERT_LT(z, layout.depth);
        }
        if (layout.InSecond(z)) {
          ASSERT_GE(layout.SecondDepth(z), 0);
          ASSERT_LT(layout.SecondDepth(z), layout.depth);
        }
      }
    }
  }
}

TEST(VolumeTextureLayoutTest, SplitCoordinatesFollowTheHalvesDepth) {
  VolumeData v;
  v.size[0] = v.size[1] = 8;
  v.size[2] = 2000;
  // A whole volume needs no change to its z coordinate: add 0 and multiply by 1.
  EXPECT_EQ(GetSplitZAdd(v), 0.0f);
  EXPECT_EQ(GetSplitZMul(v), 1.0f);
  v.split = 1;
  v.size[2] = 32;  // even: the values the shaders were written with
  // With 32 slices half is 16 and the depth 20, so the factors are -0.6 and 1.6. The centre of
  // slice 12 is 12.5 / 32 = 0.390625, which becomes 0.625, texel position 12.5 in the first
  // texture. Adding -0.6 gives 0.025, position 0.5 in the second, whose depth 0 holds slice 12.
  EXPECT_FLOAT_EQ(GetSplitZAdd(v), (4.0f - 16.0f) / 20.0f);
  EXPECT_FLOAT_EQ(GetSplitZMul(v), 32.0f / 20.0f);
  v.size[2] = 2001;  // odd: halves of 1005 slices
  EXPECT_FLOAT_EQ(GetSplitZAdd(v), (4.0f - 1001.0f) / 1005.0f);
  EXPECT_FLOAT_EQ(GetSplitZMul(v), 2001.0f / 1005.0f);
  // Slice centres land on texel centres of both halves.
  for (int z : {997, 1000, 1004}) {
    // The three slices are the first, a middle and the last of those that both textures hold. For
    // 997 the positions come to 997.5 and 0.5, for 1004 to 1004.5 and 7.5. A position off the
    // texel centre would blend neighbouring slices when the texture is filtered.
    const float t = (z + 0.5f) / 2001.0f;
    EXPECT_NEAR(t * GetSplitZMul(v) * 1005.0f, z + 0.5f, 1e-3f);
    EXPECT_NEAR((t * GetSplitZMul(v) + GetSplitZAdd(v)) * 1005.0f, z - 1001 + 4 + 0.5f, 1e-3f);
  }

  float corners[24];
  v.size[0] = 5;
  v.size[1] = 3;
  v.size[2] = 9;
  GetCellCornerOffsets(v, corners);
  // The step on an axis is one over the number of samples less one: 1/4, 1/2 and 1/8 for 5, 3 and
  // 9. The corners go round the lower face and then round the upper one, and this order is part of
  // what is checked.
  const float dx = 0.25f, dy = 0.5f, dz = 0.125f;
  const float expected[24] = {0, 0, 0,  dx, 0, 0,  dx, dy, 0,  0, dy, 0,
                              0, 0, dz, dx, 0, dz, dx, dy, dz, 0, dy, dz};
  for (int i = 0; i < 24; ++i) EXPECT_FLOAT_EQ(corners[i], expected[i]) << i;
  // An axis with a single sample has no cells and its step would divide by zero. The offsets are
  // then expected to be zero on all three axes, not just on the flat one.
  v.size[1] = 1;
  GetCellCornerOffsets(v, corners);
  for (float c : corners) EXPECT_EQ(c, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Sample steps

TEST(VolumeSampleStepsTest, MinimumAndRescaleNeverWrap) {
  struct Case {
    const char* name;
    std::vector<int> raw;
    int bits;
    float slope;
    int intercept;
    int minimum;              // rescaled
    std::vector<int> stored;  // per raw sample
  };
  // For slope 2 the minimum is -3000 x 2 + 5 = -5995, so raw 7 becomes 19 + 5995 = 6014. For slope
  // one half it is -3, and raw -7 gives -3.5 + 3 = -0.5, which ends at 0 and must not wrap to
  // 65535. In "top clamps" 65534 + 8000 exceeds 16 bits and stays at 65535.
  const Case cases[] = {
      {"CT with intercept", {24, 1024, 500}, 16, 1.0f, -1024, -1000, {0, 1000, 476}},
      {"below -4000 stops there",
       {-32768, -5000, -4000, 0, 32767},
       16,
       1.0f,
       0,
       -4000,
       {0, 0, 0, 4000, 36767}},
      {"slope 2", {-3000, -10, 7}, 16, 2.0f, 5, -5995, {0, 5980, 6014}},
      {"slope one half", {-7, -6, 9}, 16, 0.5f, 0, -3, {0, 0, 7}},
      {"top clamps", {-4000, 32767}, 16, 2.0f, 0, -8000, {0, 65535}},
      {"8-bit", {10, 11, 255}, 8, 1.0f, 0, 10, {0, 1, 245}},
      {"8-bit top clamps", {0, 200}, 8, 2.0f, 0, 0, {0, 255}},
  };
  for (const Case& c : cases) {
    // The steps work on a plain byte buffer, as a file read would leave it. 16-bit samples are
    // laid down low byte first and put together the same way for the comparison below.
    std::vector<std::uint8_t> bytes;
    for (int v : c.raw) {
      if (c.bits == 16) {
        const auto s = std::uint16_t(std::int16_t(v));
        bytes.push_back(std::uint8_t(s & 0xFF));
        bytes.push_back(std::uint8_t(s >> 8));
      } else {
        bytes.push_back(std::uint8_t(v));
      }
    }
    // ScanMinimum lowers this value by reference, so the caller has to supply a start. It is the
    // same 30000 from which ExpectedMinimum begins.
    std::int32_t raw = 30000;
    ScanMinimum(bytes.data(), c.raw.size(), c.bits, raw);
    const std::int16_t minimum = RescaledMinimum(raw, c.slope, std::int16_t(c.intercept));
    EXPECT_EQ(minimum, c.minimum) << c.name;
    EXPECT_EQ(minimum, ExpectedMinimum(c.raw, c.slope, c.intercept, c.bits)) << c.name;
    // The samples are changed in place, so the scan has to be finished before this call.
    // Afterwards the buffer holds unsigned stored values, and a second scan would find a different
    // minimum.
    RescaleSamples(bytes.data(), c.raw.size(), c.bits, c.slope, std::int16_t(c.intercept), minimum);
    for (std::size_t i = 0; i < c.raw.size(); ++i) {
      const int stored = c.bits == 16 ? bytes[2 * i] | (bytes[2 * i + 1] << 8) : bytes[i];
      EXPECT_EQ(stored, c.stored[i]) << c.name << " sample " << i;
    }
  }
}

TEST(VolumeSampleStepsTest, MaximumImageTakesTheSignedMaximum) {
  const std::int16_t a[4] = {5, -7, 100, 0};
  const std::int16_t b[4] = {3, -2, 200, -1};
  std::int16_t image[4] = {99, 99, 99, 99};
  // While the flag is set the slice replaces the image, which is why the 99s must vanish even
  // where the sample is lower. The call clears the flag, and the second slice is merged. Comparing
  // as unsigned would let -1 win over 0 in the last pixel and -7 over -2 in the second.
  std::uint8_t first = 1;
  AccumulateMaximum(a, 16, 4, image, first);
  EXPECT_EQ(first, 0);
  AccumulateMaximum(b, 16, 4, image, first);
  const std::int16_t expected[4] = {5, -2, 200, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(image[i], expected[i]);
}

// ---------------------------------------------------------------------------------------------
// Data load

TEST_F(VolumeUploadTest, WholeAndSplitVolumesReadBackEqualToTheFileAfterRescale) {
  struct Case {
    const char* name;
    int bits;
    float slope;
    int intercept;
    int limit;  // 0: the GPU's own
    int n;
    int forward;
  };
  // On a limit of 16, 21 slices give textures of 15 with one slice to spare, and 24 give 16,
  // exactly the limit. 19 and 20 both give 14. The reversed rows use an odd count as well, so a
  // reversal about the wrong middle would show.
  const Case cases[] = {
      {"whole", 16, 1.0f, 0, 0, 9, 1},           {"whole CT", 16, 1.0f, -1024, 0, 9, 1},
      {"split odd", 16, 1.0f, -1024, 16, 21, 1}, {"split even, slope 2", 16, 2.0f, 3, 16, 24, 1},
      {"whole reversed", 16, 1.0f, 0, 0, 9, 0},  {"split reversed", 16, 1.0f, 0, 16, 19, 0},
      {"8-bit whole", 8, 1.0f, 0, 0, 9, 1},      {"8-bit split", 8, 1.0f, 0, 16, 20, 1},
  };
  const int w = 12, h = 7;
  for (const Case& c : cases) {
    SliceOrderFlag = c.forward;
    host_->Reset();
    upload_->SetTextureDepthLimit(c.limit);
    std::vector<int> raw;
    std::unique_ptr<VolumeData> v;
    const std::string name = std::string(c.name) + ".raw";
    if (c.bits == 16) {
      const std::vector<std::int16_t> samples = Raw16(w, h, c.n);
      raw.assign(samples.begin(), samples.end());
      v = Volume16(w, h, c.n, samples, name);
    } else {
      const std::vector<std::uint8_t> samples = Raw8(w, h, c.n);
      raw.assign(samples.begin(), samples.end());
      WriteFile(dir_ / name, samples.data(), samples.size());
      v = NewVolume(w, h, c.n, 8, dir_ / name);
    }
    v->slope = c.slope;
    v->intercept = std::int16_t(c.intercept);
    ASSERT_EQ(upload_->LoadDataFile(*v), 1) << c.name;
    // Raw16 contains samples below the floor, so in "whole CT" the minimum is -4000 - 1024 = -5024
    // and the texture offset 5024, the amount that was added to make the stored values start at 0.
    const int minimum = ExpectedMinimum(raw, c.slope, c.intercept, c.bits);
    EXPECT_EQ(v->minValue, minimum) << c.name;
    EXPECT_EQ(v->textureOffset, -minimum) << c.name;
    // Stored slice z holds file slice z, or n - 1 - z in reverse order.
    const std::size_t slice = std::size_t(w) * h;
    std::vector<int> stored(raw.size());
    for (int z = 0; z < c.n; ++z) {
      const int fileSlice = c.forward ? z : c.n - 1 - z;
      for (std::size_t i = 0; i < slice; ++i)
        stored[std::size_t(z) * slice + i] =
            ExpectedStored(raw[std::size_t(fileSlice) * slice + i], c.slope, c.intercept, minimum,
                           c.bits == 16 ? 65535 : 255);
    }
    // The 2048 takes the place of the GPU's own limit. For 9 slices of 12 x 7 the plan is the same
    // under any limit from 12 upwards.
    const int limit = c.limit ? c.limit : 2048;
    if (c.bits == 16)
      ExpectLayoutHolds<std::uint16_t>(*v, v->dataTextures, 0, stored, GL_UNSIGNED_SHORT, limit,
                                       c.name);
    else
      ExpectLayoutHolds<std::uint8_t>(*v, v->dataTextures, 0, stored, GL_UNSIGNED_BYTE, limit,
                                      c.name);
    // One cut texture and three index textures belong to a volume, and a split volume has two of
    // each, one per half.
    EXPECT_EQ(v->cutTextures.count, v->split ? 2 : 1) << c.name;
    EXPECT_EQ(v->indexTextures.count, v->split ? 6 : 3) << c.name;

    // Messages: opened, progress per chunk (per slice when split or reversed), the final
    // (n, n), ended.
    ASSERT_GE(host_->sent.size(), 4u) << c.name;
    EXPECT_EQ(host_->sent.front(), (Sent{WM_VOLUME_LOAD_STARTED, 0, 0})) << c.name;
    EXPECT_EQ(host_->sent.back(), (Sent{WM_VOLUME_LOAD_ENDED, 0, 0})) << c.name;
    const std::vector<Sent> progress = host_->Of(WM_VOLUME_LOAD_PROGRESS);
    // These volumes are far smaller than a chunk, so a whole one read forwards reports 0 and then
    // n, two messages. Otherwise each slice reports itself before the closing message, n + 1 in
    // all. Every progress message comes with one pump.
    const bool perSlice = v->split || !c.forward;
    ASSERT_EQ(progress.size(), std::size_t(perSlice ? c.n + 1 : 2)) << c.name;
    for (std::size_t k = 0; k + 1 < progress.size(); ++k)
      EXPECT_EQ(progress[k], (Sent{WM_VOLUME_LOAD_PROGRESS, std::intptr_t(k), c.n})) << c.name;
    EXPECT_EQ(progress.back(), (Sent{WM_VOLUME_LOAD_PROGRESS, c.n, c.n})) << c.name;
    EXPECT_EQ(host_->pumps, int(progress.size())) << c.name;
    EXPECT_TRUE(host_->boxes.empty()) << c.name;
    // The textures are taken out of the core here, before the next case loads its own. The owner
    // is cleared first, while the record still lists the ids that are about to go.
    v->owner = nullptr;
    for (auto* list : {&v->dataTextures, &v->cutTextures, &v->indexTextures})
      for (std::int32_t id : *list) Core().RemoveMemoryObject(id);
  }
}

TEST_F(VolumeUploadTest, TheSplitVolumeSamplesLikeOneTextureAlsoForAnOddCount) {
  // 31 slices on a limit of 20: halves of 20 slices. The slice pass through both halves must
  // show what it shows through one texture of the same samples.
  const int w = 16, h = 12, n = 31;
  // Stored values equal the raw ones, since the lowest sample is 0. Neighbouring slices differ by
  // 300, so sampling even one hundredth of a slice off would change a value by 3, more than the
  // one unit the comparison at the end allows.
  std::vector<std::int16_t> raw(std::size_t(w) * h * n);
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        raw[(std::size_t(z) * h + y) * w + x] = std::int16_t(300 * z + 40 * x + 17 * y);
  std::unique_ptr<VolumeData> one = Volume16(w, h, n, raw, "one.raw");
  std::unique_ptr<VolumeData> two = Volume16(w, h, n, raw, "two.raw");
  ASSERT_EQ(upload_->LoadDataFile(*one), 1);
  // The limit takes effect with the next load, so the first volume stays whole and the second is
  // split although both files hold the same samples.
  upload_->SetTextureDepthLimit(20);
  ASSERT_EQ(upload_->LoadDataFile(*two), 1) << host_->renderError << " " << host_->sent.size();
  ASSERT_EQ(one->split, 0);
  ASSERT_EQ(two->split, 1);

  // Draws one volume through the slice pass and returns the values it wrote. The shaders are
  // selected for the whole or the split form before the uniforms are set. Only a split volume
  // binds a second texture and passes the z factors.
  auto render = [&](const VolumeData& v) {
    SliceUniformBlock block;
    block.textures.AddData(Texture(v.dataTextures[0])->GetTextureName(), GL_TEXTURE_3D);
    if (v.split) {
      block.textures.AddData(Texture(v.dataTextures[1])->GetTextureName(), GL_TEXTURE_3D);
      block.split = 1;
      block.zAdd = GetSplitZAdd(v);
      block.zMul = GetSplitZMul(v);
    }
    Core().SelectVolumeShaders(v.split);
    // A plane through x and z at y = 0.5: every slice of the volume crosses it.
    Identity(block.invMvpMatrix);
    // In column order this moves the second axis of the image from y to z, and element 13 then
    // holds y at 0.5. The rows of the picture thus run through the depth of the volume and cross
    // the cut between the halves.
    block.invMvpMatrix[5] = 0.0f;
    block.invMvpMatrix[6] = 1.0f;
    block.invMvpMatrix[10] = 0.0f;
    block.invMvpMatrix[13] = 0.5f;
    block.fa = 1.0f;
    block.nearstValue = -1.0f;
    Core().BeginTarget(0, 0, 16, 16, fixture_->Work());
    EXPECT_EQ(Core().SetSliceUniforms(block), 0);
    Core().RunSlicePass();
    return fixture_->ReadValues(1);
  };
  const std::vector<float> a = render(*one);
  const std::vector<float> b = render(*two);
  for (std::size_t i = 0; i < a.size(); ++i)
    ASSERT_NEAR(a[i] * 65535.0f, b[i] * 65535.0f, 1.0f) << "pixel " << i;
}

TEST_F(VolumeUploadTest, EveryHeightNearTwiceTheLimitFitsOrIsRefused) {
  const int limit = 16, w = 5, h = 3;
  upload_->SetTextureDepthLimit(limit);
  // On a limit of 16 only 24 slices pass, with textures exactly 16 deep. The heights from 25 to 32
  // take the refusal branch, so both outcomes are exercised by real loads and not just by the
  // plan.
  for (int n = 2 * limit - 8; n <= 2 * limit; ++n) {
    host_->Reset();
    const std::vector<std::int16_t> samples = Raw16(w, h, n);
    std::unique_ptr<VolumeData> v = Volume16(w, h, n, samples, "h" + std::to_string(n) + ".raw");
    const std::int32_t result = upload_->LoadDataFile(*v);
    if (PlanVolumeTextures(w, h, n, limit).refused) {
      EXPECT_EQ(result, 0) << n;
      // A refusal must leave no textures in any of the three lists. It is reported once as a
      // render error, and the end message still follows, so a window waiting for the end is
      // released.
      EXPECT_EQ(v->dataTextures.count + v->cutTextures.count + v->indexTextures.count, 0) << n;
      EXPECT_EQ(host_->renderError, kTooLargeForGpuText) << n;
      EXPECT_EQ(host_->Of(WM_RENDER_ERROR).size(), 1u) << n;
      EXPECT_EQ(host_->sent.back(), (Sent{WM_VOLUME_LOAD_ENDED, 0, 0})) << n;
      continue;
    }
    ASSERT_EQ(result, 1) << n;
    // The cut and index textures share the depth of the data textures, so they have to respect the
    // limit too.
    for (auto* list : {&v->dataTextures, &v->cutTextures, &v->indexTextures})
      for (std::int32_t id : *list) EXPECT_LE(DepthOf(id), limit) << n;
    const std::vector<int> raw(samples.begin(), samples.end());
    const int minimum = ExpectedMinimum(raw, 1.0, 0, 16);
    std::vector<int> stored;
    for (int r : raw) stored.push_back(ExpectedStored(r, 1.0, 0, minimum, 65535));
    ExpectLayoutHolds<std::uint16_t>(*v, v->dataTextures, 0, stored, GL_UNSIGNED_SHORT, limit,
                                     "height " + std::to_string(n));
  }
}

TEST_F(VolumeUploadTest, ReadsInChunksOfTenMegabytesOfWholeSlices) {
  // 1024 x 512 16-bit slices are 1 MiB: chunks of 10 slices, uploaded with one call each.
  const int w = 1024, h = 512, n = 12;
  RenderWhileLoading = 1;
  std::unique_ptr<VolumeData> v = Volume16(w, h, n, Raw16(w, h, n));
  ASSERT_EQ(upload_->LoadDataFile(*v), 1);
  const std::vector<Sent> progress = host_->Of(WM_VOLUME_LOAD_PROGRESS);
  const std::vector<Sent> expected = {{WM_VOLUME_LOAD_PROGRESS, 0, n},
                                      {WM_VOLUME_LOAD_PROGRESS, 10, n},
                                      {WM_VOLUME_LOAD_PROGRESS, n, n}};
  EXPECT_EQ(progress, expected);
  EXPECT_EQ(host_->frames, 2);
  auto* texture = dynamic_cast<Texture3D*>(Texture(v->dataTextures[0]));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->UploadedSlices(), n);
}

TEST_F(VolumeUploadTest, TheMaximumImageFollowsTheStoredSamples) {
  MaximumImageEnabled = 1;
  const int w = 6, h = 5;
  // On a limit of 10, 11 slices split into halves of 6 and textures of 10, which just fit. The
  // image must be the same for both layouts: slices held by both textures may not change it.
  for (int limit : {0, 10}) {
    const int n = 11;
    upload_->SetTextureDepthLimit(limit);
    const std::vector<std::int16_t> samples = Raw16(w, h, n);
    std::unique_ptr<VolumeData> v = Volume16(w, h, n, samples, "max" + std::to_string(limit));
    v->intercept = -1024;
    ASSERT_EQ(upload_->LoadDataFile(*v), 1);
    EXPECT_EQ(v->split, limit ? 1 : 0);
    EXPECT_EQ(v->maximumReady, 1);
    ASSERT_EQ(v->maximumImage.count, w * h);
    const std::vector<int> raw(samples.begin(), samples.end());
    const int minimum = ExpectedMinimum(raw, 1.0, -1024, 16);
    for (int i = 0; i < w * h; ++i) {
      // The maximum is taken over stored values read as signed. Raw 32767 is stored as 36767,
      // which reads as -28769, so another slice supplies the maximum of that pixel: the ordinary
      // samples are stored between 2976 and 7981.
      int high = INT32_MIN;
      for (int z = 0; z < n; ++z)
        high = std::max(high, int(std::int16_t(ExpectedStored(raw[std::size_t(z) * w * h + i], 1.0,
                                                              -1024, minimum, 65535))));
      EXPECT_EQ(v->maximumImage[i], high) << i;
    }
  }
}

TEST_F(VolumeUploadTest, FailedLoadsReportFailureAndStillEnd) {
  // short.raw has 100 bytes where 8 x 8 x 8 samples need 1024. The wide and the tall file have
  // exactly the described length, 4098 and 320 bytes, so they pass the size check and fail for the
  // width and the depth alone.
  WriteFile(dir_ / "short.raw", std::string(100, 'x').data(), 100);
  WriteFile(dir_ / "wide.raw", std::string(2049 * 2, 'x').data(), 2049 * 2);
  WriteFile(dir_ / "tall.raw", std::string(2 * 2 * 40 * 2, 'x').data(), 2 * 2 * 40 * 2);
  // Three samples a voxel where the description says one: three times the bytes.
  WriteFile(dir_ / "colour.raw", std::string(4 * 4 * 2 * 2 * 3, 'x').data(), 4 * 4 * 2 * 2 * 3);
  struct Case {
    const char* name;
    std::string path;
    int w, h, n;
    std::vector<std::string> boxes;
    bool started;
    bool renderError;
  };
  // The first two rows fail before the start message is sent, the others after it. The end message
  // comes last in every row, so a listener must not count on a start before each end.
  const Case cases[] = {
      {"missing file", dir_ / "none.raw", 4, 4, 4, {}, false, false},
      {"a folder", dir_.Path(), 4, 4, 4, {}, false, false},
      {"short file",
       dir_ / "short.raw",
       8,
       8,
       8,
       {"文件尺寸与描述的尺寸不符合 " + (dir_ / "short.raw")},
       true,
       false},
      {"a file longer than described",
       dir_ / "colour.raw",
       4,
       4,
       2,
       {"文件尺寸与描述的尺寸不符合 " + (dir_ / "colour.raw")},
       true,
       false},
      {"wider than 2048", dir_ / "wide.raw", 2049, 1, 1, {kDataTooLargeText}, true, false},
      // 2^16 x 2^16 x 2^30 x 2 bytes is 2^63: a product that wraps would pass the size check.
      {"a size beyond any file",
       dir_ / "short.raw",
       1 << 16,
       1 << 16,
       1 << 30,
       {"文件尺寸与描述的尺寸不符合 " + (dir_ / "short.raw")},
       true,
       false},
      {"too deep for the GPU", dir_ / "tall.raw", 2, 2, 40, {}, true, true},
  };
  upload_->SetTextureDepthLimit(16);
  for (const Case& c : cases) {
    host_->Reset();
    std::unique_ptr<VolumeData> v = NewVolume(c.w, c.h, c.n, 16, c.path);
    EXPECT_EQ(upload_->LoadDataFile(*v), 0) << c.name;
    EXPECT_EQ(host_->boxes, c.boxes) << c.name;
    EXPECT_EQ(!host_->Of(WM_VOLUME_LOAD_STARTED).empty(), c.started) << c.name;
    EXPECT_EQ(host_->renderError.empty(), !c.renderError) << c.name;
    EXPECT_EQ(host_->Of(WM_VOLUME_LOAD_PROGRESS).size(), 0u) << c.name;
    ASSERT_FALSE(host_->sent.empty()) << c.name;
    EXPECT_EQ(host_->sent.back(), (Sent{WM_VOLUME_LOAD_ENDED, 0, 0})) << c.name;
    // Whatever textures a failed load has left in the record, none may have received a slice.
    for (std::int32_t id : v->dataTextures)
      EXPECT_EQ(dynamic_cast<Texture3D*>(Texture(id))->UploadedSlices(), 0) << c.name;
  }
  // No path: nothing at all.
  host_->Reset();
  // An empty path differs from a file that cannot be opened: the load returns 0 without sending
  // even the end message.
  std::unique_ptr<VolumeData> none = NewVolume(4, 4, 4, 16, "");
  EXPECT_EQ(upload_->LoadDataFile(*none), 0);
  EXPECT_TRUE(host_->sent.empty());
}

// A data file written over while the load is held between its reads (same length, in place, or
// another file put at its name) is refused with a message naming it: what was read mixes two
// volumes. A file left alone loads.
TEST_F(VolumeUploadTest, AFileChangedWhileItIsReadIsRefused) {
  const int w = 64, h = 64, n = 8;
  const std::vector<std::int16_t> raw = Raw16(w, h, n);
  // The same number of samples with another content, so the length of the file cannot give the
  // change away.
  const std::vector<std::int16_t> other(raw.size(), 700);
  const std::string path = dir_ / "volume.raw";
  struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"left alone", nullptr},
      {"written over in place",
       [&] {
         const int fd = ::open(path.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, other.data(), other.size() * 2, 0), ssize_t(other.size() * 2));
         // A later time, as any later write has on a clock finer than the two writes.
         struct stat st {};
         ASSERT_EQ(::fstat(fd, &st), 0);
         const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
         ASSERT_EQ(::futimens(fd, times), 0);
         ::close(fd);
       }},
      {"replaced by another file",
       [&] {
         // The new file is written under another name and renamed over the path. A reader that
         // holds the old file open goes on reading the old samples to the end, and the difference
         // shows only in what the path now leads to.
         WriteFile(path + ".new", other.data(), other.size() * 2);
         ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_->Reset();
    std::unique_ptr<VolumeData> v = Volume16(w, h, n, raw);
    bool changed = false;
    // The change is made at the first pump and not repeated at later ones. The empty function of
    // the first case leaves the file alone and shows that pumping by itself does not cause a
    // refusal.
    host_->onPump = [&] {
      if (c.change && !changed) {
        changed = true;
        c.change();
      }
    };
    const std::int32_t loaded = upload_->LoadDataFile(*v);
    // The hook refers to `changed` and to the current case, so it is taken out before this round
    // of the loop ends.
    host_->onPump = nullptr;
    if (!c.change) {
      EXPECT_EQ(loaded, 1);
      EXPECT_TRUE(host_->boxes.empty());
    } else {
      EXPECT_TRUE(changed) << "the load was never held between its reads";
      EXPECT_EQ(loaded, 0);
      EXPECT_EQ(host_->boxes, std::vector<std::string>{"文件在加载过程中被改动，未显示 " + path});
    }
    v->Release();
  }
}

// ---------------------------------------------------------------------------------------------
// Sign file and index slices

TEST_F(VolumeUploadTest, TheSignFileSkipsItsHeaderAndFillsTheFirstIndexTexture) {
  const int w = 9, h = 4;
  for (int limit : {0, 16}) {
    const int n = 21;
    host_->Reset();
    upload_->SetTextureDepthLimit(limit);
    const std::vector<std::uint8_t> signs = Raw8(w, h, n);
    const std::string path = dir_ / ("sign" + std::to_string(limit) + ".raw");
    WriteFile(path, signs.data(), signs.size(), 352);
    // The data path stays empty: the sign file loads by itself and makes the layout from the size
    // in the record.
    std::unique_ptr<VolumeData> v = NewVolume(w, h, n, 16, "");
    v->signPath = path;
    ASSERT_EQ(upload_->LoadSignFile(*v), 1) << limit;
    EXPECT_EQ(v->split, limit ? 1 : 0);
    // The signs are expected as they are in the file, with no minimum subtracted. Had the 352
    // bytes of header been read as samples, every texel would be displaced by nearly ten slices of
    // 36 bytes.
    ExpectLayoutHolds<std::uint8_t>(*v, v->indexTextures, 0,
                                    std::vector<int>(signs.begin(), signs.end()), GL_UNSIGNED_BYTE,
                                    limit ? limit : 2048, "sign");
    EXPECT_EQ(host_->sent.front(), (Sent{WM_INDEX_LOAD_PROGRESS, 0, 0}));
    const std::vector<Sent> ended = host_->Of(WM_INDEX_LOAD_ENDED);
    // The end message is sent twice, first with the slice count and then with zeros. The data load
    // instead closes its progress with (n, n) and ends once.
    const std::vector<Sent> expectedEnd = {{WM_INDEX_LOAD_ENDED, n, n},
                                           {WM_INDEX_LOAD_ENDED, 0, 0}};
    EXPECT_EQ(ended, expectedEnd);
    EXPECT_EQ(host_->sent.back(), (Sent{WM_INDEX_LOAD_ENDED, 0, 0}));
  }
}

TEST_F(VolumeUploadTest, SignFileFailuresReportFailure) {
  WriteFile(dir_ / "short.sign", "abc", 3);
  struct Case {
    const char* name;
    std::string path;
    int w;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"missing", dir_ / "none.sign", 4, {}},
      {"short", dir_ / "short.sign", 4, {"文件尺寸与描述的尺寸不符合 " + (dir_ / "short.sign")}},
  };
  for (const Case& c : cases) {
    host_->Reset();
    std::unique_ptr<VolumeData> v = NewVolume(c.w, 4, 4, 16, "");
    v->signPath = c.path;
    EXPECT_EQ(upload_->LoadSignFile(*v), 0) << c.name;
    EXPECT_EQ(host_->boxes, c.boxes) << c.name;
    EXPECT_EQ(host_->sent.back(), (Sent{WM_INDEX_LOAD_ENDED, 0, 0})) << c.name;
  }
}

TEST_F(VolumeUploadTest, IndexSlicesLandInTheTextureOfTheirRingIndex) {
  const int w = 7, h = 3;
  for (int limit : {0, 16}) {
    const int n = 21;
    host_->Reset();
    upload_->SetTextureDepthLimit(limit);
    std::unique_ptr<VolumeData> v = NewVolume(w, h, n, 16, "");
    std::vector<std::uint8_t> slice(std::size_t(w) * h);
    // Values from 1 to 21, so no written texel can be taken for cleared storage.
    for (std::size_t i = 0; i < slice.size(); ++i) slice[i] = std::uint8_t(i + 1);
    upload_->NotifyIndexUploadStart();
    // Slice 12 lies in both halves of a split volume (half 11), slice 2 only in the first.
    for (int z : {2, 12}) ASSERT_EQ(upload_->UploadIndexSlice(*v, slice.data(), z, 2), 0);
    upload_->NotifyIndexUploadEnd();
    const std::vector<Sent> expected = {{WM_INDEX_LOAD_PROGRESS, 0, 0},
                                        {WM_INDEX_LOAD_PROGRESS, 2, n},
                                        {WM_INDEX_LOAD_PROGRESS, 12, n},
                                        {WM_INDEX_LOAD_ENDED, 0, 0}};
    EXPECT_EQ(host_->sent, expected);
    const VolumeTextureLayout layout = PlanVolumeTextures(w, h, n, limit ? limit : 2048);
    const int per = layout.split ? 2 : 1;
    // Only the written ring slot got storage; the cut and the other slots wait for a user.
    auto deferred = [&](std::int32_t id) {
      const auto* t = dynamic_cast<const Texture3D*>(Texture(id));
      return t && t->Deferred() && t->GetGlName() == kNoGlName && t->Depth() == layout.depth;
    };
    for (int i = 0; i < per; ++i) {
      EXPECT_FALSE(deferred(v->dataTextures[i]));
      EXPECT_TRUE(deferred(v->cutTextures[i]));
      // The textures are ordered by ring and then by half. In a split volume ring 2 is at
      // positions 4 and 5, in a whole one at position 2.
      for (int ring = 0; ring < 3; ++ring)
        EXPECT_EQ(deferred(v->indexTextures[per * ring + i]), ring != 2) << ring;
    }
    for (int ring = 0; ring < 3; ++ring)
      for (int half = 0; half < per; ++half) {
        const std::vector<std::uint8_t> texels =
            ReadBack3D<std::uint8_t>(Texture(v->indexTextures[per * ring + half]),
                                     slice.size() * std::size_t(layout.depth), GL_UNSIGNED_BYTE);
        for (int z : {2, 12}) {
          const bool holds = half == 0 ? layout.InFirst(z) : layout.InSecond(z);
          if (!holds) continue;
          // For 21 slices on a limit of 16 the second texture starts at slice 7, so slice 12 is
          // expected at depth 12 in the first and at depth 5 in the second.
          const int d = half == 0 ? z : layout.SecondDepth(z);
          const bool written = ring == 2;
          // One comparison covers both directions: the texel must hold the value 5 in ring 2 and
          // must not hold it in rings 0 and 1.
          EXPECT_EQ(texels[std::size_t(d) * slice.size() + 4] == slice[4], written)
              << "ring " << ring << " half " << half << " slice " << z;
        }
        // The storage made for the upload starts as zeros.
        if (ring == 2 && half == 0) {
          // Slice 5 lies between the two written ones and was never uploaded, so its 21 texels
          // still show what the storage was created with.
          EXPECT_EQ(std::count(texels.begin() + std::ptrdiff_t(5 * slice.size()),
                               texels.begin() + std::ptrdiff_t(6 * slice.size()), 0),
                    std::ptrdiff_t(slice.size()));
        }
      }
    // Rings run from 0 to 2 and slices from 0 to n - 1. Anything outside is refused with -2,
    // whereas a volume that is too wide gives -1 and a message box, as the last check shows.
    EXPECT_EQ(upload_->UploadIndexSlice(*v, slice.data(), 0, 3), -2);
    EXPECT_EQ(upload_->UploadIndexSlice(*v, slice.data(), 0, -1), -2);
    EXPECT_EQ(upload_->UploadIndexSlice(*v, slice.data(), n, 0), -2);
  }
  std::unique_ptr<VolumeData> wide = NewVolume(2049, 1, 1, 16, "");
  host_->Reset();
  const std::uint8_t byte = 0;
  EXPECT_EQ(upload_->UploadIndexSlice(*wide, &byte, 0, 0), -1);
  EXPECT_EQ(host_->boxes, std::vector<std::string>{kDataTooLargeText});
}

// ---------------------------------------------------------------------------------------------
// The pump

TEST_F(VolumeUploadTest, HandlersRunByThePumpCannotStartAnotherLoad) {
  const int w = 8, h = 6, n = 5;
  SliceOrderFlag = 0;  // a pump per slice
  const std::vector<std::int16_t> samples = Raw16(w, h, n);
  std::unique_ptr<VolumeData> v = Volume16(w, h, n, samples);
  std::unique_ptr<VolumeData> other = Volume16(w, h, n, samples, "other.raw");
  // Gives the nested sign load a file that exists, so its path leads somewhere just as the data
  // path does.
  other->signPath = other->dataPath;
  std::vector<std::int32_t> nested;
  host_->onPump = [&] {
    EXPECT_TRUE(upload_->Busy());
    // The count is taken after the outer load has sent its progress message, so anything added by
    // the four calls would come from a nested load.
    const std::size_t before = host_->sent.size();
    const std::uint8_t slice[48] = {};
    nested.push_back(upload_->LoadDataFile(*other));
    nested.push_back(upload_->LoadSignFile(*other));
    nested.push_back(upload_->CreateTextures(*other));
    // This call names the volume being loaded, with a valid slice and ring, and is refused all the
    // same. Its refusal is -2, that of the three calls before it 0.
    nested.push_back(upload_->UploadIndexSlice(*v, slice, 0, 0));
    EXPECT_EQ(host_->sent.size(), before) << "a refused load sends nothing";
  };
  ASSERT_EQ(upload_->LoadDataFile(*v), 1);
  EXPECT_FALSE(upload_->Busy());
  // Five slices in reverse order pump five times and once more for the closing message, and each
  // pump adds four results: 24 in all. The count also proves that the hook did run.
  ASSERT_EQ(nested.size(), std::size_t(4 * (n + 1)));
  for (std::size_t i = 0; i < nested.size(); i += 4) {
    EXPECT_EQ(nested[i], 0);
    EXPECT_EQ(nested[i + 1], 0);
    EXPECT_EQ(nested[i + 2], 0);
    EXPECT_EQ(nested[i + 3], -2);
  }
  EXPECT_EQ(other->dataTextures.count, 0);
  const std::vector<int> raw(samples.begin(), samples.end());
  const int minimum = ExpectedMinimum(raw, 1.0, 0, 16);
  std::vector<int> stored(raw.size());
  const std::size_t slice = std::size_t(w) * h;
  // The outer load has to come out complete despite the calls made in between, with the file's
  // last slice stored first.
  for (int z = 0; z < n; ++z)
    for (std::size_t i = 0; i < slice; ++i)
      stored[std::size_t(z) * slice + i] =
          ExpectedStored(raw[std::size_t(n - 1 - z) * slice + i], 1.0, 0, minimum, 65535);
  ExpectLayoutHolds<std::uint16_t>(*v, v->dataTextures, 0, stored, GL_UNSIGNED_SHORT, 2048,
                                   "outer load");
}

// The window that owns the volume: a close arriving during a load waits for the load.
class ClosingWindow : public platform::MessageTarget {
 public:
  explicit ClosingWindow(VolumeUpload& upload) : upload_(upload) {}
  intptr_t OnMessage(std::uint32_t msg, std::uintptr_t, std::intptr_t) override {
    if (msg != platform::WM_CLOSE) return 0;
    ++closeMessages;
    // The close is handed over as a function and not carried out here. The function refers to this
    // window, so the window has to live until it has run. It notes whether the upload was still
    // busy at that moment.
    upload_.RunAfterLoad([this] {
      ++closes;
      closedWhileBusy = upload_.Busy();
    });
    return 0;
  }
  int closeMessages = 0;
  int closes = 0;
  bool closedWhileBusy = false;

 private:
  VolumeUpload& upload_;
};

TEST_F(VolumeUploadTest, ACloseDuringALoadIsHandledAfterIt) {
  const int w = 8, h = 6, n = 4;
  SliceOrderFlag = 0;
  std::unique_ptr<VolumeData> v = Volume16(w, h, n, Raw16(w, h, n));
  const std::vector<std::uint8_t> signs = Raw8(w, h, n);
  v->signPath = dir_ / "signs.raw";
  WriteFile(v->signPath, signs.data(), signs.size());
  ClosingWindow window(*upload_);
  int closesSeenByPump = 0;
  // Adds up the closes seen at each pump of both loads. The sum stays 0 only if none was carried
  // out before the last pump.
  host_->onPump = [&] {
    platform::PumpMessages();  // the real pump, as the host's
    closesSeenByPump += window.closes;
  };
  // Posted before the load begins, so the message waits in the queue and is delivered by a pump
  // inside the load, where closing would pull the volume from under the loader.
  ASSERT_TRUE(platform::PostMessage(&window, platform::WM_CLOSE));
  ASSERT_EQ(upload_->LoadDataFile(*v), 1);
  EXPECT_EQ(window.closeMessages, 1) << "the pump delivers the close message";
  EXPECT_EQ(window.closes, 0) << "but the close waits for the load";
  // A second load starts before the event loop runs: the close waits for it as well.
  ASSERT_EQ(upload_->LoadSignFile(*v), 1);
  EXPECT_EQ(window.closes, 0);
  EXPECT_EQ(closesSeenByPump, 0);
  // Two rounds of the event loop, so that work which the first round posts is run as well. The
  // close must have happened exactly once, although two loads had ended by then.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.closes, 1);
  EXPECT_FALSE(window.closedWhileBusy);
  // With no load running, a close is handled at once.
  platform::SendMessage(&window, platform::WM_CLOSE);
  EXPECT_EQ(window.closes, 2);
}

}  // namespace
}  // namespace vx::tridex::test
