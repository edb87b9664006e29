// The workbench's small shared helpers: text conversion and formatting, paths, folders and
// files, texts from the program's resources, the outside image converter, system queries, and
// plane and space geometry. No windows: the drawing routines and the view cursors are in
// shared/utility_draw.h.
//
// Failures are silent: a helper that cannot do its work leaves its output empty or unchanged and
// returns its failure value. Texts are UTF-8; paths use "/" and a folder keeps its trailing "/".
// Matrices are 4x4 floats in column-major order (element n: row n % 4, column n / 4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "shared/buffers.h"

namespace vx {

// ---- text conversion and formatting ----------------------------------------------------------

// The C library's decimal conversion: leading blanks skipped, an optional sign, digits up to the
// first non-digit, 0 when no digit comes first, clamped to the signed 32-bit range.
std::int32_t TextToInt(std::string_view text);

// Empties `parts`, then appends the pieces between separators in order; empty pieces are kept
// (",a,," gives "", "a", "", ""; an empty text gives one empty piece).
void SplitToArray(std::vector<std::string>& parts, std::string_view text, char separator);

// Bytes from the ANSI code page (UTF-8, else GB18030) into `out`, which ends at the first zero
// character. count -1: up to and including the first zero byte. Null bytes or count 0 give an
// empty text and 0. Result: the number of UTF-16 units the conversion produced (with -1 the
// terminator counts).
int AnsiToString(const char* bytes, std::string& out, int count);

// The text with its terminating zero into `buffer`. When it fits, the result is its length
// including the zero; otherwise the buffer gets as many whole characters as fit in size - 1 bytes
// and a zero byte, and the result is `size`. A null buffer or a size below 1 writes nothing and
// gives 0. ANSI text is UTF-8 here, so both write the same bytes.
int StringToAnsi(std::string_view text, char* buffer, int size);
int StringToUtf8(std::string_view text, char* buffer, int size);

// Replaces every occurrence of one character by another; the number replaced.
int ReplaceChar(std::string& text, char32_t oldChar, char32_t newChar);

// "20210305", "2021-3-5", "2021 3 5" -> "2021/03/05"; anything else stays as it is.
void NormalizeDateText(std::string& text);
// "093005", "093005.123", "9 30 5" -> "09:30:05"; anything else stays as it is.
void NormalizeTimeText(std::string& text);

// A decimal byte count as "%dGB", "%dMB", "%dKB" or "%dB" (1024 -> "1024B", 1025 -> "1KB").
std::string FormatSizeText(std::string_view byteCount);
// The local date `days` days from `now` as "%d.%02d.%02d" (2022.03.05).
std::string FormatDateAfterDays(int days, std::time_t now = std::time(nullptr));
// The local date of `now` (today) as "%d%02d%02d" (20220305).
std::string FormatToday(std::time_t now = std::time(nullptr));

// ---- paths, folders and files ----------------------------------------------------------------

// The system's limits on a path: at most 4095 bytes in all (PATH_MAX with its terminating zero)
// and at most 255 bytes for each name between slashes (NAME_MAX).
inline constexpr std::size_t kMaxPathBytes = 4095;
inline constexpr std::size_t kMaxNameBytes = 255;
// Empty when the path keeps within those limits; otherwise why it does not, for a message.
std::string PathLimitError(std::string_view path);

// The four path splitters below take a path whole, however long, and never cut it. A path
// beyond the limits names no file: every part comes back empty (PathLimitError tells why).
// The folder of a path with its trailing "/" ("/a/b.dcm" -> "/a/"); empty for a bare name.
std::string GetFileFolder(std::string_view path);
// Name and extension ("b.dcm").
std::string GetFileNameWithExt(std::string_view path);
// Name without extension ("b").
std::string GetFileName(std::string_view path);
// The extension with its dot (".dcm"); empty when there is none.
std::string GetFileExtension(std::string_view path);
// The program's folder with its trailing "/".
std::string GetExeFolder();

// True when an entry of that name exists (file, folder or link).
bool FileExists(const std::string& path);
// True when a folder of that name exists; one trailing "/" is ignored.
bool FolderExists(const std::string& path);

// Creates the folder and any missing parents.
void CreateFolderTree(const std::string& path);
// Deletes the folder with everything in it. Paths of three characters or fewer are refused.
// Links inside are removed as links, never followed.
void DeleteFolderTree(const std::string& path);
// Deletes everything inside the folder except the sub-folders whose full path (folder, "/",
// name) equals an entry of `keep` without regard to case. The folder itself stays.
void DeleteFolderContentsExcept(const std::string& folder, const std::vector<std::string>& keep);

// Copies the bytes of a non-empty source over the target. False when nothing was written.
bool CopyFileData(const std::string& source, const std::string& target);
// Copies a regular file to a target that must not exist yet (nor a link in its place); a failed
// copy leaves no partial file. False when nothing was copied.
bool CopyFileNoOverwrite(const std::string& source, const std::string& target);
// Creates or truncates the file and writes the bytes. False when it cannot be written.
bool WriteFileBytes(const std::string& path, const void* bytes, std::int64_t count);
// A 32-bit bottom-up BMP: 14-byte file header, 40-byte information header, then the pixels as
// given (width * 4 bytes per row, no padding). False when nothing was written.
bool SaveBitmap32(const std::string& path, const void* pixels, int width, int height);

// Free bytes available to us on the volume holding `path`; -1 when the query fails.
std::int64_t GetDiskFreeBytes(const std::string& path);

// ---- texts from the program's resources ------------------------------------------------------

// The release date and time ("2022.03.14 17:30:24") in a static 8192-byte buffer, refilled at
// every call; empty when the text is missing. Valid until the next call.
const char* LoadBuildTimeText();
// The terms of use shown at first start; empty when the text is missing.
void LoadAgreementText(std::string& out);

// ---- outside image converter -----------------------------------------------------------------

// The optional converter "daZoduDed" in the program folder.
bool IsZoomOutToolPresent();
// Starts it hidden with the argument (the path of a BMP file just written), not waiting for it.
// Nothing happens when the tool is missing.
void StartZoomOutTool(const std::string& argument);

// ---- system queries --------------------------------------------------------------------------

// What a Windows version query reports; the code table of GetOsVersionCode is applied to it.
struct OsVersionFacts {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  int platformId = 2;         // 0 Win32s, 1 the 9x platform, 2 NT
  bool workstation = true;    // product type workstation (else server)
  bool x64Processor = false;  // AMD64
  bool serverR2 = false;      // SM_SERVERR2 non-zero
};
int OsVersionCodeFor(const OsVersionFacts& facts);
// The code of the version we stand in for: Windows 10 workstation (17), as platform::Display
// reports version 10 here.
int GetOsVersionCode();

// 1 when the .NET Framework 4 is installed, else 0 (never here).
int IsDotNet4Installed();

// The first local IPv4 address (not loopback) as "a.b.c.d" into `out`; false with an empty
// `out` when the host has none.
bool ReadLocalIpAddress(std::string& out);

// ---- geometry --------------------------------------------------------------------------------

// Direction angle of to - from in radians, in [0, 2*pi); screen y grows downwards.
float VectorAngle(platform::Point from, platform::Point to);
// The same for x and y of space points.
float VectorAngleF(const Point3& from, const Point3& to);

// True when the point lies inside the convex polygon (vertices in clockwise screen order).
// Fewer than three vertices contain nothing.
bool IsPointInConvexPolygon(platform::Point p, const platform::Point* vertices, int count);

// Squared distance from P to the segment A-B, the foot rounded to whole pixels.
float SquaredDistancePointToSegment(platform::Point a, platform::Point b, platform::Point p);
// The foot of the perpendicular from P on the line through A and B (A when A equals B).
void ProjectPointOntoLine(platform::Point& out, platform::Point p, platform::Point a,
                          platform::Point b);

// Samples the cubic curve from p0 (controls p1, p2) to p3 at t = 0, step, 2 * step, ... below 1
// into `out` (the end point is not written). Nothing when a point or `out` is missing or the step
// is not in (0, 1]. Returns the number of points written: exactly c for step 1 / c.
int SampleCubicBezier(const Point3& p0, const Point3* p1, const Point3* p3, const Point3* p2,
                      float step, Point3* out);

// Signed area of a planar polygon in space (negative for a convex polygon in either order).
float PolygonArea3D(const Point3* points, int count);
// Signed shoelace area of the points' x and y after the matrix.
float ProjectedPolygonArea(const Point3* points, int count, const float* matrix);
// Identity with columns 0..2 = row direction, column direction and their cross product, each
// normalised. Returns the cross product's length before normalising (0: parallel directions).
float BuildOrientationMatrix(float* out, const float* cosines);
// Rotation about C (about the z axis) that turns A's direction into B's.
void MakeRotationAboutPoint(float* out, const Point3& c, const Point3& a, const Point3& b);
// Scales a w x h image uniformly (by the fitting scale times `factor`) and centres it on W x H.
void MakeFitMatrix(float* out, int w, int h, int targetW, int targetH, float factor);
// Copies the source's pixels into the target at (x, y), clipped to the target.
void BlitImage(DibBuffer& target, const DibBuffer& source, int x, int y);

}  // namespace vx
