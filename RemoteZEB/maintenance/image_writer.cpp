// SPDX-License-Identifier: MIT
#include "maintenance/image_writer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace rzeb {
namespace {

// Large enough that the disk sees few writes and the thread few hand-overs, small enough that all of
// them together cost next to nothing beside the server's idle size.
constexpr size_t kBufferBytes = 256 * 1024;
// Staged images are read by the flash tools, which may run in the server's group.
constexpr mode_t kImageMode = 0640;

}  // namespace

ImageWriter::Mapping::Mapping(size_t size) : size_(size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p != MAP_FAILED) data_ = static_cast<char*>(p);
}

ImageWriter::Mapping::~Mapping() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

ImageWriter::ImageWriter(std::string image_path)
    : image_path_(std::move(image_path)), mapping_(kBuffers * kBufferBytes) {
  fd_ = create_temporary_beside(image_path_, temporary_path_);
  if (!fd_) {
    fail("create temporary file", errno);
    return;
  }
  if (::fchmod(fd_.get(), kImageMode) != 0) fail("fchmod", errno);
  if (!md5_.restart()) fail("digest", ENOMEM);
  if (mapping_.data() == nullptr) fail("buffer", ENOMEM);
  if (!ok()) return;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    fail("thread", e.code().value());
  }
}

ImageWriter::~ImageWriter() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  if (!temporary_path_.empty() && !placed_) ::unlink(temporary_path_.c_str());
}

bool ImageWriter::fail(const char* what, int err) {
  if (error_.empty()) error_ = std::string(what) + ": " + std::strerror(err);
  return false;
}

char* ImageWriter::buffer(size_t count) const { return mapping_.data() + (count % kBuffers) * kBufferBytes; }

// Each write also starts its way to the disk, so that the sync at the end finds little left to do.
void ImageWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || written_ < handed_over_; });
    if (written_ == handed_over_) return;
    const char* data = buffer(written_);
    const size_t length = lengths_[written_ % kBuffers];
    const off_t offset = static_cast<off_t>(file_offset_);
    const bool failed = !thread_error_.empty();
    lock.unlock();
    std::string error;
    if (!failed) {
      if (!md5_.update(std::string_view(data, length))) {
        error = "digest: out of memory";
      } else if (!write_all(fd_.get(), std::string_view(data, length))) {
        error = std::string("write: ") + std::strerror(errno);
      } else {
        ::sync_file_range(fd_.get(), offset, static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
      }
    }
    lock.lock();
    if (thread_error_.empty()) thread_error_ = std::move(error);
    file_offset_ += length;
    ++written_;
    changed_.notify_all();
  }
}

bool ImageWriter::hand_over() {
  std::unique_lock<std::mutex> lock(mutex_);
  lengths_[handed_over_ % kBuffers] = filled_;
  ++handed_over_;
  filled_ = 0;
  changed_.notify_all();
  // The next buffer to fill is free once the thread has written what it held.
  changed_.wait(lock, [this] { return handed_over_ - written_ < kBuffers; });
  if (!thread_error_.empty() && error_.empty()) error_ = thread_error_;
  return ok();
}

bool ImageWriter::drain() {
  if (filled_ > 0 && !hand_over()) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return written_ == handed_over_; });
  if (!thread_error_.empty() && error_.empty()) error_ = thread_error_;
  return ok();
}

bool ImageWriter::restart() {
  if (!fd_ || !thread_.joinable()) return false;
  drain();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    thread_error_.clear();
    file_offset_ = 0;
  }
  error_.clear();
  size_ = 0;
  if (::ftruncate(fd_.get(), 0) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) != 0) return fail("truncate", errno);
  if (!md5_.restart()) return fail("digest", ENOMEM);
  return true;
}

bool ImageWriter::write(std::string_view bytes) {
  if (!ok()) return false;
  size_ += bytes.size();
  while (!bytes.empty()) {
    const size_t n = std::min(bytes.size(), kBufferBytes - filled_);
    std::memcpy(buffer(handed_over_) + filled_, bytes.data(), n);
    filled_ += n;
    bytes.remove_prefix(n);
    if (filled_ == kBufferBytes && !hand_over()) return false;
  }
  return true;
}

std::string ImageWriter::finish() {
  if (!ok() || !drain()) return {};
  if (::fsync(fd_.get()) != 0) return fail("write", errno), std::string();
  std::string digest = md5_.finish();
  if (digest.empty()) fail("digest", ENOMEM);
  return digest;
}

bool ImageWriter::place() {
  if (!ok()) return false;
  if (::rename(temporary_path_.c_str(), image_path_.c_str()) != 0) return fail("rename", errno);
  placed_ = true;
  sync_folder_of(image_path_);
  return true;
}

bool image_present(const std::string& path) {
  // Without blocking: a FIFO under the name must not hold the request.
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)).get() >= 0;
}

}  // namespace rzeb
