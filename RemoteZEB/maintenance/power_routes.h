// SPDX-License-Identifier: MIT
// Power routes: restart or switch off the board after 2 to 60 seconds.
#pragma once

#include <cstdint>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace rzeb {

struct ServerState;

// Body record of the power routes ({"timer":N}), filled by reboottimer_checker_callback.
struct reboottimer_checker {
  int32_t state;  // 0 start, 1 in the object, 2 after "timer", 3 after a valid value, 4 object closed
  int32_t timer;  // seconds
};

inline constexpr int32_t kMinPowerTimer = 2;
inline constexpr int32_t kMaxPowerTimer = 60;

int reboottimer_checker_callback(void* userdata, int type, const char* data, unsigned int length);

void zebv1_power_reboot(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_power_off(ServerState& state, const httplib::Request& req, httplib::Response& res);

}  // namespace rzeb
