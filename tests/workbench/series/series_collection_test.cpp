// Series built from DICOM files generated as bytes: joining, adding images,
// slice order, the owner's notices and the loader thread beside the UI.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <openjpeg.h>
#include <stdlib.h>
#include <sys/stat.h>
#include "tests/workbench/series/j2k_test_encoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "tests/support/dicom_files.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"
#include "workbench/series/batch_handoff.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"

namespace {

using vx::FileEntity;
using vx::SeriesCollection;

using vx::test::El;
using vx::test::Item;
using vx::test::U16;
using vx::test::U32;
using vx::test::Us;

struct Slice {
  std::string syntax = "1.2.840.10008.1.2.1";
  std::string modality = "CT";
  std::string seriesUid = "1.2.826.0.1.7";
  std::string echo, acquisition, tilt, frames, bValue;
  std::string patientName, patientId;
  std::string instance = "1";
  std::string position = "0\\0\\0";
  std::string orientation = "1\\0\\0\\0\\1\\0";
  std::string spacing = "0.5\\0.5";
  int rows = 4, columns = 4, bits = 16, samples = 1;
  // When set, Rows, Columns and Samples per Pixel as IS texts instead, for values US cannot hold.
  std::string rowsText, columnsText, samplesText;
  std::string windowWidth, windowCentre;
  std::string pixels;  // native pixel data; filled with `fill` when empty
  std::uint8_t fill = 0;
  std::vector<std::string> fragments;  // encapsulated pixel data when not empty
};

std::string Build(const Slice& s) {
  std::string b = std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", s.syntax);
  b += El(0x0008, 0x0060, "CS", s.modality);
  if (!s.patientName.empty()) b += El(0x0010, 0x0010, "PN", s.patientName);
  if (!s.patientId.empty()) b += El(0x0010, 0x0020, "LO", s.patientId);
  if (!s.echo.empty()) b += El(0x0018, 0x0086, "IS", s.echo);
  if (!s.tilt.empty()) b += El(0x0018, 0x1120, "DS", s.tilt);
  if (!s.bValue.empty()) b += El(0x0018, 0x9087, "DS", s.bValue);
  if (!s.seriesUid.empty()) b += El(0x0020, 0x000E, "UI", s.seriesUid);
  if (!s.acquisition.empty()) b += El(0x0020, 0x0012, "IS", s.acquisition);
  if (!s.instance.empty()) b += El(0x0020, 0x0013, "IS", s.instance);
  if (!s.position.empty()) b += El(0x0020, 0x0032, "DS", s.position);
  if (!s.orientation.empty()) b += El(0x0020, 0x0037, "DS", s.orientation);
  auto count = [](std::uint16_t e, int value, const std::string& text) {
    return text.empty() ? Us(0x0028, e, value) : El(0x0028, e, "IS", text);
  };
  b += count(0x0002, s.samples, s.samplesText);
  if (!s.frames.empty()) b += El(0x0028, 0x0008, "IS", s.frames);
  b += count(0x0010, s.rows, s.rowsText) + count(0x0011, s.columns, s.columnsText);
  b += El(0x0028, 0x0030, "DS", s.spacing);
  b += Us(0x0028, 0x0100, s.bits) + Us(0x0028, 0x0103, 0);
  if (!s.windowCentre.empty()) b += El(0x0028, 0x1050, "DS", s.windowCentre);
  if (!s.windowWidth.empty()) b += El(0x0028, 0x1051, "DS", s.windowWidth);
  if (!s.fragments.empty()) {
    b += U16(0x7FE0) + U16(0x0010) + "OB" + std::string(2, '\0') + U32(0xFFFFFFFF) +
         Item(0xE000, "");
    for (std::string f : s.fragments) {
      if (f.size() % 2) f += '\0';
      b += Item(0xE000, f);
    }
    return b + Item(0xE0DD, "");
  }
  std::string pixels = s.pixels;
  if (pixels.empty()) {
    const int count = std::max(1, std::atoi(s.frames.c_str()));
    pixels.assign(static_cast<std::size_t>(s.rows * s.columns * s.samples * s.bits / 8 * count),
                  static_cast<char>(s.fill));
  }
  return b + El(0x7FE0, 0x0010, "OW", pixels);
}

// Lossless J2K code stream of a 16-bit grey frame filled with one value.
std::string EncodeJ2k(int width, int height, std::uint16_t value) {
  vx::test::Picture p;
  p.width = static_cast<std::uint32_t>(width);
  p.height = static_cast<std::uint32_t>(height);
  p.precision = 16;
  p.colourSpace = OPJ_CLRSPC_GRAY;
  p.planes.assign(1, std::vector<std::int32_t>(static_cast<std::size_t>(width * height), value));
  const vx::test::Bytes bytes = vx::test::Encode(p);
  return std::string(bytes.begin(), bytes.end());
}

// Records every notice, in order.
class Owner : public platform::MessageTarget {
 public:
  struct Notice {
    std::uint32_t msg;
    std::uintptr_t w;
    std::intptr_t l;
    bool operator==(const Notice&) const = default;
  };
  std::vector<Notice> notices;
  std::function<void()> onNotice;
  intptr_t OnMessage(uint32_t msg, uintptr_t w, intptr_t l) override {
    notices.push_back({msg, w, l});
    if (onNotice) onNotice();
    return 0;
  }
};

class SeriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vx::test::App();
    ASSERT_TRUE(dir_.Ok());
    root_ = dir_.Path();
    root_.pop_back();  // the tests add "/" themselves
    saved_ = vx::Settings();
    vx::Settings().TempSavePath = root_ + "/temp/";
    vx::Settings().DumpFilenameToIni = 0;
    vx::Settings().EnableSignDialog = 0;
  }
  void TearDown() override { vx::Settings() = saved_; }
  std::string Write(const std::string& relative, const std::string& bytes) {
    const std::string path = root_ + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  std::string Add(SeriesCollection& c, const std::string& relative, const Slice& s) {
    const std::string path = Write(relative, Build(s));
    EXPECT_EQ(c.AddFile(path), 0) << relative;
    return path;
  }

  vx::test::TempDir dir_{"vx_series_"};
  std::string root_;
  vx::WorkbenchSettings saved_;
};

std::string Position(float x, float y, float z) { return platform::Format("%g\\%g\\%g", x, y, z); }

