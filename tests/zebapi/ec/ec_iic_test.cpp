// SPDX-License-Identifier: MIT
// The EC's I2C bridge on the simulated EC: the mailbox set-up of each transfer, the commands, the
// statuses and messages of failures, the bus clock, and the routing to the serving context.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using sim::Access;
using sim::TraceEntry;
using zebtest::boot;
using zebtest::port_trace;

namespace {

// Tests the I2C calls from both ends: the bytes and statuses the caller gets, and the mailbox
// traffic the calls produce on the index and data ports and the command port 0x66. Devices, stored
// bytes, faults and hangs are set through simulator keys before a call. The fixture records the
// port accesses, and its two helpers walk the trace while following the selected register, which
// turns raw port traffic into register steps and poll counts. Tests clear the trace between calls
// where earlier traffic would disturb the comparison.
constexpr uint16_t kIndex = 0x200;
constexpr uint16_t kData = 0x201;

// A mailbox write (register, value), or a command sent to port 0x66 (register -1).
struct Step {
  // An int, because -1 marks a command and has to differ from the register numbers.
  int reg;
  uint8_t value;
  bool operator==(const Step&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it to print failed comparisons. The
// cast is needed because a uint8_t would print as a character.
void PrintTo(const Step& s, std::ostream* os) {
  *os << "(" << s.reg << ", 0x" << std::hex << int(s.value) << ")";
}

// Tracing starts after the boot, so a test sees the accesses of its own calls and not those of
// initialisation.
class EcIic : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(boot("ZB-EC112A"), NOERROR);
    sim::trace_enable(true);
    sim::trace_clear();
  }
  void TearDown() override { sim::trace_enable(false); }

