// The image view: fitting, resampling and grey mapping, mouse drags, scale bars and what a new
// image keeps of the view.
#include "viewer/dicom_viewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/oflog/oflog.h"
#include "platform/gui/control_owner_draw.h"
#include "platform/gui/input.h"
#include "tests/support/dcmtk_reference.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/fixtures.h"

namespace vx::lite {
namespace {

class DicomViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vx::test::App();
    ASSERT_TRUE(dir_.Ok());
    control_ = std::make_unique<platform::PictureArea>();
    control_->resize(700, 600);
    viewer_.AttachWindow(control_.get());
  }

  // A square image of one value.
  std::string Uniform(const std::string& name, int size, int value, int representation = 1,
                      std::map<DcmTagKey, std::string> texts = {}) {
    test::TestImage fixture;
    fixture.rows = fixture.columns = size;
    fixture.pixelRepresentation = representation;
    fixture.pixels = test::Words(std::vector<int>(static_cast<std::size_t>(size * size), value));
    fixture.texts = std::move(texts);
    const std::string path = dir_ / name;
    EXPECT_TRUE(test::WriteDicom(path, fixture));
    return path;
  }

  // Renders afresh; true when overlays are drawn in the band (rows top ... bottom - 1, columns
  // left ... right - 1): the picture differs there from the bare display under it.
  bool OverlayIn(int top, int bottom, int left, int right) {
    viewer_.resampleNeeded = true;
    viewer_.Render();
    const QImage& picture = viewer_.Picture();
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        if ((picture.pixel(x, y) & 0xFFFFFF) != (viewer_.Display().Row(y)[x] & 0xFFFFFF))
          return true;
    return false;
  }

  std::uint32_t Centre() {
    viewer_.resampleNeeded = true;
    viewer_.windowChanged = true;
    viewer_.UpdateImage();
    return viewer_.Display().Row(300)[350] & 0xFFFFFF;
  }

  vx::test::TempDir dir_{"vx_lite_view_"};
  std::unique_ptr<platform::PictureArea> control_;  // made once the application exists
  DicomViewer viewer_;
};

// A 512 x 512 image in a 700 x 600 control: scale 600 / 512, 50 pixels of border left and right.
TEST_F(DicomViewerTest, FitsTheImageCentredWithItsAspect) {
  viewer_.LoadFile(Uniform("a.dcm", 512, 0));
  const ViewMatrix& v = viewer_.view;
  EXPECT_FLOAT_EQ(v[0], 1.171875f);
  EXPECT_FLOAT_EQ(v[5], 1.171875f);
  EXPECT_FLOAT_EQ(v[3], 50.0f);
  EXPECT_FLOAT_EQ(v[7], 0.0f);
  EXPECT_FLOAT_EQ(v[0] * 512 + v[3], 650.0f);
}

// Window 400, level 40 with intercept -1024: 1064 (40) is grey 128, 864 (-160) black, and white
// as a negative.
TEST_F(DicomViewerTest, GreyFollowsWindowLevelRescaleAndNegative) {
  const std::map<DcmTagKey, std::string> ct = {
      {DCM_RescaleIntercept, "-1024"}, {DCM_WindowWidth, "400"}, {DCM_WindowCenter, "40"}};
  viewer_.LoadFile(Uniform("mid.dcm", 64, 1064, 1, ct));
  EXPECT_EQ(viewer_.windowWidth, 400);
  EXPECT_EQ(viewer_.windowLevel, 40);
  EXPECT_EQ(Centre(), 0x808080u);
  viewer_.LoadFile(Uniform("low.dcm", 64, 864, 1, ct));
  EXPECT_EQ(Centre(), 0x000000u);
  viewer_.negative = true;
  EXPECT_EQ(Centre(), 0xFFFFFFu);
  // Outside the image: the fill (0, -1024 after rescale), mapped like any value.
  viewer_.negative = false;
  EXPECT_EQ(Centre(), 0x000000u);
  EXPECT_EQ(viewer_.Display().Row(300)[5] & 0xFFFFFF, 0u);
  viewer_.negative = true;
  EXPECT_EQ(Centre(), 0xFFFFFFu);
  EXPECT_EQ(viewer_.Display().Row(300)[5] & 0xFFFFFF, 0xFFFFFFu);
}

