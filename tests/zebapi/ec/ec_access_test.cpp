// SPDX-License-Identifier: MIT
// EC host interface and configuration, asserted on the port accesses the simulated board sees.
#include <gtest/gtest.h>

#include <cstdio>

#include "backends/ec/ec_access.h"
#include "backends/ec/ec_backend.h"
#include "core/state.h"
#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using sim::Access;
using sim::TraceEntry;
using zebtest::boot;
using zebtest::row_with_id;

namespace {

// Pins down how the EC is reached, by comparing the exact port accesses a call makes with an
// expected list. Three routes appear: a direct port window, the command handshake on ports 0x66
// and 0x62, and an index/data port pair for internal registers. Which one a board uses follows
// from its profile, so a test picks its route by the board it boots. boot_board clears the trace
// after booting, which leaves the accesses of the call under test. Later tests check the
// configuration behind these routes, including a board with two ECs.
class EcTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::trace_enable(true); }
  void TearDown() override { sim::trace_enable(false); }
  void boot_board(int id) {
    ASSERT_EQ(boot(row_with_id(id)), NOERROR);
    sim::trace_clear();
  }
  static std::vector<TraceEntry> ports() { return zebtest::port_trace(); }
  // Whole entries are compared, so an expected read also fixes the value the board returned, not
  // just the port.
  static TraceEntry rd(uint16_t port, uint64_t v) { return {Access::PortRead, port, 1, v, true}; }
  static TraceEntry wr(uint16_t port, uint64_t v) { return {Access::PortWrite, port, 1, v, true}; }
};

TEST_F(EcTest, WindowBoardReachesRamThroughPortE300PlusOffset) {
  boot_board(112);  // common profile
  ASSERT_EQ(ZEB_GPIO_Write(1, 0xA5), NOERROR);
  // One write and no handshake: the port is 0xE300 + 0x2C.
  EXPECT_EQ(ports(), (std::vector<TraceEntry>{wr(0xE32C, 0xA5)}));
  EXPECT_EQ(sim::get("ec.ram.0x2C"), "0xA5");
}

TEST_F(EcTest, CommandInterfaceBoardHandshakesOnPorts66And62) {
  boot_board(52);  // ec_access_bits 8
  // The stored 0x3C differs from the 0x5A driven on the pins, so the result tells which of the two
  // the read returns.
  ASSERT_TRUE(sim::set("ec.ram.0x2C", "0x3C"));
  uint8_t v = 0;
  ASSERT_EQ(ZEB_GPIO_Read(1, &v), NOERROR);
  EXPECT_EQ(v, 0x5A) << "every pin is an input (direction 0xFF) and reads the level driven on it";
  // Wait for IBF clear, command 0x80, wait IBF clear, offset, wait for OBF, read the data.
  const std::vector<TraceEntry> expected = {rd(0x66, 0x00), wr(0x66, 0x80), rd(0x66, 0x00), wr(0x62, 0x2C),
                                            rd(0x66, 0x01), rd(0x62, v)};
  EXPECT_EQ(ports(), expected);
}

TEST_F(EcTest, CommandInterfaceWritesAddressThenValue) {
  boot_board(96);
  ASSERT_EQ(ZEB_GPIO_SetDirection(1, 0x0F), NOERROR);
  // Command 0x81 writes where 0x80 reads. Input-buffer waits precede the command, the offset and
  // the value; there is no wait for output, since a write returns no data.
  const std::vector<TraceEntry> expected = {rd(0x66, 0x00), wr(0x66, 0x81), rd(0x66, 0x00), wr(0x62, 0x2B),
                                            rd(0x66, 0x00), wr(0x62, 0x0F)};
  EXPECT_EQ(ports(), expected);
  EXPECT_EQ(sim::get("ec.ram.0x2B"), "0x0F");
}

