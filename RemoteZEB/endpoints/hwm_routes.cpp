// SPDX-License-Identifier: MIT
#include "endpoints/hwm_routes.h"

#include <fmt/format.h>
#include <httplib.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board_readings.h"
#include "frame/envelope.h"
#include "frame/library.h"
#include "frame/request_body.h"
#include "frame/server_state.h"
#include "json/json_parser.h"
#include "util/numbers.h"

namespace rzeb {
namespace {

using zebreadings::Kind;

// Channels are called by the names the board's readings give them (board_readings.h); a listing walks
// them in channel order and leaves out channels without one.
struct Temperature {
  std::string_view name;
  bool cpu;  // read with ZEB_HWM_CPUTemperature rather than ZEB_HWM_Temperature
  int32_t channel;
};

// The processor's first sensor, then the board's named temperature channels.
const std::vector<Temperature>& temperatures() {
  // Built on the first call and kept for the life of the program; C++ makes this initialisation
  // safe when several requests arrive at once. Nothing changes the list afterwards, so pointers
  // into it stay valid.
  static const std::vector<Temperature> sensors = [] {
    // The first processor name becomes a string_view unchecked, so it must exist and must not be
    // null.
    std::vector<Temperature> out = {{zebreadings::channel_names(Kind::kCpuTemperature)[0], true, 0}};
    const std::span<const char* const> board = zebreadings::channel_names(Kind::kTemperature);
    // The channel number is stored because skipped entries shift the positions: with a table of
    // null, null and one name, that name lands at position 1 of the list but is still read as
    // channel 2.
    for (size_t channel = 0; channel < board.size(); ++channel)
      if (board[channel] != nullptr) out.push_back({board[channel], false, static_cast<int32_t>(channel)});
    return out;
  }();
  return sensors;
}

// Voltage channel 7 has a name only in the summary.
constexpr int32_t kVttChannel = 7;
constexpr std::string_view kVttName = "vtt";

// Library modes of the smart fan, and the body's modes.
constexpr int32_t kLibraryThermal = 1;
constexpr int32_t kLibraryCurve = 7;
// These values go into the zeroed body record. Because kSmartiv is 0, a body with lists but no
// "smartmode" is judged as a curve and must bring four points.
enum BodyMode : uint32_t { kSmartiv = 0, kThermal = 1, kDisable = 2 };
// The list an open array of the smart-fan body feeds.
enum PointList : uint32_t { kNoList = 0, kTemperatureList = 1, kRatioList = 2 };
constexpr int32_t kKeepExtra = -1;  // leaves the EC's third smart-fan parameter as it is

// Also the bound for writes into the record's temperatures and ratios, so it must not exceed the
// size 4 these arrays have in the header.
constexpr int kSmartPoints = 4;
// Thermal mode fills only elements 0 and 1 of the lists.
constexpr int kThermalPoints = 2;

// The channel a name stands for in a family; nothing for a name it does not give.
std::optional<int32_t> channel_of(Kind kind, std::string_view name) {
  // The position in the family's table is the number the library calls take, so the index found is
  // returned as the channel. Unnamed entries are stepped over before the comparison, since a null
  // pointer cannot be compared with a string_view.
  const std::span<const char* const> names = zebreadings::channel_names(kind);
  for (size_t channel = 0; channel < names.size(); ++channel)
    if (names[channel] != nullptr && names[channel] == name) return static_cast<int32_t>(channel);
  return std::nullopt;
}

// Null for an unknown name, which the single-reading route turns into a 404. The pointer refers to
// the static list, so the caller may keep it without copying.
const Temperature* temperature_named(std::string_view name) {
  for (const Temperature& t : temperatures())
    if (t.name == name) return &t;
  return nullptr;
}

// The sensor name of the route's capture group (the route's expression admits only the channels' names).
std::string captured_name(const httplib::Request& req) {
  // Without a captured group the result is empty, and the handlers then look up an empty name
  // instead of reading a match that is not there.
  return req.matches.size() > 1 && req.matches[1].matched ? req.matches[1].str() : std::string();
}

// The processor and the board have separate channel numbering, both starting at 0, so the flag has
// to pick the library call; the channel alone would be ambiguous.
int32_t read_temperature(const Temperature& t, double& value) {
  return t.cpu ? ZEB_HWM_CPUTemperature(t.channel, &value) : ZEB_HWM_Temperature(t.channel, &value);
}

// A sensor that answered neither a value nor NOT_SUPPORT; the request ends with its envelope.
struct SensorFailure {
  std::string_view name;
  int32_t status;
};

// The comma depends on whether the text is still empty, so members must start empty and hold
// nothing but members. A first call with "cpu" and 45.5 gives "cpu":45.50, and the next one starts
// with a comma. The caller adds the braces.
void append_member(std::string& members, std::string_view name, double value) {
  fmt::format_to(std::back_inserter(members), "{}\"{}\":{:.2f}", members.empty() ? "" : ",", name, value);
}
// Fan speeds are int32_t and select this overload, which prints them without decimals; a double
// would get two.
void append_member(std::string& members, std::string_view name, int32_t value) {
  fmt::format_to(std::back_inserter(members), "{}\"{}\":{}", members.empty() ? "" : ",", name, value);
}

// Each reader appends the members of the sensors the board has, comma-separated; a sensor answering
// NOT_SUPPORT is left out, any other failure ends the reading.
std::optional<SensorFailure> read_temperatures(std::string& members) {
  // On a failure, members may already hold earlier sensors. The callers drop that text and answer
  // with the error, so a listing is either complete or not sent.
  for (const Temperature& t : temperatures()) {
    double value = 0;
    const int32_t status = read_temperature(t, value);
    if (status == NOT_SUPPORT) continue;
    if (status != NOERROR) return SensorFailure{t.name, status};
    append_member(members, t.name, value);
  }
  return std::nullopt;
}

// With with_vtt set, channel 7 is reported as "vtt" whatever the table says; otherwise it follows
// the table like the rest. The loop ends at the table's size, so "vtt" needs a table of at least
// eight entries.
std::optional<SensorFailure> read_voltages(std::string& members, bool with_vtt) {
  const std::span<const char* const> names = zebreadings::channel_names(Kind::kVoltage);
  for (int32_t channel = 0; channel < static_cast<int32_t>(names.size()); ++channel) {
    const char* const given = names[static_cast<size_t>(channel)];
    // A null table entry becomes an empty name here, because a string_view must not be built from
    // a null pointer. The next line then skips the channel before the library is asked.
    const std::string_view name = with_vtt && channel == kVttChannel ? kVttName : given ? given : "";
    if (name.empty()) continue;
    double value = 0;
    const int32_t status = ZEB_HWM_Voltage(channel, &value);
    if (status == NOT_SUPPORT) continue;
    if (status != NOERROR) return SensorFailure{name, status};
    append_member(members, name, value);
  }
  return std::nullopt;
}

std::optional<SensorFailure> read_fans(std::string& members) {
  const std::span<const char* const> names = zebreadings::channel_names(Kind::kFan);
  // The table index doubles as the library's fan number, so unnamed fans are skipped without
  // renumbering those after them.
  for (int32_t fan = 0; fan < static_cast<int32_t>(names.size()); ++fan) {
    const char* const name = names[static_cast<size_t>(fan)];
    if (name == nullptr) continue;
    int32_t rpm = 0;
    const int32_t status = ZEB_HWM_GetFanSpeed(fan, &rpm);
    if (status == NOT_SUPPORT) continue;
    if (status != NOERROR) return SensorFailure{name, status};
    append_member(members, name, rpm);
  }
  return std::nullopt;
}

// The message of a failed temperature: the CPU and system sensors have their own; the summary names the
// others, the listing gives only the status name.
std::string temperature_failure(const SensorFailure& f, bool summary) {
  // The two fixed messages are tested before the summary flag, so "cpu" and "system" read the same
  // in the listing and in the summary. Only the other sensors differ: name and status in the
  // summary, status name alone in the listing.
  if (f.name == "cpu") return fmt::format("Get CPU Temperature error: {}", error_name(f.status));
  if (f.name == "system") return fmt::format("Get SYS Temperature 1 error: {}", error_name(f.status));
  if (summary) return fmt::format("{}:{}", f.name, error_name(f.status));
  return std::string(error_name(f.status));
}

// For failures whose message is composed in these routes; the others go through
// answer_library_error.
void answer_failure(httplib::Response& res, std::string_view path, int32_t status,
                    const std::string& message) {
  set_body(res, 500, compact_envelope(path, status, message));
}

// The usage figures, up to "diskusage"; false (and the answer set) when a source fails.
bool append_usage(const UsageSources& sources, std::string& body, httplib::Response& res) {
  // Failures in the usage part are reported under this path, although the caller is answering the
  // summary.
  constexpr std::string_view kPath = "/hwm/usage";
  uint64_t idle = 0, total = 0;
  if (const int status = getCpuRate(idle, total, sources.stat); status != 0) {
    answer_failure(res, kPath, status, fmt::format("cpu usage error: {}", error_name(status)));
    return false;
  }
  // Each piece ends in a comma because another one follows; "diskusage" comes last and has none.
  // Reordering the pieces means moving the commas too. After a failure the body is left half
  // built, and the caller has to discard it.
  fmt::format_to(std::back_inserter(body), "\"cpuidle\":{},\"cputotal\":{},", idle, total);

  uint64_t total_kb = 0, available_kb = 0;
  if (!readMemInfo(total_kb, available_kb, sources.meminfo)) {
    // A failure of the server's own: it carries UNKNOWN_ERROR, like the other usage failures.
    answer_failure(res, kPath, UNKNOWN_ERROR, fmt::format("sysinfo error: {}", ERRMSG[UNKNOWN_ERROR]));
    return false;
  }
  // Both figures are scaled by 1024 to give bytes, so 2048 becomes 2097152. "freeram" carries the
  // available figure.
  fmt::format_to(std::back_inserter(body), "\"freeram\":{},\"totalram\":{},", available_kb * 1024,
                 total_kb * 1024);

  // One call yields both figures, each with its own status, and the two are treated differently
  // below: a failed network reading still leaves a usable answer, a failed disk reading does not.
  const CommandFigures figures = getNetRateAndDiskUsage(sources.net_command, sources.disk_command);
  spdlog::debug("getNetRate={}", figures.net_status);
  if (figures.net_status == 0) spdlog::debug("getNetRate2");
  // A failed network reading is sent as 0.00, so a client cannot tell it from an idle network;
  // only the debug log shows the status.
  fmt::format_to(std::back_inserter(body), "\"netbytes\":{:.2f},",
                 figures.net_status == 0 ? figures.net : 0.0);

  // Tested only after the network figure has been written, which does no harm because a failure
  // replaces the whole answer.
  if (figures.disk_status != 0) {
    answer_failure(res, kPath, figures.disk_status,
                   fmt::format("diskusage error: {}", error_name(figures.disk_status)));
    return false;
  }
  fmt::format_to(std::back_inserter(body), "\"diskusage\":{}", figures.disk);
  return true;
}

}  // namespace

// Called once per parser event; 0 accepts the event and a negative value refuses the body. For
// {"ratio":50} the events are object open, key, integer and object close, which leave ratio at 50
// and closed set.
int fanspeed_callback(void* userdata, int type, const char* data, unsigned int length) {
  auto& c = *static_cast<fanspeeddata_checker*>(userdata);
  switch (type) {
    case JSONEV_NONE: return 0;
    case JSONEV_OBJECT_OPEN:
      // in_object stays set once an object has been opened, so a nested or second object is
      // refused.
      if (c.in_object) return -1;
      c.closed = c.ratio_seen = false;
      c.in_object = true;
      return 0;
    case JSONEV_OBJECT_CLOSE: c.closed = true; return 0;
    case JSONEV_KEY:
      // "ratio" is the only key accepted. If it is given twice, the later number replaces the
      // earlier one.
      if (json::event_text(data, length) != "ratio") return -1;
      c.ratio_seen = true;
      return 0;
    case JSONEV_INT: {
      if (!c.ratio_seen) return -1;
      // The library judges the duty; a negative number arrives as a duty far above 100 and is refused there.
      const std::optional<int32_t> n = parse_int32(json::event_text(data, length));
      if (!n) return -1;
      // The conversion wraps modulo 2^32, so -1 becomes 4294967295.
      c.ratio = static_cast<uint32_t>(*n);
      return 0;
    }
    // Strings, arrays and every other kind of event end up here, so "50" in quotes is refused
    // where 50 is accepted.
    default: return -7;
  }
}

// Gathers the mode and the two lists in whatever order the keys come, and judges them together
// when the object closes. It relies on a zeroed record: the "seen" fields and mode_state are not
// reset here.
int smartfan_control_callback(void* userdata, int type, const char* data, unsigned int length) {
  auto& c = *static_cast<smartfandata_checker*>(userdata);
  const std::string_view text = json::event_text(data, length);
  switch (type) {
    case JSONEV_NONE: return 0;
    case JSONEV_OBJECT_OPEN:
      if (c.in_object) return -1;
      // mode is left alone here and keeps the zero set by the caller until a "smartmode" string
      // arrives.
      c.in_array = c.ok = false;
      c.temperature_count = c.ratio_count = 0;
      c.in_object = true;
      return 0;
    case JSONEV_ARRAY_OPEN:
      c.ok = false;
      // Lists are flat, so an array inside an array is refused.
      if (c.in_array) return -1;
      c.in_array = true;
      return 0;
    case JSONEV_ARRAY_CLOSE:
      c.in_array = false;
      // With the list cleared, numbers are refused until another "temperature" or "ratio" key has
      // named a target.
      c.current_list = kNoList;
      return 0;
    case JSONEV_KEY:
      // Each key is accepted once. A repeated key fails its test, falls through to the last branch
      // and refuses the body, so a second list cannot be appended to the first.
      if (text == "smartmode" && c.mode_state == 0) {
        c.mode_state = 1;
        c.current_list = kNoList;
      } else if (text == "temperature" && c.temperature_seen == 0) {
        c.temperature_seen = 1;
        c.current_list = kTemperatureList;
      } else if (text == "ratio" && c.ratio_seen == 0) {
        c.ratio_seen = 1;
        c.current_list = kRatioList;
      } else {
        return -1;
      }
      return 0;
    case JSONEV_STRING:
      // A string is valid only as the pending value of "smartmode"; moving mode_state to 2 below
      // makes a second string fail here.
      if (c.mode_state != 1 || c.in_array) return -1;
      if (text == "smartiv")
        c.mode = kSmartiv;
      else if (text == "thermal")
        c.mode = kThermal;
      else if (text == "disable")
        c.mode = kDisable;
      else
        return -1;
      c.mode_state = 2;
      return 0;
    case JSONEV_INT: {
      // Numbers count only inside a list that a key has named, so "temperature":40 without
      // brackets is refused.
      if (!c.in_array || c.current_list == kNoList) return -1;
      const bool temperatures = c.current_list == kTemperatureList;
      // Pointer and counter are chosen together, so the store below keeps each list in step with
      // its own count.
      int32_t* list = temperatures ? c.temperatures : c.ratios;
      int32_t& count = temperatures ? c.temperature_count : c.ratio_count;
      const std::optional<int32_t> n = parse_int32(text);
      // The count is tested before the store: a fifth number finds count at 4 and is refused,
      // instead of being written past the end of the array.
      if (!n || count >= kSmartPoints) return -1;
      list[count++] = *n;
      return 0;
    }
    case JSONEV_OBJECT_CLOSE: {
      // Temperatures and ratios pair up by position, so both lists must have exactly the number of
      // points the mode takes.
      const auto both = [&c](int32_t points) {
        return c.temperature_count == points && c.ratio_count == points;
      };
      // Judged only now because "smartmode" may come after the lists. Two temperatures with two
      // ratios pass as "thermal" and fail as "smartiv", which needs four of each; "disable" takes
      // empty or absent lists, and a single number in either refuses it.
      c.ok = c.mode == kDisable   ? c.temperature_count == 0 && c.ratio_count == 0
             : c.mode == kThermal ? both(kThermalPoints)
                                  : both(kSmartPoints);
      return c.ok ? 0 : -1;
    }
    default: return -1;
  }
}

void zebv1_hwm_temperature_get(ServerState& state, const httplib::Request&, httplib::Response& res) {
  constexpr std::string_view kPath = "/hwm/temperature";
  // Held until the handler returns, so a re-initialisation waits for the whole listing and cannot
  // fall between two sensors.
  const auto library = state.library->share();
  std::string members;
  if (const auto failure = read_temperatures(members))
    return answer_failure(res, kPath, failure->status, temperature_failure(*failure, false));
  // Unlike the other listings, a board without any temperature is an error here.
  if (members.empty()) return answer_library_error(res, kPath, NOT_SUPPORT);
  set_body(res, 200, "{" + members + "}");
}

void zebv1_hwm_voltage_get(ServerState& state, const httplib::Request&, httplib::Response& res) {
  const auto library = state.library->share();
  std::string members;
  // The listing leaves out the extra "vtt" name that the summary adds. A board without named or
  // supported voltages gets an empty object with status 200.
  if (const auto failure = read_voltages(members, false))
    return answer_library_error(res, "/hwm/voltage", failure->status);
  set_body(res, 200, "{" + members + "}");
}

void zebv1_hwm_fan_get(ServerState& state, const httplib::Request&, httplib::Response& res) {
  const auto library = state.library->share();
  std::string members;
  // The failing fan's name is not passed on; the answer is built from the path and the status
  // alone.
  if (const auto failure = read_fans(members)) return answer_library_error(res, "/hwm/fan", failure->status);
  set_body(res, 200, "{" + members + "}");
}

void zebv1_hwm_temperature_single_get(ServerState& state, const httplib::Request& req,
                                      httplib::Response& res) {
  const std::string name = captured_name(req);
  const Temperature* sensor = temperature_named(name);
  // Unknown names are answered before the library is taken, so they do not wait for it.
  if (sensor == nullptr) {
    res.status = 404;
    return;
  }
  const auto library = state.library->share();
  double value = 0;
  // NOT_SUPPORT is an error here, whereas the listing leaves the sensor out: the client asked for
  // this one by name.
  if (const int32_t status = read_temperature(*sensor, value); status != NOERROR)
    return answer_library_error(res, "/hwm/temperature/" + name, status);
  set_body(res, 200, fmt::format("{{\"temperature\":{:.2f}}}", value));
}

void zebv1_hwm_voltage_single_get(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const std::string name = captured_name(req);
  // Looks only at the board's own names, so the summary's "vtt" gives a 404 here unless the table
  // itself has that name.
  const std::optional<int32_t> channel = channel_of(Kind::kVoltage, name);
  if (!channel) {
    res.status = 404;
    return;
  }
  const auto library = state.library->share();
  double value = 0;
  if (const int32_t status = ZEB_HWM_Voltage(*channel, &value); status != NOERROR)
    return answer_library_error(res, "/hwm/voltage/" + name, status);
  set_body(res, 200, fmt::format("{{\"voltage\":{:.2f}}}", value));
}

void zebv1_hwm_fan_speed_get(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const std::string name = captured_name(req);
  const std::optional<int32_t> fan = channel_of(Kind::kFan, name);
  if (!fan) {
    res.status = 404;
    return;
  }
  const auto library = state.library->share();
  int32_t rpm = 0;
  if (const int32_t status = ZEB_HWM_GetFanSpeed(*fan, &rpm); status != NOERROR)
    return answer_library_error(res, "/hwm/fan/speed/" + name, status);
  // Under "PWM", although it is the speed the fan listing shows.
  set_body(res, 200, fmt::format("{{\"PWM\":{}}}", rpm));
}

void zebv1_hwm_fan_speed_post(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  spdlog::debug("zebv1_hwm_fan_speed_post v1");
  const std::string name = captured_name(req);
  const std::optional<int32_t> fan = channel_of(Kind::kFan, name);
  if (!fan) {
    res.status = 404;
    return;
  }
  const std::string path = "/hwm/fan/speed/" + name;
  fanspeeddata_checker record;
  // The callback expects every flag to start at zero. Clearing by memset is valid because the
  // record holds only plain bools and integers; a member such as std::string would rule it out.
  std::memset(&record, 0, sizeof record);
  // On false the handler stops and leaves the response as it stands.
  if (!take_json_body(req, res, fanspeed_callback, &record, path)) return;
  spdlog::debug("jsonok={}", record.closed ? "OK" : "FAIL");
  // Still unset when the input held no completed object, so nothing reaches the fan in that case.
  if (!record.closed) {
    res.status = 400;
    return;
  }
  // Taken only once the body has been parsed and accepted, so a refused request does not occupy
  // the library.
  const auto library = state.library->share();
  if (const int32_t status = ZEB_HWM_SetFanSpeed(*fan, record.ratio); status != NOERROR)
    return answer_library_error(res, path, status);
  res.status = 200;
}

void zebv1_hwm_fan_smart_get(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  const std::string name = captured_name(req);
  const std::optional<int32_t> fan = channel_of(Kind::kFan, name);
  if (!fan) {
    res.status = 404;
    return;
  }
  const auto library = state.library->share();
  int32_t mode = 0, extra = 0;
  // Four elements each, for the larger of the two modes. The third parameter is read because the
  // call returns it, but it is not part of the answer.
  int32_t t[kSmartPoints] = {}, d[kSmartPoints] = {};
  if (const int32_t status = ZEB_HWM_GetSmartfan(static_cast<uint32_t>(*fan), &mode, t, d, &extra);
      status != NOERROR)
    return answer_library_error(res, "/hwm/fan/smart/" + name, status);
  // Library mode 7 is shown as "smartiv" with four points and mode 1 as "thermal" with the first
  // two. Any other mode falls through to "disable" with empty lists. Each of these shapes has the
  // point counts the POST route accepts for its mode.
  if (mode == kLibraryCurve)
    return set_body(
        res, 200,
        fmt::format("{{\"smartmode\":\"smartiv\",\"temperature\":[{}, {}, {}, {}],\"ratio\":[{}, {}, "
                    "{}, {}]}}",
                    t[0], t[1], t[2], t[3], d[0], d[1], d[2], d[3]));
  if (mode == kLibraryThermal)
    return set_body(res, 200,
                    fmt::format("{{\"smartmode\":\"thermal\",\"temperature\":[{}, {}],\"ratio\":[{}, {}]}}",
                                t[0], t[1], d[0], d[1]));
  set_body(res, 200, "{\"smartmode\":\"disable\",\"temperature\":[],\"ratio\":[]}");
}

void zebv1_hwm_fan_smart_post(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  spdlog::debug("zebv1_hwm_fan_smart_post v1");
  const std::string name = captured_name(req);
  const std::optional<int32_t> fan = channel_of(Kind::kFan, name);
  if (!fan) {
    res.status = 404;
    return;
  }
  const std::string path = "/hwm/fan/smart/" + name;
  smartfandata_checker record;
  // Besides the flags, this clears the lists: a thermal body fills two elements of each, and the
  // other two go to the library as zeros.
  std::memset(&record, 0, sizeof record);
  if (!take_json_body(req, res, smartfan_control_callback, &record, path)) return;
  spdlog::debug("jsonok={}", record.ok ? "OK" : "FAIL");
  if (!record.ok) {
    res.status = 400;
    return;
  }
  const auto library = state.library->share();
  // The body's numbering is not the library's: "smartiv" is 0 in the record and 7 for the library,
  // while "thermal" happens to be 1 in both. The mode is therefore translated below and must not
  // be passed through.
  const auto channel = static_cast<uint32_t>(*fan);
  // No back-end takes a set mode that means "off": switching the automatic control off is its own call.
  const int32_t status =
      record.mode == kDisable
          ? ZEB_HWM_Smartfan_Disable(channel)
          : ZEB_HWM_SetSmartfan(channel, record.mode == kThermal ? kLibraryThermal : kLibraryCurve,
                                record.temperatures, record.ratios, kKeepExtra);
  if (status != NOERROR) return answer_library_error(res, path, status);
  res.status = 200;
}

void hwm_summary(ServerState& state, const UsageSources& sources, httplib::Response& res) {
  spdlog::debug("zebv1_hwm_get start");
  // Opens the outer object and "usage"; the final format string closes both, so the two have to be
  // changed together.
  std::string body = "{\"usage\":{";
  // The usage figures need no library, and the network figure takes a second: the library is not held
  // meanwhile, so a re-initialisation waiting for it is not held up.
  if (!append_usage(sources, body, res)) return;

  constexpr std::string_view kPath = "/hwm";
  // Each family is collected in its own string, because the comma logic of append_member needs an
  // empty start.
  std::string temperatures, voltages, fans;
  {
    // One hold covers all three families, so they come from the same library session. The inner
    // block releases it before the answer is put together.
    const auto library = state.library->share();
    if (const auto failure = read_temperatures(temperatures))
      return answer_failure(res, kPath, failure->status, temperature_failure(*failure, true));
    if (const auto failure = read_voltages(voltages, true))
      return answer_failure(res, kPath, failure->status,
                            fmt::format("voltage:{}", error_name(failure->status)));
    if (const auto failure = read_fans(fans))
      return answer_failure(res, kPath, failure->status,
                            fmt::format("{}:{}", failure->name, error_name(failure->status)));
  }
  // Doubled braces print as single ones. The first closes "usage" and the last closes the whole
  // object; a family without members comes out as {}.
  fmt::format_to(std::back_inserter(body), "}}, \"temperature\":{{{}}}, \"voltage\":{{{}}},\"fan\":{{{}}}}}",
                 temperatures, voltages, fans);
  set_body(res, 200, body);
  spdlog::debug("zebv1_hwm_get end");
}

void zebv1_hwm_get(ServerState& state, const httplib::Request&, httplib::Response& res) {
  hwm_summary(state, UsageSources{}, res);
}

}  // namespace rzeb
