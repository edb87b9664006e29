// The 3D shape labels: a stack of closed contours, one per slice, joined into a triangle skin
// when the shape is completed (a cap over the first and the last contour, a band between every
// two neighbours). Volume-rendering views draw the skin translucent, shaded by how squarely each
// triangle faces the viewer; slice views draw the contours. LabelKalvor3DShape also cuts the
// skin into cross-sections one volume unit apart and evaluates the canvas's dose sources on a
// unit grid over each.
//
// Contract: as LabelBase. A shape owns its contours (Label3DShapeOneLine, each holding a closed
// Bezier list that is never listed by the manager) and its triangle groups. Completing a shape
// (CompleteShape, and so LoadXml and every contour edit that changes a built skin) sends
// WM_LABEL_FINISHED with the manager's dispatch held open: a handler that deletes the shape only
// detaches it until the operation returns. Group i + 1 of a completed shape with n > 1 contours
// is always the band between contours i and i + 1 (an empty group when it cannot be built).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "workstation/labels/bezier_list.h"
#include "workstation/labels/label_base.h"
#include "workstation/labels/label_curve_line.h"

namespace vx::tridex {

class KalvorSourceList;

inline constexpr int kLabelType3DShape = 17;
inline constexpr int kLabelTypeKalvor3DShape = 20;

// Bounds of what a shape takes (stored shapes are outside input): contours beyond the first
// kMaxShapeLines are not loaded, a contour's sampled curve enters the skin with at most
// kMaxShapeContourSamples points (evenly thinned), and frames stay within kMaxShapeFrames
// cross-sections of at most kMaxShapeFrameCells cells each and kMaxShapeCells in all.
inline constexpr int kMaxShapeLines = 256;
inline constexpr int kMaxShapeContourSamples = 2048;
inline constexpr int kMaxShapeFrames = 4096;
inline constexpr std::int64_t kMaxShapeFrameCells = std::int64_t{1} << 24;
// All frames of a shape together: frames past this many cells are not built.
inline constexpr std::int64_t kMaxShapeCells = std::int64_t{1} << 24;

// Two contours whose depths differ by less than this are the same contour.
inline constexpr float kShapeSameDepth = 1e-6f;

// Primitive of a triangle group: a fan over a contour (cap) or separate triangles (band).
inline constexpr int kShapeCap = 6;
inline constexpr int kShapeBand = 4;

// The contour list of a shape: a closed Bezier list that the manager never lists.
class ShapeContourList : public LabelBezierLineListCircle {
 public:
  explicit ShapeContourList(LabelManager* manager);
  LabelStyle& LineStyleRef() { return lineStyle_; }
};

class Label3DShapeOneLine {
 public:
  explicit Label3DShapeOneLine(LabelManager* manager);
  virtual ~Label3DShapeOneLine() = default;
  Label3DShapeOneLine(const Label3DShapeOneLine&) = delete;
  Label3DShapeOneLine& operator=(const Label3DShapeOneLine&) = delete;

  // Attributes "ZPos" and "Init", and a child "Label" holding the list's own form.
  virtual void SaveXml(platform::XmlElement& element) const;
  virtual void LoadXml(const platform::XmlElement& element);

  ShapeContourList& List() { return list_; }
  const ShapeContourList& List() const { return list_; }

  float depth = 0.0f;  // slice depth of the view the contour was started in
  bool init = false;   // made by a press or a right release

 private:
  ShapeContourList list_;
};

// One group of the skin: a cap fan or a band of separate triangles.
struct Label3DShapeTriangle {
  GrowArray<Point3> points;
  std::int32_t primitive = kShapeCap;
  Label3DShape* owner = nullptr;

  // Discards the content; the storage grows only when n exceeds it.
  void Reserve(int n) {
    points.Clear();
    points.Reserve(n);
  }
};

// The cap of a contour's sampled curve: a copy of the points, none below three.
void BuildShapeCap(Label3DShapeTriangle& group, const Point3* points, int count);
// The band between two sampled curves: nA' + nB' triangles (n' = n above one, else 0) walking
// from the closest pair, each step to the nearer of the two next points. False (group empty)
// when either curve is empty or both have one point.
bool BuildShapeBand(Label3DShapeTriangle& group, const Point3* a, int nA, const Point3* b, int nB);

// Canvas-space triangles of one drawn group (NDC vertices, RGBA per vertex, three per triangle),
// as the VR pass sends them: model matrix M, view matrix V, shape colour and alpha.
struct ShadedTriangles {
  std::vector<Point3> vertices;
  std::vector<float> colours;  // four per vertex
};
void ShadeShapeGroup(ShadedTriangles& out, const Label3DShapeTriangle& group, const float* model,
                     const float* view, const float* rgb, float alpha);

class Label3DShape : public LabelBase {
 public:
  explicit Label3DShape(LabelManager* manager);
  ~Label3DShape() override;

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnRButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnRButtonDown(WindowInterface*, std::uint32_t, platform::Point) override { return 0; }
  void DrawGl(WindowInterface* window) override;
  bool PickForEdit(WindowInterface* window, platform::Point point, int& index) override;
  bool SetPoints(int count, const Point3* points) override;
  void CompleteShape() override;
  void SetState(int state) override;
  void RemoveLineAtCurrentSlice() override;
  void RemoveLine(int index) override;
  int GetLineCount() const override { return static_cast<int>(lines_.size()); }
  Label3DShapeOneLine* GetLineForWindow(WindowInterface* window) override;
  Label3DShapeOneLine* GetLine(int index) override;
  // Takes ownership of the line.
  void AddLine(Label3DShapeOneLine* line) override;
  void RestorePoints() override;
  const float* GetShapeColor() const override { return colour_; }
  float GetShapeAlpha() const override { return alpha_; }
  void SaveXml(platform::XmlElement& element) const override;
  void LoadXml(const platform::XmlElement& element) override;
  bool IsComposite() const override { return true; }
  Label3DShapeOneLine* FindLineAtDepth(float z) override;