// A phantom of ten axial slices offered in shuffled order comes out in one
// series ordered from the highest slice down, with one new-series notice.
TEST_F(SeriesTest, ShuffledPhantomSeriesIsOrderedAlongTheNormal) {
  Owner owner;
  SeriesCollection c(&owner);
  std::vector<int> order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (int k : order) {
    Slice s;
    s.position = Position(-100.0f, -120.0f, 2.5f * k);
    s.instance = std::to_string(10 - k);
    s.fill = static_cast<std::uint8_t>(k);
    Add(c, platform::Format("ct/%d.dcm", k), s);
  }
  c.FinishAll();

  ASSERT_EQ(c.GetCount(), 1);
  FileEntity* e = c.GetAt(0);
  ASSERT_EQ(e->GetImageCount(), 10);
  EXPECT_EQ(e->GetSize()[2], 10);
  EXPECT_EQ(e->GetSize()[0], 4);
  EXPECT_EQ(e->CanBuildVolume(), 1);
  for (int i = 0; i < 10; ++i) {
    const vx::SeriesImageRecord* r = e->GetImage(i);
    EXPECT_EQ(r->pixels.data[0], 9 - i) << i;
    EXPECT_EQ(r->orderIndex, i);
    EXPECT_EQ(r->flags, 0x3Fu);
    EXPECT_EQ(e->GetFileFrameIndex(i), i);
    EXPECT_EQ(e->GetImagePath(i), root_ + platform::Format("/ct/%d.dcm", 9 - i));
  }
  EXPECT_EQ(e->GetImagePath(10), "");
  EXPECT_EQ(e->GetFileFrameIndex(10), 10);
  EXPECT_FLOAT_EQ(e->GetOrientation()[8], 1.0f);
  EXPECT_FLOAT_EQ(e->origin[0], -100.0f);
  EXPECT_FLOAT_EQ(e->origin[1], -120.0f);
  EXPECT_FLOAT_EQ(e->origin[2], 0.0f);
  EXPECT_FLOAT_EQ(e->GetSpacing()[0], 0.5f);
  EXPECT_EQ(e->IsEmpty(), 0);
  EXPECT_EQ(e->GetModalityCode(), 0);
  EXPECT_EQ(e->GetSeriesUid(), "1.2.826.0.1.7");
  EXPECT_EQ(e->IsExternallyDecoded(), 1);

  ASSERT_EQ(owner.notices.size(), 11u);
  EXPECT_EQ(owner.notices[0], (Owner::Notice{vx::WM_SERIES_ADDED, 0, 1}));
  for (int i = 1; i <= 10; ++i)
    EXPECT_EQ(owner.notices[i], (Owner::Notice{vx::WM_IMAGE_ADDED, 0, i}));
}

// Positions and spacings longer than the standard's 16 bytes, as pydicom and other writers in
// the field produce them (17 to 19 characters), still build a volume with its true geometry.
TEST_F(SeriesTest, LongDecimalTextsKeepTheGeometry) {
  Owner owner;
  SeriesCollection c(&owner);
  constexpr int kSlices = 6;
  for (int k = 0; k < kSlices; ++k) {
    Slice s;
    // 17, 18 and 19 characters in turn; the z step is 1.5 mm from -17.6.
    const int decimals = 13 + k % 3;
    const std::string z = platform::Format("%.*f", decimals, -17.6 + 1.5 * k);
    ASSERT_GE(z.size(), 17u);
    ASSERT_LE(z.size(), 19u);
    s.position = "-33.599999999999994\\-120.40000000000001\\" + z;
    s.spacing = "0.48828125000000006\\0.48828125000000006 ";
    s.instance = std::to_string(k + 1);
    s.fill = static_cast<std::uint8_t>(k);
    Add(c, platform::Format("long/%d.dcm", k), s);
  }
  c.FinishAll();

  ASSERT_EQ(c.GetCount(), 1);
  FileEntity* e = c.GetAt(0);
  ASSERT_EQ(e->GetImageCount(), kSlices);
  EXPECT_EQ(e->CanBuildVolume(), 1);
  EXPECT_NEAR(e->origin[0], -33.6f, 1e-4f);
  EXPECT_NEAR(e->origin[1], -120.4f, 1e-4f);
  EXPECT_NEAR(e->origin[2], -17.6f, 1e-4f);
  const std::array<float, 3> spacing = e->GetSpacing();
  EXPECT_NEAR(spacing[0], 0.48828125f, 1e-6f);
  EXPECT_NEAR(spacing[1], 0.48828125f, 1e-6f);
  EXPECT_NEAR(spacing[2], 1.5f, 1e-4f);
  for (int i = 0; i < kSlices; ++i)
    EXPECT_NE(e->GetImage(i)->flags & vx::kImagePositionSet, 0u) << i;
}

TEST_F(SeriesTest, InterleavedSeriesAreKeptApart) {
  Owner owner;
  SeriesCollection c(&owner);
  for (int k = 0; k < 6; ++k) {
    Slice s;
    s.seriesUid = k % 2 ? "1.2.3.2" : "1.2.3.1";
    s.position = Position(0, 0, static_cast<float>(k));
    Add(c, platform::Format("mixed/%d.dcm", k), s);
  }
  ASSERT_EQ(c.GetCount(), 2);
  EXPECT_EQ(c.GetAt(0)->GetId(), 0);
  EXPECT_EQ(c.GetAt(1)->GetId(), 1);
  EXPECT_EQ(c.GetAt(0)->GetImageCount(), 3);
  EXPECT_EQ(c.GetAt(1)->GetImageCount(), 3);
  EXPECT_EQ(c.GetAt(1)->GetImagePath(0), root_ + "/mixed/1.dcm");
  EXPECT_EQ(owner.notices[2], (Owner::Notice{vx::WM_SERIES_ADDED, 1, 2}));
}

// Each case offers two files; `second` changes the second one.
struct JoinCase {
  const char* name;
  void (*first)(Slice&);
  void (*second)(Slice&);
  const char* secondFolder;
  int seriesCount;
};

