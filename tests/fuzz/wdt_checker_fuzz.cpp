// SPDX-License-Identifier: MIT
// libFuzzer target for the checker of the watchdog body, driven through the parser the way the route
// drives it (record cleared to zeros first). The input is the body.
//
// The body is an object with "enabled" (true or false), "timeout" (an integer from 1 to 255, needed when
// enabled is true) and "timeunit" ("second" or "minute"), each at most once and nothing else. Each run
// checks, besides the absence of crashes and undefined behaviour, that an accepted body never arms with
// a time-out outside 1 to 255, that it is of that form as nlohmann::json reads it with the record
// holding what it says, and that every body of that form is accepted.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "endpoints/wdt_routes.h"
#include "fuzz/json_oracle.h"
#include "json/json_parser.h"

namespace {

using fuzz::Fail;
using Json = nlohmann::ordered_json;

constexpr int kMaxTimeout = 255;

bool IsTimeout(const Json& v) { return v.is_number_integer() && v >= 1 && v <= kMaxTimeout; }
bool IsTimeUnit(const Json& v) { return v == "second" || v == "minute"; }

bool IsWatchdogBody(const Json& v) {
  if (!v.is_object() || !v.contains("enabled") || !v["enabled"].is_boolean()) return false;
  for (const auto& [key, value] : v.items()) {
    if (key == "timeout" && !IsTimeout(value)) return false;
    if (key == "timeunit" && !IsTimeUnit(value)) return false;
    if (key != "enabled" && key != "timeout" && key != "timeunit") return false;
  }
  return !v["enabled"].get<bool>() || v.contains("timeout");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  rzeb::watchdogdata_checker record;
  std::memset(&record, 0, sizeof record);
  const bool accepted = rzeb::json::parse_body(body, rzeb::watchdogdata_checker_callback, &record).accepted();
  if (accepted && record.enabled && (record.timeout < 1 || record.timeout > kMaxTimeout))
    Fail("arms with a time-out out of range");
  if (accepted && record.minutes != 0 && record.minutes != 1) Fail("time unit out of range");

  const std::optional<fuzz::Document> doc = fuzz::ReadAlike(body);
  if (!doc || doc->duplicate_keys) return 0;
  const Json& v = doc->value;
  const bool form = IsWatchdogBody(v);
  if (accepted != form) Fail(accepted ? "accepted a body of another form" : "refused a well-formed body");
  if (!accepted) return 0;
  if (record.enabled != v["enabled"].get<bool>()) Fail("enabled differs from the body");
  if (v.contains("timeout") && record.timeout != v["timeout"].get<int32_t>()) Fail("time-out differs");
  if (record.minutes != (v.contains("timeunit") && v["timeunit"] == "minute" ? 1 : 0)) Fail("unit differs");
  return 0;
}