// MONOCHROME1 shows its lowest value white, as DCMTK's dcm2pnm shows the same file: three bands
// of 0, 500 and 1000 at window 500/1000 are white, mid grey and black. The values stay as stored,
// and the negative turns the shown picture over.
TEST_F(DicomViewerTest, Monochrome1ShowsItsLowestValueWhite) {
  constexpr int kSide = 64;
  test::TestImage fixture;
  fixture.rows = fixture.columns = kSide;
  fixture.pixelRepresentation = 0;
  fixture.photometric = "MONOCHROME1";
  fixture.texts = {{DCM_WindowCenter, "500"}, {DCM_WindowWidth, "1000"}};
  std::vector<int> values;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) values.push_back(x < 21 ? 0 : x < 43 ? 500 : 1000);
  fixture.pixels = test::Words(values);
  const std::string path = dir_ / "mono1.dcm";
  ASSERT_TRUE(test::WriteDicom(path, fixture));
  const vx::test::GreyPicture reference =
      vx::test::DcmtkPicture(path, 500, 1000, dir_ / "mono1.pgm");
  ASSERT_EQ(reference.width, kSide);
  viewer_.LoadFile(path);
  const ImageRecord* r = viewer_.Record();
  ASSERT_TRUE(r != nullptr && r->hasPixels);
  EXPECT_EQ(r->ValueAt(10, 32), 0);
  EXPECT_EQ(r->ValueAt(53, 32), 1000);
  Centre();  // renders
  for (const bool negative : {false, true}) {
    viewer_.negative = negative;
    Centre();
    for (const int column : {10, 32, 53}) {
      SCOPED_TRACE(testing::Message() << "column " << column << (negative ? " negative" : ""));
      const ViewMatrix& v = viewer_.view;
      const int x = static_cast<int>(v[0] * (column + 0.5f) + v[3]);
      const int y = static_cast<int>(v[5] * (32 + 0.5f) + v[7]);
      const int shown = static_cast<int>(viewer_.Display().Row(y)[x] & 0xFF);
      const int expected = negative ? 255 - reference.At(column, 32) : reference.At(column, 32);
      EXPECT_NEAR(shown, expected, 2);
    }
  }
  EXPECT_EQ(reference.At(10, 32), 255);
  EXPECT_EQ(reference.At(53, 32), 0);
}

// Unsigned 16-bit values above 32767 are bright, not negative.
TEST_F(DicomViewerTest, UnsignedValuesKeepTheirRange) {
  viewer_.LoadFile(
      Uniform("u.dcm", 64, 60000, 0, {{DCM_WindowWidth, "65536"}, {DCM_WindowCenter, "32768"}}));
  EXPECT_EQ(Centre(), 234u * 0x010101u);
}

TEST_F(DicomViewerTest, WindowLevelDragSteps) {
  struct Case {
    int dx, dy, width, level;
  };
  // From width 100 and level 50.
  const Case cases[] = {{3, 0, 101, 50},  {10, 0, 110, 50},  {20, 0, 140, 50}, {-10, 0, 90, 50},
                        {0, 10, 100, 60}, {0, -20, 100, 10}, {1, 1, 101, 51},  {-200, 0, 1, 50}};
  for (const Case& c : cases) {
    std::int32_t width = 100, level = 50;
    DicomViewer::WindowLevelDrag(width, level, {c.dx, c.dy}, {0, 0});
    EXPECT_EQ(width, c.width) << c.dx << "," << c.dy;
    EXPECT_EQ(level, c.level) << c.dx << "," << c.dy;
  }
  // From width 5, ten pixels to the left stops at 1.
  std::int32_t width = 5, level = 0;
  DicomViewer::WindowLevelDrag(width, level, {0, 0}, {10, 0});
  EXPECT_EQ(width, 1);
}

