// SPDX-License-Identifier: MIT
#include "maintenance/firmware_routes.h"

#include <fmt/format.h>
#include <httplib.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "frame/envelope.h"
#include "frame/library.h"
#include "frame/request_body.h"
#include "frame/server_state.h"
#include "http/connection.h"
#include "http/multipart.h"
#include "json/json_parser.h"
#include "frame/logger.h"
#include "maintenance/flash_process.h"
#include "maintenance/image_writer.h"
#include "maintenance/upload_form.h"

namespace rzeb {
namespace {

FwTarget target_of(const httplib::Request& req) {
  return req.matches.size() > 1 ? fw_target(req.matches[1].str()).value_or(FwTarget::kBios) : FwTarget::kBios;
}

void answer_not_saved(httplib::Response& res, const std::string& path, const std::string& error) {
  std::printf("save file failed!\n");
  std::fflush(stdout);
  spdlog::error("Unable to save {}: {}", path, error);
  answer_library_error(res, "/firmware/upload}", WRITE_ERROR);
}

// What an upload's form fields brought.
struct UploadFields {
  int accepted = 0;
  std::string computed_md5;  // of the last image part
  std::optional<std::string> md5sum;
};

// Judges one part of the form; false when it answered the request (a refusal).
bool take_field(FirmwareStore& store, FwTarget target, std::string_view target_name, const UploadPart& part,
                UploadFields& fields, httplib::Response& res) {
  const bool whole = part.size <= kMaxFieldValue;
  if (part.name == kImageField) {
    if (part.size < kMinFirmwareImage)
      return answer_library_error(res, "/firmware/upload}", INVALID_PARAMETER), false;
    std::printf("File saved: %s, size: %zu bytes\nMD5 Hash: %s\n", store.image_path(target).c_str(),
                part.size, part.md5.c_str());
    std::fflush(stdout);
    fields.computed_md5 = part.md5;
  } else if (part.name == "version") {
    if (!whole || !store.fwVersionChecker(target_name, part.value))
      return answer_library_error(res, "/firmware/upload}", INVALID_PARAMETER), false;
  } else if (part.name == "md5sum") {
    if (part.size != 32) return answer_library_error(res, "/firmware/upload}", INVALID_PARAMETER), false;
    fields.md5sum = part.value;
  } else {
    set_body(res, 400, "Incorrect format");
    return false;
  }
  ++fields.accepted;
  return true;
}

// The refusals an upload's body cannot change, decided before it is read. While the claim is held no
// other upload runs.
std::optional<FirmwareStore::UploadClaim> admit_upload(const Maintenance& m, FwTarget target,
                                                       httplib::Response& res) {
  FirmwareStore& store = *m.firmware;
  const auto staging = store.stage();
  if (m.flash->isUpdating.load())
    return answer_library_error(res, "/firmware/upload", NOT_READY), std::nullopt;
  const std::string& path = store.image_path(target);
  if (image_present(path)) {
    std::printf("%s exist!\n", path.c_str());
    std::fflush(stdout);
    return answer_library_error(res, "/firmware/upload}", CANNOT_SET_IO_PERMISSION), std::nullopt;
  }
  std::optional<FirmwareStore::UploadClaim> claim = store.claim_upload(target);
  if (!claim) answer_library_error(res, "/firmware/upload", NOT_READY);
  return claim;
}

// Reads the body into the form; false when it answered the request.
bool read_form(const httplib::Request& req, const httplib::ContentReader& read_body,
               const std::string& boundary, UploadForm& form, const std::string& path,
               httplib::Response& res) {
  MultipartReader reader(
      boundary, [&](std::string_view name) { return form.begin_part(name); },
      [&](std::string_view bytes) { return form.take(bytes); });
  if (read_multipart_body(req, read_body, reader) && form.end()) return true;
  // Where the unread rest of the body ends is not worth finding out.
  close_after_answer(res);
  if (form.refusal() == UploadForm::Refusal::kImageNotWritten) {
    answer_not_saved(res, path, form.write_error());
  } else {
    // A body that is no whole form, a form with too many parts, or a body cut short.
    set_body(res, 400, "Incorrect format");
  }
  return false;
}

// Puts the checked image in place and records it, as one step beside deletes and flashes.
void stage_image(const Maintenance& m, FwTarget target, ImageWriter& image, const std::string& md5,
                 httplib::Response& res) {
  FirmwareStore& store = *m.firmware;
  const auto staging = store.stage();
  if (m.flash->isUpdating.load()) return answer_library_error(res, "/firmware/upload", NOT_READY);
  const std::string& path = store.image_path(target);
  if (!image.place()) return answer_not_saved(res, path, image.error());
  const bool written = store.change([&](FwStatus& s) {
    s.md5(target) = md5;
    s.status(target) = std::string(kFwReady);
  });
  if (!written) return answer_library_error(res, "/firmware/upload", UNKNOWN_ERROR);
  res.status = 200;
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

// The outcome of a flash and the opening of the routes a flash holds closed become visible together: a
// client that reads "flashed" or "failed" finds delete, upload and update open, and a route that gets in
// before the outcome is in the file waits for that write, so it never overwrites it.
void settle_status(const Maintenance& m, FwTarget target, std::string_view status) {
  m.firmware->change([&](FwStatus& s) {
    s.status(target) = std::string(status);
    m.flash->isUpdating.store(false);
  });
}

const char* target_title(FwTarget target) { return target == FwTarget::kBios ? "BIOS" : "EC"; }

void mark_interrupted(FirmwareStore& store, FwTarget target) {
  set_status(store, target, kFwInterrupted);
  spdlog::error(
      "The {} flash was cut off from this server by its end before: whether the image was written is not "
      "known (status \"{}\"; delete the image to upload it again)",
      target_title(target), kFwInterrupted);
}

// Holds the flash gate until the group has ended: until then uploads, deletes, updates and the power
// routes answer as they do while a flash of this server runs.
void watch_until_ended(Maintenance m, FwTarget target, FlashProcess process) {
  const FlashGate::Run run(*m.flash);
  while (is_running(process)) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  mark_interrupted(*m.firmware, target);
  FlashRecord(m.firmware->flash_record_path()).remove();
  spdlog::warn("The flash tool left running before (process group {}) has ended", process.group);
}

// Runs the tool with its process group recorded while it runs, so that a server started after this one
// died knows whether the firmware is still being written. The record goes once the outcome is written.
int run_recorded(const Maintenance& m, const char* command) {
  const FlashRecord record(m.firmware->flash_record_path());
  const int result = run_flash_command(m.tools, command, [&](pid_t group) {
    if (const std::optional<FlashProcess> process = describe_flash_process(group)) record.write(*process);
  });
  return result;
}

void flash(const Maintenance& m, FwTarget target, const char* command, const char* name, bool doreboot) {
  FirmwareStore& store = *m.firmware;
  set_status(store, target, kFwUpdating);
  const int result = run_recorded(m, command);
  // Removed when the outcome is in the file, whichever it is: a kill before that leaves "updating" with a
  // record of a group that has ended, which the next start-up takes as an interrupted flash.
  const auto forget_run = [&] { FlashRecord(store.flash_record_path()).remove(); };
  if (result != 0) {
    settle_status(m, target, kFwFailed);
    forget_run();
    std::fprintf(stderr, "%s Update failed\n", name);
    return;
  }
  std::printf("%s Update successed!\n", name);
  if (!doreboot) {
    std::fflush(stdout);
    settle_status(m, target, kFwFlashed);
    return forget_run();
  }
  store.change([&](FwStatus& s) {
    s.status(target) = std::string(kFwDone);
    std::printf("Prepare to Reboot!\n");
  });
  std::fflush(stdout);
  forget_run();
  m.power->start_countdown(10, kPowerRestart);
}

}  // namespace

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

void take_over_flash_left_behind(const Maintenance& m) {
  const FwStatus status = m.firmware->snapshot();
  const FlashRecord record(m.firmware->flash_record_path());
  std::optional<FwTarget> target;
  for (const FwTarget t : {FwTarget::kBios, FwTarget::kEc})
    if (status.status(t) == kFwUpdating) target = t;
  if (!target) return record.remove();
  const std::optional<FlashProcess> process = record.read();
  if (!process || !is_running(*process)) {
    mark_interrupted(*m.firmware, *target);
    return record.remove();
  }
  // Claimed before the first request is served; the watcher's hold takes over the claim.
  m.flash->claim();
  log_security(
      "The {} flash tool started before this server (process group {}) still runs: firmware uploads, "
      "deletes, updates and restarts wait until it ends",
      target_title(*target), process->group);
  std::thread(watch_until_ended, m, *target, *process).detach();
}

void zebv1_firmware_upload(ServerState& state, const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& read_body) {
  const std::optional<std::string> boundary = multipart_boundary(req.get_header_value("Content-Type"));
  if (!boundary) return set_body(res, 400, "Incorrect header type");
  const Maintenance& m = state.maintenance;
  FirmwareStore& store = *m.firmware;
  const FwTarget target = target_of(req);
  const std::optional<FirmwareStore::UploadClaim> claim = admit_upload(m, target, res);
  if (!claim) return;

  UploadForm form(store.image_path(target));
  if (!read_form(req, read_body, *boundary, form, store.image_path(target), res)) return;
  // The fields in ascending order of their names ("binfile", "md5sum", "version"), each name's parts in
  // the order they came.
  std::vector<UploadPart> parts = form.parts();
  std::stable_sort(parts.begin(), parts.end(),
                   [](const UploadPart& a, const UploadPart& b) { return a.name < b.name; });
  UploadFields fields;
  const std::string target_name = req.matches[1].str();
  for (const UploadPart& part : parts)
    if (!take_field(store, target, target_name, part, fields, res)) return;
  if (fields.accepted > 3) return set_body(res, 400, "Incorrect format");
  // Without an image or a digest there is nothing to mark ready.
  if (!form.image() || !fields.md5sum)
    return answer_library_error(res, "/firmware/upload}", INVALID_PARAMETER);
  // A digest that does not match leaves no image behind.
  if (fields.computed_md5 != *fields.md5sum)
    return answer_library_error(res, "/firmware/upload}", WRITE_ERROR);
  stage_image(m, target, *form.image(), *fields.md5sum, res);
}

void zebv1_firmware_delete(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const Maintenance& m = state.maintenance;
  FirmwareStore& store = *m.firmware;
  const auto staging = store.stage();
  if (m.flash->isUpdating.load()) return answer_library_error(res, "/firmware/delete", NOT_READY);
  const FwTarget target = target_of(req);
  const std::string& path = store.image_path(target);
  if (!image_present(path)) return answer_library_error(res, "/firmware/delete", DEVICE_NOT_FOUND);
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
