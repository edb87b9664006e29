// The simple viewer's batch decoder against its peers, on 300 CT slices of 512 x 512 16-bit
// pixels (the demo study's head), read from the page cache:
//  - JPEG lossless (1.2.840.10008.1.2.4.70): the whole batch job (job file, load, decode, raw
//    volume, progress posts to a stand-in workbench window) against DCMTK's own decoding of the
//    same files in one process (loadFile, the representation change with DCMTK's registered JPEG
//    decoders, the frame written to a volume file);
//  - JPEG 2000 (1.2.840.10008.1.2.4.91, lossless): the same batch job against OpenJPEG's API
//    called directly as opj_decompress calls it (each code stream read from its own file,
//    decoded, its samples written to a volume file as 16-bit values).
// Target: the batch decoder within 1.2 x its peer's time.
//
// Then memory: a series of four cine loops of 500 frames of 512 x 512 8-bit pixels in JPEG
// baseline, the job naming their frames file by file (/0) or interleaved by frame number as the
// workbench sorts the frames of several files (/1). peak_mb is the process's peak resident size
// during the job and grew_mb the peak less the size before; the peer decodes the files with
// DCMTK one after another, each dropped once its frames are written (one decoded file at a
// time). Target: grew_mb within 1.2 x the peer's, in either order.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openjpeg.h>
#include <unistd.h>

#include <QCoreApplication>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpeg/djrploss.h>
#include <dcmtk/oflog/oflog.h>

#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "shared/messages_exchanged.h"
#include "tests/support/temp_dir.h"
#include "tools/demo_study.h"
#include "viewer/batch_decoder.h"

namespace {

namespace fs = std::filesystem;

// One slice is 512 x 512 x 2 = 524,288 bytes, so a complete volume file of 300 slices holds
// 157,286,400 bytes.
constexpr int kSlices = 300;
constexpr int kSize = 512;

// A file that cannot be opened gives an empty vector rather than an error; MemoryRead then reports
// the end at its first call, and the OpenJPEG peer ends with its decode error.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ---- OpenJPEG from and to memory --------------------------------------------------------------

struct Memory {
  // Grown by MemoryWrite when encoding, and filled from a file before the stream is made when
  // decoding.
  std::vector<std::uint8_t> bytes;
  // The one cursor that reading, writing, skipping and seeking share.
  std::size_t position = 0;
};

// OpenJPEG takes a return of -1, not 0, as the end of the data. A short read is allowed: with 100
// bytes, position 90 and 64 asked, 10 are copied, and the next call returns -1.
OPJ_SIZE_T MemoryRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* m = static_cast<Memory*>(user);
  if (m->position >= m->bytes.size()) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t n = std::min<std::size_t>(count, m->bytes.size() - m->position);
  std::memcpy(buffer, m->bytes.data() + m->position, n);
  m->position += n;
  return n;
}

// The buffer grows only when the write passes its end, so bytes rewritten after a seek back
// replace the old ones in place. With 100 bytes held, a write of 20 at position 90 makes the size
// 110.
OPJ_SIZE_T MemoryWrite(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* m = static_cast<Memory*>(user);
  if (m->bytes.size() < m->position + count) m->bytes.resize(m->position + count);
  std::memcpy(m->bytes.data() + m->position, buffer, count);
  m->position += count;
  return count;
}

// The sum is done in the signed type, so a negative count moves back. A position past the end is
// accepted: a later read reports the end, and a later write fills the gap with zeros.
OPJ_OFF_T MemorySkip(OPJ_OFF_T count, void* user) {
  auto* m = static_cast<Memory*>(user);
  m->position = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(m->position) + count);
  return count;
}

OPJ_BOOL MemorySeek(OPJ_OFF_T offset, void* user) {
  static_cast<Memory*>(user)->position = static_cast<std::size_t>(offset);
  return OPJ_TRUE;
}

