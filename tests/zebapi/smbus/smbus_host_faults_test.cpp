// SPDX-License-Identifier: MIT
// The SMBus host as a real machine shows it: an unacknowledged address ends the Intel-style poll at
// once, a failed data read is an error rather than the caller's byte, a controller a kernel driver is
// bound to is left alone, and a base register left at 0 or all ones is no controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "access/port_claims.h"
#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using zebtest::boot;
using zebtest::poke;
using zebtest::port_trace;

namespace {

constexpr uint16_t kHostBase = 0xF040;  // where the simulated PCI controllers decode
constexpr uint8_t kUnacknowledged = 0x52;   // nothing acknowledges this address

class SmbusHostFaults : public ::testing::Test {
 protected:
  void start(const char* product) {
    ASSERT_EQ(boot(product), NOERROR);
    trace_from_here();
  }
  static void trace_from_here() {
    sim::trace_enable(true);
    sim::trace_clear();
  }
  void TearDown() override { sim::trace_enable(false); }
  // Every SMBus export answers NOT_READY and leaves its output alone.
  static void expect_family_not_ready() {
    uint8_t b = 0x33;
    int32_t w = 0x1234;
    EXPECT_EQ(ZEB_SMBus_Available(), NOT_READY);
    EXPECT_EQ(ZEB_SMBus_ByteData(1, 0xA0, 0, &b), NOT_READY);
    EXPECT_EQ(ZEB_SMBus_ByteData(0, 0xA0, 0, &b), NOT_READY);
    EXPECT_EQ(ZEB_SMBus_WordData(1, 0xA0, 0, &w), NOT_READY);
    EXPECT_EQ(ZEB_SMBus_Read_EEPROM(0xA0, 0, 1, &b), NOT_READY);
    EXPECT_EQ(b, 0x33);
    EXPECT_EQ(w, 0x1234);
  }
  static int reads_of(uint16_t port) {
    const auto t = port_trace();
    return static_cast<int>(std::count_if(t.begin(), t.end(), [&](const sim::TraceEntry& e) {
      return e.kind == sim::Access::PortRead && e.address == port;
    }));
  }
};

// Boards of the Intel-style family on several platforms (their status register at the base).
TEST_F(SmbusHostFaults, AnUnacknowledgedAddressEndsTheIntelStylePollAtOnce) {
  for (const char* product : {"ZB-EC005A", "TRX-Q014A"}) {
    SCOPED_TRACE(product);
    start(product);
    uint8_t b = 0x33;
    int32_t w = 0;
    uint8_t block[4] = {};
    EXPECT_EQ(ZEB_SMBus_ByteData(1, kUnacknowledged, 0, &b), READ_ERROR);
    EXPECT_EQ(ZEB_SMBus_ByteData(0, kUnacknowledged, 0, &b), WRITE_ERROR);
    EXPECT_EQ(ZEB_SMBus_WordData(1, kUnacknowledged, 0, &w), READ_ERROR);
    EXPECT_EQ(ZEB_SMBus_Block(1, kUnacknowledged, 0, 4, block), READ_ERROR);
    EXPECT_EQ(ZEB_SMBus_Read_EEPROM(kUnacknowledged, 0, 2, block), READ_ERROR);
    EXPECT_EQ(b, 0x33);
    // Each transaction: the reset's status read, the start's, and the one poll that saw the error.
    EXPECT_LE(reads_of(kHostBase), 5 * 3) << "status reads of five transactions";
    // A device that answers still completes.
    EXPECT_EQ(ZEB_SMBus_Read_EEPROM(0xA0, 0, 1, &b), NOERROR);
  }
}

// The data register read that fails after a completed transaction: the caller's byte stays, and the
// call fails instead of passing it off as the device's.
TEST_F(SmbusHostFaults, AFailedDataReadIsAReadErrorWithTheOutputsLeftAlone) {
  start("ZB-EC005A");
  const uint16_t d0 = kHostBase + 5, d1 = kHostBase + 6;
  uint8_t b = 0x33;
  poke("fault.port_read." + zebtest::hex(d0), "1");
  EXPECT_EQ(ZEB_SMBus_ByteData(1, 0xA0, 0, &b), READ_ERROR);
  EXPECT_EQ(b, 0x33);
  int32_t w = 0x1234;
  poke("fault.port_read." + zebtest::hex(d1), "1");
  EXPECT_EQ(ZEB_SMBus_WordData(1, 0xA0, 0, &w), READ_ERROR);
  EXPECT_EQ(w, 0x1234);
  uint8_t bytes[3] = {7, 7, 7};
  poke("fault.port_read." + zebtest::hex(d0), "1");
  EXPECT_EQ(ZEB_SMBus_Read_EEPROM(0xA0, 0, 3, bytes), READ_ERROR);
  EXPECT_EQ(bytes[0], 7);
  poke("fault.port_read." + zebtest::hex(kHostBase + 7), "1");
  EXPECT_EQ(ZEB_SMBus_Block(1, 0xA0, 0, 3, bytes), READ_ERROR);
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(ZEB_SMBus_ByteData(1, 0xA0, 0, &b), NOERROR) << "the faults were one read each";
}

// With a kernel driver bound to the controller the library's port accesses and the driver's would
// corrupt each other: the family answers NOT_READY and nothing is sent to the controller.
TEST_F(SmbusHostFaults, AControllerBoundToAKernelDriverIsLeftAlone) {
  ASSERT_EQ(boot("TRX-Q014A"), NOERROR);
  poke("pci_driver.00:1f.3", "i2c_i801");
  trace_from_here();
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  expect_family_not_ready();
  uint8_t b = 0;
  for (const sim::TraceEntry& e : port_trace())
    EXPECT_FALSE(e.address >= kHostBase && e.address < kHostBase + 0x20u) << sim::to_string(e);
  char name[80] = {};
  EXPECT_EQ(ZEB_Board_GetPlatformName(name), NOERROR) << "the rest of the board still works";

  poke("pci_driver.00:1f.3", "");
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  EXPECT_EQ(ZEB_SMBus_Available(), NOERROR);
  EXPECT_EQ(ZEB_SMBus_Read_EEPROM(0xA0, 0, 1, &b), NOERROR);
}

TEST(SmbusBoundDevice, TheMessageNamesTheDriverAndTheDevice) {
  const std::string m = bound_device_message("the SMBus controller", 31 * 8 + 3, "i2c_i801");
  EXPECT_NE(m.find("the SMBus controller at 0000:00:1f.3"), std::string::npos) << m;
  EXPECT_NE(m.find("kernel driver i2c_i801"), std::string::npos) << m;
  EXPECT_NE(m.find("modprobe -r i2c_i801"), std::string::npos) << m;
  EXPECT_NE(m.find("NOT_READY"), std::string::npos) << m;
}

// A base register the firmware left at 0, or one reading all ones: the transactions would drive the DMA
// controller's ports 0x00-0x0D, or the top of the port space.
TEST_F(SmbusHostFaults, ABaseOfZeroOrAllOnesIsNoController) {
  struct Case {
    const char* product;
    const char* low_key;   // the base register's bytes, or the firmware's memory byte
    const char* high_key;  // null: one byte holds it
    const char* value;
  };
  const Case kCases[] = {
      {"ZB-EC005A", "pci.00:1f.3.0x20", "pci.00:1f.3.0x21", "0x00"},
      {"ZB-EC005A", "pci.00:1f.3.0x20", "pci.00:1f.3.0x21", "0xFF"},
      {"TRX-Q001A", "pci.00:1f.0.0x40", "pci.00:1f.0.0x41", "0x00"},
      {"ZB-EC116A", "mem.0xFED80301", nullptr, "0x00"},
      {"ZB-EC116A", "mem.0xFED80301", nullptr, "0xFF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.product) + " " + c.low_key + " = " + c.value);
    ASSERT_EQ(boot(c.product), NOERROR);
    poke(c.low_key, c.value);
    if (c.high_key != nullptr) poke(c.high_key, c.value);
    trace_from_here();
    ASSERT_EQ(ZEB_API_Init(), NOERROR);
    expect_family_not_ready();
    for (const sim::TraceEntry& e : port_trace())
      EXPECT_TRUE(e.address >= 0x20u && e.address < 0xFFF0u) << sim::to_string(e);
  }
}

}  // namespace
