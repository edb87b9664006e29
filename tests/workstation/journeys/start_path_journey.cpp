// The 3D workstation's start path as a user takes it: the workbench on the demo study, a series
// chosen, "高级应用" clicked, and the workstation's main dialog on screen with rendered views; in
// the basic 3D dialog a tool chosen shows its cursor over a view. Each mode's dialog opens on a
// large and on a small screen, and the paged lists show whole rows above the bottom buttons.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The pids `pgrep -x name` finds: processes by their process name, as ps and top show it.
std::vector<int> PidsNamed(const std::string& name) {
  std::vector<int> pids;
  FILE* pipe = popen(("pgrep -x '" + name + "'").c_str(), "r");
  if (!pipe) return pids;
  int pid = 0;
  while (std::fscanf(pipe, "%d", &pid) == 1) pids.push_back(pid);
  pclose(pipe);
  return pids;
}

class WorkstationStartJourneyBase : public JourneyTest {
 protected:
  std::optional<Workbench> WorkbenchOnDemoStudy() {
    return journey::WorkbenchOnDemoStudy(desktop(), suite());
  }

  std::optional<Desktop::Window> WaitLoaded(const Desktop::Window& dialog) {
    return WaitForDemoPatient(desktop(), dialog);
  }
};

using WorkstationStartJourney = WorkstationStartJourneyBase;

TEST_F(WorkstationStartJourney, BasicThreeDOpensWithRenderedViewsAndToolCursors) {
  std::optional<Workbench> workbench = WorkbenchOnDemoStudy();
  ASSERT_TRUE(workbench);
  std::optional<Desktop::Window> opened = OpenWorkstation(desktop(), *workbench);
  ASSERT_TRUE(opened);
  std::optional<Desktop::Window> dialog = WaitLoaded(*opened);
  ASSERT_TRUE(dialog);
  EXPECT_NE(dialog->title.find(kDemoPatient), std::string::npos) << dialog->title;
  EXPECT_TRUE(InsideWorkArea(*dialog, desktop().WorkArea()));
  EXPECT_TRUE(RequestedInsideWorkArea(*dialog, desktop().WorkArea()));
  // The workstation (started again on large pages) runs under its own name.
  const std::vector<int> named = PidsNamed("vxTridex64");
  EXPECT_NE(std::find(named.begin(), named.end(), dialog->pid), named.end())
      << "pgrep -x vxTridex64 does not find the workstation (pid " << dialog->pid << ")";

  // The canvas fills the client area left of the tool panel, four views in two rows and
  // columns: volume rendering, transverse, sagittal, coronal, each drawn (waited for: a busy
  // workstation draws them a while after it names the patient).
  const int canvasRight = dialog->width - kBasicPanelWidth;
  const int halfW = (canvasRight - 8) / 2, halfH = (dialog->height - 8) / 2;
  const char* names[] = {"the volume rendering", "the transverse view", "the sagittal view",
                         "the coronal view"};
  auto quarter = [&](const QImage& client, int i) {
    return client.copy(4 + (i % 2) * halfW, 4 + (i / 2) * halfH, halfW, halfH);
  };
  QImage client;
  desktop().WaitUntil(
      [&] {
        client = desktop().Grab(*dialog);
        for (int i = 0; i < 4; ++i)
          if (!Rendered(quarter(client, i), names[i])) return false;
        return true;
      },
      seconds(60));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Rendered(quarter(client, i), names[i]));
  // The first frame after a load is a quick one; the picture kept is the full one after it.
  desktop().Settle();
  desktop().SaveScreenshot("workstation-basic3d");

  // The pointer over the tool panel shows the arrow; "移动" chosen, over the transverse view it
  // shows the move tool's cursor instead.
  desktop().Move(dialog->x + dialog->width - kBasicPanelWidth / 2, dialog->y + dialog->height / 2);
  desktop().Settle(milliseconds(200), seconds(5));
  const Desktop::Cursor arrow = desktop().CursorImage();
  if (arrow.image.isNull()) GTEST_SKIP() << "the X server tells no cursor images (XFixes)";
  const auto [moveX, moveY] = BasicPanelButton(*dialog, "移动");
  desktop().Click(moveX, moveY);
  // Off the view's centre, where the cross mark has a cursor of its own.
  auto [viewX, viewY] = BasicViewCentre(*dialog, 1);
  viewX += halfW / 4;
  viewY -= halfH / 4;
  desktop().Move(viewX, viewY);
  desktop().Move(viewX + 3, viewY + 2);
  Desktop::Cursor shown;
  const bool changed = desktop().WaitUntil(
      [&] {
        shown = desktop().CursorImage();
        return shown.image != arrow.image;
      },
      seconds(5));
  Desktop::SaveImage(shown.image, "workstation-basic3d-move-cursor");
  EXPECT_TRUE(changed) << "over the transverse view with \"移动\" chosen the pointer still shows "
                       << "the arrow (" << arrow.name << ")";
  EXPECT_TRUE(shown.name.empty() || shown.name != arrow.name) << shown.name;
  // The move tool's idle cursor: a 32 pixel hand that points with its centre.
  EXPECT_EQ(shown.image.size(), QSize(32, 32));
  EXPECT_EQ(std::make_pair(shown.hotX, shown.hotY), std::make_pair(16, 16));

  // The close box of the window manager's frame asks first; "是" (the default button, Return)
  // ends the workstation.
  const std::vector<Desktop::Window> before = desktop().Windows();
  desktop().Click(dialog->OuterRight() - 10, dialog->OuterTop() + dialog->frameTop / 2);
  std::optional<Desktop::Window> question = desktop().WaitForNewWindow(before, seconds(10));
  ASSERT_TRUE(question) << "the close box asked nothing";
  EXPECT_EQ(question->pid, dialog->pid);
  EXPECT_TRUE(InsideWorkArea(*question, desktop().WorkArea()));
  desktop().SaveScreenshot("workstation-basic3d-close-question");
  desktop().Key("Return");
  EXPECT_TRUE(desktop().WaitUntil([&] { return ProcessEnded(dialog->pid); }, seconds(15)))
      << "the workstation still runs after \"是\"";
}

}  // namespace
}  // namespace vx::test::journey

