/*
 * Checks the images, icons and cursors compiled into the program against the text table that lists
 * the button skins, and checks that Qt's own dialogs are translated. ReadSkins turns the table
 * into records whose ids are then loaded and measured, so a new table row is tested without a
 * change here. Looks are judged from pixels: corner colours, brightness and the weighted centre of
 * the glyph. The last test draws the skins into one picture and checks only that it could be
 * saved.
 */
#include "platform/gui/resources.h"

#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTextStream>

#include <cmath>
#include <vector>

#include "resources/init.h"

namespace {

using namespace platform;

using vx::test::App;

struct SkinLine {
  // The tests index this array by position, so its order has to match the columns of the table.
  int ids[4];  // hover, normal, pressed, disabled
  int width, height;
  QString glyph;
};

// The button table the build drew from.
std::vector<SkinLine> ReadSkins() {
  std::vector<SkinLine> lines;
  QFile file(QStringLiteral(VX_RESOURCES_DIR "/skins.txt"));
  // If the file can't be opened the test fails here but goes on, and the list comes back empty.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QStringList f = line.split(' ', Qt::SkipEmptyParts);
    // Four ids, width, height and glyph make seven fields; shorter lines are skipped without a
    // report, and fields after the seventh are ignored.
    if (f.size() < 7) continue;
    lines.push_back({{f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt()},
                     f[4].toInt(),
                     f[5].toInt(),
                     f[6]});
  }
  return lines;
}

// The strongest channel counts, so a saturated blue is as bright as a white of the same level: (0,
// 0, 200) gives 200, where an average would give 67.
int Brightness(QRgb p) { return std::max({qRed(p), qGreen(p), qBlue(p)}); }

// The centre of the glyph's ink: pixels brighter than the face, weighted by how much.
QPointF InkCentre(const QImage& image) {
  // Two pixels in from the corner lies inside the border, so this samples the plain face.
  const int face = Brightness(image.pixel(2, 2));
  double sx = 0, sy = 0, sw = 0;
  // The outermost pixels are skipped because the border may be brighter than the face and would
  // count as ink.
  for (int y = 1; y < image.height() - 1; ++y)
    for (int x = 1; x < image.width() - 1; ++x) {
      const int w = Brightness(image.pixel(x, y)) - face;
      // Differences up to 8 are taken as face. Above that a pixel pulls by its weight: weight 10
      // at x = 4 and weight 30 at x = 8 give (40 + 240) / 40 = 7.
      if (w > 8) {
        sx += w * x;
        sy += w * y;
        sw += w;
      }
    }
  // With no ink there is nothing to divide by; (-1, -1) lies outside the image and can't be
  // mistaken for a centre.
  return sw > 0 ? QPointF(sx / sw, sy / sw) : QPointF(-1, -1);
}

// The programs' start-up routine makes Qt's own dialogs speak Chinese: the colour dialog's
// title and the file dialog's buttons.
TEST(Resources, QtOwnDialogsSpeakChineseAfterStartUp) {
  App();
  vx::InitResources();
  QColorDialog colour;
  EXPECT_EQ(colour.windowTitle().toStdString(), "选择颜色");
  QFileDialog files(nullptr, "", QDir::tempPath());
  // The native dialog has no Qt widgets to search, so Qt's own version is forced before the button
  // box is looked up.
  files.setOption(QFileDialog::DontUseNativeDialog, true);
  files.setAcceptMode(QFileDialog::AcceptOpen);
  const QDialogButtonBox* box = files.findChild<QDialogButtonBox*>();
  ASSERT_NE(box, nullptr);
  const QPushButton* cancel = box->button(QDialogButtonBox::Cancel);
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text().toStdString(), "取消");
  const QPushButton* open = box->button(QDialogButtonBox::Open);
  ASSERT_NE(open, nullptr);
  // A search rather than a comparison, so the label may carry more than the word, such as a
  // shortcut letter.
  EXPECT_NE(open->text().toStdString().find("打开"), std::string::npos)
      << open->text().toStdString();
}

TEST(Resources, EveryTableEntryIsCompiledInAtItsSize) {
  App();
  vx::InitResources();
  vx::InitResources();  // repeating it is harmless
  const auto skins = ReadSkins();
  // Without this, an unreadable or empty table would leave the loop with nothing to do and the
  // test would pass.
  ASSERT_FALSE(skins.empty());
  for (const SkinLine& s : skins)
    for (int id : s.ids) {
      // Stops at the first missing id, since the checks on its image would only repeat the
      // failure.
      ASSERT_TRUE(HasBitmap(id)) << id;
      const QImage image = LoadBitmap(id);
      EXPECT_EQ(image.format(), QImage::Format_RGB32) << id;
      EXPECT_EQ(image.size(), QSize(s.width, s.height)) << id;
    }
}

