// SPDX-License-Identifier: MIT
// Every row of the board table on the simulated board: it initialises; every pin of every GPIO set
// (primary, split and secondary sets) round-trips; a watchdog that is available arms, re-arms, stops
// and resets the board when left armed; and no GPIO, watchdog or monitor export answers NOT_SUPPORT
// where the board's row and back-end say the feature exists.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/board_table.h"
#include "core/routing.h"
#include "core/state.h"
#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using zebtest::boot;

namespace {

std::vector<const BoardRow*> all_rows() {
  std::vector<const BoardRow*> rows;
  for (const BoardRow& r : board_table()) rows.push_back(&r);
  return rows;
}

std::string board_name(const ::testing::TestParamInfo<const BoardRow*>& info) {
  std::string name = std::to_string(info.index) + "_" + info.param->product_prefix;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// The simulated chip whose watchdog serves the board, by the serving context's back-end type.
std::string watchdog_model(const BoardContext& c) {
  switch (c.backend_type) {
    case kSuperIo1: return "sio1";
    case kSuperIo2: return "sio2";
    case kChipset4: return "chipset";
    case kSuperIo5: return "sio5";
    default: return "";
  }
}

bool is_ec(const BoardContext* c) {
  return c != nullptr && (c->backend_type == kEc || c->backend_type == kSecondEc);
}

class EveryBoard : public ::testing::TestWithParam<const BoardRow*> {
 protected:
  void SetUp() override { ASSERT_EQ(boot(*GetParam()), NOERROR); }
};

// Pins without registers read 0 whatever is written; a wired output pin reads back its level.
TEST_P(EveryBoard, EveryGpioPinRoundTrips) {
  int32_t sets = 0;
  if (ZEB_GPIO_TotalSet(&sets) != NOERROR) sets = 0;  // no GPIO on this board
  for (int32_t set = 1; set <= sets; ++set) {
    int32_t pins = 0;
    ASSERT_EQ(ZEB_GPIO_TotalNumber(set, &pins), NOERROR);
    for (uint32_t pin = 1; pin <= static_cast<uint32_t>(pins); ++pin) {
      SCOPED_TRACE("set " + std::to_string(set) + " pin " + std::to_string(pin));
      // Only a wired pin reads back as an input; an entry without registers reads 0.
      uint8_t dir = 9, value = 9;
      const int32_t status = ZEB_GPIO_SetPinDirection(set, pin, 1);
      if (status == NOT_SUPPORT && is_ec(route_gpio_set(set).ctx)) continue;  // an EC set of fixed direction
      ASSERT_EQ(status, NOERROR);
      ASSERT_EQ(ZEB_GPIO_ReadPinDirection(set, pin, &dir), NOERROR);
      if (dir != 1) continue;
      ASSERT_EQ(ZEB_GPIO_SetPinDirection(set, pin, 0), NOERROR);
      ASSERT_EQ(ZEB_GPIO_ReadPinDirection(set, pin, &dir), NOERROR);
      EXPECT_EQ(dir, 0);
      for (uint8_t level : {1, 0, 1}) {
        ASSERT_EQ(ZEB_GPIO_WritePin(set, pin, level), NOERROR);
        ASSERT_EQ(ZEB_GPIO_ReadPin(set, pin, &value), NOERROR);
        EXPECT_EQ(value, level);
      }
      uint8_t mask = 0;
      ASSERT_EQ(ZEB_GPIO_Read(set, &mask), NOERROR);
      EXPECT_EQ((mask >> (pin - 1)) & 1, 1);
      ASSERT_EQ(ZEB_GPIO_SetPinDirection(set, pin, 1), NOERROR);
      ASSERT_EQ(ZEB_GPIO_ReadPinDirection(set, pin, &dir), NOERROR);
      EXPECT_EQ(dir, 1);
      ASSERT_EQ(ZEB_GPIO_ReadDirection(set, &mask), NOERROR);
      EXPECT_EQ((mask >> (pin - 1)) & 1, 1);
    }
  }
}

TEST_P(EveryBoard, AvailableWatchdogArmsStopsAndResetsTheBoard) {
  if (state().primary.avail_wdt == 0) {
    EXPECT_EQ(ZEB_WDT_Trigger(), NOT_SUPPORT);
    return;
  }
  const BoardContext* serving = context_for_code(state().primary.wdt_source);
  ASSERT_NE(serving, nullptr);
  ASSERT_EQ(ZEB_WDT_SetConfig(0, 5), NOERROR);
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  EXPECT_EQ(ZEB_WDT_Available(), NOERROR);
  sim::advance_us(3'000'000);
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);  // re-armed: the whole time-out again
  sim::advance_us(3'000'000);
  ASSERT_EQ(ZEB_WDT_Disable(), NOERROR);
  EXPECT_EQ(ZEB_WDT_Available(), NOT_READY);
  const std::string model = watchdog_model(*serving);
  if (model.empty()) return;  // the EC's watchdog has its own tests
  EXPECT_EQ(sim::get(model + ".wdt.armed"), "0");
  EXPECT_EQ(sim::get(model + ".wdt.resets"), "0");
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  EXPECT_EQ(sim::get(model + ".wdt.armed"), "1");
  sim::advance_us(5'200'000);
  EXPECT_EQ(sim::get(model + ".wdt.resets"), "1");
}

// The sweep. A feature the board's flags offer must be served: a family slot left empty for a
// back-end type, or a back-end that refuses every channel it was given, shows here. The EC keeps
// its flags when its profile has no input of a kind (and answers direction requests of its fixed
// sets with NOT_SUPPORT), so its monitor channels and set directions are left to its own tests.
TEST_P(EveryBoard, NoOfferedFeatureAnswersNotSupport) {
  const BoardContext& p = state().primary;
  int32_t sets = 0;
  if (ZEB_GPIO_TotalSet(&sets) == NOERROR) {
    for (int32_t set = 1; set <= sets; ++set) {
      uint8_t mask = 0, bit = 0;
      const GpioRoute route = route_gpio_set(set);
      EXPECT_NE(ZEB_GPIO_Read(set, &mask), NOT_SUPPORT) << "set " << set;
      EXPECT_NE(ZEB_GPIO_ReadPin(set, 1, &bit), NOT_SUPPORT) << "set " << set;
      if (is_ec(route.ctx)) continue;
      EXPECT_NE(ZEB_GPIO_ReadDirection(set, &mask), NOT_SUPPORT) << "set " << set;
      EXPECT_NE(ZEB_GPIO_ReadPinDirection(set, 1, &bit), NOT_SUPPORT) << "set " << set;
    }
  } else {
    EXPECT_TRUE(p.avail_gpio == 0 || (p.gpio_source != 0 && p.secondary == nullptr))
        << "GPIO refused on a board that offers it";
  }
  if (p.avail_wdt != 0) {
    EXPECT_EQ(ZEB_WDT_SetConfig(0, 10), NOERROR);
    EXPECT_EQ(ZEB_WDT_Trigger(), NOERROR);
    EXPECT_EQ(ZEB_WDT_Disable(), NOERROR);
  }
  auto any_channel = [](int last, auto read) {
    for (int ch = 0; ch <= last; ++ch)
      if (read(ch) == NOERROR) return true;
    return false;
  };
  double v = 0;
  int32_t rpm = 0;
  // Channel 0 decides where a family goes on most boards; a mixed board is covered channel by channel.
  auto served_by_ec = [](BoardContext* c) { return is_ec(c); };
  if (p.avail_voltage != 0 && !served_by_ec(context_for_voltage(2))) {
    EXPECT_TRUE(any_channel(18, [&](int ch) { return ZEB_HWM_Voltage(ch, &v); })) << "no voltage answers";
  }
  if (p.avail_temperature != 0 && !served_by_ec(context_for_temperature(0))) {
    EXPECT_TRUE(any_channel(7, [&](int ch) { return ZEB_HWM_Temperature(ch, &v); }))
        << "no temperature answers";
  }
  if (p.avail_fan != 0 && !served_by_ec(context_for_fan(0))) {
    EXPECT_TRUE(any_channel(13, [&](int ch) { return ZEB_HWM_GetFanSpeed(ch, &rpm); })) << "no fan answers";
  }
  if (p.avail_cpu_temperature != 0 && !served_by_ec(&state().primary)) {
    EXPECT_NE(ZEB_HWM_CPUTemperature(0, &v), NOT_SUPPORT);
  }
}

INSTANTIATE_TEST_SUITE_P(BoardTable, EveryBoard, ::testing::ValuesIn(all_rows()), board_name);

}  // namespace
