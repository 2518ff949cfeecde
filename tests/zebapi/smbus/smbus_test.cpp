// SPDX-License-Identifier: MIT
// The SMBus family on the simulated chipset controllers: discovery per platform, the register sequences
// of the transactions, the EEPROM transfers and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/state.h"
#include "sim/sim_control.h"
#include "smbus/smbus_controller.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using sim::Access;
using sim::TraceEntry;
using zebtest::boot;
using zebtest::port_trace;

namespace {

// Boards of each controller family (product, platform code in the comment).
constexpr const char* kIntelBoard = "ZB-EC005A";  // 2: 0:31.3, base register 0x20
constexpr const char* kOlderBoard = "TRX-Q001A";  // 0: 0:31.0, base register 0x40
constexpr const char* kAmdBoard = "ZB-EC116A";    // 1001: base from memory

// The base registers read back 0xF041, with bit 0 set as the PCI mark of an I/O range. The library
// masks that bit off, so the ports start at 0xF040.
constexpr uint16_t kBase = 0xF040;  // where the simulated PCI controllers decode

// Boots a board with a register-backed device at bus address 0x50 and records the bus traffic that
// follows. Addresses are in the 8-bit form, where bit 0 is the read bit, so 0x50 and 0x52 are
// neighbouring devices.
class Smbus : public ::testing::Test {
 protected:
  // Tracing starts after the boot, so a test sees its own traffic without the discovery and
  // set-up. The return type must stay void because the ASSERT macros return from the function they
  // stand in.
  void boot_board(const char* product) {
    ASSERT_EQ(boot(product), NOERROR);
    ASSERT_TRUE(sim::set("smbus.dev.0x50", "regs"));
    sim::trace_enable(true);
    sim::trace_clear();
  }
  void TearDown() override { sim::trace_enable(false); }

