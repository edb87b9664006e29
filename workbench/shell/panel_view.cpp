// ListShowPanel: the study panel view of the series list.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>

#include <QImage>
#include <QString>

#include "platform/gui/input.h"
#include "platform/text.h"
#include "shared/utility.h"
#include "shared/utility_draw.h"
#include "workbench/messages.h"
#include "workbench/series/patient_identity.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/series/transfer_syntax.h"
#include "workbench/shell/list_show.h"
#include "workbench/shell/list_show_draw.h"

namespace vx {

namespace {

using namespace list_show;

// Thumbnails per row, kept within what the layout can divide by.
int PerRow() { return std::max(1, Settings().ListOneLineCount); }

// Folds only a to z, so "ct" equals "CT", while the bytes of other UTF-8 characters have to match
// exactly. Folding keeps the length, which is why unequal sizes can be turned down first.
bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The fields that tell one remote study from another, each with its length so that no two sets
// of fields give the same key.
std::string RecordKey(std::initializer_list<const std::string*> fields) {
  // The fields "ab" and "c" give "2:ab1:c", whereas "a" and "bc" give "1:a2:bc"; joined without
  // lengths, both would read "abc".
  std::string key;
  for (const std::string* f : fields) {
    key += std::to_string(f->size());
    key += ':';
    key += *f;
  }
  return key;
}
// Takes the addresses of its arguments. Temporaries such as the results of Shown live until the
// caller's full expression ends, so the pointers hold while the other overload builds the key.
template <typename... Fields>
std::string RecordKey(const Fields&... fields) {
  return RecordKey({&fields...});
}

// At most the characters a panel keeps of a text to show.
std::string Shown(const std::string& text) {
  return std::string(platform::FirstUtf8Chars(text, StudyPanel::kLongestText));
}

// A decimal integer read as the 32-bit integer it wraps to, sign-extended.
std::int64_t ParseZipSize(const std::string& text) {
  // Text without a leading number gives 0. "3000000000" exceeds the signed 32-bit range and wraps
  // to 3000000000 - 4294967296 = -1294967296.
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(v)));
}

// The left side ends at topEnd instead of t. DrawThumbOverlay passes one pixel above the top for
// its two-pixel frames, so that the side runs past the corner, and the top itself for the thin
// one.
void Frame(platform::DrawDC& dc, int l, int t, int r, int b, int topEnd) {
  const platform::Point points[] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, topEnd}};
  dc.Polyline(points, 5);
  // Polyline leaves its last point out, as GDI does.
  dc.SetPixel(l, topEnd, dc.CurrentPen().color);
}

// Clips to the surface, with right and bottom exclusive. A square beyond the right edge, say 700
// to 750 on a width of 600, gives x0 = 700 and x1 = 600; the max in the fill turns that into an
// empty range instead of a reversed one.
void FillSquare(DibBuffer& surface, const platform::Rect& r, platform::COLORREF colour) {
  const std::uint32_t pixel = platform::ColorrefToPixel(colour);
  const int x0 = std::max(0, r.left), x1 = std::min(surface.width, r.right);
  const int y0 = std::max(0, r.top), y1 = std::min(surface.height, r.bottom);
  for (int y = y0; y < y1; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(surface.pixels +
                                                 static_cast<std::ptrdiff_t>(y) * surface.stride);
    std::fill(row + x0, row + std::max(x0, x1), pixel);
  }
}

}  // namespace

ListShowPanel::ListShowPanel(ListShowManager* manager) : ListShowBase(manager) {
  panels_.growBy = 16;
}

// panels_ holds owning raw pointers, so each panel is deleted before the array itself is freed.
ListShowPanel::~ListShowPanel() {
  // The series stay in the collection: the main window empties it itself.
  for (int i = 0; i < panels_.count; ++i) delete panels_[i];
  panels_.Free();
}

// Gives null for an index out of range, including the -1 that stands for no panel, so callers can
// pass a stored index without testing it first.
StudyPanel* ListShowPanel::PanelAt(int index) const {
  return index >= 0 && index < panels_.count ? panels_[index] : nullptr;
}

// Compares pointers without reading through them. A null pointer yields -1, which Sort relies on
// when nothing was pressed or requested.
int ListShowPanel::IndexOfPanel(const StudyPanel* panel) const {
  for (int i = 0; i < panels_.count; ++i)
    if (panels_[i] == panel) return i;
  return -1;
}

void ListShowPanel::ClearPressed() {
  pressed_.code = kHitNothing;
  pressed_.seriesIndex = -1;
  pressed_.panelIndex = -1;
}

// ---- panels --------------------------------------------------------------------------------

StudyPanel* ListShowPanel::FindPanelForSeries(FileEntity& series) {
  // The first panel in list order wins. Panels whose identity is not yet filled in are passed
  // over, and sex, modality and date must agree as well as the patient, so one patient's CT and MR
  // series land in separate panels.
  const DicomAttributeRecord r = series.GetDicomInfo();
  for (int i = 0; i < panels_.count; ++i) {
    StudyPanel& p = *panels_[i];
    // Patients of one name (anonymised files often share one) keep panels of their own.
    if (p.identitySet && SamePatient(p.localPatientId, p.patientName, r.PatientID, r.PatientName) &&
        EqualIgnoringAsciiCase(p.patientSex, r.PatientSex) &&
        EqualIgnoringAsciiCase(p.modality, r.Modality) &&
        EqualIgnoringAsciiCase(p.studyDate, r.StudyDate))
      return &p;
  }
  return nullptr;
}

StudyPanel* ListShowPanel::FindPanelBySeriesId(int id) {
  for (int i = 0; i < panels_.count; ++i)
    if (panels_[i]->IndexOfSeries(id) >= 0) return panels_[i];
  return nullptr;
}

// An id stays with its panel for life, while its index changes when panels are sorted or removed;
// use the id for anything that outlives the current call.
StudyPanel* ListShowPanel::PanelById(int id) {
  for (int i = 0; i < panels_.count; ++i)
    if (panels_[i]->panelId == id) return panels_[i];
  return nullptr;
}

// Null when no download was asked for, or when the panel that asked has been deleted since.
StudyPanel* ListShowPanel::RequestedPanel() { return PanelAt(requestedPanel_); }

