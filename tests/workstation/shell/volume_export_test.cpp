// The file writers on a real canvas under X with Mesa: the 640 x 480 bitmap with its exact
// headers, the bare pixels, a view's crop, the refusals (no such view, a file that cannot be
// created); the value image of a slice view against CPU trilinear values with slope, intercept
// and offset; the index volume as NIfTI-1 (read back with our own header parse: nibabel is not
// installed here) with its question and folder opener.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/workstation/shell/volume_edit_fixture.h"
#include "workstation/gpu/uniform_blocks.h"
#include "workstation/views/mpr_view.h"

namespace vx::tridex::test {
namespace {

// Checks what the host's writers put on disk byte by byte, against a grabbed frame, a computed
// ramp or the label grid that was uploaded. A test sets up a known volume through ReloadBall or
// MakeVolume, calls a writer, reads the file back with the little-endian helpers and checks the
// notices sent to the owner window. The canvas and host are shared by a whole suite while volumes
// are deleted after each test, so a test has to make its own volume first.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, so the callers assert the size before they
  // index into it.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The casts come before the shifts so that a top byte of 128 or more does not shift into an
  // int's sign bit. Bytes 36 C0 12 00 give 0x12C036. The caller must know that at + 3 is inside
  // the buffer.
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
std::int16_t I16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::int16_t(std::uint16_t(b[at] | b[at + 1] << 8));
}
float F32(const std::vector<std::uint8_t>& b, std::size_t at) {
  const std::uint32_t u = U32(b, at);
  float f;
  // Copies the bit pattern instead of converting the number: 0x43B00000 becomes 352.0.
  std::memcpy(&f, &u, 4);
  return f;
}

class VolumeExportTest : public VolumeEditTest {
 protected:
  void SetUp() override {
    VolumeEditTest::SetUp();
    dir_ = std::make_unique<vx::test::TempDir>("vx_volume_export_");
  }
  std::string PathOf(const std::string& name) const { return dir_->Path() + name; }
  // Hides the base's static dir_, which holds the ball volume for the whole suite; this one is new
  // for each test, so no file of an earlier test can satisfy a check.
  std::unique_ptr<vx::test::TempDir> dir_;
};

TEST_F(VolumeExportTest, BitmapRawAndCropOfTheComposedFrame) {
  ReloadBall();
  ASSERT_EQ(Host().CanvasWidth(), 640);
  ASSERT_EQ(Host().CanvasHeight(), 480);
  Host().RenderFrame();
  Host().GrabFrame();
  const std::vector<std::uint8_t> frame = Host().GrabbedFrame();
  ASSERT_EQ(frame.size(), 640u * 480u * 4u);
  owner_->notices.clear();
  const std::string bmp = PathOf("whole.bmp");
  // An index one past the last view stands for the whole canvas; the -1 further down stands for
  // the active view.
  Host().WriteBitmapFile(0, Host().WindowCount(), bmp);
  const std::vector<std::uint8_t> b = ReadFile(bmp);
  ASSERT_EQ(b.size(), 1228854u);
  // File size 0x12C036 = 1,228,854, offset 54; info header 40, 640 x 480, 1 plane, 32 bits.
  const std::uint8_t header[54] = {'B', 'M', 0x36, 0xC0, 0x12, 0, 0, 0,    0, 0, 54, 0, 0, 0,  40,
                                   0,   0,   0,    0x80, 2,    0, 0, 0xE0, 1, 0, 0,  1, 0, 32, 0};
  // The initialiser names 30 bytes and the language zeroes the other 24, so the compression, size,
  // resolution and palette fields must all be zero in the file.
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 54),
            std::vector<std::uint8_t>(header, header + 54));
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), b.begin() + 54));
  EXPECT_EQ(owner_->notices, (std::vector<Notice>{{WM_IMAGE_WRITTEN, 640, 480}}));
  EXPECT_EQ(Host().LastFileText(), bmp);
  // Some of the frame is the volume: not all one colour.
  EXPECT_NE(std::count(frame.begin(), frame.end(), frame[0]), std::ptrdiff_t(frame.size()));

  const std::string raw = PathOf("whole.raw");
  Host().WriteBitmapFile(1, Host().WindowCount(), raw);
  EXPECT_EQ(ReadFile(raw), frame);

  // One view: its rectangle's rows, bottom row first.
  ASSERT_GE(Host().WindowCount(), 2);
  WindowInterface* view = Host().GetWindow(1);
  int x0, y0, w, h;
  view->GetPixelOrigin(x0, y0);
  view->GetPixelSize(w, h);
  ASSERT_LT(w, 640);
  owner_->notices.clear();
  const std::string crop = PathOf("view.bmp");
  Host().Windows().SetActiveWindow(view);
  Host().WriteBitmapFile(0, -1, crop);
  const std::vector<std::uint8_t> c = ReadFile(crop);
  ASSERT_EQ(c.size(), std::size_t(w) * h * 4 + 54);
  EXPECT_EQ(U32(c, 2), std::uint32_t(c.size()));
  EXPECT_EQ(U32(c, 18), std::uint32_t(w));
  EXPECT_EQ(U32(c, 22), std::uint32_t(h));
  int wrong = 0;
  // Each file row is compared with a stretch of the frame. For w = 320, x0 = 320, y0 = 0 and row
  // 1, byte 54 + 1280 = 1334 of the file must match byte (640 + 320) * 4 = 3840 of the frame.
  for (int row = 0; row < h; ++row)
    wrong += std::memcmp(&c[54 + std::size_t(row) * w * 4],
                         &frame[(std::size_t(y0 + row) * 640 + x0) * 4], std::size_t(w) * 4) != 0;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(owner_->notices, (std::vector<Notice>{{WM_IMAGE_WRITTEN, w, h}}));
}