TEST_F(DicomViewerTest, DragsMoveRotateAndZoomAboutTheClick) {
  viewer_.LoadFile(Uniform("a.dcm", 64, 0));
  const ViewMatrix fitted = viewer_.view;
  auto mapped = [this](float u, float v) {
    const ViewMatrix& m = viewer_.view;
    return std::pair{m[0] * u + m[1] * v + m[3], m[4] * u + m[5] * v + m[7]};
  };
  // Without the left button nothing happens.
  viewer_.MouseDown(platform::MK_LBUTTON, 100, 100);
  viewer_.MouseMove(0, 150, 100);
  EXPECT_EQ(viewer_.view, fitted);

  viewer_.mouseMode = kModeMove;
  viewer_.MouseDown(platform::MK_LBUTTON, 100, 100);
  viewer_.MouseMove(platform::MK_LBUTTON, 110, 95);
  EXPECT_FLOAT_EQ(viewer_.view[3], fitted[3] + 10);
  EXPECT_FLOAT_EQ(viewer_.view[7], fitted[7] - 5);

  // A horizontal move in rotate mode turns by -5 degrees about the click point.
  viewer_.view = fitted;
  viewer_.mouseMode = kModeRotate;
  const auto before = mapped(0, 0);
  viewer_.MouseDown(platform::MK_LBUTTON, 350, 300);
  viewer_.MouseMove(platform::MK_LBUTTON, 360, 300);
  const auto after = mapped(0, 0);
  const double angle = std::atan2(after.second - 300, after.first - 350) -
                       std::atan2(before.second - 300, before.first - 350);
  // The matrix's -5 degrees ((cos a, sin a; -sin a, cos a) with a = -5) turns the picture
  // clockwise on the screen, whose y axis points down.
  EXPECT_NEAR(angle * 180 / M_PI, 5, 1e-3);
  EXPECT_NEAR(viewer_.view[1] / viewer_.view[0], std::tan(-5 * M_PI / 180), 1e-5);

  // Up zooms in by 1.1 about the click point, down out by 0.9.
  viewer_.view = fitted;
  viewer_.mouseMode = kModeZoom;
  viewer_.MouseDown(platform::MK_LBUTTON, 350, 300);
  viewer_.MouseMove(platform::MK_LBUTTON, 350, 290);
  EXPECT_NEAR(viewer_.view[0], fitted[0] * 1.1f, 1e-4);
  viewer_.MouseMove(platform::MK_LBUTTON, 350, 295);
  EXPECT_NEAR(viewer_.view[0], fitted[0] * 1.1f * 0.9f, 1e-4);
  EXPECT_NEAR(mapped(32, 32).first, 350, 1e-2) << "the image centre stays under the click";

  viewer_.mouseMode = kModeWindow;
  viewer_.windowWidth = 100;
  viewer_.MouseDown(platform::MK_LBUTTON, 100, 100);
  viewer_.MouseMove(platform::MK_LBUTTON, 90, 100);
  EXPECT_EQ(viewer_.windowWidth, 90);
}

TEST_F(DicomViewerTest, ScaleBarLengths) {
  // 0.5 mm pixels in 600: 50 mm (100 px) and 70 mm (140 px) are below 150, 100 mm fits.
  EXPECT_EQ(DicomViewer::PickScaleBarLength(600, 0.5f), 100);
  EXPECT_EQ(DicomViewer::PickScaleBarLength(700, 0.5f), 100);
  EXPECT_EQ(DicomViewer::PickScaleBarLength(600, 1.0f), 150);
  EXPECT_EQ(DicomViewer::PickScaleBarLength(100, 100.0f), -1);
  EXPECT_EQ(DicomViewer::PickScaleBarLength(40, 1.0f), 10);
}

