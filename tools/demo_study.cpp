#include "tools/demo_study.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/head_phantom.h"

namespace vx::demo {
namespace {

namespace fs = std::filesystem;

constexpr double kCtFieldOfView = 230.4;  // mm, 0.9 mm pixels at 256
constexpr double kCtCoverage = 160.0;     // mm from the skull base up
constexpr double kMrFieldOfView = 240.0;  // mm
constexpr double kMrCentreZ = 10.0;       // head and upper neck
constexpr int kStoredOffset = 1024;       // CT: HU = stored - 1024
// What a CT scanner makes of an edge. Across the slices each image is the mean over the slice's
// thickness (its slice profile), in-plane the reconstruction kernel spreads a point over a
// Gaussian (a medium-smooth kernel such as the H30s named in the files). Without them every slice
// cuts the hard-edged phantom as a terrace: the skull's dome shows one contour ring per slice in
// the volume rendering, and a ring per pixel layer where the edge falls between pixels.
constexpr int kCtSliceSamples = 4;      // points across a slice's thickness
constexpr double kCtPointSpread = 0.8;  // mm, standard deviation in-plane

// Every UID is 2.25.<a UUID as a decimal number>: one fixed random (version 4) UUID whose low
// 20 bits are counted up, so the UIDs are valid, unique to this program and the same each run.
__extension__ typedef unsigned __int128 Uint128;
constexpr Uint128 kUidBase =
    (static_cast<Uint128>(0xacd2b4f385d9491fULL) << 64) | 0xb5e59e79a4d00000ULL;
enum UidIndex : std::uint32_t {
  kStudyUid = 1,
  kCtSeriesUid = 2,
  kMrSeriesUid = 3,
  kCtFrameUid = 4,
  kMrFrameUid = 5,
  kCtInstanceUids = 0x10000,  // + slice index
  kMrInstanceUids = 0x20000,
};

std::string Uid(std::uint32_t index) {
  Uint128 value = kUidBase + index;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return "2.25." + digits;
}

// A DS value: at most 16 characters, never an exponent for the values written here.
std::string Ds(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.6g", std::fabs(value) < 5e-7 ? 0.0 : value);
  return text;
}

std::string Ds3(const double v[3]) { return Ds(v[0]) + "\\" + Ds(v[1]) + "\\" + Ds(v[2]); }

// One series' geometry and texts.
struct SeriesPlan {
  const char* folderName = "";
  const char* modality = "";
  const char* sopClassUid = "";
  const char* imageType = "";
  const char* description = "";
  const char* seriesTime = "";
  int seriesNumber = 0;
  std::uint32_t seriesUid = 0;
  std::uint32_t frameUid = 0;
  std::uint32_t instanceUids = 0;
  int slices = 0;
  int size = 0;
  double pixelSpacing = 0.0;
  double sliceDistance = 0.0;
  double sliceThickness = 0.0;
  double rowDirection[3] = {};
  double columnDirection[3] = {};
  double normalStep[3] = {};  // from one slice's first pixel to the next one's
  double firstPosition[3] = {};
  bool signedPixels = false;
};

// Collects the first failure of a run of DCMTK calls.
class Dataset {
 public:
  explicit Dataset(DcmDataset* dataset) : dataset_(dataset) {}
  void Put(const DcmTagKey& tag, const std::string& value) {
    Keep(dataset_->putAndInsertString(tag, value.c_str()));
  }
  void PutUs(const DcmTagKey& tag, int value) {
    Keep(dataset_->putAndInsertUint16(tag, static_cast<Uint16>(value)));
  }
  void PutPixels(const std::vector<Uint16>& pixels) {
    Keep(dataset_->putAndInsertUint16Array(DCM_PixelData, pixels.data(),
                                           static_cast<unsigned long>(pixels.size())));
  }
  const OFCondition& Status() const { return status_; }

