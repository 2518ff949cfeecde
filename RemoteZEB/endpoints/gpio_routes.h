// SPDX-License-Identifier: MIT
// GPIO routes: list sets and pins, change directions and levels of one set or one pin.
#pragma once

#include <cstdint>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace rzeb {

struct ServerState;

// Body record of the set form, filled by gpio_checker_callback.
struct gpiodata_checker {
  int32_t event_count;
  bool ok;
  bool in_pins;
  bool expect_pinnum;
  bool expect_direction;
  bool expect_value;
  int32_t object_depth;
  int32_t array_depth;
  int32_t current_pin;
  int32_t direction[9];  // per pin number 0 to 8: -1 not given, 0 "out", 1 "in"
  int32_t value[9];      // -1 not given, 0 or 1
};

// Parser checkers of the set form ({"pins":[{"pinnum":1,"direction":"out","value":1}, ...]}) and of
// the pin form ({"direction":"out","value":1}); the pin form uses element 0 of the arrays.
int gpio_checker_callback(void* userdata, int type, const char* data, unsigned int length);
int gpiopin_checker_callback(void* userdata, int type, const char* data, unsigned int length);

void zebv1_gpio_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_gpio_post(ServerState& state, const httplib::Request& req, httplib::Response& res);

}  // namespace rzeb
