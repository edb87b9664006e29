/*
 * Turns colour and opacity curves into INI text and back. Export builds the whole text in memory
 * and writes it in one call. Import takes a snapshot of a fixed key set from a path or from bytes,
 * lets the version pick the column order, and has ReadCurveRows split each row and add its point
 * to the caller's curve. The two readers named after a layout skip the version and go straight to
 * the rows.
 */
#include "workstation/shell/curve_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>

#include "platform/files.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace vx::tridex {
namespace {

// Values are read into a 1023-character buffer, so a longer value is cut.
constexpr std::size_t kValueBuffer = 1023;

// The limit sits just under the largest float (about 3.4e38), because the doubles checked here are
// narrowed to float afterwards: 1e39 is finite as a double but out of a float's range.
bool AllFinite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v) || std::fabs(v) > 3.0e38) return false;
  return true;
}

// The version is settled before either curve is touched, so an early return leaves both as they
// were. kRead says that the layout was known, not that points were added: a version without rows
// gives it too.
CurveImport ImportFrom(const platform::ProfileSnapshot& file, ColorTransferFunction* color,
                       OpacityTransferFunction* opacity) {
  const std::string version = file.GetString("vxView", "Version", "", kValueBuffer);
  if (version.empty()) return CurveImport::kNoVersion;
  if (version == kCurveFileOldVersion) {
    ReadCurveRows(file, CurveRowLayout::kMidpointFirst, color, opacity);
  } else if (version == kCurveFileVersion) {
    ReadCurveRows(file, CurveRowLayout::kColourFirst, color, opacity);
  } else {
    return CurveImport::kOtherVersion;
  }
  return CurveImport::kRead;
}

// The keys an import reads: the version and the rows up to the point limit, so a file whose lists
// go on far past the limit is read no further than the keys need.
const platform::ProfileKeys& CurveFileKeys() {
  // A function-local static is initialised once, even when several threads import at the same
  // time.
  static const platform::ProfileKeys keys = [] {
    std::vector<platform::ProfileKey> k;
    k.push_back({"vxView", "Version"});
    for (int i = 0; i < kCurvePointLimit; ++i)
      k.push_back({"Color", platform::Format("Color%d", i)});
    for (int i = 0; i < kCurvePointLimit; ++i)
      k.push_back({"Opacity", platform::Format("Opacity%d", i)});
    return platform::ProfileKeys(k);
  }();
  return keys;
}

platform::ProfileSnapshot ReadCurveKeys(const std::string& path) {
  return platform::ProfileSnapshot::ReadKeys(path, CurveFileKeys());
}

}  // namespace

std::vector<double> SplitCurveRow(std::string_view row, bool bracketsAsBlanks) {
  static constexpr std::string_view kWideComma = "\xEF\xBC\x8C";  // '，'
  std::vector<double> fields;
  std::string field;
  auto flush = [&] {
    fields.push_back(platform::ReadDecimalReal(field));
    field.clear();
  };
  for (std::size_t i = 0; i < row.size();) {
    // The wide comma is three bytes in UTF-8, so it is matched as a whole before the single-byte
    // tests; otherwise its bytes would land in the field's text.
    if (row.substr(i, kWideComma.size()) == kWideComma) {
      flush();
      i += kWideComma.size();
      continue;
    }
    const char c = row[i++];
    if (c == ',' || c == '/' || c == '\\') {
      flush();
    } else if (bracketsAsBlanks && (c == '(' || c == ')')) {
      field += ' ';
    } else {
      field += c;
    }
  }
  // No separator follows the last field, so it is flushed here. "130,,0.5" gives three fields, and
  // an empty row gives one.
  flush();
  return fields;
}

// The columns must stay in kColourFirst order, which import picks for the version export writes. x
// is rounded to a whole number: 129.6 with red 0.9684 starts the row as "130, 0.968".
std::string FormatColorRow(const ColorPoint& p) {
  return platform::Format("%0.0f, %0.3f,%0.3f,%0.3f,%0.3f,%0.3f", p.x, p.red, p.green, p.blue,
                          p.midpoint, p.sharpness);
}

std::string FormatOpacityRow(const OpacityPoint& p) {
  return platform::Format("%0.0f, %0.3f,%0.3f,%0.3f", p.x, p.y, p.midpoint, p.sharpness);
}

std::string CurveFileDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%y-%m-%d %H:%M:%S", &local);
  return std::string(text, n);
}