TEST_F(SeriesTest, JoinRule) {
  const JoinCase cases[] = {
      {"same series", [](Slice&) {}, [](Slice& s) { s.position = "0\\0\\5"; }, "a", 1},
      {"other folder", [](Slice&) {}, [](Slice& s) { s.position = "0\\0\\5"; }, "b", 2},
      {"folder case", [](Slice&) {}, [](Slice& s) { s.position = "0\\0\\5"; }, "A", 2},
      {"other uid", [](Slice&) {}, [](Slice& s) { s.seriesUid = "1.2.826.0.1.70"; }, "a", 2},
      {"acquisition, other position", [](Slice& s) { s.acquisition = "1"; },
       [](Slice& s) {
         s.acquisition = "2";
         s.position = "0\\0\\5";
       },
       "a", 1},
      {"acquisition, same position", [](Slice& s) { s.acquisition = "1"; },
       [](Slice& s) { s.acquisition = "2"; }, "a", 2},
      {"same acquisition, same position", [](Slice& s) { s.acquisition = "1"; },
       [](Slice& s) { s.acquisition = "1"; }, "a", 1},
      {"mr echoes",
       [](Slice& s) {
         s.modality = "MR";
         s.echo = "1";
       },
       [](Slice& s) {
         s.modality = "MR";
         s.echo = "2";
         s.position = "0\\0\\5";
       },
       "a", 2},
      {"mr without echo",
       [](Slice& s) {
         s.modality = "MR";
         s.echo = "1";
       },
       [](Slice& s) {
         s.modality = "MR";
         s.position = "0\\0\\5";
       },
       "a", 1},
      {"ct echoes", [](Slice& s) { s.echo = "1"; },
       [](Slice& s) {
         s.echo = "2";
         s.position = "0\\0\\5";
       },
       "a", 1},
      {"b-values", [](Slice& s) { s.bValue = "500"; },
       [](Slice& s) {
         s.bValue = "1000";
         s.position = "0\\0\\5";
       },
       "a", 2},
      {"same b-value", [](Slice& s) { s.bValue = "500"; },
       [](Slice& s) {
         s.bValue = "500.0";
         s.position = "0\\0\\5";
       },
       "a", 1},
      {"xa", [](Slice& s) { s.modality = "xa"; },
       [](Slice& s) {
         s.modality = "XA";
         s.position = "0\\0\\5";
       },
       "a", 2},
      // One patient per series, whatever UIDs anonymised files share.
      {"other patient ID",
       [](Slice& s) {
         s.patientName = "PAT^ALPHA";
         s.patientId = "A1";
       },
       [](Slice& s) {
         s.patientName = "PAT^ALPHA";
         s.patientId = "B2";
         s.position = "0\\0\\5";
       },
       "a", 2},
      // One ID given to two names (an archive that reuses IDs): the names tell them apart, so
      // that no one's images show under another's name.
      {"one patient ID, two names",
       [](Slice& s) {
         s.patientName = "PAT^ALPHA";
         s.patientId = "A1";
       },
       [](Slice& s) {
         s.patientName = "PAT^ALPHA^X";
         s.patientId = "A1";
         s.position = "0\\0\\5";
       },
       "a", 2},
      {"no IDs, other name", [](Slice& s) { s.patientName = "PAT^ALPHA"; },
       [](Slice& s) {
         s.patientName = "PAT^BRAVO";
         s.position = "0\\0\\5";
       },
       "a", 2},
      {"an ID and none", [](Slice& s) { s.patientName = "PAT^ALPHA"; },
       [](Slice& s) {
         s.patientName = "PAT^ALPHA";
         s.patientId = "A1";
         s.position = "0\\0\\5";
       },
       "a", 2},
      {"other size", [](Slice&) {},
       [](Slice& s) {
         s.rows = s.columns = 8;
         s.position = "0\\0\\5";
       },
       "a", 2},
  };
  for (const JoinCase& jc : cases) {
    SeriesCollection c;
    Slice one, two;
    jc.first(one);
    jc.second(two);
    Add(c, std::string(jc.name) + "/a/1.dcm", one);
    Add(c, std::string(jc.name) + "/" + jc.secondFolder + "/2.dcm", two);
    EXPECT_EQ(c.GetCount(), jc.seriesCount) << jc.name;
    if (jc.seriesCount == 2 && c.GetCount() == 2) {
      EXPECT_EQ(c.GetAt(1)->GetId(), 1) << jc.name;
    }
  }
}

// Files without a series UID form one series of their own; the series is
// announced once and keeps the identity of its first file.
TEST_F(SeriesTest, FilesWithoutSeriesUidJoinEachOtherOnly) {
  Owner owner;
  SeriesCollection c(&owner);
  Slice bare;
  bare.seriesUid = "";
  Add(c, "n/1.dcm", bare);
  bare.position = "0\\0\\1";
  Add(c, "n/2.dcm", bare);
  Slice other;
  other.rows = other.columns = 8;
  Add(c, "n/3.dcm", other);
  ASSERT_EQ(c.GetCount(), 2);
  EXPECT_EQ(c.GetAt(0)->GetImageCount(), 2);
  EXPECT_EQ(c.GetAt(0)->IsEmpty(), 0);
  EXPECT_EQ(c.GetAt(0)->GetSize()[0], 4);
  EXPECT_EQ(c.GetAt(1)->GetImageCount(), 1);
  ASSERT_EQ(owner.notices.size(), 5u);
  EXPECT_EQ(owner.notices[2].msg, vx::WM_IMAGE_ADDED);
  EXPECT_EQ(owner.notices[3], (Owner::Notice{vx::WM_SERIES_ADDED, 1, 2}));
}

TEST_F(SeriesTest, SameFileTwiceKeepsOneImageAndTellsTwice) {
  Owner owner;
  SeriesCollection c(&owner);
  const std::string path = Write("x/1.dcm", Build(Slice{}));
  EXPECT_EQ(c.AddFile(path), 0);
  EXPECT_EQ(c.AddFile(path), 0);
  EXPECT_EQ(c.GetAt(0)->GetImageCount(), 1);
  ASSERT_EQ(owner.notices.size(), 3u);
  EXPECT_EQ(owner.notices[1], (Owner::Notice{vx::WM_IMAGE_ADDED, 0, 1}));
  EXPECT_EQ(owner.notices[2], (Owner::Notice{vx::WM_IMAGE_ADDED, 0, 1}));
}

// Two patients whose anonymised files share the series UID, interleaved along z: a series each,
// each holding its own patient's pixels under its own name.
TEST_F(SeriesTest, TwoPatientsOfOneSeriesUidMakeTwoSeries) {
  SeriesCollection c;
  for (int z = 0; z < 6; ++z) {
    Slice s;
    const bool alpha = z % 2 == 0;
    s.patientName = alpha ? "PAT^ALPHA" : "PAT^BRAVO";
    s.patientId = alpha ? "A1" : "B2";
    s.position = Position(0, 0, static_cast<float>(z));
    s.instance = std::to_string(z + 1);
    s.fill = alpha ? 0x11 : 0x77;
    Add(c, "mixed/" + std::to_string(z) + ".dcm", s);
  }
  c.FinishAll();
  ASSERT_EQ(c.GetCount(), 2);
  for (int i = 0; i < 2; ++i) {
    FileEntity* series = c.GetAt(i);
    const std::string id = series->GetDicomInfo().PatientID;
    const std::uint8_t fill = id == "A1" ? 0x11 : 0x77;
    ASSERT_EQ(series->GetImageCount(), 3) << id;
    const vx::SeriesLock hold = series->Lock();
    for (int k = 0; k < 3; ++k) {
      const vx::SeriesImageRecord* r = series->GetImage(k);
      ASSERT_NE(r, nullptr);
      ASSERT_GT(r->pixels.size, 0);
      EXPECT_EQ(r->pixels.data[0], fill) << id << " image " << k << " is another patient's";
    }
  }
}

