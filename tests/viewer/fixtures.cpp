/*
 * Makes the DICOM files the viewer tests open, and the pixel bytes they compare with. WriteDicom
 * turns a TestImage into an uncompressed file, Compress makes an encoded one from it with the
 * DCMTK and OpenJPEG command-line tools, and ReferenceFrame decodes that with the same tool
 * families. DICOM has no OpenJPEG tool of its own here, so JPEG 2000 goes through PlanarSamples,
 * EncodeJpeg2000 and WrapJpeg2000 on the way in and Fragments on the way out. Steps hand data on
 * through files named from a caller's prefix. A tool that fails or a file that does not load comes
 * back as false or an empty vector.
 */
#include "tests/viewer/fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "viewer/jpeg2000_codec.h"

// POSIX leaves this declaration to the program; Run hands it to the child, which so inherits the
// test's environment.
extern char** environ;

namespace vx::lite::test {

// Starts the program directly, without a shell, so spaces or quotes in a path need no escaping.
// Gives the exit status (0 to 255), or -1 when the program did not start or was ended by a signal.
// The command must hold at least the program's name.
int Run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  // The pointers borrow the strings of `command`, which outlives the call; the cast only meets the
  // signature of posix_spawnp, which does not write to them.
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 1 and 2 go to /dev/null so that the tools' messages do not mix with the test's
  // output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // The p variant searches PATH for a bare name such as "dcmcjpeg". It returns an error number
  // instead of setting errno, hence the test against 0.
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Keeps the low 16 bits of each value, low byte first: 1064 (0x0428) becomes 28 04, and -1024
// becomes 00 FC, its two's complement. Signed and unsigned images can therefore share it.
std::vector<std::uint8_t> Words(const std::vector<int>& values) {
  std::vector<std::uint8_t> out;
  for (int v : values) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  }
  return out;
}

// The UIDs are fixed, so two files written here count as the same instance. An empty `pixels`
// gives a file without Pixel Data.
bool WriteDicom(const std::string& path, const TestImage& fixture, E_TransferSyntax syntax) {
  DcmFileFormat file;
  DcmDataset& d = *file.getDataset();
  d.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
  d.putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.10.1234.1");
  d.putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.10.1234.2");
  d.putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.10.1234.3");
  d.putAndInsertString(DCM_Modality, "CT");
  d.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(fixture.rows));
  d.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(fixture.columns));
  d.putAndInsertUint16(DCM_SamplesPerPixel, static_cast<Uint16>(fixture.samples));
  d.putAndInsertString(DCM_PhotometricInterpretation, fixture.photometric.c_str());
  d.putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(fixture.bitsAllocated));
  // A bitsStored of 0 means every allocated bit is used. The high bit follows from it: 12 stored
  // bits give high bit 11.
  const int stored = fixture.bitsStored > 0 ? fixture.bitsStored : fixture.bitsAllocated;
  d.putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(stored));
  d.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(stored - 1));
  d.putAndInsertUint16(DCM_PixelRepresentation, static_cast<Uint16>(fixture.pixelRepresentation));
  if (fixture.samples > 1)
    d.putAndInsertUint16(DCM_PlanarConfiguration, static_cast<Uint16>(fixture.planarConfiguration));
  if (fixture.frames > 1)
    d.putAndInsertString(DCM_NumberOfFrames, std::to_string(fixture.frames).c_str());
  // Comes after the fixed attributes, so a text for one of their tags replaces the value set
  // above.
  for (const auto& [tag, text] : fixture.texts) d.putAndInsertString(tag, text.c_str());
  if (!fixture.pixels.empty()) {
    // DCMTK takes wide samples as words in the host's order and swaps them itself when the
    // transfer syntax asks for it. The bytes are therefore joined first: 28 04 becomes 0x0428 on
    // any host.
    if (fixture.bitsAllocated > 8) {
      std::vector<Uint16> words(fixture.pixels.size() / 2);
      for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<Uint16>(fixture.pixels[2 * i] | fixture.pixels[2 * i + 1] << 8);
      d.putAndInsertUint16Array(DCM_PixelData, words.data(),
                                static_cast<unsigned long>(words.size()));
    } else {
      d.putAndInsertUint8Array(DCM_PixelData, fixture.pixels.data(),
                               static_cast<unsigned long>(fixture.pixels.size()));
    }
  }
  return file.saveFile(path.c_str(), syntax).good();
}

