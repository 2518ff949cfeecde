// SPDX-License-Identifier: MIT
// A firmware image on its way into the store, written as its bytes arrive.
//
// The bytes go to a temporary file beside the image's place (fw/bios.bin.XXXXXX), digested in the same
// pass, so an upload costs the same small buffer whatever the image's size. Only place() puts the file
// where the flash tool looks, by a rename: until then a refused upload, a lost client, a full disk or a
// killed server leaves no image, only a temporary file that the writer removes when it goes (and that the
// store removes at the next start-up after a kill). Neither creating the temporary file nor the rename
// follows a symbolic link, so a link planted in fw/ cannot send an image elsewhere.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "accounts/user_store.h"
#include "util/atomic_file.h"

namespace rzeb {

class ImageWriter {
 public:
  // Creates the temporary file for the image at image_path; see ok() and error().
  explicit ImageWriter(std::string image_path);
  ~ImageWriter();  // removes the temporary file unless it was placed
  ImageWriter(const ImageWriter&) = delete;
  ImageWriter& operator=(const ImageWriter&) = delete;

  // False once anything failed; error() then says what.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Forgets what was written: the next bytes start a new image.
  bool restart();
  bool write(std::string_view bytes);
  // Writes out what is buffered and syncs the file to the disk. The digest of the image written since
  // the last restart, or "" when it could not be written whole.
  std::string finish();
  // Bytes written since the last restart.
  size_t size() const { return size_; }
  // Renames the finished image over its place (an entry there, a link included, is replaced, not
  // followed) and syncs the folder.
  bool place();

 private:
  // The bytes are collected in one buffer while the writer's own thread digests and writes the buffers
  // before it: the digest is the costliest step of an upload, and so it runs beside the receiving.
  static constexpr size_t kBuffers = 4;

  // The buffers: mapped for the writer alone and unmapped with it. Heap blocks of this size would stay
  // with the worker thread's allocator after the upload, on every worker that ever took one.
  class Mapping {
   public:
    explicit Mapping(size_t size);
    ~Mapping();
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    char* data() const { return data_; }

   private:
    char* data_ = nullptr;
    size_t size_;
  };

  char* buffer(size_t count) const;
  bool hand_over();  // the buffer being filled goes to the thread
  bool drain();      // waits until the thread has taken every buffer handed over
  void run();        // the thread
  bool fail(const char* what, int err);

  const std::string image_path_;
  std::string temporary_path_;
  UniqueFd fd_;
  Md5Stream md5_;  // used by the thread between a restart and the next drain
  Mapping mapping_;
  size_t filled_ = 0;  // bytes in the buffer being filled
  size_t size_ = 0;
  std::string error_;
  bool placed_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  size_t handed_over_ = 0;  // buffers handed to the thread since the start ...
  size_t written_ = 0;      // ... and written by it
  size_t lengths_[kBuffers] = {};
  size_t file_offset_ = 0;  // where the thread writes next
  std::string thread_error_;
  bool stopping_ = false;
  std::thread thread_;
};

// Whether a staged image lies at path: a file that opens without following a link. A link there is no
// image (an upload replaces it); a directory counts as one, since no upload could take its place.
bool image_present(const std::string& path);

}  // namespace rzeb
