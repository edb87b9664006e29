// The simple viewer's image family: vxImageInterface, vxImage (defaults), vxImageRaw (raw values
// from a file) and vxImageDcm (one DICOM file through DCMTK), with vxImageManager, which relays
// chosen element values to a window while a file loads.
//
// An image object serves one file: create it (NewDicomImage), optionally SetLoadCallback, Load,
// read GetImageRecord / GetDataset, then Close and delete it. Loading another file means another
// object. UI thread (or the only thread of the batch decoder); DCMTK's codec list is process-wide.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "viewer/image_data.h"
#include "viewer/image_record.h"

class DcmDataset;
class DcmFileFormat;

namespace platform {
class MessageTarget;
}

namespace vx::lite {

// Results of Load.
enum LoadResult : std::int32_t {
  kLoadOk = 0,          // loaded, or nothing to do; the record may still lack pixels
  kLoadUnreadable = 2,  // missing, not a regular file, or not DICOM (vxImageDcm)
  kLoadNoFile = 3,      // no path or no such file (base classes)
  kLoadEmpty = 4,       // ReadRawData of an empty file
};

// The load callback: runs once with the data set after the file is read, before its pixel data
// is decoded. Answers 0 (callers ignore it).
using LoadCallback = int (*)(void* user, DcmDataset* dataset);

class vxImageInterface {
 public:
  virtual ~vxImageInterface() = default;
  virtual std::int32_t Load(const std::string& path) = 0;
  virtual std::int32_t Close() = 0;
  virtual ImageRecord* GetImageRecord() = 0;
  virtual void SetLoadCallback(void* user, LoadCallback callback) = 0;
  virtual void DrawToWindow() = 0;
  virtual std::int32_t SetOption(std::int32_t kind, std::int32_t value, std::int32_t,
                                 std::int32_t) = 0;
  virtual void SetUserValues(std::int32_t a, std::int32_t b, std::int32_t c) = 0;
  virtual void GetUserValues(std::int32_t& a, std::int32_t& b, std::int32_t& c) const = 0;
  virtual DcmDataset* GetDataset() = 0;
  virtual void GetWindow(std::int32_t& width, std::int32_t& center) const = 0;
  virtual void ResetState() = 0;
  virtual void ClearData() = 0;
  virtual std::int32_t CheckFileExists(const std::string& path) const = 0;
  virtual void PrepareDisplay() = 0;
};

class vxImage : public vxImageInterface {
 public:
  vxImage();
  ~vxImage() override;

  // 3 for an empty path or no such file, else 0 with the path stored (the same path again does
  // nothing).
  std::int32_t Load(const std::string& path) override;
  std::int32_t Close() override { return 0; }
  ImageRecord* GetImageRecord() override { return nullptr; }
  void SetLoadCallback(void*, LoadCallback) override {}
  // Nothing attaches a window in this program, so there is nothing to draw into.
  void DrawToWindow() override {}
  std::int32_t SetOption(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
    return 0;
  }
  void SetUserValues(std::int32_t a, std::int32_t b, std::int32_t c) override;
  void GetUserValues(std::int32_t& a, std::int32_t& b, std::int32_t& c) const override;
  DcmDataset* GetDataset() override { return nullptr; }
  void GetWindow(std::int32_t& width, std::int32_t& center) const override;
  void ResetState() override;
  void ClearData() override { path_.clear(); }
  // 0 when the path names an entry, else 3.
  std::int32_t CheckFileExists(const std::string& path) const override;
  void PrepareDisplay() override {}

  const std::string& Path() const { return path_; }
  std::int32_t State(int i) const { return state_[i]; }
  // Every construction takes the next number of a process-wide counter.
  std::uint32_t InstanceNumber() const { return instance_; }

 protected:
  std::string path_;
  // -1, 0, 0, 0: the second is the file state of raw images (0 none, 1 open, 2 closed).
  std::int32_t state_[4] = {-1, 0, 0, 0};
  vxImageData<std::uint32_t> display_;
  std::int32_t user_[3] = {0, 0, 0};
  std::uint32_t instance_ = 0;
};

// Raw values read from a file; a base of vxImageDcm, never made on its own here.
class vxImageRaw : public vxImage {
 public:
  vxImageRaw();
  ~vxImageRaw() override;

  // 3 for an empty path or no such file; 2 when it cannot be opened; else ReadRawData's answer.
  std::int32_t Load(const std::string& path) override;
  std::int32_t Close() override;
  void GetWindow(std::int32_t& width, std::int32_t& center) const override;
  void ResetState() override;
  void ClearData() override;

  // 4 for an empty file, 2 when it cannot be read whole, else 0 with the raw buffer replaced and
  // the element count = length / value size of the raw value code (codes 0 to 3: 2 bytes, 4 to 6
  // and 8: 4 bytes, 7: 3 bytes, others: the length itself).
  virtual std::int32_t ReadRawData();