// One patient's files padded differently by their writers are one series, as DICOM does not count
// the padding (PS3.5 6.2); a name spelt in another case is another patient's.
TEST_F(SeriesTest, PaddingOfThePatientDoesNotSplitASeries) {
  struct PaddingCase {
    const char* name;
    std::string firstId, firstName, laterId, laterName;
    int series;
  };
  const PaddingCase cases[] = {
      {"id padded by spaces", "P1234 ", "DOE^JOHN", "P1234   ", "DOE^JOHN", 1},
      {"id padded by a nul", "P1234 ", "DOE^JOHN", std::string("P1234\0", 6), "DOE^JOHN", 1},
      {"id with leading spaces", "  P1234 ", "", "P1234 ", "", 1},
      {"name with empty components", "", "DOE^JOHN", "", "DOE^JOHN^^^", 1},
      {"name padded by spaces", "", "DOE^JOHN  ", "", "DOE^JOHN", 1},
      {"name padded by a nul", "", "DOE^JOHN  ", "", std::string("DOE^JOHN\0\0", 10), 1},
      {"other id", "P1234 ", "DOE^JOHN", "P1235 ", "DOE^JOHN", 2},
      {"id in another case", "ab12", "", "AB12", "", 2},
      {"name in another case", "", "DOE^JOHN", "", "Doe^John", 2},
      {"name with another middle", "", "DOE^JOHN", "", "DOE^JOHN^A", 2},
  };
  for (const PaddingCase& k : cases) {
    SeriesCollection c;
    for (int z = 0; z < 6; ++z) {
      Slice s;
      s.patientId = z < 3 ? k.firstId : k.laterId;
      s.patientName = z < 3 ? k.firstName : k.laterName;
      s.position = Position(0, 0, static_cast<float>(z));
      s.instance = std::to_string(z + 1);
      Add(c, std::string("padded/") + k.name + "/" + std::to_string(z) + ".dcm", s);
    }
    c.FinishAll();
    ASSERT_EQ(c.GetCount(), k.series) << k.name;
    EXPECT_EQ(c.GetAt(0)->GetImageCount(), 6 / k.series) << k.name;
  }
}

// Received names that spell one file in several ways ("./", "//", a link to its folder) add it
// once: the series keeps its three images and no series of one image appears.
TEST_F(SeriesTest, OneFileUnderOtherSpellingsIsAddedOnce) {
  SeriesCollection c;
  for (int i = 1; i <= 3; ++i) {
    Slice s;
    s.position = Position(0, 0, static_cast<float>(i));
    s.instance = std::to_string(i);
    Add(c, "s1/IM" + std::to_string(i), s);
  }
  std::filesystem::create_directory_symlink(root_ + "/s1", root_ + "/s1link");
  for (const char* spelling : {"/s1/./IM1", "//s1//IM2", "/s1/../s1/IM3", "/s1link/IM1"})
    EXPECT_EQ(c.AddFile(root_ + spelling), 0) << spelling;
  EXPECT_EQ(c.GetCount(), 1);
  EXPECT_EQ(c.GetAt(0)->GetImageCount(), 3);
  // Another file of that folder under another spelling still joins the series.
  Slice fourth;
  fourth.position = Position(0, 0, 4);
  fourth.instance = "4";
  Write("s1/IM4", Build(fourth));
  EXPECT_EQ(c.AddFile(root_ + "/s1/./IM4"), 0);
  EXPECT_EQ(c.GetCount(), 1);
  EXPECT_EQ(c.GetAt(0)->GetImageCount(), 4);
}

