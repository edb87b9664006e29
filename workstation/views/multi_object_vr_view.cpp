// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/views/multi_object_vr_view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text.h"
#include "workstation/gpu/split_sampling.h"
#include "workstation/gpu/view_core.h"
#include "workstation/messages.h"
#include "workstation/render/volume_data.h"
#include "workstation/views/vr_view_common.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex {
namespace {

constexpr int kTableRows = 256;

// The fields of an object list text: split at '|', ',', '/', '\' and the full-width comma, every
// field counted, the empty one after a final separator too.
std::vector<std::string> SplitFields(std::string_view text) {
  static constexpr std::string_view kWideComma = "\xEF\xBC\x8C";  // '，' in UTF-8
  std::string copy;
  copy.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (text.substr(i, kWideComma.size()) == kWideComma) {
      copy.push_back('|');
      i += kWideComma.size() - 1;
    } else {
      copy.push_back(c == ',' || c == '/' || c == '\\' ? '|' : c);
    }
  }
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = copy.find('|', start);
    fields.push_back(
        copy.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return fields;
}

}  // namespace

// The record the view keeps per object, with the GPU copy of its curve tables.
struct WindowVrMulti::Entry : RenderObjAttribute {
  explicit Entry(MultiObjectView* view) : RenderObjAttribute(view) {}
  ~Entry() override {
    if (opacityTable) opacityTable->ReleaseGl();
    if (colorTable) colorTable->ReleaseGl();
  }
  std::unique_ptr<MemoryInterface> opacityTable;
  std::unique_ptr<MemoryInterface> colorTable;
  std::uint64_t fingerprint = 0;
  bool uploaded = false;
};

WindowVrMulti::WindowVrMulti(WindowManager* manager) : WindowVR(manager) { type_ = 64; }

WindowVrMulti::~WindowVrMulti() { ClearAttributes(); }

WindowVrMulti::Entry* WindowVrMulti::EntryOf(const RenderObjAttribute* attribute) const {
  return static_cast<Entry*>(const_cast<RenderObjAttribute*>(attribute));
}

RenderObjAttribute* WindowVrMulti::Attribute(int index) const {
  if (index < 0 || index >= AttributeCount()) return nullptr;
  return attributes_[std::size_t(index)].get();
}

RenderObjAttribute* WindowVrMulti::Selected() const { return Attribute(selected_); }

RenderObjAttribute* WindowVrMulti::AddAttribute(int object) {
  auto entry = std::make_unique<Entry>(this);
  entry->objectIndex = object;
  attributes_.push_back(std::move(entry));
  return attributes_.back().get();
}

void WindowVrMulti::ClearAttributes() { attributes_.clear(); }

RenderObjList* WindowVrMulti::RenderObjects() {
  auto* host = dynamic_cast<RenderObjectHost*>(Host());
  return host ? host->RenderObjects() : nullptr;
}

void WindowVrMulti::FillDefaultCurves(RenderObjAttribute& a) const {
  VrViewHost* host = VrHost();
  if (!host) return;
  if (!a.opacityInUse && host->DefaultOpacityCurve()) {
    a.opacity.CopyFrom(*host->DefaultOpacityCurve());
    a.opacityInUse = 1;
  }
  if (!a.colorInUse && host->DefaultColorCurve()) {
    a.color.CopyFrom(*host->DefaultColorCurve());
    a.colorInUse = 1;
  }
}

// ---- curves ----

void WindowVrMulti::AddOpacityPoint(float x, float y, float midpoint, float sharpness) {
  if (selected_ == -1) return WindowVR::AddOpacityPoint(x, y, midpoint, sharpness);
  if (RenderObjAttribute* a = Selected()) a->AddOpacityPoint(x, y, midpoint, sharpness);
}

void WindowVrMulti::ClearOpacityPoints() {
  if (selected_ == -1) return WindowVR::ClearOpacityPoints();
  if (RenderObjAttribute* a = Selected()) a->ClearOpacityPoints();
}

