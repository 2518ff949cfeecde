// SPDX-License-Identifier: MIT
// Devices on the simulated buses as properties: what zebtool sim and configuration files set up.
#include <gtest/gtest.h>

#include <string>

#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using zebtest::boot;

namespace {

TEST(BusProperties, DevicesArePlacedListedAndRemoved) {
  ASSERT_EQ(boot("ZB-EC112A"), NOERROR);
  EXPECT_EQ(sim::get("smbus.dev"), "0xA0") << "every board with an SMBus has its EEPROM";
  EXPECT_EQ(sim::get("eciic.dev"), "0xA0") << "and so has the EC's I2C bus";
  EXPECT_EQ(sim::get("smbus.dev.0xA0"), "eeprom");
  ASSERT_TRUE(sim::set("smbus.dev.0x50", "regs"));
  ASSERT_TRUE(sim::set("smbus.dev.0x50.0x10", "0x5A"));
  EXPECT_EQ(sim::get("smbus.dev"), "0x50 0xA0");
  EXPECT_EQ(sim::get("smbus.dev.0x50.0x10"), "0x5A");
  EXPECT_EQ(sim::get("eciic.dev"), "0xA0") << "the two buses are apart";
  ASSERT_TRUE(sim::set("smbus.dev.0x50", "none"));
  EXPECT_EQ(sim::get("smbus.dev"), "0xA0");
  EXPECT_EQ(sim::get("smbus.dev.0x50"), "none");
  uint8_t v = 0;
  EXPECT_EQ(ZEB_SMBus_ByteData(1, 0x50, 0x10, &v), READ_ERROR) << "a removed device no longer answers";
}

TEST(BusProperties, NonsenseIsRefusedWithAReason) {
  ASSERT_EQ(boot("ZB-EC112A"), NOERROR);
  const struct {
    const char* key;
    const char* value;
  } refused[] = {
      {"smbus.dev.0xA1", "regs"},      // odd: the 8-bit form has bit 0 clear
      {"smbus.dev.0x100", "regs"},     // beyond the address space
      {"smbus.dev.0x50", "toaster"},   // no such kind
      {"smbus.dev.0x52.0x00", "1"},    // nothing there
      {"smbus.dev.0xA0.0x100", "1"},   // beyond the device
      {"smbus.dev.0xA0.0x00", "256"},  // not a byte
      {"smbus.fault.hang", "2"},
      {"eciic.fault.status", "0x02"},  // a failure status must carry a failure bit
      {"eciic.fault.status", "300"},
      {"eciic.clock", "100"},  // read only
  };
  for (const auto& r : refused) {
    std::string why;
    EXPECT_FALSE(sim::set(r.key, r.value, &why)) << r.key << " = " << r.value;
    EXPECT_FALSE(why.empty()) << r.key;
  }
  for (int a = 0x10; a < 0x1E; a += 2) ASSERT_TRUE(sim::set("smbus.dev." + std::to_string(a), "regs"));
  std::string why;
  EXPECT_FALSE(sim::set("smbus.dev.0x30", "regs", &why))
      << "eight devices per bus, the EEPROM and seven more";
}

TEST(BusProperties, BoardsWithoutTheHardwareHaveNoneOfItsProperties) {
  ASSERT_EQ(boot("TRX-Q001A"), NOERROR);  // a Super I/O board: an SMBus but no EC
  EXPECT_EQ(sim::get("smbus.dev"), "0xA0");
  EXPECT_EQ(sim::get("eciic.dev"), std::nullopt);
  EXPECT_FALSE(sim::set("eciic.dev.0x50", "regs"));
}

}  // namespace
