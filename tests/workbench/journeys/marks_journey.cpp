// The marks of a series saved through the marking panel's "导出..." and loaded back through its
// "导入...", as a user does it, the files judged by nibabel and numpy against the marks put on
// the series. The marks come from a NIfTI file that nibabel writes, imported as a user imports a
// colleague's marks; each frame has marks of its own.
// - Two patients whose DICOM files have the same names, each list saved into one folder: the
//   first patient's list loads back the first patient's marks.
// - One file of nine frames: every frame keeps its own marks through a list.
// - The name the save dialog offers (the series' UID) saves a pair; the type "Voxamo标记信息"
//   chosen with a name typed without extension saves a list.
// - A pair saved as "Pair.NII" loads back whole, marks and image values, from "Pair.sign.NII".
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/dicom_files.h"
#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kColumns = 32, kRows = 24, kFrames = 9;
// "标定" on the viewer's tool bar, by its left edge in units.
constexpr int kSignButton = 535;
// The file dialog's name field and type list (Qt's layout), in pixels above its bottom.
constexpr int kNameFromBottom = 56, kTypeListFromBottom = 24;

// The rules both sides follow: the pixel of column x, row y of record r of series `seed`, and its
// mark. Marks differ from record to record and from series to series.
constexpr char kRules[] = R"(
import sys, numpy as np, nibabel as nib
C, R, N = 32, 24, 9
def pixels(seed):
    x, y, r = np.meshgrid(np.arange(C), np.arange(R), np.arange(N), indexing='ij')
    return ((x * 7 + y * 3 + r * 11 + seed * 13) % 256).astype(np.uint8)
def marks(seed):
    m = np.zeros((C, R, N), np.uint8)
    for r in range(N):
        x0 = (r + seed) % 8
        m[x0:x0 + 6 + 2 * r, 2:2 + 3 + (r + seed) % 4, r] = 1 + (r + seed) % 5
    return m
# NIfTI slices run from the last record to the first.
def as_file(v): return v[:, :, ::-1]
def volume(path):
    img = nib.load(path)
    return np.asarray(img.dataobj)
def counts(v): return [int((v[:, :, r] > 0).sum()) for r in range(v.shape[2])]
what, path, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
if what == 'make':
    nib.Nifti1Image(as_file(marks(seed)), np.eye(4)).to_filename(path + '.sign.nii')
    nib.Nifti1Image(as_file(pixels(seed)), np.eye(4)).to_filename(path + '.dicm.nii')
elif what == 'invert':
    raw = bytearray(open(path, 'rb').read())
    raw[352:] = bytes(255 - b for b in raw[352:])
    open(path, 'wb').write(raw)
else:
    want = as_file(marks(seed) if what == 'marks' else
                   (255 - pixels(seed) if what == 'inverted' else pixels(seed)))
    raw = open(path, 'rb').read()
    hdr = nib.Nifti1Header.from_fileobj(open(path, 'rb'))
    got = np.frombuffer(raw, np.uint8, offset=int(hdr['vox_offset'])).reshape(want.shape, order='F')
    if tuple(hdr.get_data_shape()) != want.shape or not np.array_equal(got, want):
        print(path, 'shape', hdr.get_data_shape(), 'marked per slice', counts(got),
              'expected', counts(want), 'differing voxels', int((got != want).sum()))
        sys.exit(1)
)";

std::string PixelOf(int x, int y, int r, int seed) {
  return std::string(1, static_cast<char>((x * 7 + y * 3 + r * 11 + seed * 13) % 256));
}