namespace {

// The first `most` bytes of the file's native pixel data as stored, 16-bit words in the host's
// order (all of it when `most` is 0); empty when it is absent or shorter.
std::vector<std::uint8_t> PixelBytes(DcmDataset& d, std::size_t most) {
  Uint16 bits = 16;
  d.findAndGetUint16(DCM_BitsAllocated, bits);
  DcmElement* e = nullptr;
  if (d.findAndGetElement(DCM_PixelData, e).bad()) return {};
  const Uint8* data = nullptr;
  if (bits == 16) {
    Uint16* w = nullptr;
    if (e->getUint16Array(w).bad()) return {};
    data = reinterpret_cast<const Uint8*>(w);
  } else {
    Uint8* b = nullptr;
    if (e->getUint8Array(b).bad()) return {};
    data = b;
  }
  // An exact `most` also drops the pad byte: a 3 x 3 image of 8 bits has 9 bytes but is stored as
  // 10, since DICOM values have even length.
  const std::size_t bytes = most != 0 ? most : std::size_t{e->getLength()};
  if (data == nullptr || e->getLength() < bytes) return {};
  // A copy, because `data` points into the element, which goes when the caller's file object does.
  return std::vector<std::uint8_t>(data, data + bytes);
}

}  // namespace

// The length comes from the element itself, so all frames are returned, with the pad byte if there
// is one.
std::vector<std::uint8_t> NativeFrames(const std::string& path) {
  DcmFileFormat file;
  if (file.loadFile(path.c_str()).bad()) return {};
  return PixelBytes(*file.getDataset(), 0);
}

std::vector<std::uint8_t> NativeFrame(const std::string& path) {
  DcmFileFormat file;
  if (file.loadFile(path.c_str()).bad()) return {};
  DcmDataset& d = *file.getDataset();
  Uint16 rows = 0, columns = 0, samples = 1, bits = 16;
  d.findAndGetUint16(DCM_Rows, rows);
  d.findAndGetUint16(DCM_Columns, columns);
  d.findAndGetUint16(DCM_SamplesPerPixel, samples);
  d.findAndGetUint16(DCM_BitsAllocated, bits);
  // Widened before multiplying, as two 16-bit sizes can overflow an int. A 64 x 64 image with one
  // 16-bit sample gives 8192 bytes.
  const std::size_t bytes = std::size_t{rows} * columns * samples * (bits / 8);
  // Must stop here, because PixelBytes takes 0 as a request for everything.
  if (bytes == 0) return {};
  return PixelBytes(d, bytes);
}

// Numbers come back as text too, and several values are joined by backslashes. A missing attribute
// and an unreadable file both give an empty string.
std::string Attribute(const std::string& path, const DcmTagKey& tag) {
  DcmFileFormat file;
  OFString value;
  if (file.loadFile(path.c_str()).bad()) return {};
  file.getDataset()->findAndGetOFStringArray(tag, value);
  return value.c_str();
}

bool MakeDemoStudy(const std::string& folder, int size, int slices) {
  return Run({VX_MAKE_DEMO_STUDY, "--out", folder, "--size", std::to_string(size), "--slices",
              std::to_string(slices)}) == 0;
}

const char* CodecName(Codec codec) {
  switch (codec) {
    case Codec::kJpegLossless: return "JpegLossless";
    case Codec::kJpegBaseline: return "JpegBaseline";
    case Codec::kJpegLs: return "JpegLs";
    case Codec::kRle: return "Rle";
    case Codec::kJpeg2000: return "Jpeg2000";
  }
  // Reached only by a value outside the enumeration; without a default label the compiler can warn
  // when a new codec has no case.
  return "?";
}

