// SPDX-License-Identifier: MIT
// Type-1 Super I/O boards: configuration, GPIO pins, watchdog and backlight step on the simulated chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "backends/sio1/sio1_backend.h"
#include "backends/sio1/sio1_board_data.h"
#include "backends/sio1/sio1_chip.h"
#include "core/board_table.h"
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

class Sio1 : public ::testing::Test {
 protected:
  void start(int board_id) {
    ASSERT_EQ(boot(row_with_id(board_id)), NOERROR);
    sim::trace_enable(true);
    sim::trace_clear();
  }
  void TearDown() override { sim::trace_enable(false); }
};

// --- Every type-1 board of the table ---

std::vector<const BoardRow*> type1_rows() {
  std::vector<const BoardRow*> rows;
  for (const BoardRow& r : board_table())
    if (r[col::kBackendType] == kSuperIo1) rows.push_back(&r);
  return rows;
}

// The layout the board data describes: pins of set 1 in entries 0..7, of set 2 in 8..15; the expander
// boards have their one set of eight on the SMBus instead.
std::vector<int32_t> expected_layout(const BoardRow& row) {
  if (row[col::kGpioSource] == kRouteExpander) return {8};
  const Sio1Board* b = sio1_board(row[col::kBoardId]);
  std::vector<int32_t> sets(2, 0);
  for (int e = 0; e < 16; ++e)
    if (b->pin_code[e] < 0xF0) ++sets[e / 8];
  if (sets[1] == 0) sets.pop_back();
  if (sets[0] == 0) sets.clear();
  return sets;
}

class Sio1EveryBoard : public ::testing::TestWithParam<const BoardRow*> {
 protected:
  void SetUp() override { ASSERT_EQ(boot(*GetParam()), NOERROR); }
  // Where the simulator drives the levels on the input pins of a set.
  std::string input_levels_key(int32_t set) const {
    if ((*GetParam())[col::kGpioSource] == kRouteExpander) return "smbus.dev.0x40.input";
    return "sio1.gpio.input." + std::to_string(set);
  }
};

TEST_P(Sio1EveryBoard, InitialisesWithTheLayoutOfItsBoardData) {
  ASSERT_NE(sio1_board((*GetParam())[col::kBoardId]), nullptr);
  const std::vector<int32_t> want = expected_layout(*GetParam());
  int32_t sets = -1;
  ASSERT_EQ(ZEB_GPIO_TotalSet(&sets), NOERROR);
  ASSERT_EQ(sets, static_cast<int32_t>(want.size()));
  for (int32_t s = 1; s <= sets; ++s) {
    int32_t pins = -1;
    ASSERT_EQ(ZEB_GPIO_TotalNumber(s, &pins), NOERROR);
    EXPECT_EQ(pins, want[s - 1]) << "set " << s;
  }
  // The same again after a second initialisation.
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  int32_t again = -1;
  ASSERT_EQ(ZEB_GPIO_TotalSet(&again), NOERROR);
  EXPECT_EQ(again, sets);
}

TEST_P(Sio1EveryBoard, EveryPinRoundTripsAsOutputAndAsInput) {
  const std::vector<int32_t> layout = expected_layout(*GetParam());
  for (int32_t set = 1; set <= static_cast<int32_t>(layout.size()); ++set) {
    for (uint32_t pin = 1; pin <= static_cast<uint32_t>(layout[set - 1]); ++pin) {
      SCOPED_TRACE("set " + std::to_string(set) + " pin " + std::to_string(pin));
      uint8_t v = 9;
      ASSERT_EQ(ZEB_GPIO_SetPinDirection(set, pin, 0), NOERROR);
      ASSERT_EQ(ZEB_GPIO_ReadPinDirection(set, pin, &v), NOERROR);
      EXPECT_EQ(v, 0);
      for (uint8_t level : {1, 0}) {
        ASSERT_EQ(ZEB_GPIO_WritePin(set, pin, level), NOERROR);
        ASSERT_EQ(ZEB_GPIO_ReadPin(set, pin, &v), NOERROR);
        EXPECT_EQ(v, level);
      }
      ASSERT_EQ(ZEB_GPIO_SetPinDirection(set, pin, 1), NOERROR);
      ASSERT_EQ(ZEB_GPIO_ReadPinDirection(set, pin, &v), NOERROR);
      EXPECT_EQ(v, 1);
      const std::string key = input_levels_key(set);
      for (uint8_t level : {1, 0}) {
        ASSERT_TRUE(sim::set(key, level ? "0xFF" : "0x00"));
        ASSERT_EQ(ZEB_GPIO_ReadPin(set, pin, &v), NOERROR);
        EXPECT_EQ(v, level);
      }
    }
  }
}

