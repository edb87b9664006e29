// The peer of bench_marching_cubes: VTK's vtkFlyingEdges3D on a 16-bit volume. VTK 9.1's SMP
// header does not compile as C++20, so this file is built as C++17 and keeps to plain types.
#include "bench/marching_cubes_vtk_peer.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkFlyingEdges3D.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSMPTools.h>

#include <algorithm>

// Extracts a triangle mesh at one level from a cube of 16-bit samples and hands it out as plain
// arrays. The constructor copies the samples into an image and wires it to the filter, and each
// Run rebuilds the mesh. The counts and copies read the filter's current output, so they come
// after Run, and the caller sizes its arrays from the counts before copying.
struct FlyingEdgesPeer::State {
  vtkNew<vtkImageData> image;
  vtkNew<vtkFlyingEdges3D> edges;
};

FlyingEdgesPeer::FlyingEdgesPeer(const std::uint16_t* samples, int n, double level, int threads)
    : state_(new State) {
  // This sets VTK's thread count for the whole process, not just for this object.
  vtkSMPTools::Initialize(threads);
  state_->image->SetDimensions(n, n, n);
  // The volume spans 0 to 1 on each axis whatever its size: with n = 256 the step is 1/255, so
  // sample 255 lies at 1.0. n must be at least 2.
  state_->image->SetSpacing(1.0 / (n - 1), 1.0 / (n - 1), 1.0 / (n - 1));
  state_->image->AllocateScalars(VTK_UNSIGNED_SHORT, 1);
  std::copy(samples, samples + std::size_t(n) * n * n,
            static_cast<std::uint16_t*>(state_->image->GetScalarPointer()));
  state_->edges->SetInputData(state_->image);
  state_->edges->SetValue(0, level);
  state_->edges->ComputeNormalsOn();
  state_->edges->ComputeGradientsOff();
  state_->edges->ComputeScalarsOff();
}

FlyingEdgesPeer::~FlyingEdgesPeer() { delete state_; }

long FlyingEdgesPeer::Run() {
  // With unchanged input and level, Update would reuse the last output; marking the filter
  // modified makes every Run do the full work.
  state_->edges->Modified();
  state_->edges->Update();
  return long(state_->edges->GetOutput()->GetNumberOfPolys());
}

long FlyingEdgesPeer::PointCount() const {
  return long(state_->edges->GetOutput()->GetNumberOfPoints());
}

long FlyingEdgesPeer::IndexCount() const {
  return long(state_->edges->GetOutput()->GetPolys()->GetNumberOfConnectivityIds());
}

// Writes six floats a point, position then normal, so point 2 starts at out[12]; out must hold 6 *
// PointCount() floats. Without normals, zeros are written.
void FlyingEdgesPeer::CopyPoints(float* out) const {
  vtkPolyData* mesh = state_->edges->GetOutput();
  vtkDataArray* points = mesh->GetPoints()->GetData();
  vtkDataArray* normals = mesh->GetPointData()->GetNormals();
  const vtkIdType n = points->GetNumberOfTuples();
  // Flying edges makes float points and normals; other types go through the generic read.
  const float* p = points->GetDataType() == VTK_FLOAT
                       ? static_cast<const float*>(points->GetVoidPointer(0))
                       : nullptr;
  const float* q = normals && normals->GetDataType() == VTK_FLOAT
                       ? static_cast<const float*>(normals->GetVoidPointer(0))
                       : nullptr;
  for (vtkIdType i = 0; i < n; ++i) {
    float* o = out + 6 * i;
    for (int c = 0; c < 3; ++c) {
      o[c] = p ? p[3 * i + c] : float(points->GetComponent(i, c));
      o[3 + c] = q ? q[3 * i + c] : normals ? float(normals->GetComponent(i, c)) : 0.0f;
    }
  }
}

void FlyingEdgesPeer::CopyIndices(std::uint32_t* out) const {
  vtkCellArray* polys = state_->edges->GetOutput()->GetPolys();
  vtkDataArray* ids = polys->GetConnectivityArray();
  const vtkIdType n = ids->GetNumberOfTuples();
  // The raw pointer carries no type, so the id width must be chosen here before reading.
  if (polys->IsStorage64Bit()) {
    const auto* c = static_cast<const long long*>(ids->GetVoidPointer(0));
    for (vtkIdType i = 0; i < n; ++i) out[i] = std::uint32_t(c[i]);
  } else {
    const auto* c = static_cast<const int*>(ids->GetVoidPointer(0));
    for (vtkIdType i = 0; i < n; ++i) out[i] = std::uint32_t(c[i]);
  }
}

int FlyingEdgesPeer::Threads() const { return vtkSMPTools::GetEstimatedNumberOfThreads(); }

const char* FlyingEdgesPeer::Backend() const {
  const char* b = vtkSMPTools::GetBackend();
  return b ? b : "";
}
