// SPDX-License-Identifier: MIT
// GPIO and watchdog families served by the embedded controller.
#include <gtest/gtest.h>

#include "core/state.h"
#include "sim/sim_control.h"
#include "support/process.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using sim::Access;
using sim::TraceEntry;
using zebtest::boot;
using zebtest::port_trace;
using zebtest::row_with_id;

namespace {

// Compares what the GPIO and watchdog exports return with what they do to the simulated EC, seen
// through its named registers and the exact sequence of port accesses. The two fixtures boot board
// 112 before their tests, while the board tests boot the boards whose set layout or register
// access differs. Tracing is turned on after the boot, so the compared sequences hold the accesses
// of the calls under test and not those of initialisation. The last test runs zebtool as a
// separate process and judges it by exit code and output.
class EcGpio : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(boot(row_with_id(112)), NOERROR);  // common profile: set 1, direction 0x2B, data 0x2C
    sim::trace_enable(true);
    sim::trace_clear();
  }
  void TearDown() override { sim::trace_enable(false); }
};

TEST_F(EcGpio, SetAndPinOperationsMoveTheEcRegisters) {
  ASSERT_EQ(ZEB_GPIO_SetDirection(1, 0x00), NOERROR);  // all outputs
  ASSERT_EQ(ZEB_GPIO_Write(1, 0xA5), NOERROR);
  uint8_t v = 0;
  ASSERT_EQ(ZEB_GPIO_Read(1, &v), NOERROR);
  EXPECT_EQ(v, 0xA5);

  sim::trace_clear();
  ASSERT_EQ(ZEB_GPIO_WritePin(1, 2, 1), NOERROR);  // read-modify-write: bit 1 set, the rest kept
  EXPECT_EQ(port_trace(), (std::vector<TraceEntry>{{Access::PortRead, 0xE32C, 1, 0xA5, true},
                                                   {Access::PortWrite, 0xE32C, 1, 0xA7, true}}));
  // Pins count from 1, so pin 1 is bit 0 and 0xA7 becomes 0xA6; pin 8 below is bit 7.
  ASSERT_EQ(ZEB_GPIO_WritePin(1, 1, 0), NOERROR);
  EXPECT_EQ(sim::get("ec.ram.0x2C"), "0xA6");

  ASSERT_EQ(ZEB_GPIO_SetPinDirection(1, 8, 1), NOERROR);
  EXPECT_EQ(sim::get("ec.ram.0x2B"), "0x80");
  uint8_t bit = 9;
  ASSERT_EQ(ZEB_GPIO_ReadPinDirection(1, 8, &bit), NOERROR);
  EXPECT_EQ(bit, 1);
  ASSERT_EQ(ZEB_GPIO_ReadDirection(1, &v), NOERROR);
  EXPECT_EQ(v, 0x80);
}

TEST_F(EcGpio, InputPinsReadTheLevelsDrivenOnThem) {
  ASSERT_EQ(ZEB_GPIO_SetDirection(1, 0xF0), NOERROR);  // pins 5..8 inputs
  ASSERT_EQ(ZEB_GPIO_Write(1, 0x0F), NOERROR);
  // The upper four pins are inputs and take 0x90 from the board; the lower four are outputs and
  // read back the written 0x0F, together 0x9F. Pin 8 is bit 7, which is set, and pin 6 is bit 5,
  // which is clear.
  ASSERT_TRUE(sim::set("ec.gpio.input.1", "0x90"));
  uint8_t v = 0;
  ASSERT_EQ(ZEB_GPIO_Read(1, &v), NOERROR);
  EXPECT_EQ(v, 0x9F);
  uint8_t pin = 0;
  ASSERT_EQ(ZEB_GPIO_ReadPin(1, 8, &pin), NOERROR);
  EXPECT_EQ(pin, 1);
  ASSERT_EQ(ZEB_GPIO_ReadPin(1, 6, &pin), NOERROR);
  EXPECT_EQ(pin, 0);
}

