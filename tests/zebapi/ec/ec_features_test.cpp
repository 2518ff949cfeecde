// SPDX-License-Identifier: MIT
// LEDs, button, LAN bypass, hardware configuration and the smart-battery mirror on simulated boards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/ec/ec_access.h"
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

// Checks the exported calls by their effects: the returned status, the simulator's named values
// read with peek, and the port and memory accesses in its trace. A test usually boots a board by
// id through start, puts registers into a known state with poke, calls an export and compares. The
// trace and the library state are shared by the whole process, so tests clear the trace just
// before the calls whose writes they compare. Time passes through sim::advance_us, so time-outs
// and battery drain need no real waiting.
constexpr int kChipsetLedBoard = 116;  // LAN bypass, button, LEDs on chipset pins
constexpr int kEcLedBoard = 117;       // LAN bypass, LEDs on the EC
constexpr int kTwoEcBoard = 95;
constexpr int kBatteryBoard = 112;
constexpr int kChipsetSecondaryBoard = 74;  // EC I2C routed to a chipset secondary

using zebtest::hex;
using zebtest::peek;
using zebtest::poke;

// EC RAM writes through the board's window, as (offset, value).
std::vector<std::pair<int, int>> ram_writes() {
  // Entries keep the order of the trace, so comparing with a list also checks the order of the
  // writes. A write to port 0xE352 comes out as offset 0x52.
  std::vector<std::pair<int, int>> out;
  for (const TraceEntry& e : port_trace())
    if (e.kind == Access::PortWrite && e.address >= 0xE300 && e.address <= 0xE3FF)
      out.emplace_back(static_cast<int>(e.address - 0xE300), static_cast<int>(e.value));
  return out;
}

// There is no SetUp, because the board differs from test to test; a test calls start before the
// exports that need a board.
class Features : public ::testing::Test {
 protected:
  void start(int board_id) {
    ASSERT_EQ(boot(row_with_id(board_id)), NOERROR);
    sim::trace_enable(true);
    // A second start in the same test boots with tracing still on, so the clear keeps the boot's
    // accesses out of later comparisons.
    sim::trace_clear();
  }
  void TearDown() override { sim::trace_enable(false); }
};

using WriteList = std::vector<std::pair<int, int>>;

TEST_F(Features, LanBypassTimeSplitsIntoSecondsThenMinutes) {
  struct Case {
    uint32_t seconds;
    int32_t status;
    WriteList writes;
  };
  // The time is split by 60: 125 s is 2 min 5 s, and 15359 s is 255 min 59 s, the most a one-byte
  // minutes register can hold. An empty list means that a refused time writes nothing.
  const Case cases[] = {
      {125, NOERROR, {{0x52, 5}, {0x51, 2}}}, {15359, NOERROR, {{0x52, 59}, {0x51, 255}}},
      {3, NOERROR, {{0x52, 3}, {0x51, 0}}},   {2, INVALID_PARAMETER, {}},
      {15360, INVALID_PARAMETER, {}},  // 256 minutes would arm the EC with 0:00
      {15361, INVALID_PARAMETER, {}},
  };
  start(kEcLedBoard);
  for (const Case& c : cases) {
    sim::trace_clear();
    EXPECT_EQ(ZEB_LANBYPASS_Mode_Set(0, 6, c.seconds), c.status) << c.seconds;
    EXPECT_EQ(ram_writes(), c.writes) << c.seconds;
  }
  int32_t value = 0;
  ASSERT_EQ(ZEB_LANBYPASS_Mode_Get(0, 6, &value), NOERROR);
  // The cases after 3 s were refused, so 3 is still the time read back.
  EXPECT_EQ(value, 3);
}

