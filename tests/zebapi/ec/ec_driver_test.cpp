// SPDX-License-Identifier: MIT
// The power-supply controller of board 65 behind the dedicated EC driver, through the hardware-monitor
// exports and the EC information query.
#include "backends/ec_driver/ec_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using zebtest::boot;
using zebtest::row_with_id;

namespace {

constexpr int kPowerSupplyBoard = 65;

using zebtest::peek;
using zebtest::poke;

class EcDriver : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(boot(row_with_id(kPowerSupplyBoard)), NOERROR); }
  void set_pair(const char* low, const char* high, const char* low_value, const char* high_value) {
    poke(std::string("qvec.reg.") + low, low_value);
    poke(std::string("qvec.reg.") + high, high_value);
  }
};

TEST(EcDriverFormats, LinearFormatsDecodeTheWorkedValues) {
  EXPECT_EQ(linear11_scaled_up(0x10, 0x40), 256);           // mantissa 0x40, exponent 2
  EXPECT_DOUBLE_EQ(linear11_scaled_down(0xD2, 0x00), 8.0);  // 512 / 2^6
  EXPECT_DOUBLE_EQ(linear16(0x0C, 0x00, 0x17), 3072.0 / 512.0);
}

TEST_F(EcDriver, FanThreeHundredTwentyAndFanSevenReadTheSameRegisters) {
  set_pair("0x90", "0x91", "0x40", "0x10");
  int32_t rpm7 = 0, rpm320 = 0;
  ASSERT_EQ(ZEB_HWM_GetFanSpeed(7, &rpm7), NOERROR);
  ASSERT_EQ(ZEB_HWM_GetFanSpeed(320, &rpm320), NOERROR);
  EXPECT_EQ(rpm7, 256);
  EXPECT_EQ(rpm320, 256);
  set_pair("0xA0", "0xA1", "0x20", "0x08");  // fan B: mantissa 0x20, exponent 1
  ASSERT_EQ(ZEB_HWM_GetFanSpeed(8, &rpm7), NOERROR);
  EXPECT_EQ(rpm7, 64);
}

// The format scales an 11-bit mantissa by up to 2^31: a speed that fits the caller's int32 is exact, one
// that does not is a read error that leaves the output alone, never a wrapped number.
TEST_F(EcDriver, FanSpeedsBeyondAnInt32AreReadErrors) {
  const struct {
    const char *high, *low;
    int32_t status, rpm;
  } cases[] = {
      {"0xA7", "0xFF", NOERROR, 0x7FF << 20},  // mantissa 0x7FF, exponent 20: the largest that fits
      {"0xF0", "0x01", NOERROR, 1 << 30},      // mantissa 1, exponent 30
      {"0xAF", "0xFF", READ_ERROR, -1},        // mantissa 0x7FF, exponent 21
      {"0xF8", "0x01", READ_ERROR, -1},        // mantissa 1, exponent 31: 2^31
      {"0xF8", "0x40", READ_ERROR, -1},        // 2^37, which narrowed reads 0
      {"0xFF", "0xFF", READ_ERROR, -1},        // 0x7FF x 2^31, which narrowed reads -2^31
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("high ") + c.high + " low " + c.low);
    set_pair("0x90", "0x91", c.low, c.high);
    int32_t rpm = -1;
    EXPECT_EQ(ZEB_HWM_GetFanSpeed(7, &rpm), c.status);
    EXPECT_EQ(rpm, c.rpm);
  }
}

TEST_F(EcDriver, VoltageElevenInTheElevenBitFormatAndTwelveWithItsExponentRegister) {
  set_pair("0x94", "0x95", "0x00", "0xD2");
  double v = 0;
  ASSERT_EQ(ZEB_HWM_Voltage(11, &v), NOERROR);
  EXPECT_DOUBLE_EQ(v, 8.0);
  set_pair("0x96", "0x97", "0x00", "0x0C");
  poke("qvec.reg.0x98", "0x17");
  ASSERT_EQ(ZEB_HWM_Voltage(12, &v), NOERROR);
  EXPECT_DOUBLE_EQ(v, 6.0);
}

// The controller reports its output in the exponent its mode register holds, down to the format's
// finest, 2^-16; the reading must follow whichever is in force.
TEST_F(EcDriver, OutputVoltageFollowsTheExponentInForce) {
  for (const char* mode : {"0x18", "0x17", "0x14", "0x10"}) {
    SCOPED_TRACE(std::string("mode ") + mode);
    poke("qvec.reg.0x98", mode);
    poke("qvec.voltage.12", "0.75");
    double v = 0;
    ASSERT_EQ(ZEB_HWM_Voltage(12, &v), NOERROR);
    EXPECT_NEAR(v, 0.75, 1.0 / 256);
  }
}

