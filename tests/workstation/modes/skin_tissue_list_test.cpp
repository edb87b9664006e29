// The skin-graft dialog's tissue list without a window: rows, colours, hit zones, paging, the
// clicks' table changes and the drawing; the band snap; the projection of vessel labels onto the
// skin; the screenshot's UIDs and [DicomInfo] keys; the DICOM maker started through a stub.
#include "workstation/modes/skin_tissue_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/draw/color.h"
#include "platform/gui/msgbox.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "shared/utility.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "workstation/modes/skin_graft_dialog.h"
#include "workstation/render/transfer_function.h"
#include "workstation/shell/tridex_config.h"

namespace vx::tridex {
namespace {

QRgb Rgb32(int r, int g, int b) { return qRgb(r, g, b); }

class SkinTissueListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vx::test::App();
    InitIndexTables();
    std::fill(std::begin(IndexSlotEnabled), std::end(IndexSlotEnabled), 1);
    list_.ResetRows();
    list_.ApplyStartNamesAndColours();
    list_.SetClientSize(200, 250);  // rows of 20 pixels, 10 pixels left below the twelfth
  }
  SkinTissueList list_;
};

TEST(SkinTissueArithmetic, BandSnapOffsetTable) {
  const struct {
    float x, offset;
  } cases[] = {{-2300, -100}, {-1700, -100}, {-2120, -30}, {-2080, -30}, {-2000, 0},
               {-2200, 0},    {-1800, 0},    {-2160, -10}, {-1960, -10}, {-2201, -1}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(BandSnapOffset(c.x), c.offset) << c.x;
}

TEST(SkinTissueArithmetic, RowValues) {
  EXPECT_EQ(TissueIndexValues(0), std::vector<int>{3});
  EXPECT_EQ(TissueIndexValues(1), (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(TissueIndexValues(2), std::vector<int>{4});
  EXPECT_EQ(TissueIndexValues(3), std::vector<int>{11});
  EXPECT_EQ(TissueIndexValues(23), std::vector<int>{31});
  EXPECT_TRUE(TissueIndexValues(24).empty());
  EXPECT_TRUE(TissueIndexValues(-1).empty());
}

TEST_F(SkinTissueListTest, StartRowsAndColours) {
  EXPECT_EQ(list_.Row(0).name, "皮肤外侧");
  EXPECT_EQ(list_.Row(1).name, "皮肤");
  EXPECT_EQ(list_.Row(2).name, "皮肤内侧");
  EXPECT_EQ(list_.Row(3).name, "血管1");
  EXPECT_EQ(list_.Row(23).name, "血管21");
  EXPECT_EQ(list_.Row(0).colour, 0x010101u);
  EXPECT_EQ(list_.Row(1).colour, 0x27F5F2u);
  EXPECT_EQ(list_.Row(2).colour, 0x239493u);
  for (int r = 0; r < 24; ++r) EXPECT_EQ(list_.Row(r).projectionMark, r < 3 ? -1 : 0) << r;
  // Every vessel value carries the vessel colour (not the entries 4..24 the rows' numbers give),
  // and entry 4 the inside colour.
  for (int v = 11; v <= 31; ++v) EXPECT_EQ(IndexColorTable[std::size_t(v)], 0xFF7837u) << v;
  EXPECT_EQ(IndexColorTable[2], 0x27F5F2u);
  EXPECT_EQ(IndexColorTable[3], 0x010101u);
  EXPECT_EQ(IndexColorTable[4], 0x239493u);
  EXPECT_NE(IndexColorTable[32], 0xFF7837u);
  list_.MarkSkinLayersExtracted();
  EXPECT_EQ(list_.Row(0).shown, 0);
  EXPECT_EQ(list_.Row(1).shown, 0);
  EXPECT_EQ(list_.Row(2).shown, 1);
  for (int v : {1, 2, 3}) EXPECT_EQ(IndexSlotEnabled[v], 0) << v;
  EXPECT_EQ(IndexSlotEnabled[4], 1);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(list_.Row(r).hasResult, 1);
}

TEST_F(SkinTissueListTest, HitZonesAndPages) {
  const struct {
    int x, y, row, zone;
  } cases[] = {{0, 5, 0, 4},     {1, 5, 0, 2},    {20, 25, 1, 2},  {21, 25, 1, 4},
               {180, 45, 2, 4},  {181, 45, 2, 6}, {199, 45, 2, 6}, {200, 45, 2, 4},
               {50, 239, 11, 4}, {50, 245, 12, 4}};
  for (const auto& c : cases) {
    const SkinTissueList::Hit hit = list_.HitTest({c.x, c.y});
    EXPECT_EQ(hit.row, c.row) << c.x << "," << c.y;
    EXPECT_EQ(hit.zone, c.zone) << c.x << "," << c.y;
    EXPECT_EQ(list_.LastZone(), c.zone);
  }
  EXPECT_FALSE(list_.PreviousPage());
  EXPECT_EQ(list_.FirstRow(), 0);
  EXPECT_TRUE(list_.NextPage());
  EXPECT_EQ(list_.FirstRow(), 12);
  EXPECT_FALSE(list_.NextPage());
  EXPECT_EQ(list_.FirstRow(), 12);
  // The pixels below the twelfth row of the second page hold no row: no selection.
  list_.SetSelected(14);
  EXPECT_EQ(list_.LeftClick({50, 245}).row, -1);
  EXPECT_EQ(list_.Selected(), -1);
  EXPECT_TRUE(list_.PreviousPage());
}

TEST_F(SkinTissueListTest, ClicksChangeTheRows) {
  // The number of row 1 switches 1, 2 and 5 together.
  list_.LeftClick({10, 25});
  EXPECT_EQ(list_.Row(1).shown, 0);
  for (int v : {1, 2, 5}) EXPECT_EQ(IndexSlotEnabled[v], 0) << v;
  EXPECT_EQ(IndexSlotEnabled[3], 1);
  EXPECT_EQ(list_.Selected(), 1);
  list_.LeftClick({10, 25});
  for (int v : {1, 2, 5}) EXPECT_EQ(IndexSlotEnabled[v], 1) << v;
  // The right cell of rows 0..2 never takes a mark; a vessel's toggles.
  for (int r = 0; r < 3; ++r) {
    list_.LeftClick({190, r * 20 + 5});
    EXPECT_EQ(list_.Row(r).projectionMark, -1) << r;
  }
  list_.LeftClick({190, 3 * 20 + 5});
  EXPECT_EQ(list_.Row(3).projectionMark, 1);
  list_.LeftClick({190, 3 * 20 + 5});
  EXPECT_EQ(list_.Row(3).projectionMark, 0);
  // The name changes nothing but the selection.
  list_.LeftClick({90, 4 * 20 + 5});
  EXPECT_EQ(list_.Selected(), 4);
  EXPECT_EQ(list_.Row(4).shown, 1);
  // A right click selects; below the rows it changes nothing.
  list_.NextPage();
  EXPECT_EQ(list_.RightClick({90, 5}).row, 12);
  EXPECT_EQ(list_.Selected(), 12);
  EXPECT_EQ(list_.RightClick({90, 245}).row, -1);
  EXPECT_EQ(list_.Selected(), 12);
  const int items[] = {2, 3, 3, 5, 5};
  for (int r = 0; r < 5; ++r) EXPECT_EQ(SkinTissueList::MenuItemsFor(r), items[r]) << r;
}

TEST_F(SkinTissueListTest, DrawingShowsSelectionSwatchAndMark) {
  list_.MarkSkinLayersExtracted();
  list_.SetSelected(2);
  list_.Row(5).hasResult = 1;
  list_.Row(5).projectionMark = 1;
  list_.Row(6).colour = 0xFF0000;  // as "修改2D配色" stores pure red
  QImage target(200, 250, QImage::Format_RGB32);
  {
    platform::DrawDC dc(target);
    list_.Draw(dc);
  }
  EXPECT_EQ(target, list_.Image());
  const QImage& image = list_.Image();
  EXPECT_EQ(image.pixel(100, 2 * 20 + 10) & 0xFFFFFF, Rgb32(89, 102, 120) & 0xFFFFFF);
  EXPECT_EQ(image.pixel(100, 1 * 20 + 10) & 0xFFFFFF, Rgb32(50, 50, 50) & 0xFFFFFF);
  // Without the 2D switch no swatch; the "C" of row 5 in the lit colour.
  EXPECT_EQ(image.pixel(195, 6 * 20 + 10) & 0xFFFFFF, Rgb32(50, 50, 50) & 0xFFFFFF);
  auto countLit = [&](int row) {
    int lit = 0;
    for (int y = row * 20 + 1; y < row * 20 + 20; ++y)
      for (int x = 181; x < 199; ++x) {
        // Anti-aliased glyphs: count the pixels well into the lit cyan.
        const QRgb p = image.pixel(x, y);
        lit += qGreen(p) > 150 && qBlue(p) > 150 && qRed(p) < 120;
      }
    return lit;
  };
  EXPECT_GT(countLit(5), 5);
  EXPECT_EQ(countLit(4), 0);  // no result: no "C"
  list_.SetColourShown(true);
  QImage again(200, 250, QImage::Format_RGB32);
  {
    platform::DrawDC dc(again);
    list_.Draw(dc);
  }
  EXPECT_EQ(again.pixel(195, 6 * 20 + 10) & 0xFFFFFF, 0xFF0000u);
  EXPECT_TRUE(
      again.save(QString::fromStdString(vx::test::ScreenshotDir() + "skin_tissue_list.png")));
}

// Labels of a w x h x n box: `vessel` where tube(x, y, z), skin on the box's faces, 4 inside.
std::vector<std::uint8_t> Box(int w, int h, int n, const std::function<bool(int, int, int)>& tube) {
  std::vector<std::uint8_t> labels(std::size_t(w) * h * n, 4);
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t& l = labels[(std::size_t(z) * h + y) * w + x];
        if (x == 0 || y == 0 || x == w - 1 || y == h - 1) l = 1;
        if (tube(x, y, z)) l = 11;
      }
  return labels;
}

TEST(SkinProjection, AlongTheViewAxisMarksTheSkinOverTheVessel) {
  const int w = 12, h = 10, n = 6;
  auto tube = [](int x, int y, int) { return x >= 4 && x <= 5 && y >= 3 && y <= 6; };
  // Rows of the view matrices (column-major): identity looks along z; rows (x, z) along y.
  const float alongZ[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float alongY[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  const float alongX[16] = {0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  const struct {
    const float* m;
    bool (*expected)(int x, int y, int z);
  } cases[] = {
      // Along z the tube's columns cover only inside voxels: the skin faces are all in x or y.
      {alongZ, [](int, int, int) { return false; }},
      // Along y the faces y = 0 and y = h - 1 over the tube's x (4, 5) are marked.
      {alongY, [](int x, int, int) { return x >= 4 && x <= 5; }},
      // Along x the faces x = 0 and x = w - 1 over the tube's y (3..6).
      {alongX, [](int, int y, int) { return y >= 3 && y <= 6; }},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> labels = Box(w, h, n, tube);
    const std::vector<std::uint8_t> before = labels;
    const int marked = ProjectLabelsOntoSkin(labels, w, h, n, c.m, {11});
    int expectedCount = 0;
    for (int z = 0; z < n; ++z)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const std::size_t i = (std::size_t(z) * h + y) * w + x;
          const bool mark = before[i] == 1 && c.expected(x, y, z);
          expectedCount += mark;
          EXPECT_EQ(labels[i], mark ? 8 : before[i]) << x << "," << y << "," << z;
        }
    EXPECT_EQ(marked, expectedCount);
  }
  // No vessel value, or the skin value itself, marks nothing.
  std::vector<std::uint8_t> labels = Box(w, h, n, tube);
  EXPECT_EQ(ProjectLabelsOntoSkin(labels, w, h, n, alongY, {}), 0);
  EXPECT_EQ(ProjectLabelsOntoSkin(labels, w, h, n, alongY, {1}), 0);
  EXPECT_EQ(ProjectLabelsOntoSkin(labels, w, h, n, alongY, {12}), 0);
  EXPECT_EQ(ProjectLabelsOntoSkin(labels, w, h, n, nullptr, {11}), 0);
}

TEST(ScreenshotUids, CheckTable) {
  const struct {
    const char* uid;
    bool valid;
  } cases[] = {{"1.2.3", true},         {"1.2.840.10008.1.2", true},
               {"0.1", true},           {"1.2.3.  1", false},
               {"1.2.9.090507", false}, {"1.2.-1", false},
               {"1..2", false},         {".1.2", false},
               {"1.2.", false},         {"", false},
               {"1.2a", false},         {"2.25.1", true}};
  for (const auto& c : cases) EXPECT_EQ(IsValidDicomUid(c.uid), c.valid) << c.uid;
  // 64 characters at most.
  EXPECT_TRUE(IsValidDicomUid("1." + std::string(62, '1')));
  EXPECT_FALSE(IsValidDicomUid("1." + std::string(63, '1')));
}

TEST(ScreenshotUids, RandomRootsAreValidAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string uid = RandomUuidUid();
    EXPECT_EQ(uid.rfind("2.25.", 0), 0u) << uid;
    EXPECT_TRUE(IsValidDicomUid(uid)) << uid;
    // Room for the longest UID a run derives from it (".2." and a ten-digit counter).
    EXPECT_LE(uid.size() + 13, 64u) << uid;
    EXPECT_TRUE(seen.insert(uid).second) << uid;
  }
}

// Two shots of one run share the series UID and get an instance UID each, each in a file of its
// own that holds the description's other keys; another run of the same series (another root)
// repeats none of them. The description itself is never changed. Every UID is valid at any
// counter.
TEST(ScreenshotUids, DicomInfoKeysOfTwoShotsAndTwoRuns) {
  vx::test::App();
  vx::test::TempDir dir("vx_skin_info_");
  const std::string path = dir.Path() + "volume.ini";
  const std::string body =
      "[DicomInfo]\nMediaStorageSOPInstanceUID=1.2.3\nSeriesInstanceUID=1.2.9\n"
      "PatientName=Zhang\n[Other]\nKey=1\n";
  std::ofstream(path) << body;
  auto key = [](const std::string& ini, const char* name) {
    return platform::GetPrivateProfileString("DicomInfo", name, "-", ini);
  };
  auto identity = [&](const std::string& description, const std::string& root) {
    int error = -1;
    const std::string made = WriteScreenshotIdentity(description, root, error);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(made.empty());
    return made;
  };
  std::set<std::string> instances, files;
  std::set<std::string> seriesOfRuns;
  for (int run = 0; run < 2; ++run) {
    ScreenshotCounter = 1;
    const std::string root = RandomUuidUid();
    std::string seriesOfRun;
    for (int shot = 1; shot <= 2; ++shot) {
      const std::string made = identity(path, root);
      EXPECT_TRUE(files.insert(made).second) << made << " was handed out twice";
      EXPECT_EQ(vx::GetFileFolder(made), dir.Path());
      EXPECT_EQ(key(made, "InstanceNumber"), std::to_string(shot));
      const std::string instance = key(made, "MediaStorageSOPInstanceUID2");
      const std::string series = key(made, "SeriesInstanceUID2");
      EXPECT_TRUE(IsValidDicomUid(instance)) << instance;
      EXPECT_TRUE(IsValidDicomUid(series)) << series;
      EXPECT_NE(instance, "1.2.3") << "the source's own UID";
      EXPECT_NE(series, "1.2.9");
      EXPECT_TRUE(instances.insert(instance).second) << instance;
      if (shot == 1) seriesOfRun = series;
      EXPECT_EQ(series, seriesOfRun) << "one series per run";
      EXPECT_NE(series, instance);
      EXPECT_EQ(key(made, "PatientName"), "Zhang");
      EXPECT_EQ(platform::GetPrivateProfileString("Other", "Key", "", made), "1");
    }
    EXPECT_TRUE(seriesOfRuns.insert(seriesOfRun).second) << seriesOfRun;
    EXPECT_EQ(ScreenshotCounter, 3);
  }
  // The description shared by every shot and workstation is as it was.
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), body);
  // A high counter stays valid; a description without UIDs gets the number only.
  ScreenshotCounter = 2000000000;
  EXPECT_TRUE(IsValidDicomUid(key(identity(path, RandomUuidUid()), "MediaStorageSOPInstanceUID2")));
  const std::string bare = dir.Path() + "bare.ini";
  std::ofstream(bare) << "[DicomInfo]\nPatientName=Li\n";
  ScreenshotCounter = 1001;
  const std::string made = identity(bare, RandomUuidUid());
  EXPECT_EQ(key(made, "InstanceNumber"), "1001");
  EXPECT_EQ(key(made, "MediaStorageSOPInstanceUID2"), "-");
  EXPECT_EQ(key(made, "SeriesInstanceUID2"), "-");
  // A description that cannot be read gives no file, says why, and keeps the counter.
  int error = 0;
  EXPECT_TRUE(WriteScreenshotIdentity(dir.Path() + "missing.ini", "2.25.1", error).empty());
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(ScreenshotCounter, 1002);
  ScreenshotCounter = 1;
}

// A stub maker that writes its arguments, one a line, next to itself.
std::string WriteStubMaker(const std::string& folder) {
  const std::string path = folder + "Sliceforge";
  std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << folder
                      << "args.txt.part\"\nmv \"" << folder << "args.txt.part\" \"" << folder
                      << "args.txt\"\n";
  chmod(path.c_str(), 0755);
  return path;
}

std::vector<std::string> WaitForArgs(const std::string& folder) {
  const std::string file = folder + "args.txt";
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(file);
    if (in) {
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      return lines;
    }
    vx::test::Pump(20);
  }
  return {};
}

