#include "workbench/series/patient_identity.h"

#include <vector>

#include "workbench/series/dicom_attribute_record.h"

namespace vx {

namespace {

bool IsPadding(char c) { return c == ' ' || c == '\0'; }

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && IsPadding(text.back())) text.remove_suffix(1);
  return text;
}

// The parts of `text` between `separator`s, the last one kept even when empty.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  parts.push_back(text);
  return parts;
}

}  // namespace

std::string_view DicomLoValue(std::string_view text) {
  while (!text.empty() && IsPadding(text.front())) text.remove_prefix(1);
  return TrimEnd(text);
}

std::string DicomPnValue(std::string_view text) {
  std::vector<std::string> groups;
  for (std::string_view group : Split(TrimEnd(text), '=')) {
    std::vector<std::string_view> components = Split(group, '^');
    while (!components.empty() && TrimEnd(components.back()).empty()) components.pop_back();
    std::string joined;
    for (std::size_t i = 0; i < components.size(); ++i) {
      if (i > 0) joined += '^';
      // Spaces inside the name count; only those that end it are padding.
      joined += i + 1 == components.size() ? TrimEnd(components[i]) : components[i];
    }
    groups.push_back(std::move(joined));
  }
  while (!groups.empty() && groups.back().empty()) groups.pop_back();
  std::string value;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) value += '=';
    value += groups[i];
  }
  return value;
}

bool SamePatient(std::string_view patientId, std::string_view patientName,
                 std::string_view otherPatientId, std::string_view otherPatientName) {
  // Values spelt alike are alike by any rule; only differing spellings need the rules.
  if (patientId == otherPatientId && patientName == otherPatientName) return true;
  // A name of padding alone names no one, as a missing name does.
  auto name = [](std::string_view text) {
    std::string value = DicomPnValue(text);
    if (value == kNoPatientName) value.clear();
    return value;
  };
  return DicomLoValue(patientId) == DicomLoValue(otherPatientId) &&
         name(patientName) == name(otherPatientName);
}

bool SamePatient(const DicomAttributeRecord& a, const DicomAttributeRecord& b) {
  return SamePatient(a.PatientID, a.PatientName, b.PatientID, b.PatientName);
}

}  // namespace vx