TEST_F(VolumeExportTest, WritersRefuseAMissingViewAndAFileThatCannotBeMade) {
  ReloadBall();
  struct Case {
    const char* name;
    int window;
    const char* file;
    std::int64_t code;
    std::string text;
  };
  const std::string blocked = PathOf("no/such/folder/x.bmp");
  const Case cases[] = {
      {"no view 99", 99, "a.bmp", 1, "无当前窗口或者传入窗口ID错误"},
      // The file and the system's reason.
      {"cannot create", 0, "no/such/folder/x.bmp", 2,
       "无法保存 " + blocked + "：文件或文件夹不存在"},
  };
  int slice = -1;
  // Picks the last type 1 view, since the value writer ignores a type 2 view without a notice and
  // would never reach the file.
  for (int i = 0; i < Host().WindowCount(); ++i)
    if (Host().GetWindow(i)->GetType() == 1) slice = i;
  ASSERT_GE(slice, 0);
  for (const Case& c : cases) {
    // Kinds 0 and 1 are the bitmap with and without its header, 2 is the value image; all three
    // must report the same code and text.
    for (int kind = 0; kind < 3; ++kind) {
      owner_->notices.clear();
      const std::string path = PathOf(c.file);
      if (kind < 2)
        Host().WriteBitmapFile(kind, c.window, path);
      else
        Host().WriteValueImage(c.window == 0 ? slice : c.window, path);
      EXPECT_EQ(owner_->notices, (std::vector<Notice>{{WM_IMAGE_WRITE_FAILED, c.code, 0}}))
          << c.name << " kind " << kind << ": only the failure is reported";
      EXPECT_EQ(Host().MessageText(), c.text) << c.name;
      EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    }
  }
  // Window -1 with no views at all.
  Host().Windows().DeleteAllWindows();
  owner_->notices.clear();
  Host().WriteBitmapFile(0, -1, PathOf("b.bmp"));
  Host().WriteValueImage(-1, PathOf("b.raw"));
  EXPECT_EQ(owner_->notices,
            (std::vector<Notice>{{WM_IMAGE_WRITE_FAILED, 1, 0}, {WM_IMAGE_WRITE_FAILED, 1, 0}}));
  EXPECT_FALSE(std::filesystem::exists(PathOf("b.bmp")));
  Host().RenderFrame();  // the layout's views again
}

