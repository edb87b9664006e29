/*
 * Turns DCMTK element values into UTF-8: the data set's declared character set is read first, then
 * the element's VR decides whether it applies.
 */
#include "viewer/dicom_text.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcvr.h"
#include "workbench/series/dicom_dictionary.h"

namespace vx::lite {

DicomCharset DeclaredCharset(DcmItem& dataset) {
  OFString value;
  // The whole value is taken because the attribute may list several sets; false keeps the search
  // out of nested sequences.
  if (dataset.findAndGetOFStringArray(DCM_SpecificCharacterSet, value, false).bad()) return {};
  return DicomCharset(std::string_view(value.c_str(), value.length()));
}

std::string ElementText(const DicomCharset& charset, DcmElement& element) {
  OFString value;
  if (element.getOFStringArray(value).bad()) return {};
  const std::string_view bytes(value.c_str(), value.length());
  // The length test below guards the reads of vr[0] and vr[1]; a name of another length is treated
  // as not text.
  const char* vr = DcmVR(element.getVR()).getVRName();
  const std::optional<DicomTextDelimiters> delimiters =
      vr != nullptr && std::strlen(vr) == 2 ? DicomTextDelimitersOf(DicomVrCode(vr[0], vr[1]))
                                            : std::nullopt;
  // Codes, numbers and UIDs hold the default repertoire only.
  if (!delimiters) return DicomCharset().Decode(bytes, DicomTextDelimiters::kNone);
  return charset.Decode(bytes, *delimiters);
}

// An element that is present but has no text form still answers true, with empty text.
bool ReadElementText(DcmItem& dataset, const DcmTagKey& tag, std::string& text) {
  DcmElement* element = nullptr;
  if (dataset.findAndGetElement(tag, element, false).bad() || element == nullptr) return false;
  text = ElementText(DeclaredCharset(dataset), *element);
  return true;
}

}  // namespace vx::lite