TEST_F(EcDriver, PlausibleReadingsInTheirUnits) {
  int32_t rpm = 0;
  double v = 0, t = 0;
  ASSERT_EQ(ZEB_HWM_GetFanSpeed(7, &rpm), NOERROR);
  EXPECT_NEAR(rpm, 3200, 2);
  ASSERT_EQ(ZEB_HWM_Voltage(11, &v), NOERROR);  // the input, from the mains
  EXPECT_NEAR(v, 230.5, 0.01);
  ASSERT_EQ(ZEB_HWM_Voltage(12, &v), NOERROR);  // the output
  EXPECT_NEAR(v, 12.06, 0.01);
  ASSERT_EQ(ZEB_HWM_Temperature(5, &t), NOERROR);
  EXPECT_NEAR(t, 44.25, 0.01);
  poke("qvec.temp.a", "51.5");
  ASSERT_EQ(ZEB_HWM_Temperature(320, &t), NOERROR);
  EXPECT_NEAR(t, 51.5, 0.01);
}

TEST_F(EcDriver, ZeroReadingsMeanNoDevice) {
  set_pair("0x90", "0x91", "0x00", "0x00");
  set_pair("0x92", "0x93", "0x00", "0x00");
  int32_t rpm = -1;
  double t = -1;
  EXPECT_EQ(ZEB_HWM_GetFanSpeed(7, &rpm), DEVICE_NOT_FOUND);
  EXPECT_EQ(ZEB_HWM_Temperature(4, &t), DEVICE_NOT_FOUND);
  EXPECT_EQ(rpm, -1);
}

TEST_F(EcDriver, ChannelsOutsideTheControllerAreRefused) {
  double t = 0;
  int32_t rpm = 0;
  BoardContext& psu = *state().primary.secondary;
  state().current = &psu;
  EXPECT_EQ(ec_driver_temperature(psu, 2, &t), NOT_SUPPORT);
  EXPECT_EQ(ec_driver_temperature(psu, 6, &t), INVALID_PARAMETER);
  EXPECT_EQ(ec_driver_fan_speed(psu, 3, &rpm), NOT_SUPPORT);
  EXPECT_EQ(ec_driver_fan_speed(psu, 9, &rpm), INVALID_PARAMETER);
  EXPECT_EQ(ec_driver_voltage(psu, 10, &t), INVALID_PARAMETER);
}

TEST_F(EcDriver, EveryOperationReleasesWhatItAcquired) {
  const int before = std::stoi(peek("qvec.acquires"));
  int32_t rpm = 0;
  double v = 0;
  ASSERT_EQ(ZEB_HWM_GetFanSpeed(7, &rpm), NOERROR);
  ASSERT_EQ(ZEB_HWM_Voltage(11, &v), NOERROR);
  BoardContext& psu = *state().primary.secondary;
  EXPECT_EQ(ec_driver_temperature(psu, 6, &v), INVALID_PARAMETER);  // refused after the acquire
  EXPECT_EQ(std::stoi(peek("qvec.acquires")), before + 3);
  EXPECT_EQ(peek("qvec.acquires"), peek("qvec.releases"));
  EXPECT_EQ(peek("qvec.held"), "0");
}

TEST_F(EcDriver, RefusedAcquireIsDriverNotLoaded) {
  poke("qvec.fault.acquire", "1");
  int32_t rpm = 0;
  char text[32] = {};
  EXPECT_EQ(ZEB_HWM_GetFanSpeed(7, &rpm), DRIVER_NOT_LOADED);
  EXPECT_EQ(ZEB_Board_GetECInfo(128, text), DRIVER_NOT_LOADED);
}

TEST_F(EcDriver, SecondEcInfoIsTheControllerVersion) {
  char text[32] = {};
  ASSERT_EQ(ZEB_Board_GetECInfo(128, text), NOERROR);
  EXPECT_STREQ(text, "R01.E05 (03/21/2024)");
}

TEST(EcDriverAbsent, InitSucceedsPrintsBothMessagesOnStandardErrorAndThePowerSupplyIsUnsupported) {
  sim::reset(row_with_id(kPowerSupplyBoard).product_prefix);
  ASSERT_TRUE(sim::set("qvec.fault.absent", "1"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int32_t status = ZEB_API_Init();
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // diagnostics stay out of a program's output
  ASSERT_EQ(status, NOERROR);
  EXPECT_NE(out.find("Load QVEC driver failed - 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ZEB will not support QVEC related function\n"), std::string::npos) << out;
  int32_t rpm = 0;
  double v = 0;
  EXPECT_EQ(ZEB_HWM_GetFanSpeed(7, &rpm), NOT_SUPPORT);
  EXPECT_EQ(ZEB_HWM_Voltage(11, &v), NOT_SUPPORT);
  EXPECT_EQ(ZEB_HWM_Voltage(4, &v), NOERROR);  // the EC's own channels still answer
}

}  // namespace