// Sets a file's modification time `seconds` after what it is, so that a rewrite within one tick
// of the clock still reads as a change.
void MoveModificationTime(const std::string& path, int seconds) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const struct timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + seconds, st.st_mtim.tv_nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A file replaced on the disk after it was loaded: loading it again reads it again (its old
// records leave the series), and until then the series says its file is no longer what it read,
// so nobody hands the path on for the pixels shown.
TEST_F(SeriesTest, AFileReplacedOnTheDiskIsReadAgainOrNotHandedOn) {
  Slice alpha;
  alpha.patientName = "PAT^ALPHA";
  alpha.patientId = "A1";
  alpha.fill = 0x11;
  struct Case {
    const char* name;
    bool rename;       // a new file moved over the name (a new inode), else rewritten in place
    bool samePatient;  // the new bytes are the same patient's
  };
  const Case cases[] = {{"rewritten, same patient", false, true},
                        {"moved over, same patient", true, true},
                        {"rewritten, other patient", false, false},
                        {"moved over, other patient", true, false}};
  for (const Case& k : cases) {
    SeriesCollection c;
    const std::string folder = std::string("replaced/") + k.name;
    const std::string path = Add(c, folder + "/IM1", alpha);
    c.FinishAll();
    FileEntity* first = c.GetAt(0);
    EXPECT_TRUE(first->FileUnchangedSinceRead(0)) << k.name;
    EXPECT_FALSE(first->FileUnchangedSinceRead(1)) << k.name;  // no such image

    Slice next = alpha;
    next.fill = 0x77;
    if (!k.samePatient) {
      next.patientName = "PAT^BRAVO";
      next.patientId = "B2";
    }
    if (k.rename) {
      Write(folder + "/new", Build(next));
      ASSERT_EQ(std::rename((root_ + "/" + folder + "/new").c_str(), path.c_str()), 0);
    } else {
      Write(folder + "/IM1", Build(next));
    }
    MoveModificationTime(path, 10);
    EXPECT_FALSE(first->FileUnchangedSinceRead(0)) << k.name;

    EXPECT_EQ(c.AddFile(path), 0) << k.name;
    c.FinishAll();
    // The new bytes are shown by the series of their patient, under that patient's name.
    FileEntity* shown = c.GetAt(c.GetCount() - 1);
    ASSERT_EQ(shown->GetImageCount(), 1) << k.name;
    EXPECT_EQ(shown->GetDicomInfo().PatientID, k.samePatient ? "A1" : "B2") << k.name;
    EXPECT_TRUE(shown->FileUnchangedSinceRead(0)) << k.name;
    {
      const vx::SeriesLock hold = shown->Lock();
      ASSERT_GT(shown->GetImage(0)->pixels.size, 0);
      EXPECT_EQ(shown->GetImage(0)->pixels.data[0], 0x77) << k.name;
    }
    if (k.samePatient) {
      EXPECT_EQ(c.GetCount(), 1) << k.name;
    } else {
      // ALPHA's series keeps ALPHA's pixels and name, and no longer hands the path on.
      ASSERT_EQ(c.GetCount(), 2) << k.name;
      EXPECT_EQ(first->GetDicomInfo().PatientID, "A1");
      EXPECT_FALSE(first->FileUnchangedSinceRead(0)) << k.name;
    }
  }
}

TEST_F(SeriesTest, FilesThatAreNotImagesAreRefused) {
  Owner owner;
  SeriesCollection c(&owner);
  EXPECT_EQ(c.AddFile(root_ + "/missing.dcm"), -1);
  EXPECT_EQ(c.AddFile(Write("text.dcm", "not a DICOM file at all")), -1);
  std::string noPixels = Build(Slice{});
  noPixels.resize(noPixels.find(U16(0x7FE0) + U16(0x0010)));
  EXPECT_EQ(c.AddFile(Write("header.dcm", noPixels)), -1);
  EXPECT_EQ(c.GetCount(), 0);
  EXPECT_TRUE(owner.notices.empty());
}

TEST_F(SeriesTest, MultiFrameFileGivesOneRecordPerWholeFrame) {
  SeriesCollection c;
  Slice s;
  s.rows = 8;
  s.columns = 6;
  s.frames = "10";
  s.position = s.orientation = "";
  for (int i = 0; i < 10; ++i) s.pixels += std::string(8 * 6 * 2, static_cast<char>(i));
  s.pixels += std::string(50, '\x7F');  // a partial eleventh frame is not made
  Add(c, "mf/1.dcm", s);
  c.FinishAll();
  FileEntity* e = c.GetAt(0);
  ASSERT_EQ(e->GetImageCount(), 10);
  for (int i = 0; i < 10; ++i) {
    const vx::SeriesImageRecord* r = e->GetImage(i);
    EXPECT_EQ(r->pixels.size, 8 * 6 * 2);
    EXPECT_EQ(r->pixels.data[0], i) << "file order kept";
    EXPECT_EQ(r->flags & (vx::kImagePositionSet | vx::kImageInstanceSet), 0u);
    EXPECT_EQ(r->flags & (vx::kImagePathSet | vx::kImageSizeSet | vx::kImagePixelsPresent), 0x32u);
  }
}

// Number of Frames may promise far more than the pixel data hold, and the sizes may be anything
// up to 2147483647: only whole frames present become records, and a frame whose size overflows
// or exceeds the pixel data makes none (nothing is allocated for what the attributes claim).
TEST_F(SeriesTest, MultiFrameRecordsFollowThePixelDataPresent) {
  struct Case {
    const char* name;
    const char *rows, *columns, *samples;
    int bits;
    std::size_t pixelBytes;
    int records;
  } cases[] = {
      // One record per byte: 65536 appends, which used to copy the list again every 16.
      {"1x1 frames, count far beyond the data", "1", "1", "1", 8, 65536, 65536},
      {"a partial last frame", "2", "3", "1", 16, 12 * 5 + 7, 5},
      // 5 x 429509837 x 2147418113 = 2^62 + 1: x 8 bits wraps to a one-byte frame.
      {"product wraps to a small frame", "5", "429509837", "2147418113", 8, 64, 0},
      {"every size 2147483647", "2147483647", "2147483647", "2147483647", 16, 64, 0},
      {"frame larger than the data", "1000", "1000", "1", 16, 64, 0},
      {"negative sizes", "-4", "-4", "1", 16, 64, 0},
  };
  for (const Case& k : cases) {
    SeriesCollection c;
    Slice s;
    s.rowsText = k.rows;
    s.columnsText = k.columns;
    s.samplesText = k.samples;
    s.bits = k.bits;
    s.frames = "2147483647";
    s.position = s.orientation = "";
    s.pixels.assign(k.pixelBytes, '\x5A');
    const std::string path = Write(platform::Format("mfsize/%s.dcm", k.name), Build(s));
    if (c.AddFile(path) != 0) {
      EXPECT_EQ(k.records, 0) << k.name;  // the reader may refuse such a file outright
      continue;
    }
    c.FinishAll();
    FileEntity* e = c.GetAt(0);
    ASSERT_EQ(e->GetImageCount(), k.records) << k.name;
    if (k.records > 0) {
      const vx::SeriesImageRecord* last = e->GetImage(k.records - 1);
      const std::int64_t frame =
          vx::FrameByteCount(last->columns, last->rows, last->samplesPerPixel, k.bits);
      EXPECT_EQ(last->pixels.size, frame) << k.name;
    }
  }
}

// Pixel Spacing lists the row spacing (between rows, y) first and the column spacing (x) second:
// 0.6\\0.8 pixels are 0.8 mm wide and 0.6 mm high.
TEST_F(SeriesTest, NonSquarePixelsMeasureAlongTheirOwnAxes) {
  SeriesCollection c;
  Slice s;
  s.spacing = "0.6\\0.8";
  s.rows = 3;
  s.columns = 5;
  Add(c, "nonsquare/1.dcm", s);
  FileEntity* e = c.GetAt(0);
  EXPECT_FLOAT_EQ(e->GetSpacing()[0], 0.8f);
  EXPECT_FLOAT_EQ(e->GetSpacing()[1], 0.6f);
  struct Length {
    float columns, rows, mm;
  } lengths[] = {{10, 0, 8.0f}, {0, 10, 6.0f}, {-5, 0, 4.0f}, {3, 4, std::hypot(2.4f, 2.4f)}};
  for (const Length& l : lengths)
    EXPECT_NEAR(e->LengthInMm(l.columns, l.rows), l.mm, 1e-5f) << l.columns << "," << l.rows;
  EXPECT_NEAR(e->AreaInMm2(100), 48.0f, 1e-4f);
  EXPECT_NE(e->flags & vx::kSeriesSpacingsDiffer, 0u);
}

// The window the first file gives is fit to draw with before the series keeps it.
TEST_F(SeriesTest, WindowFromTheFileIsKeptOnlyWhenItIsANumber) {
  struct Case {
    const char *width, *centre;
    float keptWidth, keptCentre;
  } cases[] = {
      {"400", "40", 400, 40},   {"nan", "40", 256, 40},
      {"400", "inf", 400, 128}, {"1e39", "-1e39", 256, 128},  // beyond a float: infinite once read
      {"-5", "40", 1, 40},      {"1e-30", "40", vx::kMinWindowWidth, 40},
  };
  int n = 0;
  for (const Case& k : cases) {
    SeriesCollection c;
    Slice s;
    s.windowWidth = k.width;
    s.windowCentre = k.centre;
    Add(c, platform::Format("window/%d.dcm", n++), s);
    FileEntity* e = c.GetAt(0);
    EXPECT_EQ(e->GetWindowWidth(), k.keptWidth) << k.width;
    EXPECT_EQ(e->GetWindowLevel(), k.keptCentre) << k.centre;
  }
}

TEST_F(SeriesTest, MultiFrameFileOfOddDepthAddsNothing) {
  SeriesCollection c;
  Slice s;
  s.frames = "3";
  s.bits = 12;
  s.pixels = std::string(4 * 4 * 2 * 3, '\0');
  Add(c, "mf12/1.dcm", s);
  EXPECT_EQ(c.GetAt(0)->GetImageCount(), 0);
}

TEST_F(SeriesTest, Jpeg2000MultiFrameStopsAtTheLastCodeStream) {
  SeriesCollection c;
  Slice s;
  s.syntax = "1.2.840.10008.1.2.4.90";
  s.frames = "10";
  s.position = "1\\2\\3";
  for (int i = 0; i < 7; ++i)
    s.fragments.push_back(EncodeJ2k(4, 4, static_cast<std::uint16_t>(100 + i)));
  Add(c, "j2k/1.dcm", s);
  FileEntity* e = c.GetAt(0);
  ASSERT_EQ(e->GetImageCount(), 7);
  EXPECT_TRUE(e->PixelsUsable());
  for (int i = 0; i < 7; ++i) {
    const vx::SeriesImageRecord* r = e->GetImage(i);
    EXPECT_EQ(r->frame, i);
    ASSERT_EQ(r->pixels.size, 32);
    EXPECT_EQ(r->pixels.data[0] | r->pixels.data[1] << 8, 100 + i);
    EXPECT_FLOAT_EQ(r->position[2], 3.0f);
    EXPECT_EQ(r->flags & (vx::kImagePositionSet | vx::kImageInstanceSet), 0x09u);
  }
}

TEST_F(SeriesTest, Jpeg2000SingleFrameSeries) {
  SeriesCollection c;
  for (int k = 0; k < 3; ++k) {
    Slice s;
    s.syntax = "1.2.840.10008.1.2.4.91";
    s.position = Position(0, 0, static_cast<float>(k));
    s.fragments.push_back(EncodeJ2k(4, 4, static_cast<std::uint16_t>(500 + k)));
    Add(c, platform::Format("j2ks/%d.dcm", k), s);
  }
  c.FinishAll();
  FileEntity* e = c.GetAt(0);
  ASSERT_EQ(e->GetImageCount(), 3);
  EXPECT_EQ(e->GetTransferSyntaxCode(), 25);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(e->GetImage(i)->pixels.data[0] | e->GetImage(i)->pixels.data[1] << 8, 502 - i);
}

// An oblique stack whose in-plane offsets scramble z is still ordered along
// the slice normal.
TEST_F(SeriesTest, TiltedSeriesIsOrderedAlongItsNormal) {
  SeriesCollection c;
  const float a = 0.3f;
  const float column[3] = {0.0f, std::cos(a), std::sin(a)};
  const float normal[3] = {0.0f, -std::sin(a), std::cos(a)};
  for (int k : {2, 0, 3, 1}) {
    Slice s;
    s.orientation = platform::Format("1\\0\\0\\0\\%.6f\\%.6f", column[1], column[2]);
    const float offset = k % 2 ? 40.0f : 0.0f;
    s.position = Position(0, 3.0f * k * normal[1] + offset * column[1],
                          3.0f * k * normal[2] + offset * column[2]);
    s.fill = static_cast<std::uint8_t>(k);
    Add(c, platform::Format("tilt/%d.dcm", k), s);
  }
  c.FinishAll();
  FileEntity* e = c.GetAt(0);
  ASSERT_EQ(e->GetImageCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e->GetImage(i)->pixels.data[0], 3 - i);
}

TEST_F(SeriesTest, SharedPositionIsOrderedByInstanceAndTiltCorrectsTheNormal) {
  SeriesCollection c;
  const float a = 0.2f;
  for (int n : {3, 1, 2}) {
    Slice s;
    s.tilt = "11.5";
    s.orientation = platform::Format("1\\0\\0\\0\\%.7f\\%.7f", std::cos(a), std::sin(a));
    s.instance = std::to_string(n);
    s.fill = static_cast<std::uint8_t>(n);
    Add(c, platform::Format("same/%d.dcm", n), s);
  }
  c.FinishAll();
  FileEntity* e = c.GetAt(0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(e->GetImage(i)->instanceNumber, i + 1);
  EXPECT_EQ(e->CanBuildVolume(), 0);
  EXPECT_NEAR(e->GetOrientation()[6], 0.0f, 1e-5);
  EXPECT_NEAR(e->GetOrientation()[7], -std::sin(2 * a), 1e-5);
  EXPECT_NEAR(e->GetOrientation()[8], std::cos(2 * a), 1e-5);
}

TEST_F(SeriesTest, RenderFrameChecksRequestFrameAndLayout) {
  SeriesCollection c;
  Slice s;
  s.bits = 32;
  Add(c, "r/1.dcm", s);
  FileEntity* e = c.GetAt(0);
  vx::DibBuffer out;
  out.Resize(4, 4);
  vx::FrameRenderRequest request;
  EXPECT_EQ(e->RenderFrame(&out, nullptr), -2);
  request.frameIndex = 1;
  EXPECT_EQ(e->RenderFrame(&out, &request), -3);
  request.frameIndex = -1;
  EXPECT_EQ(e->RenderFrame(&out, &request), -3);
  request.frameIndex = 0;
  EXPECT_EQ(e->RenderFrame(&out, &request), -1);  // 32-bit grey is no layout of ours
}

// Pixels the simple viewer has to decode first are never drawn from their
// compressed bytes.
// A compressed multi-frame file that the simple viewer decodes gives one record per frame, each
// with its frame number and its file's instance number, without pixels until the decoded volume
// comes back; only frames that a fragment of the pixel data stands behind count, whatever Number of
// Frames claims. The series' image count is the sum over its files, and the job names each frame.
TEST_F(SeriesTest, CompressedMultiFrameFilesGiveOneRecordPerFrame) {
  const std::string fragment("\xFF\xD8 compressed frame \xFF\xD9", 22);
  struct Case {
    const char* syntax;
    const char* frames;
    int fragments;
    int records;
  } cases[] = {
      {"1.2.840.10008.1.2.4.70", "12", 12, 12},        // JPEG lossless
      {"1.2.840.10008.1.2.4.50", "3", 3, 3},           // JPEG baseline
      {"1.2.840.10008.1.2.4.80", "10", 4, 4},          // JPEG-LS, fewer fragments than claimed
      {"1.2.840.10008.1.2.5", "2", 5, 2},              // RLE, frames split into fragments
      {"1.2.840.10008.1.2.4.70", "2147483647", 3, 3},  // a claim no file stands behind
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.syntax) + " frames " + k.frames);
    SeriesCollection c;
    Slice s;
    s.syntax = k.syntax;
    s.frames = k.frames;
    s.position = "1\\2\\3";
    s.fragments.assign(static_cast<std::size_t>(k.fragments), fragment);
    // Two files of the series.
    const std::string first = Add(c, "mfc" + std::to_string(++n) + "/1.dcm", s);
    s.instance = "2";
    s.position = "1\\2\\4";
    Add(c, "mfc" + std::to_string(n) + "/2.dcm", s);
    ASSERT_EQ(c.GetCount(), 1);
    FileEntity* e = c.GetAt(0);
    EXPECT_FALSE(e->PixelsUsable());
    c.FinishAll();
    ASSERT_EQ(e->GetImageCount(), 2 * k.records);
    // Every frame of each file once.
    std::map<std::string, std::set<int>> framesOf;
    for (int i = 0; i < 2 * k.records; ++i) {
      const vx::SeriesImageRecord* r = e->GetImage(i);
      framesOf[r->path].insert(r->frame);
      EXPECT_EQ(r->instanceNumber, r->path == first ? 1 : 2);
      EXPECT_EQ(r->pixels.size, 0);
      EXPECT_EQ(r->flags & vx::kImagePixelsPresent, 0u);
    }
    std::set<int> all;
    for (int i = 0; i < k.records; ++i) all.insert(i);
    EXPECT_EQ(framesOf.size(), 2u);
    EXPECT_EQ(framesOf[first], all);
    ASSERT_EQ(e->WriteBatchJob(), vx::kBatchJobWritten);
    const platform::Profile job(e->batchJobPath);
    EXPECT_EQ(job.GetString("Voxamo", "FileCount", ""), std::to_string(2 * k.records));
    for (int i = 0; i < 2 * k.records; ++i) {
      const vx::SeriesImageRecord* r = e->GetImage(i);
      EXPECT_EQ(job.GetString("Voxamo", "File" + std::to_string(i), ""),
                std::filesystem::path(r->path).filename().string());
      EXPECT_EQ(job.GetString("Voxamo", "Frame" + std::to_string(i), "0"),
                std::to_string(r->frame));
    }
  }
}

