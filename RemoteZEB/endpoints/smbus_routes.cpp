// SPDX-License-Identifier: MIT
#include "endpoints/smbus_routes.h"

#include <fmt/format.h>
#include <httplib.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "frame/envelope.h"
#include "frame/library.h"
#include "frame/server_state.h"
#include "json/json_parser.h"

namespace rzeb {
namespace {

// Direction argument of the ZEB_SMBus transfer calls: the GET handlers pass kRead and the POST
// handlers pass kWrite.
constexpr int32_t kWrite = 0;
constexpr int32_t kRead = 1;

// Most labels spell "smubs"; the clients that read them know them so.
constexpr std::string_view kBytePath = "/smubs/byte/{addr}/{cmd}";
constexpr std::string_view kWordPath = "/smubs/word/{addr}/{cmd}";
constexpr std::string_view kBlockPath = "/smubs/block/{addr}/{cmd}/{cnt}";
// Labels just one answer, the 500 sent when the JSON parser itself cannot start; the other block
// errors carry kBlockPath.
constexpr std::string_view kBlockParserPath = "/smbus/block/{addr}/{cmd}/{data}";

// Text of one group of the route's expression. Group 0 is the whole match, so the handlers count
// from 1. A group that is absent or took no part gives an empty string, which hex_segment reads as
// 0 and iic_count refuses.
std::string capture(const httplib::Request& req, size_t group) {
  if (req.matches.size() <= group || !req.matches[group].matched) return {};
  return req.matches[group].str();
}

// Value of one hexadecimal digit in either case, or -1, which the callers use as their
// end-of-number test.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An item of the data list read the way strtoul reads base 16: leading white space, a sign and a "0x"
// prefix allowed, digits up to the first other character, no digits reading as 0. Refused (nullopt)
// when negative or not a byte; digits are summed with a ceiling, so no length of text overflows.
std::optional<uint8_t> data_item(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The prefix is skipped only when a hexadecimal digit follows it. "0x1F" is read from the "1"
  // and gives 31, while in "0xg" the "0" stays as the number and reading stops at the "x", giving
  // 0.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      hex_digit(text[i + 2]) >= 0)
    i += 2;
  uint32_t value = 0;
  // The ceiling 0x1000 lies above the byte range, so a number that reaches it stays refused: with
  // more digits, 0x1000 * 16 + 15 still fits 32 bits and is cut back to 0x1000.
  for (; i < text.size() && hex_digit(text[i]) >= 0; ++i)
    value = std::min<uint32_t>(value * 16 + static_cast<uint32_t>(hex_digit(text[i])), 0x1000);
  // The sign counts only for a nonzero number: "-0" is taken as 0, "-1" is refused.
  if (negative && value != 0) return std::nullopt;
  if (value > 0xFF) return std::nullopt;
  return static_cast<uint8_t>(value);
}

void answer_echo(httplib::Response& res, int status, const std::string& echo) { set_body(res, status, echo); }

}  // namespace

// Checks the body one parser event at a time, keeping its place in the record: object, then the
// key "data", then an array of strings. It returns 0 to go on and -1 to refuse. Bytes are stored
// as they arrive, so a refused body can leave some in the record; they count only when
// parse_iic_data returns kUsable.
int iicdata_checker_callback(void* userdata, int type, const char* data, unsigned int length) {
  auto& c = *static_cast<iicdata_checker*>(userdata);
  constexpr int kRefuse = -1;
  switch (type) {
    case JSONEV_NONE: return 0;
    case JSONEV_OBJECT_OPEN:
      if (c.in_object) return kRefuse;
      c.in_object = true;
      return 0;
    case JSONEV_KEY:
      if (json::event_text(data, length) != "data") return kRefuse;
      c.data_seen = true;
      return 0;
    case JSONEV_ARRAY_OPEN:
      // Refuses a nested array, an array as the outermost value, and one that comes before the
      // "data" key.
      if (c.in_array || !c.in_object || !c.data_seen) return kRefuse;
      c.in_array = true;
      return 0;
    case JSONEV_STRING: {
      // A string outside the array, as in {"data":"0x12"}, is refused. The item limit stops a list
      // longer than the path's count, and the kMaxIicItems test keeps the write inside data
      // whatever limit the caller set.
      if (!c.in_array || c.item_count >= c.item_limit || c.item_count >= kMaxIicItems) return kRefuse;
      const std::optional<uint8_t> item = data_item(json::event_text(data, length));
      if (!item) return kRefuse;
      c.data[c.item_count++] = *item;
      return 0;
    }
    case JSONEV_ARRAY_CLOSE: c.in_array = false; return 0;
    case JSONEV_OBJECT_CLOSE:
      // An empty object ends here: without a "data" key there is nothing to write.
      if (!c.data_seen) return kRefuse;
      c.in_object = false;
      return 0;
    default: return kRefuse;  // numbers and literals
  }
}

IicBody parse_iic_data(const std::string& body, int32_t count, iicdata_checker& record) {
  // The callback reads the flags and item_count from the first event on, and
  // zebv1_smbus_block_post hands over an uninitialised record. The limit must be set after this,
  // or it would be wiped.
  std::memset(&record, 0, sizeof record);
  record.item_limit = count;
  const json::BodyResult r = json::parse_body(body, iicdata_checker_callback, &record);
  switch (r.verdict) {
    case json::BodyVerdict::kStartFailed: return IicBody::kParserFailed;
    case json::BodyVerdict::kRejected:
      spdlog::debug("json_parser_string={}", r.parse_result);
      return IicBody::kRefused;
    case json::BodyVerdict::kIncomplete:
      spdlog::debug("json_parser_is_done={}", r.done);
      return IicBody::kRefused;
    case json::BodyVerdict::kAccepted: break;
  }
  // The callback has already refused surplus items, so this catches lists that are too short: a
  // count of 4 with three strings is refused.
  return record.item_count == count ? IicBody::kUsable : IicBody::kRefused;
}

// Letters are refused although the digits are weighted by 16. "20" gives 2 * 16 + 0 = 32, the
// largest count taken; "21" gives 33 and is refused, as are "0" and "00".
std::optional<int32_t> iic_count(const std::string& segment) {
  if (segment.empty() || segment.size() > 2) return std::nullopt;
  int32_t value = 0;
  for (char c : segment) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 16 + (c - '0');
  }
  if (value < 1 || value > kMaxIicItems) return std::nullopt;
  return value;
}

