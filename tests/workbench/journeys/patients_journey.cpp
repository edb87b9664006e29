// Two patients as the user meets them in the series list and the 2D viewer: every card and every
// viewer shows one patient, its name over its own pixels. The patients' pictures tell them apart
// on the screen: a vertical bar for one, a horizontal bar for the other.
//   - Anonymised files of two patients that share one Series and Study UID, their slices
//     interleaved: a card for each patient whose thumbnail shows that patient's bar, and a viewer
//     whose corner names the patient of every frame it pages through.
//   - ALPHA's files replaced on the disk by BRAVO's while ALPHA's viewer shows them: "解析"
//     refuses to hand on the file, and the viewer still shows ALPHA's name over ALPHA's bar.
//   - Two patients of one name (different Patient IDs): a card each, each with its own bar.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>

#include "tests/support/dicom_files.h"
#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kSide = 16;
// The bar on a dark ground; colour frames are drawn sample for sample, without a window.
constexpr std::uint32_t kBar = 0xF0E040, kGround = 0x202050;

enum class Bar { kNone, kVertical, kHorizontal, kMixed };

const char* Name(Bar bar) {
  switch (bar) {
    case Bar::kVertical: return "a vertical bar";
    case Bar::kHorizontal: return "a horizontal bar";
    case Bar::kMixed: return "bars of both patients";
    default: return "no bar";
  }
}

struct Patient {
  std::string name, id;
  Bar bar;
};

