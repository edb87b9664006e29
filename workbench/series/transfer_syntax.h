// The transfer syntaxes the workbench knows, by the small code used everywhere
// (the reader, the series model, the batch hand-off and the series views).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vx {

struct TransferSyntaxRow {
  std::int32_t code;         // equal to the row's position
  const char* uid;           // ASCII
  const char* displayName;   // shown in the series views
  const char* standardName;  // for reference only
};

inline constexpr int kTransferSyntaxCount = 42;

// Shown for a code outside the table (a series without a known syntax).
inline constexpr char kBadTransferSyntaxName[] = "错误的传输语法";

extern const std::array<TransferSyntaxRow, kTransferSyntaxCount> TransferSyntaxTable;

// The row's display name for codes 0 ... 41, kBadTransferSyntaxName otherwise.
const char* TransferSyntaxDisplayName(std::int32_t code);

// Code of the first row, in table order, whose UID begins with `prefix`; an
// empty prefix matches the first row. -1 when no row matches.
std::int32_t MatchTransferSyntaxPrefix(std::string_view prefix);

// The compressed syntaxes the simple viewer decodes for the workbench (with
// DCMTK's decoders): JPEG baseline, extended, spectral selection,
// progressive, lossless (process 14 and its first-order form), JPEG-LS
// lossless and near-lossless, and RLE. The workbench shows such a series
// once the decoded pixels are back.
bool IsDecodedBySimpleViewer(std::int32_t code);

// The syntaxes the workbench shows: native pixels (codes 0 to 3), JPEG 2000
// (24 and 25, decoded by the reader itself) and those of
// IsDecodedBySimpleViewer.
bool IsDisplayableSyntax(std::int32_t code);

}  // namespace vx