// Never fails: reading stops at the first character that is not a hexadecimal digit, and text
// without digits gives 0. "0x1A" gives 26; a bare "0x" keeps its prefix and gives 0.
int32_t hex_segment(const std::string& segment) {
  std::string_view s = segment;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  int32_t value = 0;
  for (char c : s) {
    const int d = hex_digit(c);
    // Stops once the value has passed 16 bits, so the result is at most 0xFFFFF and cannot
    // overflow: "123456" ends as 0x12345.
    if (d < 0 || value > 0xFFFF) break;
    value = value * 16 + d;
  }
  return value;
}

// Zero is a case of its own because fmt would write it as "0x0", where printf's "%#x" writes "0".
std::string hex_item(uint32_t value) { return value == 0 ? "0" : fmt::format("{:#x}", value); }

// The bytes 0x1a and 0 give {"data":["0x1a","0"]}; a count of 0 gives an empty list.
std::string data_list(const uint8_t* data, int32_t count) {
  std::string body = "{\"data\":[";
  for (int32_t i = 0; i < count; ++i) body += fmt::format("{}\"{}\"", i == 0 ? "" : ",", hex_item(data[i]));
  body += "]}";
  return body;
}

void zebv1_smbus_get(ServerState& state, const httplib::Request&, httplib::Response& res) {
  // The shared hold lasts until the handler returns. WatchdogKeeper::stop takes the library alone
  // to re-initialise it, so that cannot happen in the middle of a call here. The transfer handlers
  // below hold it the same way.
  const auto library = state.library->share();
  const int32_t status = ZEB_SMBus_Available();
  // Not ready and not supported are valid answers to this question, so they go out with 200 and
  // their text from ERRMSG; other statuses are library errors.
  if (status == NOERROR || status == NOT_READY || status == NOT_SUPPORT)
    return set_body(res, 200, fmt::format("{{\"status\":\"{}\"}}", ERRMSG[status]));
  answer_library_error(res, kBytePath, status);
}

