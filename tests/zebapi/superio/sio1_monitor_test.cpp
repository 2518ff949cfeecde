// SPDX-License-Identifier: MIT
// The type-1 chip's hardware monitor on the simulated chip: readings, register sequences, fan duty and
// the four-point curve.
#include <gtest/gtest.h>

#include <string>

#include "backends/sio1/sio1_backend.h"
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

// Boots a simulated board, gives its monitor chip raw register bytes or simulated voltages,
// temperatures and fan speeds, then checks what the ZEB_HWM functions return and, in several
// tests, the exact port accesses they make. start() clears the trace after booting, so a test sees
// only its own accesses; a test that makes further calls before the checked one clears it again.
// Fans follow a simulated clock, so a test that changes a duty or temperature moves time forward
// before expecting a new speed.
constexpr uint16_t kMon38 = 0x295;  // board 38's monitor address port

// The helpers return void because the ASSERT macros work only in void functions. start() may run
// more than once in a test, and each run gives a fresh board.
class Sio1Monitor : public ::testing::Test {
 protected:
  void start(int board_id) {
    // Boot comes before the clear, so that port accesses made during initialisation do not end up
    // at the head of an expected sequence.
    ASSERT_EQ(boot(row_with_id(board_id)), NOERROR);
    sim::trace_enable(true);
    sim::trace_clear();
  }
  void TearDown() override { sim::trace_enable(false); }
  static void poke(const std::string& key, const std::string& value) {
    ASSERT_TRUE(sim::set(key, value)) << key;
  }
};

TEST_F(Sio1Monitor, TheMonitorBaseComesFromTheChipWhenTheBoardDoesNotGiveIt) {
  start(4);
  EXPECT_EQ(sio1_map(state().primary).hwm_base, 0x0295);
  poke("sio1.voltage.2", "1.8");
  double v = 0;
  ASSERT_EQ(ZEB_HWM_Voltage(2, &v), NOERROR);
  // The tolerance is one 8 mV converter step, since the voltage passes through a raw byte.
  EXPECT_NEAR(v, 1.8, 0.008);
}

TEST_F(Sio1Monitor, VoltageReadSelectsTheBankAndScalesByTheDivider) {
  start(38);
  poke("sio1.hwm.3.0x01", "150");
  double v = 0;
  ASSERT_EQ(ZEB_HWM_Voltage(4, &v), NOERROR);
  EXPECT_DOUBLE_EQ(v, 14.4);  // 150 x 8 mV x (110 + 10) / 10
  EXPECT_EQ(port_trace(), cat({bank(3, kMon38), mon_read(0x01, 150, kMon38)}));
}

TEST_F(Sio1Monitor, ReadingsFollowTheSimulatorsValues) {
  start(38);
  struct Case {
    int32_t channel;
    const char* key;
    double volts;
  } cases[] = {{0, "sio1.voltage.0", 1.2},
               {2, "sio1.voltage.2", 3.3},
               {3, "sio1.voltage.3", 5.0},
               {4, "sio1.voltage.4", 12.0},
               {6, "sio1.voltage.6", 3.1}};
  for (const Case& c : cases) {
    poke(c.key, std::to_string(c.volts));
    double v = 0;
    ASSERT_EQ(ZEB_HWM_Voltage(c.channel, &v), NOERROR) << c.channel;
    // The raw byte limits how closely a voltage can be set: behind channel 4's divider one step is
    // 8 mV x 12 = 96 mV, hence 0.11. The next check is tight because it compares with the value
    // the simulator itself reports after the set.
    EXPECT_NEAR(v, c.volts, 0.11) << c.channel;
    EXPECT_NEAR(v, std::stod(*sim::get(c.key)), 1e-3) << c.channel;
  }
  double v = 0;
  EXPECT_EQ(ZEB_HWM_Voltage(1, &v), NOT_SUPPORT);  // not wired on this board
  EXPECT_EQ(ZEB_HWM_Voltage(7, &v), NOT_SUPPORT);
  // Two kinds of refusal: 1 and 7 are channel numbers this board does not have, while 18 is not
  // accepted as a channel number at all.
  EXPECT_EQ(ZEB_HWM_Voltage(18, &v), INVALID_PARAMETER);
  poke("sio1.temp.cpu", "47");
  poke("sio1.temp.sys", "33");
  ASSERT_EQ(ZEB_HWM_CPUTemperature(0, &v), NOERROR);
  EXPECT_EQ(v, 47);
  ASSERT_EQ(ZEB_HWM_SysTemperature(&v), NOERROR);
  EXPECT_EQ(v, 33);
  EXPECT_EQ(ZEB_HWM_Temperature(1, &v), NOT_SUPPORT);
}