  // Memory reads are kept beside the PCI accesses because the AMD controller's base comes from a
  // memory-mapped register. Port traffic is left to port_trace().
  static std::vector<TraceEntry> pci_trace() {
    std::vector<TraceEntry> out;
    for (const TraceEntry& e : sim::trace())
      if (e.kind == Access::PciRead || e.kind == Access::PciWrite || e.kind == Access::MemRead)
        out.push_back(e);
    return out;
  }
  // Counting reads of the status port tells how often a transaction polled, which shows whether it
  // completed early or ran out its budget.
  static int reads_of(uint16_t port) {
    const auto t = port_trace();
    return static_cast<int>(std::count_if(t.begin(), t.end(), [&](const TraceEntry& e) {
      return e.kind == Access::PortRead && e.address == port;
    }));
  }
};

// Each case checks three things in turn: the right PCI register was read, the masked base was
// kept, and the controller found there really carries a transaction.
TEST_F(Smbus, DiscoveryFindsTheControllerOfEachPlatform) {
  const struct {
    const char* product;
    uint32_t function;  // device * 8 + function
    uint8_t bar_reg;
    const char* enable;  // PCI command register afterwards, where decoding must be switched on
  } cases[] = {
      {kIntelBoard, 31 * 8 + 3, 0x20, nullptr}, {"ZB-EC071A", 31 * 8 + 1, 0x20, nullptr},  // platform 11
      {"ZB-EC080A", 21 * 8 + 0, 0x10, nullptr},                                            // platform 14
      {"ZB-EC049A", 31 * 8 + 4, 0x20, "0x1"},                                              // platform 9
      {kOlderBoard, 31 * 8 + 0, 0x40, nullptr},
  };
  for (const auto& c : cases) {
    // Discovery happens during boot, so the trace must already run by then. That is why this test
    // does not use boot_board(), which clears the trace after booting.
    sim::trace_enable(true);
    sim::trace_clear();
    ASSERT_EQ(boot(c.product), NOERROR) << c.product;
    const std::vector<TraceEntry> t = pci_trace();
    // The trace address packs the function above bit 16 and the register below it. For 0:31.3 that
    // is 31 * 8 + 3 = 0xFB, so register 0x20 appears as 0xFB0020.
    const TraceEntry bar_read{Access::PciRead, (uint64_t{c.function} << 16) | c.bar_reg, 2, 0xF041, true};
    EXPECT_NE(std::find(t.begin(), t.end(), bar_read), t.end()) << c.product;
    EXPECT_EQ(found_controller(state().primary).smb_base, kBase) << c.product;
    if (c.enable != nullptr) {
      // Bit 0 of the PCI command register switches on I/O decoding. Without it the function would
      // not answer at its base, however correct the base is.
      EXPECT_EQ(sim::get("pci.00:1f.4.0x04"), c.enable) << c.product;
    }
    EXPECT_EQ(ZEB_SMBus_Available(), NOERROR) << c.product;
    uint8_t v = 0;
    EXPECT_EQ(ZEB_SMBus_Read_EEPROM(0xA0, 0, 1, &v), NOERROR) << c.product << ": the controller answers";
  }
  sim::trace_enable(false);
}

// Both boards must read the same word, 0x0B00, from the same memory address, yet the second ends
// up at 0x0B20. The extra 0x20 therefore comes from the library's choice for that board and not
// from the register.
TEST_F(Smbus, AmdControllerBaseComesFromMemory) {
  for (const auto& [product, base] : {std::pair{"ZB-EC116A", 0x0B00}, std::pair{"ZB-EC115A", 0x0B20}}) {
    sim::trace_enable(true);
    sim::trace_clear();
    ASSERT_EQ(boot(product), NOERROR);
    const std::vector<TraceEntry> t = pci_trace();
    const TraceEntry base_read{Access::MemRead, 0xFED80300, 2, 0x0B00, true};
    EXPECT_NE(std::find(t.begin(), t.end(), base_read), t.end()) << product;
    EXPECT_EQ(found_controller(state().primary).smb_base, base) << product;
    uint8_t v = 0;
    // A byte read proves the base here, since the EEPROM calls answer NOT_SUPPORT on the AMD
    // board.
    EXPECT_EQ(ZEB_SMBus_ByteData(1, 0xA0, 0, &v), NOERROR) << product;
  }
  sim::trace_enable(false);
}

// The whole trace is compared, so one extra, missing or reordered port access fails the test.
// Address, command and cleared data must be in place before 0x48 goes to the control register,
// because the controller works from them once started.
TEST_F(Smbus, ByteDataReadIsTheRegisterSequenceOfTheController) {
  boot_board(kIntelBoard);
  ASSERT_TRUE(sim::set("smbus.dev.0x50.0x10", "0x5A"));
  sim::trace_clear();
  uint8_t v = 0;
  ASSERT_EQ(ZEB_SMBus_ByteData(1, 0x50, 0x10, &v), NOERROR);
  EXPECT_EQ(v, 0x5A);
  // Register offsets of this controller from its base: status 0, control 2, command 3, address 4,
  // and the two data bytes 5 and 6.
  const uint16_t sts = kBase, ctl = kBase + 2, cmd = kBase + 3, addr = kBase + 4, d0 = kBase + 5,
                 d1 = kBase + 6;
  EXPECT_EQ(port_trace(), (std::vector<TraceEntry>{
                              {Access::PortWrite, ctl, 1, 0x00, true},  // reset
                              {Access::PortRead, sts, 1, 0x00, true},
                              {Access::PortWrite, sts, 1, 0x00, true},
                              {Access::PortWrite, d0, 1, 0x00, true},  // clear data
                              {Access::PortWrite, d1, 1, 0x00, true},
                              {Access::PortWrite, addr, 1, 0x51, true},  // the read bit ORed in
                              {Access::PortWrite, cmd, 1, 0x10, true},
                              {Access::PortWrite, ctl, 1, 0x48, true},
                              {Access::PortRead, sts, 1, 0x02, true},
                              {Access::PortRead, sts, 1, 0x02, true},  // poll: completion bit 1
                              {Access::PortRead, d0, 1, 0x5A, true},
                          }));
}

// Direction 0 writes, 1 reads, and 2 is refused. The byte at 0x08 is written before the word
// traffic and read after it, so a word transfer that disturbed other registers would show.
TEST_F(Smbus, WordDataAndBytesRoundTripOnEveryFamily) {
  for (const char* product : {kIntelBoard, kOlderBoard, kAmdBoard}) {
    boot_board(product);
    ASSERT_EQ(ZEB_SMBus_ByteData(2, 0x50, 0, nullptr), INVALID_PARAMETER);
    uint8_t b = 0x77;
    ASSERT_EQ(ZEB_SMBus_ByteData(0, 0x50, 0x08, &b), NOERROR) << product;
    int32_t w = 0xBEEF;
    ASSERT_EQ(ZEB_SMBus_WordData(0, 0x50, 0x20, &w), NOERROR) << product;
    EXPECT_EQ(sim::get("smbus.dev.0x50.0x20"), "0xEF") << product << ": low byte first";
    EXPECT_EQ(sim::get("smbus.dev.0x50.0x21"), "0xBE") << product;
    w = 0;
    ASSERT_EQ(ZEB_SMBus_WordData(1, 0x50, 0x20, &w), NOERROR) << product;
    // The word must come back zero-extended. Sign-extending 0xBEEF into the int32_t would give
    // -16657.
    EXPECT_EQ(w, 0xBEEF) << product;
    b = 0;
    ASSERT_EQ(ZEB_SMBus_ByteData(1, 0x50, 0x08, &b), NOERROR) << product;
    EXPECT_EQ(b, 0x77) << product;
    EXPECT_EQ(ZEB_SMBus_WordData(2, 0x50, 0x20, &w), INVALID_PARAMETER) << product;
  }
}

// The simulated device stores the word sent at 0x10 and answers with the two registers after it,
// so 0x34 at 0x12 and 0x12 at 0x13 make 0x1234, low byte first. Waiting for another controller's
// completion bit would still end, but only after the full poll budget.
TEST_F(Smbus, ProcessCallCompletesOnTheControllersOwnCompletionBit) {
  for (const char* product : {kIntelBoard, kOlderBoard}) {
    boot_board(product);
    ASSERT_TRUE(sim::set("smbus.dev.0x50.0x12", "0x34"));
    ASSERT_TRUE(sim::set("smbus.dev.0x50.0x13", "0x12"));
    int32_t value = 0xBEEF, result = 0;
    ASSERT_EQ(ZEB_SMBus_ProcessCall(0x50, 0x10, &value, &result), NOERROR) << product;
    EXPECT_EQ(result, 0x1234) << product << ": the device's answer, not the value sent";
    EXPECT_EQ(sim::get("smbus.dev.0x50.0x10"), "0xEF") << product;
    // Answered on the first polls, not after two seconds of waiting for a bit that never comes.
    EXPECT_LT(reads_of(static_cast<uint16_t>(kBase + found_controller(state().primary).smb_sts)), 5)
        << product;
  }
  boot_board(kAmdBoard);
  int32_t value = 1, result = 0;
  EXPECT_EQ(ZEB_SMBus_ProcessCall(0x50, 0x10, &value, &result), NOT_SUPPORT);
}

// Accepted counts run from 1 to 32. The array has 40 bytes, so even the longest transfer leaves
// filled bytes behind it that reveal an overrun.
TEST_F(Smbus, BlockTransfersStayInsideTheCallersBuffer) {
  boot_board(kIntelBoard);
  uint8_t data[40] = {};
  for (int32_t count : {33, 0, -1, 1000})
    for (int32_t direction : {0, 1})
      EXPECT_EQ(ZEB_SMBus_Block(direction, 0x50, 0x40, count, data), INVALID_PARAMETER) << count;
  EXPECT_EQ(ZEB_SMBus_Block(2, 0x50, 0x40, 4, data), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_SMBus_Block(1, 0x50, 0x40, 4, nullptr), INVALID_PARAMETER);

  const uint8_t out[4] = {0x11, 0x22, 0x33, 0x44};
  std::copy(out, out + 4, data);
  ASSERT_EQ(ZEB_SMBus_Block(0, 0x50, 0x40, 4, data), NOERROR);
  EXPECT_EQ(sim::get("smbus.dev.0x50.0x43"), "0x44");

  // The device reports 200 bytes; the read still fills exactly the 4 asked for, the count first.
  ASSERT_TRUE(sim::set("smbus.dev.0x50.block_len", "200"));
  std::fill(data, data + sizeof data, 0xEE);
  ASSERT_EQ(ZEB_SMBus_Block(1, 0x50, 0x40, 4, data), NOERROR);
  // The count byte takes one of the four places, so three data bytes follow and 0x44 is dropped.
  // The 0xEE after them shows that the device's claim of 200 did not steer the copy.
  EXPECT_EQ(std::vector<uint8_t>(data, data + 5), (std::vector<uint8_t>{200, 0x11, 0x22, 0x33, 0xEE}));
  std::fill(data, data + sizeof data, 0xEE);
  // The largest accepted count, with the device still reporting 200: the byte just past the 32
  // must keep its fill.
  ASSERT_EQ(ZEB_SMBus_Block(1, 0x50, 0x40, 32, data), NOERROR);
  EXPECT_EQ(data[32], 0xEE);

  boot_board(kOlderBoard);  // the block register file: the bytes themselves, no count
  std::copy(out, out + 4, data);
  ASSERT_EQ(ZEB_SMBus_Block(0, 0x50, 0x40, 4, data), NOERROR);
  std::fill(data, data + sizeof data, 0xEE);
  ASSERT_EQ(ZEB_SMBus_Block(1, 0x50, 0x40, 4, data), NOERROR);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 5), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0xEE}));
}