// The stream only borrows the Memory (no free function is given), so the Memory must outlive it
// and the caller destroys the stream itself.
opj_stream_t* MemoryStream(Memory& m, bool input) {
  opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE);
  opj_stream_set_user_data(s, &m, nullptr);
  if (input) {
    // OpenJPEG works out how many bytes are left from this length, so the bytes must be complete
    // before the stream is made.
    opj_stream_set_user_data_length(s, m.bytes.size());
    opj_stream_set_read_function(s, MemoryRead);
  } else {
    opj_stream_set_write_function(s, MemoryWrite);
  }
  opj_stream_set_skip_function(s, MemorySkip);
  opj_stream_set_seek_function(s, MemorySeek);
  return s;
}

void Quiet(const char*, void*) {}

// A lossless code stream of one frame of signed 16-bit values.
std::vector<std::uint8_t> EncodeJpeg2000(const std::int16_t* values) {
  // The caller passes exactly kSize x kSize values. An empty result means that encoding failed,
  // which the study's constructor takes as its own failure.
  opj_image_cmptparm_t component{};
  component.dx = component.dy = 1;
  component.w = component.h = kSize;
  component.prec = 16;
  component.sgnd = 1;
  opj_image_t* image = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
  // The image's extent is separate from the component's width and height and starts at zero;
  // without these values the encoder would have no area to code.
  image->x1 = image->y1 = kSize;
  // OpenJPEG holds samples as 32-bit integers. The widening keeps the sign, which agrees with sgnd
  // = 1 above.
  for (int i = 0; i < kSize * kSize; ++i) image->comps[0].data[i] = values[i];
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = 0;  // lossless
  // Layers are allocated by rate, and the single layer with rate 0 is not truncated. The default
  // parameters keep the reversible wavelet, which lossless coding also needs.
  parameters.cp_disto_alloc = 1;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_set_info_handler(codec, Quiet, nullptr);
  opj_setup_encoder(codec, &parameters, image);
  // These threads only shorten the making of the study; the encoding is outside every timed loop.
  opj_codec_set_threads(codec, 4);
  Memory out;
  opj_stream_t* stream = MemoryStream(out, false);
  // The three calls must run in this order, and the first failure stops the rest.
  const bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                  opj_end_compress(codec, stream);
  // Everything is released before the result is looked at, so a failed encoding frees its objects
  // too.
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  if (!ok) return {};
  // The final cursor decides the length, which relies on the encoder leaving it at the end of the
  // code stream.
  out.bytes.resize(out.position);
  return out.bytes;
}

// ---- the study --------------------------------------------------------------------------------

// The stand-in workbench: takes the decoder's posts.
struct Workbench : platform::MessageTarget {
  std::int64_t ends = 0;
  intptr_t OnMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
    // Only the low 16 bits of w are compared, so whatever the upper bits carry does not affect the
    // count.
    if (msg == vx::WM_BATCH_PROGRESS && (w & 0xFFFF) == vx::kBatchProgressState &&
        l == vx::kBatchStateEnd)
      ++ends;
    return 0;
  }
};

// The input of the four time benchmarks, made once: each demo slice is stored as a JPEG lossless
// file, as a JPEG 2000 file and as a bare code stream, so that all of them decode the same pixels.
// The flag ok becomes true only at the very end; an early return leaves it false, and the
// benchmarks check it before they use anything else.
struct Study {
  vx::test::TempDir dir{"vx_bench_litescope_"};
  std::string jpegFolder, j2kFolder, streamFolder, program, temp;
  std::vector<std::string> names;
  std::string jpegJob, j2kJob;
  int window = 0;
  // Declared before the published window, which holds a plain pointer to it: members are destroyed
  // in reverse order, so the window goes first.
  std::unique_ptr<Workbench> workbench;
  std::unique_ptr<platform::PublishedWindow> published;
  bool ok = false;

