// Reading the programs off the screen as a user does: the workstation's panel buttons found by
// their pictures, its views by what they show, and the texts the labels of the workstation and of
// the workbench's 2D viewer draw read back glyph by glyph. Only pixels of screen grabs go in; the
// reference pictures are the ones the build drew for the program (its skins and preset
// thumbnails) and text drawn here in the labels' caption font and colours.
//
// Contract: needs a QGuiApplication (fonts); plain functions, any one thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>

#include "platform/draw/font.h"
#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {

// A picture the build drew for the workstation: its panel skins (<build>/workstation/app/
// tridex_skins) and the colour presets' thumbnails (<build>/workstation/shell/vr_thumbnails).
QImage WorkstationSkin(int id);
QImage PresetThumbnail(int bitmap);

// Where `picture` shows inside `area` of `screen` (its top-left corner): every pixel within
// `tolerance` in each channel. The first such place, scanning rows from the top.
std::optional<QPoint> FindPicture(const QImage& screen, const QImage& picture, const QRect& area,
                                  int tolerance = 10);
// Every place (no two closer than the picture's size).
std::vector<QPoint> FindPictures(const QImage& screen, const QImage& picture, const QRect& area,
                                 int tolerance = 10);

// The screen rectangle of a panel button of the workstation's main dialog, found by its normal
// picture (`skin`) inside the window; empty when it is not shown.
std::optional<QRect> PanelButton(Desktop& desktop, const Desktop::Window& window, int skin);

// How a program draws its label captions: the font (a GDI height in pixels) and the text colour,
// with or without a one-pixel outline of another colour on the four sides.
struct CaptionStyle {
  const char* family = "Consolas";
  int height = 16;
  int weight = 400;
  QRgb text = qRgb(255, 255, 255);
  bool outlined = false;
  QRgb outline = qRgb(0, 0, 0);
};
// The workstation's label text style: white, no outline.
inline constexpr CaptionStyle kWorkstationCaption{};
// The workbench's 2D viewer: its measurement captions grey with a black outline.
inline constexpr CaptionStyle kViewerCaption{"Consolas", 16,           400, qRgb(0xB1, 0xB1, 0xB1),
                                             true,       qRgb(0, 0, 0)};

// The caption text drawn in `style` on black, cropped to its extent (outline included).
QImage CaptionPicture(const std::string& text, const CaptionStyle& style = kWorkstationCaption);

struct ReadText {
  std::string text;
  QPoint at;           // top-left of the text on the screen
  double error = 1e9;  // mean absolute difference per pixel of the match, 0..255
};
// Finds `prefix` inside `area` (caption text in `style` on a black ground, or on `ground`: a grab
// of the screen from before the caption showed, so a caption over a picture is read against the
// picture around and between its glyphs), then reads the characters
// that follow it one at a time from `alphabet` until `end` has been read or nothing fits. The
// text read includes the prefix and the end.
std::optional<ReadText> ReadCaption(const QImage& screen, const QRect& area,
                                    const std::string& prefix, const std::string& alphabet,
                                    const std::string& end, int maxChars = 14,
                                    const CaptionStyle& style = kWorkstationCaption,
                                    const QImage* ground = nullptr);
// Where `text` shows best inside `area`, and how well.
ReadText FindCaption(const QImage& screen, const QRect& area, const std::string& text,
                     const CaptionStyle& style = kWorkstationCaption,
                     const QImage* ground = nullptr);

// The number in a caption: the first run of digits, '.', '-' after `prefix`.
double NumberAfter(const std::string& text, const std::string& prefix);

// The bounding box of the largest 4-connected set of near-white pixels (all channels >= 245)
// inside `area` that fills its box (a rectangle on the screen); empty when none is larger than
// `minSide` on both sides.
std::optional<QRect> WhiteRectangle(const QImage& screen, const QRect& area, int minSide = 100);

// Where a dialog text (`text` in the dialogs' font, "MS Shell Dlg" 9 points) shows inside `area`,
// whatever its colours: the place of the best normalised correlation of grey values, when that
// reaches `least`.
std::optional<QRect> FindDialogText(const QImage& screen, const QRect& area,
                                    const std::string& text, double least = 0.8);
// The same for a text drawn in another font: a family and a GDI height in pixels (negative: the
// characters' height, positive: the cell's), as the program selects it.
// The text drawn white on black with our own drawing layer, in a cell of its extent.
QImage DrawnTextCell(const platform::Font& font, const std::string& text);

// `score`, when given, receives the correlation of the place found (0 when none is).
std::optional<QRect> FindDrawnText(const QImage& screen, const QRect& area, const std::string& text,
                                   const std::string& family, int height, double least = 0.8,
                                   double* score = nullptr);

// The centres of the curve editor's opacity markers inside `area`: three nested diamonds, the
// outer and inner ones dark, the middle one (7 pixels from the centre) white.
std::vector<QPoint> FindOpacityMarkers(const QImage& screen, const QRect& area);

// The DICOM attribute (group, element) of a little-endian file with explicit VR as text (DS and
// IS values), or empty.
std::string DicomText(const std::string& path, int group, int element);

// The workbench's 2D viewer in its main window (dialog units of journey_paths.h): 570 x 441 units
// from (1, 16); its picture lies under the 30-pixel tool bar and left of the 24-pixel frame strip.
QRect ViewerPicture(const Desktop::Window& main);
// The viewer's image number ("Im: 2/6", Consolas 16 in its accent colour with a black outline)
// read off the screen; empty when none shows.
std::string ViewerImageLine(Desktop& desktop, const Desktop::Window& main);
// How many thumbnails the series list's first column holds (one per card: the cards stand one
// below the other): runs of at least 150 rows in which the column's left 240 pixels are not all
// black (a thumbnail's frame is drawn on every one of its rows; the cards' borders and headers
// are thinner, with black rows between them).
int ThumbnailsInFirstColumn(const QImage& list);

// Whether `text` shows in the window, light on dark or dark on light (a box left in Qt's own light
// palette), in the suite's dialog font or in the one Qt's own boxes take on the journeys' desktop
// (fontconfig's choice for Chinese text), 12 pixels high.
bool WindowShowsText(Desktop& desktop, const Desktop::Window& window, const std::string& text);
// A window that was not among `before`, of process `pid`, with a title (a completer's popup under
// a typed name has none), once it shows; nothing when none does within `timeout`.
std::optional<Desktop::Window> WaitForTitledWindow(Desktop& desktop,
                                                   const std::vector<Desktop::Window>& before,
                                                   int pid, std::chrono::milliseconds timeout);

}  // namespace vx::test::journey