// An 8-bit grey file of `frames` frames starting at record `first` of series `seed`.
std::string GreyFile(const std::string& patient, const std::string& series, int instance, int first,
                     int frames, int seed) {
  std::string b = std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  b += El(0x0008, 0x0060, "CS", "CT") + El(0x0010, 0x0010, "PN", patient);
  b += El(0x0010, 0x0020, "LO", patient + "-ID");
  b += El(0x0020, 0x000D, "UI", series + ".0") + El(0x0020, 0x000E, "UI", series);
  b += El(0x0020, 0x0013, "IS", std::to_string(instance));
  b += El(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(instance * 2));
  b += Us(0x0028, 0x0002, 1) + El(0x0028, 0x0004, "CS", "MONOCHROME2");
  if (frames > 1) b += El(0x0028, 0x0008, "IS", std::to_string(frames));
  b += Us(0x0028, 0x0010, kRows) + Us(0x0028, 0x0011, kColumns) + El(0x0028, 0x0030, "DS", "1\\1");
  b +=
      Us(0x0028, 0x0100, 8) + Us(0x0028, 0x0101, 8) + Us(0x0028, 0x0102, 7) + Us(0x0028, 0x0103, 0);
  std::string samples;
  for (int r = first; r < first + frames; ++r)
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kColumns; ++x) samples += PixelOf(x, y, r, seed);
  return b + El(0x7FE0, 0x0010, "OB", samples);
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class MarksJourney : public JourneyTest {
 protected:
  std::string Folder() { return suite().Home() + "marks/"; }

  void SetUp() override {
    JourneyTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::filesystem::create_directories(Folder());
    std::ofstream(Folder() + "rules.py") << kRules;
    ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "EnableSignDialog", "1"));
  }

  // The rules' script: "make" a pair at `path`, "invert" an image file, or check that the file
  // at `path` holds the "marks", "pixels" or "inverted" pixels of series `seed`.
  bool Rules(const std::string& what, const std::string& path, int seed) {
    const int code =
        suite().Run("/usr/bin/python3", {Folder() + "rules.py", what, path, std::to_string(seed)},
                    seconds(120));
    if (code != 0) ADD_FAILURE() << what << " " << path << "\n" << suite().Logs();
    return code == 0;
  }

  // Nine single-frame files img000.dcm ... img008.dcm of one patient in `folder`.
  std::vector<std::string> SingleFrames(const std::string& folder, const std::string& patient,
                                        const std::string& series, int seed) {
    std::vector<std::string> names;
    for (int r = 0; r < kFrames; ++r) {
      char name[16];
      std::snprintf(name, sizeof name, "img%03d.dcm", r);
      WriteDicomFile(Folder() + folder, name, GreyFile(patient, series, r + 1, r, 1, seed));
      names.push_back(folder + "/" + name);
    }
    return names;
  }

  // The workbench on the files, its first series in the viewer and the marking panel shown.
  std::optional<std::pair<Workbench, Desktop::Window>> Open(const std::vector<std::string>& files) {
    if (!WriteExchangeFile(Folder() + "exchange.ini", Folder(), files)) return std::nullopt;
    std::optional<Workbench> wb = StartWorkbench(desktop(), suite(), Folder() + "exchange.ini");
    if (!wb) return std::nullopt;
    const Desktop::Window& w = wb->window;
    desktop().Settle(milliseconds(500), seconds(20));
    desktop().DoubleClick(w.x + kFirstThumbX, w.y + kFirstThumbY);
    if (!desktop().WaitUntil([&] { return !ViewerImageLine(desktop(), w).empty(); }, seconds(30))) {
      ADD_FAILURE() << "a double click on the first thumbnail opened no viewer";
      return std::nullopt;
    }
    desktop().Settle(milliseconds(400), seconds(10));
    const std::vector<Desktop::Window> before = desktop().Windows();
    desktop().Click(w.x + kViewerLeft + int((kSignButton + 12) * kViewerUnitX),
                    w.y + kViewerTop + kToolBarHeight / 2);
    std::optional<Desktop::Window> panel = desktop().WaitForNewWindow(before, seconds(15));
    if (!panel) {
      ADD_FAILURE() << "\"标定\" showed no marking panel";
      return std::nullopt;
    }
    desktop().Settle(milliseconds(300), seconds(5));
    panel = desktop().Refresh(panel->id);
    if (!panel) return std::nullopt;
    return std::pair{*wb, *panel};
  }

  void Close(const Workbench& wb) {
    desktop().Key("alt+F4");
    EXPECT_EQ(suite().WaitExit(wb.pid, seconds(60)), 0) << "the workbench did not close";
  }

  // A panel button ("导出..." 0, "导入..." 1) clicked; the file dialog it opens.
  std::optional<Desktop::Window> PanelDialog(const Desktop::Window& panel, int button) {
    const std::vector<Desktop::Window> before = desktop().Windows();
    desktop().Click(panel.x + int((26 + 50 * button) * panel.width / 102.0 + 0.5),
                    panel.y + int(469 * panel.height / 475.0 + 0.5));
    std::optional<Desktop::Window> dialog = desktop().WaitForNewWindow(before, seconds(20));
    if (dialog) desktop().Settle(milliseconds(300), seconds(5));
    return dialog;
  }

  // The dialog's name answered with Return; false when it did not close. When the dialog let
  // a Return pass (as Qt's dialog now and then does right after typing), its button is pressed
  // by its mnemonic: "保存(S)" or "打开(O)".
  bool Accept(const Desktop::Window& dialog, bool save) {
    const auto closed = [&] {
      const std::optional<Desktop::Window> now = desktop().Refresh(dialog.id);
      return !now || !now->viewable;
    };
    desktop().Key("Return");
    if (desktop().WaitUntil(closed, seconds(6))) return true;
    desktop().SaveScreenshot("marks-dialog-kept-return");
    desktop().Key(save ? "alt+s" : "alt+o");
    return desktop().WaitUntil(closed, seconds(10));
  }

  // The type of the save dialog's type list below the name (0 NIfTI, 1 "Voxamo标记信息"), turned
  // to by the wheel over it (buttons 4 and 5), as far as it goes.
  void ChooseType(const Desktop::Window& dialog, int type) {
    const int x = dialog.x + dialog.width / 2;
    for (int i = 0; i < 2; ++i) {
      desktop().Click(x, dialog.y + dialog.height - kTypeListFromBottom, type == 0 ? 4 : 5);
      desktop().Settle(milliseconds(200), seconds(5));
    }
  }

  // "导出..." with `path` typed over the name the dialog shows, the type chosen; or "导入..."
  // (type -1) with `path` typed.
  bool SaveOrLoad(const Desktop::Window& panel, int type, const std::string& path,
                  const std::string& screenshot = "") {
    std::optional<Desktop::Window> dialog = PanelDialog(panel, type < 0 ? 1 : 0);
    if (!dialog) {
      ADD_FAILURE() << (type < 0 ? "\"导入...\"" : "\"导出...\"") << " opened no dialog";
      return false;
    }
    // The type first: Qt's dialog puts the type's extension into a name already there. The
    // field clicked: the keys go to it even while the window manager is still handing the
    // focus to the new dialog.
    if (type >= 0) ChooseType(*dialog, type);
    desktop().Click(dialog->x + dialog->width / 2, dialog->y + dialog->height - kNameFromBottom);
    desktop().Key("ctrl+a");
    desktop().Type(path);
    // The name field's completion list closed by a click on the field, lest it take the Return.
    desktop().Settle(milliseconds(300), seconds(5));
    desktop().Click(dialog->x + dialog->width / 2, dialog->y + dialog->height - kNameFromBottom);
    desktop().Settle(milliseconds(200), seconds(5));
    if (!screenshot.empty()) desktop().SaveScreenshot(screenshot);
    const bool closed = Accept(*dialog, type >= 0);
    EXPECT_TRUE(closed) << "the dialog stayed open for " << path;
    desktop().Settle(milliseconds(300), seconds(10));
    return closed;
  }
  bool SavePair(const Desktop::Window& panel, const std::string& path) {
    return SaveOrLoad(panel, 0, path);
  }
  bool SaveList(const Desktop::Window& panel, const std::string& path,
                const std::string& screenshot = "") {
    return SaveOrLoad(panel, 1, path, screenshot);
  }
  bool Load(const Desktop::Window& panel, const std::string& path) {
    return SaveOrLoad(panel, -1, path);
  }

  // Waits for a file the workbench writes to be there and of `size` bytes (any size for -1).
  bool Written(const std::string& path, std::int64_t size = -1) {
    return desktop().WaitUntil(
        [&] {
          std::error_code ec;
          const auto n = std::filesystem::file_size(path, ec);
          return !ec && (size < 0 ? n > 0 : static_cast<std::int64_t>(n) == size);
        },
        seconds(20));
  }
  // The pair `name`.dicm.nii / `name`.sign.nii (extension as given) written whole.
  bool PairWritten(const std::string& name, const std::string& ext = ".nii") {
    const std::int64_t bytes = 352 + std::int64_t{kColumns} * kRows * kFrames;
    const bool image = Written(name + ".dicm" + ext, bytes);
    const bool sign = Written(name + ".sign" + ext, bytes);
    EXPECT_TRUE(image && sign) << "no pair " << name << ".dicm" << ext << " / .sign" << ext;
    return image && sign;
  }
  // A list written whole: its count is the last key the export writes.
  bool ListWritten(const std::string& path) {
    const bool done = desktop().WaitUntil(
        [&] { return ReadAll(path).find("flagCount=") != std::string::npos; }, seconds(20));
    EXPECT_TRUE(done) << "no list " << path;
    return done;
  }
};

