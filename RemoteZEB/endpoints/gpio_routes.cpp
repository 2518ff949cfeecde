// SPDX-License-Identifier: MIT
#include "endpoints/gpio_routes.h"

#include <fmt/format.h>
#include <httplib.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "frame/envelope.h"
#include "frame/library.h"
#include "frame/request_body.h"
#include "frame/server_state.h"
#include "json/json_parser.h"
#include "util/numbers.h"

namespace rzeb {
namespace {

// Reads and changes the direction and level of GPIO pins, for all sets, one set or one pin. A set
// travels as two byte masks in which pin p is bit p - 1, and a direction bit of 1 means input. A
// POST body is fed event by event to a checker callback that fills a gpiodata_checker, where -1
// marks a direction or level the body did not give. The POST handlers judge that record first,
// then take the set's lock and only then change pins, so a malformed body changes nothing.
constexpr int kPinsPerMask = 8;
// The all-sets listing covers sets 1 to 15; set 16 is reachable by number only.
constexpr int kListedSets = 15;

const char* direction_name(bool input) { return input ? "in" : "out"; }
// Pins count from 1. With mask 0x05, pin 3 gives (5 >> 2) & 1 = 1 and pin 2 gives 0. Pin 0 must
// not be passed, as it would shift by a negative amount.
bool bit(uint8_t mask, int pin) { return ((mask >> (pin - 1)) & 1) != 0; }

// Appends only the comma-separated pin objects; the caller writes the surrounding brackets. Two
// pins with direction 0x01 and level 0x02 come out as pin 1 "in" with value 0 and pin 2 "out" with
// value 1.
void append_pins(std::string& body, int pins, uint8_t direction, uint8_t level) {
  for (int p = 1; p <= pins; ++p) {
    body += fmt::format("{}{{\"pinnum\":{},\"direction\":\"{}\",\"value\":{}}}", p > 1 ? "," : "", p,
                        direction_name(bit(direction, p)), bit(level, p) ? 1 : 0);
  }
}

// Direction and level masks of a set; the failing status, if any.
int32_t read_set(int set, uint8_t& direction, uint8_t& level) {
  int32_t status = ZEB_GPIO_ReadDirection(set, &direction);
  if (status == NOERROR) status = ZEB_GPIO_Read(set, &level);
  return status;
}

void get_all(const ServerState& state, httplib::Response& res) {
  const Snapshot& snap = state.snapshot;
  // The total comes from the snapshot and is not a count of the entries that follow, which leave
  // out sets without pins.
  std::string body = fmt::format("{{\"totalset\":{},\"sets\":[", snap.gpioset);
  bool first = true;
  for (int s = 1; s <= kListedSets; ++s) {
    const int pins = snap.pins_in_set(s);
    if (pins <= 0) continue;
    uint8_t direction = 0, level = 0;
    // One failing set drops the text built so far and turns the whole answer into an error, so a
    // client does not get a partial listing.
    if (int32_t status = read_set(s, direction, level); status != NOERROR)
      return answer_library_error(res, "/gpio", status);
    body += fmt::format("{}{{\"setnum\":{},\"totalpins\":{},\"pins\":[", first ? "" : ",", s, pins);
    append_pins(body, pins, direction, level);
    body += "]}";
    // Cleared only once a set has been written: set 1 may be skipped for having no pins, so the
    // set number cannot decide where commas go.
    first = false;
  }
  body += "]}";
  set_body(res, 200, body);
}

void get_set(const ServerState& state, int set, httplib::Response& res) {
  const int pins = state.snapshot.pins_in_set(set);
  if (pins <= 0) {
    res.status = 404;
    return;
  }
  uint8_t direction = 0, level = 0;
  if (int32_t status = read_set(set, direction, level); status != NOERROR)
    return answer_library_error(res, "/gpio/{set}", status);
  std::string body = "{\"pins\":[";
  append_pins(body, pins, direction, level);
  body += "]}";
  set_body(res, 200, body);
}

void get_pin(const ServerState& state, int set, int pin, httplib::Response& res) {
  // Covers a set without pins as well: its count is zero or less, which any pin number from 1 up
  // exceeds.
  if (pin > state.snapshot.pins_in_set(set)) {
    res.status = 404;
    return;
  }
  uint8_t direction = 0, level = 0;
  if (int32_t status = ZEB_GPIO_ReadPinDirection(set, pin, &direction); status != NOERROR)
    return answer_library_error(res, "/gpio/direction/{set}/{pin}", status);
  if (int32_t status = ZEB_GPIO_ReadPin(set, pin, &level); status != NOERROR)
    return answer_library_error(res, "/gpio/value/{set}/{pin}", status);
  // The level is a uint8_t, which fmt prints as a number and not as a character.
  set_body(res, 200, fmt::format("{{\"direction\":\"{}\",\"value\":{}}}", direction_name(direction == 1), level));
}

// Parses the body with the checker into a cleared record; false (and the answer set) when the body
// cannot be used.
bool parse_gpio_body(const httplib::Request& req, httplib::Response& res, json_parser_callback checker,
                     gpiodata_checker& record, std::string_view path) {
  // The checkers rely on depths, flags and the event count starting at zero, and ok stays false
  // until they see something usable. Zero would read as "out" or low in the direction and value
  // entries, so the checkers fill those with -1 themselves.
  std::memset(&record, 0, sizeof record);
  if (!take_json_body(req, res, checker, &record, path, ParseLog::kEquals)) return false;
  spdlog::debug("jsonok={}", record.ok ? "OK" : "FAIL");
  if (!record.ok) {
    res.status = 400;
    return false;
  }
  return true;
}

// The set form: merge the pins named in the body into the set's masks, then write both. The whole
// read-modify-write holds the set's lock, so concurrent changes to one set never undo each other.
void post_set(ServerState& state, int set, const httplib::Request& req, httplib::Response& res) {
  const int pins = state.snapshot.pins_in_set(set);
  if (pins <= 0) {
    spdlog::debug("set={} pinnum={}", set, pins);
    res.status = 404;
    return;
  }
  gpiodata_checker record;
  if (!parse_gpio_body(req, res, gpio_checker_callback, record, "/gpio/{set}")) return;

  // Taken after the body is parsed, so it covers just the merge and the library calls. Sets count
  // from 1 and the locks from 0, so set must be at least 1 here.
  std::lock_guard<std::mutex> hold(state.gpio_set_locks[set - 1]);
  uint8_t direction = 0, level = 0;
  // The current masks are the base of the merge; without them, pins the body does not name would
  // lose their state in the two writes below.
  if (int32_t status = read_set(set, direction, level); status != NOERROR)
    return answer_library_error(res, "/gpio/{set}", status);
  for (int p = 1; p <= kPinsPerMask; ++p) {
    const auto m = static_cast<uint8_t>(1u << (p - 1));
    // Direction is merged before the level, so one body can turn an input into an output and drive
    // it. With direction 0x03, pin 2 "out" has m = 0x02 and leaves 0x01; a value of 1 for that pin
    // is then accepted and sets bit 0x02 of level.
    if (record.direction[p] >= 0) direction = record.direction[p] ? (direction | m) : (direction & ~m);
    if (record.value[p] >= 0) {
      // Judged on the merged direction: a level for a pin that is, or is becoming, an input
      // refuses the whole request. The masks are still local copies, so pins merged earlier in the
      // loop are not changed either.
      if (direction & m) {
        spdlog::debug("WTFERR");
        res.status = 400;
        return;
      }
      level = record.value[p] ? (level | m) : (level & ~m);
    }
    spdlog::debug("[WTF]pin{} dir:{} {} val:{} {}", p, record.direction[p], bit(direction, p) ? 1 : 0,
                  record.value[p], bit(level, p) ? 1 : 0);
  }
  int32_t status = ZEB_GPIO_SetDirection(set, direction);
  if (status == NOERROR) status = ZEB_GPIO_Write(set, level);
  if (status != NOERROR) return answer_library_error(res, "/gpio/{set}", status);
  res.status = 200;
}

// The pin form: direction first, then the level, each its own library call.
void post_pin(ServerState& state, int set, int pin, const httplib::Request& req, httplib::Response& res) {
  const int pins = state.snapshot.pins_in_set(set);
  if (pins <= 0) {
    spdlog::debug("set={} pinnum={}", set, pins);
    res.status = 404;
    return;
  }
  spdlog::debug("gpin={}", pin);
  if (pin > pins) {
    spdlog::debug("set={} pinnum={} tgt pinum={}", set, pins, pin);
    res.status = 404;
    return;
  }
  gpiodata_checker record;
  if (!parse_gpio_body(req, res, gpiopin_checker_callback, record, "/gpio/{set}/{pin}")) return;
  const int32_t d = record.direction[0];
  const int32_t v = record.value[0];
  // An empty object gets this far, since the checker sets ok at the opening brace; both entries
  // are then still -1 and there is nothing to do.
  if (d < 0 && v < 0) {
    res.status = 400;
    return;
  }
  // The body contradicts itself, asking for an input and a level at once, and is turned away
  // before the direction is changed.
  if (d == 1 && v >= 0) {
    spdlog::debug("err1");
    res.status = 400;
    return;
  }
  constexpr std::string_view kPath = "/gpio/{set}/{pin}";
  // Serialised with the set form, whose read-modify-write would otherwise undo this change.
  std::lock_guard<std::mutex> hold(state.gpio_set_locks[set - 1]);
  if (d >= 0) {
    if (int32_t status = ZEB_GPIO_SetPinDirection(set, pin, static_cast<uint8_t>(d)); status != NOERROR)
      return answer_library_error(res, kPath, status);
  }
  if (v < 0) {
    res.status = 200;
    return;
  }
  // With no direction in the body, the pin's present one decides whether a level may be written.
  // It is read under the set's lock, so another POST cannot turn the pin around between this check
  // and the write. If d is 0, the pin was just made an output and needs no reading.
  if (d < 0) {
    uint8_t current = 0;
    if (int32_t status = ZEB_GPIO_ReadPinDirection(set, pin, &current); status != NOERROR)
      return answer_library_error(res, kPath, status);
    if (current == 1) {
      spdlog::debug("err2");
      res.status = 400;
      return;
    }
  }
  if (int32_t status = ZEB_GPIO_WritePin(set, pin, static_cast<uint8_t>(v)); status != NOERROR)
    return answer_library_error(res, kPath, status);
  res.status = 200;
}

// Set and pin numbers from the route's capture groups (the route pattern admits 1..16 and 1..8).
int capture(const httplib::Request& req, size_t group) {
  // Zero stands for "not in the URL", which the GET and POST handlers use to choose the form; it
  // cannot clash with a real set or pin, as both start at 1.
  if (req.matches.size() <= group || !req.matches[group].matched) return 0;
  return parse_int32(req.matches[group].str()).value_or(0);
}

}  // namespace

// Accepts {"pins":[{"pinnum":2,"direction":"out","value":1}]}. A key raises an expect flag, and
// the value that follows must fit it and lowers it again. Directions and values are stored under
// current_pin, the last pinnum read.
int gpio_checker_callback(void* userdata, int type, const char* data, unsigned int length) {
  auto& c = *static_cast<gpiodata_checker*>(userdata);
  const std::string_view text = json::event_text(data, length);
  const bool in_pin_object = c.in_pins && c.array_depth == 1 && c.object_depth == 2;
  // Clears ok as well as returning -1, because parse_gpio_body looks at the record after the
  // parse.
  auto refuse = [&c] {
    c.ok = false;
    return -1;
  };
  switch (type) {
    case JSONEV_OBJECT_OPEN:
      if (++c.object_depth > 3) return refuse();
      break;
    case JSONEV_ARRAY_OPEN:
      if (++c.array_depth > 2) return refuse();
      break;
    case JSONEV_OBJECT_CLOSE: --c.object_depth; break;
    case JSONEV_ARRAY_CLOSE: --c.array_depth; break;
    case JSONEV_KEY:
      // The opening brace is event 1, so "pins" has to be the very next event; once in_pins is
      // set, a further key at this level is refused. As ok is cleared here and set only by a
      // "pinnum" key, an empty pins array ends in a 400.
      if (c.event_count == 1 && c.object_depth == 1 && !c.in_pins) {
        if (text != "pins") return refuse();
        c.ok = false;
        c.in_pins = true;
        c.expect_pinnum = c.expect_direction = c.expect_value = false;
        for (int p = 0; p <= 8; ++p) c.direction[p] = c.value[p] = -1;
      } else if (in_pin_object) {
        if (text == "pinnum") {
          c.ok = true;
          c.expect_pinnum = true;
        } else if (text == "direction") {
          c.expect_direction = true;
        } else if (text == "value") {
          c.expect_value = true;
        } else {
          return refuse();
        }
      } else {
        return refuse();
      }
      break;
    case JSONEV_INT: {
      if (!in_pin_object) return refuse();
      const std::optional<int32_t> n = parse_int32(text);
      if (c.expect_pinnum) {
        c.expect_pinnum = false;
        // The order matters: the number must exist and lie in 1 to 8 before it indexes the arrays.
        // A pin that already holds a direction or value is refused, so two entries for pin 3
        // cannot silently override each other.
        if (!n || *n < 1 || *n > 8 || c.direction[*n] != -1 || c.value[*n] != -1) return refuse();
        c.current_pin = *n;
      } else if (c.expect_value) {
        c.expect_value = false;
        if (!n || (*n != 0 && *n != 1)) return refuse();
        c.value[c.current_pin] = *n;
      } else {
        return refuse();
      }
      break;
    }
    case JSONEV_STRING:
      if (!in_pin_object || !c.expect_direction) return refuse();
      c.expect_direction = false;
      if (text == "in") c.direction[c.current_pin] = 1;
      else if (text == "out") c.direction[c.current_pin] = 0;
      else return refuse();
      break;
    default: return refuse();
  }
  ++c.event_count;
  return 0;
}

// Handles the flat body of the pin form, such as {"direction":"out","value":1}, and keeps its
// result in entry 0 of both arrays. Each kind of refusal returns its own negative code.
int gpiopin_checker_callback(void* userdata, int type, const char* data, unsigned int length) {
  auto& c = *static_cast<gpiodata_checker*>(userdata);
  const std::string_view text = json::event_text(data, length);
  switch (type) {
    case JSONEV_NONE: return 0;
    case JSONEV_OBJECT_OPEN:
      ++c.event_count;
      c.ok = true;
      // Set before any key arrives, so a member left out stays -1 and post_pin can tell it from
      // "out" or a level of 0.
      c.direction[0] = c.value[0] = -1;
      if (++c.object_depth > 1) {
        c.ok = false;
        return -1;
      }
      return 0;
    case JSONEV_OBJECT_CLOSE:
      ++c.event_count;
      --c.object_depth;
      return 0;
    case JSONEV_KEY:
      if (text == "direction") c.expect_direction = true;
      else if (text == "value") c.expect_value = true;
      else return -2;
      ++c.event_count;
      return 0;
    case JSONEV_STRING:
      if (!c.expect_direction) return -3;
      c.expect_direction = false;
      if (text == "in") c.direction[0] = 1;
      else if (text == "out") c.direction[0] = 0;
      else return -4;
      ++c.event_count;
      return 0;
    case JSONEV_INT: {
      if (!c.expect_value) return -5;
      c.expect_value = false;
      const std::optional<int32_t> n = parse_int32(text);
      if (!n || (*n != 0 && *n != 1)) return -6;
      c.value[0] = *n;
      ++c.event_count;
      return 0;
    }
    // Arrays end here, as does any other event type without a case above.
    default: return -7;
  }
}

void zebv1_gpio_get(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  spdlog::debug("zebv1_gpio_get: ZEB_API_Init");
  const auto library = state.library->share();
  const int set = capture(req, 1);
  const int pin = capture(req, 2);
  // The set is tested first: without one there is no pin either, and zero must not reach get_set
  // as a set number.
  if (set == 0) get_all(state, res);
  else if (pin == 0) get_set(state, set, res);
  else get_pin(state, set, pin, res);
  if (res.status == 200) spdlog::debug("zebv1_gpio_get: ZEB_API_Uninit");
}

void zebv1_gpio_post(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  spdlog::debug("zebv1_gpio_post v1");
  // Both POST forms take the set's lock while already holding this share; new code that needs both
  // should keep that order.
  const auto library = state.library->share();
  const int set = capture(req, 1);
  const int pin = capture(req, 2);
  if (pin == 0) post_set(state, set, req, res);
  else post_pin(state, set, pin, req, res);
}

}  // namespace rzeb