  std::size_t ElementCount() const { return elementCount_; }
  const std::vector<std::uint8_t>& RawBuffer() const { return raw_; }
  std::int32_t RawValueCode() const { return rawCode_; }
  void SetRawValueCode(std::int32_t code) { rawCode_ = code; }

 protected:
  std::int32_t rawCode_ = 0;
  std::size_t elementCount_ = 0;
  std::vector<std::uint8_t> raw_;
  platform::OpenedFile file_;
  std::int32_t windowWidth_ = 256;
  std::int32_t windowCenter_ = 128;
};

// One DICOM file through DCMTK. Load opens it (regular files only, never blocking), parses it
// with long values left in the file until no length claims more bytes than the file has, loads
// them, runs the load callback, reads the image attributes, decodes the pixel data with the
// registered codecs (JPEG, JPEG-LS, RLE and JPEG 2000) and keeps the first frame. Of a file that
// would decode to more than MaxDecodedBytes, only the whole frames from the first that fit are
// decoded (Number of Frames then says how many).
class vxImageDcm : public vxImageRaw {
 public:
  vxImageDcm();
  ~vxImageDcm() override;

  // kLoadUnreadable for a missing or unreadable file, one DCMTK cannot parse (or throws on), or
  // one with an element longer than the file; otherwise kLoadOk, with or without pixels (LastError
  // says why none).
  std::int32_t Load(const std::string& path) override;
  // Loads the bytes of a file held in memory the same way, through a memory file (the fuzz
  // target, tests).
  std::int32_t LoadFromMemory(const std::uint8_t* data, std::size_t length);
  std::int32_t Close() override;
  ImageRecord* GetImageRecord() override { return &record_; }
  void SetLoadCallback(void* user, LoadCallback callback) override;
  std::int32_t SetOption(std::int32_t kind, std::int32_t value, std::int32_t,
                         std::int32_t) override;
  DcmDataset* GetDataset() override;
  void ResetState() override;
  void ClearData() override;

  // Frame `index` (from 0) of the decoded pixel data, rows x columns x samples x bits allocated
  // / 8 bytes, little-endian, in the data set's sample order (its Planar Configuration, as the
  // record says); false without decoded pixels or when the pixel data ends before that frame
  // does.
  bool CopyDecodedFrame(std::int32_t index, std::vector<std::uint8_t>& out);
  // The whole frames the decoded pixel data hold; 0 without decoded pixels.
  std::int32_t DecodedFrameCount();

  // Why the record has no pixels (a decoder's condition text, "no pixel data", ...); empty when
  // it has them or nothing was loaded.
  const std::string& LastError() const { return lastError_; }
  // The record has no pixels because memory ran out while they were decoded.
  bool OutOfMemory() const { return outOfMemory_; }
  // The compressed pixel data are damaged: a decoder complained while it decoded them (a stream
  // cut short or corrupt), or a code stream describes another size than Rows and Columns. The
  // decoded frames are not the ones the file was made from, though there may be pixels.
  bool Damaged() const { return damaged_; }

  // Files larger than this are not read (a DICOM value holds at most 4 GiB).
  static constexpr std::int64_t kMaxFileBytes = std::int64_t{1} << 31;

 protected:
  void ReadImageAttributes();
  void DecodePixelData();

 private:
  std::int32_t LoadOpenFile(int fd, std::int64_t size);
  std::int32_t ReadOpenFile(int fd, std::int64_t size);
  bool DecodedSizeAcceptable();
  bool EncapsulatedStreamSizeDiffers();

  std::unique_ptr<DcmFileFormat> fileFormat_;
  ImageRecord record_;
  void* callbackUser_ = nullptr;
  LoadCallback callback_ = nullptr;
  std::int32_t options_[4] = {1, 0, 0, 0};
  bool optionChanged_ = false;
  std::string lastError_;
  bool outOfMemory_ = false;
  bool damaged_ = false;
};

// The tags whose values TagValueCallback relays, and the window that gets them.
class vxImageManager {
 public:
  vxImageManager() = default;
  virtual ~vxImageManager() = default;

  // Adds (0010,0010) unless it is there already.
  void RequestPatientName();
  // Adds the tag (group << 16 | element) unless it is there already.
  void RequestTag(std::uint32_t tag);
  const std::vector<std::uint32_t>& Tags() const { return tags_; }

  void SetWindow(platform::MessageTarget* window) { window_ = window; }
  platform::MessageTarget* Window() const { return window_; }

 private:
  std::vector<std::uint32_t> tags_;
  platform::MessageTarget* window_ = nullptr;
};

// The load callback of vxImageManager (user = the manager): sends WM_TAG_VALUE to its window for
// the start, each requested element present at the top level, and the end. Answers 0.
int TagValueCallback(void* manager, DcmDataset* dataset);

// A new DICOM image; with relay set, TagValueCallback is installed with the manager.
std::unique_ptr<vxImageDcm> NewDicomImage(vxImageManager* manager, bool relay);

}  // namespace vx::lite
