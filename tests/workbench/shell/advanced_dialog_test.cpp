/*
 * Follows CAdvancedDialog from the request it starts with to the pixels of its picture control.
 * The fixture builds synthetic 16-bit series in a collection it owns. A test passes the collection
 * and a series to the dialog, shows it, pumps events so that it paints, then grabs the picture and
 * compares pixels with the grey background.
 */
#include "workbench/shell/advanced_dialog.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/shell/dialog_test_util.h"
#include "workbench/series/series_collection.h"

namespace vx {
namespace {

constexpr std::uint32_t kGrey = 0x808080;

class AdvancedDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    ASSERT_TRUE(dir_.Ok());
    volume_ = dir_ / "0.vol";
    std::FILE* f = std::fopen(volume_.c_str(), "wb");  // the renderer wants the series' volume
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }

  // A 16-bit series of `frames` frames of size x size; `value` gives each stored sample.
  FileEntity* AddSeries(int id, int size, int frames, float width, float level,
                        std::int16_t (*value)(int frame, int c, int r)) {
    auto s = std::make_unique<FileEntity>(id);
    s->volumePath = volume_;
    s->size[0] = size;
    s->size[1] = size;
    s->size[2] = frames;
    s->bitsAllocated = 16;
    s->samplesPerPixel = 1;
    s->windowWidth = width;
    s->windowLevel = level;
    for (int f = 0; f < frames; ++f) {
      auto* rec = new SeriesImageRecord;
      rec->columns = size;
      rec->rows = size;
      rec->bitsAllocated = 16;
      rec->samplesPerPixel = 1;
      // Two bytes per sample: a 64 x 64 frame takes 8192 bytes.
      rec->pixels.Resize(size * size * 2);
      for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
          const std::int16_t v = value(f, c, r);
          // The pixel buffer is addressed in bytes, so the sample index is doubled: at size 64,
          // row 1, column 2 is sample 66 at byte 132. Copying the bytes makes no demand on the
          // buffer's alignment.
          std::memcpy(rec->pixels.data + (r * size + c) * 2, &v, 2);
        }
      s->images.Append(rec);
    }
    // The collection takes ownership; the returned pointer serves the test body, which ends before
    // collection_ is destroyed.
    return collection_.Insert(std::move(s));
  }

  test::TempDir dir_{"vx_advanced_"};
  std::string volume_;
  SeriesCollection collection_;
};

TEST_F(AdvancedDialogTest, StartsWithTheDefaultRequest) {
  CAdvancedDialog dialog;
  const FrameRenderRequest& r = dialog.Request();
  const FrameRenderRequest identity;
  // Indices 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(r.viewMatrix[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
  // Stricter than the loop above: a -0.0 equals 0.0 as a float but differs in its bytes.
  EXPECT_EQ(std::memcmp(r.viewMatrix, identity.viewMatrix, sizeof r.viewMatrix), 0);
  EXPECT_EQ(r.windowWidth, 256.0f);
  EXPECT_EQ(r.windowLevel, 128.0f);
  // Without a series the index and the id are -1 while the count is 0; SetSeries replaces all
  // three, as the next test shows.
  EXPECT_EQ(r.frameIndex, -1);
  EXPECT_EQ(r.frameCount, 0);
  EXPECT_EQ(r.seriesId, -1);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("测试窗口"));
}

TEST_F(AdvancedDialogTest, ShowsTheRenderersValuesAsPixelsOnGrey) {
  // Stored 128 everywhere at window 256 / 128: the renderer's middle value 0x800000.
  FileEntity* series =
      AddSeries(5, 64, 3, 256.0f, 128.0f, [](int, int, int) { return std::int16_t{128}; });
  CAdvancedDialog dialog;
  dialog.SetSeries(&collection_, *series);
  EXPECT_EQ(dialog.Request().frameIndex, 0);
  EXPECT_EQ(dialog.Request().frameCount, 3);
  EXPECT_EQ(dialog.Request().seriesId, 5);
  EXPECT_EQ(dialog.Request().windowWidth, 256.0f);
  ASSERT_TRUE(dialog.Create());
  dialog.show();
  test::Pump(20);
  QWidget* picture = dialog.Item(CAdvancedDialog::kPictureId);
  ASSERT_NE(picture, nullptr);
  const QImage shot = test::Grab(picture);
  EXPECT_EQ(test::Rgb(shot, 10, 10), 0x800000u);  // inside the frame, away from its edge
  EXPECT_EQ(test::Rgb(shot, 100, 100), kGrey);    // beyond the 64 x 64 frame
  EXPECT_EQ(test::Rgb(shot, shot.width() - 1, shot.height() - 1), kGrey);
}

TEST_F(AdvancedDialogTest, WithoutTheSeriesOnlyTheGreyShows) {
  FileEntity* series =
      AddSeries(2, 32, 1, 256.0f, 128.0f, [](int, int, int) { return std::int16_t{500}; });
  struct Case {
    const char* what;
    bool collection;
    int id;
  };
  for (const Case c : {Case{"no collection", false, 2}, Case{"unknown id", true, 99}}) {
    SCOPED_TRACE(c.what);
    CAdvancedDialog dialog;
    // Each case starts from a complete setup and then spoils one thing, the collection or the id,
    // so a failure points at that one.
    dialog.SetSeries(&collection_, *series);
    dialog.SetSeriesSource(c.collection ? &collection_ : nullptr);
    dialog.Request().seriesId = c.id;
    dialog.show();
    test::Pump(20);
    const QImage shot = test::Grab(dialog.Item(CAdvancedDialog::kPictureId));
    // The right and bottom bounds are exclusive, so this covers the whole picture, and a single
    // pixel of another colour fails.
    EXPECT_EQ(test::CountOther(shot, kGrey, 0, 0, shot.width(), shot.height()), 0);
  }
}

TEST_F(AdvancedDialogTest, Screenshot) {
  // A disc phantom with a ring: the 24-bit values show as their colour bytes.
  FileEntity* series = AddSeries(1, 480, 1, 400.0f, 40.0f, [](int, int c, int r) {
    const int dx = c - 240;
    const int dy = r - 240;
    const int d2 = dx * dx + dy * dy;
    // Squared distances avoid a root. On the middle row, column 441 gives 201 * 201 = 40401 and
    // lies outside; column 430 gives 36100, between 34225 and 40000, and is ring; column 340 is
    // inside and stores 40 + 100 / 4 = 65.
    if (d2 > 200 * 200) return std::int16_t{-1000};
    if (d2 > 185 * 185) return std::int16_t{700};
    return static_cast<std::int16_t>(40 + (c - 240) / 4);
  });
  CAdvancedDialog dialog;
  dialog.SetSeries(&collection_, *series);
  dialog.show();
  test::Pump(30);
  // Only the writing of the picture is checked; its content is for a person to look at.
  EXPECT_TRUE(test::GrabToPng(&dialog, test::ScreenshotDir() + "advanced_dialog.png"));
}

}  // namespace
}  // namespace vx