// A file that cannot be opened reads as empty, which callers such as EncodeJpeg2000 pass on as
// failure.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Written byte by byte because the lengths have to contradict each other, which a DICOM library
// would not write. After the preamble and the meta group comes one directory record whose inner
// element claims more than its item holds.
std::vector<std::uint8_t> DicomDirWithRunawayRecordType() {
  std::vector<std::uint8_t> out;
  auto put16 = [&out](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
  };
  auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  auto text = [&out](const std::string& s) { out.insert(out.end(), s.begin(), s.end()); };
  // Explicit VR little endian, short length form.
  auto element = [&](std::uint16_t group, std::uint16_t tag, const char* vr, std::string value) {
    // DICOM values have even length, so "A^B" is stored as four bytes.
    if (value.size() % 2) value.push_back('\0');
    put16(group);
    put16(tag);
    text(vr);
    // This form has a 16-bit length. SQ needs two reserved bytes and a 32-bit length instead, so
    // the sequence below is put together by hand.
    put16(static_cast<std::uint32_t>(value.size()));
    text(value);
  };
  std::vector<std::uint8_t> file(128, 0);
  // Swaps the contents only; the lambdas hold a reference to `out` and go on appending to it.
  out.swap(file);
  text("DICM");
  const std::size_t groupLength = out.size();
  // Four zero bytes keep the place of the meta group's length, known only once the group is
  // written.
  element(0x0002, 0x0000, "UL", std::string(4, '\0'));
  const std::size_t metaStart = out.size();
  element(0x0002, 0x0002, "UI", "1.2.840.10008.1.3.10");
  element(0x0002, 0x0003, "UI", "1.2.3.4");
  element(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  // Counts what follows the length element: 28 + 16 + 28 = 72 bytes. The loop writes it low byte
  // first, 8 bytes into the element, past its tag, VR and length.
  const auto metaLength = static_cast<std::uint32_t>(out.size() - metaStart);
  for (int i = 0; i < 4; ++i)
    out[groupLength + 8 + i] = static_cast<std::uint8_t>(metaLength >> (8 * i) & 0xFF);
  element(0x0004, 0x1130, "CS", "");
  // Directory Record Sequence, undefined length, one item of 16 bytes whose record type claims
  // 5000 bytes.
  put16(0x0004);
  put16(0x1220);
  text("SQ");
  put16(0);
  put32(0xFFFFFFFF);
  put16(0xFFFE);
  put16(0xE000);
  // The item's true size: 4 bytes of tag, 2 of VR, 2 of length and the 8 of "PATIENT ".
  put32(16);
  put16(0x0004);
  put16(0x1430);
  text("CS");
  put16(5000);
  text("PATIENT ");
  // The delimiter that ends a sequence of undefined length.
  put16(0xFFFE);
  put16(0xE0DD);
  put32(0);
  element(0x0010, 0x0010, "PN", "A^B");
  // With these zeros the claimed 5000 bytes do exist in the file, so a reader that believes the
  // claim leaves the item without meeting the end of the file.
  out.resize(out.size() + 6000, 0);
  return out;
}

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Takes samples component by component, those over 8 bits low byte first as .rawl means. `scratch`
// is a prefix, not a folder: "in.rawl" is appended to it as it stands.
std::vector<std::uint8_t> EncodeJpeg2000(const std::vector<std::uint8_t>& planarSamples, int width,
                                         int height, int components, int bits, bool isSigned,
                                         const std::string& scratch,
                                         const std::vector<std::string>& options) {
  const std::string raw = scratch + "in.rawl";
  const std::string j2k = scratch + "out.j2k";
  // Removes the output of an earlier call, so that it cannot be read back as this one's.
  std::remove(j2k.c_str());
  if (!WriteBytes(raw, planarSamples)) return {};
  // Raw input has no header, so -F describes it: 64,64,1,16,u is a 64 x 64 image with one unsigned
  // 16-bit component.
  std::vector<std::string> command = {"opj_compress",
                                      "-i",
                                      raw,
                                      "-o",
                                      j2k,
                                      "-F",
                                      std::to_string(width) + "," + std::to_string(height) + "," +
                                          std::to_string(components) + "," + std::to_string(bits) +
                                          "," + (isSigned ? "s" : "u")};
  // OpenJPEG refuses more resolution levels than the smaller side can halve into.
  int levels = 1;
  while (levels < 6 && (std::min(width, height) >> levels) > 0) ++levels;
  // A smaller side of 5 gives 3 levels (5, 2, 1), one of 64 the maximum of 6. The caller's options
  // follow.
  command.insert(command.end(), {"-n", std::to_string(levels)});
  command.insert(command.end(), options.begin(), options.end());
  if (Run(command) != 0) return {};
  return ReadBytes(j2k);
}

// The compressed items of a JPEG 2000 file, without the offset table. If one cannot be read, those
// before it are still returned.
std::vector<std::vector<std::uint8_t>> Fragments(const std::string& path) {
  DcmFileFormat file;
  std::vector<std::vector<std::uint8_t>> out;
  if (file.loadFile(path.c_str()).bad()) return out;
  DcmElement* e = nullptr;
  if (file.getDataset()->findAndGetElement(DCM_PixelData, e).bad()) return out;
  DcmPixelSequence* sequence = nullptr;
  if (static_cast<DcmPixelData*>(e)
          ->getEncapsulatedRepresentation(EXS_JPEG2000, nullptr, sequence)
          .bad() ||
      sequence == nullptr)
    return out;
  // Item 0 is the offset table; the stream data start at item 1.
  for (unsigned long i = 1; i < sequence->card(); ++i) {
    DcmPixelItem* item = nullptr;
    Uint8* data = nullptr;
    if (sequence->getItem(item, i).bad() || item->getUint8Array(data).bad()) break;
    out.emplace_back(data, data + item->getLength());
  }
  return out;
}

// Hands `damage` a copy of the first fragment, which it may change or resize, and saves the result
// with the rest of the file as it was.
bool DamageFirstFragment(const std::string& path, const std::string& out,
                         const std::function<void(std::vector<std::uint8_t>&)>& damage) {
  DcmFileFormat file;
  if (file.loadFile(path.c_str()).bad()) return false;
  DcmDataset& d = *file.getDataset();
  // The syntax the file was read in. It finds the stored stream and is used again for saving, so
  // nothing is decoded or encoded anew.
  const E_TransferSyntax syntax = d.getOriginalXfer();
  DcmElement* e = nullptr;
  DcmPixelSequence* sequence = nullptr;
  DcmPixelItem* item = nullptr;
  Uint8* data = nullptr;
  // The order matters: each test fills the pointer that the next one uses.
  if (d.findAndGetElement(DCM_PixelData, e).bad() ||
      static_cast<DcmPixelData*>(e)
          ->getEncapsulatedRepresentation(syntax, nullptr, sequence)
          .bad() ||
      sequence == nullptr || sequence->getItem(item, 1).bad() || item->getUint8Array(data).bad())
    return false;
  std::vector<std::uint8_t> bytes(data, data + item->getLength());
  damage(bytes);
  // Fragments must have even length, which the damage may have undone.
  if (bytes.size() % 2 != 0) bytes.push_back(0);
  if (item->putUint8Array(bytes.data(), static_cast<Uint32>(bytes.size())).bad()) return false;
  return file.saveFile(out.c_str(), syntax).good();
}

// Gives the offset of the marker's 0xFF byte. 0 stands for not found, which is unambiguous for
// markers other than the one that opens the stream. It compares bytes and does not walk the
// segments.
std::size_t MarkerAt(const std::vector<std::uint8_t>& s, std::uint8_t marker) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == 0xFF && s[i + 1] == marker) return i;
  return 0;
}