// Each chip generation's rails, dividers and converter step, as the simulated board has them, against the
// library's scaling.
TEST_F(Sio1Monitor, RailsReadBackOnEveryVariant) {
  const struct {
    int board;
    int32_t channel;
    double volts;
  } cases[] = {
      {1, 2, 3.3},  {1, 3, 5.0},  {1, 4, 12.0}, {1, 6, 3.0},  // variant 0
      {3, 3, 5.0},  {3, 4, 8.0},  {3, 6, 3.0},                // variant 1
      {14, 4, 8.0}, {14, 6, 3.0},                             // variant 2
      {17, 3, 5.0}, {17, 4, 12.0},                            // variant 3
      {19, 2, 3.3}, {19, 4, 12.0}, {19, 6, 3.0},              // variant 4
      {30, 3, 5.0}, {30, 4, 12.0},                            // variant 5
      {53, 5, 6.0}, {53, 6, 3.0},                             // the battery behind input 5's divider
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("board " + std::to_string(c.board) + " channel " + std::to_string(c.channel));
    // Each case boots again, so registers poked for one board cannot leak into the next.
    start(c.board);
    const std::string key = "sio1.voltage." + std::to_string(c.channel);
    poke(key, std::to_string(c.volts));
    double v = 0;
    ASSERT_EQ(ZEB_HWM_Voltage(c.channel, &v), NOERROR);
    EXPECT_NEAR(v, std::stod(*sim::get(key)), 1e-3);
    // The relative tolerance allows for the converter step growing with the divider: 0.24 V at 12
    // V, 0.06 V at 3 V.
    EXPECT_NEAR(v, c.volts, c.volts * 0.02);
  }
}

TEST_F(Sio1Monitor, BatteryIsMeasuredWhileItsEnableBitIsToggled) {
  start(4);  // variant 1: battery at bank 5, enable bit 0 of bank 0 register 0x5D
  poke("sio1.hwm.5.0x51", "200");
  // Bit 5 is set along with the enable bit to show that the toggle keeps the other bits: 0x21
  // becomes 0x20 and then 0x21 again.
  poke("sio1.hwm.0.0x5D", "0x21");
  const int64_t t0 = sim::now_ns();
  double v = 0;
  ASSERT_EQ(ZEB_HWM_Voltage(6, &v), NOERROR);
  EXPECT_DOUBLE_EQ(v, 200 * 0.008 * 2);
  // The port trace holds no delays, so the wait is checked on the simulated clock: the whole call
  // must take at least 2 ms.
  EXPECT_GE(sim::now_ns() - t0, 2'000'000);
  const uint16_t a = 0x295;
  // The enable bit is cleared and set again in bank 0, with a fresh read before each write, and
  // only then is bank 5 selected for the battery register.
  EXPECT_EQ(port_trace(),
            cat({bank(0, a), mon_read(0x5D, 0x21, a), mon_write(0x5D, 0x20, a), mon_read(0x5D, 0x20, a),
                 mon_write(0x5D, 0x21, a), bank(5, a), mon_read(0x51, 200, a)}));
}

TEST_F(Sio1Monitor, CpuTemperatureAboveAHundredOnTheNewerChipsIsNoReading) {
  start(38);
  poke("sio1.hwm.3.0x0D", "0x7F");
  double v = 0;
  // The family falls back to the processor's sensor then; the back-end's own answer is what matters.
  EXPECT_EQ(sio1_cpu_temperature(state().primary, &v), NOT_SUPPORT);
  // The value is stored even though the status refuses it: 0x7F is 127 degrees, above the limit of
  // 100.
  EXPECT_EQ(v, 127);
}

TEST_F(Sio1Monitor, CpuTemperatureOnTheOlderChipsHasAHalfDegree) {
  start(4);
  poke("sio1.temp.cpu", "51.5");
  double v = 0;
  ASSERT_EQ(ZEB_HWM_CPUTemperature(0, &v), NOERROR);
  EXPECT_EQ(v, 51.5);
}

