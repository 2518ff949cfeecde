// SPDX-License-Identifier: MIT
// libFuzzer target for the checkers of the GPIO bodies, the set form and the pin form, driven through
// the parser the way the routes drive them (record cleared to zeros first). The input is the body; both
// checkers read every input.
//
// Each run checks, besides the absence of crashes and undefined behaviour: every recorded direction and
// value is -1, 0 or 1; what is accepted is a body nlohmann::json reads the same way, of the route's form;
// the set form only records pins the body names; and every well-formed body is accepted with exactly
// what it says recorded.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "endpoints/gpio_routes.h"
#include "fuzz/json_oracle.h"
#include "json/json_parser.h"

namespace {

using fuzz::Fail;
using Json = nlohmann::ordered_json;

constexpr int kPins = 8;

struct Parsed {
  bool accepted;  // the parse succeeded and the route's ok flag is set
  rzeb::gpiodata_checker record;
};

Parsed Parse(std::string_view body, json_parser_callback checker) {
  Parsed p;
  std::memset(&p.record, 0, sizeof p.record);
  p.accepted = rzeb::json::parse_body(body, checker, &p.record).accepted() && p.record.ok;
  return p;
}

void CheckEntries(const rzeb::gpiodata_checker& r) {
  for (int p = 0; p <= kPins; ++p) {
    if (r.direction[p] < -1 || r.direction[p] > 1) Fail("direction entry out of range");
    if (r.value[p] < -1 || r.value[p] > 1) Fail("value entry out of range");
  }
}

// What a "direction" or "value" member means: 1 "in" / 0 "out", the level 0 or 1; nullopt for any
// other value.
std::optional<int32_t> Direction(const Json& v) {
  if (v == "in") return 1;
  if (v == "out") return 0;
  return std::nullopt;
}
std::optional<int32_t> Level(const Json& v) {
  if (v.is_number_integer() && (v == 0 || v == 1)) return v.get<int32_t>();
  return std::nullopt;
}

// A pin object of the set form that leaves nothing open to reading: "pinnum" first, then at most a
// "direction" and a "value", each of its type.
bool IsPlainPinObject(const Json& pin) {
  if (!pin.is_object() || pin.empty() || pin.begin().key() != "pinnum") return false;
  const Json& n = pin.begin().value();
  if (!n.is_number_integer() || n < 1 || n > kPins) return false;
  for (const auto& [key, value] : pin.items()) {
    if (key == "direction" && !Direction(value)) return false;
    if (key == "value" && !Level(value)) return false;
    if (key != "pinnum" && key != "direction" && key != "value") return false;
  }
  return true;
}

// {"pins":[plain pin objects, each pin at most once]}
bool IsPlainSetBody(const Json& v) {
  if (!v.is_object() || v.size() != 1 || !v.contains("pins") || !v["pins"].is_array() || v["pins"].empty())
    return false;
  bool named[kPins + 1] = {};
  for (const Json& pin : v["pins"]) {
    if (!IsPlainPinObject(pin)) return false;
    const int n = pin["pinnum"].get<int>();
    if (named[n]) return false;
    named[n] = true;
  }
  return true;
}

void CheckSetForm(std::string_view body, const std::optional<fuzz::Document>& doc) {
  const Parsed p = Parse(body, rzeb::gpio_checker_callback);
  if (!p.accepted) {
    if (doc && !doc->duplicate_keys && IsPlainSetBody(doc->value)) Fail("set form: well-formed body refused");
    return;
  }
  CheckEntries(p.record);
  if (!doc) Fail("set form: accepted a body nlohmann refuses");
  // nlohmann keeps the last of repeated members, while the checker sees them all.
  if (doc->duplicate_keys) return;
  const Json& v = doc->value;
  if (!v.is_object() || !v.contains("pins") || !v["pins"].is_array()) Fail("set form: accepted without pins");

  bool named[kPins + 1] = {};
  for (const Json& pin : v["pins"]) {
    if (!pin.is_object() || !pin.contains("pinnum")) continue;
    const Json& n = pin["pinnum"];
    if (!n.is_number_integer() || n < 1 || n > kPins) Fail("set form: accepted a pin number out of range");
    named[n.get<int>()] = true;
  }
  for (int pin = 1; pin <= kPins; ++pin) {
    const bool recorded = p.record.direction[pin] != -1 || p.record.value[pin] != -1;
    if (recorded && !named[pin]) Fail("set form: recorded a pin the body does not name");
  }

  if (!IsPlainSetBody(v)) return;
  int32_t direction[kPins + 1], value[kPins + 1];
  for (int pin = 1; pin <= kPins; ++pin) direction[pin] = value[pin] = -1;
  for (const Json& pin : v["pins"]) {
    const int n = pin["pinnum"].get<int>();
    if (pin.contains("direction")) direction[n] = *Direction(pin["direction"]);
    if (pin.contains("value")) value[n] = *Level(pin["value"]);
  }
  for (int pin = 1; pin <= kPins; ++pin) {
    if (p.record.direction[pin] != direction[pin] || p.record.value[pin] != value[pin])
      Fail("set form: record differs from the body");
  }
}

// {"direction":..., "value":...}, either or both or neither, each of its type.
bool IsPlainPinBody(const Json& v) {
  if (!v.is_object()) return false;
  for (const auto& [key, value] : v.items()) {
    if (key == "direction" && !Direction(value)) return false;
    if (key == "value" && !Level(value)) return false;
    if (key != "direction" && key != "value") return false;
  }
  return true;
}

void CheckPinForm(std::string_view body, const std::optional<fuzz::Document>& doc) {
  const Parsed p = Parse(body, rzeb::gpiopin_checker_callback);
  const bool plain = doc && !doc->duplicate_keys && IsPlainPinBody(doc->value);
  if (!p.accepted) {
    if (plain) Fail("pin form: well-formed body refused");
    return;
  }
  CheckEntries(p.record);
  if (!doc) Fail("pin form: accepted a body nlohmann refuses");
  if (doc->duplicate_keys) return;
  if (!plain) Fail("pin form: accepted a body of another form");
  const Json& v = doc->value;
  const int32_t direction = v.contains("direction") ? *Direction(v["direction"]) : -1;
  const int32_t value = v.contains("value") ? *Level(v["value"]) : -1;
  if (p.record.direction[0] != direction || p.record.value[0] != value) Fail("pin form: record differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::optional<fuzz::Document> doc = fuzz::ReadAlike(body);
  CheckSetForm(body, doc);
  CheckPinForm(body, doc);
  return 0;
}