void WindowVrMulti::AddColorPoint(float x, float r, float g, float b, float midpoint,
                                  float sharpness) {
  if (selected_ == -1) return WindowVR::AddColorPoint(x, r, g, b, midpoint, sharpness);
  if (RenderObjAttribute* a = Selected()) a->AddColorPoint(x, r, g, b, midpoint, sharpness);
}

void WindowVrMulti::ClearColorPoints() {
  if (selected_ == -1) return WindowVR::ClearColorPoints();
  if (RenderObjAttribute* a = Selected()) a->ClearColorPoints();
}

void WindowVrMulti::ShiftTransferFunctions(float offset) {
  if (selected_ == -1) return WindowVR::ShiftTransferFunctions(offset);
  RenderObjAttribute* a = Selected();
  if (!a || !VrHost()) return;
  FillDefaultCurves(*a);
  a->ShiftCurves(std::int32_t(offset));
}

void WindowVrMulti::InitTransferFunction(std::int32_t entry) {
  if (!VrHost()) return;
  const RenderObjAttribute* a = Attribute(entry);
  if (a && a->opacityInUse && a->colorInUse) {
    SetOpacityFunction(a->opacity);
    SetColorFunction(a->color);
    MarkTransferFunctionsSet();
    return;
  }
  WindowVR::InitTransferFunction();
}

void WindowVrMulti::UploadTransferFunction(std::int32_t entry) {
  RenderObjAttribute* a = Attribute(entry);
  ViewHost* base = Host();
  vxViewCoreInterface* core = base ? base->GetRenderCore() : nullptr;
  if (!a || !core) return;
  FillDefaultCurves(*a);
  Entry& e = *EntryOf(a);
  // One row decides (the rows repeat it): both tables over the colour curve's range, which fa
  // and fb of the pass map the samples onto.
  const int width = kCurveTableSize;
  std::vector<float> opacity, colour;
  BuildCurveTables(a->opacity, a->color, width, 1, opacity, colour);
  std::uint64_t h = HashFloats(opacity.data(), opacity.size(), 0xCBF29CE484222325ull);
  h = HashFloats(colour.data(), colour.size(), h);
  MemoryInterface* coreOpacity = core->GetMemoryObject(kOpacityTable, 0);
  MemoryInterface* coreColour = core->GetMemoryObject(kColorTable, 0);
  if (!coreOpacity || !coreColour) return;
  if (!e.opacityTable) e.opacityTable = core->CreateMemoryObject(kOpacityTable);
  if (!e.colorTable) e.colorTable = core->CreateMemoryObject(kColorTable);
  const bool copyable = glCopyImageSubData != nullptr && e.opacityTable && e.colorTable;
  if (!e.uploaded || e.fingerprint != h || !copyable) {
    std::vector<float> opacityRows(std::size_t(width) * kTableRows);
    std::vector<float> colourRows(std::size_t(width) * kTableRows * 3);
    for (int r = 0; r < kTableRows; ++r) {
      std::memcpy(&opacityRows[std::size_t(r) * width], opacity.data(), width * 4);
      std::memcpy(&colourRows[std::size_t(r) * width * 3], colour.data(), width * 12);
    }
    ++objectTableUploads_;
    if (!copyable) {
      core->UploadOpacityTable(opacityRows.data(), width, kTableRows);
      core->UploadColorTable(colourRows.data(), width, kTableRows);
      ForgetVrCurveTables(core);
      return;
    }
    e.opacityTable->Upload2D(opacityRows.data(), width, kTableRows);
    e.colorTable->Upload2D(colourRows.data(), width, kTableRows);
    e.fingerprint = h;
    e.uploaded = true;
  }
  // The core's tables take the kept copies on the GPU; nothing crosses the bus.
  if (!coreOpacity->HasSize(width, kTableRows, 1))
    coreOpacity->Upload2D(nullptr, width, kTableRows);
  if (!coreColour->HasSize(width, kTableRows, 1)) coreColour->Upload2D(nullptr, width, kTableRows);
  glCopyImageSubData(e.opacityTable->GetTextureName(), GL_TEXTURE_2D, 0, 0, 0, 0,
                     coreOpacity->GetTextureName(), GL_TEXTURE_2D, 0, 0, 0, 0, width, kTableRows,
                     1);
  glCopyImageSubData(e.colorTable->GetTextureName(), GL_TEXTURE_2D, 0, 0, 0, 0,
                     coreColour->GetTextureName(), GL_TEXTURE_2D, 0, 0, 0, 0, width, kTableRows, 1);
  glGetError();
  // The volume views keep track of what the core's tables hold; they now hold something else.
  ForgetVrCurveTables(core);
}