TEST_F(EcGpio, ArgumentsAreRefusedBeforeTheLockAndTheHardware) {
  uint8_t v = 0;
  // The calls run while this array is being filled, so the one trace check after the loop covers
  // them all.
  const struct {
    const char* what;
    int32_t status;
  } cases[] = {
      {"set 0", ZEB_GPIO_Write(0, 1)},
      {"set N+1", ZEB_GPIO_Read(2, &v)},
      {"pin 0", ZEB_GPIO_WritePin(1, 0, 1)},
      {"pin 9", ZEB_GPIO_ReadPin(1, 9, &v)},
      {"value 2", ZEB_GPIO_WritePin(1, 1, 2)},
      {"direction 255", ZEB_GPIO_SetPinDirection(1, 1, 255)},
      {"null output", ZEB_GPIO_ReadDirection(1, nullptr)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, INVALID_PARAMETER) << c.what;
  EXPECT_TRUE(port_trace().empty());
}

// Every set with a direction register reads the levels the board drives on its input pins, from the data
// register the board's firmware keeps them in.
TEST(EcGpioBoards, EverySetReadsTheLevelsOnItsInputs) {
  const struct {
    int board_id;
    int32_t set;
  } cases[] = {{112, 1}, {107, 1}, {107, 2}, {111, 2}, {119, 2}, {76, 1}, {76, 2}, {76, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE("board " + std::to_string(c.board_id) + " set " + std::to_string(c.set));
    ASSERT_EQ(boot(row_with_id(c.board_id)), NOERROR);
    int32_t pins = 0;
    ASSERT_EQ(ZEB_GPIO_TotalNumber(c.set, &pins), NOERROR);
    // One bit per pin: 8 pins give 0xFF. Bits above the set's pins are left out of the comparison.
    const auto mask = static_cast<uint8_t>((1u << pins) - 1);
    ASSERT_EQ(ZEB_GPIO_SetDirection(c.set, mask), NOERROR);
    // The two patterns are complements, so a pin has to read both as 1 and as 0; a stuck bit fails
    // one of them.
    for (const char* levels : {"0xA5", "0x5A"}) {
      ASSERT_TRUE(sim::set("ec.gpio.input." + std::to_string(c.set), levels));
      uint8_t v = 0;
      ASSERT_EQ(ZEB_GPIO_Read(c.set, &v), NOERROR);
      EXPECT_EQ(v & mask, std::stoi(levels, nullptr, 16) & mask) << levels;
    }
  }
}

TEST(EcGpioBoards, FiveSetsWithThreeDirectionRegisters) {
  ASSERT_EQ(boot(row_with_id(76)), NOERROR);
  uint8_t v = 0;
  // Set 4 has no direction register, so direction calls are refused while data writes and reads
  // still work. Set 6 lies past the five sets and is an argument error instead.
  EXPECT_EQ(ZEB_GPIO_SetDirection(4, 0x00), NOT_SUPPORT);
  EXPECT_EQ(ZEB_GPIO_ReadPinDirection(4, 1, &v), NOT_SUPPORT);
  EXPECT_EQ(ZEB_GPIO_Write(4, 0x3C), NOERROR);
  EXPECT_EQ(ZEB_GPIO_Read(4, &v), NOERROR);
  EXPECT_EQ(v, 0x3C);
  EXPECT_EQ(sim::get("ec.ram.0x34"), "0x3C");
  EXPECT_EQ(ZEB_GPIO_Write(6, 0), INVALID_PARAMETER);
}

TEST(EcGpioBoards, PinByPinBoardBuildsSetsFromControlRegisters) {
  ASSERT_EQ(boot(row_with_id(6)), NOERROR);  // ec_access_bits 15
  // Entry p is the control register of pin p + 1. The simulator's keys take the address in
  // decimal.
  const uint16_t ctrl[8] = {0x165C, 0x1646, 0x162D, 0x163B, 0x1637, 0x1658, 0x1659, 0x165A};
  for (uint16_t a : ctrl) ASSERT_TRUE(sim::set("ec.reg." + std::to_string(a), "0x15"));  // EC bits preserved
  sim::trace_enable(true);
  sim::trace_clear();
  // Bit 0 is 1, so pin 1 becomes an input and its register goes from 0x15 to 0x95; the other seven
  // become outputs with 0x55. The 0x15 in the lower bits survives in both cases.
  ASSERT_EQ(ZEB_GPIO_SetDirection(1, 0x01), NOERROR);
  sim::trace_enable(false);
  // Eight read-modify-writes of control registers: 12 port accesses each way.
  EXPECT_EQ(port_trace().size(), 8u * 24u);
  EXPECT_EQ(sim::get("ec.reg." + std::to_string(ctrl[0])), "0x95");
  for (int p = 1; p < 8; ++p) EXPECT_EQ(sim::get("ec.reg." + std::to_string(ctrl[p])), "0x55") << p;
  uint8_t v = 0;
  ASSERT_EQ(ZEB_GPIO_ReadDirection(1, &v), NOERROR);
  EXPECT_EQ(v, 0x01);

  // Pin 2 (data 0x1607, mask 0x40) as an output driven high; pin 1 is an input reading its level.
  ASSERT_EQ(ZEB_GPIO_WritePin(1, 2, 1), NOERROR);
  EXPECT_EQ(sim::get("ec.reg.0x1607"), "0x40");
  ASSERT_TRUE(sim::set("ec.gpio.input.1", "0x01"));
  ASSERT_EQ(ZEB_GPIO_Read(1, &v), NOERROR);
  // Pin 1 reads the level set on it and pin 2 the 1 it drives, so both low bits are set; the other
  // pins are masked off.
  EXPECT_EQ(v & 0x03, 0x03);
}

TEST(EcGpioBoards, SplitBoardNumbersTheEcSetFirst) {
  ASSERT_EQ(boot(row_with_id(84)), NOERROR);  // one EC set of one pin, then the type-2 chip's sets
  int32_t sets = 0;
  ASSERT_EQ(ZEB_GPIO_TotalSet(&sets), NOERROR);
  // Entry 0 of a layout is its number of sets. Numbering runs on from the EC to the second chip,
  // so with 1 + 2 sets, set 4 is the first one out of range.
  EXPECT_EQ(sets, state().primary.gpio_layout[0] + state().second.gpio_layout[0]);
  EXPECT_EQ(ZEB_GPIO_Write(1, 1), NOERROR);
  EXPECT_EQ(sim::get("ec.ram.0x2C"), "0x01");
  // Sets 2 and 3 are the type-2 chip's sets 1 and 2.
  ASSERT_EQ(sets, 3);
  EXPECT_EQ(ZEB_GPIO_SetPinDirection(3, 1, 0), NOERROR);
  EXPECT_EQ(ZEB_GPIO_Write(3, 1), NOERROR);
  uint8_t level = 0;
  ASSERT_EQ(ZEB_GPIO_ReadPin(3, 1, &level), NOERROR);
  EXPECT_EQ(level, 1);
  EXPECT_EQ(std::stoi(*sim::get("sio2.gpio.latch.6"), nullptr, 16) & 1, 1);  // set 2 pin 1: group 7 bit 0
  EXPECT_EQ(sim::get("ec.ram.0x2C"), "0x01");
  EXPECT_EQ(ZEB_GPIO_Write(4, 1), INVALID_PARAMETER);
}

// Tracing is left as it is after the boot; tests that compare port accesses turn it on themselves,
// and TearDown turns it off again.
class EcWatchdog : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(boot(row_with_id(112)), NOERROR); }
  void TearDown() override { sim::trace_enable(false); }
};

