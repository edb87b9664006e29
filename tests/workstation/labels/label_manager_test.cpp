// The label manager: the factory and ids, the list and its selection, the mouse dispatch with
// handlers that create and delete labels while it runs, the type commands and the dose upload.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/xml/xml.h"
#include "tests/workstation/labels/label_fixture.h"
#include "workstation/labels/label_point.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

// Drives the label manager through a recording host and follows labels between the places it keeps
// them: the current slot while unfinished, the list once finished, and the loose slot for those
// that decline the list. CreateLabel fills the current slot, and SetPoints or a press in a view
// finishes the label. The id tests compare the ids in all three places after deletions and loads;
// the dispatch tests let message handlers create and delete labels in the middle of a call. This
// counter is shared by the tests, so one that reads it must first set it to zero.
int g_destroyed = 0;

// A point label that counts its destructions, optionally kept out of the list.
class CountedPoint : public LabelPoint {
 public:
  CountedPoint(LabelManager* manager, bool listed = true) : LabelPoint(manager), listed_(listed) {}
  // Counting in the destructor shows when a label is really destroyed, which can be later than the
  // call that deleted it.
  ~CountedPoint() override { ++g_destroyed; }
  // With false, AddFinished puts the label into the manager's loose slot instead of the list.
  bool ShouldAddToList() const override { return listed_; }

 private:
  bool listed_;
};

// Every id held by the manager (list, current, loose).
std::vector<int> HeldIds(const LabelManager& m) {
  std::vector<int> ids;
  for (int i = 0; i < m.LabelCount(); ++i) ids.push_back(m.LabelAt(i)->GetId());
  if (m.CurrentLabel()) ids.push_back(m.CurrentLabel()->GetId());
  if (m.LooseLabel()) ids.push_back(m.LooseLabel()->GetId());
  return ids;
}

// A set drops repeats, so equal sizes mean no id occurs twice. A label held in two places at once
// would fail here too, as HeldIds would report its id twice.
bool Unique(const std::vector<int>& ids) {
  return std::set<int>(ids.begin(), ids.end()).size() == ids.size();
}

// CreateLabel makes the label current, and one given point is enough to finish the types used
// here, which moves it into the list. The result is null for a type the factory does not build.
// The manager owns the label, so the pointer is good only until the manager deletes it.
LabelInterface* MakeFinished(Canvas& canvas, int type, Point3 p = {}) {
  LabelInterface* label = canvas.manager.CreateLabel(type, 0);
  if (label) label->SetPoints(1, &p);
  return label;
}

TEST(LabelManagerFactory, BuildsTheKnownTypesAndNothingElse) {
  Canvas canvas;
  struct Case {
    int type;
    bool built;
    int reported;
    int firstId;
  };
  // The first id is the requested type times 2000, even where the label reports another type: 5
  // reports 2 but starts at 10000, and 30 reports 42 but starts at 60000. Types that are not built
  // return null.
  const Case cases[] = {{1, true, 1, 2000},    {23, true, 23, 46000}, {36, true, 36, 72000},
                        {38, true, 38, 76000}, {8, false, 0, 0},      {10, false, 0, 0},
                        {15, false, 0, 0},     {21, false, 0, 0},     {0, false, 0, 0},
                        {49, false, 0, 0},     {-1, false, 0, 0},     {2, true, 2, 4000},
                        {5, true, 2, 10000},   {30, true, 42, 60000}};
  for (const Case& c : cases) {
    LabelInterface* label = canvas.manager.CreateLabel(c.type, 0);
    EXPECT_EQ(label != nullptr, c.built) << c.type;
    // Holds for refused types as well: a null result must leave the current slot empty, not the
    // label of the previous case.
    EXPECT_EQ(canvas.manager.CurrentLabel(), label);
    if (!label) continue;
    EXPECT_EQ(label->GetType(), c.reported);
    EXPECT_EQ(label->GetId(), c.firstId);
    EXPECT_EQ(label->GetState(), 0);
  }
}