TEST(DicomMaker, StartedWithItsArgumentsOrMissing) {
  vx::test::App();
  vx::test::TempDir dir("vx_skin_maker_");
  const std::string data = dir.Path() + "my data/";
  ASSERT_TRUE(platform::MakeFolders(data));
  const std::string description = data + "vol ume.ini";
  // The picture where the user keeps pictures: the DICOM goes beside it.
  const std::string pictures = dir.Path() + "my pictures/";
  ASSERT_TRUE(platform::MakeFolders(pictures));
  const std::string bitmap = pictures + "Voxamo_1.bmp";
  std::vector<std::string> messages;
  platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
    messages.emplace_back(text);
    return platform::IDOK;
  });
  // Missing: the message, no start.
  EXPECT_EQ(StartDicomMaker(dir.Path(), description, bitmap, nullptr), 2);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "DICOM文件制作程序不存在");
  WriteStubMaker(dir.Path());
  std::string target;
  EXPECT_GT(StartDicomMaker(dir.Path(), description, bitmap, nullptr, &target), 31);
  const std::vector<std::string> args = WaitForArgs(dir.Path());
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], description);  // blanks kept: no shell split them
  EXPECT_EQ(args[1], bitmap);
  EXPECT_EQ(args[2].rfind(pictures + "Voxamo", 0), 0u);
  EXPECT_EQ(args[2].size(), (pictures + "Voxamo").size() + 14 + 4);
  EXPECT_EQ(args[2], target);
  EXPECT_EQ(args[2].substr(args[2].size() - 4), ".dcm");
  EXPECT_EQ(messages.size(), 1u);
  platform::SetMessageBoxResponder({});
}

}  // namespace
}  // namespace vx::tridex