// A 16 x 16 RGB file of the patient: the bar four pixels wide through the middle.
std::string PatientFile(const Patient& p, const std::string& study, const std::string& series,
                        int instance, double z) {
  std::string pixels;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const int across = p.bar == Bar::kVertical ? x : y;
      const std::uint32_t c = across >= 6 && across < 10 ? kBar : kGround;
      pixels += {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
    }
  char position[64];
  std::snprintf(position, sizeof position, "0\\0\\%g", z);
  std::string b = std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  b += El(0x0008, 0x0060, "CS", "OT") + El(0x0010, 0x0010, "PN", p.name);
  if (!p.id.empty()) b += El(0x0010, 0x0020, "LO", p.id);
  b += El(0x0010, 0x0040, "CS", "M");
  b += El(0x0020, 0x000D, "UI", study) + El(0x0020, 0x000E, "UI", series);
  b += El(0x0020, 0x0013, "IS", std::to_string(instance));
  b += El(0x0020, 0x0032, "DS", position) + El(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
  b += Us(0x0028, 0x0002, 3) + El(0x0028, 0x0004, "CS", "RGB") + Us(0x0028, 0x0006, 0);
  b += Us(0x0028, 0x0010, kSide) + Us(0x0028, 0x0011, kSide) + Us(0x0028, 0x0100, 8) +
       Us(0x0028, 0x0101, 8) + Us(0x0028, 0x0102, 7) + Us(0x0028, 0x0103, 0);
  return b + El(0x7FE0, 0x0010, "OB", pixels);
}

bool IsBar(QRgb c) {
  return std::abs(qRed(c) - 0xF0) < 24 && std::abs(qGreen(c) - 0xE0) < 24 &&
         std::abs(qBlue(c) - 0x40) < 24;
}

// Which bar `area` of the screen shows: the box of the bar's pixels, taller or wider.
Bar BarIn(const QImage& screen, const QRect& area) {
  QRect box;
  const QRect inside = area & screen.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (IsBar(screen.pixel(x, y))) box |= QRect(x, y, 1, 1);
  if (box.width() < 8 || box.height() < 8) return Bar::kNone;
  if (box.height() >= 2 * box.width()) return Bar::kVertical;
  if (box.width() >= 2 * box.height()) return Bar::kHorizontal;
  return Bar::kMixed;
}

// A card's header: the patient's name in "微软雅黑" of 20 pixels.
constexpr char kHeaderFace[] = "微软雅黑";
constexpr int kHeaderHeight = 20;

class PatientsJourney : public JourneyTest {
 protected:
  std::string Folder() { return suite().DataFolder() + "patients/"; }

  void SetUp() override {
    JourneyTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::filesystem::create_directories(Folder());
  }

  // The workbench started on the files, as an exchange file names them (in this order), once
  // the list is still.
  std::optional<Workbench> Start(const std::vector<std::string>& files) {
    const std::string exchange = Folder() + "exchange.ini";
    if (!WriteExchangeFile(exchange, Folder(), files)) return std::nullopt;
    std::optional<Workbench> wb = StartWorkbench(desktop(), suite(), exchange);
    if (wb) desktop().Settle(milliseconds(500), seconds(20));
    return wb;
  }

  // The series list on the screen.
  QRect List(const Desktop::Window& main) {
    return QRect(main.x + kListLeft, main.y + kListTop, kListRight - kListLeft,
                 kListBottom - kListTop);
  }

  // Where the card headed with `name` is, or nothing.
  std::optional<QRect> Header(const Desktop::Window& main, const std::string& name) {
    return FindDrawnText(desktop().Grab(), List(main), name, kHeaderFace, kHeaderHeight, 0.8);
  }

  // The first thumbnail of the card whose header is at `header`: the first card's header and
  // its thumbnail (130 x 220 into the window) stand as every card's do.
  QPoint ThumbnailBelow(const Desktop::Window& main, const QRect& header, const QRect& first) {
    return QPoint(main.x + 130, main.y + 220 + (header.top() - first.top()));
  }
  static QRect Around(const QPoint& centre) {
    return QRect(centre.x() - 70, centre.y() - 70, 140, 140);
  }

  // "患者卡数：n" in the main window.
  bool PatientCount(const Workbench& wb, int n) {
    const QImage main = desktop().Grab(wb.window);
    return FindDialogText(main, main.rect(), "患者卡数：" + std::to_string(n), 0.8).has_value();
  }

  // Which of the names the viewer's top right corner shows best (its first line), and how well.
  std::pair<std::string, double> CornerName(const Desktop::Window& main,
                                            const std::vector<std::string>& names) {
    const QRect area = ViewerPicture(main);
    const QRect corner(area.right() - 360, area.top() - 24, 380, 60);
    const QImage screen = desktop().Grab();
    std::pair<std::string, double> best{"", 1e9};
    for (const std::string& name : names) {
      const ReadText read = FindCaption(screen, corner, name, kViewerCaption);
      if (read.error < best.second) best = {name, read.error};
    }
    return best;
  }

  // Double-clicks the thumbnail and waits for the viewer's image number.
  bool OpenViewer(const Workbench& wb, const QPoint& thumbnail) {
    desktop().DoubleClick(thumbnail.x(), thumbnail.y());
    if (!desktop().WaitUntil([&] { return !ViewerImageLine(desktop(), wb.window).empty(); },
                             seconds(20))) {
      ADD_FAILURE() << "a double click on the thumbnail opened no viewer";
      return false;
    }
    desktop().Settle(milliseconds(400), seconds(10));
    return true;
  }

  // Every page of the open viewer, from the first: its image number, the name in its corner
  // and the bar of its frame, each judged against `patient`.
  void PageThrough(const Workbench& wb, const Patient& patient, const std::string& other, int pages,
                   const std::string& screenshot) {
    const QRect area = ViewerPicture(wb.window);
    for (int i = 0; i < pages; ++i) {
      if (i > 0) {
        const std::string before = ViewerImageLine(desktop(), wb.window);
        desktop().Click(area.center().x(), area.center().y(), 5);
        desktop().WaitUntil([&] { return ViewerImageLine(desktop(), wb.window) != before; },
                            seconds(10));
        desktop().Settle(milliseconds(300), seconds(10));
      }
      desktop().SaveScreenshot(screenshot + "-" + std::to_string(i + 1));
      const std::string page = "page " + std::to_string(i + 1) + " of " + patient.name;
      EXPECT_EQ(ViewerImageLine(desktop(), wb.window),
                "Im: " + std::to_string(i + 1) + "/" + std::to_string(pages))
          << page;
      const auto [name, error] = CornerName(wb.window, {patient.name, other});
      EXPECT_EQ(name, patient.name) << page << ": the corner names another patient";
      EXPECT_LT(error, 20) << page << ": no patient's name in the corner";
      EXPECT_EQ(Name(BarIn(desktop().Grab(), area)), std::string(Name(patient.bar)))
          << page << ": the frame is not the patient's";
    }
  }
};

const Patient kAlpha{"PAT^ALPHA", "A1", Bar::kVertical};
const Patient kBravo{"PAT^BRAVO", "B2", Bar::kHorizontal};

// ALPHA's slices at z = 0, 2, 4 and BRAVO's at 1, 3, 5, one Series and Study UID for all, as
// anonymisation leaves them. The files are handed over in z order, ALPHA's first.
class SharedUidJourney : public PatientsJourney {
 protected:
  std::vector<std::string> WriteFiles() {
    std::vector<std::string> files;
    for (int z = 0; z < 6; ++z) {
      const Patient& p = z % 2 == 0 ? kAlpha : kBravo;
      const std::string name = "shared" + std::to_string(z) + ".dcm";
      WriteDicomFile(
          Folder(), name,
          PatientFile(p, "1.2.826.0.1.3680043.9.7.77.1", "1.2.826.0.1.3680043.9.7.77.2", z + 1, z));
      files.push_back(name);
    }
    return files;
  }

  // A card for each patient, named for it over its own bar; the cards' thumbnails, ALPHA's first.
  std::optional<std::pair<QPoint, QPoint>> Cards(const Workbench& wb, const std::string& shot) {
    std::optional<QRect> alpha, bravo;
    desktop().WaitUntil(
        [&] {
          alpha = Header(wb.window, kAlpha.name);
          bravo = Header(wb.window, kBravo.name);
          return alpha && bravo && PatientCount(wb, 2);
        },
        seconds(20));
    desktop().SaveScreenshot(shot);
    EXPECT_TRUE(PatientCount(wb, 2)) << "not two patient cards";
    if (!alpha || !bravo) {
      ADD_FAILURE() << "a card for each patient: " << (alpha ? "" : "no PAT^ALPHA ")
                    << (bravo ? "" : "no PAT^BRAVO");
      return std::nullopt;
    }
    EXPECT_NE(alpha->top(), bravo->top()) << "both names on one card";
    const QPoint a = ThumbnailBelow(wb.window, *alpha, *alpha);
    const QPoint b = ThumbnailBelow(wb.window, *bravo, *alpha);
    const QImage screen = desktop().Grab();
    EXPECT_EQ(Name(BarIn(screen, Around(a))), std::string(Name(kAlpha.bar)))
        << "PAT^ALPHA's card shows another picture";
    EXPECT_EQ(Name(BarIn(screen, Around(b))), std::string(Name(kBravo.bar)))
        << "PAT^BRAVO's card shows another picture";
    return std::make_pair(a, b);
  }
};

TEST_F(SharedUidJourney, AlphasCardAndViewerShowAlphaOnly) {
  std::optional<Workbench> wb = Start(WriteFiles());
  ASSERT_TRUE(wb);
  const auto cards = Cards(*wb, "patients-shared-uid-list");
  ASSERT_TRUE(cards);
  ASSERT_TRUE(OpenViewer(*wb, cards->first));
  PageThrough(*wb, kAlpha, kBravo.name, 3, "patients-shared-uid-alpha");
}

TEST_F(SharedUidJourney, BravosCardAndViewerShowBravoOnly) {
  std::optional<Workbench> wb = Start(WriteFiles());
  ASSERT_TRUE(wb);
  const auto cards = Cards(*wb, "patients-shared-uid-list-2");
  ASSERT_TRUE(cards);
  ASSERT_TRUE(OpenViewer(*wb, cards->second));
  PageThrough(*wb, kBravo, kAlpha.name, 3, "patients-shared-uid-bravo");
}

// ALPHA's files replaced on the disk by BRAVO's under the same names while ALPHA's viewer is
// open: the viewer still shows ALPHA's name over ALPHA's bar, and "解析" refuses to dump the
// file, which holds another patient's bytes now, saying so.
TEST_F(SharedUidJourney, TheTagDumpOfAReplacedFileIsRefused) {
  const std::vector<std::string> files = WriteFiles();
  std::optional<Workbench> wb = Start(files);
  ASSERT_TRUE(wb);
  const auto cards = Cards(*wb, "patients-replaced-list");
  ASSERT_TRUE(cards);
  ASSERT_TRUE(OpenViewer(*wb, cards->first));
  for (int z = 0; z < 6; z += 2) {
    const std::string path = Folder() + files[static_cast<std::size_t>(z)];
    WriteDicomFile(Folder(), "replacement.dcm",
                   PatientFile(kBravo, "1.2.826.0.1.3680043.9.7.77.1",
                               "1.2.826.0.1.3680043.9.7.77.2", z + 1, z));
    ASSERT_EQ(std::rename((Folder() + "replacement.dcm").c_str(), path.c_str()), 0);
  }
  const std::vector<Desktop::Window> before = desktop().Windows();
  const QPoint dump(wb->window.x + kViewerLeft + int((440 + 12) * kViewerUnitX),
                    wb->window.y + kViewerTop + kToolBarHeight / 2);
  desktop().Click(dump.x(), dump.y());
  std::optional<Desktop::Window> told;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        told = desktop().WaitForNewWindow(before, milliseconds(200));
        return told.has_value() && told->pid == wb->pid;
      },
      seconds(20)))
      << "\"解析\" on a replaced file showed nothing";
  desktop().Settle();
  told = desktop().Refresh(told->id);
  ASSERT_TRUE(told);
  desktop().SaveScreenshot("patients-replaced-dump-refused");
  const QImage box = desktop().Grab(*told);
  EXPECT_TRUE(FindDialogText(box, box.rect(), "已被修改或替换", 0.7))
      << "the message does not say that the file was replaced";
  desktop().Key("Return");
  EXPECT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(told->id); }, seconds(10)));
  desktop().Settle(milliseconds(300), seconds(10));
  // What the viewer shows still comes from one patient's bytes.
  const auto [name, error] = CornerName(wb->window, {kAlpha.name, kBravo.name});
  EXPECT_EQ(name, kAlpha.name);
  EXPECT_LT(error, 20);
  EXPECT_EQ(Name(BarIn(desktop().Grab(), ViewerPicture(wb->window))),
            std::string(Name(kAlpha.bar)));
}