TEST_F(Features, LanBypassPairModesMergeIntoTheirBits) {
  start(kEcLedBoard);
  // 0x0E holds 2 in its low two bits and has bits 2 and 3 set as well. Setting pair 1 to 3 gives
  // 0x32: pair 0 keeps its 2, the 3 goes to bits 4 and 5, and bits 2 and 3 come out cleared.
  poke("ec.ram.0x42", "0x0E");
  sim::trace_clear();
  ASSERT_EQ(ZEB_LANBYPASS_Mode_Set(1, 2, 3), NOERROR);
  EXPECT_EQ(ram_writes(), (WriteList{{0x42, 0x32}}));
  ASSERT_EQ(ZEB_LANBYPASS_Mode_Set(0, 1, 1), NOERROR);
  EXPECT_EQ(peek("ec.ram.0x41"), hex(0x01));
  EXPECT_EQ(ZEB_LANBYPASS_Mode_Set(0, 1, 2), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_LANBYPASS_Mode_Set(2, 1, 1), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_LANBYPASS_Mode_Set(0, 7, 0), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_LANBYPASS_Mode_Set(0, 0, 2), INVALID_PARAMETER);

  poke("ec.ram.0x43", "0x12");  // pair 0 holds 2, pair 1 holds 1
  // Starts at -1 so that the 0 below must have been written by the call. The stored 2 reads back
  // as 0 and the stored 1 as 1, so the getter does not return the raw field.
  int32_t value = -1;
  ASSERT_EQ(ZEB_LANBYPASS_Mode_Get(0, 3, &value), NOERROR);
  EXPECT_EQ(value, 0);
  ASSERT_EQ(ZEB_LANBYPASS_Mode_Get(1, 3, &value), NOERROR);
  EXPECT_EQ(value, 1);
}

TEST_F(Features, LanBypassWatchdogRunsOutOnSimulatedTimeAndGuardsItsSettings) {
  start(kEcLedBoard);
  ASSERT_EQ(ZEB_LANBYPASS_Mode_Set(0, 6, 65), NOERROR);
  ASSERT_EQ(ZEB_LANBYPASS_WDT_Trigger(), NOERROR);
  EXPECT_EQ(peek("ec.lanbypass.armed"), "1");
  EXPECT_EQ(ZEB_LANBYPASS_Mode_Set(0, 6, 30), NOT_READY);
  EXPECT_EQ(ZEB_LANBYPASS_Mode_Set(0, 4, 1), NOT_READY);
  EXPECT_EQ(ZEB_LANBYPASS_Mode_Set(0, 3, 1), NOERROR);  // kinds 1 to 3 are not guarded
  // 64 s is still short of the 65 s set above. The next 2 s pass it, which counts one event and
  // disarms the watchdog, so its settings are accepted again.
  sim::advance_us(64'000'000);
  EXPECT_EQ(peek("ec.lanbypass.events"), "0");
  sim::advance_us(2'000'000);
  EXPECT_EQ(peek("ec.lanbypass.events"), "1");
  EXPECT_EQ(peek("ec.lanbypass.armed"), "0");
  EXPECT_EQ(ZEB_LANBYPASS_Mode_Set(0, 6, 30), NOERROR);

  ASSERT_EQ(ZEB_LANBYPASS_WDT_Trigger(), NOERROR);
  sim::trace_clear();
  ASSERT_EQ(ZEB_LANBYPASS_WDT_Disable(), NOERROR);
  // Disabling stops the watchdog through 0x50 first and then reloads the configured 30 s. The 60 s
  // that follow are twice that time, yet the event count stays at 1.
  EXPECT_EQ(ram_writes(), (WriteList{{0x50, 0}, {0x52, 30}, {0x51, 0}}));
  sim::advance_us(60'000'000);
  EXPECT_EQ(peek("ec.lanbypass.events"), "1");
}