  // The mailbox writes and the commands, in order.
  static std::vector<Step> mailbox_writes() {
    std::vector<Step> out;
    // The index port selects the register for the data writes after it, so the last index is
    // remembered: 0x32 to port 0x200 and then 0xA0 to port 0x201 give {0x32, 0xA0}. It stays -1
    // until an index has been written.
    int index = -1;
    for (const TraceEntry& e : port_trace()) {
      if (e.kind != Access::PortWrite) continue;
      if (e.address == kIndex)
        index = static_cast<int>(e.value);
      else if (e.address == kData)
        out.push_back({index, static_cast<uint8_t>(e.value)});
      else if (e.address == 0x66)
        out.push_back({-1, static_cast<uint8_t>(e.value)});
    }
    return out;
  }
  static int status_polls() {
    int polls = 0, index = -1;
    for (const TraceEntry& e : port_trace()) {
      if (e.kind == Access::PortWrite && e.address == kIndex) index = static_cast<int>(e.value);
      // Register 0x30 holds the transfer status, so a data read counts as a poll when 0x30 is the
      // register selected last.
      if (e.kind == Access::PortRead && e.address == kData && index == 0x30) ++polls;
    }
    return polls;
  }
};

TEST_F(EcIic, SingleByteReadSetsUpTheMailboxThenSendsA0) {
  ASSERT_TRUE(sim::set("eciic.dev.0xA0.0x10", "0x42"));
  uint8_t v = 0;
  ASSERT_EQ(ZEB_EC_IIC_Byte_Addr_Read(0xA1, 0x10, &v, 1), NOERROR);
  EXPECT_EQ(v, 0x42);
  // The slave goes to 0x32 and the byte address to 0x3A, and the status in 0x30 is zeroed. The
  // command comes last because it starts the transfer with what the mailbox then holds.
  const std::vector<Step> want = {{0x32, 0xA0}, {0x30, 0}, {0x38, 0}, {0x39, 0},    {0x10, 0},
                                  {0x11, 0},    {0x12, 0}, {0x13, 0}, {0x3A, 0x10}, {-1, 0xA0}};
  EXPECT_EQ(mailbox_writes(), want) << "slave 0xA1 goes out as 0xA0";
}

TEST_F(EcIic, CountsPickTheCommandAndOutOfRangeCountsNeverReachThePorts) {
  uint8_t data[40] = {};
  ASSERT_EQ(ZEB_EC_IIC_Byte_Addr_Read(0xA0, 0, data, 2), NOERROR);
  EXPECT_EQ(mailbox_writes().back(), (Step{-1, 0xA4}));
  sim::trace_clear();
  for (int32_t count : {0, 33, -1}) {
    EXPECT_EQ(ZEB_EC_IIC_Byte_Addr_Read(0xA0, 0, data, count), INVALID_PARAMETER) << count;
    EXPECT_EQ(ZEB_EC_IIC_Byte_Addr_Write(0xA0, 0, data, count), INVALID_PARAMETER) << count;
  }
  // 0xFFFFFFFF is -1 as an unsigned count; the upper limit has to catch it, since an unsigned
  // value cannot be negative.
  for (uint32_t count : {0u, 33u, 0xFFFFFFFFu}) {
    EXPECT_EQ(ZEB_EC_IIC_Word_Addr_Read(0xA0, 0, data, count), INVALID_PARAMETER) << count;
    EXPECT_EQ(ZEB_EC_IIC_Word_Addr_Write(0xA0, 0, data, count), INVALID_PARAMETER) << count;
  }
  EXPECT_EQ(ZEB_EC_IIC_Byte_Addr_Read(0xA0, 0, nullptr, 1), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_EC_IIC_Receive_Byte(0xA0, nullptr), INVALID_PARAMETER);
  EXPECT_TRUE(port_trace().empty());
}

TEST_F(EcIic, WordAddressGoesLowByteTo39AndHighByteTo38) {
  ASSERT_TRUE(sim::set("eciic.dev.0xA0.0x34", "0x5A"));  // the 256-byte EEPROM sees 0x1234 as 0x34
  uint8_t data[2] = {};
  ASSERT_EQ(ZEB_EC_IIC_Word_Addr_Read(0xA0, 0x1234, data, 2), NOERROR);
  EXPECT_EQ(data[0], 0x5A);
  const std::vector<Step> writes = mailbox_writes();
  // The comparison covers the last four steps: the count 2, the low address byte, the high address
  // byte and the command. The writes before them are left out.
  const std::vector<Step> tail(writes.end() - 4, writes.end());
  EXPECT_EQ(tail, (std::vector<Step>{{0x37, 2}, {0x39, 0x34}, {0x38, 0x12}, {-1, 0xA2}}));
}

// Byte-addressed transfers go to a register device, word-addressed ones to the EEPROM, which takes two
// address bytes.
TEST_F(EcIic, WritesReadBackThroughEveryTransfer) {
  ASSERT_TRUE(sim::set("eciic.dev.0x50", "regs"));
  uint8_t one = 0x11;
  ASSERT_EQ(ZEB_EC_IIC_Byte_Addr_Write(0x50, 0x20, &one, 1), NOERROR);
  EXPECT_EQ(mailbox_writes().back(), (Step{-1, 0xA1}));
  uint8_t block[3] = {0x21, 0x22, 0x23};
  ASSERT_EQ(ZEB_EC_IIC_Byte_Addr_Write(0x50, 0x21, block, 3), NOERROR);
  EXPECT_EQ(mailbox_writes().back(), (Step{-1, 0xA5}));
  uint8_t word[2] = {0x31, 0x32};
  ASSERT_EQ(ZEB_EC_IIC_Word_Addr_Write(0xA0, 0x0130, word, 2), NOERROR);
  EXPECT_EQ(mailbox_writes().back(), (Step{-1, 0xA3}));

  uint8_t in[6] = {};
  // One read of four bytes from 0x20 covers the single write at 0x20 and the block at 0x21 to
  // 0x23, so both must have reached consecutive registers.
  ASSERT_EQ(ZEB_EC_IIC_Byte_Addr_Read(0x50, 0x20, in, 4), NOERROR);
  EXPECT_EQ(std::vector<uint8_t>(in, in + 4), (std::vector<uint8_t>{0x11, 0x21, 0x22, 0x23}));
  ASSERT_EQ(ZEB_EC_IIC_Word_Addr_Read(0xA0, 0x0130, in, 2), NOERROR);
  EXPECT_EQ(std::vector<uint8_t>(in, in + 2), (std::vector<uint8_t>{0x31, 0x32}));
  EXPECT_EQ(sim::get("eciic.dev.0xA0.0x30"), "0x31");
}

TEST_F(EcIic, QuickReceiveAndSend) {
  EXPECT_EQ(ZEB_EC_IIC_Quick_Read(0xA0), NOERROR);
  EXPECT_EQ(mailbox_writes().back(), (Step{-1, 0xA6}));
  EXPECT_EQ(ZEB_EC_IIC_Quick_Write(0xA0), NOERROR);
  EXPECT_EQ(mailbox_writes().back(), (Step{-1, 0xA7}));
  EXPECT_EQ(ZEB_EC_IIC_Quick_Read(0x52), READ_ERROR) << "nobody at 0x52";
  EXPECT_EQ(ZEB_EC_IIC_Quick_Write(0x52), READ_ERROR);

  ASSERT_EQ(ZEB_EC_IIC_Send_Byte(0xA0, 0x40), NOERROR);  // sets the EEPROM's address pointer
  EXPECT_EQ(sim::get("eciic.dev.0xA0.pointer"), "0x40");
  ASSERT_TRUE(sim::set("eciic.dev.0xA0.0x40", "0x99"));
  uint8_t b = 0;
  // Receiving sends no address: the byte comes from where the pointer was left by the send, 0x40.
  ASSERT_EQ(ZEB_EC_IIC_Receive_Byte(0xA0, &b), NOERROR);
  EXPECT_EQ(b, 0x99);
  EXPECT_EQ(mailbox_writes().back(), (Step{-1, 0xA8}));
}

TEST_F(EcIic, FailedSingleByteReadReportsTheStatusAboveTheCodes) {
  ASSERT_TRUE(sim::set("eciic.fault.status", "0x04"));
  // The message quotes the buffer as it was before the read, so this 0x3C must show up in it. The
  // returned code is 0x800 plus the status 0x04.
  uint8_t v = 0x3C;
  testing::internal::CaptureStderr();
  const int32_t status = ZEB_EC_IIC_Byte_Addr_Read(0xA0, 0x10, &v, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0x804);
  EXPECT_EQ(err, "Read 3C from 10 Error slaveAddress:A0(0x4)\n");
  EXPECT_EQ(status_polls(), 1) << "the failure shows on the first poll";
}

TEST_F(EcIic, OtherFailuresAreReadOrWriteErrorsWithTheirMessages) {
  ASSERT_TRUE(sim::set("eciic.fault.status", "0x10"));
  uint8_t data[2] = {0xAB, 0xCD};
  // The calls are stored as functions so that each runs inside its own capture of stderr. The
  // messages are compared exactly, including the leading line break that some of them have.
  const struct {
    const char* what;
    int32_t want;
    std::function<int32_t()> call;
    const char* message;
  } runs[] = {
      {"block read", READ_ERROR, [&] { return ZEB_EC_IIC_Byte_Addr_Read(0xA0, 0x05, data, 2); },
       "\nRead AB from 5 Error slaveAddress:A0 code:10\n"},
      {"word read", READ_ERROR, [&] { return ZEB_EC_IIC_Word_Addr_Read(0xA0, 0x1234, data, 2); },
       "Read AB from 1234 Error slaveAddress:A0 code:10\n"},
      {"byte write", WRITE_ERROR, [&] { return ZEB_EC_IIC_Byte_Addr_Write(0xA0, 0x05, data, 1); },
       "\nWrite AB to 5 Error slaveAddress:A0 code:10\n"},
      {"block write", WRITE_ERROR, [&] { return ZEB_EC_IIC_Byte_Addr_Write(0xA0, 0x05, data, 2); },
       "Write AB to 5 Error slaveAddress:A0 code:10\n"},
      {"word write", WRITE_ERROR, [&] { return ZEB_EC_IIC_Word_Addr_Write(0xA0, 0x99, data, 2); },
       "Write AB to 99 Error slaveAddress:A0 code:10\n"},
      {"receive", READ_ERROR, [&] { return ZEB_EC_IIC_Receive_Byte(0xA0, data); },
       "Read AB from Error slaveAddress:A0\n"},
      {"send", READ_ERROR, [&] { return ZEB_EC_IIC_Send_Byte(0xA0, 0x7F); },
       "Write A0 from 7F Error slaveAddress:A0\n"},
      {"quick", READ_ERROR, [&] { return ZEB_EC_IIC_Quick_Read(0xA0); }, ""},
  };
  for (const auto& r : runs) {
    testing::internal::CaptureStderr();
    const int32_t status = r.call();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message) << r.what;
    // Unlike the single-byte read, these calls do not pass the status on in their return value;
    // sending a byte reports READ_ERROR although it writes.
    EXPECT_EQ(status, r.want) << r.what;
  }
  EXPECT_EQ(data[0], 0xAB) << "failed reads leave the buffer alone";
}