TEST_F(VolumeExportTest, ValueImageOfASliceViewIsTheTrilinearSampleRescaled) {
  // Needed for the layout's views only: MakeVolume deletes the ball and puts the ramp in its
  // place, but leaves the windows.
  ReloadBall();
  // Samples linear in x, y and z: the trilinear value inside the volume is the plane itself.
  Grid g;
  g.w = 40, g.h = 36, g.n = 30;
  g.data.resize(std::size_t(g.w) * g.h * g.n);
  for (int z = 0; z < g.n; ++z)
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x)
        g.data[g.At(x, y, z)] = std::uint16_t(300 + 7 * x + 5 * y + 11 * z);
  g.index.assign(g.data.size(), 0);
  VolumeData* v = MakeVolume(g, 0, 50);
  ASSERT_NE(v, nullptr);
  // Set after the textures are filled, so the stored samples stay as they are and the writer has
  // to rescale. The results run from negative to positive: the first voxel's 300 gives (300 - 50)
  // * 2 - 700 = -200.
  v->slope = 2.0f;
  v->intercept = -700;
  WindowMpr* mpr = nullptr;
  int index = -1;
  for (int i = 0; i < Host().WindowCount(); ++i)
    if (Host().GetWindow(i)->GetType() == 1 && !mpr) {
      mpr = dynamic_cast<WindowMpr*>(Host().GetWindow(i));
      index = i;
    }
  ASSERT_NE(mpr, nullptr);
  Host().Windows().SetActiveWindow(mpr);
  Host().Windows().InvalidateAll();
  Host().RenderFrame();
  SliceUniformBlock block;
  ASSERT_TRUE(mpr->FillSliceUniforms(block, 1));
  owner_->notices.clear();
  const std::string path = PathOf("values.raw");
  Host().WriteValueImage(index, path);
  int x0, y0, w, h;
  mpr->GetPixelOrigin(x0, y0);
  mpr->GetPixelSize(w, h);
  EXPECT_EQ(owner_->notices, (std::vector<Notice>{{WM_IMAGE_WRITTEN, w, h}}));
  const std::vector<std::uint8_t> file = ReadFile(path);
  ASSERT_EQ(file.size(), std::size_t(w) * h * 2);
  int compared = 0, exact = 0, far = 0;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      // The matrix starts from fractions of the whole canvas, not of the view, hence the view's
      // origin and the half pixel for the centre.
      const double tx = (x0 + col + 0.5) / kCanvasWidth, ty = (y0 + row + 0.5) / kCanvasHeight;
      const auto q = Project(block.invMvpMatrix, tx, ty, block.zPos);
      const double p[3] = {q[0] / q[3], q[1] / q[3], q[2] / q[3]};
      const int size[3] = {g.w, g.h, g.n};
      bool interior = true;
      double voxel[3];
      for (int k = 0; k < 3; ++k) {
        // Texel i has its centre at (i + 0.5) / size, so the coordinate 0.5 along 40 voxels is
        // 19.5, midway between voxels 19 and 20.
        voxel[k] = p[k] * size[k] - 0.5;
        interior &= voxel[k] >= 0.0 && voxel[k] <= size[k] - 1.0;
      }
      if (!interior) continue;  // the zero border takes part in the samples there
      const double stored = 300 + 7 * voxel[0] + 5 * voxel[1] + 11 * voxel[2];
      // Voxel (10, 10, 10) holds 530, which gives (530 - 50) * 2 - 700 = 260. The cast cuts
      // towards zero, which the tolerance of one below absorbs.
      const int expect = int((stored - 50) * 2.0 - 700);
      const int got = I16(file, (std::size_t(row) * w + col) * 2);
      ++compared;
      exact += std::abs(got - expect) <= 1;
      // Eight output units are four stored ones at slope 2, less than the smallest step between
      // neighbouring voxels (5, along y).
      far += std::abs(got - expect) > 8;
    }
  // Without this floor, a view that shows none of the volume would pass both checks below with
  // zero pixels compared.
  EXPECT_GT(compared, w * h / 4);
  EXPECT_GE(exact, compared * 9 / 10) << exact << " of " << compared;
  EXPECT_EQ(far, 0);
  // A volume view has no values: nothing is written or reported.
  for (int i = 0; i < Host().WindowCount(); ++i)
    if (Host().GetWindow(i)->GetType() == 2) {
      owner_->notices.clear();
      Host().WriteValueImage(i, PathOf("vr.raw"));
      EXPECT_TRUE(owner_->notices.empty());
      EXPECT_FALSE(std::filesystem::exists(PathOf("vr.raw")));
    }
}

struct NiftiCase {
  const char* name;
  int w, h, n, depthLimit;
};

class NiftiTest : public VolumeExportTest, public ::testing::WithParamInterface<NiftiCase> {};