TEST(LabelManagerFactory, CreatingAnotherTypeDeletesTheUnfinishedLabel) {
  Canvas canvas;
  g_destroyed = 0;
  // The factory cannot build a CountedPoint, so it goes in as a finished label and ResumeLabel
  // then takes it off the list into the current slot. The request for type 10 builds nothing, yet
  // the unfinished label is still destroyed.
  canvas.manager.AddFinished(new CountedPoint(&canvas.manager));
  canvas.manager.ResumeLabel(canvas.manager.LabelAt(0));  // now current, unfinished
  ASSERT_NE(canvas.manager.CurrentLabel(), nullptr);
  EXPECT_EQ(canvas.manager.CreateLabel(10, 0), nullptr);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(canvas.manager.CurrentLabel(), nullptr);
  EXPECT_EQ(canvas.manager.LabelCount(), 0);
}

TEST(LabelManagerIds, CountPerTypeAndRestartAfterDeleteAll) {
  Canvas canvas;
  EXPECT_EQ(MakeFinished(canvas, 1)->GetId(), 2000);
  EXPECT_EQ(MakeFinished(canvas, 1)->GetId(), 2001);
  EXPECT_EQ(MakeFinished(canvas, 36)->GetId(), 72000);
  // Nothing is left holding an id here, so both counters may start again at their first numbers.
  canvas.manager.DeleteAll();
  EXPECT_EQ(canvas.manager.LabelCount(), 0);
  EXPECT_EQ(MakeFinished(canvas, 1)->GetId(), 2000);
  EXPECT_EQ(MakeFinished(canvas, 36)->GetId(), 72000);
}

TEST(LabelManagerIds, NeverRunIntoTheNextTypesRange) {
  Canvas canvas;
  std::set<int> ids;
  // Type 1 owns 2000 to 3999, so counting straight on would give the 2001st label 4000, the first
  // id of type 2. The last three labels must get ids outside 4000 to 97999; 98000 is 49 x 2000,
  // just past the range of type 48.
  for (int i = 0; i < 2003; ++i) {
    const int id = MakeFinished(canvas, 1)->GetId();
    EXPECT_TRUE(ids.insert(id).second) << id;
    EXPECT_FALSE(id >= 4000 && id < 98000) << "id " << id << " is in another type's range";
  }
  // Deleting some frees nothing for reuse within the run: still unique.
  canvas.manager.DeleteSelected();
  EXPECT_TRUE(Unique(HeldIds(canvas.manager)));
}

TEST(LabelManagerIds, KeptLabelsDoNotCollideAfterDeleteAll) {
  Canvas canvas;
  MakeFinished(canvas, 1);                                  // 2000, listed
  LabelInterface* kept = canvas.manager.CreateLabel(1, 0);  // 2001, current
  auto* loose = new CountedPoint(&canvas.manager, false);
  loose->SetId(canvas.manager.NewId(1));  // 2002
  canvas.manager.AddFinished(loose);
  ASSERT_EQ(canvas.manager.LooseLabel(), loose);
  // The list is emptied, but the current label stays. If numbering simply restarted, the second
  // new label would get 2001 again, so new ids have to step over those still held.
  canvas.manager.DeleteAll();
  EXPECT_EQ(canvas.manager.CurrentLabel(), kept);
  const Point3 p{};
  // Finished before the loop on purpose: while it is current, the next CreateLabel would delete
  // it.
  kept->SetPoints(1, &p);  // listed now, still 2001
  for (int i = 0; i < 4; ++i) MakeFinished(canvas, 1);
  const std::vector<int> ids = HeldIds(canvas.manager);
  EXPECT_TRUE(Unique(ids));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 2001), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 2002), 1);
}