void CutScanShort(std::vector<std::uint8_t>& stream) {
  const std::size_t scan = MarkerAt(stream, 0xDA);
  // Headers stay whole and 60 % of what follows the start of scan is kept: with the scan at 100 in
  // 1100 bytes, 700 remain, and the end marker makes 702.
  stream.resize(scan + (stream.size() - scan) * 6 / 10);
  stream.push_back(0xFF);
  stream.push_back(0xD9);
}

// Keeps the native file's other attributes and replaces its pixels with one item per fragment. An
// empty `photometric` leaves the interpretation as it is.
bool WrapJpeg2000(const std::string& nativePath,
                  const std::vector<std::vector<std::uint8_t>>& fragments,
                  const std::string& outPath, const std::string& photometric,
                  E_TransferSyntax syntax) {
  DcmFileFormat file;
  if (file.loadFile(nativePath.c_str()).bad()) return false;
  DcmDataset& d = *file.getDataset();
  // remove() only detaches the element and hands it to the caller, who has to free it.
  delete d.remove(DCM_PixelData);
  if (!photometric.empty())
    d.putAndInsertString(DCM_PhotometricInterpretation, photometric.c_str());
  auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
  // Has to come first even when empty: Fragments and DamageFirstFragment count the stream data
  // from item 1.
  sequence->insert(new DcmPixelItem(DCM_PixelItemTag));  // an empty offset table
  for (const auto& f : fragments) {
    auto* item = new DcmPixelItem(DCM_PixelItemTag);
    item->putUint8Array(f.data(), static_cast<Uint32>(f.size()));
    sequence->insert(item);
  }
  auto* pixels = new DcmPixelData(DCM_PixelData);
  // Ownership moves up step by step: the sequence owns its items, the pixel element the sequence,
  // and after the insert the dataset owns the element.
  pixels->putOriginalRepresentation(syntax, nullptr, sequence);
  d.insert(pixels, true);
  return file.saveFile(outPath.c_str(), syntax).good();
}