namespace vx::test::journey {
namespace {

bool IsBlack(QRgb c) { return qRed(c) < 16 && qGreen(c) < 16 && qBlue(c) < 16; }
bool Near(QRgb a, QRgb b, int tolerance = 12) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// An owner-drawn list of the panel as the screen shows it: its one-pixel black outline (client
// pixels, edges included) and its rows, told by the black lines between them.
struct ShownList {
  QRect outline;
  int rows = 0, rowHeight = 0;
};

// The list whose outline's right edge is the rightmost long black line near the panel's right
// edge with black top and bottom edges as far as a black left edge: a list with a control over
// its last row shows no such outline.
std::optional<ShownList> FindList(const QImage& client) {
  const int w = client.width(), h = client.height();
  for (int x = w - 1; x >= w - 40 && x >= 0; --x) {
    for (int y = 1; y < h; ++y) {
      if (!IsBlack(client.pixel(x, y)) || IsBlack(client.pixel(x, y - 1))) continue;
      int bottom = y;
      while (bottom + 1 < h && IsBlack(client.pixel(x, bottom + 1))) ++bottom;
      if (bottom - y < 40) {
        y = bottom;
        continue;
      }
      int left = x;
      while (left > 0 && IsBlack(client.pixel(left - 1, bottom))) --left;
      int topLeft = x;
      while (topLeft > 0 && IsBlack(client.pixel(topLeft - 1, y))) --topLeft;
      // An outline: black along the top and the bottom as far as the left edge.
      if (x - left < 100 || topLeft != left || !IsBlack(client.pixel(left, (y + bottom) / 2))) {
        y = bottom;
        continue;
      }
      ShownList list;
      list.outline = QRect(QPoint(left, y), QPoint(x, bottom));
      // The lines between rows cross the first column a little inside the outline.
      std::vector<int> lines;
      for (int yy = y + 1; yy < bottom; ++yy)
        if (IsBlack(client.pixel(left + 2, yy))) lines.push_back(yy);
      list.rows = int(lines.size()) + 1;
      list.rowHeight = lines.empty() ? bottom - y : lines.front() - y;
      return list;
    }
  }
  return std::nullopt;
}

// The buttons in the row under the list: the spans of the first line under it that is not the
// panel's own grey, within the list's width.
std::vector<QRect> ButtonsUnder(const QImage& client, const QRect& list, QRgb panel) {
  std::vector<QRect> out;
  for (int y = list.bottom() + 2; y < std::min(client.height(), list.bottom() + 40); ++y) {
    bool any = false;
    for (int x = list.left(); x <= list.right() && !any; ++x)
      any = !Near(client.pixel(x, y), panel, 6);
    if (!any) continue;
    const int at = std::min(client.height() - 1, y + 8);
    int start = -1;
    for (int x = list.left(); x <= list.right() + 1; ++x) {
      const bool mine = x <= list.right() && !Near(client.pixel(x, at), panel, 6);
      if (mine && start < 0) start = x;
      if (!mine && start >= 0) {
        if (x - start >= 12) out.push_back(QRect(start, y, x - start, 16));
        start = -1;
      }
    }
    break;
  }
  return out;
}

class ModeDialogJourney : public ScreenJourney<WorkstationStartJourneyBase> {
 protected:
  // The paged list of the skin-graft (6) and the 3D marking (8) dialogs: whole, with rows of a
  // readable height above the buttons, all twelve rows on the large screen and fewer on the
  // small one, where ">" (clicked as a user does) shows the next rows and "<" the first again.
  void CheckPagedList(const Desktop::Window& dialog, int mode) {
    SCOPED_TRACE("the list of mode " + std::to_string(mode));
    const QImage shot = desktop().Grab(dialog);
    const std::optional<ShownList> list = FindList(shot);
    ASSERT_TRUE(list) << "no list outline at the panel's right edge";
    const QRect r = list->outline;
    EXPECT_GE(r.width(), 150) << "the list's bottom edge is covered";
    EXPECT_GE(list->rowHeight, 18) << list->rows << " rows in " << r.height() << " pixels";
    EXPECT_LE(list->rows * list->rowHeight, r.height());
    EXPECT_GT((list->rows + 1) * list->rowHeight, r.height())
        << "more room below the rows than a row's height";
    const bool small = GetParam().height < 1000;
    if (small) {
      EXPECT_GE(list->rows, 2);
      EXPECT_LT(list->rows, 12);
    } else {
      EXPECT_EQ(list->rows, 12);
    }
    // Right under the outline the panel's grey: no button lies over the list's last row.
    const QRgb panel = shot.pixel(shot.width() - 2, r.bottom());
    for (int y = r.bottom() + 1; y <= r.bottom() + 3; ++y)
      for (int x = r.left(); x <= r.right(); x += 3)
        ASSERT_TRUE(Near(shot.pixel(x, y), panel, 6)) << "at " << x << ", " << y;
    const std::vector<QRect> buttons = ButtonsUnder(shot, r, panel);
    ASSERT_GE(buttons.size(), 2u) << "no \"<\" and \">\" under the list";
    if (!small) return;
    const QImage first = shot.copy(r);
    auto click = [&](const QRect& b) {
      desktop().Click(dialog.x + b.center().x(), dialog.y + b.top() + 8);
      // The pointer off the panel again, so no button shows its hover picture.
      desktop().Move(dialog.x + 4, dialog.y + dialog.height - 4);
    };
    // A busy machine may hold the dialog in its full frame for seconds before the click is
    // taken: the page is awaited as long as the other answers of these journeys.
    click(buttons[1]);
    QImage next;
    EXPECT_TRUE(desktop().WaitUntil(
        [&] {
          next = desktop().Grab(dialog).copy(r);
          return next != first;
        },
        seconds(30)))
        << "\">\" showed no other rows";
    desktop().SaveScreenshot("workstation-mode" + std::to_string(mode) + "-" + GetParam().Name() +
                             "-next-page");
    const std::optional<ShownList> paged = FindList(desktop().Grab(dialog));
    ASSERT_TRUE(paged);
    EXPECT_EQ(paged->outline, r);
    EXPECT_EQ(paged->rows, list->rows);
    click(buttons[0]);
    EXPECT_TRUE(
        desktop().WaitUntil([&] { return desktop().Grab(dialog).copy(r) == first; }, seconds(30)))
        << "\"<\" did not bring the first rows back";
  }