// ---- drawing ----

void WindowVrMulti::GetPixelRect(std::int32_t& x, std::int32_t& y, std::int32_t& width,
                                 std::int32_t& height) {
  int px, py, pw, ph;
  GetPixelOrigin(px, py);
  GetPixelSize(pw, ph);
  x = px, y = py, width = pw, height = ph;
}

void WindowVrMulti::RenderVolume(std::int32_t, std::uint32_t objectMask, const float* mvp) {
  const VolumeData* v = Volume();
  ViewHost* base = Host();
  vxViewCoreInterface* core = base ? base->GetRenderCore() : nullptr;
  if (!v || !core || !mvp) return;
  VrPassParams p;
  if (!FillVrPass(p, *v)) return;
  std::memcpy(p.mvpMatrix, mvp, sizeof p.mvpMatrix);
  // Each object shows the voxels its own bit keeps, whatever the cut history hides; a bit
  // outside the 8-bit cut texture leaves the history in charge.
  p.cutObjectMask = std::int32_t(objectMask & 0xFFu);
  // The normals of the plain view (the core's tables are the object's: no block grid), from
  // the full frame on, as there.
  const VrViewHost* vrHost = VrHost();
  AttachBlockGrid(p, *v, *core, vrHost && vrHost->QuickFirstFrame());
  core->SelectVolumeShaders(p.split ? 1 : 0);
  core->SetVrUniforms(p);
  glGetError();
}

void WindowVrMulti::Render(MemoryInterface* work, MemoryInterface* canvas) {
  ViewHost* base = Host();
  RenderObjList* list = RenderObjects();
  if (!manager_ || !base || !list || !base->GetRenderCore()) return;
  // The objects' curves pass through the view's working curves while they are drawn; the view's
  // own curves (what it posts and edits without a selection) are put back afterwards.
  const OpacityTransferFunction ownOpacity = *GetOpacityFunction();
  const ColorTransferFunction ownColour = *GetColorFunction();
  const int opacitySet = OpacitySet(), colourSet = ColourSet();
  std::vector<RenderObjAttribute*> shown;
  shown.reserve(attributes_.size());
  for (const auto& a : attributes_) shown.push_back(a.get());
  list->DrawAll(shown, *this, work, canvas);
  SetOpacityFunction(ownOpacity);
  SetColorFunction(ownColour);
  // A curve the view never had stays unset (the clear drops the flag), with its points as they
  // were.
  if (!opacitySet) {
    WindowVR::ClearOpacityPoints();
    GetOpacityFunction()->CopyFrom(ownOpacity);
  }
  if (!colourSet) {
    WindowVR::ClearColorPoints();
    GetColorFunction()->CopyFrom(ownColour);
  }
  ClearDirty();
}

// ---- matrices and pan ----

void WindowVrMulti::SaveMatrices() {
  WindowVR::SaveMatrices();
  for (const auto& a : attributes_) {
    std::memcpy(a->savedObjectMatrix, a->objectMatrix, sizeof a->objectMatrix);
    std::memcpy(a->savedViewMatrix, a->viewMatrix, sizeof a->viewMatrix);
  }
}

