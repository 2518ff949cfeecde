// SPDX-License-Identifier: MIT
// Hardware primitives and the raw exports over the simulated board, asserted on the access trace.
#include <gtest/gtest.h>

#include <chrono>

#include "access/primitives.h"
#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using sim::Access;

namespace {

// Each test starts on the first board of the table with tracing on and emptied after the boot, so
// the trace holds only accesses that come after it. A test plants values or faults in the
// simulator, calls a primitive or a raw export, then checks the returned value, the output
// variables and, in several tests, the trace. A primitive answers 0 on failure, while the raw ZEB_
// exports answer NOERROR all the same, so behind them a failure shows only in an untouched output
// or a trace entry marked false. Access and the MSR feature are put back before a test that
// removed them ends.
class Primitives : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(zebtest::boot(board_table().front()), NOERROR);
    sim::trace_enable(true);
    sim::trace_clear();
  }
  void TearDown() override { sim::trace_enable(false); }
};

TEST_F(Primitives, PciReadRefusesMisalignedAccessBeforeTouchingTheBus) {
  ASSERT_TRUE(sim::set("pci.00:1f.4.22", "0x34"));
  ASSERT_TRUE(sim::set("pci.00:1f.4.23", "0x12"));
  // The address packs bus, device and function: 0 * 256 + 31 * 8 + 4 = 252, the same function as
  // 00:1f.4 above.
  const uint32_t smbus = 0 * 256 + 0x1F * 8 + 4;
  uint32_t v = 0xDEADBEEF;
  // Offset 0x22 leaves 2 when divided by 4 and 0x21 is odd, so the first two reads are misaligned;
  // the third is aligned and fails for its null buffer alone.
  EXPECT_EQ(pci_read_config(smbus, 0x22, &v, 4), 0);
  EXPECT_EQ(pci_read_config(smbus, 0x21, &v, 2), 0);
  EXPECT_EQ(pci_read_config(smbus, 0x20, nullptr, 4), 0);
  EXPECT_EQ(v, 0xDEADBEEFu);
  EXPECT_TRUE(sim::trace().empty()) << "refused before any access";

  uint16_t w = 0;
  ASSERT_EQ(pci_read_config(smbus, 0x22, &w, 2), 1);
  // The lower offset holds the low byte: 0x34 at 0x22 and 0x12 at 0x23 make 0x1234.
  EXPECT_EQ(w, 0x1234);
  ASSERT_EQ(sim::trace().size(), 1u);
  EXPECT_EQ(sim::trace()[0].kind, Access::PciRead);

  uint8_t b = 0x77;
  ASSERT_EQ(pci_write_config_byte(smbus, 0x40, &b), 1);
  uint8_t back = 0;
  ASSERT_EQ(pci_read_config(smbus, 0x40, &back, 1), 1);
  EXPECT_EQ(back, 0x77);
}

TEST_F(Primitives, MemoryReadSucceedsOnlyWithTheExactCount) {
  ASSERT_TRUE(sim::set("mem.0xFED1C000", "0x11"));
  ASSERT_TRUE(sim::set("mem.0xFED1C003", "0x44"));
  uint8_t buf[4] = {};
  EXPECT_EQ(mem_read(0xFED1C000, 0, buf, 4), 4u);
  EXPECT_EQ(buf[0], 0x11);
  EXPECT_EQ(buf[3], 0x44);

  // With the limit at 2, a request for 4 bytes returns 0 rather than the partial count, while a
  // request for 2 is still met in full.
  sim::set_mem_short(2);
  EXPECT_EQ(mem_read(0xFED1C000, 0, buf, 4), 0u);
  EXPECT_EQ(mem_read(0xFED1C000, 2, buf, 2), 2u) << "base + offset";
  sim::set_mem_short(0);

  uint8_t v = 0x99;
  ASSERT_EQ(mem_write_byte(0xFED1C000, 1, &v), 1);
  ASSERT_EQ(mem_read(0xFED1C000, 1, buf, 1), 1u);
  EXPECT_EQ(buf[0], 0x99);
  EXPECT_EQ(mem_read(0x100000000ULL, 0, buf, 1), 0u) << "unbacked memory";
}

TEST_F(Primitives, MsrReadNeedsTheCpuidCapability) {
  // The low 32 bits, 0x00001C2B, go to lo and the high 32, 0x00001234, to hi.
  ASSERT_TRUE(sim::set("msr.0x198", "0x0000123400001C2B"));
  uint32_t lo = 0, hi = 0;
  ASSERT_EQ(msr_read(0x198, &lo, &hi), 1);
  EXPECT_EQ(lo, 0x1C2Bu);
  EXPECT_EQ(hi, 0x1234u);
  EXPECT_EQ(msr_read(0x198, nullptr, &hi), 0);
  EXPECT_EQ(msr_read(0x1B1, &lo, &hi), 0) << "an unimplemented MSR faults";

  // The capability is read from CPUID at bring-up.
  sim::set_msr_capable(false);
  // Init alone would keep the capability found earlier; access must be closed first so that the
  // bring-up runs again.
  ASSERT_EQ(ZEB_API_Uninit(), NOERROR);
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  lo = hi = 7;
  EXPECT_EQ(msr_read(0x198, &lo, &hi), 0);
  EXPECT_EQ(ZEB_Read_MSR(0x198, &lo, &hi), NOERROR) << "the raw export never reports a failed access";
  EXPECT_EQ(lo, 7u);
  EXPECT_EQ(hi, 7u);
  sim::set_msr_capable(true);
  ASSERT_EQ(ZEB_API_Uninit(), NOERROR);
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  EXPECT_EQ(ZEB_Read_MSR(0x198, &lo, &hi), NOERROR);
  EXPECT_EQ(lo, 0x1C2Bu);
}

