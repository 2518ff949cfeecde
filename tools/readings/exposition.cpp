// SPDX-License-Identifier: MIT
#include "exposition.h"

#include <cstdio>

#include "zebapi.h"

namespace zebreadings {
namespace {

// Label values escaped as the exposition format wants: backslash, double quote and newline.
std::string escape(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return out;
}

// Where two rows share a metric name, the help of the first is the one written, so the second can
// leave it empty.
struct FamilyMetric {
  Kind kind;
  const char* name;
  const char* help;
};
// CPU and board temperatures share one metric; their sensor names do not collide.
constexpr FamilyMetric kFamilyMetrics[] = {
    {Kind::kCpuTemperature, "zeb_temperature_celsius", "Temperature of a board or processor sensor."},
    {Kind::kTemperature, "zeb_temperature_celsius", ""},
    {Kind::kVoltage, "zeb_voltage_volts", "Voltage of a board rail."},
    {Kind::kCurrent, "zeb_current_amperes", "Current of a board rail."},
    {Kind::kFan, "zeb_fan_speed_rpm", "Fan speed in revolutions per minute."},
};

void sensor_metrics(const std::string& board, const std::vector<FamilyReadings>& all, std::string& out) {
  std::vector<Metric> metrics;
  std::vector<std::string> names;
  // Collected across all families and written last, because the format wants the samples of one
  // metric in a single group.
  Metric ok("zeb_reading_ok", "gauge",
            "1 when the sensor's last reading succeeded, 0 when it failed (its value is then left out).");
  for (const FamilyReadings& f : all) {
    for (const FamilyMetric& m : kFamilyMetrics) {
      if (m.kind != f.family->kind) continue;
      // Looks only at the metric opened last, so families sharing a name must follow each other in
      // the input. Board temperatures then add their samples to the metric the CPU family opened.
      if (names.empty() || names.back() != m.name) {
        metrics.emplace_back(m.name, "gauge", m.help);
        names.push_back(m.name);
      }
      for (const Reading& r : f.readings)
        metrics.back().sample({{"board", board}, {"sensor", r.name}}, r.value, decimals(f.family->kind));
    }
    // Failed channels appear here alone, with 0, so a broken sensor can be told from one the board
    // does not have.
    for (const Reading& r : f.readings) ok.sample({{"board", board}, {"family", f.family->key}, {"sensor", r.name}}, 1);
    for (const Failure& r : f.failures) ok.sample({{"board", board}, {"family", f.family->key}, {"sensor", r.name}}, 0);
  }
  for (const Metric& m : metrics) m.append_to(out);
  ok.append_to(out);
}

// A negative time left counts as unknown: the armed gauge is still written, the time is not.
void watchdog_metrics(const Labels& board, std::string& out) {
  int32_t armed = 0, unit = 0, left = -1;
  if (ZEB_WDT_GetState(&armed, &unit, &left) != NOERROR) return;  // no watchdog, or none readable
  Metric a("zeb_watchdog_armed", "gauge", "1 while the hardware watchdog counts down.");
  a.sample(board, armed != 0 ? 1 : 0);
  a.append_to(out);
  if (armed == 0 || left < 0) return;
  Metric l("zeb_watchdog_left_seconds", "gauge", "Time before the watchdog resets the board, in its counting unit.");
  // Unit 1 is minutes, so 2 left is exported as 120.
  l.sample(board, unit == 1 ? left * 60.0 : left);
  l.append_to(out);
}

// The boot counter and the GPIO pins are independent: a board without one still exports the other.
void board_metrics(const Labels& board, std::string& out) {
  int32_t boots = 0;
  if (ZEB_Get_Boot_Counter(&boots) == NOERROR) {
    Metric m("zeb_boots_total", "counter", "Boots the board's controller has counted.");
    m.sample(board, boots);
    m.append_to(out);
  }
  int32_t sets = 0;
  if (ZEB_GPIO_TotalSet(&sets) != NOERROR) return;
  Metric level("zeb_gpio_level", "gauge", "Level of a GPIO pin, 1 = high.");
  Metric input("zeb_gpio_input", "gauge", "Direction of a GPIO pin, 1 = input, 0 = output.");
  for (int32_t s = 1; s <= sets; ++s) {
    int32_t pins = 0;
    uint8_t dir = 0, lev = 0;
    // If any of the three calls fails the whole set is skipped, so no pin shows a level without a
    // direction.
    if (ZEB_GPIO_TotalNumber(s, &pins) != NOERROR || ZEB_GPIO_ReadDirection(s, &dir) != NOERROR ||
        ZEB_GPIO_Read(s, &lev) != NOERROR)
      continue;
    for (int32_t p = 1; p <= pins; ++p) {
      // A fresh copy for each pin; adding to the shared labels would pile up set and pin entries.
      Labels l = board;
      l.push_back({"set", std::to_string(s)});
      l.push_back({"pin", std::to_string(p)});
      // Pin 1 is bit 0. A level byte of 0x05 gives 1 for pins 1 and 3 and 0 for pin 2.
      level.sample(l, (lev >> (p - 1)) & 1);
      input.sample(l, (dir >> (p - 1)) & 1);
    }
  }
  level.append_to(out);
  input.append_to(out);
}

}  // namespace

// Builds one line such as zeb_fan_speed_rpm{board="X",sensor="cpu"} 1200. Without labels the
// braces are left out. Only label values are escaped, so metric and label names must already be
// valid.
void Metric::sample(const Labels& labels, double value, int decimals) {
  std::string line = name_;
  for (size_t i = 0; i < labels.size(); ++i)
    line += (i ? "," : "{") + labels[i].first + "=\"" + escape(labels[i].second) + "\"";
  if (!labels.empty()) line += "}";
  char number[48];
  std::snprintf(number, sizeof number, " %.*f\n", decimals, value);
  samples_ += line + number;
}

void Metric::append_to(std::string& out) const {
  if (samples_.empty()) return;
  out += "# HELP " + name_ + " " + help_ + "\n# TYPE " + name_ + " " + type_ + "\n" + samples_;
}

std::string board_exposition(const std::vector<FamilyReadings>& readings) {
  char name[80] = {};
  // Every sample carries the board label, so a failed name lookup gets a fixed text and the export
  // goes on.
  if (ZEB_Board_GetPlatformName(name) != NOERROR) std::snprintf(name, sizeof name, "unknown");
  const Labels board = {{"board", name}};
  std::string out;
  sensor_metrics(name, readings, out);
  watchdog_metrics(board, out);
  board_metrics(board, out);
  return out;
}

}  // namespace zebreadings