void zebv1_smbus_byte_get(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const auto library = state.library->share();
  uint8_t value = 0;
  const int32_t status =
      ZEB_SMBus_ByteData(kRead, hex_segment(capture(req, 1)), hex_segment(capture(req, 2)), &value);
  if (status != NOERROR) return answer_library_error(res, kBytePath, status);
  set_body(res, 200, fmt::format("{{\"data\":\"{}\"}}", hex_item(value)));
}

void zebv1_smbus_byte_post(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const auto library = state.library->share();
  const std::string address = capture(req, 1), command = capture(req, 2), data = capture(req, 3);
  // The echo is set as the answer before the transfer; only a failing status makes the handler
  // answer again, with the library error.
  answer_echo(res, 200, "byte smbusaddr:" + address + " smbuscmd:" + command + " smbusdata:" + data);
  // The library takes the data by pointer for both directions, so a write needs a variable of its
  // own.
  auto value = static_cast<uint8_t>(hex_segment(data));
  const int32_t status = ZEB_SMBus_ByteData(kWrite, hex_segment(address), hex_segment(command), &value);
  if (status != NOERROR) answer_library_error(res, kBytePath, status);
}

void zebv1_smbus_word_get(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const auto library = state.library->share();
  int32_t value = 0;
  const int32_t status =
      ZEB_SMBus_WordData(kRead, hex_segment(capture(req, 1)), hex_segment(capture(req, 2)), &value);
  if (status != NOERROR) return answer_library_error(res, kWordPath, status);
  // The cast has the formatter show the bit pattern, so a negative value would come out as plain
  // hexadecimal digits without a minus sign.
  set_body(res, 200, fmt::format("{{\"data\":\"{}\"}}", hex_item(static_cast<uint32_t>(value))));
}

void zebv1_smbus_word_post(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const auto library = state.library->share();
  const std::string address = capture(req, 1), command = capture(req, 2), data = capture(req, 3);
  answer_echo(res, 200, "word smbusaddr:" + address + " smbuscmd:" + command + " smbusdata:" + data);
  int32_t value = hex_segment(data);
  const int32_t status = ZEB_SMBus_WordData(kWrite, hex_segment(address), hex_segment(command), &value);
  if (status != NOERROR) answer_library_error(res, kWordPath, status);
}

void zebv1_smbus_block_get(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const auto library = state.library->share();
  const std::optional<int32_t> count = iic_count(capture(req, 3));
  // Checked before the library is called: the count also tells it how many bytes to transfer, and
  // data has room for kMaxIicItems.
  if (!count) return set_body(res, 500, compact_envelope(kBlockPath, INITIAL_ERROR, ERRMSG[INITIAL_ERROR]));
  uint8_t data[kMaxIicItems] = {};
  const int32_t status =
      ZEB_SMBus_Block(kRead, hex_segment(capture(req, 1)), hex_segment(capture(req, 2)), *count, data);
  if (status != NOERROR) return answer_library_error(res, kBlockPath, status);
  set_body(res, 200, data_list(data, *count));
}

void zebv1_smbus_block_post(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const auto library = state.library->share();
  const std::string address = capture(req, 1), command = capture(req, 2), count_text = capture(req, 3);
  // Kept in a variable because the same text answers both a successful write (200) and a refused
  // body (400).
  const std::string echo = "byte smbusaddr:" + address + " smbuscmd:" + command + " smbuscnt:" + count_text;
  answer_echo(res, 200, echo);
  // The count comes before the body because it becomes the parser's item limit and the exact
  // number of items required.
  const std::optional<int32_t> count = iic_count(count_text);
  if (!count) return set_body(res, 500, compact_envelope(kBlockPath, INITIAL_ERROR, ERRMSG[INITIAL_ERROR]));
  iicdata_checker record;
  switch (parse_iic_data(req.body, *count, record)) {
    case IicBody::kParserFailed:
      return set_body(res, 500, compact_envelope(kBlockParserPath, UNKNOWN_ERROR, ERRMSG[UNKNOWN_ERROR]));
    case IicBody::kRefused: return answer_echo(res, 400, echo);
    case IicBody::kUsable: break;
  }
  // Reached only with exactly *count bytes in record.data, so the library is never given unfilled
  // items to write.
  const int32_t status =
      ZEB_SMBus_Block(kWrite, hex_segment(address), hex_segment(command), *count, record.data);
  if (status != NOERROR) answer_library_error(res, kBlockPath, status);
}

}  // namespace rzeb
