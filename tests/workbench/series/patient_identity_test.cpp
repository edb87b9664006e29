/*
 * Pins down, with tables of literal cases, how padded DICOM ID and name texts are reduced to the
 * value that counts, and when two pairs of ID and name are one patient. The reducing functions are
 * checked alone first, then the comparison, whose outcome for padded and empty texts agrees with
 * them.
 */
#include "workbench/series/patient_identity.h"

#include <gtest/gtest.h>

#include <string>

#include "workbench/series/dicom_attribute_record.h"

namespace {

using namespace std::string_literals;

// The value rules of PS3.5 6.2, written out case by case.
TEST(PatientIdentity, ValuesWithoutTheirPadding) {
  struct LoCase {
    std::string text, value;
  };
  // The s suffix keeps embedded NULs in the string. Without it "\0P1 2\0 " would end at its first
  // byte and arrive empty.
  const LoCase lo[] = {
      {"P1234", "P1234"},
      {"P1234 ", "P1234"},
      {"  P1234   ", "P1234"},
      {"P1234\0"s, "P1234"},
      {"\0P1 2\0 "s, "P1 2"},
      {"    ", ""},
      {"", ""},
      {"p1234", "p1234"},
  };
  for (const LoCase& k : lo) EXPECT_EQ(vx::DicomLoValue(k.text), k.value) << "[" << k.text << "]";

  struct PnCase {
    std::string text, value;
  };
  // Empty parts go from the end alone: "DOE^JOHN=ID^^=" becomes "DOE^JOHN=ID", while the gap in
  // "DOE^^A" and a leading space stay.
  const PnCase pn[] = {
      {"DOE^JOHN", "DOE^JOHN"},
      {"DOE^JOHN^^^", "DOE^JOHN"},
      {"DOE^JOHN^^^ ", "DOE^JOHN"},
      {"DOE^JOHN ", "DOE^JOHN"},
      {"DOE^JOHN\0"s, "DOE^JOHN"},
      {"DOE^JOHN^ ^", "DOE^JOHN"},
      {"DOE^^A", "DOE^^A"},
      {" DOE^JOHN", " DOE^JOHN"},
      {"DOE^JOHN==", "DOE^JOHN"},
      {"DOE^JOHN^^=^^", "DOE^JOHN"},
      {"DOE^JOHN=ID^^=", "DOE^JOHN=ID"},
      {"^^^", ""},
      {"Doe^John", "Doe^John"},
  };
  for (const PnCase& k : pn) EXPECT_EQ(vx::DicomPnValue(k.text), k.value) << "[" << k.text << "]";
}

TEST(PatientIdentity, OnePatientByIdAndName) {
  struct Case {
    std::string id, name, otherId, otherName;
    bool same;
  };
  // An ID on one side only means two patients, even under equal names.
  const Case cases[] = {
      {"P1234 ", "A", "P1234   ", "A ", true},
      {"P1234", "A", "P1234", "B", false},  // one ID given to two people
      {"P1234", "", "P1234\0"s, "", true},
      {"P1234", "", "P1235", "", false},
      {"P1234", "", "p1234", "", false},
      {"", "DOE^JOHN", "", "DOE^JOHN^^^", true},
      {"", "DOE^JOHN", " ", "DOE^JOHN ", true},
      {"", "DOE^JOHN", "", "doe^john", false},
      {"", "DOE^JOHN", "X", "DOE^JOHN", false},
      {"", vx::kNoPatientName, "", "  ", true},  // a name of padding is no name
      {"", vx::kNoPatientName, "", "DOE", false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(vx::SamePatient(k.id, k.name, k.otherId, k.otherName), k.same)
        << "[" << k.id << "|" << k.name << "] [" << k.otherId << "|" << k.otherName << "]";
    EXPECT_EQ(vx::SamePatient(k.otherId, k.otherName, k.id, k.name), k.same) << "either way";
  }
  vx::DicomAttributeRecord a, b;
  a.PatientID = "P1 ";
  b.PatientID = "P1";
  EXPECT_TRUE(vx::SamePatient(a, b));
}

}  // namespace