TEST_F(SeriesTest, EncapsulatedPixelsAreNotUsableUntilDecoded) {
  SeriesCollection c;
  Slice s;
  s.syntax = "1.2.840.10008.1.2.4.70";
  s.fragments.push_back(std::string("\xFF\xD8\xFF\xC3 fake lossless jpeg \xFF\xD9", 24));
  Add(c, "jpeg/1.dcm", s);
  FileEntity* e = c.GetAt(0);
  EXPECT_EQ(e->GetTransferSyntaxCode(), 21);
  EXPECT_FALSE(e->PixelsUsable());
  vx::DibBuffer out;
  out.Resize(4, 4);
  vx::FrameRenderRequest request;
  EXPECT_EQ(e->RenderFrame(&out, &request), -1);
}

TEST_F(SeriesTest, MarkMasksFollowTheSetting) {
  vx::Settings().EnableSignDialog = 1;
  SeriesCollection c;
  Add(c, "m/1.dcm", Slice{});
  const vx::SeriesImageRecord* r = c.GetAt(0)->GetImage(0);
  ASSERT_EQ(r->markMask.size, 16);
  EXPECT_TRUE(
      std::all_of(r->markMask.data, r->markMask.data + 16, [](std::uint8_t b) { return b == 0; }));
}

// A mask is as large as the frame the attributes describe, so it is made only when the pixel data
// hold that frame: 4000 x 4000 claimed over 8 bytes of pixels would take 16 MB for nothing.
TEST_F(SeriesTest, MarkMasksNeedPixelsBehindThem) {
  vx::Settings().EnableSignDialog = 1;
  SeriesCollection c;
  Slice claimed;
  claimed.rows = claimed.columns = 4000;
  claimed.pixels = std::string(8, '\1');
  Add(c, "mask/short.dcm", claimed);
  ASSERT_EQ(c.GetAt(0)->GetImageCount(), 1);
  EXPECT_EQ(c.GetAt(0)->GetImage(0)->markMask.size, 0);
  Slice whole;
  whole.seriesUid = "1.2.826.0.1.8";
  Add(c, "mask/whole.dcm", whole);
  ASSERT_EQ(c.GetCount(), 2);
  EXPECT_EQ(c.GetAt(1)->GetImage(0)->markMask.size, 16);
}