// Three bytes from 0x01FF cross a 256-byte page, so the addresses must be 0x01FF, 0x0200 and
// 0x0201. The simulated device picks its cell by the low byte, so data alone could not reveal a
// lost carry, and the trace is checked as well.
TEST_F(Smbus, EepromReadCarriesTheOffsetIntoTheHighByte) {
  boot_board(kIntelBoard);
  ASSERT_TRUE(sim::set("smbus.dev.0xA0.0xFF", "0x01"));
  ASSERT_TRUE(sim::set("smbus.dev.0xA0.0x00", "0x02"));
  ASSERT_TRUE(sim::set("smbus.dev.0xA0.0x01", "0x03"));
  sim::trace_clear();
  uint8_t data[3] = {};
  ASSERT_EQ(ZEB_SMBus_Read_EEPROM(0xA0, 0x01FF, 3, data), NOERROR);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 3), (std::vector<uint8_t>{1, 2, 3}));
  // Each byte sets the 16-bit address (command = high byte, data 0 = low byte) with code 0x49.
  std::vector<std::pair<uint8_t, uint8_t>> addresses;
  // These hold the last value written to each register. They are recorded at the moment 0x49
  // starts a cycle, so earlier writes that clear the data register do not count, nor do other
  // control values such as the reset's 0x00.
  uint8_t high = 0, low = 0;
  for (const TraceEntry& e : port_trace()) {
    if (e.kind != Access::PortWrite) continue;
    if (e.address == kBase + 3) high = static_cast<uint8_t>(e.value);
    if (e.address == kBase + 5) low = static_cast<uint8_t>(e.value);
    if (e.address == kBase + 2 && e.value == 0x49) addresses.emplace_back(high, low);
  }
  EXPECT_EQ(addresses, (std::vector<std::pair<uint8_t, uint8_t>>{{0x01, 0xFF}, {0x02, 0x00}, {0x02, 0x01}}));
}

