// The 2D viewer's overlay steps without a window: corner texts, orientation letters, the ruler,
// the frame bar and the limit hatch.
#include "workbench/viewer2d/overlay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <QImage>

#include "platform/draw/drawdc.h"
#include "shared/matrix4.h"
#include "shared/utility.h"
#include "tests/support/qt_app.h"
#include "workbench/series/dicom_attribute_record.h"

namespace vx {
namespace {

DicomAttributeRecord KnownRecord() {
  DicomAttributeRecord r;
  r.PatientName = "ZHANG^SAN";
  r.StudyID = "S1234";
  r.PatientAge = "045Y";
  r.PatientSex = "M";
  r.InstitutionName = "First Hospital";
  r.DiskNumber = "D7";
  r.StudyDescription = "Head routine";
  r.SeriesDescription = "Axial 5mm";
  r.SeriesNumber = "3";
  r.SliceThickness = "5.00";
  r.StudyDate = "2021/06/06";
  r.StudyTime = "09:30:05";
  r.KV = "120";
  r.Ma = "250";
  r.TR = "500";
  r.TE = "15";
  r.Modality = "CT";
  return r;
}

TEST(OverlayTextsTest, CornerTextsOfAKnownRecord) {
  CornerTextInput in;
  in.frameIndex = 4;
  in.frameCount = 12;
  in.sliceLocation = -12.5f;
  in.windowWidth = 400.4f;
  in.windowLevel = 39.6f;
  const CornerTexts t = BuildCornerTexts(KnownRecord(), in);
  EXPECT_EQ(t.imageLine, "Im: 5/12");
  EXPECT_EQ(t.seriesLine, "Se: 3");
  EXPECT_EQ(t.windowLine, "WW:400 WL:40");
  EXPECT_EQ(t.thicknessLine, "T:5.00mm L:-12.50 mm");
  EXPECT_EQ(t.topRight, (std::vector<std::string>{"ZHANG^SAN", "S1234", "045Y M", "First Hospital",
                                                  "D7", "Head routine", "Axial 5mm"}));
  EXPECT_EQ(t.acquisitionLine, "Kv:120 Ma:250");
  EXPECT_EQ(t.dateLine, "2021/06/06 09:30:05");

  in.defaultWindow = true;
  EXPECT_EQ(BuildCornerTexts(KnownRecord(), in).windowLine, "WW:400 WL:40 [D]");

  // Anonymised: name and institution hidden, the rest stays.
  in.infoMode = kInfoAnonymised;
  const CornerTexts a = BuildCornerTexts(KnownRecord(), in);
  EXPECT_EQ(a.topRight, (std::vector<std::string>{"******", "S1234", "045Y M", "******", "D7",
                                                  "Head routine", "Axial 5mm"}));
  EXPECT_EQ(a.dateLine, t.dateLine);
}

TEST(OverlayTextsTest, TheAcquisitionLineFollowsTheModality) {
  const struct {
    const char* modality;
    const char* line;
  } cases[] = {{"CT", "Kv:120 Ma:250"},
               {"ct", "Kv:120 Ma:250"},
               {"XA", "Kv:120 Ma:250"},
               {"MR", "TR:500 TE:15"},
               {"mR", "TR:500 TE:15"},
               {"US", ""},
               {"CTA", ""},
               {"", ""}};
  for (const auto& c : cases) {
    DicomAttributeRecord r = KnownRecord();
    r.Modality = c.modality;
    EXPECT_EQ(BuildCornerTexts(r, {}).acquisitionLine, c.line) << c.modality;
  }
}

TEST(OrientationLettersTest, LettersFollowTheSeriesOrientation) {
  const struct {
    float cosines[6];
    OrientationLetters letters;  // left, right, top, bottom
  } cases[] = {
      {{1, 0, 0, 0, 1, 0}, {"R", "L", "A", "P"}},   // axial
      {{-1, 0, 0, 0, 1, 0}, {"L", "R", "A", "P"}},  // axial, mirrored rows
      {{0, 1, 0, 0, 0, -1}, {"A", "P", "S", "I"}},  // sagittal
      {{1, 0, 0, 0, 0, -1}, {"R", "L", "S", "I"}},  // coronal
      {{0, -1, 0, 0, 0, -1}, {"P", "A", "S", "I"}},
      // Rows turned 30 degrees from L towards P: still R left, A top.
      {{0.8660254f, 0.5f, 0, -0.5f, 0.8660254f, 0}, {"R", "L", "A", "P"}},
      // Turned 60 degrees: P is now more to the right than L.
      {{0.5f, 0.8660254f, 0, -0.8660254f, 0.5f, 0}, {"A", "P", "L", "R"}},
  };
  for (const auto& c : cases) {
    float m[16];
    ASSERT_GT(BuildOrientationMatrix(m, c.cosines), 0.0f);
    EXPECT_EQ(ComputeOrientationLetters(m), c.letters)
        << c.cosines[0] << "," << c.cosines[1] << "," << c.cosines[2];
  }
}

TEST(RulerTest, TheFirstLengthBetweenAQuarterAndTwoThirdsOfTheHeight) {
  const struct {
    double mmPerPixel;
    int h;
    int length;
  } cases[] = {
      {0.5, 600, 100},                    // 200 px, between 150 and 400
      {1.0, 600, 150},                    // 150 px: the lower bound is included
      {1.0, 4, 1},                        // 1 px between 1 and 2.67
      {0.45, 600, 70},                    // 155.6 px
      {10.0, 300, 1000}, {20.0, 300, 0},  // 1000 mm are 50 px, under 75: no ruler
      {0.001, 600, 0},                    // 1 mm is 1000 px
      {0.0, 600, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PickRulerLength(c.mmPerPixel, c.h), c.length) << c.mmPerPixel << " " << c.h;
}

QImage Black(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::black);
  return image;
}

std::uint32_t Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

TEST(RulerTest, TheFigureIsWhiteOverBlackAtTheRightEdge) {
  test::App();
  const int w = 200, h = 600;
  QImage image = Black(w, h);
  image.fill(QColor(0x40, 0x40, 0x40));
  OverlayTextCache cache;
  {
    platform::DrawDC dc(image);
    ASSERT_TRUE(DrawRuler(dc, cache, 0.5, w, h, 1.0f));
  }
  // 100 mm over 200 px: top at 200, ticks every 40 px, X = 196.
  const int x = 196, top = 200, n = 200;
  EXPECT_EQ(Rgb(image, x, top), 0xFFFFFFu);
  EXPECT_EQ(Rgb(image, x, top + n - 1), 0xFFFFFFu);
  EXPECT_EQ(Rgb(image, x - 5, top), 0xFFFFFFu);
  EXPECT_EQ(Rgb(image, x - 6, top + n), 0x000000u);  // the pen stops before the end point
  EXPECT_EQ(Rgb(image, x - 5, top + n), 0xFFFFFFu);
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(Rgb(image, x - 3, top + 40 * k), 0xFFFFFFu) << k;
    EXPECT_EQ(Rgb(image, x - 4, top + 40 * k), 0x000000u) << k;  // the outline
  }
  EXPECT_EQ(Rgb(image, x + 1, top + 100), 0x000000u);
  EXPECT_EQ(Rgb(image, x - 1, top + 100), 0x000000u);
  EXPECT_EQ(Rgb(image, x - 2, top + 100), 0x404040u);
  // The label sits above the figure.
  bool labelled = false;
  for (int y = top - 16; y < top - 2; ++y)
    for (int xx = 150; xx < x; ++xx) labelled |= Rgb(image, xx, y) == 0xB1B1B1u;
  EXPECT_TRUE(labelled);

