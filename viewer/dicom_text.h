// Text values of a data set read through DCMTK, decoded as the workbench decodes the same file
// (workbench/series/dicom_charset.h): the text VRs by the data set's Specific Character Set
// (0008,0005), everything else, and a file that declares none, by the rule for undeclared bytes.
#pragma once

#include <string>

#include "dcmtk/config/osconfig.h"  // first, as DCMTK requires
#include "dcmtk/dcmdata/dcdatset.h"
#include "workbench/series/dicom_charset.h"

class DcmElement;

namespace vx::lite {

// The character set the data set (or item) declares in (0008,0005), every term; none without one.
DicomCharset DeclaredCharset(DcmItem& dataset);
// The element's whole value (every value, with its backslashes) as UTF-8, decoded by the
// character set of its data set (DeclaredCharset); empty when it has no text form.
std::string ElementText(const DicomCharset& charset, DcmElement& element);
// ElementText of the top-level element with the tag into `text`; false, and `text` unchanged,
// when it is absent.
bool ReadElementText(DcmItem& dataset, const DcmTagKey& tag, std::string& text);

}  // namespace vx::lite