void WindowVrMulti::PanByDrag(platform::Point point) {
  if (selected_ == -1) return WindowVR::PanByDrag(point);
  RenderObjAttribute* a = Selected();
  if (!a) return;
  const float dx = float(point.x - pressPoint_.x) / std::max(1.0f, float(CanvasWidth()) * w_);
  const float dy = -float(point.y - pressPoint_.y) / std::max(1.0f, float(CanvasHeight()) * h_);
  // translation(dx, dy, 0) x saved matrix.
  std::memcpy(a->objectMatrix, a->savedObjectMatrix, sizeof a->objectMatrix);
  for (int c = 0; c < 4; ++c) {
    a->objectMatrix[4 * c + 0] += dx * a->savedObjectMatrix[4 * c + 3];
    a->objectMatrix[4 * c + 1] += dy * a->savedObjectMatrix[4 * c + 3];
  }
}

// ---- the object list ----

void WindowVrMulti::SetRenderObjects(const int* indices, int count) {
  RenderObjList* list = RenderObjects();
  ClearAttributes();
  if (!list) return;
  if (!indices) {
    for (int i = 0; i < list->Count(); ++i)
      if (list->At(i)) AddAttribute(i);
    return;
  }
  for (int k = 0; k < count; ++k)
    if (list->At(indices[k])) AddAttribute(indices[k]);
}

void WindowVrMulti::RefreshObjects() { SetRenderObjects(nullptr, 0); }

void WindowVrMulti::DropRenderObject(int index) {
  if (index < 0) return;
  const auto found = std::find_if(attributes_.begin(), attributes_.end(),
                                  [index](const auto& a) { return a->objectIndex == index; });
  if (found != attributes_.end()) {
    const int at = int(found - attributes_.begin());
    attributes_.erase(found);
    if (selected_ == at) {
      selected_ = -1;
    } else if (selected_ > at) {
      --selected_;
    }
  }
  // The host removes the object from its list next, and the objects after it move down: the
  // attributes keep naming the same objects.
  for (const auto& a : attributes_)
    if (a->objectIndex > index) --a->objectIndex;
}

void WindowVrMulti::RemoveObject(int index) {
  if (index < 0 || index >= AttributeCount()) return;
  if (index == selected_) {
    selected_ = -1;
  } else if (index < selected_) {
    --selected_;
  }
  attributes_.erase(attributes_.begin() + index);
}

void WindowVrMulti::SetObjectFlag(int index, int flag) {
  if (RenderObjAttribute* a = Attribute(index)) a->visible = flag;
}

int WindowVrMulti::SelectObjectIndex(int index) {
  if (index == -1) {
    selected_ = -1;
    return 1;
  }
  if (index < 0 || index >= AttributeCount()) return 0;
  selected_ = index;
  return 1;
}

void WindowVrMulti::PostObjectList() {
  VrViewHost* host = VrHost();
  if (!host) return;
  std::string& text = host->TextChannel();
  text.clear();
  for (int i = 0; i < AttributeCount(); ++i) {
    const RenderObjAttribute& a = *attributes_[std::size_t(i)];
    text += platform::Format("%d,%0.3f,%d|", i, double(a.weight), a.objectIndex);
  }
  // The view's id (its index in the manager's list), as every other view notice carries it.
  Notify(WM_OBJECT_LIST, std::uintptr_t(GetId()), AttributeCount());
}

int WindowVrMulti::SetObjectAttributes(int count, std::string_view text) {
  if (count < 0) return 0;
  const std::vector<std::string> fields = SplitFields(text);
  if (std::int64_t(fields.size()) != 3 * std::int64_t(count)) return 0;
  ClearAttributes();
  VrViewHost* host = VrHost();
  for (int k = 0; k < count; ++k) {
    RenderObjAttribute* a = AddAttribute(0);
    a->weight = float(std::atof(fields[std::size_t(3 * k + 1)].c_str()));
    a->objectIndex = std::atoi(fields[std::size_t(3 * k + 2)].c_str());
    if (host && host->DefaultOpacityCurve()) {
      a->opacity.CopyFrom(*host->DefaultOpacityCurve());
      a->opacityInUse = 1;
    }
    if (host && host->DefaultColorCurve()) {
      a->color.CopyFrom(*host->DefaultColorCurve());
      a->colorInUse = 1;
    }
  }
  return 1;
}

}  // namespace vx::tridex