// Puts a series of the collection into a panel and gives it a thumbnail. During a remote load the
// panel whose download was clicked takes the series without any comparison of identity; otherwise
// FindPanelForSeries chooses. Returns 0 only when the collection or the series cannot be found.
int ListShowPanel::OnSeriesAdded(int seriesId) {
  SeriesCollection* collection = manager_->Collection();
  if (collection == nullptr) return 0;
  FileEntity* series = collection->FindById(seriesId);
  if (series == nullptr) return 0;
  StudyPanel* target = nullptr;
  if (manager_->RemoteLoadActive()) {
    target = RequestedPanel();
    if (target != nullptr) target->folded = manager_->FoldNew();
  } else {
    target = FindPanelForSeries(*series);
  }
  // Also reached during a remote load whose requested panel has gone: the series then gets a panel
  // of its own instead of being lost.
  if (target == nullptr) {
    target = new StudyPanel(this);
    target->panelId = NextPanelId();
    target->folded = manager_->FoldNew();
    target->series.growBy = 16;
    panels_.Append(target);
    manager_->SyncScroll();
  }
  // Only the first series names a panel, and one that came from an archive record keeps the
  // record's texts. The index is dropped because its keys are built from the texts about to be
  // written.
  if (!target->identitySet) {
    recordIndexValid_ = false;
    const DicomAttributeRecord r = series->GetDicomInfo();
    target->patientName = r.PatientName;
    target->patientSex = r.PatientSex;
    target->modality = r.Modality;
    target->studyDate = r.StudyDate;
    target->localPatientId = r.PatientID;
    target->identitySet = 1;
  }
  // A series reported twice keeps its one thumbnail, and the repeat still counts as success.
  if (target->IndexOfSeries(seriesId) >= 0) return 1;
  auto* thumb = new SeriesThumb;
  // Frame and window settings start from the series but live in the thumbnail's request, where
  // StepFrames and DragWindowLevel change them for this thumbnail alone.
  thumb->request.frameIndex = 0;
  thumb->request.frameCount = series->GetImageCount();
  thumb->request.windowWidth = series->GetWindowWidth();
  thumb->request.windowLevel = series->GetWindowLevel();
  thumb->request.seriesId = seriesId;
  target->series.Append(thumb);
  manager_->SyncScroll();
  return 1;
}

int ListShowPanel::AddRemoteRecords(const std::vector<RemoteStudyTexts>& records) {
  // One look-up per record, whatever the number of panels: a reply may list tens of thousands
  // of studies, added a few thousand at a turn of the window's thread, and the index of the
  // panels already there is kept from one turn to the next. The first panel of a kind takes them
  // all, as a walk through the panels in order would find it. Panels hold their texts as shown
  // (Shown), and are told apart by those, the study ID whole.
  auto key = [](const std::string& name, const std::string& sex, const std::string& modality,
                const std::string& date, const std::string& id, const std::string& size,
                const std::string& studyId) {
    return RecordKey(Shown(name), Shown(sex), Shown(modality), Shown(date), Shown(id), Shown(size),
                     studyId);
  };
  if (!recordIndexValid_) {
    ++recordIndexBuilds_;
    recordIndex_.clear();
    // Room for the panels already there and for one new panel per record, so that the map need not
    // rehash while this batch is added.
    recordIndex_.reserve(static_cast<std::size_t>(panels_.count) + records.size());
    for (int i = 0; i < panels_.count; ++i) {
      const StudyPanel& p = *panels_[i];
      // emplace leaves an existing entry alone, so of several panels with equal keys the first in
      // list order stays in the index.
      recordIndex_.emplace(key(p.patientName, p.patientSex, p.modality, p.studyDate, p.patientId,
                               p.patientFileSize, p.studyId),
                           panels_[i]);
    }
    recordIndexValid_ = true;
  }
  for (const RemoteStudyTexts& r : records) {
    // A single look-up both finds the panel and makes the slot for a missing one. target refers to
    // the slot itself, so assigning the new panel below also enters it in the index, which
    // therefore stays valid for the next batch.
    StudyPanel*& target = recordIndex_
                              .try_emplace(key(r.patientName, r.patientSex, r.modality, r.studyDate,
                                               r.patientId, r.patientFileSize, r.studyId),
                                           nullptr)
                              .first->second;
    if (target == nullptr) {
      target = new StudyPanel(this);
      target->panelId = NextPanelId();
      target->folded = 1;
      target->series.growBy = 16;
      panels_.Append(target);
    }
    // A record whose key is already known changes nothing here. Birthday, zip size and upload time
    // are not part of the key, so records that differ only in those share the first one's panel
    // and its values.
    if (!target->identitySet) {
      target->patientName = Shown(r.patientName);
      target->patientSex = Shown(r.patientSex);
      target->patientBirthday = Shown(r.patientBirthday);
      target->modality = Shown(r.modality);
      target->studyDate = Shown(r.studyDate);
      target->patientId = Shown(r.patientId);
      // Stored uncut because the key uses it uncut: a shortened ID would give another key when the
      // index is rebuilt, and the same record would then get a second panel.
      target->studyId = r.studyId;
      target->patientFileSize = Shown(r.patientFileSize);
      target->zipSize = ParseZipSize(r.zipFileSize);
      target->uploadDate = Shown(r.uploadDate);
      target->uploadTime = Shown(r.uploadTime);
      // 1 offers the download: DrawPanel shows the icon and OnLButtonUp accepts one click on it,
      // which sets the mark to 0.
      target->downloadMark = 1;
      target->identitySet = 1;
    }
  }
  // Once for the whole batch, since a call per record would repeat the work thousands of times for
  // a long reply.
  manager_->SyncScroll();
  return 1;
}