TEST_F(Sio1Monitor, FanSpeedIn13BitMode) {
  start(38);
  // The count is high x 32 + low, and the speed is 1350000 / count, truncated. 0x0A and 0x10 give
  // 336 and so 4017 rpm; 0xFF and 0x1F give 8191, the largest 13-bit count.
  struct Case {
    uint8_t high, low;
    int32_t rpm;
  } cases[] = {{0x0A, 0x10, 1350000 / (0x0A * 32 + 0x10)},
               {0xFF, 0x1F, 0},     // the largest count: a stopped fan
               {0x07, 0x1F, 5294},  // 0xFF: a fan turning at 5294 rpm (the stopped value of divisor mode)
               {0x00, 0x00, 0}};    // a count of 0 reads as stopped instead of dividing by it
  for (const Case& c : cases) {
    ASSERT_TRUE(sim::set("sio1.fan.0.rpm", "0"));
    poke("sio1.fan.0.max_rpm", "0");
    // The simulated tachometer writes its count on every monitor read; poke through a fan it does not drive.
    BoardContext& ctx = state().primary;
    sio1_map(ctx).fan[0].count_reg = 0x70;
    sio1_map(ctx).fan[0].count_low_reg = 0x71;
    poke("sio1.hwm.0.0x70", std::to_string(c.high));
    poke("sio1.hwm.0.0x71", std::to_string(c.low));
    sim::trace_clear();
    // Starting from -1 shows that a result of 0 was really written by the call.
    int32_t rpm = -1;
    ASSERT_EQ(ZEB_HWM_GetFanSpeed(0, &rpm), NOERROR);
    EXPECT_EQ(rpm, c.rpm) << int(c.high) << "/" << int(c.low);
    EXPECT_EQ(port_trace(),
              cat({bank(0, kMon38), mon_read(0x70, c.high, kMon38), mon_read(0x71, c.low, kMon38)}));
  }
}

TEST_F(Sio1Monitor, FanSpeedInDivisorMode) {
  start(4);
  const uint16_t a = 0x295;
  BoardContext& ctx = state().primary;
  sio1_map(ctx).fan[2].count_reg = 0x70;  // a register the simulated tachometer leaves alone
  // The speed is 1350000 / (count x 2^exponent), truncated. Register 0x4B holding 0x40 gives the
  // low part of the exponent, 1, and bit 7 of 0x5D adds 4. With count 153, exponent 1 gives 4411
  // rpm and exponent 5 gives 275. Unlike in 13-bit mode, a count of 0xFF means stopped.
  struct Case {
    uint8_t bit2, divisor, count;
    int32_t rpm;
  } cases[] = {{0x00, 0x40, 0x99, 4411},  // exponent 1
               {0xE0, 0x40, 0x99, 275},   // bit 2 from bit 7 only: exponent 5
               {0x00, 0x40, 0xFF, 0},
               {0x00, 0x40, 0x00, 0}};  // a count of 0 reads as stopped
  for (const Case& c : cases) {
    poke("sio1.hwm.0.0x5D", std::to_string(c.bit2));
    poke("sio1.hwm.0.0x4B", std::to_string(c.divisor));
    poke("sio1.hwm.0.0x70", std::to_string(c.count));
    sim::trace_clear();
    int32_t rpm = -1;
    ASSERT_EQ(ZEB_HWM_GetFanSpeed(2, &rpm), NOERROR);
    EXPECT_EQ(rpm, c.rpm);
    EXPECT_EQ(port_trace(), cat({bank(0, a), mon_read(0x5D, c.bit2, a), mon_read(0x4B, c.divisor, a),
                                 mon_read(0x70, c.count, a)}));
  }
  int32_t rpm = 0;
  EXPECT_EQ(ZEB_HWM_GetFanSpeed(0, &rpm), NOT_SUPPORT);  // not fitted
  EXPECT_EQ(ZEB_HWM_GetFanSpeed(4, &rpm), NOT_SUPPORT);  // fans 3 and 4 only on variant 5
  EXPECT_EQ(ZEB_HWM_SetFanSpeed(2, 50), NOT_SUPPORT);    // no duty control on this chip
}