TEST_F(EcIic, TransferThatNeverEndsGivesUpAfterTheLastPoll) {
  ASSERT_TRUE(sim::set("eciic.fault.hang", "1"));
  uint8_t v = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ZEB_EC_IIC_Byte_Addr_Read(0xA0, 0, &v, 1), 0x800 + 0x01);  // still busy when it gave up
  // Ends the capture, which GoogleTest needs before another can begin; the text itself is not
  // compared.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(status_polls(), 10001);
}

TEST_F(EcIic, FrequencySelectsTheClockAndWaitsForItToSettle) {
  EXPECT_EQ(ZEB_EC_IIC_Set_Frequency(3), INVALID_PARAMETER);
  EXPECT_EQ(ZEB_EC_IIC_Set_Frequency(-1), INVALID_PARAMETER);
  EXPECT_TRUE(port_trace().empty());
  // The selector written to 0x3F is the code plus 1, so codes 0, 1 and 2 give 400, 100 and 50 kHz.
  const struct {
    int32_t code;
    uint8_t selector;
    const char* khz;
  } cases[] = {{0, 1, "400"}, {1, 2, "100"}, {2, 3, "50"}};
  for (const auto& c : cases) {
    sim::trace_clear();
    // The skipped time is a running total, so the wait is measured as a difference; it must be at
    // least 550 ms of simulated time.
    const int64_t before = std::stoll(sim::get("time.skipped_us").value_or("0"));
    ASSERT_EQ(ZEB_EC_IIC_Set_Frequency(c.code), NOERROR);
    EXPECT_EQ(mailbox_writes(), (std::vector<Step>{{0x3F, c.selector}}));
    EXPECT_EQ(sim::get("eciic.clock"), c.khz);
    EXPECT_GE(std::stoll(sim::get("time.skipped_us").value_or("0")) - before, 550000);
  }
}

