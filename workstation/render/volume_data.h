// One volume of the 3D workstation: its files, geometry, value mapping, the matrices that place
// it in space, its GPU texture ids and the patient texts shown beside it, filled from the volume
// description (an INI file the workbench writes beside the raw volume).
//
// The description is outside input. A description is refused (LoadDescription returns 0, naming
// the key in VolumeData::refusal) when its version is unknown, its bits are not 8 or 16, it has
// more than one sample a pixel, a size is below 1, a number does not fit a
// float, the row and column directions are parallel, a file it names lies outside its folder, or
// the matrices and bounds that follow from it are not finite (huge positions or spacings) or the
// extent has no inverse. A refused description changes nothing in the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "shared/buffers.h"
#include "workstation/render/image_buffer.h"

namespace vx::tridex {

// The sixteen DICOM patient-position codes, in the order their index is stored.
extern const char* const PatientPositionTable[16];

// What a volume needs of the render host that holds it.
class VolumeHost {
 public:
  // The host's current window width and level.
  virtual void SetWindow(std::int32_t width, std::int32_t level) = 0;
  // The render-object index of the active view; -1 without an active view.
  virtual std::int32_t ActiveRenderObject() = 0;
  // Every view of a type other than 0 that shows this render object and uses window/level takes
  // the host's four window values and is invalidated.
  virtual void ApplyWindowToViews(std::int32_t renderObject) = 0;
  // Sends a message (workstation/messages.h) to the host's notification window.
  virtual void Notify(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) = 0;
  // Hands a GPU memory object back to the host's render core.
  virtual void RemoveMemoryObject(std::int32_t id) = 0;

 protected:
  ~VolumeHost() = default;
};

// The patient and study texts of [DicomInfo].
struct DicomInfoRecord {
  std::string StudyID;
  std::string StudyDate;
  std::string StudyTime;
  std::string StudyDescription;
  std::string PatientID;
  std::string PatientName = "[ No name ]";
  std::string PatientBirthday;
  std::string PatientAge;
  std::string PatientSex;
  std::string Modality;
  std::string SeriesNumber;
  std::string SeriesDescription;
  std::string Manufacturer;
  std::string InstitutionName;
  std::string DiskNumber;
  std::string SliceThickness;
  std::string KV;
  std::string Ma;
  std::string TR;
  std::string TE;

  // Replaces all twenty texts from the description; an absent key gives the empty text.
  void Read(const platform::ProfileSnapshot& description);
  void Clear();
};

// Matrices set after every description load; column-major 4x4 like shared/matrix4.h.
struct VolumeMatrices {
  float model[16];     // unit cube to millimetres, without the slice-direction sign
  float centring[16];  // translation by -0.5 on every axis
  float inverseModel[16];
  float extent[16];  // scale by the volume's extent in millimetres
  float inverseExtent[16];

  VolumeMatrices() { Reset(); }
  // Model, inverses and extent to the identity, centring to its translation.
  void Reset();
  // A flat extent (a zero component), or one whose volume overflows a float, has no inverse:
  // the inverses then stay the identity and the result is false.
  bool Set(const float* spacing, const std::int32_t* size, const float* position);
};

// Everything a volume description sets: the values read from it and the geometry that follows.
// Kept apart from the rest of the record so that a description is read into a copy and taken
// over whole, or not at all.
class VolumeDescription {
 public:
  std::string descriptionPath;
  std::string dataPath;  // the raw volume
  std::string positionPath;
  std::string signPath;                    // 8-bit index volume
  float position[3] = {0.0f, 0.0f, 0.0f};  // corner of the first voxel, mm
  float spacing[3] = {1.0f, 1.0f, 1.0f};   // along rows, along columns, between slices, mm
  std::int32_t size[3] = {0, 0, 0};        // width, height, slice count
  float orientation[16];                   // columns: row direction, column direction, slice normal
  float inverseOrientation[16];
  float world[16];                                         // unit texture cube to millimetres
  float bounds[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};  // minimum x, y, z, maximum x, y, z
  GrowArray<Point3> slicePositions;  // one per slice when the position file fits
  std::int32_t bitsAllocated = 0;
  std::int16_t minValue = 30000;
  std::int16_t maxValue = -30000;
  float slope = 1.0f;
  std::int16_t intercept = 0;
  std::int16_t textureOffset = 0;      // stored value t stands for t - textureOffset
  std::vector<std::string> infoLines;  // corner texts of [Subscript]
  std::int32_t loaded = 0;
  std::int32_t rescale = 0;
  std::int32_t windowWidth = 256;
  std::int32_t windowLevel = 128;
  VolumeMatrices matrices;
  DicomInfoRecord dicom;
  std::int32_t patientPosition = 1;  // index into PatientPositionTable ("hfs")

  VolumeDescription();

  void ReadPositionFile();
  void BuildWorldMatrix();
  void UpdateBounds();

 private:
  friend class VolumeData;

  // The description's keys over the values already held (an absent key keeps its value), then
  // the geometry, slice positions and texts; false as soon as the description is refused, with
  // this object partly changed (the caller reads into a copy).
  bool Read(const platform::ProfileSnapshot& ini, const std::string& path);
  bool ReadDescription20130512(const platform::ProfileSnapshot& ini, const std::string& path);
  bool ReadImageDescription(const platform::ProfileSnapshot& ini, const std::string& path,
                            bool filesInFolder);
  void ReadTexts(const platform::ProfileSnapshot& ini, const std::string& path);
  bool SetGeometry();
  // Keeps the key (or keys) that made the description refused; false.
  bool Refuse(const char* key);

  std::string refusedKey;  // of the last refused read
};

class VolumeData : public VolumeDescription {
 public:
  std::int32_t split = 0;  // 1: two 3D textures
  ImageBuffer image;
  VolumeHost* owner = nullptr;  // not owned
  GrowArray<std::int32_t> dataTextures;
  GrowArray<std::int32_t> cutTextures;
  GrowArray<std::int32_t> indexTextures;
  float displayFactor = 1.0f;  // taken over by the host with the window
  std::int32_t displayFlag = 0;
  std::vector<std::vector<std::int16_t>> sliceBuffers;
  GrowArray<std::int16_t> maximumImage;  // width x height
  std::uint8_t maximumReady = 0;
  std::uint8_t maximumFirstSlice = 1;
  // The [DataInfo] key (or keys) that made the last LoadDescription refuse its description.
  std::string refusal;

  VolumeData() = default;
  VolumeData(const VolumeData&) = delete;
  VolumeData& operator=(const VolumeData&) = delete;

  // 1 when the description was read and taken over, 0 when it was refused; a refused
  // description leaves the record as it was. The file is read once. The versions that carry a
  // window ("20140912", "20190801") hand it to the owner after it is taken over.
  std::int32_t LoadDescription(const std::string& path);

  // Frees what the record holds and hands its textures back to the owner's render core.
  void Release();
};

namespace volume_data_detail {

// Replaces spacing[0..n) (n at most 3) by the positive numbers of the key's list in [DataInfo];
// a field that is not positive keeps its value. False, with nothing changed, when a number does
// not fit a float. Touches no value beyond the n it is given. Exposed for tests.
bool ReadSpacing(const platform::ProfileSnapshot& ini, const char* key, float* spacing,
                 std::size_t n);

}  // namespace volume_data_detail

}  // namespace vx::tridex
