/*
 * Maps small integer codes to DICOM transfer syntaxes and answers which of them can be shown. One
 * constant table carries the data: a UID is turned into a code by scanning it from the top, and
 * the code then serves as an index back into it. The display checks don't read the table; they
 * compare literal codes, so they rely on its row order staying as it is. Nothing here changes
 * after start-up, so calls may come in any order and from several threads.
 */
#include "workbench/series/transfer_syntax.h"

namespace vx {

// Row n must hold code n, because lookups index by position while the prefix search returns the
// stored code. New rows belong at the end together with a larger kTransferSyntaxCount: too many
// rows fail to compile, but too few leave null UIDs that the prefix search would read. Display
// names are not unique (24 and 26 share one, as do 25 and 27), so a name cannot be turned back
// into a code. The header's extern declaration gives this constexpr array external linkage.
constexpr std::array<TransferSyntaxRow, kTransferSyntaxCount> TransferSyntaxTable = {{
    {0, "1.2.840.10008.1.2", "隐藏VR的小端模式[D]", "Implicit VR Little Endian"},
    {1, "1.2.840.10008.1.2.1", "显式VR的小端模式", "Explicit VR Little Endian"},
    {2, "1.2.840.10008.1.2.1.99", "压缩显示VR的小端模式", "Deflated Explicit VR Little Endian"},
    {3, "1.2.840.10008.1.2.2", "显式VR的大端模式（废弃）", "Explicit VR Big Endian (Retired)"},
    {4, "1.2.840.10008.1.2.4.50", "8bit的JPEG[D]", "JPEG Baseline (Process 1)"},
    {5, "1.2.840.10008.1.2.4.51", "10bit有损JPEG.2&4[D]", "JPEG Extended (Process 2 & 4)"},
    {6, "1.2.840.10008.1.2.4.52", "JPEG.3&5（废弃）", "JPEG Extended (Process 3 & 5) (Retired)"},
    {7, "1.2.840.10008.1.2.4.53", "非层次光谱选择JPEG.6&8（废弃）",
     "JPEG Spectral Selection, Non-Hierarchical (Process 6 & 8) (Retired)"},
    {8, "1.2.840.10008.1.2.4.54", "非层次光谱选择JPEG.7&9（废弃）",
     "JPEG Spectral Selection, Non-Hierarchical (Process 7 & 9) (Retired)"},
    {9, "1.2.840.10008.1.2.4.55", "非层次全进程法JPEG.10&12（废弃）",
     "JPEG Full Progression, Non-Hierarchical (Process 10 & 12) (Retired)"},
    {10, "1.2.840.10008.1.2.4.56", "非层次全进程法JPEG.11&13（废弃）",
     "JPEG Full Progression, Non-Hierarchical (Process 11 & 13) (Retired)"},
    {11, "1.2.840.10008.1.2.4.57", "非层次无损JPEG.14",
     "JPEG Lossless, Non-Hierarchical (Process 14)"},
    {12, "1.2.840.10008.1.2.4.58", "非层次无损JPEG.15",
     "JPEG Lossless, Non-Hierarchical (Process 15) (Retired)"},
    {13, "1.2.840.10008.1.2.4.59", "层次JPEG.16&18（废弃）",
     "JPEG Extended, Hierarchical (Process 16 & 18) (Retired)"},
    {14, "1.2.840.10008.1.2.4.60", "层次JPEG.17&19（废弃）",
     "JPEG Extended, Hierarchical (Process 17 & 19) (Retired)"},
    {15, "1.2.840.10008.1.2.4.61", "层次光谱选择JPEG.20&22（废弃）",
     "JPEG Spectral Selection, Hierarchical (Process 20 & 22) (Retired)"},
    {16, "1.2.840.10008.1.2.4.62", "层次光谱选择JPEG.21&23（废弃）",
     "JPEG Spectral Selection, Hierarchical (Process 21 & 23) (Retired)"},
    {17, "1.2.840.10008.1.2.4.63", "层次全进程JPEG.24&26（废弃）",
     "JPEG Full Progression, Hierarchical (Process 24 & 26) (Retired)"},
    {18, "1.2.840.10008.1.2.4.64", "层次全进程JPEG.25&27（废弃）",
     "JPEG Full Progression, Hierarchical (Process 25 & 27) (Retired)"},
    {19, "1.2.840.10008.1.2.4.65", "层次无损JPEG.28（废弃）",
     "JPEG Lossless, Hierarchical (Process 28) (Retired)"},
    {20, "1.2.840.10008.1.2.4.66", "层次无损JPEG.29（废弃）",
     "JPEG Lossless, Hierarchical (Process 29) (Retired)"},
    {21, "1.2.840.10008.1.2.4.70", "非层次无损JPEG[D]",
     "JPEG Lossless, Non-Hierarchical, First-Order Prediction (Process 14 [Selection Value 1])"},
    {22, "1.2.840.10008.1.2.4.80", "JPEG-LS无损压缩", "JPEG-LS Lossless Image Compression"},
    {23, "1.2.840.10008.1.2.4.81", "有损（接近无损）JPEG-LS",
     "JPEG-LS Lossy (Near-Lossless) Image Compression"},
    {24, "1.2.840.10008.1.2.4.90", "无损JPEG2000", "JPEG 2000 Image Compression (Lossless Only)"},
    {25, "1.2.840.10008.1.2.4.91", "JPEG2000", "JPEG 2000 Image Compression"},
    {26, "1.2.840.10008.1.2.4.92", "无损JPEG2000",
     "JPEG 2000 Part 2 Multi-component Image Compression (Lossless Only)"},
    {27, "1.2.840.10008.1.2.4.93", "JPEG2000",
     "JPEG 2000 Part 2 Multi-component Image Compression"},
    {28, "1.2.840.10008.1.2.4.94", "参考JPIP", "JPIP Referenced"},
    {29, "1.2.840.10008.1.2.4.95", "参考压缩JPIP", "JPIP Referenced Deflate"},
    {30, "1.2.840.10008.1.2.4.100", "主流MPEG2", "MPEG2 Main Profile / Main Level"},
    {31, "1.2.840.10008.1.2.4.101", "高级MPEG2", "MPEG2 Main Profile / High Level"},
    {32, "1.2.840.10008.1.2.4.102", "MPEG-4 AVC/H.264 ",
     "MPEG-4 AVC/H.264 High Profile / Level 4.1"},
    {33, "1.2.840.10008.1.2.4.103", "高级MPEG-4 AVC/H.264 ",
     "MPEG-4 AVC/H.264 BD-compatible High Profile / Level 4.1"},
    {34, "1.2.840.10008.1.2.4.104", "2D视频MPEG-4 AVC/H.264 ",
     "MPEG-4 AVC/H.264 High Profile / Level 4.2 For 2D Video"},
    {35, "1.2.840.10008.1.2.4.105", "3D视频MPEG-4 AVC/H.264 ",
     "MPEG-4 AVC/H.264 High Profile / Level 4.2 For 3D Video"},
    {36, "1.2.840.10008.1.2.4.106", "立体声MPEG-4 AVC/H.264 ",
     "MPEG-4 AVC/H.264 Stereo High Profile / Level 4.2"},
    {37, "1.2.840.10008.1.2.4.107", "主流HEVC/H.265", "HEVC/H.265 Main Profile / Level 5.1"},
    {38, "1.2.840.10008.1.2.4.108", "主流10 HEVC/H.265", "HEVC/H.265 Main 10 Profile / Level 5.1"},
    {39, "1.2.840.10008.1.2.5", "无损RLE", "RLE Lossless"},
    {40, "1.2.840.10008.1.2.6.1", "RFC 2557（废弃）", "RFC 2557 MIME encapsulation (Retired)"},
    {41, "1.2.840.10008.1.2.6.2", "XML编码（废弃）", "XML Encoding (Retired)"},
}};

const char* TransferSyntaxDisplayName(std::int32_t code) {
  // Must come before the cast, which would turn -1 into a huge index. The -1 of a failed prefix
  // search therefore ends as the fallback name, as does 42.
  if (code < 0 || code >= kTransferSyntaxCount) return kBadTransferSyntaxName;
  return TransferSyntaxTable[static_cast<std::size_t>(code)].displayName;
}

// Inserting or moving a table row would silently change what these labels mean.
bool IsDecodedBySimpleViewer(std::int32_t code) {
  switch (code) {
    case 4:   // .50 baseline
    case 5:   // .51 extended
    // Neighbouring codes differ here: 7 (.53) and 9 (.55) are accepted, while 8 (.54) and 10 (.56)
    // fall to the default.
    case 7:   // .53 spectral selection
    case 9:   // .55 progressive
    case 11:  // .57 lossless, process 14
    case 21:  // .70 lossless, first-order prediction
    case 22:  // .80 JPEG-LS lossless
    case 23:  // .81 JPEG-LS near-lossless
    case 39:  // RLE
      return true;
    default: return false;
  }
}

bool IsDisplayableSyntax(std::int32_t code) {
  // The lower bound keeps -1 out. Code 26 is refused although it shares its display name with 24.
  return (code >= 0 && code <= 3) || code == 24 || code == 25 || IsDecodedBySimpleViewer(code);
}

std::int32_t MatchTransferSyntaxPrefix(std::string_view prefix) {
  for (const TransferSyntaxRow& row : TransferSyntaxTable) {
    // A UID that begins another stands before it, so a complete UID finds its own row:
    // "1.2.840.10008.1.2.1" gives 1, not 2 (.1.99). A cut-off one gives the earliest candidate:
    // "1.2.840.10008.1.2.4.10" gives 30. Trailing padding, even a NUL counted in the view,
    // prevents a match.
    if (std::string_view(row.uid).starts_with(prefix)) return row.code;
  }
  return -1;
}

}  // namespace vx