  // Reads names, so it may be called only once the list is full. The keys count from 0 while the
  // slices count from 1: File0 is IM0001.dcm and File299 is IM0300.dcm.
  std::string Job(const std::string& name, const std::string& folder) {
    const std::string path = dir / name;
    std::vector<platform::Profile::Write> w = {
        {"Voxamo", "Version", vx::lite::kBatchJobVersion},
        {"Voxamo", "ID", "1"},
        {"Voxamo", "FilePath", folder},
        {"Voxamo", "FileCount", std::to_string(names.size())}};
    for (std::size_t i = 0; i < names.size(); ++i)
      w.push_back({"Voxamo", "File" + std::to_string(i), names[i]});
    platform::Profile(path).WriteMany(w);
    return path;
  }

  Study() {
    vx::demo::DemoStudyOptions options;
    options.folder = dir / "demo";
    options.slices = kSlices;
    options.size = kSize;
    std::string message;
    if (vx::demo::WriteDemoStudy(options, message) == vx::demo::DemoWriteResult::kFailed) return;
    jpegFolder = dir / "jpeg/";
    j2kFolder = dir / "j2k/";
    streamFolder = dir / "streams/";
    program = dir / "program/";
    temp = dir / "temp/";
    for (const std::string& f : {jpegFolder, j2kFolder, streamFolder, program, temp})
      fs::create_directories(f);

    // The encoders must be registered before chooseRepresentation can produce JPEG further down.
    DJEncoderRegistration::registerCodecs();
    for (int i = 1; i <= kSlices; ++i) {
      const std::string name = platform::Format("IM%04d.dcm", i);
      names.push_back(name);
      DcmFileFormat file;
      if (file.loadFile((options.folder + "/CT/" + name).c_str()).bad()) return;
      DcmDataset& d = *file.getDataset();
      // DCMTK may leave large values in the file until they are asked for; this brings them all
      // into memory before the dataset is copied and converted.
      d.loadAllDataIntoMemory();
      // Points into the dataset's own memory, so it has to be used before the pixel data is
      // converted below.
      const Uint16* words = nullptr;
      if (d.findAndGetUint16Array(DCM_PixelData, words).bad()) return;
      // JPEG 2000: the code stream alone (as opj_decompress reads it) and wrapped in DICOM.
      const std::vector<std::uint8_t> stream =
          EncodeJpeg2000(reinterpret_cast<const std::int16_t*>(words));
      if (stream.empty()) return;
      std::ofstream(streamFolder + name + ".j2k", std::ios::binary)
          .write(reinterpret_cast<const char*>(stream.data()),
                 static_cast<std::streamsize>(stream.size()));
      {
        // Works on a copy, because the original must keep its uncompressed pixels for the JPEG
        // lossless step that follows.
        DcmFileFormat wrapped(file);
        DcmDataset& w = *wrapped.getDataset();
        // remove only detaches the element and hands it to the caller, hence the delete.
        delete w.remove(DCM_PixelData);
        auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
        // The first item of an encapsulated pixel sequence is the offset table, which may be
        // empty; the code stream follows as the single fragment.
        sequence->insert(new DcmPixelItem(DCM_PixelItemTag));
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        item->putUint8Array(stream.data(), static_cast<Uint32>(stream.size()));
        sequence->insert(item);
        auto* pixels = new DcmPixelData(DCM_PixelData);
        // Makes the JPEG 2000 sequence the element's original form, so saving in that syntax needs
        // no JPEG 2000 codec in DCMTK. The element takes over the sequence, and the dataset takes
        // over the element on insert.
        pixels->putOriginalRepresentation(EXS_JPEG2000, nullptr, sequence);
        w.insert(pixels, true);
        if (wrapped.saveFile((j2kFolder + name).c_str(), EXS_JPEG2000).bad()) return;
      }
      // JPEG lossless, first-order prediction, with DCMTK's encoder.
      const DJ_RPLossless lossless;
      // Comes last in the loop because it changes the pixel data of the dataset that the steps
      // above read.
      if (d.chooseRepresentation(EXS_JPEGProcess14SV1, &lossless).bad() ||
          file.saveFile((jpegFolder + name).c_str(), EXS_JPEGProcess14SV1).bad())
        return;
    }
    DJEncoderRegistration::cleanup();
    // The shared configuration lies in the program folder handed to the BatchDecoder, and names
    // the same temporary folder that the peers write their volumes to.
    platform::Profile(program + vx::lite::kSharedConfigName)
        .WriteString("Voxamo", vx::lite::kTempSavePathKey, temp);
    jpegJob = Job("vq_jpeg.ini", jpegFolder);
    j2kJob = Job("vq_j2k.ini", j2kFolder);
    // Gives a number from 40000 to 59999 that depends on the process: process 123456 gets 40000 +
    // 3456 = 43456. Runs side by side thus normally publish different titles.
    window = 40000 + static_cast<int>(::getpid() % 20000);
    workbench = std::make_unique<Workbench>();
    published = std::make_unique<platform::PublishedWindow>(vx::WorkbenchWindowTitle(window),
                                                            workbench.get());
    ok = published->Ok();
  }
};

