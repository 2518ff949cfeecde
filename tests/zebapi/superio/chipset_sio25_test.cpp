// SPDX-License-Identifier: MIT
// The chipset back-end and the type-2 and type-5 Super I/O chips on the simulated board: register
// sequences of the edge cases, the faults mended, and sensors reading back the simulator's values.
#include <gtest/gtest.h>

#include <string>

#include "backends/chipset/chipset_state.h"
#include "backends/sio5/sio5_state.h"
#include "core/state.h"
#include "sim/sim_control.h"
#include "superio/sio1_trace.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using namespace sio1test;
using zebtest::boot;
using zebtest::port_trace;
using zebtest::row_with_id;

namespace {

// Boots a board by its numeric id and traces from there on, so the boot's own port traffic stays
// out of the comparisons. The parameterised sensor tests build on it too.
class Board : public ::testing::Test {
 protected:
  void start(int board_id) {
    ASSERT_EQ(boot(row_with_id(board_id)), NOERROR);
    sim::trace_enable(true);
    sim::trace_clear();
  }
  void TearDown() override { sim::trace_enable(false); }
};

// Word and double-word counterparts of the byte write W(). The third field is the access width in
// bytes, so a value split into smaller writes does not compare equal.
TraceEntry Ww(uint16_t port, uint16_t v) { return {Access::PortWrite, port, 2, v, true}; }
TraceEntry Wd(uint16_t port, uint32_t v) { return {Access::PortWrite, port, 4, v, true}; }
// The watchdog accepts a register write only after 0x80 and then 0x86 have gone to base + 0x0C.
// The expected sequence repeats the pair before each write, since one pair does not open the
// registers for several.
Trace unlock(uint16_t base) { return {W(base + 0x0C, 0x80), W(base + 0x0C, 0x86)}; }

// --- Chipset (type 4) ---

TEST_F(Board, ChipsetTriggerWritesThePreloadWholeAfterTheUnlockPair) {
  // The timer runs at 1007 ticks a second and is loaded with one less than the total: 30 * 1007 -
  // 1 = 30209. The write to base + 0x18 comes last because it starts the countdown, which must
  // already have its preload.
  start(55);
  const uint16_t base = chipset_map(state().primary).wdt_base;
  ASSERT_NE(base, 0);
  ASSERT_EQ(ZEB_WDT_SetConfig(0, 30), NOERROR);
  sim::trace_clear();
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  const Trace expected = cat({unlock(base),
                              {Ww(base + 0x10, 0x0012)},
                              unlock(base),
                              {Ww(base + 0x00, 0)},
                              unlock(base),
                              {Wd(base + 0x04, 30209)},
                              unlock(base),
                              {W(base + 0x18, 0x02)}});
  EXPECT_EQ(port_trace(), expected);
  EXPECT_EQ(sim::get("chipset.wdt.preload"), "30209");
  EXPECT_EQ(sim::get("chipset.wdt.refused_writes"), "0");
}

// A minute is 60 * 1007 = 60420 ticks, so two minutes load 120839, which a 16-bit write would cut
// short. The reset must fall between 119 and 121 simulated seconds, which shows that the whole
// value arrived.
TEST_F(Board, ChipsetMinuteTimeoutsReachTheTimerWholeAndOversizedOnesAreRefused) {
  start(56);
  uint8_t min = 0, max = 0;
  ASSERT_EQ(ZEB_WDT_GetRange(1, &min, &max), NOERROR);
  EXPECT_EQ(max, 10);
  ASSERT_EQ(ZEB_WDT_SetConfig(1, 2), NOERROR);
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  EXPECT_EQ(sim::get("chipset.wdt.preload"), std::to_string(2 * 60420 - 1));  // beyond 16 bits
  sim::advance_us(119'000'000);
  EXPECT_EQ(sim::get("chipset.wdt.resets"), "0");
  sim::advance_us(2'000'000);
  EXPECT_EQ(sim::get("chipset.wdt.resets"), "1");

  // The limit SetConfig applies is the 20-bit timer, not the 10 that GetRange reports. 18 minutes
  // would need 18 * 60420 - 1 = 1087559 ticks, above the largest 20-bit value, 1048575.
  ASSERT_EQ(ZEB_WDT_SetConfig(1, 17), NOERROR);  // 1027139 ticks fit 20 bits
  EXPECT_EQ(ZEB_WDT_SetConfig(1, 18), INVALID_PARAMETER);
  int32_t unit = 0;
  uint8_t timeout = 0;
  ASSERT_EQ(ZEB_WDT_GetConfig(&unit, &timeout), NOERROR);
  EXPECT_EQ(timeout, 17);  // the refused configuration changed nothing
}

// The raw byte goes to the register that starts and stops the timer, but without the unlock pair.
// The chip must count it as refused and stay armed, while Disable, which sends the pair, gets
// through.
TEST_F(Board, ChipsetWatchdogIgnoresAWriteWithoutTheUnlockPair) {
  start(55);
  const uint16_t base = chipset_map(state().primary).wdt_base;
  ASSERT_EQ(ZEB_WDT_SetConfig(0, 30), NOERROR);
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  ASSERT_EQ(ZEB_Write_IO_Byte(base + 0x18, 0), NOERROR);
  EXPECT_EQ(sim::get("chipset.wdt.armed"), "1");
  EXPECT_EQ(sim::get("chipset.wdt.refused_writes"), "1");
  ASSERT_EQ(ZEB_WDT_Disable(), NOERROR);
  EXPECT_EQ(sim::get("chipset.wdt.armed"), "0");
}

// A direction bit of 1 means input. Writing 0xFF therefore reaches the four low outputs alone and
// leaves 0x0F in the latch, and the read combines it with the upper input levels: 0xA0 | 0x0F =
// 0xAF.
TEST_F(Board, ChipsetPortLeavesAnInputPinAlone) {
  start(55);
  ASSERT_EQ(ZEB_GPIO_SetDirection(1, 0xF0), NOERROR);  // pins 1..4 outputs
  ASSERT_EQ(ZEB_GPIO_Write(1, 0xFF), NOERROR);
  EXPECT_EQ(sim::get("chipset.port.output"), "0x0F");
  ASSERT_TRUE(sim::set("chipset.port.input", "0xA0"));
  uint8_t levels = 0;
  ASSERT_EQ(ZEB_GPIO_Read(1, &levels), NOERROR);
  EXPECT_EQ(levels, 0xAF);
}

// The library numbers the EC's set first, so its set 2 is pad set 1 in the simulator's keys.
// Writing an input pin is NOT_READY. A direction code of 3 makes even setting the direction fail,
// so the library does not overwrite a code it cannot interpret.
TEST_F(Board, ChipsetPadsRefuseWhatTheirDirectionCodeForbids) {
  start(90);  // the EC's one-pin set, then the two pad sets
  uint8_t v = 0;
  ASSERT_EQ(ZEB_GPIO_ReadPin(2, 1, &v), NOERROR);  // set 1 of the pads, an input
  EXPECT_EQ(ZEB_GPIO_WritePin(2, 1, 1), NOT_READY);
  ASSERT_TRUE(sim::set("chipset.pad.1.1.input", "1"));
  ASSERT_EQ(ZEB_GPIO_ReadPin(2, 1, &v), NOERROR);
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(sim::set("chipset.pad.1.2.code", "3"));
  EXPECT_EQ(ZEB_GPIO_ReadPin(2, 2, &v), READ_ERROR);
  EXPECT_EQ(ZEB_GPIO_ReadPinDirection(2, 2, &v), READ_ERROR);
  EXPECT_EQ(ZEB_GPIO_SetPinDirection(2, 2, 0), READ_ERROR);
  int32_t pins = 0;
  ASSERT_EQ(ZEB_GPIO_TotalNumber(3, &pins), NOERROR);
  EXPECT_EQ(pins, 5);
}

// --- Type 2 ---

TEST_F(Board, Type2WatchdogInMinutes) {
  // The count goes in as 5 minutes, not converted to seconds, after the unit byte in 0x72. The
  // sequence is searched for inside the trace, so other traffic may surround it, but nothing may
  // come between these writes.
  start(21);
  ASSERT_EQ(ZEB_WDT_SetConfig(1, 5), NOERROR);
  sim::trace_clear();
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  const Trace t = port_trace();
  const Trace body = cat({cfg_write(0x07, 0x07), cfg_write(0x72, 0x40), cfg_write(0x73, 5)});
  EXPECT_NE(std::search(t.begin(), t.end(), body.begin(), body.end()), t.end());
  EXPECT_EQ(sim::get("sio2.config_mode"), "0");  // the lock bit closed the session
}

// The fan count is 0x0210 = 528, high byte in 0x19 and low byte in 0x0E, and 680000 / 528 =
// 1287.88 is cut to 1287. A duty of 50 % is cut likewise: 127.5 of 255 becomes 0x7F.
TEST_F(Board, Type2MonitorScalesAsTheChipCounts) {
  start(21);
  ASSERT_TRUE(sim::set("sio2.hwm.0x19", "0x02"));  // fan 1: count 528
  ASSERT_TRUE(sim::set("sio2.hwm.0x0E", "0x10"));
  ASSERT_TRUE(sim::set("sio2.fan.1.max_rpm", "1287"));  // keeps the tachometer where it was put
  ASSERT_TRUE(sim::set("sio2.fan.1.rpm", "1287.88"));
  int32_t rpm = 0;
  ASSERT_EQ(ZEB_HWM_GetFanSpeed(1, &rpm), NOERROR);
  EXPECT_EQ(rpm, 1287);
  ASSERT_EQ(ZEB_HWM_SetFanSpeed(1, 50), NOERROR);
  EXPECT_EQ(sim::get("sio2.hwm.0x6B"), "0x7F");
  ASSERT_TRUE(sim::set("sio2.hwm.0x22", "0x80"));
  double v = 0;
  ASSERT_EQ(ZEB_HWM_Voltage(2, &v), NOERROR);
  // Raw 128 of 255 on a 3.072 V scale is about 1.542 V at the pin. The board's divider factor of
  // 1.649 brings it to about 2.543 V.
  EXPECT_NEAR(v, 128 / 255.0 * 3.072 * 1.649, 1e-9);
}

// A divider factor of (top + bottom) / bottom has no value when the bottom resistor is zero, so
// the pin voltage is taken as it is. The step is 0.012 V a count here: 3.072 / 255 would give
// 1.2047 instead of 1.2 and fail the tolerance.
TEST_F(Board, Type2InputWithoutBottomResistorHasNoDivider) {
  start(62);
  ASSERT_TRUE(sim::set("sio2.hwm.0x25", "100"));
  double v = 0;
  ASSERT_EQ(ZEB_HWM_Voltage(5, &v), NOERROR);
  EXPECT_NEAR(v, 100 * 0.012, 1e-9);
}

// --- Type 5 ---

TEST_F(Board, Type5PinReadsTheStatusRegister) {
  // Pin 1 sits on bit 1 of the port, so 0x02 reads as 1. The read is one closed session at 0x4E:
  // enter, select logical device 6, read register 0x82, leave.
  start(100);
  ASSERT_TRUE(sim::set("sio5.gpio.port.7", "0x02"));
  ASSERT_EQ(ZEB_GPIO_SetPinDirection(1, 1, 1), NOERROR);  // the board's set-up leaves it an output
  uint8_t v = 0;
  sim::trace_clear();
  ASSERT_EQ(ZEB_GPIO_ReadPin(1, 1, &v), NOERROR);
  EXPECT_EQ(v, 1);
  const Trace expected =
      cat({enter(0x4E), cfg_write(0x07, 0x06, 0x4E), cfg_read(0x82, 0x02, 0x4E), leave(0x4E)});
  EXPECT_EQ(port_trace(), expected);
}

// Register 0xF6 takes the 20 minutes unconverted, as 0x14. Register 0xF5 is masked with 0x28
// because just those two bits matter here and its other bits may hold anything.
TEST_F(Board, Type5WatchdogSetsUnitAndEnable) {
  start(100);
  ASSERT_EQ(ZEB_WDT_SetConfig(1, 20), NOERROR);
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  EXPECT_EQ(sim::get("sio5.ldn.7.0xF6"), "0x14");
  EXPECT_EQ(std::stoi(*sim::get("sio5.ldn.7.0xF5"), nullptr, 16) & 0x28, 0x28);
  ASSERT_EQ(ZEB_WDT_Disable(), NOERROR);
  EXPECT_EQ(sim::get("sio5.wdt.armed"), "0");
}

// Speed is 1500000 / count, so 1000 rpm stands for a count of 1500. The voltage is 0x60 = 96 steps
// of 0.008 V, or 0.768 V at the pin, times a divider factor of 19.
TEST_F(Board, Type5FanAndVoltage) {
  start(100);
  ASSERT_TRUE(sim::set("sio5.fan.0.max_rpm", "1667"));  // 60 % of it: the fan stays at 1000 rpm
  ASSERT_TRUE(sim::set("sio5.fan.0.rpm", "1000"));
  int32_t rpm = 0;
  ASSERT_EQ(ZEB_HWM_GetFanSpeed(0, &rpm), NOERROR);
  EXPECT_EQ(rpm, 1000);
  ASSERT_TRUE(sim::set("sio5.hwm.4.0x24", "0x60"));
  double v = 0;
  ASSERT_EQ(ZEB_HWM_Voltage(4, &v), NOERROR);
  EXPECT_NEAR(v, 14.592, 1e-9);
}

// Board 74's chip answers at 0x2E; the bank register is still the chip's own index 0x4E.
TEST_F(Board, Type5BankSelectUsesTheChipsIndexAtEitherPort) {
  // Voltages live in bank 4 of the monitor. The bank must be selected before the reading register
  // is addressed, so these two writes come first in the trace.
  start(74);
  EXPECT_EQ(sio5_config_port(), 0x2E);
  const uint16_t a = sio5_map(state().primary).hwm_base;
  sim::trace_clear();
  double v = 0;
  ASSERT_EQ(ZEB_HWM_Voltage(0, &v), NOERROR);
  const Trace t = port_trace();
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t[0], W(a, 0x4E));
  EXPECT_EQ(t[1], W(a + 1, 4));
  EXPECT_EQ(sim::get("sio5.voltage.0"), std::to_string(v).substr(0, 5));
}

