// The hardware monitor from the shell: every sensor of the board, fan duty and smart fan.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "zebapi.h"

namespace zebtool {
namespace {

enum class Kind { kCpuTemperature, kTemperature, kVoltage, kCurrent, kFan };

struct Family {
  Kind kind;
  const char* key;  // JSON member and listing column
  const char* unit;
  int32_t channels;  // probed 0 .. channels-1
  const char* const* names;
  int32_t name_count;
};

// The channel names the server gives; channels without a conventional name are called by number.
constexpr const char* kCpuNames[] = {"cpu", "processor"};
constexpr const char* kTemperatureNames[] = {"system", "system2", "system3", nullptr, "psu1", "psu2"};
constexpr const char* kVoltageNames[] = {"vcore", "vccddr", "3p3v", "vcc",  "12v",    "24v",    "vbat",
                                         nullptr, "ccm",    "3vsb", "avsb", "psuvin", "psuvout"};
constexpr const char* kFanNames[] = {"cpu",     "system", "aux",  "system2", "aux2",
                                     "system3", "aux3",   "psu1", "psu2"};

template <size_t N>
constexpr Family family(Kind kind, const char* key, const char* unit, int32_t channels,
                        const char* const (&names)[N]) {
  return {kind, key, unit, channels, names, static_cast<int32_t>(N)};
}

constexpr Family kFamilies[] = {
    family(Kind::kCpuTemperature, "cpu_temperature", "C", 2, kCpuNames),
    family(Kind::kTemperature, "temperature", "C", 8, kTemperatureNames),
    family(Kind::kVoltage, "voltage", "V", 19, kVoltageNames),
    {Kind::kCurrent, "current", "A", 7, nullptr, 0},
    family(Kind::kFan, "fan", "RPM", 14, kFanNames),
};

struct Reading {
  int32_t channel;
  std::string name;
  double value;
};

std::string channel_name(const Family& f, int32_t channel) {
  if (channel < f.name_count && f.names[channel] != nullptr) return f.names[channel];
  return std::string(f.key == std::string("cpu_temperature") ? "cpu" : f.key) + std::to_string(channel);
}

int32_t read_channel(Kind kind, int32_t channel, double* value) {
  switch (kind) {
    case Kind::kCpuTemperature: return ZEB_HWM_CPUTemperature(channel, value);
    case Kind::kTemperature: return ZEB_HWM_Temperature(channel, value);
    case Kind::kVoltage: return ZEB_HWM_Voltage(channel, value);
    case Kind::kCurrent: return ZEB_HWM_Current(channel, value);
    case Kind::kFan: {
      int32_t rpm = 0;
      const int32_t status = ZEB_HWM_GetFanSpeed(channel, &rpm);
      *value = rpm;
      return status;
    }
  }
  return NOT_SUPPORT;
}

// The channels of a family the board has. Channels the board lacks answer NOT_SUPPORT or
// INVALID_PARAMETER and are left out; any other failure is reported and remembered.
std::vector<Reading> probe(const Family& f, int32_t& worst) {
  std::vector<Reading> out;
  for (int32_t ch = 0; ch < f.channels; ++ch) {
    double v = 0;
    const int32_t status = read_channel(f.kind, ch, &v);
    if (status == NOERROR) {
      out.push_back({ch, channel_name(f, ch), v});
    } else if (status != NOT_SUPPORT && status != INVALID_PARAMETER) {
      std::fprintf(stderr, "%s %d: status %d (%s)\n", f.key, ch, status, status_name(status));
      if (worst == NOERROR) worst = status;
    }
  }
  return out;
}

void print_value(const Family& f, double v) {
  if (f.kind == Kind::kFan)
    std::printf("%d", static_cast<int32_t>(v));
  else if (f.kind == Kind::kVoltage || f.kind == Kind::kCurrent)
    std::printf("%.3f", v);
  else
    std::printf("%.2f", v);
}

int sensors(bool json) {
  int32_t worst = NOERROR;
  if (json) std::printf("{");
  bool first_family = true;
  for (const Family& f : kFamilies) {
    const std::vector<Reading> readings = probe(f, worst);
    if (json) {
      std::printf("%s\"%s\":[", first_family ? "" : ",", f.key);
      for (size_t i = 0; i < readings.size(); ++i) {
        std::printf("%s{\"channel\":%d,\"name\":\"%s\",\"value\":", i ? "," : "", readings[i].channel,
                    readings[i].name.c_str());
        print_value(f, readings[i].value);
        std::printf(",\"unit\":\"%s\"}", f.unit);
      }
      std::printf("]");
    } else {
      for (const Reading& r : readings) {
        std::printf("%-16s %-12s ", f.key, r.name.c_str());
        print_value(f, r.value);
        std::printf(" %s\n", f.unit);
      }
    }
    first_family = false;
  }
  if (json) std::printf("}\n");
  return worst;
}

// A number within [min, max], or a reason on stderr.
std::optional<int64_t> argument(const std::string& text, int64_t min, int64_t max, const char* what) {
  auto v = number(text, min, max);
  if (!v)
    std::fprintf(stderr, "zebtool fan: %s must be %lld to %lld, not '%s'\n", what,
                 static_cast<long long>(min), static_cast<long long>(max), text.c_str());
  return v;
}

int smart_get(uint32_t fan) {
  int32_t mode = 0, extra = 0, t[4] = {}, d[4] = {};
  const int32_t status = ZEB_HWM_GetSmartfan(fan, &mode, t, d, &extra);
  if (status == NOT_READY) std::printf("mode %d (not a curve)\n", mode);
  if (report("fan smart get", status) != NOERROR) return status;
  if (mode == 7) {
    std::printf("mode 7 (four-point curve)\n");
    for (int i = 0; i < 4; ++i) std::printf("point %d %d C %d %%\n", i + 1, t[i], d[i]);
    return NOERROR;
  }
  std::printf("mode %d (%s)\nlow %d C %d %%\nhigh %d C %d %%\nextra %d\n", mode,
              mode == 1 ? "two-point automatic" : "manual duty", t[0], d[0], t[1], d[1], extra);
  return NOERROR;
}

// set <low> <high> <lowduty> [<extra>]  or  set <t1> <t2> <t3> <t4> <d1> <d2> <d3> <d4>
int smart_set(uint32_t fan, const Args& a) {
  const size_t n = a.size();
  int32_t t[4] = {}, d[4] = {};
  if (n == 3 || n == 4) {
    auto low = argument(a[0], 0, 255, "a temperature point");
    auto high = low ? argument(a[1], 0, 255, "a temperature point") : std::nullopt;
    auto duty = high ? argument(a[2], 0, 100, "a duty point") : std::nullopt;
    auto extra = duty && n == 4 ? argument(a[3], 0, 255, "extra") : std::optional<int64_t>(-1);
    if (!duty || !extra) return kUsage;
    t[0] = static_cast<int32_t>(*low);
    t[1] = static_cast<int32_t>(*high);
    d[0] = static_cast<int32_t>(*duty);
    d[1] = 100;
    return report("fan smart set", ZEB_HWM_SetSmartfan(fan, 1, t, d, static_cast<int32_t>(*extra)));
  }
  if (n == 8) {
    for (int i = 0; i < 4; ++i) {
      auto temperature = argument(a[i], 0, 255, "a temperature point");
      auto duty = temperature ? argument(a[4 + i], 0, 100, "a duty point") : std::nullopt;
      if (!duty) return kUsage;
      t[i] = static_cast<int32_t>(*temperature);
      d[i] = static_cast<int32_t>(*duty);
    }
    return report("fan smart set", ZEB_HWM_SetSmartfan(fan, 7, t, d, 0));
  }
  std::fprintf(stderr, "zebtool fan: smart set takes 3 or 4 values (two-point) or 8 (four-point curve)\n");
  return kUsage;
}

}  // namespace

int cmd_sensors(const Args& a) {
  const bool json = a.size() == 1 && a[0] == "--json";
  if (!a.empty() && !json) return kUsage;
  if (int32_t status = init_library(); status != NOERROR) return status;
  return sensors(json);
}

int cmd_fan(const Args& a) {
  if (a.size() < 2) return kUsage;
  auto channel = argument(a[0], 0, INT32_MAX, "the fan channel");
  if (!channel) return kUsage;
  const auto fan = static_cast<int32_t>(*channel);
  const std::string& op = a[1];
  if (op == "duty") {
    if (a.size() != 3) return kUsage;
    auto duty = argument(a[2], 0, 100, "the duty");
    if (!duty) return kUsage;
    if (int32_t status = init_library(); status != NOERROR) return status;
    return report("fan duty", ZEB_HWM_SetFanSpeed(fan, static_cast<uint32_t>(*duty)));
  }
  if (op != "smart") {
    std::fprintf(stderr, "zebtool fan: unknown operation '%s'\n", op.c_str());
    return kUsage;
  }
  const std::string what = a.size() > 2 ? a[2] : "get";
  const Args rest(a.begin() + std::min<size_t>(a.size(), 3), a.end());
  if ((what == "get" || what == "on" || what == "off") && !rest.empty()) return kUsage;
  if (what != "get" && what != "on" && what != "off" && what != "set") {
    std::fprintf(stderr, "zebtool fan: smart takes get, set, on or off, not '%s'\n", what.c_str());
    return kUsage;
  }
  if (int32_t status = init_library(); status != NOERROR) return status;
  const auto f = static_cast<uint32_t>(fan);
  if (what == "get") return smart_get(f);
  if (what == "on") return report("fan smart on", ZEB_HWM_Smartfan_Enable(f));
  if (what == "off") return report("fan smart off", ZEB_HWM_Smartfan_Disable(f));
  return smart_set(f, rest);
}

}  // namespace zebtool
