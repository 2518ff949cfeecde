// SPDX-License-Identifier: MIT
// The hardware-monitor family: argument checks, routing between the two contexts, the CPU
// temperature paths and the smart-fan layouts.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/board_table.h"
#include "core/state.h"
#include "cpu/processor.h"
#include "sim/sim_control.h"
#include "smbus/temperature_sensor.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using sim::Access;
using sim::TraceEntry;
using zebtest::boot;
using zebtest::port_trace;
using zebtest::row_where;
using zebtest::row_with_id;

namespace {

class Hwm : public ::testing::Test {
 protected:
  void start(const BoardRow& row) {
    ASSERT_EQ(boot(row), NOERROR);
    sim::trace_enable(true);
    sim::trace_clear();
  }
  void start(int board_id) { start(row_with_id(board_id)); }
  void TearDown() override { sim::trace_enable(false); }
};

const BoardRow& super_io_board() {
  return row_where(
      [](const BoardRow& r) { return r[col::kBackendType] == kSuperIo2 && r[col::kSecondaryType] == 0; });
}

TEST_F(Hwm, ChannelBoundsComeBeforeTheBackEnd) {
  // A type-2 board: what passes the family reaches the chip, which has no voltage input above 17.
  start(super_io_board());
  double v = 0;
  int32_t rpm = 0;
  const struct {
    const char* what;
    int32_t status;
    int32_t expected;
  } cases[] = {
      {"voltage 19", ZEB_HWM_Voltage(19, &v), INVALID_PARAMETER},
      {"voltage 18 reaches the back-end", ZEB_HWM_Voltage(18, &v), INVALID_PARAMETER},
      {"voltage -1", ZEB_HWM_Voltage(-1, &v), INVALID_PARAMETER},
      {"temperature -1", ZEB_HWM_Temperature(-1, &v), INVALID_PARAMETER},
      {"fan -1", ZEB_HWM_GetFanSpeed(-1, &rpm), INVALID_PARAMETER},
      {"fan duty, channel -1", ZEB_HWM_SetFanSpeed(-1, 50), INVALID_PARAMETER},
      {"null output", ZEB_HWM_Voltage(0, nullptr), INVALID_PARAMETER},
      {"temperature 0", ZEB_HWM_Temperature(0, &v), NOERROR},
      {"fan 0", ZEB_HWM_GetFanSpeed(0, &rpm), NOERROR},
      {"CPU number", ZEB_HWM_CPUNumber(), NOT_SUPPORT},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
}

TEST_F(Hwm, DutyIsCheckedOnlyOnceTheServingBackEndHasFans) {
  start(112);
  EXPECT_EQ(ZEB_HWM_SetFanSpeed(0, 101), INVALID_PARAMETER);
  EXPECT_TRUE(port_trace().empty());
  ASSERT_EQ(ZEB_HWM_SetFanSpeed(0, 100), NOERROR);

  start(109);  // the EC of this board has no fans
  EXPECT_EQ(ZEB_HWM_SetFanSpeed(0, 101), NOT_SUPPORT);
  int32_t rpm = 0;
  EXPECT_EQ(ZEB_HWM_GetFanSpeed(0, &rpm), NOT_SUPPORT);
}

TEST_F(Hwm, CpuTemperatureChannels) {
  start(112);
  double t = -1;
  EXPECT_EQ(ZEB_HWM_CPUTemperature(2, &t), NOT_SUPPORT);
  EXPECT_EQ(ZEB_HWM_CPUTemperature(4, &t), NOT_SUPPORT);
  EXPECT_EQ(ZEB_HWM_CPUTemperature(5, &t), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_HWM_CPUTemperature(-1, &t), INVALID_PARAMETER);
  EXPECT_EQ(t, -1);
  ASSERT_EQ(ZEB_HWM_CPUTemperature(1, &t), NOERROR);
  EXPECT_EQ(t, static_cast<double>(processor_temperature()));
  ASSERT_TRUE(sim::set("ec.ram.0x00", "61"));
  ASSERT_EQ(ZEB_HWM_CPUTemperature(0, &t), NOERROR);
  EXPECT_EQ(t, 61);
}

TEST_F(Hwm, ProcessorSensorStandsInForAMissingBoardSensorOnIntelPlatforms) {
  start(39);  // EC without a CPU sensor
  ASSERT_LT(state().primary.platform_code, 1000);
  double t = -1;
  ASSERT_EQ(ZEB_HWM_CPUTemperature(0, &t), NOERROR);
  EXPECT_EQ(t, static_cast<double>(processor_temperature()));

  state().primary.platform_code = kPlatformAmd;
  t = -1;
  EXPECT_EQ(ZEB_HWM_CPUTemperature(0, &t), NOT_SUPPORT);
  EXPECT_EQ(t, -1);
}

TEST_F(Hwm, PlatformElevenEcBoardsReadTheProcessorNotTheEc) {
  start(row_where(
      [](const BoardRow& r) { return r[col::kBackendType] == kEc && r[col::kPlatformCode] == 11; }));
  ASSERT_TRUE(sim::set("ec.ram.0x00", "61"));
  sim::trace_clear();
  double t = -1;
  ASSERT_EQ(ZEB_HWM_CPUTemperature(0, &t), NOERROR);
  EXPECT_EQ(t, static_cast<double>(processor_temperature()));
  EXPECT_TRUE(port_trace().empty());
}

TEST_F(Hwm, SmbusSensorCodeAsksTheSensorAndNothingElse) {
  start(112);
  state().primary.cpu_temperature_source = 1;
  double expected = -1;
  const int32_t expected_status = smbus_cpu_temperature(&expected);
  double t = -1;
  EXPECT_EQ(ZEB_HWM_CPUTemperature(0, &t), expected_status);
  EXPECT_EQ(t, expected);  // no fall-back to the processor, no EC read
}

TEST_F(Hwm, EcSmartFanReportsTheTwoPointLayout) {
  start(82);
  int32_t mode = -1, extra = -1;
  int32_t temperatures[4] = {-7, -7, -7, -7};
  int32_t duties[4] = {-7, -7, -7, -7};
  ASSERT_EQ(ZEB_HWM_GetSmartfan(0, &mode, temperatures, duties, &extra), NOERROR);
  EXPECT_EQ(mode, 1);  // the simulated EC starts in automatic mode
  EXPECT_EQ(duties[1], 100);
  EXPECT_EQ(temperatures[2], -7);  // the curve layout's entries are not the EC's to write
  EXPECT_EQ(duties[3], -7);

  const int32_t set_t[4] = {42, 68, 0, 0};
  const int32_t set_d[4] = {25, 100, 0, 0};
  ASSERT_EQ(ZEB_HWM_SetSmartfan(0, 7, set_t, set_d, 4), NOERROR);  // the mode argument does not matter
  ASSERT_EQ(ZEB_HWM_Smartfan_Disable(0), NOERROR);
  ASSERT_EQ(ZEB_HWM_GetSmartfan(0, &mode, temperatures, duties, &extra), NOERROR);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(temperatures[0], 42);
  EXPECT_EQ(temperatures[1], 68);
  EXPECT_EQ(duties[0], 25);
  EXPECT_EQ(duties[1], 100);
  EXPECT_EQ(extra, 4);
  ASSERT_EQ(ZEB_HWM_Smartfan_Enable(0), NOERROR);
  ASSERT_EQ(ZEB_HWM_GetSmartfan(0, &mode, temperatures, duties, &extra), NOERROR);
  EXPECT_EQ(mode, 1);

  sim::trace_clear();
  const int32_t not_full[4] = {25, 90, 0, 0};
  EXPECT_EQ(ZEB_HWM_SetSmartfan(0, 1, set_t, not_full, -1), INVALID_PARAMETER);
  EXPECT_TRUE(port_trace().empty());
  EXPECT_EQ(ZEB_HWM_Smartfan_Enable(2), INVALID_PARAMETER);  // the EC knows fans 0, 1 and 3
  EXPECT_EQ(ZEB_HWM_GetSmartfan(4, &mode, temperatures, duties, &extra), INVALID_PARAMETER);
}

// Board 65 routes fans 7 and 8 to its dedicated driver, channel by channel; fan duty and smart fan
// look only at the block's mode, which sends them all to the driver.
TEST_F(Hwm, SplitFanRoutesReadPerChannelButControlOnTheSecondary) {
  start(65);
  int32_t rpm = -1;
  EXPECT_EQ(ZEB_HWM_GetFanSpeed(0, &rpm), NOERROR);
  EXPECT_EQ(ZEB_HWM_GetFanSpeed(7, &rpm), NOERROR);  // the power supply's fan A
  sim::trace_clear();
  int32_t mode = 0, extra = 0, t[4] = {}, d[4] = {};
  EXPECT_EQ(ZEB_HWM_SetFanSpeed(0, 50), NOT_SUPPORT);
  EXPECT_EQ(ZEB_HWM_GetSmartfan(0, &mode, t, d, &extra), NOT_SUPPORT);
  EXPECT_EQ(ZEB_HWM_Smartfan_Enable(0), NOT_SUPPORT);
  EXPECT_TRUE(port_trace().empty());  // the EC's fan registers were left alone
}

// Board 95 hands all its fans to the second EC, reached through the window at 0x6300.
TEST_F(Hwm, FanBlockModeSendsEveryFanToTheSecondary) {
  start(95);
  ASSERT_EQ(ZEB_HWM_SetFanSpeed(1, 55), NOERROR);
  const std::vector<TraceEntry> trace = port_trace();
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[1].address, 0x6326u);
  EXPECT_EQ(trace[2], (TraceEntry{Access::PortWrite, 0x6327, 1, 55, true}));
  int32_t rpm = 0;
  EXPECT_EQ(ZEB_HWM_GetFanSpeed(0, &rpm), NOT_SUPPORT);  // the second EC has no fan 0
  ASSERT_EQ(ZEB_HWM_GetFanSpeed(1, &rpm), NOERROR);
}

bool every_export_refuses_before_init() {
  double v = 0;
  int32_t i = 0, a[4] = {};
  return ZEB_HWM_CPUNumber() == INITIAL_ERROR && ZEB_HWM_CPUTemperature(0, &v) == INITIAL_ERROR &&
         ZEB_HWM_SysTemperature(&v) == INITIAL_ERROR && ZEB_HWM_Temperature(0, &v) == INITIAL_ERROR &&
         ZEB_HWM_Voltage(0, &v) == INITIAL_ERROR && ZEB_HWM_Current(0, &v) == INITIAL_ERROR &&
         ZEB_HWM_GetFanSpeed(0, &i) == INITIAL_ERROR && ZEB_HWM_SetFanSpeed(0, 101) == INITIAL_ERROR &&
         ZEB_HWM_GetSmartfan(0, &i, a, a, &i) == INITIAL_ERROR &&
         ZEB_HWM_SetSmartfan(0, 1, a, a, 0) == INITIAL_ERROR && ZEB_HWM_Smartfan_Enable(0) == INITIAL_ERROR &&
         ZEB_HWM_Smartfan_Disable(0) == INITIAL_ERROR &&
         ZEB_EC_SMF_GetConfig(&i, &i, &i, &i) == INITIAL_ERROR &&
         ZEB_EC_SMF_Config(1, 2, 3) == INITIAL_ERROR && ZEB_EC_SMF_Enable() == INITIAL_ERROR &&
         ZEB_EC_SMF_Disable() == INITIAL_ERROR;
}

TEST(HwmBeforeInit, EveryExportAnswersInitialErrorFirst) {
  ASSERT_EQ(boot(row_with_id(82)), NOERROR);
  // In a child made uninitialised, so that this process's library state stays as it is.
  EXPECT_EXIT(
      {
        state().initialised.store(-1);
        // Without exit handlers: the child shares the test folders, which they would remove.
        _exit(every_export_refuses_before_init() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
