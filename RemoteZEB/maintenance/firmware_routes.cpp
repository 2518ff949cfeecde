// SPDX-License-Identifier: MIT
#include "maintenance/firmware_routes.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "frame/atomic_file.h"
#include "frame/envelope.h"
#include "frame/request_body.h"
#include "frame/library.h"
#include "frame/server_state.h"
#include "json/json_parser.h"

namespace rzeb {
namespace {

constexpr size_t kWriteChunk = 1024 * 1024;

FwTarget target_of(const httplib::Request& req) {
  return req.matches.size() > 1 ? fw_target(req.matches[1].str()).value_or(FwTarget::kBios) : FwTarget::kBios;
}

bool can_open(const std::string& path) { return std::ifstream(path).is_open(); }

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string to_hex(const unsigned char* bytes, unsigned int length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

struct DigestContext {
  DigestContext() : ctx(EVP_MD_CTX_new()) {}
  ~DigestContext() { EVP_MD_CTX_free(ctx); }
  DigestContext(const DigestContext&) = delete;
  DigestContext& operator=(const DigestContext&) = delete;
  EVP_MD_CTX* ctx;
};

// What an upload's form fields brought, and whether one of them already answered the request.
struct UploadFields {
  int accepted = 0;
  std::optional<std::string> computed_md5;  // set once the image was written
  std::optional<std::string> md5sum;
};

// Handles one form field; false when it answered the request (a refusal).
bool take_field(FirmwareStore& store, FwTarget target, std::string_view target_name, const std::string& name,
                const std::string& content, UploadFields& fields, httplib::Response& res) {
  if (name == "binfile") {
    if (content.size() < kMinFirmwareImage) return answer_library_error(res, "/firmware/upload}", INVALID_PARAMETER), false;
    const std::string& path = store.image_path(target);
    std::string error;
    std::string md5 = save_image(path, content, &error);
    if (md5.empty()) {
      std::printf("save file failed!\n");
      std::fflush(stdout);
      spdlog::error("Unable to save {}: {}", path, error);
      return answer_library_error(res, "/firmware/upload}", WRITE_ERROR), false;
    }
    std::printf("File saved: %s, size: %zu bytes\nMD5 Hash: %s\n", path.c_str(), content.size(), md5.c_str());
    std::fflush(stdout);
    fields.computed_md5 = std::move(md5);
  } else if (name == "version") {
    if (!store.fwVersionChecker(target_name, content))
      return answer_library_error(res, "/firmware/upload}", INVALID_PARAMETER), false;
  } else if (name == "md5sum") {
    if (content.size() != 32) return answer_library_error(res, "/firmware/upload}", INVALID_PARAMETER), false;
    fields.md5sum = content;
  } else {
    set_body(res, 400, "Incorrect format");
    return false;
  }
  ++fields.accepted;
  return true;
}

std::string image_object(const FwStatus& status, FwTarget target) {
  const std::string& state = status.status(target);
  return fmt::format("{{\"file_version\":\"{}\",\"file_md5\":\"{}\",\"status\":\"{}\"}}",
                     json_escape(status.version(target)), json_escape(status.md5(target)),
                     state.empty() ? "no rom" : json_escape(state));
}

void set_status(FirmwareStore& store, FwTarget target, std::string_view status) {
  store.change([&](FwStatus& s) { s.status(target) = std::string(status); });
}

void flash(const Maintenance& m, FwTarget target, const char* command, const char* name, bool doreboot) {
  FirmwareStore& store = *m.firmware;
  set_status(store, target, kFwUpdating);
  if (run_flash_command(m.tools, command) != 0) {
    set_status(store, target, kFwFailed);
    std::fprintf(stderr, "%s Update failed\n", name);
    return;
  }
  std::printf("%s Update successed!\n", name);
  if (!doreboot) {
    std::fflush(stdout);
    return set_status(store, target, kFwFlashed);
  }
  store.change([&](FwStatus& s) {
    s.status(target) = std::string(kFwDone);
    std::printf("Prepare to Reboot!\n");
  });
  std::fflush(stdout);
  m.power->start_countdown(10, kPowerRestart);
}

}  // namespace

std::string save_image(const std::string& path, std::string_view content, std::string* error) {
  auto fail = [&](const char* what, int err) {
    if (error != nullptr) *error = std::string(what) + ": " + std::strerror(err);
    return std::string();
  };
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640));
  if (!fd) return fail("open", errno);