TEST(LabelManagerIds, TypeCommandDeleteKeepsTheCurrentLabelsIdUnique) {
  Canvas canvas;
  MakeFinished(canvas, 1);
  MakeFinished(canvas, 1);
  LabelInterface* kept = canvas.manager.CreateLabel(1, 0);  // 2002
  // Operation 1 deletes the listed labels of the type and sets its counter to 0, but spares the
  // current label with 2002. Counting up again from 2000 would reach 2002 at the third new label,
  // so that id has to be skipped.
  EXPECT_EQ(canvas.manager.TypeCommand(1, 1, 0), 0);
  EXPECT_EQ(canvas.manager.LabelCount(), 0);
  EXPECT_EQ(canvas.manager.TypeCounter(1), 0);
  const Point3 p{};
  kept->SetPoints(1, &p);
  for (int i = 0; i < 4; ++i) MakeFinished(canvas, 1);
  EXPECT_TRUE(Unique(HeldIds(canvas.manager)));
}

std::string SavedElement(LabelInterface* label, bool withId, int id = 0) {
  platform::XmlDocument doc("Label");
  platform::XmlElement root = doc.Root();
  // The saved id is kept when withId is true and id is 0. Another id replaces it, and withId false
  // removes the attribute, in which case id has no effect.
  label->SaveXml(root);
  if (!withId)
    root.RemoveAttribute("CreateID");
  else if (id != 0)
    root.SetAttribute("CreateID", id);
  return doc.SaveToString();
}

// Returns void because ASSERT_TRUE can only leave a void function. If the text does not parse, the
// failure is recorded, the label stays unread and the caller carries on.
void LoadInto(LabelInterface* label, const std::string& xml) {
  platform::XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(xml));
  label->LoadXml(doc.Root());
}

TEST(LabelManagerIds, IdsReadFromXmlMoveTheCountersPastThem) {
  Canvas canvas;
  LabelInterface* a = MakeFinished(canvas, 1);  // 2000
  const std::string with2005 = SavedElement(a, true, 2005);
  // b gets 2001 when created, then takes 2005 from the text. The counter moves to 6, so the next
  // label is 2006 and not 2002.
  LabelInterface* b = canvas.manager.CreateLabel(1, 0);
  LoadInto(b, with2005);
  EXPECT_EQ(b->GetId(), 2005);
  const Point3 p{};
  b->SetPoints(1, &p);
  EXPECT_EQ(MakeFinished(canvas, 1)->GetId(), 2006);
  // Without an id: a fresh one, not -1, and the counter moves.
  LabelInterface* c = canvas.manager.CreateLabel(1, 0);
  LoadInto(c, SavedElement(a, false));
  // Creation had already used 2007 for c; loading without an id draws another, 2008, which leaves
  // the counter at 9.
  EXPECT_EQ(c->GetId(), 2008);
  EXPECT_EQ(canvas.manager.TypeCounter(1), 9);
  // An id another label holds is not taken over.
  LabelInterface* d = canvas.manager.CreateLabel(1, 0);
  LoadInto(d, SavedElement(a, true, 2000));
  // 2000 still belongs to a, which is in the list, so d must end up with some other id.
  EXPECT_NE(d->GetId(), 2000);
  d->SetPoints(1, &p);
  EXPECT_TRUE(Unique(HeldIds(canvas.manager)));
}