// A bar spans on screen the length it names at the current zoom. 512 pixels of 0.5 mm fitted to
// 600 rows show 1.171875 display pixels per image pixel: 70 mm are 164 pixels, the first length of
// at least 600 / 4; zoomed twice about the centre 50 mm are 234 pixels; at half 150 mm are 175.
TEST_F(DicomViewerTest, TheVerticalBarFollowsTheZoom) {
  struct Case {
    float zoom;
    int millimetres;
  };
  for (const Case& c : {Case{1, 70}, Case{2, 50}, Case{0.5f, 150}}) {
    SCOPED_TRACE(c.zoom);
    viewer_.keepView = false;
    viewer_.LoadFile(Uniform("a.dcm", 512, 0, 1, {{DCM_PixelSpacing, "0.5\\0.5"}}));
    viewer_.Translate(-350, -300);
    viewer_.Scale(c.zoom, c.zoom);
    viewer_.Translate(350, 300);
    viewer_.resampleNeeded = true;
    viewer_.Render();
    const QImage& picture = viewer_.Picture();
    // The bar is the white run through the middle row at x = 675, its end ticks included.
    auto white = [&picture](int y) { return (picture.pixel(675, y) & 0xFFFFFF) == 0xFFFFFF; };
    ASSERT_TRUE(white(300));
    int top = 300, bottom = 300;
    while (top > 0 && white(top - 1)) --top;
    while (bottom < picture.height() - 1 && white(bottom + 1)) ++bottom;
    const double displayPerImage = 600.0 / 512.0 * c.zoom;
    const int expected = static_cast<int>(c.millimetres / 0.5 * displayPerImage);
    EXPECT_NEAR(bottom - top, expected, 1) << "from " << top << " to " << bottom;
  }
}