// Two patients named ANONYMOUS, IDs X1 and X2, each with UIDs of their own: a card each, the
// first (X1's, loaded first) over X1's bar and the second over X2's; no card holds both.
TEST_F(PatientsJourney, PatientsOfOneNameGetACardEach) {
  const Patient x1{"ANONYMOUS", "X1", Bar::kVertical}, x2{"ANONYMOUS", "X2", Bar::kHorizontal};
  std::vector<std::string> files;
  for (int i = 0; i < 2; ++i) {
    const Patient& p = i == 0 ? x1 : x2;
    const std::string base = "1.2.826.0.1.3680043.9.7.78." + std::to_string(i + 1);
    for (int z = 0; z < 2; ++z) {
      const std::string name = p.id + "_" + std::to_string(z) + ".dcm";
      WriteDicomFile(Folder(), name, PatientFile(p, base + ".1", base + ".2", z + 1, z));
      files.push_back(name);
    }
  }
  std::optional<Workbench> wb = Start(files);
  ASSERT_TRUE(wb);
  desktop().WaitUntil([&] { return PatientCount(*wb, 2); }, seconds(20));
  desktop().SaveScreenshot("patients-one-name-list");
  EXPECT_TRUE(PatientCount(*wb, 2)) << "not a card for each patient";
  // The cards' headers: the first card's at the top of the list, the second's below it.
  const QImage screen = desktop().Grab();
  std::vector<QRect> headers;
  QRect rest = List(wb->window);
  while (headers.size() < 3) {
    const std::optional<QRect> at =
        FindDrawnText(screen, rest, "ANONYMOUS", kHeaderFace, kHeaderHeight, 0.8);
    if (!at) break;
    headers.push_back(*at);
    rest.setTop(at->bottom() + 1);
  }
  ASSERT_EQ(headers.size(), 2u) << "not two cards named ANONYMOUS";
  for (std::size_t i = 0; i < 2; ++i) {
    const QPoint thumbnail = ThumbnailBelow(wb->window, headers[i], headers[0]);
    EXPECT_EQ(Name(BarIn(screen, Around(thumbnail))), std::string(Name(i == 0 ? x1.bar : x2.bar)))
        << "card " << i + 1 << " shows another patient's picture";
  }
}

