// The peer of bench_marching_cubes: VTK's vtkFlyingEdges3D on a 16-bit volume. VTK 9.1's SMP
// header does not compile as C++20, so this file is built as C++17 and keeps to plain types.
#include "bench/marching_cubes_vtk_peer.h"

#include <vtkFlyingEdges3D.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkSMPTools.h>

#include <algorithm>

struct FlyingEdgesPeer::State {
  vtkNew<vtkImageData> image;
  vtkNew<vtkFlyingEdges3D> edges;
};

FlyingEdgesPeer::FlyingEdgesPeer(const std::uint16_t* samples, int n, double level, int threads)
    : state_(new State) {
  vtkSMPTools::Initialize(threads);
  state_->image->SetDimensions(n, n, n);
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
  state_->edges->Modified();
  state_->edges->Update();
  return long(state_->edges->GetOutput()->GetNumberOfPolys());
}

int FlyingEdgesPeer::Threads() const { return vtkSMPTools::GetEstimatedNumberOfThreads(); }

const char* FlyingEdgesPeer::Backend() const {
  const char* b = vtkSMPTools::GetBackend();
  return b ? b : "";
}
