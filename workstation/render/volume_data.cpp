// Reading a volume description into the volume record, and the matrices that follow from it.
#include "workstation/render/volume_data.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "shared/matrix4.h"
#include "workstation/messages.h"

// Position files hold little-endian floats, copied as they are.
static_assert(std::endian::native == std::endian::little);

namespace vx::tridex {

const char* const PatientPositionTable[16] = {"hfp",  "hfs",  "hfdr", "hfdl", "ffp", "ffs",
                                              "ffdr", "ffdl", "lfp",  "lfs",  "rfp", "rfs",
                                              "afdr", "afdl", "pfdr", "pfdl"};

namespace {

constexpr char kDataInfo[] = "DataInfo";
constexpr char kSubscript[] = "Subscript";
constexpr std::size_t kTextBuffer = 1023;  // terminator included
// Corner texts are a handful of lines; a count beyond this is damage, not content.
constexpr std::int32_t kMaxInfoLines = 1024;
// Below this, the row and column directions (or the slice normal and their plane) are taken as
// parallel: the orientation has no usable inverse.
constexpr float kDegenerateLimit = 1e-4f;

std::string Text(const platform::ProfileSnapshot& ini, const char* section, const char* key,
                 std::string_view def) {
  return ini.GetString(section, key, def, kTextBuffer);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// An optional sign and the decimal digits after leading blanks; 0 without digits. Values beyond
// 32 bits saturate.
std::int32_t ParseInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::int64_t value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    if (value > 2147483648LL) value = 2147483648LL;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<std::int32_t>(value);
}

// A decimal floating-point number after leading blanks (no "inf", "nan" or hexadecimal forms);
// 0 without a number. False when the number does not fit a float.
bool ParseReal(std::string_view s, float& out) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  // Only spaces and tabs may lead the number; ReadDecimalReal would skip line breaks as well.
  const bool lineBreak = i < s.size() && s[i] >= '\n' && s[i] <= '\r';
  const double value = lineBreak ? 0.0 : platform::ReadDecimalReal(s.substr(i));
  const auto f = static_cast<float>(value);
  if (!std::isfinite(value) || !std::isfinite(f)) return false;
  out = f;
  return true;
}

// The fields of a number list: '|', ',', the full-width comma, '/' and '\' separate, and a
// trailing separator gives one more, empty, field.
std::vector<std::string> SplitList(std::string_view value) {
  static constexpr std::string_view kWideComma = "\xEF\xBC\x8C";  // U+FF0C
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '|' || c == ',' || c == '/' || c == '\\') {
      fields.emplace_back();
    } else if (value.substr(i, kWideComma.size()) == kWideComma) {
      fields.emplace_back();
      i += kWideComma.size() - 1;
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

// Fills up to n targets from the list; an empty value, and targets beyond the list, stay.
void ReadIntList(const platform::ProfileSnapshot& ini, const char* key, std::int32_t* targets,
                 std::size_t n) {
  const std::string value = Text(ini, kDataInfo, key, "");
  if (value.empty()) return;
  const std::vector<std::string> fields = SplitList(value);
  for (std::size_t k = 0; k < n && k < fields.size(); ++k) targets[k] = ParseInt(fields[k]);
}

// As ReadIntList for reals; false, with no target changed, when a number does not fit a float.
bool ReadRealList(const platform::ProfileSnapshot& ini, const char* key, float* targets,
                  std::size_t n) {
  const std::string value = Text(ini, kDataInfo, key, "");
  if (value.empty()) return true;
  const std::vector<std::string> fields = SplitList(value);
  float read[9];
  const std::size_t count = std::min({n, fields.size(), std::size(read)});
  for (std::size_t k = 0; k < count; ++k)
    if (!ParseReal(fields[k], read[k])) return false;
  std::copy(read, read + count, targets);
  return true;
}

std::int32_t ReadInt(const platform::ProfileSnapshot& ini, const char* section, const char* key,
                     std::int32_t def) {
  const std::string value = Text(ini, section, key, "");
  return value.empty() ? def : ParseInt(value);
}

bool IsZero(const float* v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A unit vector, or `fallback` for the zero vector.
void Unit(float* v, const float* fallback) {
  if (IsZero(v)) {
    std::memcpy(v, fallback, 3 * sizeof(float));
    return;
  }
  NormalizeVector3(v);
}

void SetColumn(float* m, int column, const float* v) {
  std::memcpy(m + 4 * column, v, 3 * sizeof(float));
}

void Translation(float* m, float x, float y, float z) {
  SetIdentity4x4(m);
  m[12] = x;
  m[13] = y;
  m[14] = z;
}

void Scale(float* m, float x, float y, float z) {
  SetIdentity4x4(m);
  m[0] = x;
  m[5] = y;
  m[10] = z;
}

// The orientation list into both matrices; false, leaving them the identity, when the
// directions are parallel or a number does not fit a float.
bool ReadOrientation(const platform::ProfileSnapshot& ini, const char* key, float* matrix,
                     float* inverse) {
  SetIdentity4x4(matrix);
  SetIdentity4x4(inverse);
  const std::vector<std::string> fields = SplitList(Text(ini, kDataInfo, key, "1,0,0,0,1,0"));
  if (fields.size() <= 5) return true;
  float v[9];
  const std::size_t count = std::min<std::size_t>(fields.size(), 9);
  for (std::size_t k = 0; k < count; ++k)
    if (!ParseReal(fields[k], v[k])) return false;
  static constexpr float kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};
  float a[3] = {v[0], v[1], v[2]};
  float b[3] = {v[3], v[4], v[5]};
  Unit(a, kX);
  Unit(b, kY);
  float c[3];
  CrossProduct3(c, a, b);
  const float sine = std::sqrt(Dot(c, c));
  if (!(sine >= kDegenerateLimit)) return false;
  float n[3];
  if (count >= 9) {
    std::memcpy(n, v + 6, sizeof n);
  } else {
    std::memcpy(n, c, sizeof n);
  }
  Unit(n, kZ);
  // A normal in the row/column plane makes the matrix singular just the same.
  if (!(std::fabs(Dot(n, c)) / sine >= kDegenerateLimit)) return false;
  SetColumn(matrix, 0, a);
  SetColumn(matrix, 1, b);
  SetColumn(matrix, 2, n);
  InvertMatrix4x4(inverse, matrix);
  return true;
}

std::vector<std::string> PathParts(const std::filesystem::path& p) {
  std::vector<std::string> parts;
  for (const auto& part : p) {
    const std::string s = part.string();
    if (!s.empty() && s != ".") parts.push_back(s);
  }
  return parts;
}

// The folder of a path with its trailing "/"; empty for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a description names, inside the description's folder. A relative name is taken from
// that folder; an absolute one (older writers name the full path) must lie in it. False when the
// name would leave the folder. An empty name names no file.
bool ResolveInFolder(const std::string& folder, const std::string& name, bool allowAbsolute,
                     std::string& out) {
  out.clear();
  if (name.empty()) return true;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
    if (name.compare(start, i - start, "..") == 0) return false;
    start = i + 1;
  }
  if (name.front() != '/') {
    out = folder + name;
    return true;
  }
  if (!allowAbsolute) return false;
  std::error_code error;
  const std::filesystem::path base =
      std::filesystem::absolute(folder.empty() ? "." : folder, error);
  if (error) return false;
  const std::vector<std::string> inside = PathParts(base.lexically_normal());
  const std::vector<std::string> file = PathParts(std::filesystem::path(name));
  if (file.size() <= inside.size() || !std::equal(inside.begin(), inside.end(), file.begin()))
    return false;
  out = name;
  return true;
}

// The index of the code in the table, ignoring case; an unknown code keeps the index.
void ReadPatientPosition(const platform::ProfileSnapshot& ini, std::int32_t& index) {
  const std::string code = Text(ini, kDataInfo, "PatientPosition", "hfs");
  for (std::int32_t i = 0; i < 16; ++i) {
    if (platform::EqualsNoCase(code, PatientPositionTable[i])) {
      index = i;
      return;
    }
  }
}

bool AllFinite(const float* values, std::size_t count) {
  return std::all_of(values, values + count, [](float v) { return std::isfinite(v); });
}

}  // namespace

