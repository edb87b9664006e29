// The curve file of the transfer-function editor: an INI file with [vxView] (Version, Date),
// [Color] (Color0, Color1, ... one colour point each) and [Opacity] (Opacity0, ...). Export writes
// Version 20190610 ("x, r,g,b,midpoint,sharpness" and "x, opacity,midpoint,sharpness"); import
// also reads the older 20190508, whose rows put midpoint and sharpness right after x.
//
// Reading a list: a missing or empty key, or a row with too few fields, ends it; the curve is
// emptied at the first row that has enough fields; every point goes in through AddPoint, so the
// curve ends up in x order, a point within 0.001 of one already read replaces it and refused
// points (midpoint or sharpness outside 0..1, a 65th point) are dropped. A point with a value
// that is not a finite number is dropped as well: it would poison every table sampled from the
// curve. Ranges are not recomputed.
//
// Contract: any thread, no shared state; Qt-free. Files are read and written through
// platform::Profile (a file that is not a regular file reads as empty); an import reads only the
// keys it needs (the version and the rows up to the point limit) and no further into the file
// than they lie, so a file whose lists run on for megabytes costs what its head costs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "workstation/render/transfer_function.h"

namespace platform {
class ProfileSnapshot;
}

namespace vx::tridex {

inline constexpr std::string_view kCurveFileVersion = "20190610";
inline constexpr std::string_view kCurveFileOldVersion = "20190508";

enum class CurveRowLayout {
  kColourFirst,    // 20190610
  kMidpointFirst,  // 20190508
};

// The numbers of a row: ',', '，', '/' and '\' separate; empty fields count; a field that does
// not start with a decimal number reads as 0. With bracketsAsBlanks '(' and ')' are blanks (the
// editor's edit box shows the colour in brackets).
std::vector<double> SplitCurveRow(std::string_view row, bool bracketsAsBlanks = false);

// The rows as export writes them.
std::string FormatColorRow(const ColorPoint& p);
std::string FormatOpacityRow(const OpacityPoint& p);

// "%y-%m-%d %H:%M:%S" of the local time now.
std::string CurveFileDateNow();

// Replaces the file at path with Version, Date and the points of the curves given (a null curve
// writes no section). 0, or the errno when the file could not be written; an earlier file is
// then kept and nothing is left beside it.
int ExportCurveFile(const std::string& path, const ColorTransferFunction* color,
                    const OpacityTransferFunction* opacity, std::string_view date);

// Reads the [Color] list into color and the [Opacity] list into opacity (either may be null).
void ReadCurveRows(const platform::ProfileSnapshot& file, CurveRowLayout layout,
                   ColorTransferFunction* color, OpacityTransferFunction* opacity);
void ReadCurveFileMidpointFirst(ColorTransferFunction* color, OpacityTransferFunction* opacity,
                                const std::string& path);
void ReadCurveFileColourFirst(ColorTransferFunction* color, OpacityTransferFunction* opacity,
                              const std::string& path);

enum class CurveImport {
  kNoVersion,     // no Version value (or no file): nothing else happens
  kOtherVersion,  // a Version the reader does not know: no curve changed
  kRead,          // the lists were read
};

// Reads the Version and then the lists by its layout.
CurveImport ImportCurveFile(const std::string& path, ColorTransferFunction* color,
                            OpacityTransferFunction* opacity);
// The same for a file's bytes.
CurveImport ImportCurveBytes(std::string_view bytes, ColorTransferFunction* color,
                             OpacityTransferFunction* opacity);

}  // namespace vx::tridex
