// SPDX-License-Identifier: MIT
// Row-to-context copy, flag merge, and how features are routed between the two contexts.
#include <gtest/gtest.h>

#include "core/identify.h"
#include "core/routing.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using zebtest::boot;
using zebtest::row_with_id;

namespace {

// Hands out the address of the context inside the library's own state, so a test can both compare
// pointers with it and change fields through it. Each boot rewrites what lies behind the address,
// so tweak fields after boot, not before.
BoardContext* primary() { return &state().primary; }
BoardContext* second() { return &state().second; }

// In both rows code 3 names the primary's own back end, so the copy stores 0 for it: the CPU
// temperature code on board 84, the GPIO code on board 65. The split code on board 84 names no
// single back end and is kept as it is.
TEST(CopyRow, RoutingCodesEqualToTheBackEndBecomeZero) {
  ASSERT_EQ(boot(row_with_id(84)), NOERROR);  // EC with a type-2 Super I/O, CPU temperature code 3
  EXPECT_EQ(primary()->gpio_source, kRouteSplit);
  EXPECT_EQ(primary()->cpu_temperature_source, 0);
  EXPECT_EQ(primary()->secondary, second());
  EXPECT_EQ(second()->backend_type, kSuperIo2);
  EXPECT_EQ(second()->variant, 1);
  EXPECT_EQ(second()->board_id, 84);
  EXPECT_EQ(second()->is_secondary, 1);

  ASSERT_EQ(boot(row_with_id(65)), NOERROR);  // EC with the dedicated EC driver, GPIO code 3
  EXPECT_EQ(primary()->gpio_source, 0);
  EXPECT_EQ(second()->backend_type, kEcDriver);
}

TEST(CopyRow, BoardWithoutSecondaryHasNone) {
  const BoardRow& plain = zebtest::row_where([](const BoardRow& r) { return r[col::kSecondaryType] == 0; });
  // Board 84 goes first so that a secondary is linked. Without it the null checks below would pass
  // even if a boot left the previous board's link in place.
  ASSERT_EQ(boot(row_with_id(84)), NOERROR);
  ASSERT_EQ(boot(plain), NOERROR);
  EXPECT_EQ(primary()->secondary, nullptr);
  EXPECT_EQ(context_for_code(8), nullptr);
}

struct ChannelCase {
  int board_id;
  const char* family;
  int channel;
  bool on_secondary;
};

// A family other than the first three falls through to temperature, so a misspelt name in the
// table would test the wrong lookup without any error.
BoardContext* route(const ChannelCase& c) {
  std::string f = c.family;
  if (f == "fan") return context_for_fan(c.channel);
  if (f == "voltage") return context_for_voltage(c.channel);
  if (f == "current") return context_for_current(c.channel);
  return context_for_temperature(c.channel);
}

TEST(Routing, ChannelsFollowTheirBlockModeAndEntries) {
  // Worked example for the voltage block of board 84: the leading 7 is the mode, so channel n is
  // decided by the value n + 1 places into the block. Channel 1 finds 3 and stays on the primary,
  // channel 2 finds 2 and goes to the secondary, channel 5 finds 0 and stays on the primary.
  const ChannelCase cases[] = {
      // Board 84: voltage block 7, 3, 3, 2, 2, 2, 0, 2 -> 0, 1 EC; 2..4 Super I/O; 5 EC; 6 Super I/O.
      {84, "voltage", 0, false}, {84, "voltage", 1, false}, {84, "voltage", 2, true},
      {84, "voltage", 4, true},  {84, "voltage", 5, false}, {84, "voltage", 6, true},
      {84, "voltage", 7, false},
      // Fan and temperature blocks in mode 2: every channel on the secondary.
      {84, "fan", 0, true}, {84, "temperature", 0, true}, {84, "temperature", 9, true},
      // Board 65: fans 7, 8 / voltages 11, 12 / temperatures 4, 5 on the driver.
      {65, "fan", 6, false}, {65, "fan", 7, true}, {65, "fan", 8, true}, {65, "fan", 9, false},
      {65, "voltage", 10, false}, {65, "voltage", 11, true}, {65, "voltage", 12, true},
      {65, "temperature", 3, false}, {65, "temperature", 4, true}, {65, "temperature", 5, true},
      // Mode 7 reaches past the block: fans above 13 and temperatures above 7 are the secondary's.
      {65, "fan", 14, true}, {65, "temperature", 8, true},
      // Currents of board 65: voltage-block mode 7, entries from column 41 on are 0.
      {65, "current", 0, false},
  };
  for (const ChannelCase& c : cases) {
    // Each case boots its own board before route() runs, because the lookups read the current
    // contexts.
    ASSERT_EQ(boot(row_with_id(c.board_id)), NOERROR);
    EXPECT_EQ(route(c), c.on_secondary ? second() : primary())
        << "board " << c.board_id << " " << c.family << " " << c.channel;
  }
}

// The expected side is taken from the row, so it follows the table's columns. Fan n reads column 9
// + n, current n column 41 + n and temperature n column 48 + n, which puts the last index of each
// just outside its own block.
TEST(Routing, ModeSevenEntriesRunOnIntoTheNextColumns) {
  ASSERT_EQ(boot(row_with_id(65)), NOERROR);
  const BoardRow& row = row_with_id(65);
  // Fan 13 reads column 22 (the voltage block's mode, 7), current 6 column 47, temperature 7 column 55.
  EXPECT_EQ(context_for_fan(13), row[22] == kEcDriver ? second() : primary());
  EXPECT_EQ(context_for_current(6), row[47] == kEcDriver ? second() : primary());
  EXPECT_EQ(context_for_temperature(7), row[55] == kEcDriver ? second() : primary());
  // The overrun relies on voltage_sources following fan_sources directly in BoardContext. A member
  // placed between them would change what fan 13 reads.
  EXPECT_EQ(&primary()->fan_sources[14], &primary()->voltage_sources[0]);
}

TEST(FlagMerge, SecondaryFlagsAddBitOneOnlyForRoutedFeatures) {
  ASSERT_EQ(boot(row_with_id(84)), NOERROR);  // gpio split, fans/voltages/temperatures routed
  // A copy keeps board 84's routing codes, which decide what is merged, while the flags can be set
  // freely without touching the live context.
  BoardContext p = *primary();
  BoardContext s{};
  p.avail_gpio = 1;
  p.avail_fan = 0;
  p.avail_voltage = 1;
  p.avail_current = 0;
  p.avail_wdt = 1;
  p.avail_speaker = 1;
  p.avail_cpu_temperature = 1;
  p.avail_ec_i2c = 0;
  // With every secondary flag set, a result without bit 1 can only mean that the merge skipped the
  // feature.
  s.avail_gpio = s.avail_fan = s.avail_voltage = s.avail_current = s.avail_wdt = 1;
  s.avail_speaker = s.avail_cpu_temperature = s.avail_ec_i2c = s.avail_smbus = 1;
  p.avail_smbus = 0;
  merge_secondary_flags(p, s);
  // Bit 0 is the primary's flag and bit 1 the secondary's: 1 merged with a set secondary flag
  // gives 1 | 2 = 3, and 0 gives 2.
  EXPECT_EQ(p.avail_gpio, 3);
  EXPECT_EQ(p.avail_fan, 2);
  EXPECT_EQ(p.avail_voltage, 3);
  EXPECT_EQ(p.avail_current, 2);
  EXPECT_EQ(p.avail_wdt, 1) << "watchdog code 0: not merged";
  EXPECT_EQ(p.avail_cpu_temperature, 1) << "CPU temperature code stored as 0: not merged";
  EXPECT_EQ(p.avail_ec_i2c, 0);
  EXPECT_EQ(p.avail_speaker, 1) << "never merged";
  EXPECT_EQ(p.avail_smbus, 0) << "never merged";
}

// In gpio_layout the first element is the number of sets and element n the pin count of set n. The
// layouts are overwritten after boot so that the result does not depend on what the simulated
// chips report.
TEST(GpioLayout, SplitSetsNumberThePrimarysFirst) {
  ASSERT_EQ(boot(row_with_id(84)), NOERROR);
  // One set of 8 pins on the EC, one of 4 on the Super I/O.
  primary()->gpio_layout[0] = 1;
  primary()->gpio_layout[1] = 8;
  second()->gpio_layout[0] = 1;
  second()->gpio_layout[1] = 4;
  primary()->avail_gpio = 1;
  int32_t sets = 0, pins = 0;
  ASSERT_EQ(ZEB_GPIO_TotalSet(&sets), NOERROR);
  EXPECT_EQ(sets, 2);
  const struct {
    int32_t set;
    int32_t status;
    int32_t pins;
  } cases[] = {{0, NOERROR, 1}, {1, NOERROR, 8}, {2, NOERROR, 4}, {3, INVALID_PARAMETER, -1}, {-1, INVALID_PARAMETER, -1}};
  for (const auto& c : cases) {
    // Reset for each case, so that -1 afterwards proves a refused call left the output alone.
    pins = -1;
    EXPECT_EQ(ZEB_GPIO_TotalNumber(c.set, &pins), c.status) << "set " << c.set;
    EXPECT_EQ(pins, c.pins) << "set " << c.set;
  }
  // The primary owns one set, so set 2 overall becomes set 2 - 1 = 1 in the secondary's own
  // numbering.
  GpioRoute r = route_gpio_set(2);
  EXPECT_EQ(r.ctx, second());
  EXPECT_EQ(r.set, 1);
}

// With the flag cleared, set -1 is still an invalid parameter, while set 0, a valid argument, gets
// as far as the flag and is not supported. Swapping the two checks would change the first answer.
TEST(GpioLayout, ArgumentsAreCheckedBeforeTheFlag) {
  ASSERT_EQ(boot(row_with_id(84)), NOERROR);
  primary()->avail_gpio = 0;
  int32_t n = 0;
  EXPECT_EQ(ZEB_GPIO_TotalSet(&n), NOT_SUPPORT);
  EXPECT_EQ(ZEB_GPIO_TotalNumber(-1, &n), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_GPIO_TotalNumber(0, &n), NOT_SUPPORT);
}

TEST(GpioLayout, ExpanderBoardsHaveOneSetOfEightPins) {
  for (int id : {74, 101, 103, 105, 118}) {
    ASSERT_EQ(boot(row_with_id(id)), NOERROR) << id;
    // Checked first so that a change in the table shows up here and not as a wrong set count
    // below.
    ASSERT_EQ(primary()->gpio_source, kRouteExpander) << id;
    int32_t sets = 0, pins = 0;
    ASSERT_EQ(ZEB_GPIO_TotalSet(&sets), NOERROR) << id;
    EXPECT_EQ(sets, 1) << id;
    ASSERT_EQ(ZEB_GPIO_TotalNumber(1, &pins), NOERROR) << id;
    EXPECT_EQ(pins, 8) << id;
    EXPECT_TRUE(route_gpio_set(1).expander);
  }
}

TEST(GpioLayout, RoutedToAMissingSecondaryIsNotSupported) {
  const BoardRow& orphan = zebtest::row_where(
      [](const BoardRow& r) { return r[col::kGpioSource] == kRouteSecondary && r[col::kSecondaryType] == 0; });
  // Boot itself must succeed; the missing secondary only shows when a GPIO call is routed and gets
  // a null context.
  ASSERT_EQ(boot(orphan), NOERROR);
  int32_t n = 0;
  EXPECT_EQ(ZEB_GPIO_TotalSet(&n), NOT_SUPPORT);
  EXPECT_EQ(route_gpio_set(1).ctx, nullptr);
}

// Every board whose GPIO is routed to a secondary it does not have: every GPIO export answers
// NOT_SUPPORT for every set, the pin count too; arguments invalid on any board stay invalid.
TEST(GpioLayout, PinCountOfSetsRoutedToAMissingSecondaryIsNotSupported) {
  int boards = 0;
  for (const BoardRow& row : board_table()) {
    if (row[col::kGpioSource] != kRouteSecondary || row[col::kSecondaryType] != 0) continue;
    ++boards;
    ASSERT_EQ(boot(row), NOERROR) << row.product_prefix;
    const struct {
      int32_t set;
      int32_t status;
    } cases[] = {{0, NOT_SUPPORT}, {1, NOT_SUPPORT}, {2, NOT_SUPPORT}, {8, NOT_SUPPORT},
                 {9, NOT_SUPPORT}, {10, NOT_SUPPORT}, {-1, INVALID_PARAMETER}};
    for (const auto& c : cases) {
      // -5 is no possible pin count, so finding it afterwards shows that neither kind of refusal
      // wrote to the output.
      int32_t pins = -5;
      EXPECT_EQ(ZEB_GPIO_TotalNumber(c.set, &pins), c.status) << row.product_prefix << " set " << c.set;
      EXPECT_EQ(pins, -5) << row.product_prefix << " set " << c.set;
    }
    EXPECT_EQ(ZEB_GPIO_TotalNumber(1, nullptr), INVALID_PARAMETER) << row.product_prefix;
    uint8_t v = 0;
    int32_t sets = 0;
    // The calls run in the order written while the array is initialised, and their answers are
    // compared afterwards, so one wrong status does not keep the other calls from being made.
    const int32_t others[] = {ZEB_GPIO_TotalSet(&sets),          ZEB_GPIO_SetDirection(1, 0),
                              ZEB_GPIO_SetPinDirection(1, 1, 0), ZEB_GPIO_ReadDirection(1, &v),
                              ZEB_GPIO_ReadPinDirection(1, 1, &v), ZEB_GPIO_Read(1, &v),
                              ZEB_GPIO_ReadPin(1, 1, &v),        ZEB_GPIO_Write(1, 0),
                              ZEB_GPIO_WritePin(1, 1, 0)};
    for (int32_t status : others) EXPECT_EQ(status, NOT_SUPPORT) << row.product_prefix;
  }
  // Without this the test would pass with nothing checked if no row matched the filter.
  EXPECT_GE(boards, 1) << "the table has such a board";
}

}  // namespace