TEST(Resources, StatesLookDifferent) {
  App();
  for (const SkinLine& s : ReadSkins()) {
    SCOPED_TRACE(s.glyph.toStdString());
    const QImage hover = LoadBitmap(s.ids[0]), normal = LoadBitmap(s.ids[1]),
                 pressed = LoadBitmap(s.ids[2]), disabled = LoadBitmap(s.ids[3]);
    EXPECT_NE(hover, normal);
    EXPECT_NE(pressed, normal);
    EXPECT_NE(pressed, hover);
    // Flat dark faces: a grey border on the normal one, the accent on hover, a darker face when
    // pressed, and nothing brighter than a dim grey when disabled (unless it is the normal image).
    EXPECT_EQ(normal.pixel(0, 0) & 0xFFFFFF, 0x4A4A4Au);
    // The border must lean clearly to blue: with red at 0x10, blue has to be above 0x50.
    EXPECT_GT(qBlue(hover.pixel(0, 0)), qRed(hover.pixel(0, 0)) + 0x40);
    EXPECT_LT(Brightness(pressed.pixel(2, 2)), Brightness(normal.pixel(2, 2)));
    // A table row may name the normal image again as its disabled one; the limit on brightness
    // can't apply then.
    if (s.ids[3] != s.ids[1]) {
      int brightest = 0;
      for (int y = 0; y < disabled.height(); ++y)
        for (int x = 0; x < disabled.width(); ++x)
          brightest = std::max(brightest, Brightness(disabled.pixel(x, y)));
      EXPECT_LE(brightest, 0x5C);
    } else {
      EXPECT_EQ(disabled, normal);
    }
    // The glyph moves down and right by one pixel when pressed.
    const QPointF shift = InkCentre(pressed) - InkCentre(normal);
    // The tolerance accepts a shift from 0.6 to 1.4, because smoothed edges and the darker pressed
    // face change the pixel weights a little, while a glyph that stays put still fails.
    EXPECT_NEAR(shift.x(), 1.0, 0.4);
    EXPECT_NEAR(shift.y(), 1.0, 0.4);
  }
}

TEST(Resources, MissingIdsGiveNullImagesAndTheArrow) {
  App();
  // Zero, a negative number and both a small and a large unused id: each loader must answer with
  // an empty result, not an error.
  for (int id : {0, -1, 1, 65535}) {
    EXPECT_FALSE(HasBitmap(id)) << id;
    EXPECT_TRUE(LoadBitmap(id).isNull()) << id;
    EXPECT_TRUE(LoadIcon(id).isNull()) << id;
    EXPECT_TRUE(LoadIconImage(id).isNull()) << id;
    EXPECT_FALSE(HasCursor(id)) << id;
    EXPECT_EQ(LoadCursor(id).shape(), Qt::ArrowCursor) << id;
  }
}

TEST(Resources, CursorCarriesItsHotSpot) {
  App();
  const QCursor cross = LoadCursor(9101);
  EXPECT_EQ(cross.shape(), Qt::BitmapCursor);
  EXPECT_EQ(cross.hotSpot(), QPoint(15, 15));
  const QImage image = cross.pixmap().toImage();
  // The size is asserted first because the pixel reads below need an image at least that large.
  ASSERT_EQ(image.size(), QSize(32, 32));
  // Transparent in the corner, white on the arms.
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  // Column 15 is also the hot spot's column, so this pixel lies on the vertical arm above the
  // centre.
  EXPECT_EQ(image.pixel(15, 5), qRgba(255, 255, 255, 255));
}

TEST(Resources, IconKeepsItsTransparency) {
  App();
  EXPECT_FALSE(LoadIcon(128).isNull());
  const QImage icon = LoadIconImage(128);
  ASSERT_EQ(icon.size(), QSize(32, 32));
  EXPECT_EQ(icon.format(), QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(icon.pixel(16, 16)), 255);
}

TEST(Resources, StandardCursorsByNumber) {
  App();
  // The last pair is a number with no standard cursor, which falls back to the arrow.
  const std::pair<int, Qt::CursorShape> cases[] = {
      {IDC_ARROW, Qt::ArrowCursor},    {IDC_CROSS, Qt::CrossCursor},
      {IDC_WAIT, Qt::WaitCursor},      {IDC_SIZEWE, Qt::SizeHorCursor},
      {IDC_SIZENS, Qt::SizeVerCursor}, {IDC_HAND, Qt::PointingHandCursor},
      {IDC_IBEAM, Qt::IBeamCursor},    {12345, Qt::ArrowCursor}};
  for (const auto& [id, shape] : cases) EXPECT_EQ(LoadStandardCursor(id).shape(), shape) << id;
}

// Not a check: all skins side by side, enlarged, for a person to look at.
TEST(Resources, WritesAPreview) {
  App();
  const auto skins = ReadSkins();
  const int scale = 3, gap = 6;
  int width = 0, height = gap;
  for (const SkinLine& s : skins) {
    // Four states side by side, each followed by a gap, after one gap at the left. A skin 20 wide
    // needs 6 + 4 * (60 + 6) = 270 pixels, and the widest skin sets the width.
    width = std::max(width, gap + 4 * (s.width * scale + gap));
    height += s.height * scale + gap;
  }
  // One more row, for the 32-pixel cursor and icon drawn under the skins.
  height += 32 * scale + gap;
  QImage preview(width, height, QImage::Format_RGB32);
  preview.fill(QColor(0x24, 0x24, 0x24));
  QPainter p(&preview);
  int y = gap;
  for (const SkinLine& s : skins) {
    int x = gap;
    for (int id : s.ids) {
      p.drawImage(QRect(x, y, s.width * scale, s.height * scale), LoadBitmap(id));
      x += s.width * scale + gap;
    }
    y += s.height * scale + gap;
  }
  // A mid grey ground lets the cursor's white arms and its transparent parts both show.
  p.fillRect(gap, y, 32 * scale, 32 * scale, QColor(0x80, 0x80, 0x80));
  p.drawPixmap(QRect(gap, y, 32 * scale, 32 * scale), LoadCursor(9101).pixmap());
  p.drawImage(QRect(2 * gap + 32 * scale, y, 32 * scale, 32 * scale), LoadIconImage(128));
  // Ends the painting before the image is saved, while the painter still refers to it.
  p.end();
  EXPECT_TRUE(
      preview.save(QString::fromStdString(vx::test::ScreenshotDir() + "resources_skins.png")));
}

}  // namespace