TEST_F(EcWatchdog, AvailableFollowsTriggerAndDisable) {
  // Available tells whether the watchdog is running, not whether the board has one: it is
  // NOT_READY until a trigger and again after a disable.
  EXPECT_EQ(ZEB_WDT_Available(), NOT_READY);
  ASSERT_EQ(ZEB_WDT_SetConfig(0, 30), NOERROR);
  EXPECT_EQ(sim::get("ec.wdt.armed"), "0") << "configuring touches no hardware";
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  EXPECT_EQ(ZEB_WDT_Available(), NOERROR);
  EXPECT_EQ(sim::get("ec.wdt.armed"), "1");
  ASSERT_EQ(ZEB_WDT_Disable(), NOERROR);
  EXPECT_EQ(ZEB_WDT_Available(), NOT_READY);
  EXPECT_EQ(sim::get("ec.wdt.armed"), "0");
}

TEST_F(EcWatchdog, ConfigurationArgumentsAndRange) {
  EXPECT_EQ(ZEB_WDT_SetConfig(2, 10), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_WDT_SetConfig(0, 0), INVALID_PARAMETER);
  ASSERT_EQ(ZEB_WDT_SetConfig(1, 3), NOERROR);
  int32_t unit = -1;
  uint8_t timeout = 0;
  ASSERT_EQ(ZEB_WDT_GetConfig(&unit, &timeout), NOERROR);
  EXPECT_EQ(unit, 1);
  EXPECT_EQ(timeout, 3);
  uint8_t lo = 0, hi = 0;
  ASSERT_EQ(ZEB_WDT_GetRange(1, &lo, &hi), NOERROR);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 255);
  EXPECT_EQ(ZEB_WDT_GetRange(2, &lo, &hi), INVALID_PARAMETER);

  // Clearing the flag makes the board look as if it had no watchdog, so a valid request now gets
  // NOT_SUPPORT.
  state().primary.avail_wdt = 0;
  EXPECT_EQ(ZEB_WDT_SetConfig(0, 10), NOT_SUPPORT);
  EXPECT_EQ(ZEB_WDT_SetConfig(5, 10), INVALID_PARAMETER) << "arguments are checked first";
}

TEST_F(EcWatchdog, TriggerWritesCountThenControlAndReadsBack) {
  ASSERT_EQ(ZEB_WDT_SetConfig(0, 30), NOERROR);
  sim::trace_enable(true);
  sim::trace_clear();
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  // The count is written before the control value, so the watchdog starts with the new time, and
  // the count is then read back. Disabling goes the other way: it stops first and then clears the
  // seconds count at 0xE308 and the minutes count at 0xE307.
  EXPECT_EQ(port_trace(), (std::vector<TraceEntry>{{Access::PortWrite, 0xE308, 1, 30, true},
                                                   {Access::PortWrite, 0xE306, 1, 1, true},
                                                   {Access::PortRead, 0xE308, 1, 30, true}}));
  sim::trace_clear();
  ASSERT_EQ(ZEB_WDT_Disable(), NOERROR);
  EXPECT_EQ(port_trace(), (std::vector<TraceEntry>{{Access::PortWrite, 0xE306, 1, 0, true},
                                                   {Access::PortWrite, 0xE308, 1, 0, true},
                                                   {Access::PortWrite, 0xE307, 1, 0, true}}));
}

