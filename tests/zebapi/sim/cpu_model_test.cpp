// SPDX-License-Identifier: MIT
// The simulated processor: settable CPUID leaves, and a thermal readout that follows the die temperature.
#include <gtest/gtest.h>

#include <algorithm>

#include "access/primitives.h"
#include "core/board_table.h"
#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;

namespace {

// Boots the first row of the board table before a test, then drives the simulated processor
// through string properties and checks the result from the other side. CPUID leaves go in with
// sim::set and come out through cpuid(), while the die temperature goes in as degrees and shows up
// in MSR 0x19C. That readout is a distance below the limit held in MSR 0x1A2, so the limit must be
// set before the temperature. Refused values must give a reason and leave the default temperature
// standing.
class SimCpu : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zebtest::boot(board_table().front()), NOERROR); }
};

TEST_F(SimCpu, LeavesAreSetRegisterByRegisterAndAnsweredByCpuid) {
  ASSERT_TRUE(sim::set("cpu.leaf.1", "0x000106A5 0x10 0x1 0x20"));
  ASSERT_TRUE(sim::set("cpu.leaf.4.2", "0x143 0x00C0003F 1023 0"));
  // Registers are listed as EAX, EBX, ECX, EDX, but the vendor string is spelled EBX, EDX, ECX, so
  // the last two words look swapped here.
  ASSERT_TRUE(sim::set("cpu.leaf.0", "0xB 0x756E6547 0x6C65746E 0x49656E69"));
  EXPECT_EQ(sim::get("cpu.leaf.1").value_or(""), "0x000106A5 0x00000010 0x00000001 0x00000020");
  EXPECT_EQ(sim::get("cpu.signature").value_or(""), "0x106A5");
  EXPECT_EQ(sim::get("cpu.vendor").value_or(""), "GenuineIntel");

  const CpuidRegs cache = cpuid(4, 2);
  EXPECT_EQ(cache.eax, 0x143u);
  EXPECT_EQ(cache.ecx, 1023u);
  EXPECT_EQ(cpuid(4, sim::kMaxCacheLeaves).eax, 0u) << "past the list: no more caches";
  EXPECT_EQ(cpuid(0).eax, 0xBu);
  EXPECT_EQ(cpuid(1).edx, 0x20u);
}

TEST_F(SimCpu, DieTemperatureSetsTheReadoutBelowTjMax) {
  ASSERT_TRUE(sim::set("cpu.temperature", "70"));
  EXPECT_EQ(sim::get("msr.0x19C").value_or(""), "0x881E0000") << "TjMax 100 - 70 = 0x1E, valid bit kept";
  ASSERT_TRUE(sim::set("msr.0x1A2", "0x5A0000"));  // TjMax 90
  ASSERT_TRUE(sim::set("cpu.temperature", "90"));
  EXPECT_EQ(sim::get("msr.0x19C").value_or(""), "0x88000000");
  EXPECT_EQ(sim::get("cpu.temperature").value_or(""), "90");
}

TEST_F(SimCpu, RefusesWhatTheProcessorCannotShow) {
  // With the limit at 100, 101 would need a negative distance, and -28 a distance of 128, one more
  // than the seven-bit readout field holds.
  for (auto [key, value] : {std::pair{"cpu.leaf.3", "0 0 0 0"},
                            {"cpu.leaf.4.8", "0 0 0 0"},
                            {"cpu.leaf.1", "1 2 3"},
                            {"cpu.leaf.1", "1 2 3 4 5"},
                            {"cpu.leaf.2", "1 2 x 4"},
                            {"cpu.temperature", "101"},
                            {"cpu.temperature", "-28"},
                            {"cpu.msr", "2"},
                            {"cpu.nothing", "1"}}) {
    std::string error;
    EXPECT_FALSE(sim::set(key, value, &error)) << key << " = " << value;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(sim::get("cpu.temperature").value_or(""), "45") << "the default die temperature is unchanged";
  const std::vector<std::string> keys = sim::describe();
  EXPECT_TRUE(
      std::any_of(keys.begin(), keys.end(), [](const std::string& k) { return k.find("cpu.leaf.4.") == 0; }));
}

}  // namespace