// Built at the first call and kept until exit. The benchmarks call it before their timed loops, so
// making the study is not measured.
Study& GetStudy() {
  static Study study;
  return study;
}

// Writes every byte; the peers write their frames the way the batch decoder does.
void WriteAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  // write may take fewer bytes than it was given. If 500,000 of 524,288 are taken, the next round
  // offers the remaining 24,288.
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Shared by both codecs, which differ only in the job file.
void RunBatch(benchmark::State& state, const std::string& job) {
  Study& s = GetStudy();
  if (!s.ok) {
    state.SkipWithError("the study could not be made");
    return;
  }
  for (auto _ : state) {
    // Made anew in each iteration, so the decoder's construction and destruction count as part of
    // the job.
    vx::lite::BatchDecoder decoder(s.window, s.program);
    if (decoder.Run(job) != vx::lite::kBatchDone) {
      state.SkipWithError("the batch job failed");
      return;
    }
    QCoreApplication::processEvents();  // hands the posts to the stand-in workbench
  }
  // The count is per iteration and the library multiplies it by the iterations: 4 iterations in 2
  // seconds give 300 x 4 / 2 = 600 files/s.
  state.counters["files/s"] =
      benchmark::Counter(kSlices, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BatchDecoderJpegLossless(benchmark::State& state) { RunBatch(state, GetStudy().jpegJob); }

void BM_DcmtkJpegLossless(benchmark::State& state) {
  Study& s = GetStudy();
  if (!s.ok) {
    state.SkipWithError("the study could not be made");
    return;
  }
  DJDecoderRegistration::registerCodecs();
  for (auto _ : state) {
    // Truncated in each iteration, so every pass writes its volume from an empty file.
    const int fd = ::open((s.temp + "dcmtk.vol").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (const std::string& name : s.names) {
      DcmFileFormat file;
      file.loadFile((s.jpegFolder + name).c_str());
      DcmDataset& d = *file.getDataset();
      // Asking for an uncompressed syntax is what makes DCMTK decode, through the decoders
      // registered above. The result is judged by the fetch of the pixel array that follows.
      d.chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
      const Uint16* words = nullptr;
      if (d.findAndGetUint16Array(DCM_PixelData, words).bad()) {
        state.SkipWithError("DCMTK could not decode");
        // Leaves only the loop over the files, so the descriptor is still closed.
        break;
      }
      WriteAll(fd, words, std::size_t{kSize} * kSize * 2);
    }
    ::close(fd);
  }
  // The registration holds for the whole process; it is undone here, and the cine peer registers
  // the decoders again for itself.
  DJDecoderRegistration::cleanup();
  state.counters["files/s"] =
      benchmark::Counter(kSlices, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BatchDecoderJpeg2000(benchmark::State& state) { RunBatch(state, GetStudy().j2kJob); }

// opj_decompress's path: the code stream from its file, opj_read_header, opj_decode,
// opj_end_decompress, then the samples out as 16-bit values.
void BM_OpenJpegJpeg2000(benchmark::State& state) {
  Study& s = GetStudy();
  if (!s.ok) {
    state.SkipWithError("the study could not be made");
    return;
  }
  // Allocated once and overwritten for each slice, so its allocation is not timed.
  std::vector<std::uint8_t> frame(std::size_t{kSize} * kSize * 2);
  for (auto _ : state) {
    const int fd = ::open((s.temp + "openjpeg.vol").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (const std::string& name : s.names) {
      // A fresh Memory per slice starts at position 0, and it is still alive when its stream is
      // destroyed below.
      Memory in;
      in.bytes = ReadFile(s.streamFolder + name + ".j2k");
      opj_stream_t* stream = MemoryStream(in, true);
      opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
      opj_dparameters_t parameters;
      opj_set_default_decoder_parameters(&parameters);
      opj_setup_decoder(codec, &parameters);
      // opj_read_header allocates the image. It stays null if the header fails early, which
      // opj_image_destroy accepts.
      opj_image_t* image = nullptr;
      const bool ok = opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
                      opj_end_decompress(codec, stream);
      if (ok) {
        const OPJ_INT32* v = image->comps[0].data;
        for (std::size_t i = 0; i < std::size_t{kSize} * kSize; ++i) {
          // Keeps the low 16 bits in two's complement, low byte first: -1000 becomes 0xFFFFFC18
          // and is stored as 0x18, 0xFC.
          const auto u = static_cast<std::uint32_t>(v[i]);
          frame[2 * i] = static_cast<std::uint8_t>(u);
          frame[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
        }
        WriteAll(fd, frame.data(), frame.size());
      }
      // The three objects are released before the result is tested, so a failed slice leaves none
      // of them behind.
      opj_image_destroy(image);
      opj_destroy_codec(codec);
      opj_stream_destroy(stream);
      if (!ok) {
        state.SkipWithError("OpenJPEG could not decode");
        break;
      }
    }
    ::close(fd);
  }
  state.counters["files/s"] =
      benchmark::Counter(kSlices, benchmark::Counter::kIsIterationInvariantRate);
}

// ---- four cine loops ----------------------------------------------------------------------------

constexpr int kCineFiles = 4;
// One loop decodes to 500 x 512 x 512 = 131,072,000 bytes, or 125 MB, and the four together to 500
// MB.
constexpr int kCineFrames = 500;

// The key includes its colon, so that it matches one whole field name. atoll skips the blanks and
// stops at the unit: "VmRSS:   1234 kB" gives 1234. Without such a line the result is -1.
std::int64_t StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key));
  return -1;
}

// The process's peak resident size during a piece of work, and how far it rose above the size
// before (the kernel restarts the peak at the present size).
struct PeakMemory {
  // Both keep the largest value over the iterations, in units of 1024 kB.
  double peakMb = 0, grewMb = 0;
  std::int64_t before = 0;
  // The order matters. Free heap pages go back to the system first, so that leftovers of earlier
  // work do not hide new growth; then the peak is reset, and only then is the present size read.
  // The temporary stream closes at the end of its statement, so the reset has been written by that
  // time.
  void Before() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    before = StatusKb("VmRSS:");
  }
  // With 102,400 kB before and a peak of 614,400 kB, peak_mb is 600 and grew_mb is 500.
  void After() {
    const std::int64_t peak = StatusKb("VmHWM:");
    peakMb = std::max(peakMb, static_cast<double>(peak) / 1024.0);
    grewMb = std::max(grewMb, static_cast<double>(peak - before) / 1024.0);
  }
  void Report(benchmark::State& state) const {
    state.counters["peak_mb"] = peakMb;
    state.counters["grew_mb"] = grewMb;
    // Comes to 500 here. The product is computed in int before the division, and with four files
    // of this size it fits up to 2,047 frames per file.
    state.counters["decoded_mb"] = kCineFiles * kCineFrames * kSize * kSize / 1048576.0;
  }
};

// The input of the memory benchmarks: four equal files and two jobs that name the same 2,000
// frames in different orders. As in Study, ok turns true only after every step has succeeded, and
// the published window is declared after the workbench it points to.
struct CineSeries {
  vx::test::TempDir dir{"vx_bench_cine_"};
  std::string folder, program, temp;
  std::vector<std::string> names;
  std::string jobs[2];  // file by file, interleaved
  int window = 0;
  std::unique_ptr<Workbench> workbench;
  std::unique_ptr<platform::PublishedWindow> published;
  bool ok = false;

  CineSeries() {
    folder = dir / "cine/";
    program = dir / "program/";
    temp = dir / "temp/";
    for (const std::string& f : {folder, program, temp}) fs::create_directories(f);
    // One loop encoded by DCMTK, copied: four files of their own.
    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    d.putAndInsertString(DCM_SOPClassUID, UID_UltrasoundMultiframeImageStorage);
    d.putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1125.9.1");
    d.putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.1125.9.2");
    d.putAndInsertString(DCM_Modality, "US");
    d.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    d.putAndInsertString(DCM_NumberOfFrames, std::to_string(kCineFrames).c_str());
    d.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    d.putAndInsertUint16(DCM_Rows, kSize);
    d.putAndInsertUint16(DCM_Columns, kSize);
    d.putAndInsertUint16(DCM_BitsAllocated, 8);
    d.putAndInsertUint16(DCM_BitsStored, 8);
    d.putAndInsertUint16(DCM_HighBit, 7);
    d.putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint8> pixels(std::size_t{kCineFrames} * kSize * kSize);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      // Splits the running index into frame, row and column: 263,780 is frame 1, row 3, column
      // 100. Its value is (10,000 + 9 + 7) / 64 = 156; values above 255 wrap in the cast to 8
      // bits.
      const std::size_t f = i / (kSize * kSize), y = i / kSize % kSize, x = i % kSize;
      pixels[i] = static_cast<Uint8>((x * x + y * 3 + f * 7) / 64);
    }
    if (d.putAndInsertUint8Array(DCM_PixelData, pixels.data(),
                                 static_cast<unsigned long>(pixels.size()))
            .bad())
      return;
    DJEncoderRegistration::registerCodecs();
    const DJ_RPLossy quality(90);
    // Baseline JPEG is lossy and takes 8-bit samples, which the attributes above declare. The file
    // is saved only if the conversion succeeded.
    const bool encoded = d.chooseRepresentation(EXS_JPEGProcess1, &quality).good() &&
                         file.saveFile((folder + "cine0.dcm").c_str(), EXS_JPEGProcess1).good();
    DJEncoderRegistration::cleanup();
    if (!encoded) return;
    for (int k = 0; k < kCineFiles; ++k) {
      names.push_back("cine" + std::to_string(k) + ".dcm");
      // The first name is the encoded file itself, so only the other three are copied.
      if (k > 0) fs::copy_file(folder + names[0], folder + names.back());
    }
    platform::Profile(program + vx::lite::kSharedConfigName)
        .WriteString("Voxamo", vx::lite::kTempSavePathKey, temp);
    for (int order = 0; order < 2; ++order) {
      jobs[order] = dir / ("vq_cine" + std::to_string(order) + ".ini");
      std::vector<platform::Profile::Write> w = {
          {"Voxamo", "Version", vx::lite::kBatchJobVersion},
          {"Voxamo", "ID", "1"},
          {"Voxamo", "FilePath", folder},
          {"Voxamo", "FileCount", std::to_string(kCineFiles * kCineFrames)}};
      for (int i = 0; i < kCineFiles * kCineFrames; ++i) {
        // Entry 1001 is frame 1 of cine2.dcm file by file (1001 / 500 = 2, remainder 1), and frame
        // 250 of cine1.dcm interleaved (1001 / 4 = 250, remainder 1).
        const int fileIndex = order == 0 ? i / kCineFrames : i % kCineFiles;
        const int frame = order == 0 ? i % kCineFrames : i / kCineFiles;
        w.push_back({"Voxamo", "File" + std::to_string(i), names[fileIndex]});
        // An entry for frame 0 carries no Frame key: these are entries 0, 500, 1000 and 1500 file
        // by file, and 0 to 3 interleaved.
        if (frame != 0) w.push_back({"Voxamo", "Frame" + std::to_string(i), std::to_string(frame)});
      }
      platform::Profile(jobs[order]).WriteMany(w);
    }
    // The offset of 7 keeps this number apart from the one in Study, whose window may still be
    // published in the same process: process 123456 gets 43463 here and 43456 there.
    window = 40000 + static_cast<int>((::getpid() + 7) % 20000);
    workbench = std::make_unique<Workbench>();
    published = std::make_unique<platform::PublishedWindow>(vx::WorkbenchWindowTitle(window),
                                                            workbench.get());
    ok = published->Ok();
  }
};

// Called before the first measurement, so the large buffers used to make the loops fall outside
// the measured peak.
CineSeries& GetCine() {
  static CineSeries cine;
  return cine;
}

void BM_BatchDecoderFourCineLoops(benchmark::State& state) {
  CineSeries& c = GetCine();
  if (!c.ok) return state.SkipWithError("the cine loops could not be made");
  PeakMemory memory;
  for (auto _ : state) {
    // Taken before the decoder exists, so that its own memory counts as growth; After follows at
    // once, before the posted messages are handled.
    memory.Before();
    vx::lite::BatchDecoder decoder(c.window, c.program);
    // The benchmark's argument is the index into jobs: 0 file by file, 1 interleaved.
    const std::int32_t result = decoder.Run(c.jobs[state.range(0)]);
    memory.After();
    if (result != vx::lite::kBatchDone) return state.SkipWithError("the batch job failed");
    QCoreApplication::processEvents();
  }
  memory.Report(state);
}

void BM_DcmtkFourCineLoops(benchmark::State& state) {
  CineSeries& c = GetCine();
  if (!c.ok) return state.SkipWithError("the cine loops could not be made");
  PeakMemory memory;
  DJDecoderRegistration::registerCodecs();
  for (auto _ : state) {
    memory.Before();
    const int fd = ::open((c.temp + "dcmtk.vol").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (const std::string& name : c.names) {
      // Lives for one pass of this loop, so a decoded file of 125 MB is freed before the next is
      // loaded.
      DcmFileFormat file;
      file.loadFile((c.folder + name).c_str());
      DcmDataset& d = *file.getDataset();
      const Uint8* bytes = nullptr;
      if (d.chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
          d.findAndGetUint8Array(DCM_PixelData, bytes).bad()) {
        state.SkipWithError("DCMTK could not decode");
        break;
      }
      WriteAll(fd, bytes, std::size_t{kCineFrames} * kSize * kSize);
    }
    ::close(fd);
    // Read after the last file is closed; the kernel's high-water mark still holds the peak
    // reached inside the loop.
    memory.After();
  }
  DJDecoderRegistration::cleanup();
  memory.Report(state);
}

// Benchmarks run in the order in which they are registered, so each batch benchmark is followed by
// its peer, and the cine loops come last.
BENCHMARK(BM_BatchDecoderJpegLossless)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_DcmtkJpegLossless)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BatchDecoderJpeg2000)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_OpenJpegJpeg2000)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BatchDecoderFourCineLoops)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_DcmtkFourCineLoops)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

// Written out instead of BENCHMARK_MAIN because the Qt application object must exist before a
// benchmark publishes a window or processes events, and must last until all of them have run.
int main(int argc, char** argv) {
  // Done before any DCMTK work, so that its log output neither mixes with the results nor costs
  // time.
  OFLog::configure(OFLogger::OFF_LOG_LEVEL);
  QCoreApplication app(argc, argv);  // the stand-in workbench's messages arrive through Qt
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
