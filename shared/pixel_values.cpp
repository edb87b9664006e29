/*
 * Prepares stored pixel data for display: it interprets the photometric name, turns packed samples
 * into plain values in place, and derives the pixel's aspect ratio. NormaliseStoredSamples checks
 * the bit layout and then picks the 8-bit or 16-bit form of Normalise, which relies on that check
 * for valid shift counts. The functions keep no state between calls.
 */
#include "shared/pixel_values.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

// The value of a sample whose stored bits end at `high` (bit `high` of `bits` allocated ones):
// shifted up to the word's top, then down by an arithmetic or logical shift.
template <class Word, class Signed>
void Normalise(std::uint8_t* samples, std::size_t count, int stored, int high, bool isSigned) {
  constexpr int kBits = static_cast<int>(sizeof(Word)) * 8;
  // With 12 stored bits and high bit 11 in a 16-bit word, both shifts are 4: 0x0FFF becomes
  // 0xFFF0, then 0xFFFF (-1) if signed or 0x0FFF if unsigned.
  const int up = kBits - 1 - high;
  const int down = kBits - stored;
  for (std::size_t i = 0; i < count; ++i) {
    // Little-endian bytes on any machine.
    Word w = samples[i * sizeof(Word)];
    if constexpr (sizeof(Word) == 2) w = static_cast<Word>(w | samples[2 * i + 1] << 8);
    // The cast back to Word discards bits above the high bit.
    const auto top = static_cast<Word>(w << up);
    const Word value = isSigned ? static_cast<Word>(static_cast<Signed>(top) >> down)
                                : static_cast<Word>(top >> down);
    samples[i * sizeof(Word)] = static_cast<std::uint8_t>(value & 0xFF);
    if constexpr (sizeof(Word) == 2) samples[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
}

}  // namespace

bool PhotometricIs(std::string_view photometric, std::string_view name) {
  // Padding spaces and zero bytes at the end do not count.
  while (!photometric.empty() && (photometric.back() == ' ' || photometric.back() == '\0'))
    photometric.remove_suffix(1);
  while (!photometric.empty() && photometric.front() == ' ') photometric.remove_prefix(1);
  if (photometric.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = photometric[i];
    // Only the photometric text is folded, so name must be given in upper case.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != name[i]) return false;
  }
  return true;
}

bool ShowsMinimumWhite(std::string_view photometric) {
  return PhotometricIs(photometric, "MONOCHROME1");
}

void NormaliseStoredSamples(std::uint8_t* samples, std::size_t bytes, int bitsAllocated,
                            int bitsStored, int highBit, bool isSigned) {
  if (samples == nullptr || (bitsAllocated != 8 && bitsAllocated != 16)) return;
  // Missing values get defaults: all bits stored, and the high bit just above the lowest ones.
  if (bitsStored <= 0) bitsStored = bitsAllocated;
  if (highBit < 0) highBit = bitsStored - 1;
  if (bitsStored > bitsAllocated || highBit < bitsStored - 1 || highBit >= bitsAllocated) return;
  // Every bit counts: the samples are their values already.
  if (bitsStored == bitsAllocated) return;
  if (bitsAllocated == 8)
    Normalise<std::uint8_t, std::int8_t>(samples, bytes, bitsStored, highBit, isSigned);
  else
    Normalise<std::uint16_t, std::int16_t>(samples, bytes / 2, bitsStored, highBit, isSigned);
}

double PixelWidthForHeight(double rowSpacing, double columnSpacing, double vertical,
                           double horizontal) {
  double ratio = 1.0;
  // Spacings take precedence over the aspect pair; a row spacing of 0.5 and a column spacing of
  // 1.0 give 2.
  if (rowSpacing > 0 && columnSpacing > 0 && std::isfinite(rowSpacing) &&
      std::isfinite(columnSpacing))
    ratio = columnSpacing / rowSpacing;
  else if (vertical > 0 && horizontal > 0 && std::isfinite(vertical) && std::isfinite(horizontal))
    ratio = horizontal / vertical;
  // Dividing two finite numbers can still overflow to infinity.
  if (!std::isfinite(ratio)) return 1.0;
  return std::clamp(ratio, 1.0 / 64, 64.0);
}

}  // namespace vx