// A disc of 40 mm drawn on pixels that are not square (Pixel Spacing 0.5\1.0: rows 0.5 mm apart,
// columns 1 mm; or Pixel Aspect Ratio 1\2, vertical to horizontal, without a spacing) shows round,
// and each scale bar spans the millimetres it names, measured on the disc: 40 mm across it in
// either direction.
TEST_F(DicomViewerTest, NonSquarePixelsShowAtTheirTrueProportions) {
  struct Case {
    const char* name;
    DcmTagKey tag;
    const char* value;
  };
  const Case cases[] = {{"pixel spacing", DCM_PixelSpacing, "0.5\\1.0"},
                        {"pixel aspect ratio", DCM_PixelAspectRatio, "1\\2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 64 columns of 1 mm and 128 rows of 0.5 mm: 64 x 64 mm, the disc in the middle.
    constexpr int kColumns = 64, kRows = 128;
    test::TestImage fixture;
    fixture.columns = kColumns;
    fixture.rows = kRows;
    fixture.pixelRepresentation = 0;
    fixture.texts = {{DCM_WindowCenter, "500"}, {DCM_WindowWidth, "1000"}, {c.tag, c.value}};
    std::vector<int> values;
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kColumns; ++x) {
        const double mx = (x + 0.5 - kColumns / 2.0) * 1.0, my = (y + 0.5 - kRows / 2.0) * 0.5;
        values.push_back(mx * mx + my * my <= 20.0 * 20.0 ? 1000 : 0);
      }
    fixture.pixels = test::Words(values);
    const std::string path = dir_ / "disc.dcm";
    ASSERT_TRUE(test::WriteDicom(path, fixture));
    viewer_.keepView = false;
    viewer_.LoadFile(path);
    viewer_.resampleNeeded = true;
    viewer_.Render();
    // The disc's extent through the picture's middle, across and down.
    const auto bright = [this](int x, int y) { return (viewer_.Display().Row(y)[x] & 0xFF) > 128; };
    int left = 350, right = 350, top = 300, bottom = 300;
    ASSERT_TRUE(bright(350, 300));
    while (left > 0 && bright(left - 1, 300)) --left;
    while (right < 699 && bright(right + 1, 300)) ++right;
    while (top > 0 && bright(350, top - 1)) --top;
    while (bottom < 599 && bright(350, bottom + 1)) ++bottom;
    const double across = right - left + 1, down = bottom - top + 1;
    EXPECT_NEAR(across / down, 1.0, 0.03) << across << " x " << down << " display pixels";
    if (c.tag != DCM_PixelSpacing) continue;
    // Both bars at the scale the disc shows: display pixels per millimetre.
    const double perMm = down / 40.0;
    const QImage& picture = viewer_.Picture();
    const auto white = [&picture](int x, int y) {
      return (picture.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    };
    const int mmDown = DicomViewer::PickScaleBarLength(600, static_cast<float>(1.0 / perMm));
    const int mmAcross = DicomViewer::PickScaleBarLength(700, static_cast<float>(1.0 / perMm));
    ASSERT_GT(mmDown, 0);
    ASSERT_GT(mmAcross, 0);
    int barTop = 300, barBottom = 300;
    ASSERT_TRUE(white(675, 300));
    while (barTop > 0 && white(675, barTop - 1)) --barTop;
    while (barBottom < 599 && white(675, barBottom + 1)) ++barBottom;
    EXPECT_NEAR(barBottom - barTop, mmDown * perMm, 3) << "the vertical bar";
    int barLeft = 350, barRight = 350;
    ASSERT_TRUE(white(350, 575));
    while (barLeft > 0 && white(barLeft - 1, 575)) --barLeft;
    while (barRight < 699 && white(barRight + 1, 575)) ++barRight;
    EXPECT_NEAR(barRight - barLeft, mmAcross * perMm, 3) << "the horizontal bar";
  }
}

// A second image of the same size keeps window, level and view; another size resets them, and
// a file that does not load leaves the view as it was with the default window.
TEST_F(DicomViewerTest, KeepViewFollowsTheImageSize) {
  const std::map<DcmTagKey, std::string> w1 = {{DCM_WindowWidth, "400"}, {DCM_WindowCenter, "40"}};
  const std::map<DcmTagKey, std::string> w2 = {{DCM_WindowWidth, "80"}, {DCM_WindowCenter, "35"}};
  viewer_.LoadFile(Uniform("a.dcm", 64, 0, 1, w1));
  viewer_.windowWidth = 1000;
  viewer_.Scale(2, 2);
  const ViewMatrix zoomed = viewer_.view;
  viewer_.LoadFile(Uniform("b.dcm", 64, 0, 1, w2));
  EXPECT_EQ(viewer_.windowWidth, 1000);
  EXPECT_EQ(viewer_.view, zoomed);
  viewer_.LoadFile(Uniform("c.dcm", 32, 0, 1, w2));
  EXPECT_EQ(viewer_.windowWidth, 80);
  EXPECT_EQ(viewer_.windowLevel, 35);
  EXPECT_NE(viewer_.view, zoomed);
  const ViewMatrix fitted = viewer_.view;
  viewer_.LoadFile(dir_ / "missing.dcm");
  EXPECT_EQ(viewer_.windowWidth, 256);
  EXPECT_EQ(viewer_.windowLevel, 128);
  EXPECT_EQ(viewer_.view, fitted);
  viewer_.Render();
  EXPECT_EQ(viewer_.Display().Row(300)[350] & 0xFFFFFF, 0u) << "a black view";
}

// A compressed file whose stream is damaged (it describes fewer rows than Rows says, or is cut) is
// shown with a notice over the top of the picture; the intact file has none.
TEST_F(DicomViewerTest, DamagedCompressedPixelsAreShownWithANotice) {
  // The toolkit's log turned off, as vxLitescope starts: its complaints still reach the image.
  OFLog::configure(OFLogger::OFF_LOG_LEVEL);
  const std::string intact = Uniform("intact.dcm", 64, 500);
  const std::string compressed = dir_ / "lossless.dcm";
  ASSERT_TRUE(test::Compress(test::Codec::kJpegLossless, intact, compressed));
  const std::string damaged = dir_ / "damaged.dcm";
  ASSERT_TRUE(test::DamageFirstFragment(compressed, damaged, [](std::vector<std::uint8_t>& s) {
    const std::size_t at = test::MarkerAt(s, 0xC3);
    ASSERT_NE(at, 0u);
    s[at + 6] = static_cast<std::uint8_t>(s[at + 6] - 16);  // 64 rows become 48
  }));
  // The notice band: the bare picture there is one grey, the notice's letters are not.
  auto noticeShown = [this] { return OverlayIn(44, 72, 0, 700); };
  viewer_.LoadFile(compressed);
  EXPECT_FALSE(viewer_.ShowsDamage());
  EXPECT_FALSE(noticeShown());
  viewer_.LoadFile(damaged);
  EXPECT_TRUE(viewer_.ShowsDamage());
  EXPECT_TRUE(noticeShown());
  // A stream cut at 60 % and closed with an end marker: only the decoder's complaint tells.
  const std::string cut = dir_ / "cut.dcm";
  ASSERT_TRUE(test::DamageFirstFragment(compressed, cut, test::CutScanShort));
  viewer_.LoadFile(cut);
  EXPECT_TRUE(viewer_.ShowsDamage());
  EXPECT_TRUE(noticeShown());
}

// A palette-colour image is no grey picture: the view shows none and says it cannot show it. A
// file of several frames says how many it has over the first, which it shows.
TEST_F(DicomViewerTest, PaletteImagesAreNotShownAndFramesAreCounted) {
  // The notice band at the top: letters differ from the bare picture under them.
  auto textInBand = [this](int top, int bottom) { return OverlayIn(top, bottom, 250, 450); };
  test::TestImage palette;
  palette.rows = palette.columns = 64;
  palette.pixelRepresentation = 0;
  palette.photometric = "PALETTE COLOR";
  palette.pixels = test::Words(std::vector<int>(64 * 64, 200));
  ASSERT_TRUE(test::WriteDicom(dir_ / "palette.dcm", palette));
  viewer_.LoadFile(dir_ / "palette.dcm");
  EXPECT_TRUE(viewer_.ShowsNothing());
  viewer_.Render();
  EXPECT_EQ(viewer_.Display().Row(300)[350] & 0xFFFFFF, 0u) << "no grey indices shown";
  EXPECT_TRUE(textInBand(280, 320)) << "nothing said where the picture would be";

  test::TestImage frames;
  frames.rows = frames.columns = 64;
  frames.frames = 3;
  frames.pixels = test::Words(std::vector<int>(3 * 64 * 64, 0));
  ASSERT_TRUE(test::WriteDicom(dir_ / "frames.dcm", frames));
  viewer_.LoadFile(dir_ / "frames.dcm");
  EXPECT_FALSE(viewer_.ShowsNothing());
  EXPECT_EQ(viewer_.FrameCount(), 3);
  EXPECT_TRUE(textInBand(18, 40)) << "the frame count is not said";
  viewer_.LoadFile(Uniform("one.dcm", 64, 0));
  EXPECT_EQ(viewer_.FrameCount(), 1);
  EXPECT_FALSE(textInBand(18, 40)) << "a single frame needs no count";
}

// The photometric interpretation is a code string, judged as the workbench judges it
// (PhotometricIs): a palette named in small letters or padded is still a palette, not a picture.
TEST_F(DicomViewerTest, APaletteIsKnownWhateverItsCaseAndPadding) {
  for (const char* name : {"palette color", "Palette Color ", " PALETTE COLOR"}) {
    test::TestImage palette;
    palette.rows = palette.columns = 64;
    palette.pixelRepresentation = 0;
    palette.photometric = name;
    palette.pixels = test::Words(std::vector<int>(64 * 64, 200));
    ASSERT_TRUE(test::WriteDicom(dir_ / "palette.dcm", palette));
    viewer_.LoadFile(dir_ / "palette.dcm");
    EXPECT_TRUE(viewer_.ShowsNothing()) << '"' << name << '"';
  }
}

TEST_F(DicomViewerTest, RenderDrawsOverlaysOverThePicture) {
  viewer_.LoadFile(Uniform("a.dcm", 512, 0, 1, {{DCM_PixelSpacing, "0.5\\0.5"}}));
  viewer_.patientText = "王^小明";
  viewer_.Render();
  const QImage& picture = viewer_.Picture();
  ASSERT_EQ(picture.size(), QSize(700, 600));
  EXPECT_EQ(control_->Image().size(), QSize(700, 600));
  auto whites = [&picture](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += (picture.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    return n;
  };
  EXPECT_GT(whites(20, 580, 140, 598), 10) << "W and L";
  EXPECT_GT(whites(20, 20, 120, 40), 10) << "the patient";
  // The vertical bar at x = 675 (70 mm at the fitted zoom) crosses the middle row.
  EXPECT_EQ(picture.pixel(675, 300) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(picture.pixel(676, 300) & 0xFFFFFF, 0x000000u);
  // The display buffer keeps the bare picture.
  EXPECT_EQ(viewer_.Display().Row(300)[675] & 0xFFFFFF, viewer_.Display().Row(300)[600] & 0xFFFFFF);
}

}  // namespace
}  // namespace vx::lite
