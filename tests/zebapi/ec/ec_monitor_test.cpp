// SPDX-License-Identifier: MIT
// Sensors, fans and the smart fan of the embedded controller, through the hardware-monitor exports.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "backends/ec/ec_sensors.h"
#include "backends/ec/thermistor_table.h"
#include "core/state.h"
#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using sim::Access;
using sim::TraceEntry;
using zebtest::boot;
using zebtest::port_trace;
using zebtest::row_with_id;

namespace {

using zebtest::poke;

std::vector<TraceEntry> writes_only(const std::vector<TraceEntry>& trace) {
  std::vector<TraceEntry> out;
  for (const TraceEntry& e : trace)
    if (e.kind == Access::PortWrite) out.push_back(e);
  return out;
}

class EcMonitor : public ::testing::Test {
 protected:
  void start(int board_id) {
    ASSERT_EQ(boot(row_with_id(board_id)), NOERROR);
    sim::trace_enable(true);
    sim::trace_clear();
  }
  void TearDown() override { sim::trace_enable(false); }
};

TEST_F(EcMonitor, VoltageFourReadsHighByteFirstThroughItsDivider) {
  start(112);  // common profile: voltage 4 at EC RAM 0x31/0x30, divider 56/10
  poke("ec.ram.0x31", "0x01");
  poke("ec.ram.0x30", "0x00");
  sim::trace_clear();
  double v = 0;
  ASSERT_EQ(ZEB_HWM_Voltage(4, &v), NOERROR);
  EXPECT_NEAR(v, 4.954839, 1e-6);
  EXPECT_EQ(port_trace(), (std::vector<TraceEntry>{{Access::PortRead, 0xE331, 1, 0x01, true},
                                                   {Access::PortRead, 0xE330, 1, 0x00, true}}));
}

TEST_F(EcMonitor, CountScaledVoltagesAndCurrentsOfTheSecondEc) {
  start(95);  // voltages 13 to 17 and currents 2 to 5 are wired to the second EC (window 0x6300)
  poke("ec2.ram.0x65", "0x03");  // voltage 13, raw 1000
  poke("ec2.ram.0x64", "0xE8");
  poke("ec2.ram.0x5B", "0x03");  // voltage 17, raw 1000
  poke("ec2.ram.0x5A", "0xE8");
  double v = 0;
  ASSERT_EQ(ZEB_HWM_Voltage(13, &v), NOERROR);
  EXPECT_DOUBLE_EQ(v, 1.25);
  ASSERT_EQ(ZEB_HWM_Voltage(17, &v), NOERROR);
  EXPECT_DOUBLE_EQ(v, 1.476);

  poke("ec2.ram.0x67", "0x07");  // current 2, raw 2000: milliamperes
  poke("ec2.ram.0x66", "0xD0");
  double a = -1;
  ASSERT_EQ(ZEB_HWM_Current(2, &a), NOERROR);
  EXPECT_DOUBLE_EQ(a, 2.0);
  poke("ec2.ram.0x67", "0x80");  // the EC marks the reading invalid
  ASSERT_EQ(ZEB_HWM_Current(2, &a), NOERROR);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(ZEB_HWM_Current(0, &a), NOT_SUPPORT);  // current 0 stays on the first EC, which has none
  EXPECT_EQ(ZEB_HWM_Current(6, &a), NOT_SUPPORT);  // current 6 reads the next block's mode: the first EC
  EXPECT_EQ(ZEB_HWM_Current(7, &a), INVALID_PARAMETER);
}

TEST_F(EcMonitor, ChannelsTheEcDoesNotHave) {
  start(112);
  double v = 0;
  int32_t rpm = 0;
  const struct {
    const char* what;
    int32_t status;
    int32_t expected;
  } cases[] = {
      {"voltage 7 (never wired)", ZEB_HWM_Voltage(7, &v), NOT_SUPPORT},
      {"voltage 5 (absent)", ZEB_HWM_Voltage(5, &v), NOT_SUPPORT},
      {"voltage 18 (beyond the EC)", ZEB_HWM_Voltage(18, &v), INVALID_PARAMETER},
      {"temperature 2", ZEB_HWM_Temperature(2, &v), NOT_SUPPORT},
      {"fan 2 (unused number)", ZEB_HWM_GetFanSpeed(2, &rpm), NOT_SUPPORT},
      {"fan 11 (unused number)", ZEB_HWM_GetFanSpeed(11, &rpm), NOT_SUPPORT},
      {"fan 10 (beyond the EC)", ZEB_HWM_GetFanSpeed(10, &rpm), INVALID_PARAMETER},
      {"fan 12 (beyond the EC)", ZEB_HWM_GetFanSpeed(12, &rpm), INVALID_PARAMETER},
      {"fan 3 (no register)", ZEB_HWM_GetFanSpeed(3, &rpm), NOT_SUPPORT},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
  EXPECT_TRUE(port_trace().empty());
}

// Every voltage channel's status and reading.
std::vector<std::pair<int32_t, double>> voltage_readings() {
  std::vector<std::pair<int32_t, double>> out;
  for (int32_t channel = 0; channel < 18; ++channel) {
    double v = 0;
    const int32_t status = ZEB_HWM_Voltage(channel, &v);
    out.emplace_back(status, v);
  }
  return out;
}

// Board 76's GPIO sets 2 and 3 use EC RAM 0x30 to 0x33, where the common profile reads voltages 4 and 1:
// the board's wiring wins. Those channels are not fitted there (nor can the simulator set them), every
// set round-trips, and writing GPIO moves no reading.
TEST_F(EcMonitor, GpioOwnsTheRegistersTheCommonVoltagesWouldRead) {
  start(76);
  double v = 0;
  for (int32_t channel : {1, 4}) {
    EXPECT_EQ(ZEB_HWM_Voltage(channel, &v), NOT_SUPPORT) << "voltage " << channel;
    EXPECT_FALSE(sim::set("ec.voltage." + std::to_string(channel), "1.0")) << "voltage " << channel;
  }
  const auto before = voltage_readings();
  for (int32_t set = 1; set <= 5; ++set) {
    ZEB_GPIO_SetDirection(set, 0x00);  // sets 4 and 5 have no direction register: NOT_SUPPORT
    for (uint8_t levels : {0x5A, 0xA5}) {
      ASSERT_EQ(ZEB_GPIO_Write(set, levels), NOERROR);
      uint8_t back = 0;
      ASSERT_EQ(ZEB_GPIO_Read(set, &back), NOERROR);
      EXPECT_EQ(back, levels) << "set " << set;
    }
  }
  EXPECT_EQ(voltage_readings(), before) << "a GPIO write moved a voltage reading";
}

TEST_F(EcMonitor, TemperaturesFromEcRam) {
  start(112);
  poke("ec.ram.0x00", "52");  // CPU
  poke("ec.ram.0x03", "33");  // temperature 0: the high register alone holds degrees
  double t = 0;
  ASSERT_EQ(ZEB_HWM_CPUTemperature(0, &t), NOERROR);
  EXPECT_EQ(t, 52.0);
  ASSERT_EQ(ZEB_HWM_SysTemperature(&t), NOERROR);
  EXPECT_EQ(t, 33.0);

  poke("ec.ram.0x03", "0");  // an unconnected sensor reads 0: handed out, and refused
  t = 99;
  EXPECT_EQ(ZEB_HWM_Temperature(0, &t), NOT_SUPPORT);
  EXPECT_EQ(t, 0.0);
}

TEST_F(EcMonitor, FanDutySwitchesTheSlotToManualKeepingTheEcBits) {
  start(112);
  poke("ec.ram.0x16", "0xA1");
  sim::trace_clear();
  ASSERT_EQ(ZEB_HWM_SetFanSpeed(0, 60), NOERROR);
  EXPECT_EQ(port_trace(), (std::vector<TraceEntry>{{Access::PortRead, 0xE316, 1, 0xA1, true},
                                                   {Access::PortWrite, 0xE316, 1, 0xA7, true},
                                                   {Access::PortWrite, 0xE317, 1, 60, true}}));
  EXPECT_EQ(ZEB_HWM_SetFanSpeed(1, 60), NOT_SUPPORT);  // slot 1 has no control registers here
  EXPECT_EQ(ZEB_HWM_SetFanSpeed(10, 60), INVALID_PARAMETER);
}

TEST_F(EcMonitor, SmartFanConfigWithoutExtraWritesModeAndBothPoints) {
  start(82);  // common profile with the smart fan
  poke("ec.ram.0x16", "0x87");
  sim::trace_clear();
  ASSERT_EQ(ZEB_EC_SMF_Config(45, 70, -1), NOERROR);
  EXPECT_EQ(writes_only(port_trace()), (std::vector<TraceEntry>{{Access::PortWrite, 0xE316, 1, 0x81, true},
                                                                {Access::PortWrite, 0xE317, 1, 45, true},
                                                                {Access::PortWrite, 0xE318, 1, 70, true}}));
  ASSERT_EQ(ZEB_EC_SMF_Config(45, 70, 9), NOERROR);
  EXPECT_EQ(sim::get("ec.ram.0x19"), "0x09");

  int32_t enabled = -1, low = 0, high = 0, extra = 0;
  ASSERT_EQ(ZEB_EC_SMF_GetConfig(&enabled, &low, &high, &extra), NOERROR);
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(low, 45);
  EXPECT_EQ(high, 70);
  EXPECT_EQ(extra, 9);
  ASSERT_EQ(ZEB_EC_SMF_Disable(), NOERROR);
  EXPECT_EQ(sim::get("ec.ram.0x16"), "0x80");
  ASSERT_EQ(ZEB_EC_SMF_GetConfig(&enabled, &low, &high, &extra), NOERROR);
  EXPECT_EQ(enabled, 0);
  ASSERT_EQ(ZEB_EC_SMF_Enable(), NOERROR);
  EXPECT_EQ(sim::get("ec.ram.0x16"), "0x81");
}

TEST_F(EcMonitor, SmartFanPointsTheRegistersCannotHoldAreRefusedWithoutAWrite) {
  start(82);
  const int32_t duties[4] = {30, 100, 0, 0};
  const int32_t too_hot[4] = {40, 256, 0, 0};
  const int32_t below_zero[4] = {-1, 70, 0, 0};
  const int32_t ok[4] = {40, 70, 0, 0};
  const int32_t too_much[4] = {101, 100, 0, 0};
  sim::trace_clear();
  EXPECT_EQ(ZEB_EC_SMF_Config(300, 70, -1), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_EC_SMF_Config(40, 256, -1), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_HWM_SetSmartfan(0, 1, too_hot, duties, -1), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_HWM_SetSmartfan(0, 1, below_zero, duties, -1), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_HWM_SetSmartfan(0, 1, ok, too_much, -1), INVALID_PARAMETER);
  EXPECT_TRUE(writes_only(port_trace()).empty());

  EXPECT_EQ(ZEB_EC_SMF_Config(0, 255, -1), NOERROR);  // the limits themselves fit
}

TEST_F(EcMonitor, SmartFanExportsNeedTheEcSmartFan) {
  start(112);  // no smart fan on this board
  int32_t v = 0;
  EXPECT_EQ(ZEB_EC_SMF_GetConfig(&v, &v, &v, &v), NOT_SUPPORT);
  EXPECT_EQ(ZEB_EC_SMF_Config(40, 70, -1), NOT_SUPPORT);
  EXPECT_EQ(ZEB_EC_SMF_Enable(), NOT_SUPPORT);
  EXPECT_EQ(ZEB_EC_SMF_Disable(), NOT_SUPPORT);
  EXPECT_TRUE(port_trace().empty());
}

// A divider whose bottom resistor is 0 means the input is not divided, not a division by zero.
TEST_F(EcMonitor, DividerWithoutBottomResistorIsNoDivider) {
  start(112);
  poke("ec.ram.0x31", "0x01");
  poke("ec.ram.0x30", "0x00");
  ec_map(state().primary).ec_voltage_divider[4] = {56, 0};
  double v = 0;
  ASSERT_EQ(ZEB_HWM_Voltage(4, &v), NOERROR);
  EXPECT_NEAR(v, 256 / 1023.0 * 3, 1e-12);
}

TEST_F(EcMonitor, TriggeredChannelStartsWaitsAndReleasesTheConversion) {
  start(116);  // voltage 6 at 0x31/0x30, divider 10/10
  ASSERT_TRUE(sim::set("ec.voltage.6", "3.0"));
  sim::trace_clear();
  double v = 0;
  ASSERT_EQ(ZEB_HWM_Voltage(6, &v), NOERROR);
  EXPECT_NEAR(v, 3.0, 3.0 / 1023 * 2);
  const std::vector<TraceEntry> writes = writes_only(port_trace());
  EXPECT_EQ(writes, (std::vector<TraceEntry>{{Access::PortWrite, 0xE335, 1, 8, true},
                                             {Access::PortWrite, 0xE335, 1, 0, true}}));
  EXPECT_GT(port_trace().size(), 4u);  // the first polls found the conversion still running
}

class EcThermistor : public EcMonitor {
 protected:
  void SetUp() override { start(6); }  // indirect access: temperature 0 is the thermistor at 0x32D/0x32E
  int32_t read_raw(uint32_t raw, double* t) {
    sim::set("ec.reg.0x32D", std::to_string(raw >> 8));
    sim::set("ec.reg.0x32E", std::to_string(raw & 0xFF));
    return ZEB_HWM_Temperature(0, t);
  }
};

TEST_F(EcThermistor, InterpolatesWithinTheBracketingRow) {
  EXPECT_NEAR(thermistor_celsius_at(14.0), 17 + 0.4 * (13.86 - 14.0) / (13.86 - 13.68), 1e-12);
  EXPECT_NEAR(thermistor_celsius_at(14.0), 16.69, 0.005);
  double t = 0;
  ASSERT_EQ(read_raw(995, &t), NOERROR);  // R = 14.01 kOhm
  EXPECT_NEAR(t, 16.66, 0.01);
}

TEST_F(EcThermistor, HotterThanTheTableSaturatesAtItsTop) {
  const double last_lower = kThermistorTable[kThermistorRows - 1].lower;
  EXPECT_EQ(thermistor_celsius_at(last_lower), 94.0);
  EXPECT_EQ(thermistor_celsius_at(0.0), 94.0);
  EXPECT_LT(thermistor_celsius_at(last_lower + 0.001), 94.0);
  double t = 0;
  ASSERT_EQ(read_raw(0, &t), NOERROR);
  EXPECT_EQ(t, 94.0);
}

TEST_F(EcThermistor, ValuesNoTenBitConverterGivesAreReadErrors) {
  double t = -1;
  ASSERT_EQ(read_raw(1023, &t), NOERROR);  // full scale: 15 kOhm, just inside the first row
  EXPECT_GT(t, 14.6);
  t = -1;
  EXPECT_EQ(read_raw(1024, &t), READ_ERROR);
  EXPECT_EQ(read_raw(0xFFFF, &t), READ_ERROR);
  EXPECT_EQ(t, -1);
}

TEST_F(EcThermistor, IndirectBoardsRefuseFanSpeedAndVoltageTwo) {
  int32_t rpm = 0;
  double v = 0;
  EXPECT_EQ(ZEB_HWM_GetFanSpeed(0, &rpm), NOT_SUPPORT);
  EXPECT_EQ(ZEB_HWM_Voltage(2, &v), NOT_SUPPORT);
  ASSERT_EQ(ZEB_HWM_Voltage(1, &v), NOERROR);  // through EC-internal registers
  EXPECT_GT(v, 0.0);
}

}  // namespace
