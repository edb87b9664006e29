// Fixtures for the simple viewer's tests: small DICOM files written with DCMTK, the demo study,
// compressed copies made with DCMTK's and OpenJPEG's command-line tools, and the pixels those
// tools decode, to compare the viewer's decoding with.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"  // first, as DCMTK requires
#include "dcmtk/dcmdata/dctagkey.h"
#include "dcmtk/dcmdata/dcxfer.h"

namespace vx::lite::test {

// Runs a program found on PATH (or by its path) with the arguments, its output discarded;
// its exit code, or -1 when it could not run.
int Run(const std::vector<std::string>& command);

// A small image; pixels are all frames, little-endian, in the layout the attributes state.
struct TestImage {
  int rows = 4;
  int columns = 4;
  int samples = 1;
  int bitsAllocated = 16;
  int bitsStored = 0;  // 0: bits allocated
  int pixelRepresentation = 1;
  int planarConfiguration = 0;
  int frames = 1;  // written as Number of Frames when above 1
  std::string photometric = "MONOCHROME2";
  std::vector<std::uint8_t> pixels;        // empty: no pixel data element
  std::map<DcmTagKey, std::string> texts;  // further elements by tag, as strings
};

// 16-bit little-endian bytes of the values.
std::vector<std::uint8_t> Words(const std::vector<int>& values);

// Writes the image as a DICOM file (CT image storage, fixed UIDs unless given) in the syntax.
bool WriteDicom(const std::string& path, const TestImage& fixture,
                E_TransferSyntax syntax = EXS_LittleEndianExplicit);

// The first frame's pixel bytes of an uncompressed file as DCMTK reads them (little-endian).
std::vector<std::uint8_t> NativeFrame(const std::string& path);
// Every frame's pixel bytes of an uncompressed file (little-endian), in its own sample order.
std::vector<std::uint8_t> NativeFrames(const std::string& path);
// An attribute of a file as text (empty when absent).
std::string Attribute(const std::string& path, const DcmTagKey& tag);

// The demo study's CT series (size x size, `slices` files IM0001.dcm ...) under folder + "CT/".
bool MakeDemoStudy(const std::string& folder, int size, int slices);

// The compressed syntaxes the tests cover, each with the tool that makes it and the tool that
// decodes it again.
enum class Codec { kJpegLossless, kJpegBaseline, kJpegLs, kRle, kJpeg2000 };
const char* CodecName(Codec codec);
inline constexpr Codec kAllCodecs[] = {Codec::kJpegLossless, Codec::kJpegBaseline, Codec::kJpegLs,
                                       Codec::kRle, Codec::kJpeg2000};

// Compresses an uncompressed single-frame file: dcmcjpeg (lossless or baseline), dcmcjpls,
// dcmcrle, or opj_compress (lossless) with the code stream wrapped into a DICOM file here.
bool Compress(Codec codec, const std::string& in, const std::string& out);
// The first frame as the reference tool decodes it: dcmdjpeg, dcmdjpls, dcmdrle, or
// opj_decompress for the code stream inside a JPEG 2000 file. `scratch` is a folder for the
// tools' files.
std::vector<std::uint8_t> ReferenceFrame(Codec codec, const std::string& compressed,
                                         const std::string& scratch);

// Every frame as DCMTK's tool decodes it (the JPEG family and RLE), with the samples by pixel
// whatever the decoded file's planar configuration.
std::vector<std::uint8_t> ReferenceFramesByPixel(Codec codec, const std::string& compressed,
                                                 const std::string& scratch);

// The code streams of a JPEG 2000 file's pixel data, one per fragment.
std::vector<std::vector<std::uint8_t>> Fragments(const std::string& path);
// Writes the attributes of an uncompressed file with its pixel data replaced by the fragments
// (after an empty offset table), in JPEG 2000 (1.2.840.10008.1.2.4.91, or the syntax given). A
// non-empty photometric interpretation replaces the file's.
bool WrapJpeg2000(const std::string& nativePath,
                  const std::vector<std::vector<std::uint8_t>>& fragments,
                  const std::string& outPath, const std::string& photometric = "",
                  E_TransferSyntax syntax = EXS_JPEG2000);
// opj_compress of raw little-endian samples (components one after another) into a code stream.
std::vector<std::uint8_t> EncodeJpeg2000(const std::vector<std::uint8_t>& planarSamples, int width,
                                         int height, int components, int bits, bool isSigned,
                                         const std::string& scratch,
                                         const std::vector<std::string>& options = {});

// Rewrites the first fragment of a compressed file's pixel data through `damage`, saving the file
// in its own syntax at `out`; false when it has no fragment or cannot be written.
bool DamageFirstFragment(const std::string& path, const std::string& out,
                         const std::function<void(std::vector<std::uint8_t>&)>& damage);
// Where the first marker 0xFF `marker` of a JPEG stream begins; 0 when there is none.
std::size_t MarkerAt(const std::vector<std::uint8_t>& stream, std::uint8_t marker);
// Cuts a JPEG stream at 60 % of the way from its scan's start to its end and closes it with an
// end marker: a stream that ends early yet looks whole.
void CutScanShort(std::vector<std::uint8_t>& stream);

std::vector<std::uint8_t> ReadBytes(const std::string& path);
// A DICOMDIR whose one directory record holds a record type (0004,1430) whose length runs past
// its item (and past DCMTK's 4 KiB read limit) but not past the file: DCMTK throws
// std::out_of_range reading it.
std::vector<std::uint8_t> DicomDirWithRunawayRecordType();
bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace vx::lite::test
