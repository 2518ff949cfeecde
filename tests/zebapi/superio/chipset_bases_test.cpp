// SPDX-License-Identifier: MIT
// The chipset back-end's bases as firmware may leave them: the watchdog's base in configuration register
// 0x84 of the SMBus function, and board 55's companion port base. At 0 or all ones there is nothing to
// drive: the calls fail and nothing is sent to the DMA controller's ports or the interrupt vectors.
#include <gtest/gtest.h>

#include <string>

#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using zebtest::boot;
using zebtest::poke;

namespace {

constexpr const char* kChipsetBoard = "CPX-N055A";

void init_chipset_traced() {
  sim::trace_enable(true);
  sim::trace_clear();
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
}

class ChipsetBases : public ::testing::TestWithParam<const char*> {
 protected:
  void TearDown() override { sim::trace_enable(false); }
};

TEST_P(ChipsetBases, AWatchdogBaseOfZeroOrAllOnesIsNoWatchdog) {
  ASSERT_EQ(boot(kChipsetBoard), NOERROR);
  poke("pci.00:1f.0.0x84", GetParam());
  poke("pci.00:1f.0.0x85", GetParam());
  init_chipset_traced();
  ASSERT_EQ(ZEB_WDT_SetConfig(0, 30), NOERROR);
  EXPECT_EQ(ZEB_WDT_Trigger(), READ_ERROR);
  EXPECT_EQ(ZEB_WDT_Disable(), READ_ERROR);
  EXPECT_EQ(sim::get("chipset.wdt.armed"), "0");
  for (const sim::TraceEntry& e : zebtest::port_trace()) ADD_FAILURE() << "a port access: " << sim::to_string(e);
}

TEST_P(ChipsetBases, APortBaseOfZeroOrAllOnesIsNoPort) {
  ASSERT_EQ(boot(kChipsetBoard), NOERROR);
  for (const char* reg : {"0x14", "0x15", "0x16", "0x17"}) poke(std::string("pci.02:00.2.") + reg, GetParam());
  init_chipset_traced();
  uint8_t bits = 0x5A;
  EXPECT_EQ(ZEB_GPIO_Read(1, &bits), READ_ERROR);
  EXPECT_EQ(ZEB_GPIO_ReadDirection(1, &bits), READ_ERROR);
  EXPECT_EQ(ZEB_GPIO_ReadPin(1, 1, &bits), READ_ERROR);
  EXPECT_EQ(ZEB_GPIO_SetDirection(1, 0xFF), READ_ERROR);
  EXPECT_EQ(ZEB_GPIO_WritePin(1, 1, 1), READ_ERROR);
  EXPECT_EQ(bits, 0x5A);
  for (const sim::TraceEntry& e : sim::trace())
    if (e.kind == sim::Access::MemRead || e.kind == sim::Access::MemWrite)
      ADD_FAILURE() << "a memory access: " << sim::to_string(e);
  ASSERT_EQ(ZEB_WDT_SetConfig(0, 30), NOERROR);
  EXPECT_EQ(ZEB_WDT_Trigger(), NOERROR) << "the watchdog has a base of its own";
  EXPECT_EQ(sim::get("chipset.wdt.armed"), "1");
  EXPECT_EQ(ZEB_WDT_Disable(), NOERROR);
}

INSTANTIATE_TEST_SUITE_P(ZeroAndAllOnes, ChipsetBases, ::testing::Values("0x00", "0xFF"),
                         [](const auto& info) { return std::string(info.param) == "0x00" ? "Zero" : "AllOnes"; });

}  // namespace