TEST_F(EcTest, HandshakeTimeoutsAreBoundedAndNotReported) {
  boot_board(52);
  ASSERT_TRUE(sim::set("ec.fault.ibf_stuck", "1"));
  const int64_t before = sim::now_ns();
  uint8_t v = 0x77;
  EXPECT_EQ(ZEB_GPIO_Read(1, &v), NOERROR) << "EC failures are not detected";
  size_t polls = 0;
  // Counts reads of status port 0x66 only; the data read on 0x62 is not a poll.
  for (const TraceEntry& e : ports()) polls += e.kind == Access::PortRead && e.address == 0x66;
  // 5000 reads before the command, 5000 before the offset, and one that finds the output buffer
  // full: 10001.
  EXPECT_EQ(polls, 2u * 5000u + 1u) << "two IBF waits give up after 5000 reads each; OBF still comes";
  EXPECT_GE(sim::now_ns() - before, 10000LL * 200 * 1000) << "each poll waits 200 us";
  // The first fault is lifted before the second is set, so the next count belongs to the
  // output-buffer wait alone.
  ASSERT_TRUE(sim::set("ec.fault.ibf_stuck", "0"));
  ASSERT_TRUE(sim::set("ec.fault.obf_never", "1"));
  sim::trace_clear();
  ASSERT_EQ(ZEB_GPIO_Read(1, &v), NOERROR);
  polls = 0;
  for (const TraceEntry& e : ports()) polls += e.kind == Access::PortRead && e.address == 0x66;
  // Both input-buffer waits now succeed on their first read, and the output wait uses up its 5000:
  // 5002 in all.
  EXPECT_EQ(polls, 2u + 5000u);
}

TEST_F(EcTest, IndirectRegistersGoThroughTheIndexPairWithTheEcDelay) {
  boot_board(6);  // ec_access_bits 15, index port 0x4E
  const BoardContext& c = state().primary;
  ec_reg_write(c, 0x165C, 0x81);
  // Each inner step takes four port writes: index 0x2E, the inner register's number, index 0x2F,
  // its value. Inner register 0x11 takes the high address byte 0x16, 0x10 the low byte 0x5C, and
  // 0x12 the data 0x81. The address must be complete before the data step.
  const std::vector<TraceEntry> expected = {
      wr(0x4E, 0x2E), wr(0x4F, 0x11), wr(0x4E, 0x2F), wr(0x4F, 0x16), wr(0x4E, 0x2E), wr(0x4F, 0x10),
      wr(0x4E, 0x2F), wr(0x4F, 0x5C), wr(0x4E, 0x2E), wr(0x4F, 0x12), wr(0x4E, 0x2F), wr(0x4F, 0x81)};
  EXPECT_EQ(ports(), expected);
  EXPECT_EQ(sim::get("ec.reg.0x165C"), "0x81");
  sim::trace_clear();
  const int64_t before = sim::now_ns();
  EXPECT_EQ(ec_reg_read(c, 0x165C), 0x81);
  EXPECT_EQ(ports().size(), 12u);
  EXPECT_EQ(ports().back(), rd(0x4F, 0x81));
  // 12 accesses at 20 microseconds each make at least 240000 ns.
  EXPECT_GE(sim::now_ns() - before, 12 * 20 * 1000) << "the EC I/O delay after every access";
}

TEST_F(EcTest, AFieldIsARamOffsetOrAnInternalAddressByAccessMode) {
  boot_board(112);
  EXPECT_EQ(ec_map(state().primary).ec_wdt_ctrl_reg, 0x306);
  ec_field_write(state().primary, 0x306, 0);
  // On a window board only the low byte 0x06 of the field selects the port: 0xE300 + 0x06.
  EXPECT_EQ(ports(), (std::vector<TraceEntry>{wr(0xE306, 0)}));
  boot_board(6);
  ec_field_write(state().primary, 0x306, 0);
  EXPECT_EQ(ports().size(), 12u);
  // The indirect route uses the full address, so its fourth access carries the high byte 0x03.
  EXPECT_EQ(ports()[3], wr(0x4F, 0x03));
}

