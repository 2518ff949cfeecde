// SPDX-License-Identifier: MIT
// A Super I/O chip whose hardware monitor base cannot be read (its configuration data port stuck, or
// base registers reading all ones): the monitor is never reached, its readings fail instead of turning
// whatever answers at the wrong address into measurements, and fan control is refused.
#include <gtest/gtest.h>

#include <string>

#include "core/state.h"
#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using zebtest::poke;
using zebtest::port_trace;

namespace {

struct Chip {
  const char* product;
  const char* base_key;  // the monitor device's base registers, high byte at base_key + "0x60"
  int32_t fan_control;   // what a fan duty asks of the chip when its monitor cannot be reached
  bool cpu_in_monitor;   // the type-5 chip takes the CPU temperature from the processor instead
};

// One board per chip type whose monitor base comes from the chip.
constexpr Chip kChips[] = {
    {"TRX-Q001A", "sio1.ldn.11.", READ_ERROR, true},
    {"KVS-M045A", "sio2.ldn.4.", READ_ERROR, true},
    {"NVF-G118A", "sio5.ldn.4.", NOT_SUPPORT, false},  // the type-5 chip drives no fan
};

// Of every temperature, voltage and fan channel, those read and those that failed (the others are not
// on the board).
struct Readings {
  int ok = 0, failed = 0;
};

Readings read_everything() {
  Readings r;
  auto count = [&](int32_t status) {
    r.ok += status == NOERROR;
    r.failed += status == READ_ERROR;
  };
  double value = 0;
  int32_t rpm = 0;
  for (int32_t ch = 0; ch <= 7; ++ch) count(ZEB_HWM_Temperature(ch, &value));
  for (int32_t ch = 0; ch <= 18; ++ch) count(ZEB_HWM_Voltage(ch, &value));
  for (int32_t ch = 0; ch <= 12; ++ch) count(ZEB_HWM_GetFanSpeed(ch, &rpm));
  return r;
}

class MonitorBase : public ::testing::TestWithParam<Chip> {
 protected:
  void fresh_board() {
    zeb::platform();
    sim::reset(GetParam().product);
    state().sio1_config_port = kSio1Port2E;
  }
  void init_traced() {
    sim::trace_enable(true);
    sim::trace_clear();
    ASSERT_EQ(ZEB_API_Init(), NOERROR);
  }
  void TearDown() override { sim::trace_enable(false); }
};

TEST_P(MonitorBase, AStuckConfigurationPortLeavesTheMonitorUntouchedAndItsReadingsFail) {
  fresh_board();
  poke("fault.port_read.0x2f", "-1");
  poke("fault.port_read.0x4f", "-1");
  init_traced();
  const Readings r = read_everything();
  EXPECT_EQ(r.ok, 0);
  EXPECT_GT(r.failed, 0);
  EXPECT_EQ(ZEB_HWM_SetFanSpeed(0, 50), GetParam().fan_control);
  double celsius = 0;
  if (GetParam().cpu_in_monitor) EXPECT_EQ(ZEB_HWM_CPUTemperature(0, &celsius), READ_ERROR);
  // A base of 0 or all ones plus the monitor's offset lands on the DMA controller's ports.
  for (const sim::TraceEntry& e : port_trace()) EXPECT_GE(e.address, 0x10u) << sim::to_string(e);
}

TEST_P(MonitorBase, BaseRegistersReadingAllOnesAreNoMonitor) {
  fresh_board();
  poke(std::string(GetParam().base_key) + "0x60", "0xFF");
  poke(std::string(GetParam().base_key) + "0x61", "0xFF");
  init_traced();
  const Readings r = read_everything();
  EXPECT_EQ(r.ok, 0);
  EXPECT_GT(r.failed, 0);
  for (const sim::TraceEntry& e : port_trace()) EXPECT_GE(e.address, 0x10u) << sim::to_string(e);
}

TEST_P(MonitorBase, TheMonitorIsFoundAgainOnceTheChipAnswers) {
  fresh_board();
  poke("fault.port_read.0x2f", "-1");
  poke("fault.port_read.0x4f", "-1");
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  poke("fault.port_read.0x2f", "0");
  poke("fault.port_read.0x4f", "0");
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  const Readings r = read_everything();
  EXPECT_GT(r.ok, 0);
  EXPECT_EQ(r.failed, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryChipType, MonitorBase, ::testing::ValuesIn(kChips),
                         [](const auto& info) { return std::string(info.param.product).substr(0, 3); });

}  // namespace
