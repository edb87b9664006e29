// The date coding of the suite's file versions, shared by the launcher (which compares installed
// programs with what the update site or a LAN share offers) and the workbench.
//
// Every program is stamped a.b.c.d where c is the year minus 2020 and d is 2000 plus the month
// and day as MMDD: 1.0.2.3118 stands for 2022-11-18, date value 20221118. Files whose parts do
// not follow the coding still yield a date value by the same arithmetic (a large third part gives
// a value far above any date).
//
// Plain functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/version.h"

namespace vx {

struct DateVersion {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t year = 0;
  std::int32_t monthDay = 0;

  // year × 10000 + monthDay; 0 for a record nothing filled.
  std::int32_t DateValue() const { return year * 10000 + monthDay; }
  bool operator==(const DateVersion&) const = default;
};

// The date reading of a four-part file version.
DateVersion DateVersionOf(const platform::FileVersion& version);

// Reads the version marker of the file (platform::ReadFileVersion, never running it) into *out.
// 0 when read; -2 when the file is missing, unreadable or carries no marker (*out unchanged).
int ReadFileDateVersion(const std::string& path, DateVersion* out);

// A decimal date text as the C library's strtol reads it (leading blanks and a sign accepted,
// conversion stops at the first other character, no digits give 0), held to 32 bits.
std::int32_t DateValueOfText(std::string_view text);

// Fills year = v / 10000 and monthDay = v % 10000 (remainder with the sign of v) for the value v
// of the text; a text whose value is 0 leaves the record unchanged.
void SplitDateVersion(DateVersion* out, std::string_view text);

// "YYYYMMDD" as "%d%04d" from year and monthDay, a negative monthDay taken as 101: the date part
// of a backup's name. A zeroed record gives "00000".
std::string BackupDateText(const DateVersion& version);

}  // namespace vx
