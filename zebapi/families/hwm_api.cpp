// SPDX-License-Identifier: MIT
// The hardware-monitor family: checks each request, routes the channel to the context that serves it,
// and calls that context's back-end under the library lock.
#include "backends/registry.h"
#include "core/chip_presence.h"
#include "core/entry.h"
#include "core/routing.h"
#include "cpu/processor.h"
#include "families/hwm_family.h"
#include "smbus/temperature_sensor.h"

namespace zeb {
namespace {

constexpr int32_t kMaxVoltageChannel = 18;
constexpr int32_t kMaxCurrentChannel = 6;
constexpr uint32_t kMaxDuty = 100;
constexpr int32_t kCpuSensorOnSmbus = 1;
constexpr int32_t kBoardCpuChannel = 0;
constexpr int32_t kProcessorChannel = 1;
// Below this the platform is an Intel one, whose processor sensor can stand in for a missing board sensor.
constexpr int32_t kFirstNonIntelPlatform = 1000;

const MonitorOps* monitor_ops(const BoardContext& c) {
  const BackendDescriptor* d = backend_of(c);
  return d != nullptr ? d->monitor : nullptr;
}

// A null operation, or a type without a monitor, cannot serve the request.
template <class Op>
Entry& served_by(Entry& e, Op MonitorOps::*op) {
  return e.refuse_if(
      e.ok() && (monitor_ops(*e.context()) == nullptr || monitor_ops(*e.context())->*op == nullptr),
      NOT_SUPPORT);
}

// Fan control through a monitor whose base the chip did not give fails before anything is read or
// written. (Its readings fail in run_measured: the monitor makes none of their port reads.) A chip
// judged absent answers for itself under the lock, where it is judged again.
template <class Op>
Entry& controlled_by(Entry& e, Op MonitorOps::*op) {
  served_by(e, op);
  return e.refuse_if(e.ok() && e.context()->chip_status == NOERROR && !e.context()->monitor_answers,
                     READ_ERROR);
}

// Fan duty and smart fan follow the fan block's mode alone: 0 is the primary, anything else the
// secondary, also in channel-by-channel mode.
BoardContext* fan_control_context() {
  const int32_t* block = state().primary.fan_sources;
  return context_for_code(block != nullptr ? block[0] : 0);
}

Entry smart_fan_entry() {
  Entry e;
  e.needs(&BoardContext::avail_fan).on(fan_control_context()).provides(&BoardContext::avail_fan);
  return e;
}

// The CPU temperature of the back-end serving `c`.
int32_t backend_cpu_temperature(BoardContext& c, double* celsius) {
  const MonitorOps* ops = monitor_ops(c);
  if (ops == nullptr || ops->cpu_temperature == nullptr) return NOT_SUPPORT;
  return ops->cpu_temperature(c, celsius);
}

// The board's CPU sensor: on the SMBus, or in the back-end the routing code names; on Intel
// platforms the processor's own sensor stands in when the board has none.
int32_t board_cpu_temperature(double* celsius) {
  BoardContext& primary = state().primary;
  const int32_t code = primary.cpu_temperature_source;
  if (code == kCpuSensorOnSmbus) return smbus_cpu_temperature(celsius);
  BoardContext* serving = code == kRouteSplit ? &primary : context_for_code(code);
  int32_t status = NOT_SUPPORT;
  if (serving != nullptr) {
    state().current = serving;
    status = backend_cpu_temperature(*serving, celsius);
  }
  if (status == NOT_SUPPORT && primary.platform_code < kFirstNonIntelPlatform)
    return processor_sensor(kProcessorChannel, celsius);
  return status;
}

int32_t cpu_temperature_reading(int32_t channel, double* celsius) {
  Entry e;
  e.needs(&BoardContext::avail_cpu_temperature).check(celsius != nullptr).on_primary();
  return e.run_measured([&](BoardContext&) {
    if (channel == kBoardCpuChannel) return board_cpu_temperature(celsius);
    return processor_sensor(channel, celsius);
  });
}

int32_t system_temperature_reading(double* celsius) {
  Entry e;
  e.needs(&BoardContext::avail_temperature).check(celsius != nullptr).on(context_for_temperature(0));
  served_by(e, &MonitorOps::temperature);
  e.refuse_if(e.ok() && !monitor_ops(*e.context())->channel0_is_system, NOT_SUPPORT);
  return e.run_measured([&](BoardContext& c) {
    return on_chip(c, [&] { return monitor_ops(c)->temperature(c, 0, celsius); });
  });
}

int32_t temperature_reading(int32_t channel, double* celsius) {
  Entry e;
  e.needs(&BoardContext::avail_temperature).check(channel >= 0 && celsius != nullptr);
  e.on(e.ok() ? context_for_temperature(channel) : nullptr);
  e.refuse_if(e.ok() && e.context()->avail_temperature == 0, NOT_SUPPORT);  // either back-end's bit will do
  served_by(e, &MonitorOps::temperature);
  return e.run_measured([&](BoardContext& c) {
    return on_chip(c, [&] { return monitor_ops(c)->temperature(c, channel, celsius); });
  });
}

int32_t voltage_reading(int32_t channel, double* volts) {
  Entry e;
  e.needs(&BoardContext::avail_voltage)
      .check(channel >= 0 && channel <= kMaxVoltageChannel && volts != nullptr);
  e.on(e.ok() ? context_for_voltage(channel) : nullptr).provides(&BoardContext::avail_voltage);
  served_by(e, &MonitorOps::voltage);
  return e.run_measured([&](BoardContext& c) {
    return on_chip(c, [&] { return monitor_ops(c)->voltage(c, channel, volts); });
  });
}

int32_t current_reading(int32_t channel, double* amperes) {
  Entry e;
  e.needs(&BoardContext::avail_current)
      .check(channel >= 0 && channel <= kMaxCurrentChannel && amperes != nullptr);
  e.on(e.ok() ? context_for_current(channel) : nullptr).provides(&BoardContext::avail_current);
  served_by(e, &MonitorOps::current);
  return e.run_measured([&](BoardContext& c) {
    return on_chip(c, [&] { return monitor_ops(c)->current(c, channel, amperes); });
  });
}

int32_t fan_speed_reading(int32_t channel, int32_t* rpm) {
  Entry e;
  e.needs(&BoardContext::avail_fan).check(channel >= 0 && rpm != nullptr);
  e.on(e.ok() ? context_for_fan(channel) : nullptr).provides(&BoardContext::avail_fan);
  served_by(e, &MonitorOps::fan_speed);
  return e.run_measured([&](BoardContext& c) {
    return on_chip(c, [&] { return monitor_ops(c)->fan_speed(c, channel, rpm); });
  });
}

}  // namespace
}  // namespace zeb