// Patients ALPHA and BRAVO, each with img000.dcm ... img008.dcm: ALPHA's marks saved as
// alpha.vxsigninfo, BRAVO's as bravo.vxsigninfo into the same folder, then ALPHA's list loaded
// in a workbench started again: ALPHA's marks, frame by frame.
TEST_F(MarksJourney, ListsOfTwoPatientsOfTheSameFileNamesLoadBackTheirOwnMarks) {
  const std::vector<std::string> alpha =
      SingleFrames("alpha", "ALPHA", "1.2.826.0.1.3680043.9.7.91.1", 1);
  const std::vector<std::string> bravo =
      SingleFrames("bravo", "BRAVO", "1.2.826.0.1.3680043.9.7.91.2", 2);
  const std::string d = Folder() + "D/";
  std::filesystem::create_directories(d);
  ASSERT_TRUE(Rules("make", Folder() + "alpha-in", 1));
  ASSERT_TRUE(Rules("make", Folder() + "bravo-in", 2));

  for (const auto& [files, name] : {std::pair{alpha, std::string("alpha")}, {bravo, "bravo"}}) {
    SCOPED_TRACE(name);
    auto opened = Open(files);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(Load(opened->second, Folder() + name + "-in.sign.nii"));
    // Saved as a pair first, which shows the marks are on the series.
    ASSERT_TRUE(SavePair(opened->second, d + name + "-shown.nii"));
    ASSERT_TRUE(PairWritten(d + name + "-shown"));
    EXPECT_TRUE(Rules("marks", d + name + "-shown.sign.nii", name == "alpha" ? 1 : 2));
    ASSERT_TRUE(SaveList(opened->second, d + name + ".vxsigninfo", "marks-list-" + name));
    ASSERT_TRUE(ListWritten(d + name + ".vxsigninfo"));
    Close(opened->first);
  }

  auto opened = Open(alpha);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(Load(opened->second, d + "alpha.vxsigninfo"));
  ASSERT_TRUE(SavePair(opened->second, d + "alpha-back.nii"));
  ASSERT_TRUE(PairWritten(d + "alpha-back"));
  EXPECT_TRUE(Rules("marks", d + "alpha-back.sign.nii", 1))
      << "ALPHA's list did not bring ALPHA's marks back";
  desktop().SaveScreenshot("marks-list-alpha-back");
}