namespace volume_data_detail {

// A spacing that is not positive would flatten the volume (and leave its matrices without an
// inverse): such a field keeps the spacing it replaces.
bool ReadSpacing(const platform::ProfileSnapshot& ini, const char* key, float* spacing,
                 std::size_t n) {
  n = std::min<std::size_t>(n, 3);
  float read[3];
  std::copy(spacing, spacing + n, read);
  if (!ReadRealList(ini, key, read, n)) return false;
  for (std::size_t k = 0; k < n; ++k)
    if (read[k] > 0.0f) spacing[k] = read[k];
  return true;
}

}  // namespace volume_data_detail

using volume_data_detail::ReadSpacing;

void DicomInfoRecord::Read(const platform::ProfileSnapshot& ini) {
  std::string* const fields[] = {&StudyID,
                                 &StudyDate,
                                 &StudyTime,
                                 &StudyDescription,
                                 &PatientID,
                                 &PatientName,
                                 &PatientBirthday,
                                 &PatientAge,
                                 &PatientSex,
                                 &Modality,
                                 &SeriesNumber,
                                 &SeriesDescription,
                                 &Manufacturer,
                                 &InstitutionName,
                                 &DiskNumber,
                                 &SliceThickness,
                                 &KV,
                                 &Ma,
                                 &TR,
                                 &TE};
  static constexpr const char* kKeys[] = {"StudyID",
                                          "StudyDate",
                                          "StudyTime",
                                          "StudyDescription",
                                          "PatientID",
                                          "PatientName",
                                          "PatientBirthday",
                                          "PatientAge",
                                          "PatientSex",
                                          "Modality",
                                          "SeriesNumber",
                                          "SeriesDescription",
                                          "Manufacturer",
                                          "InstitutionName",
                                          "DiskNumber",
                                          "SliceThickness",
                                          "KV",
                                          "Ma",
                                          "TR",
                                          "TE"};
  static_assert(std::size(kKeys) == std::size(fields));
  for (std::size_t i = 0; i < std::size(kKeys); ++i)
    *fields[i] = Text(ini, "DicomInfo", kKeys[i], "");
}