TEST_F(Features, LanBypassTriggerUsesTheTimeReadAtConfiguration) {
  // The board is set up by hand instead of through start, because 0:00 must be in the registers
  // before ZEB_API_Init runs. A trigger with no configured time then fails with INITIAL_ERROR.
  sim::reset(row_with_id(kEcLedBoard).product_prefix);
  ASSERT_TRUE(sim::set("ec.ram.0x51", "0x00"));
  ASSERT_TRUE(sim::set("ec.ram.0x52", "0x00"));
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  EXPECT_EQ(ZEB_LANBYPASS_WDT_Trigger(), INITIAL_ERROR);

  start(kEcLedBoard);  // the simulated EC holds 1:30
  sim::trace_clear();
  ASSERT_EQ(ZEB_LANBYPASS_WDT_Trigger(), NOERROR);
  // 1:30 is written back as 30 seconds and 1 minute before 0x50 gets 1, so the time is in place
  // when the watchdog starts.
  EXPECT_EQ(ram_writes(), (WriteList{{0x52, 30}, {0x51, 1}, {0x50, 1}}));
}

TEST_F(Features, LanBypassTriggerGivesUpAfterTenUnverifiedStarts) {
  start(kEcLedBoard);
  sim::fail_port(0xE352, false, -1);  // the read-back of the seconds never arrives
  EXPECT_EQ(ZEB_LANBYPASS_WDT_Trigger(), WRITE_ERROR);
  int starts = 0;
  // The comparison adds 1 for a start command and 0 for other writes, so the sum is the number of
  // attempts.
  for (const auto& w : ram_writes()) starts += w == std::pair<int, int>{0x50, 1};
  EXPECT_EQ(starts, 10);
  sim::fail_port(0xE352, false, 0);
}

TEST_F(Features, LanBypassOnlyOnItsBoards) {
  start(kBatteryBoard);
  int32_t value = 0;
  EXPECT_EQ(ZEB_LANBYPASS_Mode_Set(0, 0, 1), NOT_SUPPORT);
  EXPECT_EQ(ZEB_LANBYPASS_Mode_Get(0, 0, &value), NOT_SUPPORT);
  EXPECT_EQ(ZEB_LANBYPASS_WDT_Trigger(), NOT_SUPPORT);
  EXPECT_EQ(ZEB_LANBYPASS_WDT_Disable(), NOT_SUPPORT);
  EXPECT_EQ(ram_writes(), WriteList{});
}

TEST_F(Features, EcLedSetChangesOnlyItsBit) {
  start(kEcLedBoard);
  poke("ec.ram.0x5C", "0x81");
  ASSERT_EQ(ZEB_LED_Set(3, 1), NOERROR);
  EXPECT_EQ(peek("ec.ram.0x5C"), "0x89");
  ASSERT_EQ(ZEB_LED_Set(0, 0), NOERROR);
  EXPECT_EQ(peek("ec.ram.0x5C"), "0x88");
  int32_t on = -1;
  ASSERT_EQ(ZEB_LED_Get(7, &on), NOERROR);
  EXPECT_EQ(on, 1);
  // Number 9 is in range but has no LED on this board, hence NOT_SUPPORT; 12 and -1 are outside
  // the numbering, hence INVALID_PARAMETER.
  EXPECT_EQ(ZEB_LED_Get(9, &on), NOT_SUPPORT);
  EXPECT_EQ(ZEB_LED_Set(9, 1), NOT_SUPPORT);
  EXPECT_EQ(ZEB_LED_Set(12, 1), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_LED_Set(3, 2), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_LED_Get(-1, &on), INVALID_PARAMETER);
}

TEST_F(Features, ChipsetLedsDriveTheirPinsControlBytes) {
  start(kChipsetLedBoard);
  // Pins lie four bytes apart, so pin 154 is 0x268 bytes further on and its byte is at 0xFED8176A.
  const uint64_t gpio154 = 0xFED81000 + 0x502 + 4 * 154;
  int32_t on = -1;
  ASSERT_EQ(ZEB_LED_Get(9, &on), NOERROR);
  std::vector<TraceEntry> reads;
  for (const TraceEntry& e : sim::trace())
    if (e.kind == Access::MemRead) reads.push_back(e);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].address, gpio154);
  EXPECT_EQ(on, 1);  // an input pulled high

  ASSERT_EQ(ZEB_LED_Set(9, 1), NOERROR);
  EXPECT_EQ(peek("led.9"), "on");
  ASSERT_EQ(ZEB_LED_Set(9, 0), NOERROR);
  EXPECT_EQ(peek("led.9"), "off");
  ASSERT_EQ(ZEB_LED_Get(9, &on), NOERROR);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(peek("mem." + std::to_string(gpio154)).substr(0, 4), "0x80");
  EXPECT_EQ(ZEB_LED_Set(12, 1), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_LED_Set(-1, 1), INVALID_PARAMETER);
}