// One file of nine frames: its marks saved as a list and loaded back, every frame its own.
TEST_F(MarksJourney, EveryFrameOfAMultiFrameFileKeepsItsMarksThroughAList) {
  WriteDicomFile(Folder() + "multi", "multi.dcm",
                 GreyFile("MULTI", "1.2.826.0.1.3680043.9.7.91.3", 1, 0, kFrames, 3));
  ASSERT_TRUE(Rules("make", Folder() + "multi-in", 3));
  auto opened = Open({"multi/multi.dcm"});
  ASSERT_TRUE(opened);
  const Desktop::Window& panel = opened->second;
  ASSERT_TRUE(Load(panel, Folder() + "multi-in.sign.nii"));
  ASSERT_TRUE(SaveList(panel, Folder() + "multi.vxsigninfo", "marks-list-multi"));
  ASSERT_TRUE(ListWritten(Folder() + "multi.vxsigninfo"));
  ASSERT_TRUE(Load(panel, Folder() + "multi.vxsigninfo"));
  ASSERT_TRUE(SavePair(panel, Folder() + "multi-back.nii"));
  ASSERT_TRUE(PairWritten(Folder() + "multi-back"));
  EXPECT_TRUE(Rules("marks", Folder() + "multi-back.sign.nii", 3))
      << "the frames did not keep their own marks";
}