TEST_F(Board, Type5FanCountOfZeroReadsNoRotation) {
  start(100);
  ASSERT_TRUE(sim::set("sio5.fan.0.max_rpm", "0"));
  ASSERT_TRUE(sim::set("sio5.fan.0.rpm", "0"));
  // Starts at a value no fan can report, so the 0 below must have been written by the call and is
  // not a leftover.
  int32_t rpm = -5;
  ASSERT_EQ(ZEB_HWM_GetFanSpeed(0, &rpm), NOERROR);
  EXPECT_EQ(rpm, 0);
  ASSERT_TRUE(sim::set("sio5.hwm.0.0xA0", "0"));
}

// Only the full-scale count is a stopped fan: a turning fan whose count has a low byte of 0xFF reads its
// speed.
TEST_F(Board, Type5FanCountsEndingIn0xFFAreSpeeds) {
  start(100);
  // The speed is 1500000 / count, cut to a whole number: 0x05FF = 1535 gives 977, and 0x02FF = 767
  // gives 1955 although the fan was set to 1956. A test for a stopped fan that looked at the low
  // byte alone would report 0 for both.
  const struct {
    const char *max_rpm, *rpm;  // the simulated fan holds 60 % of its maximum
    int32_t reads;
  } cases[] = {{"1629", "977", 977},    // count 0x05FF
               {"3260", "1956", 1955},  // count 0x02FF
               {"0", "0", 0}};          // count 0xFFFF: stopped
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rpm) + " rpm");
    ASSERT_TRUE(sim::set("sio5.fan.0.max_rpm", c.max_rpm));
    ASSERT_TRUE(sim::set("sio5.fan.0.rpm", c.rpm));
    int32_t rpm = -1;
    ASSERT_EQ(ZEB_HWM_GetFanSpeed(0, &rpm), NOERROR);
    EXPECT_EQ(rpm, c.reads);
  }
}

