// SPDX-License-Identifier: MIT
// Every reading of the board in the Prometheus text exposition format, for node_exporter's textfile
// collector: printed, or written atomically into a file (a temporary file beside it, then renamed, so
// the collector never reads half a file).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "readings.h"
#include "zebapi.h"

namespace zebtool {
namespace {

using Labels = std::vector<std::pair<std::string, std::string>>;

// Label values escaped as the exposition format wants: backslash, double quote and newline.
std::string escape(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return out;
}

// One metric family: HELP and TYPE once, then its samples; families without samples are left out.
class Metric {
 public:
  Metric(std::string name, const char* type, const char* help) : name_(std::move(name)), type_(type), help_(help) {}
  void sample(const Labels& labels, double value, int decimals = 0) {
    std::string line = name_ + "{";
    for (size_t i = 0; i < labels.size(); ++i)
      line += (i ? "," : "") + labels[i].first + "=\"" + escape(labels[i].second) + "\"";
    char number[48];
    std::snprintf(number, sizeof number, "} %.*f\n", decimals, value);
    samples_ += line + number;
  }
  void append_to(std::string& out) const {
    if (samples_.empty()) return;
    out += "# HELP " + name_ + " " + help_ + "\n# TYPE " + name_ + " " + type_ + "\n" + samples_;
  }

 private:
  std::string name_;
  const char* type_;
  const char* help_;
  std::string samples_;
};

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

void sensor_metrics(const std::string& board, std::string& out, int32_t& worst) {
  std::vector<Metric> metrics;
  std::vector<std::string> names;
  for (const FamilyReadings& f : read_all(worst)) {
    for (const FamilyMetric& m : kFamilyMetrics) {
      if (m.kind != f.family->kind) continue;
      if (names.empty() || names.back() != m.name) {
        metrics.emplace_back(m.name, "gauge", m.help);
        names.push_back(m.name);
      }
      for (const Reading& r : f.readings)
        metrics.back().sample({{"board", board}, {"sensor", r.name}}, r.value, decimals(f.family->kind));
    }
  }
  for (const Metric& m : metrics) m.append_to(out);
}

void watchdog_metrics(const Labels& board, std::string& out) {
  int32_t armed = 0, unit = 0, left = -1;
  if (ZEB_WDT_GetState(&armed, &unit, &left) != NOERROR) return;  // no watchdog, or none readable
  Metric a("zeb_watchdog_armed", "gauge", "1 while the hardware watchdog counts down.");
  a.sample(board, armed != 0 ? 1 : 0);
  a.append_to(out);
  if (armed == 0 || left < 0) return;
  Metric l("zeb_watchdog_left_seconds", "gauge", "Time before the watchdog resets the board, in its counting unit.");
  l.sample(board, unit == 1 ? left * 60.0 : left);
  l.append_to(out);
}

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
    if (ZEB_GPIO_TotalNumber(s, &pins) != NOERROR || ZEB_GPIO_ReadDirection(s, &dir) != NOERROR ||
        ZEB_GPIO_Read(s, &lev) != NOERROR)
      continue;
    for (int32_t p = 1; p <= pins; ++p) {
      Labels l = board;
      l.push_back({"set", std::to_string(s)});
      l.push_back({"pin", std::to_string(p)});
      level.sample(l, (lev >> (p - 1)) & 1);
      input.sample(l, (dir >> (p - 1)) & 1);
    }
  }
  level.append_to(out);
  input.append_to(out);
}

std::string exposition(int32_t& worst) {
  char name[80] = {};
  if (ZEB_Board_GetPlatformName(name) != NOERROR) std::snprintf(name, sizeof name, "unknown");
  const Labels board = {{"board", name}};
  std::string out;
  sensor_metrics(name, out, worst);
  watchdog_metrics(board, out);
  board_metrics(board, out);
  return out;
}

// Writes the text to a temporary file in the target's folder, readable by all (the collector runs as
// another user), flushed, then renamed over the target.
int32_t write_atomically(const std::string& path, const std::string& text) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    std::fprintf(stderr, "zebtool metrics: cannot create a file beside %s: %s\n", path.c_str(), std::strerror(errno));
    return WRITE_ERROR;
  }
  bool ok = fchmod(fd, 0644) == 0;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  const int saved = errno;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return NOERROR;
  std::fprintf(stderr, "zebtool metrics: cannot write %s: %s\n", path.c_str(), std::strerror(ok ? errno : saved));
  unlink(temp.c_str());
  return WRITE_ERROR;
}

}  // namespace

void add_metrics_commands(CLI::App& app, Context& ctx) {
  auto output = std::make_shared<std::string>();
  CLI::App* m = app.add_subcommand("metrics", "every reading in the Prometheus text format (zeb_* metrics with "
                                              "board and sensor labels), for node_exporter's textfile collector");
  m->add_option("-o,--output", *output,
                "write into this file atomically (a temporary file beside it, then renamed) instead of stdout");
  m->callback([&ctx, output] {
    ctx.status = with_library([&] {
      int32_t worst = NOERROR;
      const std::string text = exposition(worst);
      if (output->empty()) {
        std::fputs(text.c_str(), stdout);
        return worst;
      }
      const int32_t status = write_atomically(*output, text);
      return status != NOERROR ? status : worst;
    });
  });
}

}  // namespace zebtool