 private:
  void Keep(const OFCondition& c) {
    if (status_.good() && c.bad()) status_ = c;
  }
  DcmDataset* dataset_;
  OFCondition status_ = EC_Normal;
};

void PutPatientAndStudy(Dataset& d) {
  d.Put(DCM_SpecificCharacterSet, "ISO_IR 192");
  d.Put(DCM_InstanceCreationDate, "20240315");
  d.Put(DCM_InstanceCreationTime, "093000");
  d.Put(DCM_StudyDate, "20240315");
  d.Put(DCM_StudyTime, "093000");
  d.Put(DCM_AccessionNumber, "VX20240315001");
  d.Put(DCM_Manufacturer, "Voxamo demo");
  d.Put(DCM_InstitutionName, "Voxamo演示中心");
  d.Put(DCM_ReferringPhysicianName, "");
  d.Put(DCM_StationName, "DEMO");
  d.Put(DCM_StudyDescription, "头颅CT/MR 演示");
  d.Put(DCM_ManufacturerModelName, "Synthetic head");
  d.Put(DCM_PatientName, kDemoPatientName);
  d.Put(DCM_PatientID, kDemoPatientId);
  d.Put(DCM_PatientBirthDate, "19800512");
  d.Put(DCM_PatientSex, "M");
  d.Put(DCM_PatientAge, "043Y");
  d.Put(DCM_BodyPartExamined, "HEAD");
  d.Put(DCM_SoftwareVersions, "vxsuite demo 1");
  d.Put(DCM_PatientPosition, "HFS");
  d.Put(DCM_StudyInstanceUID, Uid(kStudyUid));
  d.Put(DCM_StudyID, "1");
}

void PutSeriesAndPlane(Dataset& d, const SeriesPlan& p, int index) {
  d.Put(DCM_ImageType, p.imageType);
  d.Put(DCM_SOPClassUID, p.sopClassUid);
  d.Put(DCM_SOPInstanceUID, Uid(p.instanceUids + static_cast<std::uint32_t>(index)));
  for (const DcmTagKey& tag : {DCM_SeriesDate, DCM_AcquisitionDate, DCM_ContentDate})
    d.Put(tag, "20240315");
  for (const DcmTagKey& tag : {DCM_SeriesTime, DCM_AcquisitionTime, DCM_ContentTime})
    d.Put(tag, p.seriesTime);
  d.Put(DCM_Modality, p.modality);
  d.Put(DCM_SeriesDescription, p.description);
  d.Put(DCM_SliceThickness, Ds(p.sliceThickness));
  d.Put(DCM_SpacingBetweenSlices, Ds(p.sliceDistance));
  d.Put(DCM_SeriesInstanceUID, Uid(p.seriesUid));
  d.Put(DCM_SeriesNumber, std::to_string(p.seriesNumber));
  d.Put(DCM_AcquisitionNumber, "1");
  d.Put(DCM_InstanceNumber, std::to_string(index + 1));

  double position[3];
  for (int i = 0; i < 3; ++i) position[i] = p.firstPosition[i] + index * p.normalStep[i];
  d.Put(DCM_ImagePositionPatient, Ds3(position));
  d.Put(DCM_ImageOrientationPatient, Ds3(p.rowDirection) + "\\" + Ds3(p.columnDirection));
  d.Put(DCM_FrameOfReferenceUID, Uid(p.frameUid));
  d.Put(DCM_PositionReferenceIndicator, "");
  // Along the slices' own axis: z for the axial CT, x for the sagittal MR.
  const double location = p.normalStep[2] != 0.0 ? position[2] : position[0];
  d.Put(DCM_SliceLocation, Ds(location));

  d.PutUs(DCM_SamplesPerPixel, 1);
  d.Put(DCM_PhotometricInterpretation, "MONOCHROME2");
  d.PutUs(DCM_Rows, p.size);
  d.PutUs(DCM_Columns, p.size);
  d.Put(DCM_PixelSpacing, Ds(p.pixelSpacing) + "\\" + Ds(p.pixelSpacing));
  d.PutUs(DCM_BitsAllocated, 16);
  d.PutUs(DCM_BitsStored, 16);
  d.PutUs(DCM_HighBit, 15);
  d.PutUs(DCM_PixelRepresentation, p.signedPixels ? 1 : 0);
}

// The centre of pixel (column, row) of slice `index`.
void PixelCentre(const SeriesPlan& p, int index, int column, int row, double out[3]) {
  for (int i = 0; i < 3; ++i) {
    out[i] = p.firstPosition[i] + index * p.normalStep[i] +
             column * p.pixelSpacing * p.rowDirection[i] +
             row * p.pixelSpacing * p.columnDirection[i];
  }
}

// The image blurred by a Gaussian of `sigma` pixels along rows and columns (the outer pixels
// repeated beyond the edges).
std::vector<double> BlurInPlane(const std::vector<double>& image, int size, double sigma) {
  const int radius = static_cast<int>(std::ceil(3.0 * sigma));
  std::vector<double> weights(static_cast<std::size_t>(2 * radius + 1));
  double total = 0.0;
  for (int k = -radius; k <= radius; ++k)
    total += weights[static_cast<std::size_t>(k + radius)] =
        std::exp(-0.5 * k * k / (sigma * sigma));
  for (double& w : weights) w /= total;
  const auto at = [size](int r, int c) { return static_cast<std::size_t>(r) * size + c; };
  std::vector<double> rows(image.size()), out(image.size());
  for (int r = 0; r < size; ++r)
    for (int c = 0; c < size; ++c) {
      double sum = 0.0;
      for (int k = -radius; k <= radius; ++k)
        sum += weights[static_cast<std::size_t>(k + radius)] *
               image[at(r, std::clamp(c + k, 0, size - 1))];
      rows[at(r, c)] = sum;
    }
  for (int r = 0; r < size; ++r)
    for (int c = 0; c < size; ++c) {
      double sum = 0.0;
      for (int k = -radius; k <= radius; ++k)
        sum += weights[static_cast<std::size_t>(k + radius)] *
               rows[at(std::clamp(r + k, 0, size - 1), c)];
      out[at(r, c)] = sum;
    }
  return out;
}

std::vector<Uint16> CtPixels(const SeriesPlan& p, int index) {
  Noise noise(1000u + static_cast<std::uint32_t>(index));
  double row[3], column[3];
  for (int i = 0; i < 3; ++i) {
    row[i] = p.rowDirection[i] * p.pixelSpacing;
    column[i] = p.columnDirection[i] * p.pixelSpacing;
  }
  std::vector<double> image(static_cast<std::size_t>(p.size) * p.size);
  // The phantom is a pure function of the point: bands of rows on threads of their own, the
  // same values whichever thread computes them.
  const auto band = [&](int first, int end) {
    for (int r = first; r < end; ++r) {
      for (int c = 0; c < p.size; ++c) {
        double centre[3];
        PixelCentre(p, index, c, r, centre);
        double sum = 0.0;
        for (int s = 0; s < kCtSliceSamples; ++s) {
          const double along = ((s + 0.5) / kCtSliceSamples - 0.5) * p.sliceThickness;
          double point[3];
          for (int i = 0; i < 3; ++i)
            point[i] = centre[i] + along * p.normalStep[i] / p.sliceDistance;
          sum += PixelValue(point, row, column, CtValue);
        }
        image[static_cast<std::size_t>(r) * p.size + c] = sum / kCtSliceSamples;
      }
    }
  };
  const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  const int share = (p.size + threads - 1) / threads;
  std::vector<std::thread> pool;
  for (int r = 0; r < p.size; r += share) pool.emplace_back(band, r, std::min(p.size, r + share));
  for (std::thread& t : pool) t.join();
  image = BlurInPlane(image, p.size, kCtPointSpread / p.pixelSpacing);
  std::vector<Uint16> pixels(static_cast<std::size_t>(p.size) * p.size);
  for (int r = 0; r < p.size; ++r) {
    for (int c = 0; c < p.size; ++c) {
      const double hu = image[static_cast<std::size_t>(r) * p.size + c] + noise.Next(4.0);
      const long stored = std::clamp(std::lround(hu) + kStoredOffset, -32768L, 32767L);
      // Signed samples travel as their two's complement bits.
      pixels[static_cast<std::size_t>(r) * p.size + c] =
          static_cast<Uint16>(static_cast<Sint16>(stored));
    }
  }
  return pixels;
}

std::vector<Uint16> MrPixels(const SeriesPlan& p, int index) {
  Noise noise(5000u + static_cast<std::uint32_t>(index));
  double row[3], column[3];
  for (int i = 0; i < 3; ++i) {
    row[i] = p.rowDirection[i] * p.pixelSpacing;
    column[i] = p.columnDirection[i] * p.pixelSpacing;
  }
  std::vector<Uint16> pixels(static_cast<std::size_t>(p.size) * p.size);
  for (int r = 0; r < p.size; ++r) {
    for (int c = 0; c < p.size; ++c) {
      double centre[3];
      PixelCentre(p, index, c, r, centre);
      // A gentle coil shading, and magnitude noise (Rician, never negative) as a scanner gives.
      const double shading =
          1.0 + 0.08 * (centre[2] - kMrCentreZ) / 120.0 - 0.05 * centre[1] / 120.0;
      const double signal = PixelValue(centre, row, column, MrValue) * shading;
      const double real = signal + noise.Next(9.0);
      const double imaginary = noise.Next(9.0);
      const double magnitude = std::min(std::hypot(real, imaginary), 65535.0);
      pixels[static_cast<std::size_t>(r) * p.size + c] =
          static_cast<Uint16>(std::lround(magnitude));
    }
  }
  return pixels;
}

SeriesPlan CtPlan(int slices, int size) {
  SeriesPlan p;
  p.folderName = "CT";
  p.modality = "CT";
  p.sopClassUid = UID_CTImageStorage;
  p.imageType = "ORIGINAL\\PRIMARY\\AXIAL";
  p.description = "头颅平扫轴位";
  p.seriesTime = "093215";
  p.seriesNumber = 1;
  p.seriesUid = kCtSeriesUid;
  p.frameUid = kCtFrameUid;
  p.instanceUids = kCtInstanceUids;
  p.slices = slices;
  p.size = size;
  p.pixelSpacing = CtPixelSpacing(size);
  p.sliceDistance = CtSliceDistance(slices);
  p.sliceThickness = p.sliceDistance;
  // Axial: rows run to the patient's left, columns to the back; slice 1 lies lowest.
  p.rowDirection[0] = 1.0;
  p.columnDirection[1] = 1.0;
  p.normalStep[2] = p.sliceDistance;
  const double corner = -kCtFieldOfView / 2.0 + p.pixelSpacing / 2.0;
  p.firstPosition[0] = corner;
  p.firstPosition[1] = corner;
  p.firstPosition[2] = kHeadBottom + p.sliceDistance / 2.0;
  p.signedPixels = true;
  return p;
}

SeriesPlan MrPlan(int ctSlices, int ctSize) {
  SeriesPlan p;
  p.folderName = "MR";
  p.modality = "MR";
  p.sopClassUid = UID_MRImageStorage;
  p.imageType = "ORIGINAL\\PRIMARY\\M\\ND";
  p.description = "矢状位 T1";
  p.seriesTime = "095040";
  p.seriesNumber = 2;
  p.seriesUid = kMrSeriesUid;
  p.frameUid = kMrFrameUid;
  p.instanceUids = kMrInstanceUids;
  p.slices = MrSliceCount(ctSlices);
  p.size = MrSize(ctSize);
  p.pixelSpacing = kMrFieldOfView / p.size;
  p.sliceDistance = 120.0 / p.slices;
  p.sliceThickness = 0.8 * p.sliceDistance;
  // Sagittal: rows run to the back, columns downwards; slice 1 lies furthest right.
  p.rowDirection[1] = 1.0;
  p.columnDirection[2] = -1.0;
  p.normalStep[0] = p.sliceDistance;
  p.firstPosition[0] = -(p.slices - 1) * p.sliceDistance / 2.0;
  p.firstPosition[1] = -kMrFieldOfView / 2.0 + p.pixelSpacing / 2.0;
  p.firstPosition[2] = kMrCentreZ + kMrFieldOfView / 2.0 - p.pixelSpacing / 2.0;
  return p;
}

std::string FileName(int index) {
  char name[32];
  std::snprintf(name, sizeof(name), "IM%04d.dcm", index + 1);
  return name;
}

bool WriteSeries(const fs::path& folder, const SeriesPlan& p, std::string& message) {
  const fs::path dir = folder / p.folderName;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    message = "cannot make " + dir.string() + ": " + ec.message();
    return false;
  }
  const bool ct = std::string(p.modality) == "CT";
  for (int index = 0; index < p.slices; ++index) {
    DcmFileFormat file;
    Dataset d(file.getDataset());
    PutPatientAndStudy(d);
    PutSeriesAndPlane(d, p, index);
    if (ct) {
      d.Put(DCM_KVP, "120");
      d.Put(DCM_XRayTubeCurrent, "250");
      d.Put(DCM_ConvolutionKernel, "H30s");
      d.Put(DCM_WindowCenter, "40\\300");
      d.Put(DCM_WindowWidth, "80\\1500");
      d.Put(DCM_WindowCenterWidthExplanation, "BRAIN\\BONE");
      d.Put(DCM_RescaleIntercept, std::to_string(-kStoredOffset));
      d.Put(DCM_RescaleSlope, "1");
      d.Put(DCM_RescaleType, "HU");
      d.PutPixels(CtPixels(p, index));
    } else {
      d.Put(DCM_ScanningSequence, "SE");
      d.Put(DCM_SequenceVariant, "NONE");
      d.Put(DCM_MRAcquisitionType, "2D");
      d.Put(DCM_RepetitionTime, "500");
      d.Put(DCM_EchoTime, "12");
      d.Put(DCM_MagneticFieldStrength, "1.5");
      d.Put(DCM_WindowCenter, "450");
      d.Put(DCM_WindowWidth, "900");
      d.PutPixels(MrPixels(p, index));
    }
    const std::string path = (dir / FileName(index)).string();
    OFCondition status = d.Status();
    if (status.good()) status = file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
    if (status.bad()) {
      message = "cannot write " + path + ": " + status.text();
      return false;
    }
  }
  return true;
}

// "IM<digits>.dcm", the names this program gives its images.
bool IsOurImageName(const std::string& name) {
  constexpr std::size_t kFixed = 6;  // "IM" and ".dcm"
  if (name.size() <= kFixed || name.rfind("IM", 0) != 0 || !name.ends_with(".dcm")) return false;
  return std::all_of(name.begin() + 2, name.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

// Removes what an earlier run wrote: the marker and the IM*.dcm files of CT/ and MR/.
bool RemoveEarlierStudy(const fs::path& folder, std::string& message) {
  std::error_code ec;
  fs::remove(folder / kDemoMarkerName, ec);
  if (ec) {
    message = "cannot remove " + (folder / kDemoMarkerName).string() + ": " + ec.message();
    return false;
  }
  for (const char* sub : {"CT", "MR"}) {
    const fs::path dir = folder / sub;
    if (!fs::is_directory(fs::symlink_status(dir, ec))) continue;
    std::vector<fs::path> ours;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
      if (IsOurImageName(entry.path().filename().string())) ours.push_back(entry.path());
    }
    for (const fs::path& path : ours) {
      if (!fs::remove(path, ec) && ec) {
        message = "cannot remove " + path.string() + ": " + ec.message();
        return false;
      }
    }
  }
  return true;
}

}  // namespace

double CtSliceDistance(int slices) { return kCtCoverage / slices; }
double CtPixelSpacing(int size) { return kCtFieldOfView / size; }
int MrSliceCount(int ctSlices) { return std::max(3, (ctSlices * 24 + 80) / 160); }
int MrSize(int ctSize) { return std::max(12, ctSize * 3 / 4); }

DemoWriteResult WriteDemoStudy(const DemoStudyOptions& options, std::string& message) {
  if (options.slices < kMinSlices || options.slices > kMaxSlices || options.size < kMinSize ||
      options.size > kMaxSize || options.folder.empty()) {
    message = "slices or size out of range, or no folder";
    return DemoWriteResult::kFailed;
  }
  // The tags above take their VRs from the data dictionary; without it DCMTK would write
  // nonsense.
  if (!dcmDataDict.isDictionaryLoaded()) {
    message = "DCMTK's data dictionary is not loaded (is DCMDICTPATH right?)";
    return DemoWriteResult::kFailed;
  }
  const fs::path folder(options.folder);
  std::error_code ec;
  if (!options.force && fs::exists(folder / kDemoMarkerName, ec)) {
    message = "a demo study is already in " + folder.string() + " (--force rewrites it)";
    return DemoWriteResult::kAlreadyThere;
  }
  fs::create_directories(folder, ec);
  if (ec) {
    message = "cannot make " + folder.string() + ": " + ec.message();
    return DemoWriteResult::kFailed;
  }
  if (!RemoveEarlierStudy(folder, message)) return DemoWriteResult::kFailed;

  const SeriesPlan ct = CtPlan(options.slices, options.size);
  const SeriesPlan mr = MrPlan(options.slices, options.size);
  if (!WriteSeries(folder, ct, message) || !WriteSeries(folder, mr, message))
    return DemoWriteResult::kFailed;

  char summary[160];
  std::snprintf(summary, sizeof(summary), "CT %d slices of %d x %d, MR %d slices of %d x %d",
                ct.slices, ct.size, ct.size, mr.slices, mr.size, mr.size);
  std::ofstream marker(folder / kDemoMarkerName, std::ios::binary | std::ios::trunc);
  marker << "Voxamo demo study (synthetic; not a patient): " << summary << "\n";
  marker.close();
  if (!marker) {
    message = "cannot write " + (folder / kDemoMarkerName).string();
    return DemoWriteResult::kFailed;
  }
  message = "demo study written to " + folder.string() + ": " + summary;
  return DemoWriteResult::kWritten;
}

}  // namespace vx::demo
