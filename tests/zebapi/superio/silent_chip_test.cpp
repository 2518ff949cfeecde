// SPDX-License-Identifier: MIT
// A Super I/O chip that does not answer: its configuration data port stuck (reads fail), or the base
// registers of its monitor or GPIO ports reading all ones. Nothing is sent to an address made of such a
// base, readings and pin levels fail instead of turning whatever answers there into values, and an
// operation during which a read failed reports READ_ERROR instead of success.
#include <gtest/gtest.h>

#include <string>

#include "backends/sio1/sio1_state.h"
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
  const char* monitor_base;  // the monitor device's base registers, high byte at this + "0x60"
  int32_t fan_control;       // what a fan duty asks of the chip when its monitor cannot be reached
  bool cpu_in_monitor;       // the type-5 chip takes the CPU temperature from the processor instead
  bool watchdog_state;       // the chip reports its watchdog's state
  bool gpio_pins;            // the chip drives the board's GPIO (board 118's is on the SMBus expander)
};

// One board per chip type whose monitor base comes from the chip.
constexpr Chip kChips[] = {
    {"TRX-Q001A", "sio1.ldn.11.", READ_ERROR, true, true, true},
    {"KVS-M045A", "sio2.ldn.4.", READ_ERROR, true, false, true},
    {"NVF-G118A", "sio5.ldn.4.", NOT_SUPPORT, false, false, false},  // the type-5 chip drives no fan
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
    r.failed += status == READ_ERROR || status == DEVICE_NOT_FOUND;  // the type-5 board then finds no chip
  };
  double value = 0;
  int32_t rpm = 0;
  for (int32_t ch = 0; ch <= 7; ++ch) count(ZEB_HWM_Temperature(ch, &value));
  for (int32_t ch = 0; ch <= 18; ++ch) count(ZEB_HWM_Voltage(ch, &value));
  for (int32_t ch = 0; ch <= 12; ++ch) count(ZEB_HWM_GetFanSpeed(ch, &rpm));
  return r;
}

// A base of 0 or all ones plus a device's offset lands on the DMA controller's ports.
void expect_nothing_sent_to_low_ports() {
  for (const sim::TraceEntry& e : port_trace()) EXPECT_GE(e.address, 0x10u) << sim::to_string(e);
}

class SilentChip : public ::testing::TestWithParam<Chip> {
 protected:
  void fresh_board() {
    zeb::platform();
    sim::reset(GetParam().product);
    sio1_config_port() = kSio1Port2E;
  }
  static void stick_config_data_ports(bool stuck) {
    poke("fault.port_read.0x2f", stuck ? "-1" : "0");
    poke("fault.port_read.0x4f", stuck ? "-1" : "0");
  }
  void init_traced() {
    sim::trace_enable(true);
    sim::trace_clear();
    ASSERT_EQ(ZEB_API_Init(), NOERROR);
  }
  void TearDown() override { sim::trace_enable(false); }
};

TEST_P(SilentChip, AStuckConfigurationPortLeavesTheMonitorUntouchedAndItsReadingsFail) {
  fresh_board();
  stick_config_data_ports(true);
  init_traced();
  const Readings r = read_everything();
  EXPECT_EQ(r.ok, 0);
  EXPECT_GT(r.failed, 0);
  EXPECT_EQ(ZEB_HWM_SetFanSpeed(0, 50), GetParam().fan_control);
  double celsius = 0;
  if (GetParam().cpu_in_monitor) {
    EXPECT_EQ(ZEB_HWM_CPUTemperature(0, &celsius), READ_ERROR);
  }
  expect_nothing_sent_to_low_ports();
}

TEST_P(SilentChip, MonitorBaseRegistersReadingAllOnesAreNoMonitor) {
  fresh_board();
  poke(std::string(GetParam().monitor_base) + "0x60", "0xFF");
  poke(std::string(GetParam().monitor_base) + "0x61", "0xFF");
  init_traced();
  const Readings r = read_everything();
  EXPECT_EQ(r.ok, 0);
  EXPECT_GT(r.failed, 0);
  expect_nothing_sent_to_low_ports();
}

TEST_P(SilentChip, GpioAndWatchdogFailInsteadOfAnsweringMadeUpBits) {
  fresh_board();
  stick_config_data_ports(true);
  init_traced();
  uint8_t bits = 0;
  if (GetParam().gpio_pins) {
    EXPECT_EQ(ZEB_GPIO_Read(1, &bits), READ_ERROR);
    EXPECT_EQ(ZEB_GPIO_ReadDirection(1, &bits), READ_ERROR);
    EXPECT_EQ(ZEB_GPIO_ReadPin(1, 1, &bits), READ_ERROR);
    EXPECT_EQ(ZEB_GPIO_WritePin(1, 1, 1), READ_ERROR);
  }
  EXPECT_EQ(ZEB_WDT_SetConfig(0, 10), NOERROR);
  EXPECT_EQ(ZEB_WDT_Trigger(), READ_ERROR);
  int32_t armed = 0, unit = 0, left = 0;
  if (GetParam().watchdog_state) {
    EXPECT_EQ(ZEB_WDT_GetState(&armed, &unit, &left), READ_ERROR);
  }
  expect_nothing_sent_to_low_ports();
}

TEST_P(SilentChip, EverythingAnswersAgainOnceTheChipDoes) {
  fresh_board();
  stick_config_data_ports(true);
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  stick_config_data_ports(false);
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  const Readings r = read_everything();
  EXPECT_GT(r.ok, 0);
  EXPECT_EQ(r.failed, 0);
  uint8_t bits = 0;
  EXPECT_EQ(ZEB_GPIO_Read(1, &bits), NOERROR);
  EXPECT_EQ(ZEB_WDT_Trigger(), NOERROR);
  EXPECT_EQ(ZEB_WDT_Disable(), NOERROR);
}

INSTANTIATE_TEST_SUITE_P(EveryChipType, SilentChip, ::testing::ValuesIn(kChips),
                         [](const auto& info) { return std::string(info.param.product).substr(0, 3); });

// The type-2 chip's GPIO ports sit at a base of their own: one that reads all ones is never written.
TEST(SilentSio2Gpio, GpioBaseRegistersReadingAllOnesAreNoPorts) {
  zeb::platform();
  sim::reset("KVS-M045A");
  poke("sio2.ldn.7.0x62", "0xFF");
  poke("sio2.ldn.7.0x63", "0xFF");
  sim::trace_enable(true);
  sim::trace_clear();
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  uint8_t bits = 0;
  EXPECT_EQ(ZEB_GPIO_Read(1, &bits), READ_ERROR);
  EXPECT_EQ(ZEB_GPIO_WritePin(1, 1, 1), READ_ERROR);
  EXPECT_EQ(ZEB_GPIO_ReadDirection(1, &bits), NOERROR);  // directions are configuration registers
  expect_nothing_sent_to_low_ports();
  sim::trace_enable(false);
}

}  // namespace
