// SPDX-License-Identifier: MIT
// zebtool smbus and zebtool i2c on one simulated board shared by its runs through a state file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/sim_board.h"

using zebtest::run;
using zebtest::RunOptions;
using zebtest::RunResult;

namespace {

// One row of the hex dump: offset, the bytes in a 16-column grid, then the printable characters.
std::string dump_row(const char* offset, const std::vector<int>& bytes, const char* text) {
  std::string row = std::string(offset) + ":";
  char cell[8];
  for (int b : bytes) {
    std::snprintf(cell, sizeof cell, " %02x", b);
    row += cell;
  }
  // Each missing byte is padded with three columns, so five bytes get 33 spaces before the text. A
  // row takes at most 16 bytes; with more, the unsigned subtraction would wrap.
  row += std::string(3 * (16 - bytes.size()), ' ') + "  |" + text + "|\n";
  return row;
}

// Each command is a separate process. The state file keeps devices, their contents and bus
// settings between them, and each test has its own file.
class ZebtoolBus : public ::testing::Test {
 protected:
  RunResult zebtool(std::vector<std::string> args) const {
    RunOptions o;
    o.env = {{"ZEBAPI_SIM", "ZB-EC112A"}, {"ZEBAPI_SIM_STATE", dir_.path() + "/board.state"}};
    args.insert(args.begin(), ZEBTOOL_PATH);
    return run(args, o);
  }
  zebtest::TempDir dir_;
};

TEST_F(ZebtoolBus, EepromWriteThenHexDump) {
  RunResult w = zebtool({"smbus", "eeprom-write", "0xA0", "0x1E", "0x68", "0x65", "0x6C", "0x6C", "0x6F"});
  ASSERT_EQ(w.exit_code, 0) << w.err;
  // With -7 the address is the 7-bit form: 0x50 shifted left by one is the 0xA0 written above.
  RunResult r = zebtool({"smbus", "-7", "eeprom-read", "0x50", "0x1E", "5"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, dump_row("001E", {0x68, 0x65, 0x6c, 0x6c, 0x6f}, "hello"));
  // The five bytes start at 0x1E, so the third lands at 0x20.
  EXPECT_EQ(zebtool({"sim", "get", "smbus.dev.0xA0.0x20"}).out, "0x6C\n");
}

TEST_F(ZebtoolBus, ByteWordAndBlockTransfers) {
  // Without -7 this 0x50 is the 8-bit form, so the new device does not clash with the EEPROM at
  // 0xA0.
  ASSERT_EQ(zebtool({"sim", "set", "smbus.dev.0x50", "regs"}).exit_code, 0);
  ASSERT_EQ(zebtool({"smbus", "set", "0x50", "0x10", "0xBEEF", "w"}).exit_code, 0);
  EXPECT_EQ(zebtool({"smbus", "get", "0x50", "0x10", "w"}).out, "0xBEEF\n");
  // A word is stored low byte first: 0xEF at 0x10 and 0xBE at 0x11.
  EXPECT_EQ(zebtool({"smbus", "get", "0x50", "0x11"}).out, "0xBE\n");
  ASSERT_EQ(zebtool({"smbus", "block-write", "0x50", "0x20", "1", "2", "3"}).exit_code, 0);
  // Four bytes are asked for and the count takes the first place, leaving room for three data
  // bytes. The count 0x20 prints as a space in the text column.
  EXPECT_EQ(zebtool({"smbus", "block-read", "0x50", "0x20", "4"}).out,
            dump_row("0000", {0x20, 1, 2, 3}, " ..."))
      << "the count the device reported, then its bytes";
  RunResult scan = zebtool({"smbus", "scan"});
  EXPECT_EQ(scan.out,
            "addresses that answer a byte read of command 0x00:\n0x50 (7-bit 0x28)\n0xA0 (7-bit 0x50)\n");
  // Nothing answers at 0x52, so the read must fail with status 8 instead of printing a value.
  RunResult silent = zebtool({"smbus", "get", "0x52", "0"});
  EXPECT_EQ(silent.exit_code, 8);
  EXPECT_NE(silent.err.find("READ_ERROR"), std::string::npos);
}

TEST_F(ZebtoolBus, EcI2cBus) {
  ASSERT_EQ(zebtool({"i2c", "clock", "400"}).exit_code, 0);
  EXPECT_EQ(zebtool({"sim", "get", "eciic.clock"}).out, "400\n");
  ASSERT_EQ(zebtool({"i2c", "eeprom-write", "0xA0", "0x0100", "0x41", "0x42"}).exit_code, 0);
  // The offset is wider than one byte, and the dump row starts with that same offset.
  EXPECT_EQ(zebtool({"i2c", "wget", "0xA0", "0x0100", "2"}).out, dump_row("0100", {0x41, 0x42}, "AB"));
  EXPECT_EQ(zebtool({"i2c", "scan"}).out, "addresses that acknowledge a quick read:\n0xA0 (7-bit 0x50)\n");
  EXPECT_EQ(zebtool({"i2c", "quick", "0x52"}).exit_code, 8);
}

TEST_F(ZebtoolBus, EcI2cSendThenReceive) {
  ASSERT_EQ(zebtool({"sim", "set", "eciic.dev.0x52", "regs"}).exit_code, 0);
  ASSERT_EQ(zebtool({"sim", "set", "eciic.dev.0x52.0x10", "0x5A"}).exit_code, 0);
  ASSERT_EQ(zebtool({"i2c", "send", "0x52", "0x10"}).exit_code, 0);  // the device's register pointer
  // recv names no register: it reads where the earlier send left the pointer, so the pointer must
  // survive from one process to the next.
  const RunResult r = zebtool({"i2c", "recv", "0x52"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "0x5A\n");
}

}  // namespace