// A native single-frame file is read once, into the collection's pixel pool, and its record
// keeps those very bytes: no second pass over the pixels, no fresh memory for them. A file that
// is mostly header gives its few pixels a buffer of their own instead of keeping the header.
TEST_F(SeriesTest, NativePixelsStayWhereTheFileWasRead) {
  struct Case {
    const char* name;
    std::size_t headerPadding;  // bytes of an extra element before the pixel data
    bool inPool;
  };
  const Case cases[] = {
      {"pixels are most of the file", 0, true},
      {"header is most of the file", 4096, false},
  };
  int n = 0;
  for (const Case& k : cases) {
    SeriesCollection c;
    Slice s;
    s.rows = s.columns = 32;
    for (int i = 0; i < 32 * 32; ++i) s.pixels += U16(static_cast<std::uint16_t>(i * 7));
    std::string bytes = Build(s);
    if (k.headerPadding > 0) {
      const std::size_t at = bytes.find(std::string("\xE0\x7F\x10\x00OW", 6));
      ASSERT_NE(at, std::string::npos);
      bytes.insert(at, El(0x0029, 0x0010, "LO", "VX") +
                           El(0x0029, 0x1000, "OB", std::string(k.headerPadding, 'h')));
    }
    const std::string path = Write(platform::Format("pool/%d.dcm", n++), bytes);
    ASSERT_EQ(c.AddFile(path), 0) << k.name;
    FileEntity* e = c.GetAt(0);
    const vx::SeriesLock hold = e->Lock();
    const vx::SeriesImageRecord* r = e->GetImage(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pixels.InPool(), k.inPool) << k.name;
    ASSERT_EQ(r->pixels.size, 32 * 32 * 2) << k.name;
    EXPECT_EQ(std::memcmp(r->pixels.data, s.pixels.data(), s.pixels.size()), 0) << k.name;
    if (!k.inPool) {
      EXPECT_EQ(r->pixels.capacity, r->pixels.size) << k.name;
    }
  }
}