// The five letters occupy 0x10 to 0x14, so the last cell holds 'o', 0x6F. A span is valid when
// offset and count are not negative and their sum stays within 0x10000.
TEST_F(Smbus, EepromWriteReadsBackAndRefusesSpansOutsideTheAddressSpace) {
  boot_board(kIntelBoard);
  uint8_t out[5] = {'h', 'e', 'l', 'l', 'o'};
  ASSERT_EQ(ZEB_SMBus_Write_EEPROM(0xA0, 0x0010, 5, out), NOERROR);
  EXPECT_EQ(sim::get("smbus.dev.0xA0.0x14"), "0x6F");
  uint8_t in[5] = {};
  ASSERT_EQ(ZEB_SMBus_Read_EEPROM(0xA0, 0x0010, 5, in), NOERROR);
  EXPECT_EQ(std::string(in, in + 5), "hello");

  sim::trace_clear();
  EXPECT_EQ(ZEB_SMBus_Read_EEPROM(0xA0, 0x10, 0, in), NOERROR) << "count 0 does nothing";
  EXPECT_EQ(ZEB_SMBus_Write_EEPROM(0xA0, 0x10, 0, nullptr), NOERROR);
  // 0xFFFF + 2 ends one byte too far, and 1 + 0x10000 does the same from the other side.
  // 0x7FFFFFFF + 1 would overflow a 32-bit sum and turn negative, so the check must hold without
  // relying on that addition.
  const struct {
    int32_t offset, count;
  } refused[] = {{0xFFFF, 2}, {-1, 1}, {0x10000, 1}, {0, -1}, {1, 0x10000}, {0x7FFFFFFF, 1}};
  for (const auto& r : refused) {
    EXPECT_EQ(ZEB_SMBus_Read_EEPROM(0xA0, r.offset, r.count, in), INVALID_PARAMETER)
        << r.offset << "+" << r.count;
    EXPECT_EQ(ZEB_SMBus_Write_EEPROM(0xA0, r.offset, r.count, out), INVALID_PARAMETER) << r.offset;
  }
  // This also covers the two calls with count 0 above. It has to stand before the read at 0xFFFF,
  // which does reach the bus.
  EXPECT_TRUE(port_trace().empty()) << "refused before any bus traffic";
  EXPECT_EQ(ZEB_SMBus_Read_EEPROM(0xA0, 0xFFFF, 1, in), NOERROR) << "the last address is fine";

  boot_board(kAmdBoard);
  EXPECT_EQ(ZEB_SMBus_Read_EEPROM(0xA0, 0, 1, in), NOT_SUPPORT);
  EXPECT_EQ(ZEB_SMBus_Write_EEPROM(0xA0, 0, 1, out), NOT_SUPPORT);
}

