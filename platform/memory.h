// An anonymous shared memory block holding a full-window image (width x height x 4 bytes). The
// name only labels the mapping for diagnostics; nothing else can open it by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class SharedImage {
 public:
  SharedImage() = default;
  ~SharedImage();
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;
  SharedImage(SharedImage&& other) noexcept;
  SharedImage& operator=(SharedImage&& other) noexcept;

  // Maps a zero-filled block of the given size; releases any earlier one. False on failure.
  bool Create(const std::string& name, std::size_t bytes);
  void Release();

  bool Valid() const { return data_ != nullptr; }
  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  const std::string& Name() const { return name_; }
  // The memfd behind the block, for handing it to another process explicitly.
  int Fd() const { return fd_; }

 private:
  std::string name_;
  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  int fd_ = -1;
};

}  // namespace platform