using namespace zeb;

extern "C" {

ZEB_EXPORT int32_t ZEB_HWM_CPUNumber(void) { return initialised() ? NOT_SUPPORT : INITIAL_ERROR; }

// The channel is looked at under the lock: 0 the board's sensor, 1 the processor's, 2 to 4 exist on
// no board, anything else is out of range.
ZEB_EXPORT int32_t ZEB_HWM_CPUTemperature(int32_t channel, double* celsius) {
  return outputs_kept_on_failure([&](double* out) { return cpu_temperature_reading(channel, out); }, celsius);
}

// The system temperature is temperature channel 0 of whichever back-end the routing names, without
// asking that back-end's own flag, where that channel is the system's.
ZEB_EXPORT int32_t ZEB_HWM_SysTemperature(double* celsius) {
  return outputs_kept_on_failure([&](double* out) { return system_temperature_reading(out); }, celsius);
}

ZEB_EXPORT int32_t ZEB_HWM_Temperature(int32_t channel, double* celsius) {
  return outputs_kept_on_failure([&](double* out) { return temperature_reading(channel, out); }, celsius);
}

ZEB_EXPORT int32_t ZEB_HWM_Voltage(int32_t channel, double* volts) {
  return outputs_kept_on_failure([&](double* out) { return voltage_reading(channel, out); }, volts);
}

ZEB_EXPORT int32_t ZEB_HWM_Current(int32_t channel, double* amperes) {
  return outputs_kept_on_failure([&](double* out) { return current_reading(channel, out); }, amperes);
}

ZEB_EXPORT int32_t ZEB_HWM_GetFanSpeed(int32_t channel, int32_t* rpm) {
  return outputs_kept_on_failure([&](int32_t* out) { return fan_speed_reading(channel, out); }, rpm);
}

// The duty is checked only once the serving back-end is known to have fans.
ZEB_EXPORT int32_t ZEB_HWM_SetFanSpeed(int32_t channel, uint32_t duty) {
  Entry e;
  e.needs(&BoardContext::avail_fan).check(channel >= 0);
  e.on(fan_control_context()).provides(&BoardContext::avail_fan).check(duty <= kMaxDuty);
  controlled_by(e, &MonitorOps::fan_duty);
  return e.run([&](BoardContext& c) {
    return on_chip(c, [&] { return monitor_ops(c)->fan_duty(c, channel, duty); });
  });
}

ZEB_EXPORT int32_t ZEB_HWM_GetSmartfan(uint32_t fan, int32_t* mode, int32_t* temperatures, int32_t* duties,
                                       int32_t* extra) {
  Entry e = smart_fan_entry();
  e.refuse_if(mode == nullptr || temperatures == nullptr || duties == nullptr || extra == nullptr,
              INVALID_PARAMETER);
  controlled_by(e, &MonitorOps::smart_fan_get);
  return e.run([&](BoardContext& c) {
    return on_chip(c,
                   [&] { return monitor_ops(c)->smart_fan_get(c, fan, mode, temperatures, duties, extra); });
  });
}

ZEB_EXPORT int32_t ZEB_HWM_SetSmartfan(uint32_t fan, int32_t mode, const int32_t* temperatures,
                                       const int32_t* duties, int32_t extra) {
  Entry e = smart_fan_entry();
  e.refuse_if(temperatures == nullptr || duties == nullptr, INVALID_PARAMETER);
  controlled_by(e, &MonitorOps::smart_fan_set);
  return e.run([&](BoardContext& c) {
    return on_chip(c,
                   [&] { return monitor_ops(c)->smart_fan_set(c, fan, mode, temperatures, duties, extra); });
  });
}

ZEB_EXPORT int32_t ZEB_HWM_Smartfan_Enable(uint32_t fan) {
  Entry e = smart_fan_entry();
  controlled_by(e, &MonitorOps::smart_fan_enable);
  return e.run(
      [&](BoardContext& c) { return on_chip(c, [&] { return monitor_ops(c)->smart_fan_enable(c, fan); }); });
}

ZEB_EXPORT int32_t ZEB_HWM_Smartfan_Disable(uint32_t fan) {
  Entry e = smart_fan_entry();
  controlled_by(e, &MonitorOps::smart_fan_disable);
  return e.run(
      [&](BoardContext& c) { return on_chip(c, [&] { return monitor_ops(c)->smart_fan_disable(c, fan); }); });
}

}  // extern "C"