int ExportCurveFile(const std::string& path, const ColorTransferFunction* color,
                    const OpacityTransferFunction* opacity, std::string_view date) {
  // The file holds only these keys (rows of a longer earlier curve would be read back), so it
  // is written whole by the one writer: a failed write keeps the old file and makes nothing.
  std::string text = "[vxView]\nVersion=" + std::string(kCurveFileVersion) + "\nDate=";
  text.append(date);
  text += '\n';
  if (color) {
    text += "[Color]\n";
    // Keys are numbered from 0 without gaps, since reading stops at the first missing one.
    for (int i = 0; i < color->count && i < kCurvePointLimit; ++i)
      text += platform::Format("Color%d=", i) + FormatColorRow(color->points[i]) + '\n';
  }
  if (opacity) {
    text += "[Opacity]\n";
    for (int i = 0; i < opacity->count && i < kCurvePointLimit; ++i)
      text += platform::Format("Opacity%d=", i) + FormatOpacityRow(opacity->points[i]) + '\n';
  }
  return platform::WriteFileWhole(path, text.data(), text.size());
}

void ReadCurveRows(const platform::ProfileSnapshot& file, CurveRowLayout layout,
                   ColorTransferFunction* color, OpacityTransferFunction* opacity) {
  const bool old = layout == CurveRowLayout::kMidpointFirst;
  if (color) {
    // The editor writes at most kCurvePointLimit rows; a longer list is not read to its end.
    for (int i = 0; i < kCurvePointLimit; ++i) {
      const std::string row =
          file.GetString("Color", platform::Format("Color%d", i), "", kValueBuffer);
      if (row.empty()) break;
      const std::vector<double> f = SplitCurveRow(row);
      if (f.size() < 6) break;
      // Reached only when row 0 exists and is long enough, so a missing list keeps the curve's old
      // points. It comes before the finite check: an infinite value in row 0 still empties the
      // curve.
      if (i == 0) color->count = 0;
      const double x = f[0];
      // The old order is x, midpoint, sharpness, red, green, blue: "130, 1, 0.26, 0.968, 0.345,
      // 0.259" has red 0.968 in f[3] and midpoint 1 in f[1].
      const double r = old ? f[3] : f[1], g = old ? f[4] : f[2], b = old ? f[5] : f[3];
      const double mid = old ? f[1] : f[4], sharp = old ? f[2] : f[5];
      // A bad value costs only its own row, whereas a short row ends the list.
      if (!AllFinite({x, r, g, b, mid, sharp})) continue;
      color->AddPoint(float(x), float(r), float(g), float(b), float(mid), float(sharp));
    }
  }
  if (opacity) {
    for (int i = 0; i < kCurvePointLimit; ++i) {
      const std::string row =
          file.GetString("Opacity", platform::Format("Opacity%d", i), "", kValueBuffer);
      if (row.empty()) break;
      const std::vector<double> f = SplitCurveRow(row);
      if (f.size() < 4) break;
      if (i == 0) opacity->count = 0;
      const double x = f[0];
      const double y = old ? f[3] : f[1];
      const double mid = old ? f[1] : f[2], sharp = old ? f[2] : f[3];
      if (!AllFinite({x, y, mid, sharp})) continue;
      opacity->AddPoint(float(x), float(y), float(mid), float(sharp));
    }
  }
}

// The Version key is not looked at, so the caller has to know the layout; the wrong one would mix
// up the columns.
void ReadCurveFileMidpointFirst(ColorTransferFunction* color, OpacityTransferFunction* opacity,
                                const std::string& path) {
  ReadCurveRows(ReadCurveKeys(path), CurveRowLayout::kMidpointFirst, color, opacity);
}

void ReadCurveFileColourFirst(ColorTransferFunction* color, OpacityTransferFunction* opacity,
                              const std::string& path) {
  ReadCurveRows(ReadCurveKeys(path), CurveRowLayout::kColourFirst, color, opacity);
}

CurveImport ImportCurveFile(const std::string& path, ColorTransferFunction* color,
                            OpacityTransferFunction* opacity) {
  return ImportFrom(ReadCurveKeys(path), color, opacity);
}

CurveImport ImportCurveBytes(std::string_view bytes, ColorTransferFunction* color,
                             OpacityTransferFunction* opacity) {
  return ImportFrom(platform::ProfileSnapshot::KeysFromBytes(bytes, CurveFileKeys()), color,
                    opacity);
}

}  // namespace vx::tridex