void DicomInfoRecord::Clear() {
  *this = DicomInfoRecord();
  PatientName.clear();
}

void VolumeMatrices::Reset() {
  SetIdentity4x4(model);
  Translation(centring, -0.5f, -0.5f, -0.5f);
  SetIdentity4x4(inverseModel);
  SetIdentity4x4(extent);
  SetIdentity4x4(inverseExtent);
}

bool VolumeMatrices::Set(const float* spacing, const std::int32_t* size, const float* position) {
  const float e[3] = {static_cast<float>(size[0]) * spacing[0],
                      static_cast<float>(size[1]) * spacing[1],
                      static_cast<float>(size[2]) * spacing[2]};
  Scale(extent, e[0], e[1], e[2]);
  float move[16];
  Translation(move, position[0], position[1], position[2]);
  MultiplyMatrix4x4(model, move, extent);
  const bool invertible =
      e[0] != 0.0f && e[1] != 0.0f && e[2] != 0.0f && std::isfinite(e[0] * e[1] * e[2]);
  if (invertible) {
    InvertMatrix4x4(inverseModel, model);
    InvertMatrix4x4(inverseExtent, extent);
  } else {
    SetIdentity4x4(inverseModel);
    SetIdentity4x4(inverseExtent);
  }
  return invertible;
}

VolumeDescription::VolumeDescription() {
  SetIdentity4x4(orientation);
  SetIdentity4x4(inverseOrientation);
  SetIdentity4x4(world);
}

std::int32_t VolumeData::LoadDescription(const std::string& path) {
  // Read into a copy (an absent key keeps the record's value), taken over only when the whole
  // description is sound.
  VolumeDescription next = *this;
  next.refusedKey.clear();
  if (!next.Read(platform::ProfileSnapshot(path), path)) {
    refusal = next.refusedKey;
    return 0;
  }
  refusal.clear();
  static_cast<VolumeDescription&>(*this) = std::move(next);
  // The image versions (rescale 1) carry the window the host shows the volume with.
  if (owner && rescale == 1) {
    owner->SetWindow(windowWidth, windowLevel);
    owner->ApplyWindowToViews(owner->ActiveRenderObject());
    owner->Notify(WM_WINDOW_LEVEL_CHANGED, windowWidth, windowLevel);
  }
  return 1;
}

bool VolumeDescription::Refuse(const char* key) {
  refusedKey = key;
  return false;
}