TEST(LabelManagerIds, UniqueOverRandomSequences) {
  const int types[] = {1, 23, 36, 38};
  for (unsigned seed = 1; seed <= 20; ++seed) {
    Canvas canvas;
    // The generator is seeded with the loop's number, so a failure can be repeated from the seed
    // and step in its message.
    std::mt19937 random(seed);
    std::vector<std::string> saved;
    for (int step = 0; step < 300; ++step) {
      const int type = types[random() % 4];
      switch (random() % 9) {
        case 0:
        case 1:
        case 2: MakeFinished(canvas, type); break;
        case 3: canvas.manager.CreateLabel(type, 0); break;
        case 4:
          // Runs in only one of eight visits to this case, so that the list has time to grow
          // between complete deletions.
          if (random() % 8 == 0) canvas.manager.DeleteAll();
          break;
        // TypeCommand takes the host's command number, not the label type; type 36, for example,
        // is command 35.
        case 5: canvas.manager.TypeCommand(canvas.manager.HostCommandNumber(type), 1, 0); break;
        case 6:
          if (canvas.manager.LabelCount() > 0) {
            LabelInterface* any =
                canvas.manager.LabelAt(static_cast<int>(random() % canvas.manager.LabelCount()));
            // The text outlives its label. A later load may therefore bring an id that is free,
            // one that is still held, or none, since the id is dropped about half the time.
            saved.push_back(SavedElement(any, random() % 2 == 0));
          }
          break;
        case 7:
          if (!saved.empty()) {
            LabelInterface* loaded = canvas.manager.CreateLabel(type, 0);
            // The text may come from a label of another type than the one just created, so ids
            // from a foreign range are loaded too.
            LoadInto(loaded, saved[random() % saved.size()]);
            // Otherwise the loaded label stays current and unfinished, and its id still has to be
            // unique against the list.
            if (random() % 2) {
              const Point3 p{};
              loaded->SetPoints(1, &p);
            }
          }
          break;
        default:
          if (random() % 2)
            canvas.manager.DeleteLastLabel();
          else
            canvas.manager.DeleteSelected();
          break;
      }
      const std::vector<int> ids = HeldIds(canvas.manager);
      ASSERT_TRUE(Unique(ids)) << "seed " << seed << " step " << step;
      // A label without a valid id would carry -1; no held label may be left with it after any
      // step.
      ASSERT_EQ(std::count(ids.begin(), ids.end(), -1), 0);
    }
  }
}

TEST(LabelManagerList, LooseLabelLeavesTheSelectionEmpty) {
  Canvas canvas;
  g_destroyed = 0;
  MakeFinished(canvas, 1);
  MakeFinished(canvas, 1);
  EXPECT_EQ(canvas.manager.SelectedIndex(), 1);
  auto* first = new CountedPoint(&canvas.manager, false);
  canvas.manager.AddFinished(first);
  EXPECT_EQ(canvas.manager.LooseLabel(), first);
  // A loose label has no place in the list, so it clears the selection instead of leaving it on
  // the label added before.
  EXPECT_EQ(canvas.manager.SelectedIndex(), -1);
  EXPECT_EQ(canvas.manager.GetActiveLabel(), nullptr);
  auto* second = new CountedPoint(&canvas.manager, false);
  canvas.manager.AddFinished(second);
  EXPECT_EQ(canvas.manager.LooseLabel(), second);
  // There is room for one loose label: the second replaces the first, which is destroyed at once.
  EXPECT_EQ(g_destroyed, 1);
  // A listed label added again is only selected.
  canvas.manager.AddFinished(canvas.manager.LabelAt(0));
  EXPECT_EQ(canvas.manager.SelectedIndex(), 0);
  EXPECT_EQ(canvas.manager.LabelCount(), 2);
}

TEST(LabelManagerList, DeletionsAndLookups) {
  Canvas canvas;
  // On an empty list both deletions return -1. Further down, a list without a match gives 0, and
  // DeleteLastLabel returns the id of the label it removed.
  EXPECT_EQ(canvas.manager.DeleteByCoordinateMode(0), -1);
  EXPECT_EQ(canvas.manager.DeleteLastLabel(), -1);
  MakeFinished(canvas, 1);
  MakeFinished(canvas, 36);
  MakeFinished(canvas, 1);
  EXPECT_EQ(canvas.manager.FindLabel(72000), canvas.manager.LabelAt(1));
  EXPECT_EQ(canvas.manager.FindLabel(5), nullptr);
  canvas.manager.MarkLabel(canvas.manager.LabelAt(2));
  EXPECT_EQ(canvas.manager.MarkedIndex(), 2);
  canvas.manager.DeleteAllExceptType(36);
  ASSERT_EQ(canvas.manager.LabelCount(), 1);
  EXPECT_EQ(canvas.manager.LabelAt(0)->GetType(), 36);
  // The marked label was at index 2 and went with the other type 1 labels, so the mark must not
  // pass to the label that is left.
  EXPECT_EQ(canvas.manager.GetMarkedLabelEntry(), nullptr);
  EXPECT_EQ(canvas.manager.DeleteLastLabel(), 72000);
  MakeFinished(canvas, 1);  // coordinate mode 0 until placed in a view: it never was
  EXPECT_EQ(canvas.manager.DeleteByCoordinateMode(1), 0);
  EXPECT_EQ(canvas.manager.DeleteByCoordinateMode(0), 1);
}

