// SPDX-License-Identifier: MIT
// The simulated EC's sensors: values set in engineering units come back through the library, and
// the fans follow their duty or the smart-fan points on simulated time.
#include <gtest/gtest.h>

#include <string>

#include "core/state.h"
#include "backends/ec/ec_access.h"
#include "backends/ec/ec_sensors.h"
#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using zebtest::boot;
using zebtest::row_with_id;

namespace {

double property(const char* key) {
  const std::optional<std::string> v = sim::get(key);
  EXPECT_TRUE(v.has_value()) << key;
  return v ? std::stod(*v) : -1;
}

int32_t fan_rpm(int32_t fan) {
  int32_t rpm = -1;
  EXPECT_EQ(ZEB_HWM_GetFanSpeed(fan, &rpm), NOERROR);
  return rpm;
}

TEST(EcSensorSim, EveryInputOfTheBoardHoldsAPlausibleReading) {
  ASSERT_EQ(boot(row_with_id(112)), NOERROR);
  double v = 0;
  ASSERT_EQ(ZEB_HWM_CPUTemperature(0, &v), NOERROR);
  EXPECT_GT(v, 20);
  EXPECT_LT(v, 90);
  ASSERT_EQ(ZEB_HWM_Temperature(0, &v), NOERROR);
  EXPECT_GT(v, 20);
  const double nominal[] = {1.05, 1.2, 3.3, 5.0, 12.0};
  for (int ch = 0; ch < 5; ++ch) {
    ASSERT_EQ(ZEB_HWM_Voltage(ch, &v), NOERROR) << ch;
    EXPECT_NEAR(v, nominal[ch], nominal[ch] * 0.01) << ch;
  }
  EXPECT_GT(fan_rpm(0), 0);
  EXPECT_GT(fan_rpm(1), 0);
}

TEST(EcSensorSim, ValuesSetInEngineeringUnitsReadBackWithinOneCount) {
  const struct {
    int board_id;
    const char* key;
    const char* value;
    int32_t (*read)(double*);
    double tolerance;  // one count of the register
  } cases[] = {
      {112, "ec.voltage.4", "12.0", [](double* v) { return ZEB_HWM_Voltage(4, v); }, 3.0 / 1023 * 6.6},
      {112, "ec.voltage.0", "0.9", [](double* v) { return ZEB_HWM_Voltage(0, v); }, 3.0 / 1023},
      {95, "ec2.voltage.13", "1.5", [](double* v) { return ZEB_HWM_Voltage(13, v); }, 0.00125},
      {116, "ec.voltage.6", "2.5", [](double* v) { return ZEB_HWM_Voltage(6, v); }, 3.0 / 1023 * 2},
      {117, "ec.current.1", "2.5", [](double* v) { return ZEB_HWM_Current(1, v); }, 0.0033},
      {95, "ec2.current.5", "0.75", [](double* v) { return ZEB_HWM_Current(5, v); }, 0.002},
      {112, "ec.temp.cpu", "71", [](double* v) { return ZEB_HWM_CPUTemperature(0, v); }, 0.5},
      {112, "ec.temp.0", "29", [](double* v) { return ZEB_HWM_Temperature(0, v); }, 0.5},
      {116, "ec.temp.6", "48", [](double* v) { return ZEB_HWM_Temperature(6, v); }, 0.5},
      {6, "ec.temp.0", "40", [](double* v) { return ZEB_HWM_Temperature(0, v); }, 0.05},  // the thermistor
      {6, "ec.temp.0", "88.5", [](double* v) { return ZEB_HWM_Temperature(0, v); },
       0.2},  // a count is 0.2 degrees here
      {6, "ec.voltage.3", "5.1", [](double* v) { return ZEB_HWM_Voltage(3, v); }, 3.0 / 1023 * 2.5},
      {116, "ec.voltage.4", "12.0", [](double* v) { return ZEB_HWM_Voltage(4, v); }, 0.001},  // millivolts
      {116, "ec.voltage.16", "24.0", [](double* v) { return ZEB_HWM_Voltage(16, v); }, 0.001},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(boot(row_with_id(c.board_id)), NOERROR);
    std::string why;
    ASSERT_TRUE(sim::set(c.key, c.value, &why)) << c.key << ": " << why;
    double v = -1;
    ASSERT_EQ(c.read(&v), NOERROR) << c.key;
    EXPECT_NEAR(v, std::stod(c.value), c.tolerance) << c.key;
    EXPECT_NEAR(property(c.key), v, 0.001) << c.key;
  }
}

// The EC latches a triggered conversion's pair on its high byte: a conversion that completes between the
// two reads of a poll shows in the next poll whole, never as a low byte under a high byte of 0. Real time
// passing between the reads (a loaded machine) once made board 116 read 2.5 V as 0.997 V.
// Each fan slot's tachometer pair, high and low byte where the board's firmware keeps them.
TEST(EcSensorSim, EveryFanSlotReadsBackItsSpeed) {
  const struct {
    int board_id;
    int32_t fan;
  } cases[] = {{112, 0}, {112, 1}, {12, 0}, {12, 1}, {113, 0}, {113, 1}, {116, 0}, {116, 1}, {116, 3}, {95, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("board " + std::to_string(c.board_id) + " fan " + std::to_string(c.fan));
    ASSERT_EQ(boot(row_with_id(c.board_id)), NOERROR);
    const std::string key = std::string(c.board_id == 95 ? "ec2" : "ec") + ".fan." + std::to_string(c.fan) + ".rpm";
    ASSERT_TRUE(sim::set(key, "2345"));
    EXPECT_NEAR(fan_rpm(c.fan), 2345, 2345 * 0.02);
  }
}

TEST(EcSensorSim, ATriggeredConversionIsReadWholeWhenItCompletesBetweenTheTwoBytes) {
  ASSERT_EQ(boot(row_with_id(116)), NOERROR);
  ASSERT_TRUE(sim::set("ec.voltage.6", "2.5"));
  const BoardContext& ec = state().primary;
  const uint8_t high = 0x31, low = 0x30;
  ec_ram_write(ec, kTriggerOffset, kTriggerStart);
  EXPECT_EQ(ec_ram_read(ec, high), 0);
  sim::advance_us(10'000);  // the conversion completes now, after the high byte was read
  EXPECT_EQ(ec_ram_read(ec, low), 0) << "a low byte without its high byte";
  const int pair = ec_ram_read(ec, high) * 256 + ec_ram_read(ec, low);
  EXPECT_NEAR(pair * 3.0 / 1023 * 2, 2.5, 3.0 / 1023 * 2);
  ec_ram_write(ec, kTriggerOffset, 0);
}

TEST(EcSensorSim, ValuesTheBoardCannotShowAreRefused) {
  ASSERT_EQ(boot(row_with_id(112)), NOERROR);
  std::string why;
  EXPECT_FALSE(sim::set("ec.voltage.7", "1.0", &why));  // no such input
  EXPECT_FALSE(sim::set("ec.voltage.4", "-1", &why));
  EXPECT_FALSE(sim::set("ec.temp.cpu", "300", &why));
  EXPECT_FALSE(sim::set("ec.fan.2.rpm", "100", &why));  // the EC numbers its fans 0, 1 and 3
  EXPECT_FALSE(sim::set("ec.voltage.4", "twelve", &why));
  ASSERT_EQ(boot(row_with_id(6)), NOERROR);
  EXPECT_FALSE(sim::set("ec.temp.0", "120", &why));     // beyond the thermistor table
  EXPECT_FALSE(sim::set("ec.voltage.0", "1.0", &why));  // the processor's, through MSR 0x198
}

TEST(EcSensorSim, FanSpeedFollowsTheDutyOnSimulatedTime) {
  ASSERT_EQ(boot(row_with_id(112)), NOERROR);
  ASSERT_TRUE(sim::set("ec.fan.0.max_rpm", "5000"));
  ASSERT_EQ(ZEB_HWM_SetFanSpeed(0, 100), NOERROR);
  sim::advance_us(20'000'000);
  EXPECT_NEAR(fan_rpm(0), 5000, 10);

  ASSERT_EQ(ZEB_HWM_SetFanSpeed(0, 40), NOERROR);
  const int32_t just_after = fan_rpm(0);
  EXPECT_GT(just_after, 4500);  // a fan does not stop at once
  sim::advance_us(1'000'000);
  const int32_t a_second_later = fan_rpm(0);
  EXPECT_LT(a_second_later, just_after);
  EXPECT_GT(a_second_later, 2000);
  sim::advance_us(20'000'000);
  EXPECT_NEAR(fan_rpm(0), 2000, 10);

  ASSERT_TRUE(sim::set("ec.fan.0.rpm", "0"));  // a stalled fan spins up again
  EXPECT_LT(fan_rpm(0), 100);
  sim::advance_us(20'000'000);
  EXPECT_NEAR(fan_rpm(0), 2000, 10);
}

TEST(EcSensorSim, SmartFanSpeedFollowsTheCpuTemperatureAlongItsPoints) {
  ASSERT_EQ(boot(row_with_id(82)), NOERROR);
  ASSERT_TRUE(sim::set("ec.fan.0.max_rpm", "4000"));
  ASSERT_EQ(ZEB_EC_SMF_Config(40, 80, -1), NOERROR);
  ASSERT_TRUE(sim::set("ec.ram.0x1A", "20"));  // low duty
  const struct {
    const char* celsius;
    int32_t rpm;
  } points[] = {{"30", 800}, {"60", 2400}, {"85", 4000}};  // 20 %, halfway to 100 %, full
  for (const auto& p : points) {
    ASSERT_TRUE(sim::set("ec.temp.cpu", p.celsius));
    sim::advance_us(30'000'000);
    EXPECT_NEAR(fan_rpm(0), p.rpm, 10) << p.celsius;
  }
  ASSERT_EQ(ZEB_EC_SMF_Disable(), NOERROR);  // mode 0: the EC stops the fan
  sim::advance_us(30'000'000);
  EXPECT_LT(fan_rpm(0), 10);
}

TEST(EcSensorSim, SensorPropertiesAreListed) {
  std::string all;
  for (const std::string& line : sim::describe()) all += line + "\n";
  for (const char* key : {"ec.temp.cpu", "ec.voltage.", "ec.current.", "ec.fan."})
    EXPECT_NE(all.find(key), std::string::npos) << key;
}

}  // namespace