namespace {

// The first frame's samples of a native file, components one after another.
bool PlanarSamples(const std::string& path, std::vector<std::uint8_t>& planar, int& width,
                   int& height, int& components, int& bitsStored, bool& isSigned) {
  std::vector<std::uint8_t> frame = NativeFrame(path);
  if (frame.empty()) return false;
  // std::stoi throws on an empty string, so the attributes read here must be present.
  width = std::stoi(Attribute(path, DCM_Columns));
  height = std::stoi(Attribute(path, DCM_Rows));
  components = std::stoi(Attribute(path, DCM_SamplesPerPixel));
  bitsStored = std::stoi(Attribute(path, DCM_BitsStored));
  isSigned = Attribute(path, DCM_PixelRepresentation) == "1";
  const int bytes = std::stoi(Attribute(path, DCM_BitsAllocated)) / 8;
  // Files with one sample have no such attribute when WriteDicom made them; they count as by
  // pixel, and with one component both orders are the same.
  const bool byPlane = Attribute(path, DCM_PlanarConfiguration) == "1";
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  planar.resize(frame.size());
  // With 4 pixels of 3 one-byte components, component 1 of pixel 2 goes to 1 * 4 + 2 = 6 and comes
  // from 2 * 3 + 1 = 7 when stored by pixel.
  for (int c = 0; c < components; ++c)
    for (std::size_t p = 0; p < pixels; ++p)
      for (int b = 0; b < bytes; ++b)
        planar[(c * pixels + p) * bytes + b] =
            frame[(byPlane ? c * pixels + p : p * components + c) * bytes + b];
  return true;
}

}  // namespace

// kJpegBaseline is lossy, so its pixels need not come back exactly. The JPEG 2000 branch leaves
// its working files beside `out`, named after it.
bool Compress(Codec codec, const std::string& in, const std::string& out) {
  switch (codec) {
    case Codec::kJpegLossless: return Run({"dcmcjpeg", in, out}) == 0;
    case Codec::kJpegBaseline: return Run({"dcmcjpeg", "+eb", in, out}) == 0;
    case Codec::kJpegLs: return Run({"dcmcjpls", in, out}) == 0;
    case Codec::kRle: return Run({"dcmcrle", in, out}) == 0;
    case Codec::kJpeg2000: {
      std::vector<std::uint8_t> planar;
      int width = 0, height = 0, components = 0, bits = 0;
      bool isSigned = false;
      if (!PlanarSamples(in, planar, width, height, components, bits, isSigned)) return false;
      const std::vector<std::uint8_t> stream =
          EncodeJpeg2000(planar, width, height, components, bits, isSigned, out + ".");
      if (stream.empty()) return false;
      // opj_compress applies its reversible colour transform to three components.
      return WrapJpeg2000(in, {stream}, out, components == 3 ? "YBR_RCT" : "");
    }
  }
  return false;
}