TEST(EcIicRouting, BoardsWithoutTheBridgeOnAnEcAreNotSupported) {
  // These boards are booted by hand, because the fixture is tied to one product. All nine calls
  // must return NOT_SUPPORT and leave the ports alone, so the routing has to be decided before the
  // mailbox is set up.
  for (const char* product : {"NVF-G074A", "ZB-EC039A", "TRX-Q001A"}) {
    ASSERT_EQ(boot(product), NOERROR) << product;
    sim::trace_enable(true);
    sim::trace_clear();
    uint8_t data[2] = {};
    EXPECT_EQ(ZEB_EC_IIC_Set_Frequency(0), NOT_SUPPORT) << product;
    EXPECT_EQ(ZEB_EC_IIC_Byte_Addr_Read(0xA0, 0, data, 1), NOT_SUPPORT) << product;
    EXPECT_EQ(ZEB_EC_IIC_Byte_Addr_Write(0xA0, 0, data, 1), NOT_SUPPORT) << product;
    EXPECT_EQ(ZEB_EC_IIC_Word_Addr_Read(0xA0, 0, data, 1), NOT_SUPPORT) << product;
    EXPECT_EQ(ZEB_EC_IIC_Word_Addr_Write(0xA0, 0, data, 1), NOT_SUPPORT) << product;
    EXPECT_EQ(ZEB_EC_IIC_Quick_Read(0xA0), NOT_SUPPORT) << product;
    EXPECT_EQ(ZEB_EC_IIC_Quick_Write(0xA0), NOT_SUPPORT) << product;
    EXPECT_EQ(ZEB_EC_IIC_Receive_Byte(0xA0, data), NOT_SUPPORT) << product;
    EXPECT_EQ(ZEB_EC_IIC_Send_Byte(0xA0, 0), NOT_SUPPORT) << product;
    EXPECT_TRUE(port_trace().empty()) << product;
    sim::trace_enable(false);
  }
}

}  // namespace
