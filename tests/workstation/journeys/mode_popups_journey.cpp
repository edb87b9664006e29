// The windows a mode dialog opens beside itself take the mouse while the dialog runs: the curve
// editor of the coronary dialog (VR颜色 with the colour dialog enabled) moves a curve point that
// the volume views follow, exports the curves and imports them back; the nerve dialog's
// convolution weights take a click on a slider; the orthopedic dialog's model picker chooses a
// model with a click.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/screen_reading.h"
#include "tests/workstation/journeys/tridex_start.h"

namespace vx::test::journey {
namespace {

using std::chrono::seconds;

constexpr int kVrColourSkin = 386;  // VR颜色
constexpr int kModelsSkin = 464;    // 模型 of the orthopedic dialog
constexpr int kArrowSkin = 315;     // 箭头, in the panel's left column

// The sections of an INI file: section -> key -> value.
using Ini = std::map<std::string, std::map<std::string, std::string>>;
Ini ReadIni(const std::string& path) {
  Ini ini;
  std::ifstream in(path);
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
    } else if (const std::size_t eq = line.find('='); eq != std::string::npos) {
      ini[section][line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return ini;
}

class ModePopupsJourney : public TridexJourney {
 protected:
  // Clicks the dialog button showing `text` inside `w`.
  bool ClickText(const Desktop::Window& w, const std::string& text) {
    std::optional<QRect> at;
    desktop().WaitUntil(
        [&] {
          at = FindDialogText(desktop().Grab(), QRect(w.x, w.y, w.width, w.height), text);
          return at.has_value();
        },
        seconds(5));
    if (!at) {
      ADD_FAILURE() << "no \"" << text << "\" in " << w.title;
      return false;
    }
    desktop().Click(at->center().x(), at->center().y());
    return true;
  }
  // Answers the file dialog that `opener` opens with `path`.
  bool ChooseFile(const Desktop::Window& owner, const std::string& button,
                  const std::string& path) {
    const std::vector<Desktop::Window> before = desktop().Windows();
    if (!ClickText(owner, button)) return false;
    const std::optional<Desktop::Window> files = desktop().WaitForNewWindow(before, seconds(10));
    if (!files) {
      ADD_FAILURE() << "no file dialog after " << button;
      return false;
    }
    desktop().Settle();
    // The file name box has the focus.
    desktop().Type(path);
    desktop().Key("Return");
    if (!desktop().WaitUntil([&] { return !desktop().Refresh(files->id); }, seconds(10)))
      return false;
    // What the file dialog covered is drawn again before anything is read off the screen.
    desktop().Settle();
    return true;
  }
  // Drags the opacity marker at `m` by `dy` pixels; true when the views changed.
  bool DragMarker(QPoint m, int dy, const QRect& canvas) {
    // A still screen first: a repaint still on its way would pass for the drag's effect.
    desktop().Settle();
    const QImage before = desktop().Grab().copy(canvas);
    desktop().Move(m.x() - 2, m.y());
    desktop().Drag(m.x(), m.y(), m.x(), m.y() + dy, 10);
    return desktop().WaitUntil(
        [&] { return ChangedPixels(before, desktop().Grab().copy(canvas)) > 200; }, seconds(10));
  }
};

TEST_F(ModePopupsJourney, CurveEditorOfTheCoronaryDialogEditsExportsAndImports) {
  const std::optional<Desktop::Window> window = OpenTridex(3, {{"EnableVRColorDialog", "1"}});
  ASSERT_TRUE(window);
  Desktop& d = desktop();
  const std::optional<QRect> vrColour = PanelButton(d, *window, kVrColourSkin);
  const std::optional<QRect> arrow = PanelButton(d, *window, kArrowSkin);
  ASSERT_TRUE(vrColour && arrow);
  const QRect canvas(window->x, window->y, arrow->left() - 6 - window->x, window->height);
  // The volume-rendering view, made active with a click, is the one the editor binds.
  d.Click(canvas.left() + canvas.width() / 4, canvas.top() + canvas.height() / 4);
  d.Settle();

  d.Click(vrColour->center().x(), vrColour->center().y());
  std::optional<Desktop::Window> editor = d.FindWindow("颜色阻光度曲线编辑", seconds(10));
  ASSERT_TRUE(editor) << "VR颜色 opened no curve editor";
  d.Settle();
  d.SaveScreenshot("curve_editor_open");
  const QRect editorArea(editor->x, editor->y, editor->width, editor->height);
  std::vector<QPoint> markers = FindOpacityMarkers(d.Grab(), editorArea);
  ASSERT_FALSE(markers.empty()) << "no opacity point shows in the editor";
  // A marker halfway up among the markers: a point with room to move both ways.
  auto middleMarker = [&](const std::vector<QPoint>& all) {
    int low = all.front().y(), high = all.front().y();
    for (const QPoint& m : all) low = std::min(low, m.y()), high = std::max(high, m.y());
    QPoint best = all.front();
    for (const QPoint& m : all)
      if (std::abs(2 * m.y() - low - high) < std::abs(2 * best.y() - low - high)) best = m;
    return best;
  };
  QPoint marker = middleMarker(markers);

  // A point dragged up: more opacity, and the volume views show it.
  EXPECT_TRUE(DragMarker(marker, -20, canvas)) << "dragging a curve point changed no view";
  d.SaveScreenshot("curve_editor_dragged");

  // 导出...: the curves as a file of rows.
  const std::string exported = suite().Home() + "curves-exported.ini";
  ASSERT_TRUE(ChooseFile(*editor, "导出...", exported));
  ASSERT_TRUE(d.WaitUntil([&] { return std::filesystem::exists(exported); }, seconds(10)));
  const Ini first = ReadIni(exported);
  ASSERT_EQ(first.count("vxView"), 1u);
  EXPECT_EQ(first.at("vxView").at("Version"), "20190610");
  ASSERT_EQ(first.count("Color"), 1u);
  ASSERT_EQ(first.count("Opacity"), 1u);
  EXPECT_GE(first.at("Opacity").size(), 2u);
  // Rows: x as a whole number, then the values with three decimals.
  for (const auto& [key, row] : first.at("Opacity")) {
    std::istringstream in(row);
    std::string x;
    std::getline(in, x, ',');
    EXPECT_EQ(x.find('.'), std::string::npos) << key << "=" << row;
    std::string rest;
    while (std::getline(in, rest, ',')) {
      const std::size_t dot = rest.find('.');
      ASSERT_NE(dot, std::string::npos) << key << "=" << row;
      EXPECT_EQ(rest.size() - dot - 1, 3u) << key << "=" << row;
    }
  }

  // Dragged again, the curves differ from the file...
  markers = FindOpacityMarkers(d.Grab(), editorArea);
  ASSERT_FALSE(markers.empty());
  EXPECT_TRUE(DragMarker(middleMarker(markers), 20, canvas));
  const std::string changed = suite().Home() + "curves-changed.ini";
  ASSERT_TRUE(ChooseFile(*editor, "导出...", changed));
  ASSERT_TRUE(d.WaitUntil([&] { return std::filesystem::exists(changed); }, seconds(10)));
  EXPECT_NE(ReadIni(changed).at("Opacity"), first.at("Opacity"));

  // ...and 导入... of the file gives them back: exported once more they are the file's rows.
  const QImage beforeImport = d.Grab().copy(canvas);
  ASSERT_TRUE(ChooseFile(*editor, "导入...", exported));
  EXPECT_TRUE(d.WaitUntil([&] { return ChangedPixels(beforeImport, d.Grab().copy(canvas)) > 200; },
                          seconds(10)))
      << "the import changed no view";
  const std::string again = suite().Home() + "curves-again.ini";
  ASSERT_TRUE(ChooseFile(*editor, "导出...", again));
  ASSERT_TRUE(d.WaitUntil([&] { return std::filesystem::exists(again); }, seconds(10)));
  const Ini back = ReadIni(again);
  EXPECT_EQ(back.at("Color"), first.at("Color"));
  EXPECT_EQ(back.at("Opacity"), first.at("Opacity"));
  d.SaveScreenshot("curve_editor_imported");
}

TEST_F(ModePopupsJourney, ConvolutionWeightsOfTheNerveDialogTakeAClick) {
  const std::optional<Desktop::Window> window =
      OpenTridex(4, {{"EnableVRColorDialog", "0"}, {"EnableConvolutionDialog", "1"}});
  ASSERT_TRUE(window);
  Desktop& d = desktop();
  const std::optional<QRect> vrColour = PanelButton(d, *window, kVrColourSkin);
  ASSERT_TRUE(vrColour);
  d.Click(vrColour->center().x(), vrColour->center().y());
  const std::optional<Desktop::Window> weights = d.FindWindow("卷积设置", seconds(10));
  ASSERT_TRUE(weights) << "VR颜色 opened no convolution dialog";
  d.Move(weights->x + weights->width - 4, weights->y + weights->height - 4);
  d.Settle();
  d.SaveScreenshot("convolution_weights_open");
  // The second slider's track (its weight 0, the handle in the middle), near its left end and
  // near its right end: each click moves the handle and retypes the weight.
  const std::optional<QRect> label = FindDialogText(
      d.Grab(), QRect(weights->x, weights->y, weights->width, weights->height), "参数2");
  ASSERT_TRUE(label) << "no 参数2 in the convolution dialog";
  const int row = label->center().y();
  for (int x : {label->right() + 35, label->right() + 200}) {
    const QImage now = d.Grab(*weights);
    d.Click(x, row);
    d.Move(weights->x + weights->width - 4, weights->y + weights->height - 4);
    EXPECT_TRUE(d.WaitUntil([&] { return ChangedPixels(now, d.Grab(*weights)) > 20; }, seconds(30)))
        << "a click on the slider at " << x - weights->x << " changed nothing";
  }
  d.SaveScreenshot("convolution_weights");
}

TEST_F(ModePopupsJourney, ModelPickerOfTheOrthopedicDialogTakesAClick) {
  const std::optional<Desktop::Window> window = OpenTridex(7);
  ASSERT_TRUE(window);
  Desktop& d = desktop();
  const std::optional<QRect> models = PanelButton(d, *window, kModelsSkin);
  ASSERT_TRUE(models);
  d.Click(models->center().x(), models->center().y());
  std::optional<Desktop::Window> picker = d.FindWindow("模型导入", seconds(10));
  ASSERT_TRUE(picker) << "模型 opened no model picker";
  d.Move(picker->x + picker->width - 4, picker->y + picker->height - 4);
  // The grid's ground is RGB(0x28, 0x28, 0x28); its first cell starts 12 pixels in and is 160
  // wide. On a busy machine the picker shows what lay beneath it for a while before it draws
  // itself, and a slice view there has pixels of that grey: one of them taken for the grid's
  // corner sent the click two cells to the right. So the grid is known by its corner (12 x 12
  // pixels of ground) and the first model's picture drawn at the point to click, on a still
  // screen, where the picker is now.
  const unsigned long pickerId = picker->id;
  QPoint ground(-1, -1);
  const auto firstModelDrawn = [&] {
    const std::optional<Desktop::Window> now = d.Refresh(pickerId);
    if (!now || !now->viewable) return false;
    picker = now;
    const QImage shown = d.Grab(*picker);
    ground = {-1, -1};
    for (int y = 0; y < shown.height() && ground.x() < 0; ++y)
      for (int x = 0; x < shown.width() && ground.x() < 0; ++x)
        if (shown.pixel(x, y) == qRgb(0x28, 0x28, 0x28)) ground = {x, y};
    const QPoint cell = ground + QPoint(12 + 80, 12 + 80);
    if (ground.x() < 0 || !shown.rect().contains(cell)) return false;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x)
        if (shown.pixel(ground + QPoint(x, y)) != qRgb(0x28, 0x28, 0x28)) return false;
    return shown.pixel(cell) != qRgb(0x28, 0x28, 0x28);
  };
  ASSERT_TRUE(d.WaitUntil(firstModelDrawn, seconds(60)))
      << "the picker shows no model where its first cell lies";
  d.Settle();
  ASSERT_TRUE(firstModelDrawn()) << "the picker changed while the screen came to rest";
  d.SaveScreenshot("model_picker_open");
  const QPoint cell = ground + QPoint(12 + 80, 12 + 80);
  d.Click(picker->x + cell.x(), picker->y + cell.y());
  d.Move(picker->x + picker->width - 4, picker->y + picker->height - 4);
  // The chosen cell is framed in RGB(0xF4, 0xA0, 0x58), four pixels deep along its edge.
  const auto framed = [&] {
    const QImage now = d.Grab(*picker);
    for (int k = 0; k < 4; ++k)
      if (now.pixel(ground + QPoint(12 + 80, 12 + k)) != qRgb(0xF4, 0xA0, 0x58)) return false;
    return true;
  };
  const bool chosen = d.WaitUntil(framed, seconds(30));
  const std::optional<Desktop::Window> after = d.Refresh(pickerId);
  EXPECT_TRUE(chosen) << "the click chose no model; the picker "
                      << (!after || !after->viewable ? "was gone"
                          : after->x != picker->x || after->y != picker->y
                              ? "had moved to " + std::to_string(after->x) + "," +
                                    std::to_string(after->y)
                              : "stayed in place");
  d.SaveScreenshot("model_picker_chosen");
}

}  // namespace
}  // namespace vx::test::journey
