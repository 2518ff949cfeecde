// SPDX-License-Identifier: MIT
// Hardware-monitor routes: temperature, voltage and fan listings, single readings, fan duty, the smart
// fan, and the monitor summary that adds the system usage figures.
#pragma once

#include <cstdint>

#include "endpoints/usage.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace rzeb {

struct ServerState;

// Body record of the fan duty POST ({"ratio":N}), filled by fanspeed_callback.
struct fanspeeddata_checker {
  bool in_object;
  bool ratio_seen;
  bool closed;  // the object has ended
  uint32_t ratio;
};

// Body record of the smart-fan POST, filled by smartfan_control_callback.
struct smartfandata_checker {
  bool in_object;
  bool in_array;
  uint32_t mode_state;  // 0 "smartmode" not seen, 1 its value pending, 2 value given
  uint32_t temperature_seen;
  uint32_t ratio_seen;
  uint32_t current_list;  // the list an open array feeds: 0 none, 1 temperatures, 2 ratios
  bool ok;
  uint32_t mode;  // 0 "smartiv", 1 "thermal", 2 "disable"
  int32_t temperatures[4];
  int32_t temperature_count;
  int32_t ratios[4];
  int32_t ratio_count;
};

int fanspeed_callback(void* userdata, int type, const char* data, unsigned int length);
int smartfan_control_callback(void* userdata, int type, const char* data, unsigned int length);

void zebv1_hwm_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_hwm_temperature_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_hwm_temperature_single_get(ServerState& state, const httplib::Request& req,
                                      httplib::Response& res);
void zebv1_hwm_voltage_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_hwm_voltage_single_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_hwm_fan_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_hwm_fan_speed_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_hwm_fan_speed_post(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_hwm_fan_smart_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_hwm_fan_smart_post(ServerState& state, const httplib::Request& req, httplib::Response& res);

// The summary with the usage figures from the given sources; zebv1_hwm_get passes the system's own.
void hwm_summary(ServerState& state, const UsageSources& sources, httplib::Response& res);

}  // namespace rzeb