TEST_F(Sio1Monitor, FanSpeedsReadTheSimulatedFans) {
  start(38);
  for (int fan : {0, 1, 2}) {
    const std::string key = "sio1.fan." + std::to_string(fan) + ".rpm";
    poke(key, "2500");
    poke("sio1.fan." + std::to_string(fan) + ".max_rpm", "2500");
    int32_t rpm = 0;
    ASSERT_EQ(ZEB_HWM_GetFanSpeed(fan, &rpm), NOERROR);
    // 2500 rpm is a count of 540; one count more reads as 2495, so the tolerance covers a single
    // count of rounding.
    EXPECT_NEAR(rpm, 2500, 5) << fan;
  }
}

TEST_F(Sio1Monitor, DutyLeavesCurveModeAndChangesTheFan) {
  start(38);
  // Curve mode is switched on first so that SetFanSpeed has a mode to leave; otherwise the check
  // for 0x00 in register 0x13 would prove nothing.
  ASSERT_EQ(ZEB_HWM_Smartfan_Enable(1), NOERROR);
  ASSERT_EQ(ZEB_HWM_SetFanSpeed(1, 50), NOERROR);
  EXPECT_EQ(sim::get("sio1.hwm.1.0x19"), "0x80");  // trunc(127.5 + 0.5)
  EXPECT_EQ(sim::get("sio1.hwm.1.0x13"), "0x00");  // back in manual mode
  ASSERT_EQ(ZEB_HWM_SetFanSpeed(1, 100), NOERROR);
  EXPECT_EQ(sim::get("sio1.hwm.1.0x19"), "0xFF");
  // Twenty simulated seconds let the fan settle at its new duty before its speed is read.
  sim::advance_us(20'000'000);
  int32_t rpm = 0;
  ASSERT_EQ(ZEB_HWM_GetFanSpeed(1, &rpm), NOERROR);
  EXPECT_NEAR(rpm, std::stoi(*sim::get("sio1.fan.1.max_rpm")), 20);
  ASSERT_EQ(ZEB_HWM_SetFanSpeed(1, 0), NOERROR);
  sim::advance_us(20'000'000);
  ASSERT_EQ(ZEB_HWM_GetFanSpeed(1, &rpm), NOERROR);
  EXPECT_EQ(rpm, 0);
}

TEST_F(Sio1Monitor, CurveNeedsCurveModeAndRoundTripsItsPoints) {
  start(38);
  int32_t mode = -1, t[4] = {}, d[4] = {}, extra = 0;
  poke("sio1.hwm.1.0x23", "0x20");  // fan 0 in the chip's mode 3
  // Outside curve mode both calls answer NOT_READY, but the getter still reports the mode it
  // found. A mode argument other than the curve's, here 1, gets NOT_SUPPORT instead.
  EXPECT_EQ(ZEB_HWM_GetSmartfan(0, &mode, t, d, &extra), NOT_READY);
  EXPECT_EQ(mode, 3);
  const int32_t temps[4] = {30, 45, 60, 75}, duties[4] = {20, 40, 70, 100};
  EXPECT_EQ(ZEB_HWM_SetSmartfan(0, 7, temps, duties, 0), NOT_READY);
  EXPECT_EQ(ZEB_HWM_SetSmartfan(0, 1, temps, duties, 0), NOT_SUPPORT);
  ASSERT_EQ(ZEB_HWM_Smartfan_Enable(0), NOERROR);
  EXPECT_EQ(sim::get("sio1.hwm.1.0x23"), "0x40");

  sim::trace_clear();
  ASSERT_EQ(ZEB_HWM_SetSmartfan(0, 7, temps, duties, 0), NOERROR);
  // The mode register is read first, as the curve may only be set in curve mode. Temperatures go
  // to 0x70 to 0x73 and duties to 0x74 to 0x77, with the bank selected again before each group.
  Trace want = cat({bank(1, kMon38), mon_read(0x23, 0x40, kMon38), bank(1, kMon38)});
  for (int i = 0; i < 4; ++i) append(want, mon_write(0x70 + i, temps[i], kMon38));
  append(want, bank(1, kMon38));
  for (int i = 0; i < 4; ++i) append(want, mon_write(0x74 + i, sio1_duty_byte(duties[i]), kMon38));
  EXPECT_EQ(port_trace(), want);

  ASSERT_EQ(ZEB_HWM_GetSmartfan(0, &mode, t, d, &extra), NOERROR);
  EXPECT_EQ(mode, 7);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t[i], temps[i]);
    // Duties are stored as bytes on a scale of 255, yet must come back as the same percentages.
    EXPECT_EQ(d[i], duties[i]);
  }
  ASSERT_EQ(ZEB_HWM_Smartfan_Disable(0), NOERROR);
  EXPECT_EQ(sim::get("sio1.hwm.1.0x23"), "0x00");
}