TEST_F(Features, ButtonIsTheWholeByteOfButtonZero) {
  start(kChipsetLedBoard);
  poke("ec.button", "0x05");
  int32_t value = 0;
  ASSERT_EQ(ZEB_Button_Get(0, &value), NOERROR);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(ZEB_Button_Get(1, &value), INVALID_PARAMETER);
  start(kEcLedBoard);  // no button
  EXPECT_EQ(ZEB_Button_Get(0, &value), NOT_SUPPORT);
}

TEST_F(Features, HardwareConfigurationOnTheSecondEc) {
  start(kTwoEcBoard);
  poke("ec2.ram.0x62", "0x00");
  const std::string first_ec = peek("ec.ram.0x62");
  ASSERT_EQ(ZEB_HW_Config_Set(1, 1), NOERROR);
  ASSERT_EQ(ZEB_HW_Config_Set(5, 1), NOERROR);
  // Items map to bits downwards: item 1 is bit 4 (0x10) and item 5 is bit 0 (0x01), together 0x11.
  // Clearing item 1 then leaves 0x01.
  EXPECT_EQ(peek("ec2.ram.0x62"), "0x11");
  EXPECT_EQ(peek("ec.ram.0x62"), first_ec);
  ASSERT_EQ(ZEB_HW_Config_Set(1, 0), NOERROR);
  EXPECT_EQ(peek("ec2.ram.0x62"), "0x01");
  EXPECT_EQ(ZEB_HW_Config_Set(2, 2), INVALID_PARAMETER);
  ASSERT_EQ(ZEB_HW_Config_Set(8, 0x1A5), NOERROR);
  EXPECT_EQ(peek("ec2.ram.0x60"), "0xA5");

  // Bit 6 of 0x58 is what makes item 0 read as 1. That item can be read but not set, as the call
  // after the loop shows.
  poke("ec2.ram.0x58", "0x40");
  struct Case {
    int32_t item;
    int32_t status;
    int32_t value;
  };
  const Case cases[] = {{0, NOERROR, 1},
                        {5, NOERROR, 1},
                        {4, NOERROR, 0},
                        {8, NOERROR, 0xA5},
                        {6, NOT_SUPPORT, -1},
                        {7, NOT_SUPPORT, -1},
                        {10, INVALID_PARAMETER, -1}};
  for (const Case& c : cases) {
    int32_t value = -1;
    EXPECT_EQ(ZEB_HW_Config_Get(c.item, &value), c.status) << c.item;
    EXPECT_EQ(value, c.value) << c.item;
  }
  EXPECT_EQ(ZEB_HW_Config_Set(0, 1), NOT_SUPPORT);
  EXPECT_EQ(ZEB_HW_Config_Set(6, 1), NOT_SUPPORT);

  start(kBatteryBoard);
  int32_t value = 0;
  EXPECT_EQ(ZEB_HW_Config_Get(1, &value), NOT_SUPPORT);
}