// Nothing is set up at 0x52. Reads and writes report their own error code, and a failed read must
// not touch the caller's byte.
TEST_F(Smbus, DevicesThatDoNotAnswerFailTheTransaction) {
  // The AMD board has to stay last: the check after the loop runs on whichever board was booted
  // last.
  for (const char* product : {kIntelBoard, kOlderBoard, kAmdBoard}) {
    boot_board(product);
    uint8_t b = 0x33;
    int32_t w = 0;
    uint8_t block[4] = {};
    EXPECT_EQ(ZEB_SMBus_ByteData(1, 0x52, 0, &b), READ_ERROR) << product;
    EXPECT_EQ(b, 0x33) << product << ": the output is left alone";
    EXPECT_EQ(ZEB_SMBus_ByteData(0, 0x52, 0, &b), WRITE_ERROR) << product;
    EXPECT_EQ(ZEB_SMBus_WordData(1, 0x52, 0, &w), READ_ERROR) << product;
    EXPECT_EQ(ZEB_SMBus_WordData(0, 0x52, 0, &w), WRITE_ERROR) << product;
    EXPECT_EQ(ZEB_SMBus_Block(1, 0x52, 0, 4, block), READ_ERROR) << product;
    EXPECT_EQ(ZEB_SMBus_Block(0, 0x52, 0, 4, block), WRITE_ERROR) << product;
  }
  // The AMD controller reports the missing acknowledgement; the others only ever time out.
  sim::trace_clear();
  uint8_t b = 0;
  ASSERT_EQ(ZEB_SMBus_ByteData(1, 0x52, 0, &b), READ_ERROR);
  // A timeout would take far more status reads than this, so a handful proves that the missing
  // acknowledgement itself ended the wait.
  EXPECT_LT(reads_of(0x0B00), 5);
}