TEST_F(EcWatchdog, ReadBackRetriesTenTimes) {
  ASSERT_EQ(ZEB_WDT_SetConfig(1, 2), NOERROR);
  // Nine wrong read-backs leave the tenth and last attempt to match; the -1 further down makes all
  // ten fail.
  ASSERT_TRUE(sim::set("ec.fault.wdt_readback", "9"));
  EXPECT_EQ(ZEB_WDT_Trigger(), NOERROR) << "matches on the tenth attempt";
  ASSERT_TRUE(sim::set("ec.fault.wdt_readback", "-1"));
  sim::trace_enable(true);
  sim::trace_clear();
  EXPECT_EQ(ZEB_WDT_Trigger(), WRITE_ERROR);
  // Ten attempts of three accesses: count, control value, read-back.
  EXPECT_EQ(port_trace().size(), 30u);
  EXPECT_EQ(port_trace()[0].address, 0xE307u) << "minutes count";
  EXPECT_EQ(port_trace()[1].value, 3u) << "minutes control value";
  EXPECT_EQ(ZEB_WDT_Available(), NOERROR) << "stays running after a failed trigger";
}

TEST_F(EcWatchdog, ExpiryResetsTheBoardUnlessReTriggered) {
  ASSERT_TRUE(sim::set("ec.boot_counter", "7"));
  ASSERT_EQ(ZEB_WDT_SetConfig(0, 10), NOERROR);
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  // Five steps of 8 s make 40 s, four times the time-out, without a reset, since a trigger
  // restarts the count. The 11 s after the loop have no trigger, so the board resets once and the
  // boot counter goes from 7 to 8.
  for (int i = 0; i < 5; ++i) {
    sim::advance_us(8'000'000);  // re-armed every 8 s, within the 10 s time-out
    ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  }
  EXPECT_EQ(sim::get("ec.wdt.resets"), "0");
  sim::advance_us(11'000'000);
  EXPECT_EQ(sim::get("ec.wdt.resets"), "1");
  int32_t boots = 0;
  ASSERT_EQ(ZEB_Get_Boot_Counter(&boots), NOERROR);
  EXPECT_EQ(boots, 8);
}

TEST(EcWatchdogBoards, IndirectBoardUsesInternalRegisters) {
  ASSERT_EQ(boot(row_with_id(7)), NOERROR);
  ASSERT_EQ(ZEB_WDT_SetConfig(0, 20), NOERROR);
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  EXPECT_EQ(sim::get("ec.ram.0x08"), "0x14") << "internal 0x308 is EC RAM 0x08";
  EXPECT_EQ(sim::get("ec.wdt.armed"), "1");
}

TEST(Zebtool, GpioAndWatchdogCommandsReturnTheLibraryStatus) {
  zebtest::RunOptions o;
  o.env = {{"ZEBAPI_SIM", std::string(row_with_id(112).product_prefix)}, {"ZEBAPI_SIM_STATE", std::nullopt}};
  // The options are captured by reference, so the change of ZEBAPI_SIM further down applies to the
  // run after it.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), ZEBTOOL_PATH);
    return zebtest::run(args, o);
  };
  EXPECT_EQ(run({"gpio"}).exit_code, 0);
  EXPECT_EQ(run({"gpio", "read", "1"}).out, "0x5A\n");
  EXPECT_EQ(run({"gpio", "write", "9", "1"}).exit_code, INVALID_PARAMETER);
  EXPECT_EQ(run({"gpio", "writepin", "1", "3", "2"}).exit_code, 64);  // refused by zebtool itself
  EXPECT_EQ(run({"wdt", "arm", "30", "s"}).exit_code, 0);
  EXPECT_EQ(run({"wdt", "range"}).out, "seconds 1..255\nminutes 1..255\n");
  EXPECT_EQ(run({"wdt", "status"}).out, "disarmed\n");  // every run has a board of its own here
  o.env["ZEBAPI_SIM"] = std::string(row_with_id(5).product_prefix);  // no GPIO sets
  // With no sets at all, set 1 is already out of range, so the answer is INVALID_PARAMETER and not
  // NOT_SUPPORT.
  EXPECT_EQ(run({"gpio", "read", "1"}).exit_code, INVALID_PARAMETER);
}

}  // namespace
