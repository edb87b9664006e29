// A CT head phantom (tools/head_phantom.h) written as the workbench writes a volume for the 3D
// workstation: the description path, or empty when writing failed. The voxel centres lie at
// patient x = (i - (n - 1) / 2) * spacing, the same for y, and z from kBottom upwards.
#pragma once

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/head_phantom.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"

namespace vx::tridex::test {

// Points the workbench's data folder and temporary files under `root`, where written volumes go.
inline void UseFoldersUnder(const std::string& root) {
  setenv("XDG_DATA_HOME", (root + "data").c_str(), 1);
  vx::Settings().TempSavePath = root + "temp/";
  vx::Settings().DumpFilenameToIni = 1;
}

// Appends `slices` 16-bit slices of `size` x `size` to `s` (slice k named root/in/k.dcm, its first
// pixel at (x0, y0, z(k)), the stored values from stored(i, j, k)), then finishes loading and
// writes the volume: the description path, or empty when writing failed.
inline std::string WriteSlices(vx::FileEntity& s, const std::string& root, int size, int slices,
                               const std::function<float(int)>& z,
                               const std::function<std::int16_t(int, int, int)>& stored,
                               float x0 = 0.0f, float y0 = 0.0f) {
  for (int k = 0; k < slices; ++k) {
    auto* r = new vx::SeriesImageRecord;
    r->columns = size;
    r->rows = size;
    r->bitsAllocated = 16;
    r->samplesPerPixel = 1;
    r->path = root + "in/" + std::to_string(k) + ".dcm";
    r->flags = vx::kImagePathSet | vx::kImageSizeSet | vx::kImagePositionSet;
    r->position[0] = x0;
    r->position[1] = y0;
    r->position[2] = z(k);
    r->pixels.Resize(std::int64_t(size) * size * 2);
    auto* samples = reinterpret_cast<std::int16_t*>(r->pixels.data);
    for (int j = 0; j < size; ++j)
      for (int i = 0; i < size; ++i) samples[j * size + i] = stored(i, j, k);
    s.images.Append(r);
  }
  s.FinishLoading();
  if (s.WriteVolumeFile() != vx::kVolumeOk) return {};
  return s.descriptionPath;
}

// A one-frame-per-slice 16-bit CT series with intercept -1024 and slope 1, its folders under
// `root` (UseFoldersUnder), ready for WriteSlices.
struct CtSeries {
  int id = 7;
  int size = 0;  // pixels per row and column
  float spacing = 1.0f;
  float windowWidth = 1500.0f, windowLevel = 300.0f;
  std::string patientName, patientId, seriesNumber, sliceThickness = "1.0";
};

inline std::unique_ptr<vx::FileEntity> NewCtSeries(const std::string& root, const CtSeries& c) {
  UseFoldersUnder(root);
  auto s = std::make_unique<vx::FileEntity>(c.id);
  s->size[0] = c.size;
  s->size[1] = c.size;
  s->bitsAllocated = 16;
  s->samplesPerPixel = 1;
  s->spacing[0] = c.spacing;
  s->spacing[1] = c.spacing;
  s->rescaleIntercept = -1024.0f;
  s->rescaleSlope = 1.0f;
  s->windowWidth = c.windowWidth;
  s->windowLevel = c.windowLevel;
  s->attributes.PatientName = c.patientName;
  if (!c.patientId.empty()) s->attributes.PatientID = c.patientId;
  s->attributes.Modality = "CT";
  s->attributes.SeriesNumber = c.seriesNumber;
  s->attributes.SliceThickness = c.sliceThickness;
  s->firstFilePath = root + "in/0.dcm";
  return s;
}

struct HeadVolume {
  int size = 96;  // pixels per row and column
  int slices = 48;
  double spacing = 2.2;   // mm in plane
  double step = 3.5;      // mm between slices
  double bottom = -70.0;  // z of the first slice

  double X(int i) const { return (i - (size - 1) / 2.0) * spacing; }
  double Z(int k) const { return bottom + k * step; }
  // The stored value (HU + 1024) of a voxel.
  std::int16_t Stored(int i, int j, int k) const {
    return std::int16_t(
        std::lround(vx::demo::CtValue(vx::demo::TissueAt(X(i), X(j), Z(k))) + 1024));
  }
};

inline std::string WriteHeadVolume(const std::string& root, const HeadVolume& v = {}) {
  auto s = NewCtSeries(root,
                       {7, v.size, float(v.spacing), 80.0f, 40.0f, "头部体模", "H-31", "3", "3.5"});
  s->attributes.InstitutionName = "vxsuite";
  s->attributes.SeriesDescription = "Head";
  s->attributes.StudyDate = "20261214";
  s->attributes.StudyTime = "093000";
  s->PrepareTempFiles();
  return WriteSlices(
      *s, root, v.size, v.slices, [&](int k) { return float(v.Z(k)); },
      [&](int i, int j, int k) { return v.Stored(i, j, k); }, float(v.X(0)), float(v.X(0)));
}

}  // namespace vx::tridex::test