  DigestContext digest;
  bool ok = digest.ctx != nullptr && EVP_DigestInit_ex(digest.ctx, EVP_md5(), nullptr) == 1;
  int err = ok ? 0 : ENOMEM;
  for (std::string_view rest = content; ok && !rest.empty();) {
    const std::string_view chunk = rest.substr(0, kWriteChunk);
    if (EVP_DigestUpdate(digest.ctx, chunk.data(), chunk.size()) != 1) {
      ok = false, err = ENOMEM;
    } else if (!write_all(fd.get(), chunk)) {
      ok = false, err = errno;
    }
    rest.remove_prefix(chunk.size());
  }
  if (ok && ::fsync(fd.get()) != 0) ok = false, err = errno;
  if (::close(fd.release()) != 0 && ok) ok = false, err = errno;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (ok && EVP_DigestFinal_ex(digest.ctx, md, &length) != 1) ok = false, err = ENOMEM;
  if (!ok) {
    // A cut-off image must not stay: it would block the next upload and could never be flashed.
    ::unlink(path.c_str());
    return fail("write", err);
  }
  return to_hex(md, length);
}

int biosupdate_checker_callback(void* userdata, int type, const char* data, unsigned int length) {
  auto& c = *static_cast<biosupdate_checker*>(userdata);
  switch (type) {
    case JSONEV_NONE:
    case JSONEV_OBJECT_CLOSE: return 0;
    case JSONEV_OBJECT_OPEN:
      if (c.in_object) return -1;
      c.in_object = true;
      return 0;
    case JSONEV_KEY: {
      const std::string_view key = json::event_text(data, length);
      if (key == "updatedmi" && c.updatedmi_state == 0) {
        c.updatedmi_state = 1;
        return 0;
      }
      if (key == "doreboot" && c.doreboot_state == 0) {
        c.doreboot_state = 1;
        return 0;
      }
      return -4;
    }
    case JSONEV_TRUE:
    case JSONEV_FALSE: {
      const bool value = type == JSONEV_TRUE;
      if (c.updatedmi_state == 1) {
        c.updatedmi = value;
        c.updatedmi_state = 2;
      } else if (c.doreboot_state == 1) {
        c.doreboot = value;
        c.doreboot_state = 2;
      } else {
        return value ? -5 : -6;
      }
      return 0;
    }
    case JSONEV_ARRAY_OPEN:
    case JSONEV_ARRAY_CLOSE:
    case JSONEV_INT:
    case JSONEV_REAL:
    case JSONEV_STRING:
    case JSONEV_NULL: return -7;
    default: return 0;
  }
}

void fwupdateHandler(const Maintenance& m, int target, bool updatedmi, bool doreboot) {
  const FlashGate::Run run(*m.flash);
  const FwStatus status = m.firmware->snapshot();
  if (target == 0 && status.bios_status == kFwReady)
    flash(m, FwTarget::kBios, updatedmi ? kBiosFlashDmiCommand : kBiosFlashCommand, "BIOS", doreboot);
  else if (target == 1 && status.ec_status == kFwReady)
    flash(m, FwTarget::kEc, kEcFlashCommand, "EC", false);
}