  // The modes first to last, one after the other from the same workbench.
  void OpenModes(int first, int last) {
    std::optional<Workbench> workbench = WorkbenchOnDemoStudy();
    ASSERT_TRUE(workbench);
    const std::string screen = GetParam().Name();
    for (int mode = first; mode <= last; ++mode) {
      SCOPED_TRACE("ProductMode " + std::to_string(mode));
      ASSERT_TRUE(SetProductMode(suite(), mode));
      std::optional<Desktop::Window> dialog = OpenWorkstation(desktop(), *workbench);
      ASSERT_TRUE(dialog);
      std::string blank;
      const bool rendered = WaitForRenderedViews(desktop(), *dialog, seconds(60), &blank);
      dialog = desktop().Refresh(dialog->id);
      ASSERT_TRUE(dialog);
      if (mode == 6) {
        // The skin-graft dialog extracts the skin after its first load: done when the list shows
        // the inside of the skin as the chosen row.
        EXPECT_TRUE(desktop().WaitUntil(
            [&] {
              const QImage panel = desktop().Grab(*dialog);
              for (int y = 0; y < panel.height(); y += 2)
                for (int x = panel.width() - 60; x < panel.width(); x += 2)
                  if (Near(panel.pixel(x, y), qRgb(89, 102, 120), 2)) return true;
              return false;
            },
            seconds(60)))
            << "the skin extraction never ended";
      }
      // The first frame after a load is a quick one; the picture kept is the full one after it.
      desktop().Settle();
      desktop().SaveScreenshot("workstation-mode" + std::to_string(mode) + "-" + screen);
      if (mode == 6 || mode == 8) CheckPagedList(*dialog, mode);
      EXPECT_TRUE(rendered) << "the canvas of \"" << dialog->title << "\" " << blank;
      EXPECT_TRUE(InsideWorkArea(*dialog, desktop().WorkArea()));
      EXPECT_TRUE(RequestedInsideWorkArea(*dialog, desktop().WorkArea()));
      // The dialog's own title bar (its frame) is on screen to be dragged.
      EXPECT_GT(dialog->frameTop, 0) << dialog->title;
      kill(dialog->pid, SIGTERM);
      // A leak-checked build looks through the whole heap on its way out.
      ASSERT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(dialog->id); }, seconds(30)));
    }
  }
};

// Half the modes each, so that each half has the time of a journey of its own on a busy machine.
TEST_P(ModeDialogJourney, TheFirstModesOpenOnScreenWithARenderedView) { OpenModes(0, 4); }
TEST_P(ModeDialogJourney, TheOtherModesOpenOnScreenWithARenderedView) { OpenModes(5, 8); }

INSTANTIATE_TEST_SUITE_P(Screens, ModeDialogJourney, kLayoutScreens, ScreenName);

}  // namespace
}  // namespace vx::test::journey