// The library looks at the MSR feature when it brings access up; a processor that loses it later (the
// simulator's cpu.msr = 0 after ZEB_API_Init) faults on every MSR read from then on all the same.
TEST_F(Primitives, MsrFeatureTakenAwayAfterInitFailsTheReads) {
  ASSERT_TRUE(sim::set("msr.0x198", "0x0000123400001C2B"));
  uint32_t lo = 0, hi = 0;
  ASSERT_EQ(msr_read(0x198, &lo, &hi), 1);
  ASSERT_TRUE(sim::set("cpu.msr", "0"));
  lo = hi = 7;
  EXPECT_EQ(msr_read(0x198, &lo, &hi), 0);
  EXPECT_EQ(lo, 7u);
  EXPECT_EQ(hi, 7u);
  // No new init is needed here, since the library's own record of the feature was not refreshed in
  // between.
  ASSERT_TRUE(sim::set("cpu.msr", "1"));
  EXPECT_EQ(msr_read(0x198, &lo, &hi), 1);
  EXPECT_EQ(lo, 0x1C2Bu);
}

TEST_F(Primitives, RawPortExportsHideFailuresAndLeaveOutputs) {
  uint8_t b = 0x5A;
  // The arguments are the port, true for writes, and the number of accesses to fail; -1 below
  // lasts for both writes to 0x80.
  sim::fail_port(0x80, false, 1);
  EXPECT_EQ(ZEB_Read_IO_Byte(0x80, &b), NOERROR);
  EXPECT_EQ(b, 0x5A);
  EXPECT_EQ(ZEB_Read_IO_Byte(0x80, &b), NOERROR);
  EXPECT_EQ(b, 0xFF) << "the fault was for one access; an unclaimed port floats high";
  uint16_t w = 0;
  uint32_t d = 0;
  EXPECT_EQ(ZEB_Read_IO_Word(0x82, &w), NOERROR);
  EXPECT_EQ(ZEB_Read_IO_DWord(0x84, &d), NOERROR);
  EXPECT_EQ(w, 0xFFFF);
  EXPECT_EQ(d, 0xFFFFFFFFu);
  sim::fail_port(0x80, true, -1);
  EXPECT_EQ(ZEB_Write_IO_Byte(0x80, 1), NOERROR);
  EXPECT_EQ(ZEB_Write_IO_Word(0x80, 2), NOERROR);
  EXPECT_EQ(ZEB_Write_IO_DWord(0x88, 3), NOERROR);
  sim::fail_port(0x80, true, 0);

  // An entry is kind, port, width in bytes, value and success. A failed read records 0, a failed
  // write the value attempted, and seven calls leave exactly seven entries, so nothing is retried.
  const std::vector<sim::TraceEntry> expected = {
      {Access::PortRead, 0x80, 1, 0, false},       {Access::PortRead, 0x80, 1, 0xFF, true},
      {Access::PortRead, 0x82, 2, 0xFFFF, true},   {Access::PortRead, 0x84, 4, 0xFFFFFFFF, true},
      {Access::PortWrite, 0x80, 1, 1, false},      {Access::PortWrite, 0x80, 2, 2, false},
      {Access::PortWrite, 0x88, 4, 3, true},
  };
  EXPECT_EQ(sim::trace(), expected);
}

TEST_F(Primitives, EveryPrimitiveFailsWhileAccessIsClosed) {
  ASSERT_EQ(ZEB_API_Uninit(), NOERROR);
  uint8_t b = 0x42;
  EXPECT_EQ(io_read_byte(0x80, &b), 0);
  // Uninit closes access but the export still gets past its initialisation check, hence NOERROR
  // and not INITIAL_ERROR.
  EXPECT_EQ(ZEB_Read_IO_Byte(0x80, &b), NOERROR);
  EXPECT_EQ(b, 0x42);
  EXPECT_EQ(io_write_byte(0x80, 1), 0);
  EXPECT_EQ(driver_version(), 0u);
  uint32_t v = 0;
  EXPECT_EQ(pci_read_config(0, 0, &v, 4), 0);
  EXPECT_TRUE(sim::trace().empty());
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  EXPECT_NE(driver_version(), 0u);
}

TEST_F(Primitives, IoWaitSkipsSimulatedTimeInsteadOfSpinning) {
  const int64_t sim_before = sim::now_ns();
  const auto real_before = std::chrono::steady_clock::now();
  io_wait(10'000'000);  // ten seconds of device time
  io_wait(0);
  io_wait(-5);
  const int64_t sim_elapsed = sim::now_ns() - sim_before;
  const auto real_elapsed = std::chrono::steady_clock::now() - real_before;
  // The wait is in microseconds: 10,000,000 * 1000 ns is the bound. Were -5 to turn the clock
  // back, 9,999,995,000 ns would miss it.
  EXPECT_GE(sim_elapsed, 10'000'000'000LL);
  EXPECT_LT(real_elapsed, std::chrono::seconds(10)) << "the wait must not be spun through";
}

}  // namespace
