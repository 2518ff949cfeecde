// SPDX-License-Identifier: MIT
// The firmware store: the six-field status record of the staged BIOS and EC images, the one-line status
// file that keeps it across restarts, and where the images lie.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/atomic_file.h"

namespace rzeb {

enum class FwTarget { kBios = 0, kEc = 1 };

// "bios" or "ec"; nothing for any other name.
std::optional<FwTarget> fw_target(std::string_view name);

// States of a staged image; "" means nothing is staged.
inline constexpr std::string_view kFwReady = "ready";
inline constexpr std::string_view kFwUpdating = "updating";
inline constexpr std::string_view kFwFlashed = "flashed";
inline constexpr std::string_view kFwDone = "done";
inline constexpr std::string_view kFwFailed = "failed";
// The server ended while the flash tool ran, and the tool's end was not seen: whether the image was
// written is not known. The image and its record stay; a delete clears them for a new upload.
inline constexpr std::string_view kFwInterrupted = "interrupted";

struct FwStatus {
  std::string biosrom_version;
  std::string biosrom_md5;
  std::string bios_status;
  std::string ecrom_version;
  std::string ecrom_md5;
  std::string ec_status;

  std::string& version(FwTarget t) { return t == FwTarget::kBios ? biosrom_version : ecrom_version; }
  std::string& md5(FwTarget t) { return t == FwTarget::kBios ? biosrom_md5 : ecrom_md5; }
  std::string& status(FwTarget t) { return t == FwTarget::kBios ? bios_status : ec_status; }
  const std::string& version(FwTarget t) const {
    return t == FwTarget::kBios ? biosrom_version : ecrom_version;
  }
  const std::string& md5(FwTarget t) const { return t == FwTarget::kBios ? biosrom_md5 : ecrom_md5; }
  const std::string& status(FwTarget t) const { return t == FwTarget::kBios ? bios_status : ec_status; }
  bool operator==(const FwStatus&) const = default;
};

// The status file's line: the six fields each followed by a comma, then a line feed.
std::string format_fw_status(const FwStatus& status);
// The fields of a status line (without its line feed); nothing when fewer than six can be read.
std::optional<FwStatus> parse_fw_status(std::string_view line);
// Whether a version text can be kept in the status file: no comma, no line break, no other control byte.
bool is_storable_version(std::string_view version);

class FirmwareStore {
 public:
  // fw_folder holds fw.cfg, bios.bin and ec.bin.
  explicit FirmwareStore(const std::string& fw_folder);

  const std::string& status_path() const { return status_path_; }
  // Where a running flash tool's process group is recorded (flash_process.h).
  const std::string& flash_record_path() const { return flash_record_path_; }
  const std::string& image_path(FwTarget target) const;

  // Loads the record at start-up, creating an empty status file when there is none. False (logged)
  // when the file cannot be created, read or understood; the firmware routes are then not served.
  // Once the record is loaded, fw/ is cleared of what it does not account for (logged): the temporary
  // files of uploads a kill cut short, and an image without a digest in the record (one written by a
  // server that was killed before it recorded it) or that is a link.
  // Then, with the record loaded and the lock released, it runs what set_after_load gave.
  bool readFwStatusFromFile();
  bool loaded() const { return loaded_.load(); }
  void set_after_load(std::function<void()> after_load) { after_load_ = std::move(after_load); }

  // Writes the record as it is now.
  bool writeFwStatusToFile();

  // Keeps the version text of the target's image in the record, not yet in the file. False for a target
  // other than "bios" and "ec" and for a text the file could not hold.
  bool fwVersionChecker(std::string_view target, std::string_view version);

  FwStatus snapshot() const;

  // Changes the record and writes the file, as one step under the record's lock; the write's result.
  template <class Change>
  bool change(Change&& apply) {
    std::lock_guard<std::mutex> hold(mutex_);
    apply(status_);
    return write_locked();
  }

  // Uploads, deletes and the update's claim of a flash, one at a time: each looks at an image file and
  // then acts on it, which must not interleave with another. An upload holds it only around its checks
  // and around putting its image in place, not while its body arrives.
  [[nodiscard]] std::unique_lock<std::mutex> stage() { return std::unique_lock<std::mutex>(stage_mutex_); }

  // An upload's hold from its first check to its end: one upload at a time in this process, and one per
  // image in every process that serves the same folder (through the lock file of the image, which also
  // keeps the start-up of another server away from the upload's files).
  class UploadClaim {
   public:
    UploadClaim(UploadClaim&& other) noexcept;
    UploadClaim& operator=(UploadClaim&&) = delete;
    ~UploadClaim();

   private:
    friend class FirmwareStore;
    UploadClaim(std::atomic<bool>* uploading, FileLock lock)
        : uploading_(uploading), lock_(std::move(lock)) {}
    std::atomic<bool>* uploading_;
    std::optional<FileLock> lock_;
  };
  // Empty while another upload runs.
  std::optional<UploadClaim> claim_upload(FwTarget target);

 private:
  bool load();
  bool write_locked() const;
  void remove_unrecorded_images();

  const std::string status_path_;
  const std::string bios_path_;
  const std::string ec_path_;
  const std::string flash_record_path_;
  std::function<void()> after_load_;
  mutable std::mutex mutex_;  // the record and the status file; never held while a flash tool runs
  std::mutex stage_mutex_;
  std::atomic<bool> uploading_{false};
  FwStatus status_;
  std::atomic<bool> loaded_{false};
};

}  // namespace rzeb
