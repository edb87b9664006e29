// The multi-object volume rendering view (type bit 64, "Multi-VR"): several render objects of the
// host at once, each ray cast with its own curves, opacity, visibility and placement and then
// composited into one image. An object shows the voxels whose cut-texture bit (its GetBit) is
// clear, whatever the cut history hides: in the lung mode the objects are the cut records, shown
// beside the volume. The objects live in the host's render-object list; the view keeps
// one attribute record per object it shows. With an object selected the curve operations and the
// pan act on that object alone. Input, overlays and the snap are the volume view's.
//
// Contract: UI thread only. The view reaches the host through its WindowManager; the host must
// implement VrViewHost and RenderObjectHost as well as ViewHost, otherwise Render and every
// operation that needs the list or the default curves does nothing. Render needs the host's
// render core with its context current; so does the destructor once the view has drawn (it
// frees the objects' curve tables on the GPU). Index arguments outside the attribute list are
// ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "workstation/gpu/pixel_snapshot.h"
#include "workstation/gpu/render_objects.h"
#include "workstation/views/vr_view.h"

namespace vx::tridex {

// What the multi-object view needs of the render host beyond ViewHost and VrViewHost.
class RenderObjectHost {
 public:
  // The canvas's render-object list; null when it has none.
  virtual RenderObjList* RenderObjects() = 0;

 protected:
  ~RenderObjectHost() = default;
};

// A render object that is the whole volume: its own bit and images. What differs between objects
// in a view is what each attribute gives it (curves, placement, opacity).
class VolumeRenderObject : public RenderObjInterface {
 public:
  explicit VolumeRenderObject(std::int32_t bit) : bit_(bit) {}
  std::int32_t GetBit() const override { return bit_; }
  PixelSnapshot& GetSnapshot() override { return snapshot_; }

 private:
  std::int32_t bit_;
  PixelSnapshot snapshot_;
};

class WindowVrMulti : public WindowVR, public MultiObjectView {
 public:
  explicit WindowVrMulti(WindowManager* manager);
  ~WindowVrMulti() override;

  // ---- WindowInterface ----
  void Render(MemoryInterface* work, MemoryInterface* canvas) override;
  using WindowVR::AddColorPoint;
  using WindowVR::AddOpacityPoint;
  void AddOpacityPoint(float x, float y, float midpoint, float sharpness) override;
  void ClearOpacityPoints() override;
  void AddColorPoint(float x, float r, float g, float b, float midpoint, float sharpness) override;
  void ClearColorPoints() override;
  bool HasTransferFunction() const override { return false; }
  void SaveMatrices() override;
  // One fresh attribute per listed object index that names an object of the host's list (a null
  // list: every object of it).
  void SetRenderObjects(const int* indices, int count) override;
  // The host is about to remove object `index`: the first attribute showing it goes, and the
  // attributes of the objects after it follow them down the list.
  void DropRenderObject(int index) override;
  void PostObjectList() override;
  using WindowBase::SetObjectAttributes;
  // The object index travels as point.x.
  int SelectObject(platform::Point point) override { return SelectObjectIndex(point.x); }
  void RemoveObject(int index) override;
  void SetObjectFlag(int index, int flag) override;
  void RefreshObjects() override;
  void ShiftTransferFunctions(float offset) override;
  void PanByDrag(platform::Point point) override;
  int GetContextMenu() const override { return 4; }

  // ---- the view's own ----
  // Replaces the attributes by one per entry of the text ("position,opacity,object|..."): the
  // text is split at '|', ',', '/', '\' and the full-width comma, empty fields counted, the one
  // after a final separator too; nothing changes unless there are exactly 3n fields. New
  // attributes take the display parameters' default curves. Returns 1 when replaced, else 0.
  int SetObjectAttributes(int count, std::string_view text);
  // -1 clears the selection; an index in the list selects it; anything else returns 0.
  int SelectObjectIndex(int index);
  int SelectedAttribute() const { return selected_; }
  int AttributeCount() const { return int(attributes_.size()); }
  RenderObjAttribute* Attribute(int index) const;
  // Appends a fresh attribute for object index `object` (tests and the host's own placement).
  RenderObjAttribute* AddAttribute(int object);

  // ---- MultiObjectView ----
  void GetPixelRect(std::int32_t& x, std::int32_t& y, std::int32_t& width,
                    std::int32_t& height) override;
  void ComputeMatrix(float* out) override { WindowVR::ComputeMatrix(out); }
  // Attribute `entry`'s curves (both set) become the view's working curves; otherwise the volume
  // view's own start.
  void InitTransferFunction(std::int32_t entry) override;
  // Brings attribute `entry`'s tables into the core's curve tables. The tables are built and sent
  // to the GPU only when that attribute's curves changed since its last upload; otherwise its kept
  // copy on the GPU is copied into the core's tables there.
  void UploadTransferFunction(std::int32_t entry) override;
  void RenderVolume(std::int32_t mode, std::uint32_t objectMask, const float* mvp) override;
  RenderObjList* RenderObjects() override;

  using WindowVR::InitTransferFunction;
  using WindowVR::RenderVolume;
  using WindowVR::UploadTransferFunction;

  // How many times attribute tables were built and sent to the GPU (tests and the benchmark).
  int ObjectTableUploads() const { return objectTableUploads_; }

 private:
  // An attribute with the GPU copy of its tables and the fingerprint of the curves they hold.
  struct Entry;
  RenderObjAttribute* Selected() const;
  void ClearAttributes();
  // The attribute's unset curves take the display parameters' defaults and are marked set.
  void FillDefaultCurves(RenderObjAttribute& attribute) const;
  Entry* EntryOf(const RenderObjAttribute* attribute) const;

  std::vector<std::unique_ptr<RenderObjAttribute>> attributes_;
  std::int32_t selected_ = -1;
  int objectTableUploads_ = 0;
};

}  // namespace vx::tridex