  virtual void ClearLines();

  void SetShapeColor(float r, float g, float b) {
    colour_[0] = r;
    colour_[1] = g;
    colour_[2] = b;
  }
  void SetShapeAlpha(float a) { alpha_ = a; }
  bool MeshBuilt() const { return meshBuilt_; }
  int CurrentLine() const { return currentLine_; }
  int GroupCount() const { return static_cast<int>(groups_.size()); }
  const Label3DShapeTriangle& Group(int index) const {
    return *groups_[static_cast<std::size_t>(index)];
  }
  // The contours' sampled curves as the last completion used them (depth order, one winding).
  const std::vector<std::vector<Point3>>& MeshCurves() const { return meshCurves_; }

 protected:
  // The view the contours are drawn in: the host view at createWndId, else the view of the
  // captured normal, else `fallback`.
  WindowInterface* CreatingView(WindowInterface* fallback) const;
  // The first host view whose unit slice normal n has |n . normal - 1| < 1e-4.
  WindowInterface* FindWindowByPlane(const float* normal) const;
  // A new contour at the view's slice depth, flagged as made by the pointer.
  std::unique_ptr<Label3DShapeOneLine> NewLine(const WindowInterface* view) const;
  void BuildMesh();
  void DrawSkin(WindowInterface* window);

  std::vector<std::unique_ptr<Label3DShapeOneLine>> lines_;
  std::int32_t currentLine_ = -1;
  bool meshBuilt_ = false;
  std::vector<std::unique_ptr<Label3DShapeTriangle>> groups_;
  float colour_[3] = {1.0f, 0.0f, 0.0f};
  float alpha_ = 1.0f;
  std::vector<std::vector<Point3>> meshCurves_;
};

// One cross-section of a LabelKalvor3DShape: a grid of width x height unit cells in frame
// coordinates (u, v) at depth w, with the first and last marked column of every row and the
// first and last marked row of every column (-1 where a row or column has no marked cell).
struct Kalvor3DShapeFrameInfo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::int32_t> rowStart;
  std::vector<std::int32_t> rowEnd;
  std::vector<std::int32_t> columnStart;
  std::vector<std::int32_t> columnEnd;
  float depth = 0.0f;
  float minimum[3] = {0.0f, 0.0f, 0.0f};
  float maximum[3] = {0.0f, 0.0f, 0.0f};
  const KalvorSourceList* sources = nullptr;
  LabelHost* host = nullptr;

  // Whether the cell (iu, iv) lies inside the marked region.
  bool Inside(int iu, int iv) const;
};

// Fills the frame from points in frame coordinates: their bounding grid, the open polyline
// through them drawn with Bresenham steps, the region inside filled, the extents read back.
// False (frame empty) without points, or for a grid that is not finite or of more than maxCells.
bool FillShapeFrame(Kalvor3DShapeFrameInfo& frame, const Point3* points, int count,
                    std::int64_t maxCells = kMaxShapeFrameCells);

class LabelKalvor3DShape : public Label3DShape {
 public:
  explicit LabelKalvor3DShape(LabelManager* manager);
  ~LabelKalvor3DShape() override;

  // Rebuilds the frames and counts every cell of every frame's grid.
  int CountShapeCells() const override;
  // `values` is the caller's output buffer of `count` floats (k = count / cell count):
  // k = 1 the cell values, k = 4 (x, y, z, value) per cell; sorted ascending by value.
  void ApplyCellValues(const float* values, int count) override;
  void ClearLines() override;

  virtual void RebuildFrames();

  int CellCount() const { return cellCount_; }
  int FrameCount() const { return static_cast<int>(frames_.size()); }
  const Kalvor3DShapeFrameInfo& Frame(int index) const {
    return *frames_[static_cast<std::size_t>(index)];
  }
  const float* FrameMatrix() const { return frameMatrix_; }
  LabelCurveLine& InsideCells() { return insideCells_; }
  LabelCurveLine& OutsideCells() { return outsideCells_; }

 private:
  class CellCurve : public LabelCurveLine {
   public:
    explicit CellCurve(LabelManager* manager);
    LabelStyle& LineStyleRef() { return lineStyle_; }
  };

  int CountCells();
  void WriteCellValues(float* values, int count);
  void ComputeFrameMatrix();
  void BuildFrame(float z);

  std::vector<std::unique_ptr<Kalvor3DShapeFrameInfo>> frames_;
  std::int32_t cellCount_ = 0;
  std::int64_t frameCells_ = 0;
  CellCurve insideCells_;
  CellCurve outsideCells_;
  float frameMatrix_[16];
};

}  // namespace vx::tridex
