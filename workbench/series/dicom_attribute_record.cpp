/*
 * Copies the attribute texts of one analyzed DICOM file into a DicomAttributeRecord. Each text
 * goes through ReadTagText, which writes its target only when the element has a value, so a
 * field's earlier content or default survives a gap in the file. ReadAttributeFields first handles
 * the fields that need a fallback, rewriting or number conversion, then walks a table of tag and
 * member pairs for those stored as read. ReadAttributeText offers the same lookup by dictionary
 * row instead of by tag.
 */
#include "workbench/series/dicom_attribute_record.h"

#include "platform/text.h"
#include "shared/utility.h"
#include "workbench/series/dicom_dictionary.h"
#include "workbench/series/dicom_file_analyzer.h"

namespace vx {

namespace {

using Field = std::string DicomAttributeRecord::*;

// Ties a tag to the record member that receives its text. A further field that needs no rewriting
// takes only a new table row, as the loop in ReadAttributeFields has no per-field code.
struct TagField {
  std::uint16_t group;
  std::uint16_t element;
  // A pointer to member, not an address: it is bound to a concrete record only when the loop
  // applies it, so the table can be constexpr and serve every record.
  Field field;
};

// Fields 24 ... 75, read in this order after the others.
constexpr TagField kTailFields[] = {
    {0x0002, 0x0001, &DicomAttributeRecord::FileMetaInformationVersion},
    {0x0002, 0x0002, &DicomAttributeRecord::MediaStorageSOPClassUID},
    {0x0002, 0x0003, &DicomAttributeRecord::MediaStorageSOPInstanceUID},
    {0x0002, 0x0010, &DicomAttributeRecord::TransferSyntaxUID},
    {0x0002, 0x0012, &DicomAttributeRecord::ImplementationClassUID},
    {0x0002, 0x0013, &DicomAttributeRecord::ImplementationVersionName},
    {0x0008, 0x0005, &DicomAttributeRecord::SpecificCharacterSet},
    {0x0008, 0x0008, &DicomAttributeRecord::ImageType},
    {0x0008, 0x0012, &DicomAttributeRecord::InstanceCreationDate},
    {0x0008, 0x0013, &DicomAttributeRecord::InstanceCreationTime},
    {0x0008, 0x0016, &DicomAttributeRecord::SOPClassUID},
    {0x0008, 0x0018, &DicomAttributeRecord::SOPInstanceUID},
    {0x0008, 0x001B, &DicomAttributeRecord::OriginalSpecializedSOPClassUID},
    {0x0008, 0x0021, &DicomAttributeRecord::SeriesDate},
    {0x0008, 0x0022, &DicomAttributeRecord::AcquisitionDate},
    {0x0008, 0x0023, &DicomAttributeRecord::ContentDate},
    {0x0008, 0x0031, &DicomAttributeRecord::SeriesTime},
    {0x0008, 0x0032, &DicomAttributeRecord::AcquisitionTime},
    {0x0008, 0x0033, &DicomAttributeRecord::ContentTime},
    {0x0008, 0x0064, &DicomAttributeRecord::ConversionType},
    {0x0008, 0x0081, &DicomAttributeRecord::InstitutionAddress},
    {0x0008, 0x0090, &DicomAttributeRecord::ReferringPhysicianName},
    {0x0008, 0x1010, &DicomAttributeRecord::StationName},
    {0x0008, 0x1050, &DicomAttributeRecord::PerformingPhysicianName},
    {0x0008, 0x1090, &DicomAttributeRecord::ManufacturerModelName},
    {0x0008, 0x2111, &DicomAttributeRecord::DerivationDescription},
    {0x0010, 0x0021, &DicomAttributeRecord::IssuerOfPatientID},
    {0x0010, 0x0030, &DicomAttributeRecord::PatientBirthDate},
    {0x0010, 0x1040, &DicomAttributeRecord::PatientAddress},
    {0x0018, 0x0010, &DicomAttributeRecord::ContrastBolusAgent},
    {0x0018, 0x0015, &DicomAttributeRecord::BodyPartExamined},
    {0x0018, 0x1000, &DicomAttributeRecord::DeviceSerialNumber},
    {0x0018, 0x1010, &DicomAttributeRecord::SecondaryCaptureDeviceID},
    {0x0018, 0x1012, &DicomAttributeRecord::DateofSecondaryCapture},
    {0x0018, 0x1014, &DicomAttributeRecord::TimeofSecondaryCapture},
    {0x0018, 0x1016, &DicomAttributeRecord::SecondaryCaptureDeviceManufacturer},
    {0x0018, 0x1019, &DicomAttributeRecord::SecondaryCaptureDeviceSoftwareVersions},
    {0x0018, 0x1020, &DicomAttributeRecord::SoftwareVersions},
    {0x0018, 0x1030, &DicomAttributeRecord::ProtocolName},
    {0x0018, 0x1510, &DicomAttributeRecord::PositionerPrimaryAngle},
    {0x0018, 0x1511, &DicomAttributeRecord::PositionerSecondaryAngle},
    {0x0020, 0x000D, &DicomAttributeRecord::StudyInstanceUID},
    {0x0020, 0x000E, &DicomAttributeRecord::SeriesInstanceUID},
    {0x0020, 0x0013, &DicomAttributeRecord::InstanceNumber},
    {0x0020, 0x0020, &DicomAttributeRecord::PatientOrientation},
    {0x0020, 0x1040, &DicomAttributeRecord::PositionReferenceIndicator},
    {0x0020, 0x4000, &DicomAttributeRecord::ImageComments},
    {0x0028, 0x0004, &DicomAttributeRecord::PhotometricInterpretation},
    {0x0028, 0x0006, &DicomAttributeRecord::PlanarConfiguration},
    {0x0028, 0x0103, &DicomAttributeRecord::PixelRepresentation},
    {0x0028, 0x0301, &DicomAttributeRecord::BurnedInAnnotation},
    {0x0028, 0x2110, &DicomAttributeRecord::LossyImageCompression},
};

}  // namespace

bool ReadTagText(const DicomFileAnalyzer& analyzer, std::uint32_t key, std::string& target) {
  const DicomElementRecord* r = analyzer.FindElement(key);
  // Returning before the assignment is what keeps defaults alive. A present element of length zero
  // counts as missing here.
  if (r == nullptr || r->valueLength <= 0) return false;
  // The text can still come out empty, for instance when the value starts with a zero byte; the
  // result is true even then, because it reports the element's length and not the text's.
  target = analyzer.ValueAsText(*r);
  return true;
}

bool ReadTagText(const DicomFileAnalyzer& analyzer, std::uint16_t group, std::uint16_t element,
                 std::string& target) {
  return ReadTagText(analyzer, DicomTagKey(group, element), target);
}

void ReadAttributeText(const DicomFileAnalyzer& analyzer, std::int32_t row, std::string& target) {
  // The check must precede the cast: a negative row turned into size_t would become a huge index.
  if (row < 0 || row >= kDicomDictionarySize) return;
  const DicomDictionaryRow& entry = DicomDictionary[static_cast<std::size_t>(row)];
  ReadTagText(analyzer, DicomTagKey(entry.group, entry.element), target);
}

void ReadAttributeFields(const DicomFileAnalyzer& a, DicomAttributeRecord& r) {
  ReadTagText(a, 0x0020, 0x0010, r.StudyID);
  // Rewriting runs only after a successful read, so a text already in the field is not normalized
  // a second time when the element is missing.
  if (ReadTagText(a, 0x0008, 0x0020, r.StudyDate)) NormalizeDateText(r.StudyDate);
  if (ReadTagText(a, 0x0008, 0x0030, r.StudyTime)) NormalizeTimeText(r.StudyTime);
  ReadTagText(a, 0x0008, 0x1030, r.StudyDescription);
  ReadTagText(a, 0x0010, 0x0020, r.PatientID);
  // With no patient name in the file, a fresh record keeps kNoPatientName.
  ReadTagText(a, 0x0010, 0x0010, r.PatientName);
  ReadTagText(a, 0x0018, 0x5100, r.PatientPosition);
  if (ReadTagText(a, 0x0010, 0x0030, r.PatientBirthday)) NormalizeDateText(r.PatientBirthday);
  ReadTagText(a, 0x0010, 0x1010, r.PatientAge);
  // Unlike the other fields, this one is overwritten when the element is missing or empty, so any
  // earlier text is lost.
  if (!ReadTagText(a, 0x0010, 0x0040, r.PatientSex)) r.PatientSex = "[空]";
  ReadTagText(a, 0x0008, 0x0060, r.Modality);
  ReadTagText(a, 0x0020, 0x0011, r.SeriesNumber);
  ReadTagText(a, 0x0008, 0x103E, r.SeriesDescription);
  ReadTagText(a, 0x0008, 0x0070, r.Manufacturer);
  ReadTagText(a, 0x0008, 0x0080, r.InstitutionName);
  ReadTagText(a, 0x0018, 0x0060, r.KV);
  ReadTagText(a, 0x0018, 0x1151, r.Ma);

  // Shared scratch for the numeric fields; it is used only after a read that returned true, so a
  // leftover from one tag cannot reach another field.
  std::string text;
  if (ReadTagText(a, 0x0018, 0x9087, text)) r.bValue = platform::StrToDoubleC(text);
  // Echo Time, Slice Thickness and Repetition Time are DS: a malformed value
  // leaves its field as a missing element would. Echo Numbers is read as the
  // series join test in file_entity.cpp reads it, so that both agree.
  double number = 0.0;
  // Both bounds are exclusive and apply before truncation: -2147483648.5 passes and becomes
  // -2147483648, which still fits, while 2147483648.0 is refused. The conversion of a value
  // outside the range would be undefined, and NaN fails both comparisons.
  if (a.ReadDecimal(DicomTagKey(0x0018, 0x0081), number) && number > -2147483649.0 &&
      number < 2147483648.0)
    r.echoTime = static_cast<std::int32_t>(number);
  if (ReadTagText(a, 0x0018, 0x0086, text)) r.echoNumbers = TextToInt(text);

  // Always two decimals: 5 becomes "5.00".
  if (a.ReadDecimal(DicomTagKey(0x0018, 0x0050), number))
    r.SliceThickness = platform::Format("%0.2f", number);
  ReadTagText(a, 0x0008, 0x0050, r.AccessionNumber);
  ReadTagText(a, 0x0020, 0x0012, r.AcquisitionNumber);
  if (a.ReadDecimal(DicomTagKey(0x0018, 0x0080), number)) r.TR = platform::Format("%.0f", number);
  // Same element as echoTime, but rounded instead of truncated and without the range check: 4.6
  // gives echoTime 4 and TE "5".
  if (a.ReadDecimal(DicomTagKey(0x0018, 0x0081), number)) r.TE = platform::Format("%.0f", number);

  // These texts stay as read. Birth date therefore exists twice: PatientBirthday normalized above,
  // PatientBirthDate in the file's own form.
  for (const TagField& f : kTailFields) ReadTagText(a, f.group, f.element, r.*(f.field));
}

// An empty modality, as in a record whose file has none, gives false.
bool IsCtModality(const std::string& modality) { return platform::EqualsNoCase(modality, "ct"); }

}  // namespace vx
