// The render objects of the multi-object volume view: the canvas's list of objects, the record a
// view keeps for each object it shows (its own matrix, curves, weight and mixing mode), and the
// draw that renders every shown object on its own and composites them into one image with
// program 7.
//
// Contract: UI thread only, with the render context of the host's core current for DrawAll and
// SetCompositeUniforms. The list owns its objects; a view owns its attributes. GL errors are not
// reported.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "workstation/gpu/pixel_snapshot.h"
#include "workstation/render/transfer_function.h"

namespace vx::tridex {

class MemoryInterface;
class RenderObjList;

// One object of the canvas. No concrete class exists in the workstation itself; the list works
// on whatever it is given.
class RenderObjInterface {
 public:
  virtual ~RenderObjInterface() = default;
  // The object's bit number 0..7 in the 8-bit object masks ("cutBitMask").
  virtual std::int32_t GetBit() const = 0;
  // Its own colour and value images of canvas size.
  virtual PixelSnapshot& GetSnapshot() = 0;
};

// What DrawAll needs of the multi-object view.
class MultiObjectView {
 public:
  // The view's rectangle in canvas pixels, from the lower left.
  virtual void GetPixelRect(std::int32_t& x, std::int32_t& y, std::int32_t& width,
                            std::int32_t& height) = 0;
  // The view's full matrix (column-major), texture cube to clip space.
  virtual void ComputeMatrix(float* matrix) = 0;
  // Entry j's curves become the view's working curves (an entry without curves first takes the
  // canvas's), and are uploaded as the core's opacity and colour tables.
  virtual void InitTransferFunction(std::int32_t entry) = 0;
  virtual void UploadTransferFunction(std::int32_t entry) = 0;
  // Sets the uniforms of the volume-rendering pass (program 1) for `mode` with the object mask
  // and the matrix the proxy cube was drawn with.
  virtual void RenderVolume(std::int32_t mode, std::uint32_t objectMask, const float* mvp) = 0;
  // The canvas's render-object list (through the view's window manager and its render host).
  virtual RenderObjList* RenderObjects() = 0;

 protected:
  ~MultiObjectView() = default;
};

// The record a multi-object view keeps for one render object.
class RenderObjAttribute {
 public:
  float weight = 1.0f;            // exactly 0: not drawn
  std::int32_t objectIndex = -1;  // into the canvas's list; -1 none
  std::int32_t mixedMode = 3;     // program 7's mixedModel
  std::int32_t useObjectMatrix = 1;
  float objectMatrix[16];  // column-major, in front of the view matrix
  float savedObjectMatrix[16];
  float viewMatrix[16];
  float savedViewMatrix[16];
  OpacityTransferFunction opacity;
  std::int32_t opacityInUse = 0;
  ColorTransferFunction color;
  std::int32_t colorInUse = 0;
  // Set by the view's SetObjectFlag; a new attribute is shown.
  std::int32_t visible = 1;
  MultiObjectView* owner = nullptr;

  explicit RenderObjAttribute(MultiObjectView* view);
  virtual ~RenderObjAttribute() = default;

  virtual std::int32_t ClearOpacityPoints();
  virtual std::int32_t ClearColorPoints();
  // The add's result (point index or -1); the curve counts as in use either way.
  virtual std::int32_t AddOpacityPoint(float x, float y, float midpoint, float sharpness);
  virtual std::int32_t AddColorPoint(float x, float r, float g, float b, float midpoint,
                                     float sharpness);

  // 1 << (the object's bit AND 31) while the object index names an object of the owner's list;
  // 0 otherwise.
  std::uint32_t GetObjectBit() const;
  // A horizontal drag of `delta` pixels moves every point of both curves by delta / 2 in x, when
  // both curves are in use; nothing otherwise.
  void ShiftCurves(std::int32_t delta);
};

class RenderObjList {
 public:
  explicit RenderObjList(CanvasHost* host) : host_(host) {}
  ~RenderObjList() { DeleteAll(); }
  RenderObjList(const RenderObjList&) = delete;
  RenderObjList& operator=(const RenderObjList&) = delete;

  std::int32_t Count() const { return std::int32_t(objects_.size()); }
  RenderObjInterface* At(std::int32_t i) const;
  void Append(std::unique_ptr<RenderObjInterface> object);
  // Deletes every object and empties the list.
  void DeleteAll();
  // Deletes the object and removes its entry (later entries move down); nothing for null or an
  // object not in the list.
  void Remove(RenderObjInterface* object);

  // Renders every shown attribute's object into `work` (colour and value), keeps the images in
  // the object's snapshot, composites them in attribute order with program 7 (each over the
  // result so far, with its own mode) and copies the view's rectangle from `work` to `output`.
  // An attribute is shown when it is not null, its weight is not exactly 0, its visible flag is
  // set and its index names an object. Without any, the cleared rectangle is copied.
  void DrawAll(std::span<RenderObjAttribute* const> attributes, MultiObjectView& view,
               MemoryInterface* work, MemoryInterface* output);
  // Program 7 with the pool textures (23, 0), (23, 1), (24, 0), (24, 1) as map1, map2, info1,
  // info2 and the mode; mixedRate is set to 0.5 (the fusion view's default), so that no earlier
  // pass decides what a rate-dependent mode does.
  void SetCompositeUniforms(std::int32_t mixedMode);

 private:
  bool Shown(const RenderObjAttribute* attribute) const;

  CanvasHost* host_;
  std::vector<std::unique_ptr<RenderObjInterface>> objects_;
};

}  // namespace vx::tridex