// Removes one panel with its cached pictures and corrects everything that refers to panels by
// pointer or index. The series stay in the collection; a caller that wants them gone, as the close
// button does, has to remove them first. An index out of range does nothing.
void ListShowPanel::DeletePanelAt(int index) {
  StudyPanel* panel = PanelAt(index);
  if (panel == nullptr) return;
  // The tile view may show this very panel: it lets go before the records go.
  manager_->PanelsAboutToGo(panel);
  // The cache is keyed by series id, and the ids are read from the panel's thumbnails, so this has
  // to come before the delete.
  for (int i = 0; i < panel->series.count; ++i)
    thumbnails_.Drop(panel->series[i]->request.seriesId);
  delete panel;
  panels_.RemoveAt(index);
  // The index holds plain panel pointers, and one of them may now point to the deleted panel.
  recordIndexValid_ = false;
  // Hits and the request name panels by index: the later panels moved up one place.
  auto follow = [index](int& i) {
    // After panel 2 is deleted, an index of 2 becomes -1, 5 becomes 4, and 1 or -1 stay as they
    // are.
    if (i == index)
      i = -1;
    else if (i > index)
      --i;
  };
  for (ListHit* hit : {&pressed_, &hover_}) {
    // Kept from before the update, as follow turns the deleted index into -1, and a hit that named
    // no panel has -1 too.
    const int before = hit->panelIndex;
    follow(hit->panelIndex);
    if (before == index) {
      hit->code = kHitNothing;
      hit->seriesIndex = -1;
    }
  }
  // If the requested panel itself went, this leaves -1, and the next remote series opens a new
  // panel.
  follow(requestedPanel_);
}

void ListShowPanel::RemovePanel(int id) {
  for (int i = 0; i < panels_.count; ++i)
    if (panels_[i]->panelId == id) {
      // The loop must end here: the panels behind this one have moved, and ids are looked up for a
      // single match.
      DeletePanelAt(i);
      return;
    }
}

// Empties the list and, unlike the destructor, also removes the listed series from the collection.
// The manager is told first, with null since every panel goes, so that it can let go while the
// panels still exist.
void ListShowPanel::Clear() {
  manager_->PanelsAboutToGo(nullptr);
  if (SeriesCollection* collection = manager_->Collection()) {
    for (int i = 0; i < panels_.count; ++i)
      for (int j = 0; j < panels_[i]->series.count; ++j) {
        const int id = panels_[i]->series[j]->request.seriesId;
        // The series may have left the collection by another way already, so each id is looked up
        // before it is removed.
        if (collection->FindById(id) != nullptr) collection->RemoveById(id);
      }
  }
  for (int i = 0; i < panels_.count; ++i) delete panels_[i];
  panels_.Clear();
  recordIndex_.clear();
  // An empty index describes an empty list exactly, so the next batch of records can go in without
  // a rebuild.
  recordIndexValid_ = true;
  thumbnails_.DropAll();
  ClearPressed();
  hover_ = ListHit{};
  requestedPanel_ = -1;
  infoPopup_ = 0;
}

// Looks at the panel last pressed, not at the one under the pointer; without such a panel the
// answer is 0.
int ListShowPanel::HasSeveralChecked() {
  const StudyPanel* panel = PanelAt(pressed_.panelIndex);
  return panel != nullptr && panel->CheckedCount() > 1 ? 1 : 0;
}

// Gives the series of the thumbnail last pressed, or -1. The stored series index is tested against
// the present count because the hit is only a pair of numbers and does not follow changes in the
// panel's series.
int ListShowPanel::SelectedSeriesId() {
  if (pressed_.code != kHitThumb) return -1;
  const StudyPanel* panel = PanelAt(pressed_.panelIndex);
  if (panel == nullptr || pressed_.seriesIndex < 0 || pressed_.seriesIndex >= panel->series.count)
    return -1;
  return panel->series[pressed_.seriesIndex]->request.seriesId;
}

void ListShowPanel::FoldAll(int flag) {
  for (int i = 0; i < panels_.count; ++i) panels_[i]->folded = flag;
}

// Kind 1 orders by patient name, 2 by study date and 3 by panel id; direction 1 is ascending and
// any other value descending. An unknown kind or fewer than two panels leaves the list and the
// stored hits untouched.
void ListShowPanel::Sort(int kind, int direction) {
  if (kind < 1 || kind > 3 || panels_.count < 2) return;
  // Hits name panels by index: they follow their panels.
  StudyPanel* pressedPanel = PanelAt(pressed_.panelIndex);
  StudyPanel* requested = PanelAt(requestedPanel_);
  std::vector<StudyPanel*> order(panels_.begin(), panels_.end());
  auto key = [kind](const StudyPanel* p) {
    // Converted once per panel before sorting, so the comparisons need no conversion. The order is
    // that of UTF-16 code units, not of a language's alphabet.
    return QString::fromStdString(kind == 1 ? p->patientName : p->studyDate).toStdU16String();
  };
  std::vector<std::pair<std::u16string, StudyPanel*>> items;
  for (StudyPanel* p : order) items.emplace_back(kind == 3 ? std::u16string() : key(p), p);
  auto greater = [kind](const std::pair<std::u16string, StudyPanel*>& a,
                        const std::pair<std::u16string, StudyPanel*>& b) {
    return kind == 3 ? a.second->panelId > b.second->panelId : a.first > b.first;
  };
  // Stable, so that equal keys keep their order in either direction; in n log n, as a search may
  // list a hundred thousand studies.
  std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
    // Descending order swaps the arguments instead of reversing the result, which would turn ties
    // round. Panels A, B and C dated 03, 01 and 03 become B, A, C ascending and A, C, B
    // descending: A stays before C both ways.
    return direction == 1 ? greater(b, a) : greater(a, b);
  });
  const int n = static_cast<int>(items.size());
  // The same pointers go back in another order, so neither the count nor the ownership changes.
  for (int i = 0; i < n; ++i) panels_[i] = items[i].second;
  recordIndexValid_ = false;  // another panel of a kind may come first now
  // Without a pressed panel the search gives -1 and the rest of the hit is cleared as well, so
  // that no thumbnail code remains without a panel.
  pressed_.panelIndex = IndexOfPanel(pressedPanel);
  if (pressed_.panelIndex < 0) ClearPressed();
  requestedPanel_ = IndexOfPanel(requested);
  // Another panel may now lie under the pointer; the next mouse move finds it.
  hover_ = ListHit{};
}

// Shows the panels in which the text occurs in the name, sex, modality or study date, with case
// taken into account. Hidden panels keep their place in the array, so stored indices stay valid;
// layout, hit test and drawing each pass over them.
void ListShowPanel::Filter(const std::string& text) {
  for (int i = 0; i < panels_.count; ++i) {
    StudyPanel& p = *panels_[i];
    p.visible = text.empty() || p.patientName.find(text) != std::string::npos ||
                        p.patientSex.find(text) != std::string::npos ||
                        p.modality.find(text) != std::string::npos ||
                        p.studyDate.find(text) != std::string::npos
                    ? 1
                    : 0;
  }
}

