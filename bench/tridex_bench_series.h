// What the benches that open a workstation dialog on a made-up CT series share: the program's
// QApplication and resources with its data and temp folders under a bench folder, and the series
// itself (square 16-bit slices, samples from a function) with its volume file written.
// Call on the main thread, once per program.
#pragma once

#include <stdlib.h>

#include <QApplication>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gl/setup.h"
#include "resources/init.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"
#include "workstation/shell/tridex_resources.h"

namespace vx::tridex::bench {

// The QApplication (it lives until exit, with the contexts) and the program's resources, with the
// data and temp folders under `folder` (ending in '/').
inline void StartTridexApp(const char* program, const std::string& folder) {
  static int argc = 1;
  static std::string name = program;
  static char* argv[] = {name.data(), nullptr};
  platform::PrepareOpenGl();
  new QApplication(argc, argv);
  InitResources();
  InitTridexResources();
  setenv("XDG_DATA_HOME", (folder + "data").c_str(), 1);
  Settings().TempSavePath = folder + "temp/";
}

// A CT series of `slices` slices of `size` x `size` pixels `spacing` mm apart, the slices `gap` mm
// apart, its files named under `folder`/in/, each sample sample(x, y, z); its volume file written.
// Null when the volume file could not be written.
template <typename Sample>
std::unique_ptr<FileEntity> MakeCtSeries(const std::string& folder, int size, int slices,
                                         float spacing, float gap, Sample sample) {
  auto series = std::make_unique<FileEntity>(3);
  series->size[0] = size;
  series->size[1] = size;
  series->bitsAllocated = 16;
  series->samplesPerPixel = 1;
  series->spacing[0] = series->spacing[1] = spacing;
  series->rescaleIntercept = -1024.0f;
  series->rescaleSlope = 1.0f;
  series->windowWidth = 400.0f;
  series->windowLevel = 40.0f;
  series->attributes.PatientName = "Bench";
  series->attributes.Modality = "CT";
  series->firstFilePath = folder + "in/0.dcm";
  series->PrepareTempFiles();
  for (int z = 0; z < slices; ++z) {
    auto* r = new SeriesImageRecord;
    r->columns = r->rows = size;
    r->bitsAllocated = 16;
    r->samplesPerPixel = 1;
    r->path = folder + "in/" + std::to_string(z) + ".dcm";
    r->flags = kImagePathSet | kImageSizeSet | kImagePositionSet;
    r->position[2] = gap * float(z);
    r->pixels.Resize(std::int64_t(size) * size * 2);
    auto* samples = reinterpret_cast<std::int16_t*>(r->pixels.data);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) samples[y * size + x] = sample(x, y, z);
    series->images.Append(r);
  }
  series->FinishLoading();
  if (series->WriteVolumeFile() != kVolumeOk) return nullptr;
  return series;
}

}  // namespace vx::tridex::bench
