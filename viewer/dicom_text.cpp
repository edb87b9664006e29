#include "viewer/dicom_text.h"

#include <string_view>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "workbench/series/dicom_charset.h"

namespace vx::lite {

std::string DeclaredCharset(DcmItem& dataset) {
  OFString value;
  if (dataset.findAndGetOFStringArray(DCM_SpecificCharacterSet, value, false).bad()) return {};
  return std::string(value.c_str(), value.length());
}

std::string ElementText(const std::string& declaration, DcmElement& element) {
  OFString value;
  if (element.getOFStringArray(value).bad()) return {};
  const std::string_view bytes(value.c_str(), value.length());
  switch (element.getVR()) {
    case EVR_PN: return DicomCharset(declaration).Decode(bytes, DicomTextDelimiters::kPersonName);
    case EVR_SH:
    case EVR_LO:
    case EVR_UC: return DicomCharset(declaration).Decode(bytes, DicomTextDelimiters::kValues);
    case EVR_ST:
    case EVR_LT:
    case EVR_UT: return DicomCharset(declaration).Decode(bytes, DicomTextDelimiters::kNone);
    // Codes, numbers and UIDs hold the default repertoire only.
    default: return DicomCharset().Decode(bytes, DicomTextDelimiters::kNone);
  }
}

bool ReadElementText(DcmItem& dataset, const DcmTagKey& tag, std::string& text) {
  DcmElement* element = nullptr;
  if (dataset.findAndGetElement(tag, element, false).bad() || element == nullptr) return false;
  text = ElementText(DeclaredCharset(dataset), *element);
  return true;
}

}  // namespace vx::lite
