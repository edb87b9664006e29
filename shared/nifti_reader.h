// Reader of one NIfTI-1 (or ANALYZE) file held wholly in memory: analyses the
// 348-byte header and the header extensions, optionally writes a readable
// report of every header field, then hands out the voxel data slice by slice.
//
// The file may come from anywhere, so every header field is treated as
// hostile: all offsets and sizes are checked in 64-bit arithmetic against the
// file image, and nothing is read outside it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/messages.h"
#include "shared/buffers.h"

namespace vx {

class NiftiReader {
 public:
  static constexpr std::int32_t kHeaderSize = 348;

  GrowArray<std::uint8_t> fileImage;     // the whole file; count is its length
  std::int32_t reportOn = 0;             // 0: no report lines, no message
  std::string reportText;                // UTF-8
  const std::uint8_t* header = nullptr;  // start of fileImage once it holds 348 bytes
  std::int32_t dataOffset = 0;           // where the extensions end (352 without any)
  std::int32_t readCursor = 0;           // file offset of the next slice; set by the caller

  NiftiReader() = default;
  NiftiReader(const NiftiReader&) = delete;  // header points into our own image
  NiftiReader& operator=(const NiftiReader&) = delete;

  // The window sent `message` (wParam 0, lParam 0) after each Open while the
  // report is on; the owner program names the number (the 3D workstation's
  // WM_NIFTI_REPORT_READY). Inline so that code which never sets one does not
  // pull in the message layer.
  void SetReportWindow(platform::MessageTarget* window, std::uint32_t message) {
    reportWindow_ = window;
    reportMessage_ = message;
    notify_ = window ? &SendReportReady : nullptr;
  }
  platform::MessageTarget* ReportWindow() const { return reportWindow_; }

  // 0, or -1 when the file cannot be opened or read (report text
  // "<path> 打开失败"). Files longer than 2^31-1 bytes cannot be held.
  std::int32_t Open(const std::string& path);
  // 0, or -1 for an empty file image.
  std::int32_t Analyse();
  // 0 after the report, -3 with the report off (header set all the same),
  // -2 when the file is shorter than the header.
  std::int32_t DumpHeader();
  // Extensions walked (0 when none), -1 file shorter than 352 bytes, -2 an
  // extension header cut off or malformed, -3 an extension past the end.
  std::int32_t ReadExtensions();
  // Copies the slice at readCursor into `out` and returns the advanced
  // cursor, or -1 (out untouched) when there is no header, the slice size
  // is not positive or the file ends before the slice does.
  std::int32_t ReadVolumeData(GrowArray<std::uint8_t>& out);
  // Frees the file image and the report text; the header is gone with them.
  void Free();

  // Header fields the importers read; 0 without a header. i in 0..7.
  std::int16_t Dim(int i) const;
  std::int16_t Datatype() const;

 private:
  static void SendReportReady(platform::MessageTarget* window, std::uint32_t message) {
    platform::SendMessage(window, message, 0, 0);
  }
  void Append(const std::string& text);
  void NotifyReportReady();

  platform::MessageTarget* reportWindow_ = nullptr;
  std::uint32_t reportMessage_ = 0;
  void (*notify_)(platform::MessageTarget*, std::uint32_t) = nullptr;
};

}  // namespace vx