// With DumpFilenameToIni the description names the first file (File0) and every later one
// (file1, file2, ... by the number of records the series held when it came), as it always has;
// but the later names go in once loading finishes instead of by one rewrite of the whole file
// per image.
TEST_F(SeriesTest, LaterFileNamesGoIntoTheDescriptionOnceLoadingFinishes) {
  vx::Settings().DumpFilenameToIni = 1;
  SeriesCollection c;
  std::vector<std::string> paths = {Add(c, "d/0.dcm", Slice{})};
  const std::string ini = c.GetAt(0)->GetDescriptionPath();
  struct stat first {};
  ASSERT_EQ(::stat(ini.c_str(), &first), 0);
  for (int k = 1; k < 5; ++k) {
    Slice s;
    s.position = Position(0, 0, static_cast<float>(k));
    paths.push_back(Add(c, platform::Format("d/%d.dcm", k), s));
    // Every rewrite replaces the file: a new inode and a new time.
    struct stat now {};
    ASSERT_EQ(::stat(ini.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, first.st_ino) << "rewritten for file " << k;
    EXPECT_EQ(now.st_mtim.tv_sec, first.st_mtim.tv_sec) << k;
    EXPECT_EQ(now.st_mtim.tv_nsec, first.st_mtim.tv_nsec) << k;
  }
  c.FinishAll();

  // Keys and values as the per-image rewrites left them.
  const platform::Profile description(ini);
  const std::vector<std::string> keys = {
      "Version",       "ImageSize",        "ImageCount",    "ImagePosition",  "ImageScale",
      "ImageDistance", "ImageOrientation", "BitsAllocated", "SamplePerPixel", "Slope",
      "Intercept",     "WndWidth",         "WndLevel",      "DataFile",       "PositionFile",
      "File0",         "Program2DTitle",   "file1",         "file2",          "file3",
      "file4",         "OrderFile"};
  EXPECT_EQ(description.Keys("DataInfo"), keys);
  EXPECT_EQ(description.GetString("DataInfo", "File0", "", 1024), paths[0]);
  for (int k = 1; k < 5; ++k)
    EXPECT_EQ(description.GetString("DataInfo", platform::Format("file%d", k), "", 1024), paths[k])
        << k;
  EXPECT_EQ(description.GetString("DataInfo", "ImageCount", ""), "5");
}

TEST_F(SeriesTest, ClearAndRemoveNeverReuseIds) {
  SeriesCollection c;
  Slice s;
  Add(c, "i/a/1.dcm", s);
  Add(c, "i/b/1.dcm", s);
  Add(c, "i/c/1.dcm", s);
  c.RemoveById(1);
  c.RemoveById(7);
  ASSERT_EQ(c.GetCount(), 2);
  EXPECT_EQ(c.GetAt(1)->GetId(), 2);
  EXPECT_EQ(c.FindById(1), nullptr);
  EXPECT_EQ(c.FindById(2), c.GetAt(1));
  c.Clear();
  EXPECT_EQ(c.GetCount(), 0);
  Add(c, "i/d/1.dcm", s);
  EXPECT_EQ(c.GetAt(0)->GetId(), 3);
}

// A series built elsewhere joins after the others; the ids the collection gives later stay
// above its id, so FindById never finds two.
TEST_F(SeriesTest, InsertedSeriesKeepIdsApart) {
  SeriesCollection c;
  EXPECT_EQ(c.Insert(nullptr), nullptr);
  auto built = std::make_unique<FileEntity>(7);
  built->started = true;  // a series of files from elsewhere, which takes none of these
  built->folder = "/elsewhere/";
  FileEntity* imported = c.Insert(std::move(built));
  ASSERT_NE(imported, nullptr);
  Slice s;
  Add(c, "ins/1.dcm", s);
  ASSERT_EQ(c.GetCount(), 2);
  EXPECT_EQ(c.GetAt(0), imported);
  EXPECT_EQ(c.GetAt(1)->GetId(), 8);
  EXPECT_EQ(c.FindById(7), imported);
}

// The loader thread adds while this (the owner's) thread handles the notices
// and reads the series the way the views do.
TEST_F(SeriesTest, LoaderThreadAddsWhileTheOwnerReads) {
  Owner owner;
  SeriesCollection c(&owner);
  std::vector<std::string> paths;
  for (int k = 0; k < 60; ++k) {
    Slice s;
    s.seriesUid = k % 3 ? "1.2.3.1" : "1.2.3.2";
    s.position = Position(0, 0, static_cast<float>(k));
    paths.push_back(Write(platform::Format("load/%d.dcm", k), Build(s)));
  }
  owner.onNotice = [&] {
    for (int i = 0; i < c.GetCount(); ++i) {
      FileEntity* e = c.GetAt(i);
      for (int j = 0; j < e->GetImageCount(); ++j) EXPECT_FALSE(e->GetImagePath(j).empty());
    }
  };
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (const std::string& p : paths) EXPECT_EQ(c.AddFile(p), 0);
    c.FinishAll();
    done = true;
  });
  vx::FrameRenderRequest request;
  vx::DibBuffer out;
  out.Resize(4, 4);
  while (!done) {
    platform::PumpMessages();
    for (int i = 0; i < c.GetCount(); ++i) {
      FileEntity* e = c.GetAt(i);
      request.frameIndex = e->GetImageCount() - 1;
      EXPECT_FALSE(e->GetImagePath(request.frameIndex).empty());
      EXPECT_GE(e->RenderFrame(&out, &request), 0);
    }
  }
  loader.join();
  platform::PumpMessages();
  ASSERT_EQ(c.GetCount(), 2);
  EXPECT_EQ(c.GetAt(0)->GetImageCount(), 20);
  EXPECT_EQ(c.GetAt(1)->GetImageCount(), 40);
  EXPECT_EQ(owner.notices.size(), 62u);
}

}  // namespace