// ---- layout --------------------------------------------------------------------------------

int ListShowPanel::ContentHeight(int surfaceWidth) {
  const int n = PerRow();
  // Ten pixels are held back from the width. A surface of 310 with three thumbnails a row gives a
  // pitch of (310 - 10) / 3 = 100.
  const int pitch = (surfaceWidth - 10) / n;
  int sum = 0;
  for (int i = 0; i < panels_.count; ++i)
    if (panels_[i]->visible) sum += panels_[i]->Height(pitch, n);
  // Kept for Layout, DragThumb and DrawScrollBar, which work from this sum. It has to be computed
  // again after panels, folding, filter or width change, before they run.
  contentHeight_ = sum;
  return sum;
}

// Stacks the visible panels from the scroll offset, which is 0 at the top and negative further
// down. With an offset of -150 and heights of 100 and 200, the panels start at -150 and -50.
// Hidden panels keep their old rectangles, so visibility has to be tested before a rectangle is
// used.
void ListShowPanel::Layout() {
  const DibBuffer& surface = manager_->Surface();
  const int w = surface.width;
  const int h = surface.height;
  const int n = PerRow();
  int y = scroll_;
  for (int i = 0; i < panels_.count; ++i) {
    StudyPanel& p = *panels_[i];
    if (!p.visible) continue;
    p.Layout(0, y, w, h, n);
    y += p.panelRect.Height();
  }
  // The thumb as the scroll bar will draw it, so that hits before the first overlay agree.
  const int c = std::max(1, contentHeight_);
  // An area of 600 over contents of 2400, scrolled by -600, gives a top of 600 * 600 / 2400 = 150
  // and a height of 150. The products are taken in 64 bits because a long list can push them past
  // an int.
  const int top = static_cast<int>(-static_cast<std::int64_t>(scroll_) * h / c);
  const int height = std::max(static_cast<int>(static_cast<std::int64_t>(h) * h / c), 30);
  thumbRect_ = {w - kScrollColumn, top, w, top + height};
}

void ListShowPanel::ScrollByRow(bool up) {
  SeriesCollection* collection = manager_->Collection();
  if (collection == nullptr || collection->GetCount() < 1) return;
  const int pitch = (manager_->Surface().width - 10) / PerRow();
  // The offset grows towards 0 on the way up, hence the plus sign; one step is the pitch of one
  // row of thumbnails.
  scroll_ += up ? pitch : -pitch;
}

// Tests the scroll thumb first, then the rest of its column, then the panels in order. Every mouse
// handler finds its target here, so the rectangles have to come from a layout of the present
// state.
ListHit ListShowPanel::HitTest(platform::Point p) const {
  ListHit hit;
  hit.point = p;
  if (thumbRect_.Contains(p)) {
    hit.code = kHitScrollThumb;
    return hit;
  }
  // Beside the thumb the column belongs to no panel, even though panels may extend beneath it.
  // Before the first layout the thumb is empty and its left edge says nothing, so the test is left
  // out.
  if (!thumbRect_.IsEmpty() && p.x >= thumbRect_.left) return hit;
  for (int i = 0; i < panels_.count; ++i) {
    const StudyPanel& panel = *panels_[i];
    if (!panel.visible || !panel.panelRect.Contains(p)) continue;
    hit.panelIndex = i;
    hit.code = panel.HitHeaderAndThumbs(p, panel.series, hit.seriesIndex);
    // A point in a panel that meets nothing finer still counts as the panel, so a hit with a panel
    // index has a code other than kHitNothing.
    if (hit.code == kHitNothing) hit.code = kHitPanel;
    return hit;
  }
  return hit;
}

// ---- input ---------------------------------------------------------------------------------

int ListShowPanel::OnLButtonDown(std::uint32_t, platform::Point point) {
  const ListHit hit = HitTest(point);
  int result = 0;
  // The result tells whether the pressed target changed. Pressing the same target again keeps the
  // earlier hit, its point included.
  if (!hit.SameTarget(pressed_)) {
    pressed_ = hit;
    result = 1;
  }
  manager_->SetCursor(hit.code == kHitThumb ? 26 : 0, 1);
  // A drag goes from 1, pressed, to 2 at the first move with the button held; only 2 lets
  // OnLButtonUp exchange thumbnails, so a plain click reorders nothing.
  dragState_ = 1;
  buttonDown_ = 1;
  return result;
}