void zebv1_firmware_upload(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  if (!req.is_multipart_form_data()) return set_body(res, 400, "Incorrect header type");
  const Maintenance& m = state.maintenance;
  FirmwareStore& store = *m.firmware;
  const auto staging = store.stage();
  if (m.flash->isUpdating.load()) return answer_library_error(res, "/firmware/upload", NOT_READY);
  const FwTarget target = target_of(req);
  const std::string& path = store.image_path(target);
  if (can_open(path)) {
    std::printf("%s exist!\n", path.c_str());
    std::fflush(stdout);
    return answer_library_error(res, "/firmware/upload}", CANNOT_SET_IO_PERMISSION);
  }

  // The form's fields in ascending order of their names: "binfile", "md5sum", "version".
  UploadFields fields;
  const std::string target_name = req.matches[1].str();
  for (const auto& [name, part] : req.files)
    if (!take_field(store, target, target_name, name, part.content, fields, res)) return;
  if (fields.accepted > 3) return set_body(res, 400, "Incorrect format");
  // Without an image or a digest there is nothing to mark ready.
  if (!fields.computed_md5 || !fields.md5sum) return answer_library_error(res, "/firmware/upload}", INVALID_PARAMETER);
  if (*fields.computed_md5 != *fields.md5sum) return answer_library_error(res, "/firmware/upload}", WRITE_ERROR);

  const bool written = store.change([&](FwStatus& s) {
    s.md5(target) = *fields.md5sum;
    s.status(target) = std::string(kFwReady);
  });
  if (!written) return answer_library_error(res, "/firmware/upload", UNKNOWN_ERROR);
  res.status = 200;
}

void zebv1_firmware_delete(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const Maintenance& m = state.maintenance;
  FirmwareStore& store = *m.firmware;
  const auto staging = store.stage();
  if (m.flash->isUpdating.load()) return answer_library_error(res, "/firmware/delete", NOT_READY);
  const FwTarget target = target_of(req);
  const std::string& path = store.image_path(target);
  if (!can_open(path)) return answer_library_error(res, "/firmware/delete", DEVICE_NOT_FOUND);
  if (::unlink(path.c_str()) != 0) return answer_library_error(res, "/firmware/delete", WRITE_ERROR);
  std::printf("%sis deleted\n", path.c_str());
  std::fflush(stdout);
  const bool written = store.change([&](FwStatus& s) {
    s.version(target).clear();
    s.md5(target).clear();
    if (s.status(target) != kFwFlashed) s.status(target).clear();
  });
  if (!written) return answer_library_error(res, "/firmware/delete", UNKNOWN_ERROR);
  res.status = 200;
}

void zebv1_firmware_update(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const Maintenance& m = state.maintenance;
  // A restart is already ordered: a flash begun now could be cut short by it.
  if (m.flash->isUpdating.load() || m.power->countdown_pending())
    return answer_library_error(res, "/firmware/update", NOT_READY);
  if (target_of(req) == FwTarget::kEc) {
    res.status = 400;
    return;
  }
  biosupdate_checker record;
  std::memset(&record, 0, sizeof record);
  if (!take_json_body(req, res, biosupdate_checker_callback, &record, "/firmware/update/bios}")) return;

  const auto staging = m.firmware->stage();
  // Claimed before the worker starts: a second update finds the flag set, and a worker that ends at once
  // is still reported as started.
  if (!m.flash->claim()) {
    res.status = 400;
    return;
  }
  if (m.firmware->snapshot().bios_status != kFwReady) {
    m.flash->abandon_claim();
    return answer_library_error(res, "/firmware/update/bios", NOT_READY);
  }
  std::thread([m, updatedmi = record.updatedmi, doreboot = record.doreboot] {
    fwupdateHandler(m, 0, updatedmi, doreboot);
  }).detach();
  std::printf("bios updating...\n");
  std::fflush(stdout);
  res.status = 200;
}

void zebv1_firmware(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const FwStatus status = state.maintenance.firmware->snapshot();
  const std::string target = req.matches.size() > 1 ? req.matches[1].str() : std::string();
  if (const std::optional<FwTarget> t = fw_target(target))
    return set_body(res, 200, image_object(status, *t));
  set_body(res, 200,
           "{\"bios\":" + image_object(status, FwTarget::kBios) +
               ",\"ec\":" + image_object(status, FwTarget::kEc) + "}");
}

}  // namespace rzeb