TEST(LabelManagerList, ResumeMakesAListedLabelCurrentAgain) {
  Canvas canvas;
  MakeFinished(canvas, 1);
  LabelInterface* b = MakeFinished(canvas, 1);
  // Resuming takes b off the list, so the count drops to 1, and the current label now counts as
  // the active one. Resuming the other label then deletes b, because b is unfinished again.
  canvas.manager.ResumeLabel(b);
  EXPECT_EQ(canvas.manager.CurrentLabel(), b);
  EXPECT_EQ(canvas.manager.LabelCount(), 1);
  EXPECT_EQ(canvas.manager.GetActiveLabel(), b);
  canvas.manager.ResumeLabel(canvas.manager.LabelAt(0));  // deletes b
  EXPECT_EQ(canvas.manager.LabelCount(), 0);
  EXPECT_NE(canvas.manager.CurrentLabel(), nullptr);
}

TEST(LabelManagerCommands, TypeCommands) {
  Canvas canvas;
  MakeFinished(canvas, 1);
  MakeFinished(canvas, 36);
  MakeFinished(canvas, 1);
  struct Case {
    int number, operation, value, result;
  };
  // The list holds 2000, 72000 and 2001. Operation 3 counts the labels of a command number, with
  // -1 standing for all of them. Operation 4 returns the id at a zero-based position within the
  // type: position 1 of command 1 is 2001, position 2 does not exist and gives -1. An unknown
  // number or operation gives 0.
  const Case cases[] = {
      {-1, 3, 0, 3},   {1, 3, 0, 2},  {35, 3, 0, 1},     {777, 3, 0, 0},
      {1, 4, 1, 2001}, {1, 4, 2, -1}, {35, 4, 0, 72000}, {1, 9, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(canvas.manager.TypeCommand(c.number, c.operation, c.value), c.result)
        << c.number << " " << c.operation;
  // Operation 2 sets visibility from its value: 0 hides the labels of command 1 and leaves type 36
  // shown, then -1 with 1 shows them all again.
  canvas.manager.TypeCommand(1, 2, 0);
  EXPECT_FALSE(canvas.manager.LabelAt(0)->IsVisible());
  EXPECT_TRUE(canvas.manager.LabelAt(1)->IsVisible());
  canvas.manager.TypeCommand(-1, 2, 1);
  EXPECT_TRUE(canvas.manager.LabelAt(0)->IsVisible());
  canvas.manager.TypeCommand(1, 1, 0);
  EXPECT_EQ(canvas.manager.LabelCount(), 1);
  EXPECT_EQ(canvas.manager.TypeCounter(1), 0);
  // Deleting type 1 resets only its own counter.
  EXPECT_EQ(canvas.manager.TypeCounter(36), 1);
}

// A dose tool: type 16 with or without a time list.
class DoseTool : public LabelPoint {
 public:
  // Builds a finished label without any clicks: point i is (i, 2i, 3i) and its entry is (0.5 + i,
  // 2, 0). An untimed tool has the entries too, but GetTimePoints hides them behind a null
  // pointer.
  DoseTool(LabelManager* manager, int n, bool timed) : LabelPoint(manager) {
    type_ = kLabelTypeKalvorTool;
    for (int i = 0; i < n; ++i) {
      points_.Append({float(i), float(i * 2), float(i * 3)});
      times_.insert(times_.end(), {0.5f + i, 2.0f, 0.0f});
    }
    timed_ = timed;
    state_ = 2;
  }
  const float* GetTimePoints() const override { return timed_ ? times_.data() : nullptr; }

 private:
  std::vector<float> times_;
  bool timed_ = false;
};

TEST(LabelManagerCommands, UploadKalvorPointsSizesByTheSourcesAppended) {
  Canvas canvas;
  // Without a dose tool the call returns 0 and the host gets nothing; the single upload counted
  // below comes from the second call.
  EXPECT_EQ(canvas.manager.UploadKalvorPoints(), 0);
  EXPECT_FALSE(canvas.manager.HasKalvorTool());
  canvas.manager.AddFinished(new DoseTool(&canvas.manager, 3, true));
  canvas.manager.AddFinished(new DoseTool(&canvas.manager, 5, false));
  canvas.manager.AddFinished(new DoseTool(&canvas.manager, 2, true));
  EXPECT_TRUE(canvas.manager.HasKalvorTool());
  EXPECT_EQ(canvas.manager.UploadKalvorPoints(), 1);
  ASSERT_EQ(canvas.host.uploads.size(), 1u);
  // Only the timed tools count: 3 + 2 = 5, while the five points of the untimed tool are left out.
  // Sources 3 and 4 are thus the last tool's points 0 and 1, with strengths 0.5 and 1.5.
  EXPECT_EQ(canvas.host.uploads[0], 5);
  EXPECT_EQ(canvas.host.sources.count, 5);
  const KalvorSource& fourth = canvas.host.sources.entries[3];
  EXPECT_EQ(fourth.x, 0.0f);
  EXPECT_EQ(fourth.strength, 0.5f);
  const KalvorSource& fifth = canvas.host.sources.entries[4];
  EXPECT_EQ(fifth.z, 3.0f);
  EXPECT_EQ(fifth.strength, 1.5f);
  // Only untimed tools: nothing to upload, an empty upload.
  canvas.manager.DeleteAll();
  canvas.manager.AddFinished(new DoseTool(&canvas.manager, 4, false));
  // Returns 1 because a tool exists, although the upload has no sources. The empty upload replaces
  // the five sources the host had.
  EXPECT_EQ(canvas.manager.UploadKalvorPoints(), 1);
  EXPECT_EQ(canvas.host.uploads.back(), 0);
  EXPECT_EQ(canvas.host.sources.count, 0);
}

// ---- dispatch ----------------------------------------------------------------------------------

struct PlacedCanvas : Canvas {
  OrthoView* mpr;
  PlacedCanvas() {
    mpr = AddView(1, true);
    mpr->SetModel(0.01f, 0.01f, 0.0f, 0.0f);
  }
  // The press already finishes a point label; the release completes the click, so the next one
  // starts fresh. The view that took the press is the one that can pick the label later.
  LabelInterface* PlaceAt(platform::Point p) {
    LabelInterface* label = manager.CreateLabel(1, 0);
    manager.OnLButtonDown(mpr, 1, p);
    manager.OnLButtonUp(mpr, 0, p);
    return label;
  }
};

TEST(LabelManagerDispatch, PressOnTwoLabelsSelectsTheLaterAndNotifiesBoth) {
  PlacedCanvas canvas;
  LabelInterface* a = canvas.PlaceAt({100, 100});
  LabelInterface* b = canvas.PlaceAt({100, 100});
  canvas.host.messages.clear();
  // One pixel beside both labels still hits them. They are told in list order, hover then points
  // for a and then for b, and the selection ends on the later one.
  canvas.manager.OnLButtonDown(canvas.mpr, 1, {101, 100});
  const std::vector<std::uint32_t> expected = {WM_LABEL_HOVER, WM_LABEL_POINTS, WM_LABEL_HOVER,
                                               WM_LABEL_POINTS};
  EXPECT_EQ(canvas.host.Numbers(), expected);
  EXPECT_EQ(canvas.host.messages[0].w, static_cast<std::uintptr_t>(a->GetId()));
  EXPECT_EQ(canvas.host.messages[2].w, static_cast<std::uintptr_t>(b->GetId()));
  EXPECT_EQ(canvas.host.eventCode, 1);
  EXPECT_EQ(canvas.manager.SelectedIndex(), 1);
  canvas.host.messages.clear();
  canvas.manager.OnLButtonUp(canvas.mpr, 0, {101, 100});
  ASSERT_FALSE(canvas.host.messages.empty());
  EXPECT_EQ(canvas.host.messages.back().msg, WM_LABEL_RELEASE);
  // The last message of a release carries all ones in w, not the id of a label.
  EXPECT_EQ(canvas.host.messages.back().w, std::uintptr_t(-1));
}

TEST(LabelManagerDispatch, WhileCreatingNoListedLabelIsSelectedOrNotified) {
  PlacedCanvas canvas;
  canvas.PlaceAt({100, 100});
  canvas.PlaceAt({100, 100});
  LabelInterface* creating = canvas.manager.CreateLabel(1, 0);
  canvas.host.messages.clear();
  canvas.manager.OnLButtonDown(canvas.mpr, 1, {101, 100});
  // The two listed labels get a hover but no points message. The press goes to the label being
  // created, which finishes, reports its points and is then listed and selected at index 2.
  const std::vector<std::uint32_t> expected = {WM_LABEL_HOVER, WM_LABEL_HOVER, WM_LABEL_FINISHED,
                                               WM_LABEL_POINTS};
  EXPECT_EQ(canvas.host.Numbers(), expected);
  EXPECT_EQ(canvas.host.messages[2].w, static_cast<std::uintptr_t>(creating->GetId()));
  EXPECT_EQ(canvas.host.messages[2].l, 1);  // host command number of type 1
  EXPECT_EQ(canvas.host.messages[3].w, static_cast<std::uintptr_t>(creating->GetId()));
  EXPECT_EQ(canvas.manager.SelectedIndex(), 2);
}

TEST(LabelManagerDispatch, HandlerCreatingALabelDefersTheDeletion) {
  PlacedCanvas canvas;
  g_destroyed = 0;
  auto* counted = new CountedPoint(&canvas.manager);
  // This label was made with new and not by CreateLabel, so the test itself gives it the host
  // whose handler it has to reach.
  counted->SetHost(&canvas.host);
  canvas.manager.AddFinished(counted);
  canvas.manager.ResumeLabel(counted);
  LabelInterface* finishing = canvas.manager.CurrentLabel();
  LabelInterface* made = nullptr;
  int destroyedInHandler = -1;
  canvas.host.onMessage = [&](const SentMessage& m) {
    if (m.msg != WM_LABEL_FINISHED) return;
    // The label being deleted is still inside its own SetPoints, further up the call stack.
    // Destroying it now would let that call return into a dead object, so the count is 0 inside
    // the handler and 1 once SetPoints is back.
    made = canvas.manager.CreateLabel(36, 0);  // deletes the finishing label
    destroyedInHandler = g_destroyed;
  };
  const Point3 p{};
  finishing->SetPoints(1, &p);
  EXPECT_EQ(destroyedInHandler, 0);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(canvas.manager.CurrentLabel(), made);
  EXPECT_EQ(canvas.manager.LabelCount(), 0);
}

TEST(LabelManagerDispatch, HandlerDeletingEverythingMidWalk) {
  PlacedCanvas canvas;
  g_destroyed = 0;
  for (int i = 0; i < 3; ++i) {
    auto* label = new CountedPoint(&canvas.manager);
    label->SetId(canvas.manager.NewId(1));
    canvas.manager.AddFinished(label);
    // Resumed so that the press below finishes it in the view at a pixel shared by all three;
    // after each round the label is back in the list.
    canvas.manager.ResumeLabel(label);
    canvas.manager.OnLButtonDown(canvas.mpr, 1, {50, 60});
  }
  ASSERT_EQ(canvas.manager.LabelCount(), 3);
  canvas.host.messages.clear();
  int destroyedInHandler = -1;
  canvas.host.onMessage = [&](const SentMessage& m) {
    if (m.msg == WM_LABEL_HOVER) {
      // The press is still walking the list when it is emptied. The labels have to live until the
      // walk ends, and the walk has to stop: one hover is sent, none for the other two, and all
      // three are destroyed afterwards.
      canvas.manager.DeleteAll();
      destroyedInHandler = g_destroyed;
    }
  };
  canvas.manager.OnLButtonDown(canvas.mpr, 1, {50, 60});
  EXPECT_EQ(destroyedInHandler, 0);
  EXPECT_EQ(g_destroyed, 3);
  EXPECT_EQ(canvas.host.Numbers(), std::vector<std::uint32_t>{WM_LABEL_HOVER});
  EXPECT_EQ(canvas.manager.LabelCount(), 0);
  EXPECT_EQ(canvas.manager.SelectedIndex(), -1);
}

TEST(LabelManagerDispatch, HandlerDeletingTheFinishingLabelKeepsItOutOfTheList) {
  PlacedCanvas canvas;
  canvas.host.onMessage = [&](const SentMessage& m) {
    // Once the label is deleted here, it must neither enter the list nor send its points message.
    // That message would make the next line create a label, and the current slot would not be
    // empty.
    if (m.msg == WM_LABEL_FINISHED) canvas.manager.DeleteCurrentLabel();
    if (m.msg == WM_LABEL_POINTS) canvas.manager.CreateLabel(1, 0);
  };
  canvas.manager.CreateLabel(1, 0);
  canvas.manager.OnLButtonDown(canvas.mpr, 1, {10, 10});
  EXPECT_EQ(canvas.manager.LabelCount(), 0);
  EXPECT_EQ(canvas.manager.CurrentLabel(), nullptr);
  // A handler creating labels from the points message of a listed label.
  canvas.host.onMessage = nullptr;
  // Placed with no handler set, since the one above would delete the label as soon as it finished.
  canvas.PlaceAt({30, 30});
  canvas.host.onMessage = [&](const SentMessage& m) {
    if (m.msg == WM_LABEL_POINTS) canvas.manager.CreateLabel(1, 0);
    // The hover handler removes the very label the press has just hit. A label made by the points
    // handler would be current and not listed, so the count is 0 either way.
    if (m.msg == WM_LABEL_HOVER) canvas.manager.DeleteSelected();
  };
  canvas.manager.OnLButtonDown(canvas.mpr, 1, {30, 30});
  EXPECT_EQ(canvas.manager.LabelCount(), 0);
}

TEST(LabelManagerDispatch, HitTestsAndDrawing) {
  PlacedCanvas canvas;
  OrthoView* other = canvas.AddView(1, true);
  canvas.PlaceAt({100, 100});
  canvas.PlaceAt({200, 100});
  // One pixel below the second label is close enough to hit it. The return value only says that
  // something was hit; HitIndex gives the place in the list and goes back to -1 on a miss.
  EXPECT_EQ(canvas.manager.HitTestLabels(canvas.mpr, 0, {200, 101}), 1);
  EXPECT_EQ(canvas.manager.HitIndex(), 1);
  EXPECT_EQ(canvas.manager.HitTestLabels(canvas.mpr, 1, {200, 101}), 0);
  EXPECT_EQ(canvas.manager.HitTestLabels(canvas.mpr, 0, {150, 150}), 0);
  EXPECT_EQ(canvas.manager.HitIndex(), -1);
  // Only its creating view picks a point label.
  EXPECT_EQ(canvas.manager.HitTestLabels(other, 0, {200, 101}), 0);
  LabelPickContext context;
  EXPECT_EQ(canvas.manager.HitTestParts(context, {200, 100}), 0);
  canvas.manager.DrawAllGl(canvas.mpr);
  EXPECT_EQ(canvas.primitives.calls.size(), 2u);
  canvas.mpr->SetLabelsShown(0);
  // The recorder keeps adding up calls, so it is cleared before checking that nothing is drawn.
  canvas.primitives.calls.clear();
  canvas.manager.DrawAllGl(canvas.mpr);
  EXPECT_TRUE(canvas.primitives.calls.empty());
  // Two separate switches are tested: first the view shows no labels, then the view shows them
  // again but the labels themselves are hidden. Either one alone stops the drawing.
  canvas.manager.SetAllVisible(false);
  canvas.mpr->SetLabelsShown(1);
  canvas.manager.DrawAllGl(canvas.mpr);
  EXPECT_TRUE(canvas.primitives.calls.empty());
}

}  // namespace
}  // namespace vx::tridex::test