// Decodes the first frame with the command-line tools. For the DCMTK codecs the samples stay in
// the order the decoded file has; ReferenceFramesByPixel is the one that rearranges them.
std::vector<std::uint8_t> ReferenceFrame(Codec codec, const std::string& compressed,
                                         const std::string& scratch) {
  const std::string decoded = scratch + "reference.dcm";
  std::remove(decoded.c_str());
  switch (codec) {
    case Codec::kJpegLossless:
    case Codec::kJpegBaseline:
      return Run({"dcmdjpeg", compressed, decoded}) == 0 ? NativeFrame(decoded)
                                                         : std::vector<std::uint8_t>{};
    case Codec::kJpegLs:
      return Run({"dcmdjpls", compressed, decoded}) == 0 ? NativeFrame(decoded)
                                                         : std::vector<std::uint8_t>{};
    case Codec::kRle:
      return Run({"dcmdrle", compressed, decoded}) == 0 ? NativeFrame(decoded)
                                                        : std::vector<std::uint8_t>{};
    case Codec::kJpeg2000: {
      // The first fragment is taken as the whole codestream, which is how Compress stores it.
      const auto fragments = Fragments(compressed);
      if (fragments.empty()) return {};
      // The raw output carries no sizes, so they are read from the codestream.
      const Jpeg2000Sampling s = ReadJpeg2000Sampling(fragments[0].data(), fragments[0].size());
      const std::string j2k = scratch + "reference.j2k";
      const std::string raw = scratch + "reference.rawl";
      std::remove(raw.c_str());
      if (!WriteBytes(j2k, fragments[0]) || Run({"opj_decompress", "-i", j2k, "-o", raw}) != 0)
        return {};
      // opj_decompress writes the components one after another; DICOM keeps them by pixel.
      const std::vector<std::uint8_t> planar = ReadBytes(raw);
      const std::size_t bytes = s.precision > 8 ? 2 : 1;
      const std::size_t pixels = std::size_t{s.width} * s.height;
      // Guards the loops below, which index `planar` by the sizes from the codestream.
      if (planar.size() != pixels * s.components * bytes) return {};
      std::vector<std::uint8_t> frame(planar.size());
      for (std::size_t c = 0; c < s.components; ++c)
        for (std::size_t p = 0; p < pixels; ++p)
          for (std::size_t b = 0; b < bytes; ++b)
            frame[(p * s.components + c) * bytes + b] = planar[(c * pixels + p) * bytes + b];
      return frame;
    }
  }
  return {};
}

// Covers all frames and brings samples stored by plane into pixel order. JPEG 2000 is not handled
// and gives an empty result.
std::vector<std::uint8_t> ReferenceFramesByPixel(Codec codec, const std::string& compressed,
                                                 const std::string& scratch) {
  const std::string decoded = scratch + "reference_frames.dcm";
  std::remove(decoded.c_str());
  const char* tool = codec == Codec::kJpegLs ? "dcmdjpls"
                     : codec == Codec::kRle  ? "dcmdrle"
                                             : "dcmdjpeg";
  // The codec is tested first, since the choice above falls through to dcmdjpeg for JPEG 2000 as
  // well.
  if (codec == Codec::kJpeg2000 || Run({tool, compressed, decoded}) != 0) return {};
  std::vector<std::uint8_t> frames = NativeFrames(decoded);
  if (Attribute(decoded, DCM_PlanarConfiguration) != "1") return frames;
  const std::size_t samples = std::stoul(Attribute(decoded, DCM_SamplesPerPixel));
  const std::size_t bytes = std::stoul(Attribute(decoded, DCM_BitsAllocated)) / 8;
  const std::size_t pixels =
      std::stoul(Attribute(decoded, DCM_Rows)) * std::stoul(Attribute(decoded, DCM_Columns));
  const std::size_t frameBytes = pixels * samples * bytes;
  std::vector<std::uint8_t> out(frames.size());
  // Planes repeat within each frame, so each is rearranged on its own. A pad byte after the last
  // frame is less than a frame and stays 0 in `out`: 82 bytes with frames of 27 end the loop after
  // three.
  for (std::size_t f = 0; f + frameBytes <= frames.size(); f += frameBytes)
    for (std::size_t k = 0; k < samples; ++k)
      for (std::size_t p = 0; p < pixels; ++p)
        for (std::size_t b = 0; b < bytes; ++b)
          out[f + (p * samples + k) * bytes + b] = frames[f + (k * pixels + p) * bytes + b];
  return out;
}

}  // namespace vx::lite::test