int ListShowPanel::OnLButtonUp(std::uint32_t, platform::Point point) {
  const ListHit hit = HitTest(point);
  StudyPanel* panel = PanelAt(hit.panelIndex);
  int result = 0;
  bool other = false;
  // Buttons act on release, by what lies under the pointer then. A hit without a panel is treated
  // as nothing, which lets the cases below use the panel without a null test.
  switch (panel != nullptr ? hit.code : kHitNothing) {
    case kHitClose: {
      // Series may go only while no loader adds to the collection.
      if (manager_->RemovalBlocked()) break;
      // The ids are read from the panel's thumbnails, and DeletePanelAt leaves the collection
      // alone, so the series have to go first.
      if (SeriesCollection* collection = manager_->Collection()) {
        for (int j = 0; j < panel->series.count; ++j) {
          const int id = panel->series[j]->request.seriesId;
          if (collection->FindById(id) != nullptr) collection->RemoveById(id);
        }
      }
      // The panel pointer dangles from here on. other stays false on this path, so the exchange
      // below does not run.
      DeletePanelAt(hit.panelIndex);
      manager_->SyncScroll();
      manager_->Notify(WM_PANEL_CLOSED, 0, 0);
      result = 1;
      break;
    }
    case kHitReset:
      panel->Reset(manager_->Collection());
      result = 1;
      break;
    case kHitTile:
      manager_->ShowTiles(panel);
      result = 1;
      break;
    case kHitDownload:
      // A click here withdraws the earlier request even when this panel has nothing left to
      // download.
      requestedPanel_ = -1;
      if (panel->downloadMark == 1) {
        // The mark and the request are set before the message goes out, so that a handler which
        // starts loading at once finds its panel, and a second click does not ask again.
        panel->downloadMark = 0;
        requestedPanel_ = hit.panelIndex;
        manager_->Notify(WM_REMOTE_DOWNLOAD, static_cast<std::uintptr_t>(panel->panelId), 0);
        result = 1;
      } else {
        other = true;
      }
      break;
    case kHitName:
      // The popup belongs to the pressed panel and lasts until the next mouse move, which clears
      // the flag.
      infoPopup_ = 1;
      result = 1;
      break;
    case kHitCheckBox: {
      SeriesThumb* t = panel->series[hit.seriesIndex];
      // Toggles between 1 and -1; any value other than 1 counts as unchecked and becomes 1.
      t->checked = t->checked == 1 ? -1 : 1;
      result = 1;
      break;
    }
    default: other = true;
  }
  if (other) {
    manager_->SetCursor(0, 0);
    StudyPanel* pressedPanel = PanelAt(pressed_.panelIndex);
    // Thumbnails change places only within one panel, between two different ones, and after a real
    // drag. The pressed index was stored earlier, so it is tested against the present count.
    if (pressed_.code == kHitThumb && hit.code == kHitThumb && pressedPanel == panel &&
        panel != nullptr && pressed_.seriesIndex != hit.seriesIndex && dragState_ == 2 &&
        pressed_.seriesIndex >= 0 && pressed_.seriesIndex < panel->series.count) {
      // The two exchange places and nothing between them shifts: dragging the first of A, B, C
      // onto the third gives C, B, A. pressed_ then takes the new index, so the selection stays
      // with the dragged series.
      std::swap(panel->series[pressed_.seriesIndex], panel->series[hit.seriesIndex]);
      pressed_.point = point;
      pressed_.seriesIndex = hit.seriesIndex;
      result = 1;
    }
  }
  buttonDown_ = 0;
  dragState_ = 0;
  return result;
}

// On the header it folds or unfolds the panel, which changes the content height; on a thumbnail it
// opens the series.
int ListShowPanel::OnLButtonDblClk(std::uint32_t, platform::Point point) {
  const ListHit hit = HitTest(point);
  StudyPanel* panel = PanelAt(hit.panelIndex);
  if (panel != nullptr && hit.code == kHitHeader) {
    panel->folded = panel->folded ? 0 : 1;
    manager_->SyncScroll();
  } else if (panel != nullptr && hit.code == kHitThumb) {
    pressed_ = hit;
    // Both ids are copied before the first message, so that the second does not depend on the
    // panel still being there once the first has been handled.
    const int id = panel->series[hit.seriesIndex]->request.seriesId;
    const int panelId = panel->panelId;
    manager_->Notify(WM_OPEN_SERIES, 1, id);
    manager_->Notify(WM_SERIES_SELECTED, static_cast<std::uintptr_t>(id), panelId);
  }
  dragState_ = 0;
  return 0;
}

int ListShowPanel::OnRButtonDown(std::uint32_t, platform::Point point) {
  const ListHit hit = HitTest(point);
  int result = 0;
  if (!hit.SameTarget(pressed_)) {
    pressed_ = hit;
    result = 1;
  }
  if (pressed_.code == kHitThumb && PanelAt(pressed_.panelIndex) != nullptr)
    manager_->SetCursor(5, 1);
  // The fixed origin of a window drag: DragWindowLevel takes its gain from the distance to this
  // point, while the steps are measured from lastPoint_.
  rightPress_ = point;
  // The drag steps from here, not from wherever the pointer was last seen.
  lastPoint_ = point;
  return result;
}

// Centres the thumb on the pointer and turns that into a scroll offset. With an area of 600 and
// contents of 2400 the thumb is 150 high, so y = 225 gives -((225 - 75) * 2400 / 600) = -600.
void ListShowPanel::DragThumb(int y, int surfaceHeight) {
  const std::int64_t c = contentHeight_;
  const std::int64_t h = surfaceHeight;
  if (c == 0 || h == 0) return;
  const std::int64_t thumb = std::max<std::int64_t>(h * h / c, 30);
  std::int64_t offset = -((y - thumb / 2) * c / h);
  // The order of the two limits matters for contents shorter than the area. With 300 in 600 the
  // first raises the offset to 300, and the second brings it back to 0; the other way round it
  // would stay at 300.
  if (offset < h - c) offset = h - c;
  if (offset > 0) offset = 0;
  scroll_ = static_cast<int>(offset);
}

// Applies the movement since the last point: sideways the width changes by 1 per pixel, up and
// down the level changes by the pixels times a gain that depends on the distance from the press.
// OnMouseMove has to update lastPoint_ after the call, or the same step would be counted again.
void ListShowPanel::DragWindowLevel(platform::Point p) {
  StudyPanel* panel = PanelAt(pressed_.panelIndex);
  if (panel == nullptr || pressed_.seriesIndex < 0 || pressed_.seriesIndex >= panel->series.count)
    return;
  FrameRenderRequest& r = panel->series[pressed_.seriesIndex]->request;
  r.windowWidth += static_cast<float>(p.x - lastPoint_.x);
  if (p.y != lastPoint_.y)
    r.windowLevel += static_cast<float>((p.y - lastPoint_.y) * DragLevelGain(p.y - rightPress_.y));
}

int ListShowPanel::OnMouseMove(std::uint32_t flags, platform::Point point) {
  infoPopup_ = 0;
  const DibBuffer& surface = manager_->Surface();
  // A move outside the area leaves lastPoint_ as it was, so a window drag that comes back in takes
  // the whole distance in one step.
  if (point.x < 0 || point.y < 0 || point.x > surface.width || point.y > surface.height) return 0;
  int result = 0;
  if (pressed_.code == kHitScrollThumb && buttonDown_) {
    DragThumb(point.y, surface.height);
    result = 1;
  } else if (pressed_.code == kHitThumb && (flags & platform::MK_RBUTTON)) {
    DragWindowLevel(point);
    manager_->SetCursor(5, 1);
    result = 1;
  } else {
    // The button may have been released where this view did not see it; without this the drag
    // would go on and a later release could exchange thumbnails.
    if (!(flags & platform::MK_LBUTTON)) {
      buttonDown_ = 0;
      dragState_ = 0;
    }
    const ListHit hit = HitTest(point);
    if (!hit.SameTarget(hover_)) result = 1;
    hover_ = hit;
    if (pressed_.code == kHitThumb && buttonDown_) {
      // The cursor changes outside the pressed panel, where a release would not exchange anything.
      manager_->SetCursor(hover_.panelIndex == pressed_.panelIndex ? 26 : 27, 1);
      if (dragState_ == 1) dragState_ = 2;
    } else {
      manager_->SetCursor(0, 0);
    }
  }
  lastPoint_ = point;
  return result;
}

