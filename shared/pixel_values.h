// How the stored samples of a DICOM image become its values and its picture, the one rule every
// reader of the suite follows (the workbench's reader and the simple viewer's alike).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx {

// True when the Photometric Interpretation `photometric` is `name` (given in capitals, as DICOM
// defines its terms), compared as a code string: leading and trailing spaces and trailing NULs
// (padding) do not count, nor does case. Every reader judges the value through this.
bool PhotometricIs(std::string_view photometric, std::string_view name);

// True for Photometric Interpretation MONOCHROME1 (PhotometricIs): its lowest value is
// shown white and its highest black. Only the picture turns over; the values stay as they are.
bool ShowsMinimumWhite(std::string_view photometric);

// Brings the samples of a frame (little-endian, 8 or 16 bits allocated) to their values in place:
// only the Bits Stored bits ending at High Bit count, moved down to bit 0 and sign-extended when
// signed; the bits around them (overlays, anything a writer left there) are dropped. Nothing
// changes when every allocated bit counts, for other Bits Allocated, or when the attributes
// contradict each other (Bits Stored 0 or above Bits Allocated, High Bit outside
// Bits Stored - 1 ... Bits Allocated - 1): such samples are taken as they are. A High Bit below
// 0 stands for a missing one, Bits Stored - 1; Bits Stored 0 or less for a missing one, all bits.
void NormaliseStoredSamples(std::uint8_t* samples, std::size_t bytes, int bitsAllocated,
                            int bitsStored, int highBit, bool isSigned);

// How wide a pixel is for its height, so that a picture is drawn at its true proportions: the
// column spacing over the row spacing of Pixel Spacing (row spacing first, as the file lists it)
// where both are positive, else Pixel Aspect Ratio's horizontal over its vertical (the file
// lists the vertical first) where both are, else 1. Kept within 1/64 ... 64, so that no
// nonsense value squeezes a picture to a line. A value of 0 or less stands for a missing one.
double PixelWidthForHeight(double rowSpacing, double columnSpacing, double vertical,
                           double horizontal);

}  // namespace vx
