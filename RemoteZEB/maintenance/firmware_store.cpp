// SPDX-License-Identifier: MIT
#include "maintenance/firmware_store.h"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <utility>

#include "util/atomic_file.h"

namespace rzeb {
namespace {

// The fields in the file's order; const or not as the record is.
template <class Status>
auto fields_of(Status& s) {
  return std::array{&s.biosrom_version, &s.biosrom_md5, &s.bios_status,
                    &s.ecrom_version,   &s.ecrom_md5,   &s.ec_status};
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

std::optional<FwTarget> fw_target(std::string_view name) {
  if (name == "bios") return FwTarget::kBios;
  if (name == "ec") return FwTarget::kEc;
  return std::nullopt;
}

std::string format_fw_status(const FwStatus& status) {
  std::string line;
  for (const std::string* field : fields_of(status)) line += *field + ',';
  line += '\n';
  return line;
}

// Each field ends at its comma; the sixth may also end at the end of the line, but must then hold
// something, or the line had only five fields.
std::optional<FwStatus> parse_fw_status(std::string_view line) {
  FwStatus status;
  const auto fields = fields_of(status);
  const int kFields = static_cast<int>(fields.size());
  for (int i = 0; i < kFields; ++i) {
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos) {
      if (i < kFields - 1 || line.empty()) return std::nullopt;
      *fields[i] = std::string(line);
      return status;
    }
    *fields[i] = std::string(line.substr(0, comma));
    line.remove_prefix(comma + 1);
  }
  return status;
}

bool is_storable_version(std::string_view version) {
  for (unsigned char c : version)
    if (c == ',' || c < 0x20 || c == 0x7F) return false;
  return true;
}

FirmwareStore::FirmwareStore(const std::string& fw_folder)
    : status_path_(fw_folder + "/fw.cfg"),
      bios_path_(fw_folder + "/bios.bin"),
      ec_path_(fw_folder + "/ec.bin"),
      flash_record_path_(fw_folder + "/flash.run") {}

const std::string& FirmwareStore::image_path(FwTarget target) const {
  return target == FwTarget::kBios ? bios_path_ : ec_path_;
}

bool FirmwareStore::readFwStatusFromFile() {
  if (!load()) return false;
  if (after_load_) after_load_();
  return true;
}

bool FirmwareStore::load() {
  std::lock_guard<std::mutex> hold(mutex_);
  {
    // A server killed while replacing the file leaves its temporary file beside it.
    std::optional<FileLock> lock = FileLock::acquire(lock_path_for(status_path_));
    if (lock) remove_stale_temporaries(status_path_);
  }
  std::ifstream in(status_path_);
  if (!in.is_open()) {
    // Only a missing file is created: an existing one that cannot be read is not overwritten.
    status_ = FwStatus{};
    if (file_exists(status_path_) || !write_locked()) {
      spdlog::error("Unable to open {}", status_path_);
      return false;
    }
    loaded_.store(true);
    remove_unrecorded_images();
    return true;
  }
  std::string line;
  if (!std::getline(in, line)) {
    spdlog::error("Unable to read {}", status_path_);
    return false;
  }
  std::optional<FwStatus> status = parse_fw_status(line);
  if (!status) {
    spdlog::error("Invalid Format: {}", status_path_);
    return false;
  }
  status_ = std::move(*status);
  loaded_.store(true);
  remove_unrecorded_images();
  return true;
}

// An upload records the image's digest after it put the image in place, and a delete removes the image
// before it empties the digest: an image without a digest is one a kill cut off from its record. It
// could never be flashed, and it would refuse every upload to its target until deleted.
void FirmwareStore::remove_unrecorded_images() {
  for (const FwTarget target : {FwTarget::kBios, FwTarget::kEc}) {
    const std::string& path = image_path(target);
    // Held by an upload of another server on the same folder: its files are its own.
    const std::optional<FileLock> lock = FileLock::try_acquire(lock_path_for(path));
    if (!lock) continue;
    for (const std::string& removed : remove_stale_temporaries(path))
      spdlog::warn("Removed {}, left behind by an interrupted upload", removed);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    const bool link = S_ISLNK(st.st_mode);
    if (!link && !(S_ISREG(st.st_mode) && status_.md5(target).empty())) continue;
    if (::unlink(path.c_str()) == 0)
      spdlog::warn("Removed {}: {}", path,
                   link ? "a link is no staged image" : "the firmware status has no record of it");
  }
}

std::optional<FirmwareStore::UploadClaim> FirmwareStore::claim_upload(FwTarget target) {
  if (uploading_.exchange(true)) return std::nullopt;
  std::optional<FileLock> lock = FileLock::try_acquire(lock_path_for(image_path(target)));
  if (!lock) {
    uploading_.store(false);
    return std::nullopt;
  }
  return UploadClaim(&uploading_, std::move(*lock));
}

FirmwareStore::UploadClaim::UploadClaim(UploadClaim&& other) noexcept
    : uploading_(std::exchange(other.uploading_, nullptr)), lock_(std::move(other.lock_)) {}

// The file lock goes first, so that an upload that finds the flag clear also finds the lock free.
FirmwareStore::UploadClaim::~UploadClaim() {
  lock_.reset();
  if (uploading_) uploading_->store(false);
}

bool FirmwareStore::writeFwStatusToFile() {
  std::lock_guard<std::mutex> hold(mutex_);
  return write_locked();
}

// Written beside the old file and renamed over it: a kill or a power cut at any moment leaves the old
// record or the new one, and the next start-up can read either.
bool FirmwareStore::write_locked() const {
  std::string error;
  std::optional<FileLock> lock = FileLock::acquire(lock_path_for(status_path_), &error);
  if (!lock || !replace_file_atomically(status_path_, format_fw_status(status_), &error)) {
    spdlog::error("Unable to open {}", status_path_);
    spdlog::error("The firmware status was not written: {}", error);
    return false;
  }
  spdlog::info("Write to {} successfully!", status_path_);
  return true;
}

bool FirmwareStore::fwVersionChecker(std::string_view target, std::string_view version) {
  const std::optional<FwTarget> t = fw_target(target);
  if (!t || !is_storable_version(version)) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  status_.version(*t) = std::string(version);
  return true;
}

FwStatus FirmwareStore::snapshot() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return status_;
}

}  // namespace rzeb