// The name the save dialog offers saves a pair; "Voxamo标记信息" chosen and "marks2" typed saves a
// list.
TEST_F(MarksJourney, TheOfferedNameAndTheChosenTypeSave) {
  const std::string series = "1.2.826.0.1.3680043.9.7.91.4";
  const std::vector<std::string> files = SingleFrames("four", "FOUR", series, 4);
  ASSERT_TRUE(Rules("make", Folder() + "four-in", 4));
  auto opened = Open(files);
  ASSERT_TRUE(opened);
  const Desktop::Window& panel = opened->second;
  ASSERT_TRUE(Load(panel, Folder() + "four-in.sign.nii"));
  const std::string d = Folder() + "D/";
  std::filesystem::create_directories(d);

  // The offered name, put into the folder: the folder typed in front of it.
  {
    std::optional<Desktop::Window> dialog = PanelDialog(panel, 0);
    ASSERT_TRUE(dialog) << "\"导出...\" opened no dialog";
    desktop().Click(dialog->x + dialog->width / 2, dialog->y + dialog->height - kNameFromBottom);
    desktop().Key("Home");
    desktop().Type(d);
    desktop().Settle(milliseconds(300), seconds(5));
    desktop().Click(dialog->x + dialog->width / 2, dialog->y + dialog->height - kNameFromBottom);
    desktop().Settle(milliseconds(200), seconds(5));
    desktop().SaveScreenshot("marks-offered-name");
    ASSERT_TRUE(Accept(*dialog, true));
  }
  if (PairWritten(d + series)) {
    EXPECT_TRUE(Rules("marks", d + series + ".sign.nii", 4));
    EXPECT_TRUE(Rules("pixels", d + series + ".dicm.nii", 4));
  } else {
    ADD_FAILURE() << "the offered name saved nothing";
  }

  // "Voxamo标记信息" chosen in the type list below the name, "marks2" typed.
  ASSERT_TRUE(SaveList(panel, d + "marks2", "marks-type-chosen"));
  EXPECT_TRUE(ListWritten(d + "marks2.vxsigninfo")) << "the chosen type saved no list";
  EXPECT_FALSE(Exists(d + "marks2.dicm.nii") || Exists(d + "marks2.sign.nii"))
      << "the list was saved as a pair";
}

// A pair saved as Pair.NII, its image values then changed on disk, loaded back from
// Pair.sign.NII with the image coupled: the marks and the changed values.
TEST_F(MarksJourney, APairSavedInCapitalsLoadsBackWhole) {
  const std::vector<std::string> files =
      SingleFrames("five", "FIVE", "1.2.826.0.1.3680043.9.7.91.5", 5);
  ASSERT_TRUE(Rules("make", Folder() + "five-in", 5));
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "NiiFileCoupleLoad", "1"));
  auto opened = Open(files);
  ASSERT_TRUE(opened);
  const Desktop::Window& panel = opened->second;
  ASSERT_TRUE(Load(panel, Folder() + "five-in.sign.nii"));
  const std::string d = Folder() + "D/";
  std::filesystem::create_directories(d);
  // Pair.NII: its image values changed on disk, then its marks loaded with the image coupled.
  ASSERT_TRUE(SavePair(panel, d + "Pair.NII"));
  ASSERT_TRUE(PairWritten(d + "Pair", ".NII"));
  ASSERT_TRUE(Rules("invert", d + "Pair.dicm.NII", 5));
  // Typed through a link to the folder: Qt's dialog, still showing the folder it saved into,
  // drops a name typed with that very folder.
  std::filesystem::create_directory_symlink(d, Folder() + "E");
  ASSERT_TRUE(Load(panel, Folder() + "E/Pair.sign.NII"));
  ASSERT_TRUE(SavePair(panel, d + "after.nii"));
  ASSERT_TRUE(PairWritten(d + "after")) << "nothing saved after the pair was loaded";
  EXPECT_TRUE(Rules("inverted", d + "after.dicm.nii", 5)) << "the image values did not load";
  EXPECT_TRUE(Rules("marks", d + "after.sign.nii", 5));
}

}  // namespace
}  // namespace vx::test::journey
