// SPDX-License-Identifier: MIT
#include "endpoints/eciic_routes.h"

#include <fmt/format.h>
#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

#include "endpoints/smbus_routes.h"
#include "frame/envelope.h"
#include "frame/library.h"
#include "frame/server_state.h"

namespace rzeb {
namespace {

// Turns each request into one library call on the EC I2C bus and its status into the HTTP answer.
// The handlers first take a share of the library, then read address, offset, data or length from
// the URL's capture groups. Byte and word transfers run through the same read_route and
// write_route, which differ per route only in the function and path passed in. Errors report the
// path template, with its placeholders, instead of the requested URL.
constexpr std::string_view kBytePath = "/eciic/byte/{addr}/{offset}/{length}";
constexpr std::string_view kWordPath = "/eciic/word/{addr}/{offset}/{length}";

// A group that the route pattern lacks, or that took no part in the match, gives an empty string,
// so the parsing helpers get empty text to judge and no handler has to test the match itself.
std::string capture(const httplib::Request& req, size_t group) {
  if (req.matches.size() <= group || !req.matches[group].matched) return {};
  return req.matches[group].str();
}

int32_t address(const httplib::Request& req) { return hex_segment(capture(req, 1)); }
int32_t offset(const httplib::Request& req) { return hex_segment(capture(req, 2)); }

using Transfer = int32_t (*)(int32_t slave, int32_t offset, uint8_t* data, int32_t count);

// The library's word transfers take an unsigned count; within 1 to 32 both forms agree.
int32_t word_read(int32_t slave, int32_t at, uint8_t* data, int32_t count) {
  return ZEB_EC_IIC_Word_Addr_Read(slave, at, data, static_cast<uint32_t>(count));
}
int32_t word_write(int32_t slave, int32_t at, uint8_t* data, int32_t count) {
  return ZEB_EC_IIC_Word_Addr_Write(slave, at, data, static_cast<uint32_t>(count));
}

void answer_length_error(httplib::Response& res, std::string_view path) {
  set_body(res, 500, compact_envelope(path, INITIAL_ERROR, ERRMSG[INITIAL_ERROR]));
}

void read_route(ServerState& state, const httplib::Request& req, httplib::Response& res, Transfer read,
                std::string_view path) {
  // The share needs a name: it then lasts until the function returns, while an unnamed temporary
  // would be gone at this semicolon, before the transfer runs.
  const auto library = state.library->share();
  const std::optional<int32_t> length = iic_count(capture(req, 3));
  if (!length) return answer_length_error(res, path);
  // The library gets a bare pointer and a count, so the count handed on must never exceed
  // kMaxIicItems. Hence the length is settled before this buffer is used.
  uint8_t data[kMaxIicItems] = {};
  const int32_t status = read(address(req), offset(req), data, *length);
  if (status != NOERROR) return answer_library_error(res, path, status);
  set_body(res, 200, data_list(data, *length));
}

void write_route(ServerState& state, const httplib::Request& req, httplib::Response& res, Transfer write,
                 std::string_view path) {
  const auto library = state.library->share();
  const std::optional<int32_t> length = iic_count(capture(req, 3));
  if (!length) return answer_length_error(res, path);
  iicdata_checker record;
  // The body is judged against the length from the URL before the bus is touched. A parser failure
  // answers 500 with an envelope, a refused body answers 400 without one, and only a usable record
  // reaches the write call.
  switch (parse_iic_data(req.body, *length, record)) {
    case IicBody::kParserFailed:
      return set_body(res, 500, compact_envelope(path, UNKNOWN_ERROR, ERRMSG[UNKNOWN_ERROR]));
    case IicBody::kRefused: res.status = 400; return;
    case IicBody::kUsable: break;
  }
  const int32_t status = write(address(req), offset(req), record.data, *length);
  if (status != NOERROR) return answer_library_error(res, path, status);
  res.status = 200;
}

// A single call that answers nothing on success.
void answer(httplib::Response& res, int32_t status, std::string_view path) {
  if (status != NOERROR) return answer_library_error(res, path, status);
  res.status = 200;
}

}  // namespace

void zebv1_eciic_frequency_post(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const auto library = state.library->share();
  const std::string khz = capture(req, 1);
  // The text itself is compared, not a number: "400" gives code 0, "100" gives 1, and all other
  // text, an empty capture or "0400" included, gives 2.
  const int32_t code = khz == "400" ? 0 : khz == "100" ? 1 : 2;
  answer(res, ZEB_EC_IIC_Set_Frequency(code), "/eciic/frequency/{frequency}");
}

void zebv1_eciic_quick_get(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const auto library = state.library->share();
  answer(res, ZEB_EC_IIC_Quick_Read(address(req)), "/eciic/quick/{addr}");
}

void zebv1_eciic_quick_post(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const auto library = state.library->share();
  answer(res, ZEB_EC_IIC_Quick_Write(address(req)), "/eciic/quick/{addr}");
}

void zebv1_eciic_receive_get(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const auto library = state.library->share();
  uint8_t byte = 0;
  const int32_t status = ZEB_EC_IIC_Receive_Byte(address(req), &byte);
  if (status != NOERROR) return answer_library_error(res, "/eciic/receive/{addr}", status);
  // Doubled braces are fmt's escape for literal ones; the single pair in the middle takes the
  // formatted byte.
  set_body(res, 200, fmt::format("{{\"data\":\"{}\"}}", hex_item(byte)));
}

void zebv1_eciic_send_post(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const auto library = state.library->share();
  answer(res, ZEB_EC_IIC_Send_Byte(address(req), hex_segment(capture(req, 2))), "/eciic/send/{addr}/{data}");
}

void zebv1_eciic_byte_get(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  // The byte functions already have the Transfer signature and are passed directly; the word
  // routes go through word_read and word_write, which convert the count.
  read_route(state, req, res, ZEB_EC_IIC_Byte_Addr_Read, kBytePath);
}

void zebv1_eciic_byte_post(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  write_route(state, req, res, ZEB_EC_IIC_Byte_Addr_Write, kBytePath);
}

void zebv1_eciic_word_get(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  read_route(state, req, res, word_read, kWordPath);
}

void zebv1_eciic_word_post(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  write_route(state, req, res, word_write, kWordPath);
}

}  // namespace rzeb