  QImage none = Black(w, h);
  platform::DrawDC dc(none);
  EXPECT_FALSE(DrawRuler(dc, cache, 20.0, w, 300, 1.0f));
}

TEST(FrameBarTest, ThumbPositionsAndTheFrameUnderThePointer) {
  const int h = 500;
  EXPECT_EQ(FrameBarThumbTop(0, 2, h, 1.0f), 0);
  EXPECT_EQ(FrameBarThumbTop(1, 2, h, 1.0f), h - 60);
  EXPECT_EQ(FrameBarThumbTop(5, 11, h, 1.0f), 5 * 440 / 10);
  EXPECT_EQ(FrameAtBarPoint(30, 20, h, 1.0f), 0);
  EXPECT_EQ(FrameAtBarPoint(h - 30, 20, h, 1.0f), 19);
  EXPECT_EQ(FrameAtBarPoint(5, 20, h, 1.0f), 0);  // above 30: the first frame
  EXPECT_EQ(FrameAtBarPoint(h + 50, 20, h, 1.0f), 19);
  EXPECT_EQ(FrameAtBarPoint(30 + 440 / 2, 21, h, 1.0f), 10);
  EXPECT_EQ(FrameAtBarPoint(100, 1, h, 1.0f), 0);
  EXPECT_EQ(FrameAtBarPoint(100, 20, 50, 1.0f), 0);  // no travel at all

  test::App();
  QImage image = Black(300, h);
  platform::DrawDC dc(image);
  QImage thumb(12, 40, QImage::Format_ARGB32);
  thumb.fill(QColor(255, 0, 0));
  const platform::Rect r = DrawFrameBar(dc, thumb, 1, 2, 300, h, 1.0f);
  EXPECT_EQ(r, (platform::Rect{278, h - 60, 300, h - 60 + 40}));
  EXPECT_EQ(Rgb(image, 287, 10), 0x242424u);      // the track
  EXPECT_EQ(Rgb(image, 282, h - 59), 0xFF0000u);  // the thumb
  QImage single = Black(300, h);
  platform::DrawDC dc1(single);
  EXPECT_EQ(DrawFrameBar(dc1, thumb, 0, 1, 300, h, 1.0f), platform::Rect{});
  EXPECT_EQ(Rgb(single, 287, 10), 0u);
}

TEST(LimitHatchTest, EveryEighthRowOverTheProtectedArea) {
  DibBuffer frame;
  frame.Resize(20, 20);
  std::memset(frame.pixels, 0, static_cast<std::size_t>(frame.size));
  ByteBuffer mask;
  mask.Resize(20 * 20);
  std::memset(mask.data, 0, 400);
  for (int r = 0; r < 20; ++r)
    for (int c = 10; c < 20; ++c) mask.data[r * 20 + c] = 128;
  DrawLimitHatch(frame, kIdentity4x4, mask, 20, 20);
  auto px = [&](int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, frame.pixels + y * frame.stride + 4 * x, 4);
    return v;
  };
  EXPECT_EQ(px(12, 8), kLimitHatchPixel);
  EXPECT_EQ(px(18, 16), kLimitHatchPixel);
  EXPECT_EQ(px(12, 9), 0u);  // not an eighth row
  EXPECT_EQ(px(5, 8), 0u);   // not protected
  EXPECT_EQ(px(12, 0), 0u);  // the frame's first row is outside the drawable area
  EXPECT_EQ(px(19, 8), 0u);  // so is its last column
  // A mask smaller than the frame it claims is left alone.
  ByteBuffer small;
  small.Resize(10);
  std::memset(small.data, 1, 10);
  std::memset(frame.pixels, 0, static_cast<std::size_t>(frame.size));
  DrawLimitHatch(frame, kIdentity4x4, small, 20, 20);
  EXPECT_EQ(px(12, 8), 0u);
}

}  // namespace
}  // namespace vx
