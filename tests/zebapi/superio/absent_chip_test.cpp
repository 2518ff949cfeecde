// SPDX-License-Identifier: MIT
// A board whose Super I/O chip is not there: its ports read all ones. Its GPIO, watchdog and monitor
// fail with DEVICE_NOT_FOUND instead of answering made-up bits, nothing is written to it, the rest of
// the board keeps working, and a chip that turns up later serves without a new ZEB_API_Init.
#include <gtest/gtest.h>

#include <string>

#include "backends/sio1/sio1_state.h"
#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using zebtest::poke;
using zebtest::port_trace;

namespace {

struct AbsentChipBoard {
  const char* product;
  uint16_t key_port;  // a port the chip's configuration key goes to besides its index port (0: none)
  bool gpio_on_chip;     // board 118's GPIO is on the SMBus expander
  const char* armed;     // the simulator's view of the chip's watchdog
};

constexpr AbsentChipBoard kAbsentChipBoards[] = {
    {"TRX-Q001A", 0, true, "sio1.wdt.armed"},
    {"TRX-Q014A", 0, true, "sio1.wdt.armed"},
    {"KVS-M045A", 0x22, true, "sio2.wdt.armed"},
    {"NVF-G118A", 0, false, "sio5.wdt.armed"},
};

class AbsentChip : public ::testing::TestWithParam<AbsentChipBoard> {
 protected:
  void SetUp() override {
    zeb::platform();
    sim::reset(GetParam().product);
    sio1_config_port() = kSio1Port2E;
    poke("fault.superio_absent", "1");
    sim::trace_enable(true);
    sim::trace_clear();
    ASSERT_EQ(ZEB_API_Init(), NOERROR);
  }
  void TearDown() override { sim::trace_enable(false); }

  // Every call that addresses the chip, each expected to answer `status`.
  void expect_chip_calls(int32_t status) {
    uint8_t bits = 0x5A;
    if (GetParam().gpio_on_chip) {
      EXPECT_EQ(ZEB_GPIO_Read(1, &bits), status);
      EXPECT_EQ(ZEB_GPIO_ReadDirection(1, &bits), status);
      EXPECT_EQ(ZEB_GPIO_WritePin(1, 1, 1), status);
      EXPECT_EQ(ZEB_GPIO_SetDirection(1, 0x00), status);
    }
    EXPECT_EQ(ZEB_WDT_SetConfig(0, 30), NOERROR);  // the record only
    EXPECT_EQ(ZEB_WDT_Trigger(), status);
    EXPECT_EQ(ZEB_WDT_Disable(), status);
    double value = 0;
    EXPECT_EQ(ZEB_HWM_Voltage(2, &value), status);
    if (status != NOERROR) {
      EXPECT_EQ(bits, 0x5A) << "a failed call leaves its output alone";
      EXPECT_EQ(ZEB_WDT_Available(), NOT_READY) << "an absent watchdog was never armed";
    }
  }
};

TEST_P(AbsentChip, ItsFamiliesFailWithDeviceNotFound) {
  expect_chip_calls(DEVICE_NOT_FOUND);
  int32_t armed = 9, unit = 9, left = 9;
  const int32_t state = ZEB_WDT_GetState(&armed, &unit, &left);
  EXPECT_TRUE(state == DEVICE_NOT_FOUND || state == NOT_SUPPORT) << state;
  EXPECT_EQ(armed, 9);
  EXPECT_EQ(left, 9);
}

// Only the look at the chip's identity: the configuration keys and register indexes at the index ports
// it may answer at (and the type-2 chip's key port), and no register written through a data port but
// the logical device chosen to look at (the type-5 board's port detection) and the type-2 chip's
// configuration lock on leaving.
TEST_P(AbsentChip, NothingIsWrittenToIt) {
  expect_chip_calls(DEVICE_NOT_FOUND);
  uint32_t index = 0;
  for (const sim::TraceEntry& e : port_trace()) {
    if (e.kind != sim::Access::PortWrite) continue;
    if (e.address == 0x2E || e.address == 0x4E) {
      index = static_cast<uint32_t>(e.value);
    } else if (e.address == 0x2F || e.address == 0x4F) {
      EXPECT_TRUE(index == 0x07u || index == 0x02u) << "a register written: " << sim::to_string(e);
    } else {
      EXPECT_EQ(e.address, GetParam().key_port) << sim::to_string(e);
    }
  }
}

TEST_P(AbsentChip, TheRestOfTheBoardKeepsWorking) {
  char name[80] = {};
  ASSERT_EQ(ZEB_Board_GetPlatformName(name), NOERROR);
  EXPECT_EQ(std::string(name), GetParam().product);
  double celsius = 0;
  EXPECT_EQ(ZEB_HWM_CPUTemperature(1, &celsius), NOERROR);
  uint8_t byte = 0;
  if (ZEB_SMBus_Available() == NOERROR) {
    EXPECT_EQ(ZEB_SMBus_Read_EEPROM(0xA0, 0, 1, &byte), NOERROR);
  }
}

// Judged again at most once a second on the board's clock: until then nothing is sent to the ports.
TEST_P(AbsentChip, AChipThatComesBackServesWithoutANewInit) {
  expect_chip_calls(DEVICE_NOT_FOUND);
  poke("fault.superio_absent", "0");
  sim::trace_clear();
  expect_chip_calls(DEVICE_NOT_FOUND);
  EXPECT_TRUE(port_trace().empty());
  sim::advance_us(1'000'000);
  expect_chip_calls(NOERROR);
  EXPECT_EQ(ZEB_WDT_Trigger(), NOERROR);
  EXPECT_EQ(sim::get(GetParam().armed), "1");
  EXPECT_EQ(ZEB_WDT_Disable(), NOERROR);
}

INSTANTIATE_TEST_SUITE_P(EveryChipType, AbsentChip, ::testing::ValuesIn(kAbsentChipBoards),
                         [](const auto& info) { return std::string(info.param.product).substr(0, 9).erase(3, 1); });

}  // namespace