TEST_P(NiftiTest, IndexVolumeIsWrittenAsNifti1) {
  const NiftiCase& c = GetParam();
  Grid g;
  g.w = c.w, g.h = c.h, g.n = c.n;
  g.data.assign(std::size_t(g.w) * g.h * g.n, 0);
  g.index.resize(g.data.size());
  // Neighbours in x differ by 37 or 38 modulo 251, so rows, columns or slices that are swapped or
  // shifted show up. Voxel 7 gets (259 + 1) % 251 = 9.
  for (std::size_t i = 0; i < g.index.size(); ++i)
    g.index[i] = std::uint8_t((i * 37 + i / 7) % 251);
  VolumeData* v = MakeVolume(g, c.depthLimit);
  ASSERT_NE(v, nullptr);
  v->spacing[0] = 0.75f;
  v->spacing[1] = 0.5f;
  v->spacing[2] = 1.25f;
  std::vector<std::string> asked, opened;
  Host().SetInquiry([&](const std::string& q) {
    asked.push_back(q);
    return 1;
  });
  Host().SetFolderOpener([&](const std::string& folder) {
    opened.push_back(folder);
    return true;
  });
  const std::string path = PathOf("index.nii");
  owner_->notices.clear();
  Host().ExportIndexNifti(path);
  const std::vector<std::uint8_t> b = ReadFile(path);
  // A 348-byte header, 4 extension bytes and one byte per voxel: 352 + 2520 = 2872 for the Whole
  // case.
  ASSERT_EQ(b.size(), 352u + std::size_t(g.w) * g.h * g.n);
  EXPECT_EQ(U32(b, 0), 348u);
  EXPECT_EQ(b[38], 'r');
  const std::int16_t dims[8] = {3, std::int16_t(g.w), std::int16_t(g.h), std::int16_t(g.n), 1, 1, 1,
                                1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(I16(b, 40 + 2 * i), dims[i]) << "dim " << i;
  EXPECT_EQ(I16(b, 70), 2) << "unsigned char";
  EXPECT_EQ(I16(b, 72), 8);
  const float pixdim[8] = {0, 0.75f, 0.5f, 1.25f, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(F32(b, 76 + 4 * i), pixdim[i]) << "pixdim " << i;
  EXPECT_EQ(F32(b, 108), 352.0f);
  EXPECT_EQ(b[123], 10);
  // With both codes zero the file states no orientation, and readers place voxels by pixdim alone.
  EXPECT_EQ(I16(b, 252), 0) << "qform_code";
  EXPECT_EQ(I16(b, 254), 0) << "sform_code";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[344]), 4), std::string("n+1\0", 4));
  EXPECT_EQ(U32(b, 348), 0u);
  // Everything else of the header is zero.
  int nonZero = 0;
  // Starts after the size field. The magic's range stops at 346, so its closing zero is counted
  // with the rest.
  for (std::size_t i = 4; i < 348; ++i) {
    const bool field = i == 38 || (i >= 40 && i < 56) || (i >= 70 && i < 74) ||
                       (i >= 76 && i < 112) || i == 123 || (i >= 344 && i < 347);
    nonZero += !field && b[i] != 0;
  }
  EXPECT_EQ(nonZero, 0);
  EXPECT_TRUE(std::equal(g.index.begin(), g.index.end(), b.begin() + 352));
  EXPECT_EQ(asked, (std::vector<std::string>{"索引文件导出成功，是否打开保存目录?"}));
  EXPECT_EQ(opened,
            (std::vector<std::string>{
                std::filesystem::path(dir_->Path()).string().substr(0, dir_->Path().size() - 1)}));
  EXPECT_TRUE(owner_->Of(WM_IMAGE_WRITE_FAILED).empty());
  // Answered no: the folder is not opened.
  Host().SetInquiry([](const std::string&) { return 0; });
  Host().ExportIndexNifti(PathOf("again.nii"));
  EXPECT_EQ(opened.size(), 1u);
}

// Nine slices stay in one texture; 21 slices over a limit of 16 are split at 11, with slices 7 to
// 14 held by both textures, and must come out once each and in order.
INSTANTIATE_TEST_SUITE_P(Volumes, NiftiTest,
                         ::testing::Values(NiftiCase{"Whole", 20, 14, 9, 0},
                                           NiftiCase{"SplitOdd", 14, 12, 21, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VolumeExportTest, NiftiExportReportsWhatItCannotDoAndLeavesNoFile) {
  Grid g;
  g.w = 8, g.h = 8, g.n = 3;
  g.data.assign(192, 0);
  g.index.assign(192, 1);
  ASSERT_NE(MakeVolume(g), nullptr);
  bool asked = false;
  Host().SetInquiry([&](const std::string&) {
    asked = true;
    return 1;
  });
  const std::string blocked = PathOf("missing/index.nii");
  Host().ExportIndexNifti(blocked);
  EXPECT_EQ(owner_->notices, (std::vector<Notice>{{WM_IMAGE_WRITE_FAILED, 2, 0}}));
  EXPECT_EQ(Host().MessageText(), "无法保存 " + blocked + "：文件或文件夹不存在");
  Host().Volumes().DeleteAll();
  owner_->notices.clear();
  const std::string path = PathOf("none.nii");
  Host().ExportIndexNifti(path);
  EXPECT_EQ(owner_->notices, (std::vector<Notice>{{WM_IMAGE_WRITE_FAILED, 1, 0}}));
  EXPECT_FALSE(std::filesystem::exists(path)) << "no empty file is left";
  EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace vx::tridex::test
