// SPDX-License-Identifier: MIT
// What every command family shares: the number parser, usage errors, the library's status names.
#include <charconv>
#include <cstdio>
#include <optional>

#include "commands.h"
#include "zebapi.h"

namespace zebtool {
namespace {

// Turns argument text into checked numbers and library status codes into messages. number_in, run
// while parsing, and number_arg, for checks made later, both go through parse_number and
// range_message, so they accept the same spellings and word a refusal alike. On the library side,
// report looks a status up in this table by position, so the order of the entries must match the
// numeric codes.
constexpr const char* kStatusNames[] = {
    "NOERROR",      "UNKNOWN_ERROR", "DRIVER_NOT_FOUND",       "DRIVER_NOT_LOADED",
    "DRIVER_NOT_LOADED_ON_NETWORK", "NOSUPPORTED_PLATFORM",   "INITIAL_ERROR",
    "INVALID_PARAMETER", "READ_ERROR", "WRITE_ERROR", "NOT_SUPPORT", "UNAVAILAVLE_SLEEP_TIME",
    "CANNOT_SET_IO_PERMISSION", "CANNOT_SET_BACK_IO_PERMISSION", "NOT_READY", "UNAVAILABLE_SOUND",
    "DMI_GETMISS", "DEVICE_NOT_FOUND"};

// Decimal or 0x-hexadecimal, optionally negative, within [min, max].
std::optional<int64_t> parse_number(const std::string& text, int64_t min, int64_t max) {
  const char* b = text.c_str();
  const char* e = b + text.size();
  // The sign is taken off here because from_chars reads no minus into an unsigned type; it also
  // lets -0x10 through.
  const bool negative = b != e && *b == '-';
  if (negative) ++b;
  int base = 10;
  // A bare 0x stays decimal and is refused below, as parsing stops at the x.
  if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
    b += 2;
    base = 16;
  }
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(b, e, v, base);
  // The end check refuses trailing text such as 12k. The INT64_MAX limit keeps the cast and the
  // negation from overflowing, which also rules out INT64_MIN itself.
  if (ec != std::errc() || end != e || b == e || v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  const int64_t n = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  if (n < min || n > max) return std::nullopt;
  return n;
}

std::string bound(int64_t v, bool hex) {
  // A negative bound stays decimal even with hex, since the unsigned cast would show -1 as
  // 0xFFFFFFFFFFFFFFFF.
  if (!hex || v < 0) return std::to_string(v);
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
  return text;
}

std::string range_message(const std::string& text, int64_t min, int64_t max, bool hex) {
  return "must be " + bound(min, hex) + ".." + bound(max, hex) + " (decimal or 0x-hex), not '" + text + "'";
}

}  // namespace

void usage_error(const std::string& message) { throw CLI::ValidationError(message); }

CLI::Validator number_in(int64_t min, int64_t max, bool hex) {
  return CLI::Validator(
      [min, max, hex](std::string& text) -> std::string {
        const std::optional<int64_t> v = parse_number(text, min, max);
        if (!v) return range_message(text, min, max, hex);
        text = std::to_string(*v);
        return {};
      },
      bound(min, hex) + ".." + bound(max, hex));
}

int64_t number_arg(const std::string& text, int64_t min, int64_t max, const std::string& what, bool hex) {
  const std::optional<int64_t> v = parse_number(text, min, max);
  if (!v) usage_error(what + ": " + range_message(text, min, max, hex));
  return *v;
}

void add_json_flag(CLI::App* command, bool& json) {
  command->add_flag("--json", json, "print one JSON document instead of text");
}

const char* status_name(int32_t status) {
  if (status >= 0 && status < static_cast<int32_t>(std::size(kStatusNames))) return kStatusNames[status];
  // Codes outside the table, such as 0x800 plus a controller status, share this name; report
  // prints the number beside it, which tells them apart.
  return "READ_ERROR";
}

int32_t report(const char* what, int32_t status) {
  if (status != NOERROR) std::fprintf(stderr, "%s: status %d (%s)\n", what, status, status_name(status));
  return status;
}

int32_t init_library() { return report("ZEB_API_Init", ZEB_API_Init()); }

}  // namespace zebtool