TEST_F(Features, SmartBatteryReturnsTheMirroredBytes) {
  start(kBatteryBoard);
  poke("ec.ram.0x56", "0x34");
  poke("ec.ram.0x57", "0x12");
  poke("ec.ram.0xC0", "0x07");
  uint8_t data[14] = {};
  ASSERT_EQ(ZEB_EC_SmartBattery(0x16, 0x09, data), NOERROR);
  EXPECT_EQ(data[0], 0x34);
  EXPECT_EQ(data[1], 0x12);
  ASSERT_EQ(ZEB_EC_SmartBattery(0x14, 0x3C, data), NOERROR);
  EXPECT_EQ(data[0], 0x07);
  ASSERT_EQ(ZEB_EC_SmartBattery(0x16, 0x22, data), NOERROR);
  // A block answer carries its length in data[0], here 4, and its text from data[1] on.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 1), data[0]), "LION");

  EXPECT_EQ(ZEB_EC_SmartBattery(0x16, 0x01, data), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_EC_SmartBattery(0x12, 0x09, data), INVALID_PARAMETER);
  // Address 0x20 is accepted without doing anything: no port is touched, and the 0xEE marker shows
  // that the buffer is not written.
  uint8_t untouched[14] = {0xEE};
  sim::trace_clear();
  EXPECT_EQ(ZEB_EC_SmartBattery(0x20, 0x09, untouched), NOERROR);
  EXPECT_EQ(untouched[0], 0xEE);
  EXPECT_TRUE(port_trace().empty());
}

TEST_F(Features, SmartBatteryDischargesOnSimulatedTime) {
  start(kBatteryBoard);
  uint8_t data[14] = {};
  ASSERT_EQ(ZEB_EC_SmartBattery(0x16, 0x0D, data), NOERROR);
  const int before = data[0];
  EXPECT_EQ(before, 87);
  sim::advance_us(3600LL * 1'000'000);  // 850 mAh of 4250
  ASSERT_EQ(ZEB_EC_SmartBattery(0x16, 0x0D, data), NOERROR);
  // 850 of 4250 mAh is 20 percent, so 87 falls to 67.
  EXPECT_EQ(data[0], 67);
}

TEST_F(Features, SmartBatteryRefusedWhereNoEcServesTheEcI2c) {
  ASSERT_EQ(boot(row_with_id(kChipsetSecondaryBoard)), NOERROR);
  ASSERT_NE(state().primary.avail_ec_i2c, 0);  // the flag alone would let the read through
  sim::trace_enable(true);
  sim::trace_clear();
  uint8_t data[14] = {};
  const int32_t status = ZEB_EC_SmartBattery(0x16, 0x09, data);
  EXPECT_EQ(status, NOT_SUPPORT);
  EXPECT_TRUE(port_trace().empty());
}

TEST_F(Features, UninitialisedExportsSayInitialError) {
  ZEB_API_Uninit();
  // Stored by hand so that the test does not depend on the value ZEB_API_Uninit leaves. The
  // arguments below are in range, so INITIAL_ERROR must come from the check for initialisation.
  state().initialised.store(-1);
  int32_t v = 0;
  uint8_t data[14] = {};
  EXPECT_EQ(ZEB_LED_Set(0, 1), INITIAL_ERROR);
  EXPECT_EQ(ZEB_LED_Get(0, &v), INITIAL_ERROR);
  EXPECT_EQ(ZEB_Button_Get(0, &v), INITIAL_ERROR);
  EXPECT_EQ(ZEB_LANBYPASS_Mode_Set(0, 0, 0), INITIAL_ERROR);
  EXPECT_EQ(ZEB_LANBYPASS_Mode_Get(0, 0, &v), INITIAL_ERROR);
  EXPECT_EQ(ZEB_LANBYPASS_WDT_Trigger(), INITIAL_ERROR);
  EXPECT_EQ(ZEB_LANBYPASS_WDT_Disable(), INITIAL_ERROR);
  EXPECT_EQ(ZEB_HW_Config_Set(1, 1), INITIAL_ERROR);
  EXPECT_EQ(ZEB_HW_Config_Get(1, &v), INITIAL_ERROR);
  EXPECT_EQ(ZEB_EC_SmartBattery(0x16, 0x09, data), INITIAL_ERROR);
}

}  // namespace