// One patient's six slices of one series whose writers padded the patient differently in slices
// 1 to 3 and 4 to 6 (as DICOM allows: the padding is no part of the value): each folder is one
// card of one series, whose viewer pages through all six slices, "Im: 1/6" first.
struct Padding {
  const char* name;
  Patient first, later;
};

class PaddedPatientJourney : public PatientsJourney,
                             public ::testing::WithParamInterface<Padding> {};

TEST_P(PaddedPatientJourney, IsOneCardOfOneSeries) {
  const Padding& k = GetParam();
  std::vector<std::string> files;
  for (int z = 0; z < 6; ++z) {
    const std::string name = std::string(k.name) + "_" + std::to_string(z) + ".dcm";
    WriteDicomFile(Folder(), name,
                   PatientFile(z < 3 ? k.first : k.later, "1.2.826.0.1.3680043.9.7.79.1",
                               "1.2.826.0.1.3680043.9.7.79.2", z + 1, z));
    files.push_back(name);
  }
  std::optional<Workbench> wb = Start(files);
  ASSERT_TRUE(wb);
  std::optional<QRect> header;
  desktop().WaitUntil(
      [&] {
        header = Header(wb->window, "DOE^JOHN");
        return header && PatientCount(*wb, 1);
      },
      seconds(20));
  desktop().SaveScreenshot(std::string("patients-padded-") + k.name + "-list");
  EXPECT_TRUE(PatientCount(*wb, 1)) << "not one patient card";
  ASSERT_TRUE(header) << "no card headed DOE^JOHN";
  ASSERT_TRUE(OpenViewer(*wb, ThumbnailBelow(wb->window, *header, *header)));
  desktop().SaveScreenshot(std::string("patients-padded-") + k.name + "-viewer");
  EXPECT_EQ(ViewerImageLine(desktop(), wb->window), "Im: 1/6") << "the series is split";
}

INSTANTIATE_TEST_SUITE_P(Writers, PaddedPatientJourney,
                         ::testing::Values(Padding{"id_spaces",
                                                   {"DOE^JOHN", "P1234 ", Bar::kVertical},
                                                   {"DOE^JOHN", "P1234   ", Bar::kVertical}},
                                           Padding{"name_components",
                                                   {"DOE^JOHN", "", Bar::kVertical},
                                                   {"DOE^JOHN^^^", "", Bar::kVertical}},
                                           Padding{"id_nul",
                                                   {"DOE^JOHN", "P1234 ", Bar::kVertical},
                                                   {"DOE^JOHN", std::string("P1234\0", 6),
                                                    Bar::kVertical}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vx::test::journey
