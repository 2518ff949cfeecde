// SPDX-License-Identifier: MIT
#include "core/identify.h"

#include <cstring>

#include "backends/registry.h"
#include "smbus/smbus.h"

namespace zeb {
namespace {

// Finds a board's row by product name and spreads its columns over a primary and a secondary
// context, which are then configured by back-end type. A routing code of 0 means the primary's own
// type serves the feature; any other value lets the merge add the secondary's flag. The merge
// therefore needs copy_row done and the secondary's flags settled.
int32_t routing_code(const BoardRow& row, int column) {
  return row[column] == row[col::kBackendType] ? 0 : row[column];
}

}  // namespace

void reset_primary(BoardContext& p) {
  p.avail_board = 1;
  p.avail_gpio = p.avail_wdt = p.avail_speaker = p.avail_fan = p.avail_voltage = 1;
  p.avail_current = 0;
  p.avail_temperature = p.avail_cpu_temperature = p.avail_smbus = 1;
  p.avail_ec_i2c = p.avail_brightness = p.avail_led = p.avail_platform_version = p.avail_button = 0;
  p.is_secondary = 0;
  // avail_ec_smf is left alone: only the embedded-controller configuration sets it.
}

void copy_row(const BoardRow& row, BoardContext& p) {
  p.backend_type = row[col::kBackendType];
  p.variant = row[col::kVariant];
  p.platform_code = row[col::kPlatformCode];
  p.board_id = row[col::kBoardId];
  p.secondary_type = row[col::kSecondaryType];
  p.gpio_source = routing_code(row, col::kGpioSource);
  p.wdt_source = routing_code(row, col::kWdtSource);
  // These three point into the row instead of copying it, so the row must outlive the context.
  // Their codes stay raw, without the mapping to 0.
  p.fan_sources = &row.cols[col::kFanSources];
  p.voltage_sources = &row.cols[col::kVoltageSources];
  p.temperature_sources = &row.cols[col::kTemperatureSources];
  p.cpu_temperature_source = routing_code(row, col::kCpuTemperatureSource);
  p.ec_i2c_source = routing_code(row, col::kEcI2cSource);
  p.led_type = row[col::kLedType];
  // Drops any earlier link, so a secondary has to be attached after this call.
  p.secondary = nullptr;
}

void fill_secondary(const BoardRow& row, BoardContext& s) {
  s.backend_type = row[col::kSecondaryType];
  s.variant = row[col::kSecondaryVariant];
  s.board_id = row[col::kBoardId];
  s.is_secondary = 1;
}

void merge_secondary_flags(BoardContext& p, const BoardContext& s) {
  auto merge = [&](bool routed, AvailFlag flag) {
    // Bit 0 stays the primary's own and bit 1 records the secondary: 1 and 1 give 3, 0 and 1 give
    // 2.
    if (routed) p.*flag |= (s.*flag) * 2;
  };
  merge(p.gpio_source != 0, &BoardContext::avail_gpio);
  merge(p.wdt_source != 0, &BoardContext::avail_wdt);
  merge(p.fan_sources[0] != 0, &BoardContext::avail_fan);
  merge(p.voltage_sources[0] != 0, &BoardContext::avail_voltage);
  // Current has no routing column of its own here and follows the first voltage source.
  merge(p.voltage_sources[0] != 0, &BoardContext::avail_current);
  merge(p.temperature_sources[0] != 0, &BoardContext::avail_temperature);
  merge(p.cpu_temperature_source != 0, &BoardContext::avail_cpu_temperature);
  merge(p.ec_i2c_source != 0, &BoardContext::avail_ec_i2c);
}

void configure_backend(BoardContext& ctx, int32_t type) {
  // Back-ends that reach chipset functions through the SMBus controller's device need it located first.
  smbus_discover(ctx);
  ctx.monitor_answers = true;
  ctx.chip_status = NOERROR;
  // A back-end configured again on a context finds the state it kept there; nothing of another
  // back-end's survives. Types without a back-end (and the routing-only codes) do nothing.
  const BackendDescriptor* d = backend_of(type);
  if (d == nullptr || d->new_context_state == nullptr)
    ctx.backend.clear();
  else
    ctx.backend.keep_or_make(d->new_context_state);
  // Runs last, so the back-end finds its state in place and can override the defaults set above.
  if (d != nullptr && d->configure != nullptr) d->configure(ctx);
}

const BoardRow* match_board(const char* product_name) {
  if (product_name == nullptr) return nullptr;
  // The first matching prefix wins, so a longer prefix must stand before a shorter one that begins
  // it.
  for (const BoardRow& row : board_table()) {
    size_t n = std::strlen(row.product_prefix);
    if (std::strncmp(product_name, row.product_prefix, n) == 0) return &row;
  }
  return nullptr;
}

}  // namespace zeb