std::string hex_byte(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", v);
  return text;
}

// Configuration clears the inversion of the groups it uses, except with the grouped pin table
// (variants 0 and 5), which configures by activation alone: there the group's polarity is the board's
// and a ZEB_API_Init leaves it as it found it.
TEST_P(Sio1EveryBoard, ConfigurationClearsTheInversionOnlyWhereThePinTableDoes) {
  const BoardRow& row = *GetParam();
  const Sio1Board* board = sio1_board(row[col::kBoardId]);
  const int32_t variant = row[col::kVariant];
  const Sio1GpioGroup* group = sio1_gpio_group(variant, board->pin_code[0]);
  if (row[col::kGpioSource] == kRouteExpander || group == nullptr) GTEST_SKIP() << "no GPIO on the chip";
  const std::string inversion = "sio1.ldn." + std::to_string(group->ldn) + "." + hex_byte(group->inv_reg);
  ASSERT_TRUE(sim::set(inversion, "0xA5"));  // as the board's firmware or another program left it
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  const bool grouped = variant == 0 || variant == 5;
  EXPECT_EQ(sim::get(inversion), grouped ? "0xA5" : "0x00") << "variant " << variant;
}

TEST_P(Sio1EveryBoard, WatchdogArmsRearmsStopsAndResetsTheBoardWhenLeftArmed) {
  ASSERT_EQ(ZEB_WDT_SetConfig(0, 5), NOERROR);
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  EXPECT_EQ(ZEB_WDT_Available(), NOERROR);
  EXPECT_EQ(sim::get("sio1.wdt.armed"), "1");
  sim::advance_us(4'000'000);
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);  // re-armed with the full time-out
  sim::advance_us(4'000'000);
  EXPECT_EQ(sim::get("sio1.wdt.resets"), "0");
  ASSERT_EQ(ZEB_WDT_Disable(), NOERROR);
  EXPECT_EQ(sim::get("sio1.wdt.armed"), "0");
  EXPECT_EQ(ZEB_WDT_Available(), NOT_READY);

  const std::string boots = *sim::get("sio1.boot_counter");
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  sim::advance_us(5'100'000);
  EXPECT_EQ(sim::get("sio1.wdt.resets"), "1");
  EXPECT_EQ(sim::get("sio1.boot_counter"), std::to_string(std::stoi(boots) + 1));
}