bool VolumeDescription::Read(const platform::ProfileSnapshot& ini, const std::string& path) {
  const std::string version = Text(ini, kDataInfo, "Version", "");
  bool ok = false;
  if (version == "20130512") {
    ok = ReadDescription20130512(ini, path);
    rescale = 0;
  } else if (version == "20140912") {
    ok = ReadImageDescription(ini, path, false);
    rescale = 1;
  } else if (version == "20190801") {
    // The later version also names its position and sign files, all in the description's folder.
    ok = ReadImageDescription(ini, path, true);
    rescale = 1;
  } else {
    // "20201215" names no key set of its own: taking it would hand the host an empty volume, so
    // it is refused like any other unknown version.
    return Refuse("Version");
  }
  if (!ok) return false;
  // The geometry follows from all of these together.
  if (!SetGeometry()) return Refuse("ImageSize, ImagePosition, ImageScale, ImageDistance");
  ReadPositionFile();
  ReadTexts(ini, path);
  return true;
}

bool VolumeDescription::ReadDescription20130512(const platform::ProfileSnapshot& ini,
                                                const std::string& path) {
  ReadIntList(ini, "VolSize", size, 3);
  if (!ReadRealList(ini, "VolPosition", position, 3)) return Refuse("VolPosition");
  if (!ReadSpacing(ini, "VolScale", spacing, 3)) return Refuse("VolScale");
  bitsAllocated = ReadInt(ini, kDataInfo, "BitsAllocated", 0);
  if (bitsAllocated != 8 && bitsAllocated != 16) return Refuse("BitsAllocated");
  if (ReadInt(ini, kDataInfo, "SamplePerPixel", 1) != 1) return Refuse("SamplePerPixel");
  if (size[0] < 1 || size[1] < 1 || size[2] < 1) return Refuse("VolSize");
  intercept = static_cast<std::int16_t>(ReadInt(ini, kDataInfo, "Intercept", 0));
  if (!ParseReal(Text(ini, kDataInfo, "Slope", "1"), slope)) return Refuse("Slope");
  if (!ResolveInFolder(FolderOf(path), Text(ini, kDataInfo, "DataFile", ""), true, dataPath))
    return Refuse("DataFile");
  if (!ReadOrientation(ini, "VolOrientation", orientation, inverseOrientation))
    return Refuse("VolOrientation");
  minValue = static_cast<std::int16_t>(ReadInt(ini, kDataInfo, "MinValue", 0));
  maxValue = static_cast<std::int16_t>(ReadInt(ini, kDataInfo, "MaxValue", 0));
  windowWidth = ReadInt(ini, kDataInfo, "WndWidth", 400);
  windowLevel = ReadInt(ini, kDataInfo, "WndLevel", 40);
  ReadPatientPosition(ini, patientPosition);
  textureOffset = static_cast<std::int16_t>(-minValue);
  return true;
}

// The key set of "20140912" and "20190801".
bool VolumeDescription::ReadImageDescription(const platform::ProfileSnapshot& ini,
                                             const std::string& path, bool filesInFolder) {
  ReadIntList(ini, "ImageSize", size, 2);
  if (!Text(ini, kDataInfo, "ImageCount", "").empty()) ReadIntList(ini, "ImageCount", size + 2, 1);
  if (!ReadRealList(ini, "ImagePosition", position, 3)) return Refuse("ImagePosition");
  if (!ReadSpacing(ini, "ImageScale", spacing, 2)) return Refuse("ImageScale");
  if (!ReadSpacing(ini, "ImageDistance", spacing + 2, 1)) return Refuse("ImageDistance");
  bitsAllocated = ReadInt(ini, kDataInfo, "BitsAllocated", 0);
  if (bitsAllocated != 8 && bitsAllocated != 16) return Refuse("BitsAllocated");
  // One value a voxel: colour samples read as values would be noise.
  if (ReadInt(ini, kDataInfo, "SamplePerPixel", 1) != 1) return Refuse("SamplePerPixel");
  if (size[0] < 1 || size[1] < 1) return Refuse("ImageSize");
  if (size[2] < 1) return Refuse("ImageCount");
  intercept = static_cast<std::int16_t>(ReadInt(ini, kDataInfo, "Intercept", 0));
  if (!ParseReal(Text(ini, kDataInfo, "Slope", "1"), slope)) return Refuse("Slope");
  ReadPatientPosition(ini, patientPosition);
  const std::string folder = FolderOf(path);
  if (!ResolveInFolder(folder, Text(ini, kDataInfo, "DataFile", ""), !filesInFolder, dataPath))
    return Refuse("DataFile");
  if (filesInFolder) {
    if (!ResolveInFolder(folder, Text(ini, kDataInfo, "PositionFile", ""), false, positionPath))
      return Refuse("PositionFile");
    if (!ResolveInFolder(folder, Text(ini, kDataInfo, "SignFile", ""), false, signPath))
      return Refuse("SignFile");
  }
  if (!ReadOrientation(ini, "ImageOrientation", orientation, inverseOrientation))
    return Refuse("ImageOrientation");
  windowWidth = ReadInt(ini, kDataInfo, "WndWidth", 400);
  windowLevel = ReadInt(ini, kDataInfo, "WndLevel", 40);
  return true;
}