// A checked thumbnail moves all the checked ones of its panel, an unchecked one moves alone. Each
// stops at its own ends: with 5 and 20 frames, both at index 4, a step forward gives 4 and 5, and
// a step back then gives 3 and 4, so the two no longer run level.
void ListShowPanel::StepFrames(StudyPanel& panel, int thumbIndex, int step) {
  auto stepOne = [step](SeriesThumb& t) {
    if (t.request.frameCount <= 1) return;
    t.request.frameIndex = std::clamp(t.request.frameIndex + step, 0, t.request.frameCount - 1);
  };
  SeriesThumb& pressed = *panel.series[thumbIndex];
  if (pressed.checked == 1) {
    for (int i = 0; i < panel.series.count; ++i)
      if (panel.series[i]->checked == 1) stepOne(*panel.series[i]);
  } else {
    stepOne(pressed);
  }
}

// The wheel acts on the thumbnail last pressed, wherever the pointer is. A result of 0 means that
// no thumbnail took it.
int ListShowPanel::OnMouseWheel(std::uint32_t, std::uint16_t delta, platform::Point) {
  StudyPanel* panel = PanelAt(pressed_.panelIndex);
  if (pressed_.code != kHitThumb || panel == nullptr || pressed_.seriesIndex < 0 ||
      pressed_.seriesIndex >= panel->series.count)
    return 0;
  // The delta arrives unsigned and has to be read as signed: 65416 is -120 and steps to the next
  // frame, while 120 steps back.
  StepFrames(*panel, pressed_.seriesIndex, static_cast<std::int16_t>(delta) <= 0 ? 1 : -1);
  return 1;
}

// ---- drawing -------------------------------------------------------------------------------

void ListShowPanel::DrawPixels(DibBuffer& surface) {
  SeriesCollection* collection = manager_->Collection();
  if (collection == nullptr) return;
  const int w = surface.width;
  const int h = surface.height;
  for (int i = 0; i < panels_.count; ++i) {
    StudyPanel& panel = *panels_[i];
    if (!panel.visible || panel.folded) continue;
    for (int j = 0; j < panel.series.count; ++j) {
      SeriesThumb& t = *panel.series[j];
      FileEntity* series = collection->FindById(t.request.seriesId);
      // A thumbnail can outlast its series, for instance when the series was removed from the
      // collection elsewhere; it is then left blank.
      if (series == nullptr) continue;
      const int s = t.thumbRect.right - t.thumbRect.left;
      // Squares are dropped only once they lie a full side beyond the left or top edge, so one
      // that is partly scrolled out still gets its visible part.
      if (t.thumbRect.left < -s || t.thumbRect.left > w || t.thumbRect.top < -s ||
          t.thumbRect.top > h)
        continue;
      if (const DibBuffer* picture = thumbnails_.Get(*series, s, t.request)) {
        BlitImage(surface, *picture, t.thumbRect.left, t.thumbRect.top);
      } else if (series->IsExternallyDecoded() != 0 && !series->PixelsUsable()) {
        // Still encapsulated: a flat placeholder until the decoded frames are read back.
        FillSquare(surface, t.thumbRect, kPlaceholderColour);
      }
    }
  }
}

void ListShowPanel::DrawOverlay(DibBuffer& surface, platform::DrawDC& dc) {
  const platform::Font oldFont = dc.SelectFont(ViewFont());
  const platform::BkMode oldMode = dc.SetBkMode(platform::BkMode::Transparent);
  const platform::Pen oldPen = dc.SelectPen({platform::PenStyle::Solid, 1, kGridPenColour});
  for (int i = 0; i < panels_.count; ++i) {
    StudyPanel& panel = *panels_[i];
    if (!panel.visible) continue;
    // Panels wholly outside the area draw nothing; they cannot be hit either.
    if (panel.panelRect.bottom < 0 || panel.panelRect.top > surface.height) continue;
    DrawPanel(panel, i, surface, dc);
  }
  // DrawScrollBar divides by the content height, so an empty list must not reach it.
  if (contentHeight_ != 0) DrawScrollBar(surface, dc);
  // Drawn last, so that the popup lies over the panels and the scroll bar.
  if (infoPopup_ == 1)
    if (StudyPanel* panel = PanelAt(pressed_.panelIndex)) DrawInfoPopup(*panel, surface, dc);
  dc.SelectPen(oldPen);
  dc.SetBkMode(oldMode);
  dc.SelectFont(oldFont);
}