std::string board_name(const ::testing::TestParamInfo<const BoardRow*>& info) {
  std::string name = info.param->product_prefix;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(TypeOneBoards, Sio1EveryBoard, ::testing::ValuesIn(type1_rows()), board_name);

// --- Register sequences ---

// The grouped layout of variants 0 and 5, which no board uses in full: group g on logical device 7, its
// activation bit 1 << g, direction register 0xE0 + 4g and data register 0xE1 + 4g.
TEST(Sio1GroupedLayout, EveryGroupSitsFourRegistersAfterThePreviousOne) {
  for (int variant : {0, 5}) {
    for (int g = 0; g < kSio1Groups; ++g) {
      SCOPED_TRACE("variant " + std::to_string(variant) + " group " + std::to_string(g));
      const Sio1GpioGroup& group = kSio1GpioGroups[variant][g];
      EXPECT_EQ(group.ldn, 7);
      EXPECT_EQ(group.act_mask, 1 << g);
      EXPECT_EQ(group.dir_reg, 0xE0 + 4 * g);
      EXPECT_EQ(group.data_reg, 0xE1 + 4 * g);
    }
  }
}

TEST_F(Sio1, EnteringConfigurationModeIsTheKeyTwiceAndLeavingIs0xAA) {
  start(4);
  EXPECT_EQ(sim::get("sio1.config_mode"), "0");
  uint8_t v = 0;
  ASSERT_EQ(ZEB_GPIO_ReadPinDirection(1, 1, &v), NOERROR);
  const Trace t = port_trace();
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(Trace(t.begin(), t.begin() + 2), enter());
  EXPECT_EQ(t.back(), W(0x2E, 0xAA));
  EXPECT_EQ(sim::get("sio1.config_mode"), "0");
}

TEST_F(Sio1, TheLockedChipIgnoresItsDataPort) {
  start(4);
  const std::string before = *sim::get("sio1.ldn.9.0xF1");
  ASSERT_EQ(ZEB_Write_IO_Byte(0x2E, 0x07), NOERROR);
  ASSERT_EQ(ZEB_Write_IO_Byte(0x2F, 0x09), NOERROR);
  ASSERT_EQ(ZEB_Write_IO_Byte(0x2E, 0xF1), NOERROR);
  ASSERT_EQ(ZEB_Write_IO_Byte(0x2F, 0x55), NOERROR);
  uint8_t v = 0;
  ASSERT_EQ(ZEB_Read_IO_Byte(0x2F, &v), NOERROR);
  EXPECT_EQ(v, 0xFF);
  EXPECT_EQ(sim::get("sio1.ldn.9.0xF1"), before);
}

// One pin write per variant: read-modify-write of the data register on the pin's logical device,
// between the key and 0xAA.
struct PinWrite {
  int board;
  int32_t set;
  uint32_t pin;
  uint8_t ldn, data_reg, mask;
  uint16_t port;
};

class Sio1PinWrite : public Sio1, public ::testing::WithParamInterface<PinWrite> {};

TEST_P(Sio1PinWrite, IsOneReadModifyWriteOfTheDataRegister) {
  const PinWrite& c = GetParam();
  start(c.board);
  const std::string key = "sio1.ldn." + std::to_string(c.ldn) + "." + std::to_string(c.data_reg);
  ASSERT_TRUE(sim::set(key, "0x00"));
  // Every pin of the group an output, so that the data register reads back its latch alone.
  ASSERT_TRUE(sim::set("sio1.ldn." + std::to_string(c.ldn) + "." + std::to_string(c.data_reg - 1), "0x00"));
  sim::trace_clear();
  ASSERT_EQ(ZEB_GPIO_WritePin(c.set, c.pin, 1), NOERROR);
  EXPECT_EQ(port_trace(),
            cat({enter(c.port), cfg_write(0x07, c.ldn, c.port), cfg_read(c.data_reg, 0x00, c.port),
                 cfg_write(c.data_reg, c.mask, c.port), leave(c.port)}));
}

INSTANTIATE_TEST_SUITE_P(OnePerVariant, Sio1PinWrite,
                         ::testing::Values(PinWrite{1, 2, 3, 7, 0xE9, 0x04, 0x2E},   // variant 0, group 2
                                           PinWrite{4, 1, 3, 9, 0xF1, 0x04, 0x2E},   // variant 1, group 3
                                           PinWrite{14, 2, 8, 9, 0xE5, 0x80, 0x2E},  // variant 2, group 2
                                           PinWrite{17, 1, 1, 7, 0xF1, 0x01, 0x2E},  // variant 3, group 1
                                           PinWrite{20, 2, 2, 9, 0xF1, 0x02, 0x2E},  // variant 4, group 3
                                           PinWrite{38, 1, 1, 7, 0xE9, 0x10,
                                                    0x2E},  // variant 5, group 2 bit 4
                                           PinWrite{43, 1, 5, 7, 0xE1, 0x10, 0x4E}));  // at port 0x4E

struct WdtTrigger {
  int board;
  uint32_t unit;
  uint8_t mode_reg, count_reg, mode_before, mode_after;
};

class Sio1WdtTrigger : public Sio1, public ::testing::WithParamInterface<WdtTrigger> {};

TEST_P(Sio1WdtTrigger, SetsTheMinuteBitByTheUnitAndWritesTheCount) {
  const WdtTrigger& c = GetParam();
  start(c.board);
  ASSERT_TRUE(sim::set("sio1.ldn.8." + std::to_string(c.mode_reg), std::to_string(c.mode_before)));
  ASSERT_EQ(ZEB_WDT_SetConfig(c.unit, 3), NOERROR);
  EXPECT_TRUE(port_trace().empty());  // recorded only
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  EXPECT_EQ(port_trace(), cat({enter(), cfg_write(0x07, 0x08), cfg_read(c.mode_reg, c.mode_before),
                               cfg_write(c.mode_reg, c.mode_after), cfg_write(c.count_reg, 3), leave()}));
  sim::trace_clear();
  ASSERT_EQ(ZEB_WDT_Disable(), NOERROR);
  EXPECT_EQ(port_trace(), cat({enter(), cfg_write(0x07, 0x08), cfg_write(c.count_reg, 0), leave()}));
}

INSTANTIATE_TEST_SUITE_P(SecondsAndMinutes, Sio1WdtTrigger,
                         ::testing::Values(WdtTrigger{38, 1, 0xF0, 0xF1, 0x00, 0x08},    // variant 5, minutes
                                           WdtTrigger{1, 0, 0xF0, 0xF1, 0x0C, 0x04},     // variant 0, seconds
                                           WdtTrigger{4, 1, 0xF5, 0xF6, 0x01, 0x09},     // variant 1, minutes
                                           WdtTrigger{19, 0, 0xF5, 0xF6, 0xFF, 0xF7}));  // variant 4, seconds

TEST_F(Sio1, AMinuteWatchdogRunsForMinutes) {
  start(38);
  ASSERT_EQ(ZEB_WDT_SetConfig(1, 2), NOERROR);
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  sim::advance_us(119'000'000);
  EXPECT_EQ(sim::get("sio1.wdt.resets"), "0");
  sim::advance_us(2'000'000);
  EXPECT_EQ(sim::get("sio1.wdt.resets"), "1");
}

TEST_F(Sio1, ConfigurationActivatesTheWatchdogOnlyWhereTheVariantDoes) {
  for (auto [board, activated] :
       {std::pair{1, "0x01"}, {14, "0x01"}, {17, "0x01"}, {38, "0x01"}, {4, "0x00"}, {19, "0x00"}}) {
    ASSERT_EQ(boot(row_with_id(board)), NOERROR);
    EXPECT_EQ(sim::get("sio1.ldn.8.0x30"), activated) << "board " << board;
  }
}

TEST_F(Sio1, ConfigurationClearsTheInversionOfTheGroupsItUses) {
  zeb::platform();
  sim::reset(row_with_id(4).product_prefix);
  ASSERT_TRUE(sim::set("sio1.ldn.9.0xF2", "0xFF"));  // group 3's inversion, as left by someone else
  sio1_config_port() = kSio1Port2E;
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  EXPECT_EQ(sim::get("sio1.ldn.9.0xF2"), "0x00");
  EXPECT_EQ(sim::get("sio1.ldn.9.0x30"), "0x02");  // group 3 activated
  ASSERT_EQ(ZEB_GPIO_SetDirection(1, 0xFF), NOERROR);
  ASSERT_TRUE(sim::set("sio1.gpio.input.1", "0x0F"));
  uint8_t v = 0;
  ASSERT_EQ(ZEB_GPIO_Read(1, &v), NOERROR);
  EXPECT_EQ(v, 0x0F);
}

TEST_F(Sio1, TheConfigurationPortStaysAt4EOnceABoardMovedIt) {
  start(29);
  EXPECT_EQ(sio1_config_port(), kSio1Port4E);
  // Another board in the same process: the port is not moved back.
  sim::reset(row_with_id(4).product_prefix);
  sim::trace_enable(true);
  sim::trace_clear();
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  EXPECT_EQ(sio1_config_port(), kSio1Port4E);
  EXPECT_EQ(port_trace().front(), W(0x4E, 0x87));
  // Board 4's chip answers at 0x2E: looked for at 0x4E it is not there, and its pins say so rather than
  // reading as whatever the empty port gives.
  uint8_t v = 0;
  EXPECT_EQ(ZEB_GPIO_ReadPin(1, 1, &v), DEVICE_NOT_FOUND);
}

TEST_F(Sio1, SetWriteDrivesEveryPinOfTheSet) {
  start(4);
  ASSERT_EQ(ZEB_GPIO_SetDirection(1, 0x00), NOERROR);
  ASSERT_EQ(ZEB_GPIO_Write(1, 0x05), NOERROR);
  EXPECT_EQ(sim::get("sio1.ldn.9.0xF1"), "0x05");
  uint8_t v = 0;
  ASSERT_EQ(ZEB_GPIO_Read(1, &v), NOERROR);
  EXPECT_EQ(v, 0x05);
  ASSERT_EQ(ZEB_GPIO_ReadDirection(1, &v), NOERROR);
  EXPECT_EQ(v, 0x00);
}

TEST_F(Sio1, PinsBeyondTheSetsCountReadZeroAndWriteNothing) {
  start(33);  // one set of six pins
  int32_t pins = 0;
  ASSERT_EQ(ZEB_GPIO_TotalNumber(1, &pins), NOERROR);
  ASSERT_EQ(pins, 6);
  sim::trace_clear();
  ASSERT_EQ(ZEB_GPIO_WritePin(1, 7, 1), NOERROR);
  uint8_t v = 9;
  ASSERT_EQ(ZEB_GPIO_ReadPin(1, 8, &v), NOERROR);
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(port_trace().empty());
}

// Codes without a decode (0x80..0xEF) and group 5 of variants 1 and 3 count as pins but have no
// registers: nothing is written for them, neither at configuration nor later.
struct UndecodedPin {
  int board;  // a board of the variant, whose chip answers
  uint8_t code;
};

class Sio1UndecodedPin : public Sio1, public ::testing::WithParamInterface<UndecodedPin> {};

TEST_P(Sio1UndecodedPin, IsCountedButTouchesNoRegister) {
  start(GetParam().board);
  BoardContext& c = state().primary;
  // The configuration with a decodable pin alone, then with the undecoded one in front of it.
  Sio1Board data = *sio1_board(GetParam().board);
  for (uint8_t& code : data.pin_code) code = kSio1NoPin;
  data.pin_code[1] = 0x30;
  // Read values differ the second time round (the chip keeps what the first run wrote); compare the rest.
  auto accesses = [] {
    Trace t = port_trace();
    for (TraceEntry& e : t)
      if (e.kind == Access::PortRead) e.value = 0;
    return t;
  };
  sio1_configure_with(c, &data);
  const Trace decodable_alone = accesses();
  sim::trace_clear();
  data.pin_code[0] = GetParam().code;
  sio1_configure_with(c, &data);
  EXPECT_EQ(accesses(), decodable_alone);
  EXPECT_EQ(c.gpio_layout[0], 1);
  EXPECT_EQ(c.gpio_layout[1], 2);

  sim::trace_clear();
  uint8_t v = 9;
  ASSERT_EQ(ZEB_GPIO_SetPinDirection(1, 1, 0), NOERROR);
  ASSERT_EQ(ZEB_GPIO_WritePin(1, 1, 1), NOERROR);
  ASSERT_EQ(ZEB_GPIO_ReadPin(1, 1, &v), NOERROR);
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(port_trace().empty());
  ASSERT_EQ(ZEB_GPIO_ReadPinDirection(1, 2, &v), NOERROR);
  EXPECT_FALSE(port_trace().empty());
}

INSTANTIATE_TEST_SUITE_P(Mended, Sio1UndecodedPin,
                         ::testing::Values(UndecodedPin{4, 0x53}, UndecodedPin{17, 0x52},
                                           UndecodedPin{38, 0x80}, UndecodedPin{1, 0xEF},
                                           UndecodedPin{14, 0x93}));

// --- Backlight step ---

TEST_F(Sio1, BacklightStepPulsesTheUpLineAndTheBacklightFollows) {
  start(38);
  uint8_t before = 0, after = 0;
  ASSERT_EQ(ZEB_BLC_Read_Brightness(0, &before), NOERROR);
  ASSERT_TRUE(sim::set("sio1.ldn.7.0xF9", "0x00"));
  ASSERT_TRUE(sim::set("sio1.gpio.group.6", "0x00"));  // nothing else drives the group's pins
  ASSERT_TRUE(sim::set("sio1.ldn.7.0xF8", "0xFF"));
  sim::trace_clear();
  const int64_t t0 = sim::now_ns();
  ASSERT_EQ(ZEB_BLC_Change_Brightness(1), NOERROR);
  EXPECT_GE(sim::now_ns() - t0, 100'000'000);  // the pulse is 100 ms of simulated time
  EXPECT_EQ(port_trace(),
            cat({enter(), cfg_write(0x07, 0x07), cfg_read(0xF8, 0xFF), cfg_write(0xF8, 0xE7),
                 cfg_read(0xF9, 0x00), cfg_write(0xF9, 0x00), cfg_read(0xF9, 0x00), cfg_write(0xF9, 0x10),
                 cfg_read(0xF9, 0x10), cfg_write(0xF9, 0x00), cfg_write(0xF8, 0xFF), leave()}));
  ASSERT_EQ(ZEB_BLC_Read_Brightness(0, &after), NOERROR);
  EXPECT_EQ(after, std::min(before + 10, 100));
  ASSERT_EQ(ZEB_BLC_Change_Brightness(0), NOERROR);
  ASSERT_EQ(ZEB_BLC_Change_Brightness(0), NOERROR);
  ASSERT_EQ(ZEB_BLC_Read_Brightness(0, &after), NOERROR);
  EXPECT_EQ(after, std::min(before + 10, 100) - 20);
  EXPECT_EQ(sim::get("sio1.backlight.steps_down"), "2");
}

TEST_F(Sio1, BacklightStepRefusesAnUnknownDirectionAndBoardsWithoutIt) {
  start(38);
  EXPECT_EQ(ZEB_BLC_Change_Brightness(2), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_BLC_Change_Brightness(-1), INVALID_PARAMETER);
  start(4);
  EXPECT_EQ(ZEB_BLC_Change_Brightness(1), NOT_SUPPORT);
}

}  // namespace