// With the controller hung, the number of status reads is exactly the poll budget plus the reads
// made before polling. Changing a poll limit or adding a status read changes these figures.
TEST_F(Smbus, PollBudgetsOfAControllerThatNeverFinishes) {
  boot_board(kIntelBoard);
  ASSERT_TRUE(sim::set("smbus.fault.hang", "1"));
  uint8_t b = 0;
  sim::trace_clear();
  EXPECT_EQ(ZEB_SMBus_ByteData(1, 0xA0, 0, &b), READ_ERROR);
  EXPECT_EQ(reads_of(kBase), 1 + 1 + 2002) << "reset, the status read, then 2002 polls";
  sim::trace_clear();
  // Four bytes are requested, but the count matches a single wait. The call gives up at the first
  // byte that times out instead of waiting again for the rest.
  EXPECT_EQ(ZEB_SMBus_Read_EEPROM(0xA0, 0, 4, &b), READ_ERROR);
  EXPECT_EQ(reads_of(kBase), 1 + 20002) << "the first byte may wait for a write cycle";
  sim::trace_clear();
  EXPECT_EQ(ZEB_SMBus_Write_EEPROM(0xA0, 0, 1, &b), READ_ERROR) << "the EEPROM write reports READ_ERROR";
}

// Two refusals are told apart: NOT_SUPPORT for a board without the SMBus, and NOT_READY for a
// board that has one but whose controller was not found. The second is produced by editing the
// library's own state after a normal boot.
TEST_F(Smbus, FamilyRefusesWithoutAnSmbusOrAController) {
  ASSERT_EQ(boot("ZB-EC039A"), NOERROR);  // its EC profile clears the SMBus
  uint8_t b = 0;
  int32_t w = 0;
  EXPECT_EQ(ZEB_SMBus_Available(), NOT_SUPPORT);
  EXPECT_EQ(ZEB_SMBus_ByteData(1, 0xA0, 0, &b), NOT_SUPPORT);
  EXPECT_EQ(ZEB_SMBus_WordData(1, 0xA0, 0, &w), NOT_SUPPORT);
  EXPECT_EQ(ZEB_SMBus_ProcessCall(0xA0, 0, &w, &w), NOT_SUPPORT);
  EXPECT_EQ(ZEB_SMBus_Block(1, 0xA0, 0, 1, &b), NOT_SUPPORT);
  EXPECT_EQ(ZEB_SMBus_Read_EEPROM(0xA0, 0, 1, &b), NOT_SUPPORT);
  EXPECT_EQ(ZEB_SMBus_Write_EEPROM(0xA0, 0, 1, &b), NOT_SUPPORT);

  ASSERT_EQ(boot(kIntelBoard), NOERROR);
  found_controller(state().primary).smb_ready = 0;  // as a platform without a known controller leaves it
  EXPECT_EQ(ZEB_SMBus_Available(), NOT_READY);
  EXPECT_EQ(ZEB_SMBus_ByteData(1, 0xA0, 0, &b), NOT_READY);
  EXPECT_EQ(ZEB_SMBus_Write_EEPROM(0xA0, 0, 1, &b), NOT_READY);
  found_controller(state().primary).smb_ready = 2;
  EXPECT_EQ(ZEB_SMBus_Available(), NOT_SUPPORT);
}

// Register 0x00 holds whole degrees and 0x29 the fraction in its upper bits: 0xC0 / 256 = 0.75, so
// 45 becomes 45.75. The value is exact in binary, which allows the strict comparison.
TEST_F(Smbus, CpuTemperatureFromTheSensorOnTheBus) {
  ASSERT_EQ(boot("KVS-M061A"), NOERROR);  // CPU temperature routed to the SMBus sensor
  ASSERT_TRUE(sim::set("smbus.dev.0x98.0x00", "45"));
  ASSERT_TRUE(sim::set("smbus.dev.0x98.0x29", "0xC0"));
  double t = 0;
  ASSERT_EQ(ZEB_HWM_CPUTemperature(0, &t), NOERROR);
  EXPECT_DOUBLE_EQ(t, 45.75);
  ASSERT_TRUE(sim::set("smbus.dev.0x98", "none"));
  t = -1;
  EXPECT_EQ(ZEB_HWM_CPUTemperature(0, &t), READ_ERROR);
  EXPECT_EQ(t, -1) << "nothing written on a failed read";
}

}  // namespace