void ListShowPanel::DrawPanel(StudyPanel& panel, int index, DibBuffer&, platform::DrawDC& dc) {
  const platform::Font previous = dc.SelectFont(HeaderFont());
  std::string name = Shown(panel.patientName);
  platform::Size nameSize = dc.GetTextExtent(name);
  const int y =
      panel.panelRect.top + (StudyPanel::kHeaderHeight - nameSize.cy) / 2 + (panel.folded ? 0 : 4);
  const RemoteArchiveProfile& profile = RemoteProfile();
  // An archive's profile places its columns freely: every text stops short of the next column
  // to its right, as the name also stops at 120 pixels.
  const int columns[] = {
      profile.StudyIDPosX,         profile.PatientIDPosX,       profile.PatientNamePosX,
      profile.PatientSexPosX,      profile.PatientBirthdayPosX, profile.ModalityPosX,
      profile.PatientFileSizePosX, profile.UploadDatePosX,      profile.UploadTimePosX};
  // Gives the distance to the nearest column on the right, less a gap of 6. With columns at 0, 100
  // and 180 the first has 94, the second 74 and the last INT_MAX, meaning no limit. Columns at the
  // same position do not limit each other.
  auto roomAfter = [&columns](int column) {
    int room = INT_MAX;
    for (int x : columns)
      if (x > column) room = std::min(room, x - column - 6);
    return room;
  };
  int nameRoom = 120;
  if (profile.Valid == 1) nameRoom = std::min(nameRoom, roomAfter(profile.PatientNamePosX));
  // Columns set close together can leave no room or even a negative one; the floor of 8 keeps the
  // width that is passed on positive.
  if (nameSize.cx >= nameRoom) FitTextWithEllipsis(name, dc, std::max(nameRoom, 8), nameSize);
  panel.nameSize = nameSize;
  const int x0 = panel.panelRect.left;
  int nameX = x0 + 20;
  auto text = [&](int x, const std::string& s) {
    if (!s.empty()) DrawOutlinedText(dc, x, y, s, kHeaderTextColour, 0);
  };
  auto column = [&](int column, const std::string& s) {
    if (s.empty()) return;
    std::string shown = Shown(s);
    const int room = roomAfter(column);
    if (room != INT_MAX) {
      platform::Size size = dc.GetTextExtent(shown);
      if (size.cx >= room) FitTextWithEllipsis(shown, dc, std::max(room, 8), size);
    }
    text(x0 + column + 20, shown);
  };
  // Archive columns are placed relative to the panel's left edge plus 20. Without a valid profile
  // the name starts at 20 and the sex, modality and date take the fixed places below.
  if (profile.Valid == 1) {
    nameX = x0 + profile.PatientNamePosX + 20;
    column(profile.StudyIDPosX, panel.studyId);
    column(profile.PatientIDPosX, panel.patientId);
    column(profile.PatientSexPosX, panel.patientSex);
    column(profile.PatientBirthdayPosX, panel.patientBirthday);
    column(profile.ModalityPosX, panel.modality);
    if (!panel.patientFileSize.empty())
      column(profile.PatientFileSizePosX, FormatSizeText(panel.patientFileSize));
    column(profile.UploadDatePosX, panel.uploadDate);
    column(profile.UploadTimePosX, panel.uploadTime);
  } else {
    text(x0 + 172, panel.patientSex);
    text(x0 + 220, panel.modality);
    text(x0 + 270, panel.studyDate);
  }
  DrawOutlinedText(dc, nameX, y, name, kNameColour, 0);
  // Recorded while drawing, because the area of the name depends on the font and on how far the
  // text was shortened.
  panel.nameRect = {nameX, y, nameX + nameSize.cx, y + nameSize.cy};

  const bool hoverHere = hover_.panelIndex == index;
  auto icon = [&](const platform::Rect& r, int code, int hot, int normal) {
    dc.DrawIcon(r.left, r.top, Icon(hoverHere && hover_.code == code ? hot : normal));
  };
  icon(panel.closeRect, kHitClose, kIconCloseHot, kIconClose);
  icon(panel.resetRect, kHitReset, kIconResetHot, kIconReset);
  if (panel.downloadMark == 1)
    icon(panel.downloadRect, kHitDownload, kIconDownloadHot, kIconDownload);
  const int checked = panel.CheckedCount();
  // Tiles are offered for two to nine checked series; outside that range the icon is not drawn.
  if (checked >= 2 && checked <= 9) icon(panel.tileRect, kHitTile, kIconTileHot, kIconTile);

  dc.SelectFont(ThumbFont());
  const platform::Pen before = dc.SelectPen({platform::PenStyle::Solid, 2, kPanelPenColour});
  if (!panel.folded) {
    dc.MoveTo(9, panel.panelRect.top + 28);
    dc.LineTo(panel.panelWidth - 9, panel.panelRect.top + 28);
    for (int j = 0; j < panel.series.count; ++j) {
      const platform::Rect& r = panel.series[j]->thumbRect;
      if (r.bottom < 0 || r.top > panel.viewHeight) continue;
      DrawThumbOverlay(panel, index, j, dc);
    }
    // DrawThumbOverlay leaves its own pen selected, so the panel's pen has to be chosen again, or
    // the outline below would take the thumbnail's width and colour.
    dc.SelectPen({platform::PenStyle::Solid, 2, kPanelPenColour});
  }
  DrawChamferedRect(dc, panel.panelRect.left + 2, panel.panelRect.top + 2,
                    panel.panelRect.right - 2, panel.panelRect.bottom - 2);
  dc.SelectPen(before);
  dc.SelectFont(previous);
}

void ListShowPanel::DrawThumbOverlay(StudyPanel& panel, int panelIndex, int thumbIndex,
                                     platform::DrawDC& dc) {
  SeriesCollection* collection = manager_->Collection();
  SeriesThumb& t = *panel.series[thumbIndex];
  FileEntity* series = collection != nullptr ? collection->FindById(t.request.seriesId) : nullptr;
  if (series == nullptr) return;
  const platform::Rect& r = t.thumbRect;
  dc.SelectPen({platform::PenStyle::Solid, 1, kGridPenColour});
  Frame(dc, r.left, r.top, r.right, r.bottom, r.top);
  const bool pressedHere = pressed_.code == kHitThumb && pressed_.panelIndex == panelIndex &&
                           pressed_.seriesIndex == thumbIndex;
  const bool hoverHere = hover_.panelIndex == panelIndex && hover_.seriesIndex == thumbIndex;
  if (pressedHere) {
    dc.SelectPen({platform::PenStyle::Solid, 2, kSelectionColour});
    Frame(dc, r.left, r.top, r.right + 1, r.bottom + 1, r.top - 1);
    // Painted over the selection frame with the same corners, so hovering recolours the frame of
    // the pressed thumbnail and leaves its size alone.
    if (hoverHere && hover_.code == kHitThumb) {
      dc.SelectPen({platform::PenStyle::Solid, 2, kHoverColour});
      Frame(dc, r.left, r.top, r.right + 1, r.bottom + 1, r.top - 1);
    }
  }

  // The three results choose what stands in the square: no pixels or no renderable picture gives
  // the notice, pixels not yet usable give the syntax name, and otherwise the picture from
  // DrawPixels stays uncovered.
  const auto [syntax, hasPixels, usable] = DrawSeriesTexts(dc, *series, t.request, r, 3, 1, 0);
  const int width = r.right - r.left;
  // Pixels that the renderers cannot draw (a layout they do not know) cannot be shown either:
  // the picture the cache holds for them is none.
  if (hasPixels == 0 || (usable && thumbnails_.Get(*series, width, t.request) == nullptr)) {
    DrawNotShown(dc, syntax, r.left, r.top, r.right, r.bottom, true, kThumbTextColour);
  } else if (!usable) {
    // The placeholder names the syntax the simple viewer is decoding.
    std::string name = TransferSyntaxDisplayName(syntax);
    platform::Size s = dc.GetTextExtent(name);
    if (s.cx >= width) FitTextWithEllipsis(name, dc, width, s);
    dc.SetTextColor(kThumbTextColour);
    dc.TextOut(r.left + width / 2 - s.cx / 2, r.top + (r.bottom - r.top) / 2 - s.cy / 2, name);
  }

  int iconId = 0;
  // A checked box wins over hovering, so a checked thumbnail keeps its icon wherever the pointer
  // is.
  if (t.checked == 1)
    iconId = kIconChecked;
  else if (hoverHere && hover_.code == kHitThumb)
    iconId = kIconThumbHover;
  else if (hoverHere && hover_.code == kHitCheckBox)
    iconId = kIconCheckHover;
  if (iconId != 0) dc.DrawIcon(t.checkRect.left, t.checkRect.top, Icon(iconId));
}

