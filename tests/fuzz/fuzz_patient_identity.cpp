// Patient IDs and names as files carry them, compared by DICOM's value rules: whatever the bytes,
// the comparison is symmetric, a value without its padding is its own value, and padding added at
// the end never makes two values differ.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "workbench/series/patient_identity.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Four values: ID, name, other ID, other name, split at 0x01.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0x01 && parts.size() < 4)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }
  parts.resize(4);
  const std::string& id = parts[0];
  const std::string& name = parts[1];

  const std::string_view lo = vx::DicomLoValue(id);
  Check(vx::DicomLoValue(lo) == lo);
  const std::string pn = vx::DicomPnValue(name);
  Check(vx::DicomPnValue(pn) == pn);
  Check(vx::DicomPnValue(name + std::string("^^ \0", 4)) == pn);

  const bool same = vx::SamePatient(id, name, parts[2], parts[3]);
  Check(same == vx::SamePatient(parts[2], parts[3], id, name));
  Check(vx::SamePatient(id, name, id + " ", name + " "));
  return 0;
}
