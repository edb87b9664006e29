// The text record of one series: the attribute texts the description file,
// the series views and the 2D viewer show, filled from the series' first file.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

class DicomFileAnalyzer;

// The name of a series whose first file names no patient.
inline constexpr char kNoPatientName[] = "[ No name ]";

struct DicomAttributeRecord {
  std::string StudyID;
  std::string StudyDate;
  std::string StudyTime;
  std::string StudyDescription;
  std::string PatientID;
  std::string PatientName = kNoPatientName;
  std::string PatientBirthday;
  std::string PatientAge;
  std::string PatientSex;
  std::string Modality;
  std::string SeriesNumber;
  std::string SeriesDescription;
  std::string AccessionNumber;
  std::string AcquisitionNumber;
  std::string Manufacturer;
  std::string InstitutionName;
  std::string DiskNumber;
  std::string PatientPosition;
  std::string SliceThickness;
  std::string KV;
  std::string Ma;
  std::string TR;
  std::string TE;
  double bValue = 0.0;
  std::int32_t echoTime = 0;
  std::int32_t echoNumbers = 0;
  std::string FileMetaInformationVersion;
  std::string MediaStorageSOPClassUID;
  std::string MediaStorageSOPInstanceUID;
  std::string TransferSyntaxUID;
  std::string ImplementationClassUID;
  std::string ImplementationVersionName;
  std::string SpecificCharacterSet;
  std::string ImageType;
  std::string InstanceCreationDate;
  std::string InstanceCreationTime;
  std::string SOPClassUID;
  std::string SOPInstanceUID;
  std::string OriginalSpecializedSOPClassUID;
  std::string SeriesDate;
  std::string AcquisitionDate;
  std::string ContentDate;
  std::string SeriesTime;
  std::string AcquisitionTime;
  std::string ContentTime;
  std::string ConversionType;
  std::string InstitutionAddress;
  std::string ReferringPhysicianName;
  std::string StationName;
  std::string PerformingPhysicianName;
  std::string ManufacturerModelName;
  std::string DerivationDescription;
  std::string IssuerOfPatientID;
  std::string PatientBirthDate;
  std::string PatientAddress;
  std::string ContrastBolusAgent;
  std::string BodyPartExamined;
  std::string DeviceSerialNumber;
  std::string SecondaryCaptureDeviceID;
  std::string DateofSecondaryCapture;
  std::string TimeofSecondaryCapture;
  std::string SecondaryCaptureDeviceManufacturer;
  std::string SecondaryCaptureDeviceSoftwareVersions;
  std::string SoftwareVersions;
  std::string ProtocolName;
  std::string PositionerPrimaryAngle;
  std::string PositionerSecondaryAngle;
  std::string StudyInstanceUID;
  std::string SeriesInstanceUID;
  std::string InstanceNumber;
  std::string PatientOrientation;
  std::string PositionReferenceIndicator;
  std::string ImageComments;
  std::string PhotometricInterpretation;
  std::string PlanarConfiguration;
  std::string PixelRepresentation;
  std::string BurnedInAnnotation;
  std::string LossyImageCompression;
};

// True when the element exists with a value; `target` then holds its text
// (converted from the ANSI code page, cut at the first zero).
bool ReadTagText(const DicomFileAnalyzer& analyzer, std::uint32_t key, std::string& target);
bool ReadTagText(const DicomFileAnalyzer& analyzer, std::uint16_t group, std::uint16_t element,
                 std::string& target);

// The value of the first top-level element with the tag of dictionary row
// `row` replaces `target` when it is not empty (converted from the ANSI code
// page, cut at the first zero; a value the file cannot hold gives ""). Rows
// outside the dictionary, missing and empty elements leave `target` as it is.
void ReadAttributeText(const DicomFileAnalyzer& analyzer, std::int32_t row, std::string& target);

// Fills the record's texts and numbers from one analyzed file, with the
// date, time and number rewriting of the individual fields. The series adds
// its own fields (header bytes, syntax code, image summary) around this.
void ReadAttributeFields(const DicomFileAnalyzer& analyzer, DicomAttributeRecord& record);

// The whole modality text equals "ct" without regard to case.
bool IsCtModality(const std::string& modality);

}  // namespace vx