TEST_F(Sio1Monitor, CurvePointsOutsideTheRegistersAreRefusedAndNothingIsWritten) {
  start(38);
  ASSERT_EQ(ZEB_HWM_Smartfan_Enable(2), NOERROR);
  const int32_t good_t[4] = {30, 45, 60, 75}, good_d[4] = {20, 40, 70, 100};
  // Each case spoils exactly one value and leaves its partner good. The case at index 3 matters
  // most: the first three points are valid, so writing points while checking them would leave a
  // partly changed curve.
  struct Case {
    int index;
    int32_t temperature, duty;
  } cases[] = {{0, 256, 20}, {1, -1, 40}, {3, 75, 101}, {2, 60, -5}};
  // The first temperature and first duty register of fan 2, joined into one string to compare
  // after all the refusals.
  const std::string before = *sim::get("sio1.hwm.1.0x80") + *sim::get("sio1.hwm.1.0x84");
  for (const Case& c : cases) {
    int32_t t[4], d[4];
    std::copy(good_t, good_t + 4, t);
    std::copy(good_d, good_d + 4, d);
    t[c.index] = c.temperature;
    d[c.index] = c.duty;
    sim::trace_clear();
    EXPECT_EQ(ZEB_HWM_SetSmartfan(2, 7, t, d, 0), INVALID_PARAMETER);
    EXPECT_EQ(port_trace(), cat({bank(1, kMon38), mon_read(0x33, 0x40, kMon38)}));  // the mode check only
  }
  EXPECT_EQ(*sim::get("sio1.hwm.1.0x80") + *sim::get("sio1.hwm.1.0x84"), before);
}

TEST_F(Sio1Monitor, TheCurveDrivesTheFanByTheCpuTemperature) {
  start(38);
  ASSERT_EQ(ZEB_HWM_Smartfan_Enable(0), NOERROR);
  // 25 degrees lies below the first point and must give its duty of 0; 65 lies above the last and
  // must give 100 percent.
  const int32_t temps[4] = {30, 40, 50, 60}, duties[4] = {0, 0, 50, 100};
  ASSERT_EQ(ZEB_HWM_SetSmartfan(0, 7, temps, duties, 0), NOERROR);
  poke("sio1.temp.cpu", "25");
  sim::advance_us(20'000'000);
  int32_t cold = -1;
  ASSERT_EQ(ZEB_HWM_GetFanSpeed(0, &cold), NOERROR);
  EXPECT_EQ(cold, 0);
  poke("sio1.temp.cpu", "65");
  sim::advance_us(20'000'000);
  int32_t hot = 0;
  ASSERT_EQ(ZEB_HWM_GetFanSpeed(0, &hot), NOERROR);
  EXPECT_NEAR(hot, std::stoi(*sim::get("sio1.fan.0.max_rpm")), 20);
}

TEST_F(Sio1Monitor, ABottomResistorOfZeroIsNoDivider) {
  start(4);
  // The test changes a copy of board 4's data, so the board's own entry stays as it is for other
  // tests.
  Sio1Board data = *sio1_board(4);
  data.volt[1] = {0x21, {10.0, 0.0}};
  data.volt[4] = {0x24, {0.0, 0.0}};
  sio1_configure_with(state().primary, &data);
  poke("sio1.hwm.0.0x21", "100");
  poke("sio1.hwm.0.0x24", "100");
  double v = 0;
  ASSERT_EQ(ZEB_HWM_Voltage(1, &v), NOERROR);
  // 100 x 8 mV = 0.8 V, unscaled. Using the divider formula here would divide by a bottom resistor
  // of zero.
  EXPECT_DOUBLE_EQ(v, 0.8);
  ASSERT_EQ(ZEB_HWM_Voltage(4, &v), NOERROR);
  EXPECT_DOUBLE_EQ(v, 0.8);
}

}  // namespace
