// SPDX-License-Identifier: MIT
// Firmware routes: stage a BIOS or EC image with its digest, remove it, flash it, report the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "maintenance/maintenance.h"

namespace httplib {
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace rzeb {

struct ServerState;

// The largest upload request (image and form fields together) the server reads; a larger one is refused
// with 413 before its body is read. Set at build time with the CMake cache entry of the same name.
#ifndef RZEB_FIRMWARE_UPLOAD_LIMIT
#define RZEB_FIRMWARE_UPLOAD_LIMIT (64u * 1024u * 1024u)
#endif
inline constexpr size_t kFirmwareUploadLimit = RZEB_FIRMWARE_UPLOAD_LIMIT;

// An image smaller than this is no firmware image.
inline constexpr size_t kMinFirmwareImage = 1024;

// Body record of the BIOS update, filled by biosupdate_checker_callback.
struct biosupdate_checker {
  bool in_object;
  int32_t updatedmi_state;  // 0 not seen, 1 key read and value awaited, 2 value read
  int32_t doreboot_state;
  bool updatedmi;
  bool doreboot;
};

int biosupdate_checker_callback(void* userdata, int type, const char* data, unsigned int length);

// The flash worker: flashes the target's image (0 BIOS, 1 EC) when it is "ready", with the BIOS tool's
// DMI option when updatedmi is set, and orders a restart after a BIOS flash when doreboot is set.
void fwupdateHandler(const Maintenance& m, int target, bool updatedmi, bool doreboot);

// At start-up, once the status file is loaded: a target left "updating" by a server that died is a flash
// whose end nobody saw. While the tool that server recorded still runs, the flash gate is held (uploads,
// deletes, updates and the power routes answer NOT_READY, as during any flash) and watched until the
// tool ends; then, or at once when no such tool runs, the target becomes "interrupted".
void take_over_flash_left_behind(const Maintenance& m);

// Takes its body as it arrives (see image_writer.h); every refusal that does not depend on the body is
// answered before any of it is read.
void zebv1_firmware_upload(ServerState& state, const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& read_body);
void zebv1_firmware_delete(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_firmware_update(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_firmware(ServerState& state, const httplib::Request& req, httplib::Response& res);

}  // namespace rzeb
