// Whether two files are of one patient, by the value rules of DICOM (PS3.5 6.2) as DCMTK's and
// pydicom's readers apply them: the padding a writer chose is not part of the value. Everything
// keyed by a patient (a series, a study panel, a merge) asks SamePatient, so that they never
// disagree. Plain text work, any thread.
#pragma once

#include <string>
#include <string_view>

namespace vx {

struct DicomAttributeRecord;

// An LO value (Patient ID) without its padding: leading and trailing spaces, and NULs written in
// their place, do not count.
std::string_view DicomLoValue(std::string_view text);

// A PN value (Patient Name) without what does not count: trailing spaces (or NULs), empty
// trailing components ("DOE^JOHN^^^" is "DOE^JOHN") and empty trailing component groups. Case
// counts.
std::string DicomPnValue(std::string_view text);

// One patient: the same Patient ID and the same Patient Name. Both count: one ID given to two
// people (anonymised or merged archives) must not put one person's images under the other's
// name, and files without an ID are told apart by their names alone.
bool SamePatient(std::string_view patientId, std::string_view patientName,
                 std::string_view otherPatientId, std::string_view otherPatientName);
bool SamePatient(const DicomAttributeRecord& a, const DicomAttributeRecord& b);

}  // namespace vx