// Without a divider the reading is the bare 0.008 V step: 100 * 0.008 = 0.8 V.
TEST_F(Board, Type5InputWithoutBottomResistorHasNoDivider) {
  start(74);
  ASSERT_TRUE(sim::set("sio5.hwm.4.0x25", "100"));
  double v = 0;
  ASSERT_EQ(ZEB_HWM_Voltage(5, &v), NOERROR);
  EXPECT_NEAR(v, 0.8, 1e-9);
}

// --- Sensors read back the simulator's values ---

struct Reading {
  // The board id picks the product to boot, and channel is the library's index for the sensor that
  // key names on the simulator's side. In the rows below the two indexes agree.
  int board;
  const char* key;  // simulator property, in engineering units
  const char* value;
  char kind;  // 'v' voltage, 't' temperature, 'f' fan
  int channel;
};

// Board already derives from ::testing::Test, so the parameter comes through WithParamInterface.
// TestWithParam would bring in Test a second time.
class SensorReadBack : public Board, public ::testing::WithParamInterface<Reading> {};

TEST_P(SensorReadBack, LibraryReportsTheSimulatedValue) {
  const Reading r = GetParam();
  start(r.board);
  ASSERT_TRUE(sim::set(r.key, r.value));
  double got = 0;
  int32_t rpm = 0;
  if (r.kind == 'v') {
    ASSERT_EQ(ZEB_HWM_Voltage(r.channel, &got), NOERROR);
  } else if (r.kind == 't') {
    ASSERT_EQ(ZEB_HWM_Temperature(r.channel, &got), NOERROR);
  } else {
    ASSERT_EQ(ZEB_HWM_GetFanSpeed(r.channel, &rpm), NOERROR);
    got = rpm;
  }
  // The expected value is read back from the simulator instead of taken from the table, so
  // rounding it may do when storing the property is not blamed on the library.
  const double want = std::stod(*sim::get(r.key));
  // Fan speeds come from a whole count and are cut to whole rpm, so they get 1 % plus 1: 26 rpm at
  // 2500. Voltages and temperatures must agree within 0.001.
  EXPECT_NEAR(got, want, r.kind == 'f' ? want * 0.01 + 1 : 1e-3);
}

