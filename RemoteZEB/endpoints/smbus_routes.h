// SPDX-License-Identifier: MIT
// SMBus routes: whether the controller is usable, and byte, word and block transfers to a device and
// command given in the path. The data-list checker is shared with the EC I2C writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace rzeb {

struct ServerState;

inline constexpr int32_t kMaxIicItems = 32;

// Body record of the data-list writes ({"data":["0x12","0x34"]}), filled by iicdata_checker_callback.
// The handler clears it and sets the item limit before the parse.
struct iicdata_checker {
  bool in_object;
  bool in_array;
  bool data_seen;
  int32_t item_count;
  int32_t item_limit;  // 1 to 32
  uint8_t data[kMaxIicItems];
};

int iicdata_checker_callback(void* userdata, int type, const char* data, unsigned int length);

// The data-list write's body: the record cleared, its limit set, the body parsed.
enum class IicBody { kUsable, kParserFailed, kRefused };
// kUsable only when the parser accepted the whole body and it held exactly `count` items.
IicBody parse_iic_data(const std::string& body, int32_t count, iicdata_checker& record);

// A count or length segment of the path (one or two decimal digits) read as hexadecimal, as the routes
// always have: "9" is 9, "10" is 16, "20" is 32. Only 1 to 32 is accepted.
std::optional<int32_t> iic_count(const std::string& segment);
// A path segment of hexadecimal digits, with or without "0x" (the expressions bound its length).
int32_t hex_segment(const std::string& segment);
// The "%#x" form of the answers: 0x and lower-case digits, and "0" for 0.
std::string hex_item(uint32_t value);
// {"data":["0x1","0",...]} of the first count bytes.
std::string data_list(const uint8_t* data, int32_t count);

void zebv1_smbus_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_smbus_byte_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_smbus_byte_post(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_smbus_word_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_smbus_word_post(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_smbus_block_get(ServerState& state, const httplib::Request& req, httplib::Response& res);
void zebv1_smbus_block_post(ServerState& state, const httplib::Request& req, httplib::Response& res);

}  // namespace rzeb
