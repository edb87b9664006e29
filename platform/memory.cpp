/*
 * Backs a block of memory with a memfd mapped shared and ties both to one movable owner, whose
 * members are set only after every step of creation has succeeded.
 */
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace platform {

SharedImage::~SharedImage() { Release(); }

SharedImage::SharedImage(SharedImage&& other) noexcept
    : name_(std::move(other.name_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      fd_(std::exchange(other.fd_, -1)) {}

SharedImage& SharedImage::operator=(SharedImage&& other) noexcept {
  // Without this check a self-move would unmap the very block it is meant to keep.
  if (this != &other) {
    Release();
    name_ = std::move(other.name_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool SharedImage::Create(const std::string& name, std::size_t bytes) {
  Release();
  // The earlier block is already gone here, so a failed call leaves the object empty.
  if (bytes == 0) return false;
  // The kernel limits the label to 249 bytes; it is only shown in /proc/<pid>/maps.
  int fd = memfd_create(name.substr(0, 240).c_str(), MFD_CLOEXEC);
  if (fd < 0) return false;
  // A new memfd has length 0, and touching mapped pages beyond its end raises SIGBUS.
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    close(fd);
    return false;
  }
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return false;
  }
  name_ = name;
  data_ = static_cast<uint8_t*>(p);
  size_ = bytes;
  fd_ = fd;
  return true;
}

void SharedImage::Release() {
  if (data_) munmap(data_, size_);
  // Descriptor 0 is valid, so only -1 marks none.
  if (fd_ >= 0) close(fd_);
  data_ = nullptr;
  size_ = 0;
  fd_ = -1;
  name_.clear();
}

}  // namespace platform
