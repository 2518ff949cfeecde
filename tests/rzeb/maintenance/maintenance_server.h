// SPDX-License-Identifier: MIT
// What the maintenance route suites share: a server on a shared simulated EC board with a read/write
// user, stand-in flash tools, and the requests and waits the suites make.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "accounts/user_store.h"
#include "fake_tools.h"
#include "support/rzeb_server.h"

namespace rzebtest {

inline const std::string kFirmware = "/qv/v1/zeb/firmware";

// An image of n bytes that is not all one value.
inline std::string test_image(size_t n) {
  std::string image(n, '\0');
  for (size_t i = 0; i < n; ++i) image[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  return image;
}

inline std::string envelope(const std::string& label, int code, const std::string& message) {
  return "{\"path\":\"" + label + "\",\"code\":" + std::to_string(code) + ",\"message\":\"" + message + "\"}";
}

struct MaintenanceServer : BoardServer {
  MaintenanceServer() : BoardServer("ZB-EC005A", 3), tools(root) {}

  httplib::Result upload(const std::string& target, const httplib::MultipartFormDataItems& items) const {
    return server.client()->Post(kFirmware + "/upload/" + target, {{"X-API-Key", key}}, items);
  }
  // An upload of image with its correct digest and the version.
  httplib::Result upload_image(const std::string& target, const std::string& image,
                               const std::string& version = "V1.0") const {
    return upload(target, {{"binfile", image, target + ".bin", "application/octet-stream"},
                           {"md5sum", rzeb::calculate_md5(image), "", ""},
                           {"version", version, "", ""}});
  }
  httplib::Result post(const std::string& path, const std::string& body = "") const {
    return server.post(path, body, key);
  }
  httplib::Result update(const std::string& body) const { return post(kFirmware + "/update/bios", body); }
  std::string status(const std::string& target = "") const {
    auto res = server.get(target.empty() ? kFirmware : kFirmware + "/" + target, key);
    return res ? res->body : "<no answer>";
  }

  // Waits (at most timeout) until the log holds text.
  bool wait_for_log(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(30)) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (root.log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Waits until a flash that was started has ended (the target neither "ready" nor "updating") and
  // returns the target's status object.
  std::string wait_for_flash_end(const std::string& target = "bios") const {
    for (int i = 0; i < 600; ++i) {
      const std::string s = status(target);
      if (s.find("\"updating\"") == std::string::npos && s.find("\"ready\"") == std::string::npos) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status(target);
  }

  FakeTools tools;
};

}  // namespace rzebtest