// Needs a content height other than 0, which DrawOverlay ensures. The trough is painted even when
// everything fits, the thumb only when the contents are at least as high as the area.
void ListShowPanel::DrawScrollBar(DibBuffer& surface, platform::DrawDC& dc) {
  const int w = surface.width;
  const int h = surface.height;
  const std::int64_t c = contentHeight_;
  dc.FillRect({w - 9, 0, w - 3, h}, kTroughColour);
  // At the end of the list, with 2400 in 600 and an offset of -1800, the top is 450 and the height
  // 150, so the thumb ends at 600, the bottom edge.
  const int top = static_cast<int>(-static_cast<std::int64_t>(scroll_) * h / c);
  const int height = static_cast<int>(std::max<std::int64_t>(std::int64_t{h} * h / c, 30));
  // Stored as drawn, so that HitTest works with the rectangle the user sees.
  thumbRect_ = {w - kScrollColumn, top, w, top + height};
  if (c >= h) {
    const QImage thumb = ScrollThumb(pressed_.code == kHitScrollThumb, kScrollColumn, height);
    dc.DrawIcon(thumbRect_.left, thumbRect_.top, thumb);
  }
}

// Takes its lines from the first series once a panel has its files, and from the archive record
// while the download is still on offer. In any other state it returns before changing the device
// context, so nothing has to be restored.
void ListShowPanel::DrawInfoPopup(StudyPanel& panel, DibBuffer& surface, platform::DrawDC& dc) {
  std::vector<std::string> lines;
  SeriesCollection* collection = manager_->Collection();
  if (panel.downloadMark == 0 && panel.series.count > 0) {
    FileEntity* series =
        collection != nullptr ? collection->FindById(panel.series[0]->request.seriesId) : nullptr;
    if (series == nullptr) return;
    const DicomAttributeRecord r = series->GetDicomInfo();
    lines = {platform::Format("设备厂商：%s", r.Manufacturer.c_str()),
             platform::Format("医院名称：%s", r.InstitutionName.c_str()),
             platform::Format("检 查 号：%s", r.StudyID.c_str()),
             platform::Format("患者编号：%s", r.PatientID.c_str()),
             platform::Format("登 记 号：%s", r.AccessionNumber.c_str()),
             platform::Format("患者姓名：%s", r.PatientName.c_str()),
             platform::Format("患者生日：%s", r.PatientBirthday.c_str()),
             platform::Format("检查描述：%s", r.StudyDescription.c_str()),
             platform::Format("检查时间：%s", r.StudyDate.c_str()),
             platform::Format("序列总数：%d", panel.series.count)};
  } else if (panel.downloadMark == 1) {
    lines = {platform::Format("患者编号：%s", panel.patientId.c_str()),
             platform::Format("患者姓名：%s", panel.patientName.c_str()),
             platform::Format("患者性别：%s", panel.patientSex.c_str()),
             platform::Format("患者生日：%s", panel.patientBirthday.c_str()),
             platform::Format("检查设备：%s", panel.modality.c_str()),
             platform::Format("检查时间：%s", panel.studyDate.c_str()),
             platform::Format("文件尺寸：%s", panel.patientFileSize.c_str())};
  } else {
    return;
  }
  const platform::Font previous = dc.SelectFont(ViewFont());
  std::vector<int> heights;
  int boxWidth = 0;
  // Two pixels to begin with, then the height plus 2 for each line: ten lines of 14 make 2 + 10 *
  // 16 = 162.
  int boxHeight = 2;
  for (const std::string& line : lines) {
    const platform::Size s = dc.GetTextExtent(line);
    heights.push_back(s.cy + 2);
    boxWidth = std::max(boxWidth, s.cx + 4);
    boxHeight += s.cy + 2;
  }
  const int x = panel.headerRect.left + 40;
  int y = panel.headerRect.bottom;
  // A box that would not leave one more line free below it moves up by its height and that line.
  // With the header ending at 560, a box of 162, lines of 16 and an area of 600, it goes to 560 -
  // 178 = 382 and ends at 544.
  if (y + boxHeight + heights[0] > surface.height) y -= boxHeight + heights[0];
  QImage black(std::max(1, boxWidth), std::max(1, boxHeight), QImage::Format_RGB32);
  black.fill(Qt::black);
  dc.AlphaBlend(x, y, boxWidth, boxHeight, black, 0, 0, boxWidth, boxHeight,
                panel.downloadMark == 0 ? 200 : 128);
  dc.SelectFont(InfoPopupFont());
  dc.SetTextColor(kHeaderTextColour);
  int lineY = y + 4;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty()) dc.TextOut(panel.headerRect.left + 44, lineY, lines[i]);
    // Advances by the height measured for this line, the same values that made up the box, so the
    // rows keep to its proportions.
    lineY += heights[i];
  }
  const platform::Pen before = dc.SelectPen({platform::PenStyle::Solid, 1, kGridPenColour});
  DrawRectOutline(dc, x, y, x + boxWidth, y + boxHeight);
  dc.SelectPen(before);
  dc.SelectFont(previous);
}

}  // namespace vx