// The same channels recur on different boards because the scaling depends on the board as well as
// on the chip, so a wrong factor for one board shows here.
INSTANTIATE_TEST_SUITE_P(
    Chips, SensorReadBack,
    ::testing::Values(
        Reading{21, "sio2.voltage.4", "12.1", 'v', 4}, Reading{21, "sio2.voltage.0", "1.1", 'v', 0},
        Reading{45, "sio2.voltage.6", "3.04", 'v', 6}, Reading{45, "sio2.temp.sys.1", "51", 't', 1},
        Reading{84, "sio2.voltage.3", "5.1", 'v', 3}, Reading{84, "sio2.fan.0.rpm", "2500", 'f', 0},
        Reading{56, "sio2.temp.sys.0", "44", 't', 0}, Reading{56, "sio2.fan.1.rpm", "1800", 'f', 1},
        Reading{100, "sio5.voltage.3", "5.0", 'v', 3}, Reading{74, "sio5.voltage.3", "3.4", 'v', 3},
        Reading{118, "sio5.temp.sys.1", "47", 't', 1}, Reading{88, "sio5.fan.1.rpm", "2200", 'f', 1},
        Reading{118, "sio5.voltage.4", "12.0", 'v', 4}, Reading{74, "sio5.voltage.4", "12.0", 'v', 4},
        Reading{100, "sio5.voltage.2", "3.3", 'v', 2}, Reading{100, "sio5.voltage.4", "12.0", 'v', 4}));

}  // namespace