TEST_F(EcTest, ConfigurationFollowsTheBoardProfile) {
  const struct {
    int id;
    int sets;
    int pins1;
    int32_t access_bits;
    int32_t gpio, smf, smbus, ec_i2c, brightness, fan;
  } cases[] = {
      {112, 1, 8, 0, 1, 0, 1, 1, 0, 1},  {6, 1, 8, 15, 1, 0, 1, 1, 0, 1},   {54, 1, 8, 8, 1, 0, 1, 0, 1, 1},
      {52, 1, 8, 8, 1, 0, 0, 1, 0, 1},   {76, 5, 8, 0, 1, 1, 1, 1, 0, 1},   {107, 2, 8, 0, 1, 0, 1, 1, 0, 1},
      {89, 0, 0, 0, 0, 0, 1, 0, 0, 1},   {109, 1, 8, 0, 1, 0, 0, 0, 0, 0},  {113, 1, 8, 0, 1, 1, 1, 1, 0, 1},
  };
  // Every row boots its own board, and the context is fetched after that boot, so the values
  // compared are those of the row's profile.
  for (const auto& c : cases) {
    boot_board(c.id);
    const BoardContext& p = state().primary;
    EXPECT_EQ(p.gpio_layout[0], c.sets) << c.id;
    EXPECT_EQ(p.gpio_layout[1], c.pins1) << c.id;
    EXPECT_EQ(ec_map(p).ec_access_bits, c.access_bits) << c.id;
    EXPECT_EQ(p.avail_gpio, c.gpio) << c.id;
    EXPECT_EQ(p.avail_ec_smf, c.smf) << c.id;
    EXPECT_EQ(p.avail_smbus, c.smbus) << c.id;
    EXPECT_EQ(p.avail_ec_i2c, c.ec_i2c) << c.id;
    EXPECT_EQ(p.avail_brightness, c.brightness) << c.id;
    EXPECT_EQ(p.avail_fan, c.fan) << c.id;
  }
}

TEST_F(EcTest, InvalidSecondaryMarkPrintsTheConfigErrorAndChangesNothing) {
  boot_board(112);
  BoardContext c = state().primary;
  // The mark is neither 0 nor 1, so it names no EC. The 0x55 below is a marker that any
  // configuration written by the call would replace.
  c.is_secondary = 2;
  ec_map(c).ec_access_bits = 0x55;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ec_configure(c);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ZEB Error! EC Config Error!\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ec_map(c).ec_access_bits, 0x55);
}

// Each EC keeps its own access: operations on the first EC of the two-EC board use the first EC's
// window, those on the second EC its window at 0x6300 and index port 0x2E.
TEST_F(EcTest, TwoEcBoardKeepsEachEcsAccess) {
  boot_board(95);
  const BoardContext& first = state().primary;
  const BoardContext& second = state().second;
  EXPECT_EQ(ec_map(second).ram_method, EcRamMethod::kWindow6300);
  EXPECT_EQ(ec_map(second).index_port, 0x2E);
  EXPECT_EQ(ec_map(first).ram_method, EcRamMethod::kWindowE300);
  EXPECT_EQ(ec_map(first).index_port, 0x4E);
  // In avail_fan, bit 0 stands for the first EC's fans and bit 1 for the second's, so the value
  // here is exactly 2.
  EXPECT_EQ(first.avail_fan & 1, 0) << "the first EC's fans are cleared";
  EXPECT_EQ(first.avail_fan, 2) << "the fans are the second EC's";

  // Gives the second EC another version byte, so that R01 and R07 in the texts tell which EC
  // answered.
  ASSERT_TRUE(sim::set("ec2.ram.0x1D", "0x07"));
  char text[32] = {};
  ASSERT_EQ(ZEB_Board_GetECVersion(text), NOERROR);
  EXPECT_STREQ(text, "R01.E02 (08/16/2024)") << "selector 0: the first EC";
  ASSERT_EQ(ZEB_Board_GetECInfo(128, text), NOERROR);
  EXPECT_STREQ(text, "R07.E02 (08/16/2024)") << "selector 128: the second EC";
  ec_ram_write(second, 0x40, 0x99);
  // The second EC's window starts at 0x6300, so offset 0x40 is port 0x6340.
  EXPECT_EQ(ports().back(), wr(0x6340, 0x99));
}

}  // namespace
