// SPDX-License-Identifier: MIT
// GPIO on the boards whose set is the SMBus expander at 0x40 (direction 0x00, port 0x09, latch 0x0A),
// checked in the simulated expander's registers.
#include <gtest/gtest.h>

#include <string>

#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using zebtest::boot;
using zebtest::port_trace;

namespace {

// Runs the same GPIO checks on two boards, booting the one named by the test parameter first. The
// tests work from both ends: they preset the simulated device's registers and call the ZEB_GPIO
// functions, or call the functions and inspect the registers. A direction bit of 1 means input,
// and pins count from 1, so pin 1 is bit 0 and pin 8 is bit 7. Tracing is switched off after a
// test so that it does not carry over into the next.
class Expander : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { ASSERT_EQ(boot(GetParam()), NOERROR); }
  void TearDown() override { sim::trace_enable(false); }
  // The ASSERT macros need a void function and return only from this helper, so a failed preset is
  // recorded but the calling test goes on.
  static void registers(const char* direction, const char* input, const char* latch) {
    ASSERT_TRUE(sim::set("smbus.dev.0x40.0x00", direction));
    ASSERT_TRUE(sim::set("smbus.dev.0x40.input", input));
    ASSERT_TRUE(sim::set("smbus.dev.0x40.0x0A", latch));
  }
  static std::string reg(const char* r) { return sim::get(std::string("smbus.dev.0x40.") + r).value_or("?"); }
};

TEST_P(Expander, OneSetOfEightPins) {
  int32_t sets = 0, pins = 0;
  ASSERT_EQ(ZEB_GPIO_TotalSet(&sets), NOERROR);
  EXPECT_EQ(sets, 1);
  ASSERT_EQ(ZEB_GPIO_TotalNumber(1, &pins), NOERROR);
  EXPECT_EQ(pins, 8);
}

TEST_P(Expander, DirectionsGoToTheDirectionRegister) {
  ASSERT_EQ(ZEB_GPIO_SetDirection(1, 0xF0), NOERROR);
  EXPECT_EQ(reg("0x00"), "0xF0");
  uint8_t v = 0;
  ASSERT_EQ(ZEB_GPIO_ReadDirection(1, &v), NOERROR);
  EXPECT_EQ(v, 0xF0);
  ASSERT_EQ(ZEB_GPIO_SetPinDirection(1, 1, 1), NOERROR);
  ASSERT_EQ(ZEB_GPIO_SetPinDirection(1, 8, 0), NOERROR);
  // From 0xF0, making pin 1 an input sets bit 0 and gives 0xF1; making pin 8 an output clears bit
  // 7 and leaves 0x71.
  EXPECT_EQ(reg("0x00"), "0x71");
  ASSERT_EQ(ZEB_GPIO_ReadPinDirection(1, 1, &v), NOERROR);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(ZEB_GPIO_ReadPinDirection(1, 8, &v), NOERROR);
  EXPECT_EQ(v, 0);
}

TEST_P(Expander, InputsReadTheirLevelsAndOutputsTheirLatch) {
  registers("0xF0", "0xA5", "0x3C");
  uint8_t v = 0;
  ASSERT_EQ(ZEB_GPIO_Read(1, &v), NOERROR);
  EXPECT_EQ(v, 0xAC) << "(0xA5 & 0xF0) | (0x3C & 0x0F)";
  ASSERT_EQ(ZEB_GPIO_ReadPin(1, 8, &v), NOERROR);  // input, level high
  EXPECT_EQ(v, 1);
  ASSERT_EQ(ZEB_GPIO_ReadPin(1, 7, &v), NOERROR);  // input, level low
  EXPECT_EQ(v, 0);
  ASSERT_EQ(ZEB_GPIO_ReadPin(1, 3, &v), NOERROR);  // output, latch high
  EXPECT_EQ(v, 1);
  ASSERT_EQ(ZEB_GPIO_ReadPin(1, 1, &v), NOERROR);  // output, latch low
  EXPECT_EQ(v, 0);
}

TEST_P(Expander, WritesDriveOutputsAndKeepTheInputsLatch) {
  registers("0xF0", "0x00", "0x3C");
  ASSERT_EQ(ZEB_GPIO_Write(1, 0xFF), NOERROR);
  EXPECT_EQ(reg("0x0A"), "0x3F") << "(latch & 0xF0) | 0x0F";
  ASSERT_EQ(ZEB_GPIO_WritePin(1, 2, 0), NOERROR);
  // Pin 2 is bit 1, so 0x3F loses 0x02 and the other latch bits stay.
  EXPECT_EQ(reg("0x0A"), "0x3D");
  EXPECT_EQ(ZEB_GPIO_WritePin(1, 5, 1), NOT_READY) << "pin 5 is an input";
  EXPECT_EQ(reg("0x0A"), "0x3D");
  ASSERT_TRUE(sim::set("smbus.dev.0x40.0x00", "0xFF"));
  EXPECT_EQ(ZEB_GPIO_Write(1, 0x00), NOT_READY) << "every pin an input";
  EXPECT_EQ(reg("0x0A"), "0x3D");
}

TEST_P(Expander, OutOfRangeSetsAndPinsNeverReachTheBus) {
  // Tracing starts after SetUp has booted the board, so the boot's own port accesses cannot fill
  // the trace that must end up empty.
  sim::trace_enable(true);
  sim::trace_clear();
  uint8_t v = 0;
  EXPECT_EQ(ZEB_GPIO_Read(2, &v), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_GPIO_WritePin(1, 9, 1), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_GPIO_ReadPinDirection(1, 0, &v), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_GPIO_SetDirection(0, 0), INVALID_PARAMETER);
  EXPECT_TRUE(port_trace().empty());
}

TEST_P(Expander, BusFailuresAreTheOperationsStatus) {
  ASSERT_TRUE(sim::set("smbus.dev.0x40", "none"));
  uint8_t v = 0x77;
  EXPECT_EQ(ZEB_GPIO_Read(1, &v), READ_ERROR);
  EXPECT_EQ(v, 0) << "the set read clears its output first";
  v = 0x77;
  EXPECT_EQ(ZEB_GPIO_ReadPin(1, 1, &v), READ_ERROR);
  EXPECT_EQ(v, 0x77);
  EXPECT_EQ(ZEB_GPIO_WritePin(1, 1, 1), READ_ERROR) << "the direction read fails first";
  // WRITE_ERROR here, unlike the pin write above, shows that setting a whole set's direction does
  // not fail on a read first.
  EXPECT_EQ(ZEB_GPIO_SetDirection(1, 0x00), WRITE_ERROR);
}

// Test names may not contain a hyphen, so the name is cut around it: "TRX-Q101A" becomes
// "TRX_101A". A board added here must still yield a unique name.
INSTANTIATE_TEST_SUITE_P(Boards, Expander, ::testing::Values("TRX-Q101A", "NVF-G118A"), [](const auto& info) {
  return std::string(info.param).substr(0, 3) + "_" + std::string(info.param).substr(5, 4);
});

}  // namespace