// The matrices and bounds; false when one is not finite (a huge position or spacing overflows a
// float) or the extent has no inverse.
bool VolumeDescription::SetGeometry() {
  matrices.Reset();
  if (!matrices.Set(spacing, size, position)) return false;
  BuildWorldMatrix();
  UpdateBounds();
  for (const float* m : {orientation, inverseOrientation, world, matrices.model,
                         matrices.inverseModel, matrices.extent, matrices.inverseExtent})
    if (!AllFinite(m, 16)) return false;
  return AllFinite(bounds, 6);
}

void VolumeDescription::ReadTexts(const platform::ProfileSnapshot& ini, const std::string& path) {
  descriptionPath = path;
  infoLines.clear();
  const std::int32_t count = std::min(ReadInt(ini, kSubscript, "InfoCount", 0), kMaxInfoLines);
  for (std::int32_t i = 0; i < count; ++i)
    infoLines.push_back(Text(ini, kSubscript, platform::Format("Info%d", i).c_str(), ""));
  loaded = 1;
  dicom.Read(ini);
}

void VolumeDescription::ReadPositionFile() {
  slicePositions.Clear();
  const std::int64_t count = size[2];
  if (positionPath.empty() || count <= 0) return;
  const platform::OpenedFile file = platform::OpenRegularFile(positionPath);
  if (!file.fd || file.size != count * 12) return;
  slicePositions.Resize(static_cast<std::int32_t>(count));
  if (ReadFdBytes(file.fd.Get(), slicePositions.data, count * 12) != count * 12) {
    slicePositions.Clear();
    return;
  }
  // A position that is not a number would place its slice nowhere: the file is not used.
  for (const Point3& p : slicePositions) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      slicePositions.Clear();
      return;
    }
  }
}

void VolumeDescription::BuildWorldMatrix() {
  float basis[16];
  SetIdentity4x4(basis);
  const float* a = orientation;
  const float* b = orientation + 4;
  float c[3];
  CrossProduct3(c, a, b);
  SetColumn(basis, 0, a);
  SetColumn(basis, 1, b);
  SetColumn(basis, 2, c);
  float unbasis[16];
  InvertMatrix4x4(unbasis, basis);
  float scale[16];
  Scale(scale, static_cast<float>(size[0]) * spacing[0], static_cast<float>(size[1]) * spacing[1],
        static_cast<float>(size[2]) * spacing[2]);
  float move[16];
  Translation(move, position[0], position[1], position[2]);
  MultiplyMatrix4x4(world, move, unbasis);
  MultiplyMatrix4x4(world, world, orientation);
  MultiplyMatrix4x4(world, world, scale);
}

void VolumeDescription::UpdateBounds() {
  static constexpr float kCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                           {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (int i = 0; i < 8; ++i) {
    float p[3];
    TransformPoint3(p, kCorners[i], world);
    for (int k = 0; k < 3; ++k) {
      bounds[k] = i == 0 ? p[k] : std::min(bounds[k], p[k]);
      bounds[k + 3] = i == 0 ? p[k] : std::max(bounds[k + 3], p[k]);
    }
  }
}

void VolumeData::Release() {
  dicom.Clear();
  descriptionPath.clear();
  dataPath.clear();
  loaded = 0;
  for (GrowArray<std::int32_t>* list : {&dataTextures, &cutTextures, &indexTextures}) {
    if (owner)
      for (std::int32_t i = list->count - 1; i >= 0; --i) owner->RemoveMemoryObject((*list)[i]);
    list->Free();
  }
  sliceBuffers.clear();
  sliceBuffers.shrink_to_fit();
  maximumImage.Free();
  image.Free();
  infoLines.clear();
  infoLines.shrink_to_fit();
  slicePositions.Free();
  positionPath.clear();
  signPath.clear();
}

}  // namespace vx::tridex
