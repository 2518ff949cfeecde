// SPDX-License-Identifier: MIT
// The processor information record over the simulated processor: identity, TjMax, caches, descriptors,
// features, the three readings, and the refusals.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "core/lock.h"
#include "cpu/cache_descriptors.h"
#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;

namespace {

// C programs see the same record: natural alignment, the four reserved bytes after tj_max explicit.
static_assert(std::is_standard_layout_v<CpuInfo>);
// These offsets are the binary contract with callers, so moving or resizing a member breaks
// programs already built against the header.
static_assert(offsetof(CpuInfo, tj_max) == 0);
static_assert(offsetof(CpuInfo, reserved) == 4);
static_assert(offsetof(CpuInfo, vendor) == 8);
static_assert(offsetof(CpuInfo, stepping) == 24);
static_assert(offsetof(CpuInfo, family) == 28);
static_assert(offsetof(CpuInfo, model) == 32);
static_assert(offsetof(CpuInfo, type) == 36);
// The three cache texts take 150 bytes each: 40, 190, 340, ending at 490.
static_assert(offsetof(CpuInfo, cache_l1) == 40);
static_assert(offsetof(CpuInfo, cache_l2) == 190);
static_assert(offsetof(CpuInfo, cache_l3) == 340);
// Room for fifteen texts of 150 bytes: 490 + 2250 = 2740, which is where the count follows.
static_assert(offsetof(CpuInfo, descriptors) == 490);
static_assert(offsetof(CpuInfo, descriptor_count) == 2740);
// Room for 64 texts, one per bit of two 32-bit registers: 2744 + 64 * 150 = 12344.
static_assert(offsetof(CpuInfo, features) == 2744);
static_assert(offsetof(CpuInfo, feature_count) == 12344);
// The count ends at 12348, and four bytes of padding bring the first pointer to an 8-byte
// boundary. The asserts therefore hold only where pointers are 8 bytes wide.
static_assert(offsetof(CpuInfo, get_voltage) == 12352);
static_assert(offsetof(CpuInfo, get_frequency) == 12360);
static_assert(offsetof(CpuInfo, get_temperature) == 12368);
static_assert(sizeof(CpuInfo) == 12376);

// Neither zero nor a text terminator, so a field the library clears can be told from one it skips.
constexpr unsigned char kUntouched = 0xA5;

// A record every byte of which shows whether the library wrote it.
std::unique_ptr<CpuInfo> blank_record() {
  auto info = std::make_unique<CpuInfo>();
  std::memset(info.get(), kUntouched, sizeof(CpuInfo));
  return info;
}

bool untouched(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != kUntouched) return false;
  return true;
}

// Turns the first count texts into strings so that a whole list is compared in one check. The
// count must be within the array and each text terminated.
std::vector<std::string> entries(const char (*texts)[ZEB_CPU_TEXT_SIZE], int32_t count) {
  return std::vector<std::string>(texts, texts + count);
}

// A failed ASSERT returns from this helper only: the calling test is marked as failed but carries
// on with the old setting.
void set(const std::string& key, const std::string& value) {
  std::string error;
  ASSERT_TRUE(sim::set(key, value, &error)) << key << ": " << error;
}

using zebtest::hex;

// MSR 0x19C with the digital readout in bits 22..16 and the valid bit.
std::string therm_status(uint32_t readout) { return hex(0x88000000ull | (uint64_t{readout} << 16)); }

// CPUID leaf 4 sub-leaf registers of a cache.
std::string cache_leaf(uint32_t type, uint32_t level, uint32_t ways, uint32_t partitions, uint32_t line,
                       uint32_t sets) {
  // Ways, partitions, line size and sets are stored minus one, as CPUID encodes them. For a level
  // 1 data cache with 8 ways, 1 partition, 64-byte lines and 64 sets, EAX is 0x121, EBX is
  // 0x01C0003F and the third register is 63; the size is 8 * 1 * 64 * 64 = 32768 bytes.
  const uint32_t eax = type | (level << 5) | (1u << 8);
  const uint32_t ebx = ((ways - 1) << 22) | ((partitions - 1) << 12) | (line - 1);
  return hex(eax) + " " + hex(ebx) + " " + hex(sets - 1) + " 0";
}
// Values of the cache type field in EAX. Type 0 means there is no further cache, which is why
// unused sub-leaves are written as zeros.
constexpr uint32_t kData = 1, kInstruction = 2, kUnified = 3;

class CpuInfoTest : public ::testing::Test {
 protected:
  // Picks a board with a platform code below 1000, since the record is refused on platform 1001.
  // Tracing starts after the boot and from an empty list, so register reads made while booting do
  // not count.
  void SetUp() override {
    ASSERT_EQ(
        zebtest::boot(zebtest::row_where([](const BoardRow& r) { return r[col::kPlatformCode] < 1000; })),
        NOERROR);
    sim::trace_enable(true);
    sim::trace_clear();
  }
  void TearDown() override { sim::trace_enable(false); }

  // Looks through everything traced since the last clear, so a test that asks about one particular
  // fill has to clear the trace just before it.
  bool read_msr(uint32_t index) {
    for (const sim::TraceEntry& e : sim::trace())
      if (e.kind == sim::Access::MsrRead && e.address == index) return true;
    return false;
  }

  // Uses EXPECT because a function that returns a value cannot use ASSERT. After a failure the
  // caller still gets the record, with the fill pattern in whatever was not written.
  std::unique_ptr<CpuInfo> fill() {
    auto info = blank_record();
    EXPECT_EQ(ZEB_New_CPU_Obj(info.get()), NOERROR);
    return info;
  }
};

TEST_F(CpuInfoTest, DefaultProcessorFillsEveryField) {
  auto info = fill();
  EXPECT_TRUE(untouched(&info->reserved, sizeof info->reserved)) << "the reserved bytes are the caller's";
  EXPECT_EQ(info->tj_max, 100);
  EXPECT_STREQ(info->vendor, "GenuineIntel");
  EXPECT_EQ(info->family, 6);
  // 0x9E does not fit the 4-bit model field of the signature: it is the extended model 9 shifted
  // left by four, joined with model 0xE.
  EXPECT_EQ(info->model, 0x9E);
  EXPECT_EQ(info->stepping, 10);
  EXPECT_EQ(info->type, 0);
  EXPECT_STREQ(info->cache_l1, "L1-cache:32KBytes,8-way set associative,64-byte line size");
  EXPECT_STREQ(info->cache_l2, "L2-cache:256KBytes,4-way set associative,64-byte line size");
  EXPECT_STREQ(info->cache_l3, "L3-cache:12MBytes,16-way set associative,64-byte line size");
  // 0x63 0x03 0x76 | 0xFF skipped, 0xB5 0xF0 | 0xC3, which no table defines.
  ASSERT_EQ(info->descriptor_count, 6);
  EXPECT_STREQ(info->descriptors[4], "64-Byte prefetching");
  EXPECT_STREQ(info->descriptors[5], "CPUID Decode ERROR");
  // One entry for each set bit of the two feature registers, here 28 + 28 = 56.
  EXPECT_EQ(info->feature_count, std::popcount(0x7FFAFBFFu) + std::popcount(0xBFEBFBFFu));
  EXPECT_STREQ(info->features[0], "Streaming SIMD Extensions 3 (SSE3)");
  ASSERT_NE(info->get_temperature, nullptr);
  ASSERT_NE(info->get_voltage, nullptr);
  ASSERT_NE(info->get_frequency, nullptr);
  EXPECT_EQ(info->get_temperature(), 45);
  EXPECT_DOUBLE_EQ(info->get_voltage(), 0.875);
  EXPECT_EQ(info->get_frequency(), 2400);
}

TEST_F(CpuInfoTest, TjMaxFromTheModelTableOrFromMsr1A2) {
  // The temperature is TjMax minus the readout. For model 0x1A the table's 100 gives 100 - 45 =
  // 55, although the MSR holds 0x5A, or 90. With 0x550000 bits 23..16 are 0x55 = 85, so 85 - 10 =
  // 75. When the MSR holds 0 the record keeps 0, but the reading counts from 100: 100 - 25 = 75.
  const struct {
    const char* name;
    uint32_t signature;
    const char* target;  // MSR 0x1A2
    uint32_t readout;
    int32_t tj_max;
    int64_t temperature;
    bool reads_target;
  } cases[] = {
      {"model 0x1A: 100 by table", 0x000106A5, "0x5A0000", 45, 100, 55, false},
      {"model 0x17: 90 by table", 0x00010676, "0x5A0000", 20, 90, 70, false},
      {"model 0x9E: from the MSR", 0x000906EA, "0x640000", 30, 100, 70, true},
      {"model 0x9E: MSR says 85", 0x000906EA, "0x550000", 10, 85, 75, true},
      {"model 0x9E: MSR says nothing, 100 assumed", 0x000906EA, "0x0", 25, 0, 75, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set("cpu.signature", hex(c.signature));
    set("msr.0x1A2", c.target);
    set("msr.0x19C", therm_status(c.readout));
    // Drops the reads of the previous case, which would otherwise make the check on MSR 0x1A2 pass
    // or fail for the wrong reason.
    sim::trace_clear();
    auto info = fill();
    EXPECT_EQ(info->tj_max, c.tj_max);
    // For model 0x17 the table and the MSR both say 90, so only the trace shows which one was
    // used. It is checked before the temperature call, so the reads seen are those of the fill.
    EXPECT_EQ(read_msr(0x1A2), c.reads_target);
    EXPECT_EQ(info->get_temperature(), c.temperature);
  }
}

TEST_F(CpuInfoTest, TemperatureFollowsTheSimulatedDie) {
  // Filled once, then read repeatedly: the function in the record takes a new reading on each call
  // and does not return a value saved at fill time.
  auto info = fill();
  for (int celsius : {30, 62, 100}) {
    set("cpu.temperature", std::to_string(celsius));
    EXPECT_EQ(info->get_temperature(), celsius);
  }
}

TEST_F(CpuInfoTest, VoltageAndFrequencyComeFromMsr198) {
  // The record is filled before the register changes, so both functions must read it again on each
  // call. Bits 47..32 are the voltage in steps of 1/8192 V and bits 15..8 the ratio, multiplied by
  // 100: 31 gives 3100.
  auto info = fill();
  set("msr.0x198", "0x0000200000001F00");  // 0x2000 / 8192 = 1 V, ratio 31
  EXPECT_DOUBLE_EQ(info->get_voltage(), 1.0);
  EXPECT_EQ(info->get_frequency(), 3100);
  set("msr.0x198", "0xFFFF0000000000FF");  // bits above 47 and below 8 are not part of either
  EXPECT_DOUBLE_EQ(info->get_voltage(), 0.0);
  EXPECT_EQ(info->get_frequency(), 0);
}

// The processor lacks the MSR feature: every read fails and counts as 0.
TEST_F(CpuInfoTest, UnreadableMsrsGiveZero) {
  // Restores the capability in its destructor, so the library is brought up again with MSR access
  // even if the test leaves early. The guard must exist before the record is filled.
  struct MsrCapability {
    explicit MsrCapability(bool on) { apply(on); }
    ~MsrCapability() { apply(true); }
    static void apply(bool on) {
      sim::set_msr_capable(on);
      ZEB_API_Uninit();  // the capability is read when access is brought up
      EXPECT_EQ(ZEB_API_Init(), NOERROR);
    }
  } missing(false);
  auto info = fill();
  EXPECT_EQ(info->tj_max, 0);
  EXPECT_EQ(info->get_temperature(), 100) << "TjMax 0 counts as 100, the readout as 0";
  EXPECT_DOUBLE_EQ(info->get_voltage(), 0.0);
  EXPECT_EQ(info->get_frequency(), 0);
}

TEST_F(CpuInfoTest, CacheTextsDescribeTheDataOrUnifiedCacheOfEachLevel) {
  // Sizes are ways * partitions * line size * sets. For example 12 * 1 * 64 * 64 = 49152 bytes is
  // 48 KB, and 4 * 2 * 64 * 512 = 262144 is 256 KB, which comes out as 128 KB if the partitions
  // are left out. From 1048576 bytes on the text changes to megabytes.
  const struct {
    const char* name;
    std::vector<std::string> subleaves;
    const char* l1;
    const char* l2;
    const char* l3;
  } cases[] = {
      {"the same 32 KB cache at every level",
       {cache_leaf(kData, 1, 8, 1, 64, 64), cache_leaf(kUnified, 2, 8, 1, 64, 64),
        cache_leaf(kUnified, 3, 8, 1, 64, 64)},
       "L1-cache:32KBytes,8-way set associative,64-byte line size",
       "L2-cache:32KBytes,8-way set associative,64-byte line size",
       "L3-cache:32KBytes,8-way set associative,64-byte line size"},
      {"L1d, L1i, L2, L3: the instruction cache is passed over",
       {cache_leaf(kData, 1, 12, 1, 64, 64), cache_leaf(kInstruction, 1, 8, 1, 64, 64),
        cache_leaf(kUnified, 2, 16, 1, 64, 2048), cache_leaf(kUnified, 3, 16, 1, 64, 12288)},
       "L1-cache:48KBytes,12-way set associative,64-byte line size",
       "L2-cache:2MBytes,16-way set associative,64-byte line size",
       "L3-cache:12MBytes,16-way set associative,64-byte line size"},
      {"instruction cache listed first",
       {cache_leaf(kInstruction, 1, 8, 1, 64, 64), cache_leaf(kData, 1, 4, 1, 64, 64),
        cache_leaf(kUnified, 2, 4, 2, 64, 512)},
       "L1-cache:16KBytes,4-way set associative,64-byte line size",
       "L2-cache:256KBytes,4-way set associative,64-byte line size",
       ""},
      {"no caches listed", {}, "", "", ""},
      {"exactly 1 MB shows as megabytes",
       {cache_leaf(kUnified, 1, 16, 1, 64, 1024)},
       "L1-cache:1MBytes,16-way set associative,64-byte line size",
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes every sub-leaf the simulator holds, with zeros after the case's own, so that no cache
    // of a longer earlier case remains in the list.
    for (int sub = 0; sub < sim::kMaxCacheLeaves; ++sub)
      set("cpu.leaf.4." + std::to_string(sub),
          sub < static_cast<int>(c.subleaves.size()) ? c.subleaves[sub] : "0 0 0 0");
    auto info = fill();
    // A level that is not listed must give an empty text; the fill pattern left in place would
    // fail the comparison.
    EXPECT_STREQ(info->cache_l1, c.l1);
    EXPECT_STREQ(info->cache_l2, c.l2);
    EXPECT_STREQ(info->cache_l3, c.l3);
  }
}

TEST_F(CpuInfoTest, DescriptorWalkTakesFifteenBytesInOrderSkippingPaddingAndLeaf4Marker) {
  const std::string unknown = kUnknownDescriptor;
  // Bytes are taken from the lowest up in each register, in the order EAX, EBX, ECX, EDX. In the
  // first case EAX gives 0x2C, 0x09, 0x40 after the count byte; EBX gives 0xF0 and 0x49, with 0xFF
  // and 0x00 skipped; ECX gives the undefined 0x61 and EDX 0x80, which makes seven entries.
  const struct {
    const char* name;
    const char* leaf2;
    std::vector<std::string> texts;
  } cases[] = {
      // EAX byte 0 (0x2C here) is the iteration count, not a descriptor; bit 31 of EDX is not a
      // validity flag to this walk.
      {"quoted rows, unknown byte, skipped bytes",
       "0x40092C2C 0x00FF49F0 0x00000061 0x80000000",
       {"1st-level data cache: 32 KBytes, 8-way set associative, 64 byte line size",
        "1st-level instruction cache: 32KBytes, 4-way set associative, 64 byte line size",
        "No 2nd-level cache or, if processor contains a valid 2nd-level cache, no 3rd-level cache",
        "64-Byte prefetching", "3rd-level cache: 4MB, 16-way set associative, 64-byte line size", unknown,
        descriptor_meaning(0x80)}},
      {"nothing reported", "0x00000001 0 0 0", {}},
      {"leaf 4 marker only", "0x00FF0001 0 0 0", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set("cpu.leaf.2", c.leaf2);
    auto info = fill();
    EXPECT_EQ(entries(info->descriptors, info->descriptor_count), c.texts);
  }

  set("cpu.leaf.2", "0x03020101 0x08060504 0x0C0B0A09 0x211D0E0D");
  auto full = fill();
  // Three bytes from EAX and four from each of the other registers fill the array to its last
  // slot. The last one, index 14, is the top byte of EDX, 0x21.
  ASSERT_EQ(full->descriptor_count, 15) << "all fifteen bytes";
  EXPECT_EQ(std::string(full->descriptors[0]), descriptor_meaning(0x01));
  EXPECT_EQ(std::string(full->descriptors[14]), descriptor_meaning(0x21));
}

TEST(CacheDescriptors, EveryDefinedValueHasATextAndNoOtherValueHas) {
  std::set<int> defined;
  // Both ends of a range belong to it, so a single value is written twice.
  const std::pair<int, int> ranges[] = {{0x01, 0x06}, {0x08, 0x0E}, {0x1D, 0x1D}, {0x21, 0x25}, {0x29, 0x29},
                                        {0x2C, 0x2C}, {0x30, 0x30}, {0x40, 0x52}, {0x55, 0x57}, {0x59, 0x5D},
                                        {0x60, 0x60}, {0x63, 0x63}, {0x66, 0x68}, {0x70, 0x72}, {0x76, 0x76},
                                        {0x78, 0x7D}, {0x7F, 0x80}, {0x82, 0x87}, {0xA0, 0xA0}, {0xB0, 0xB6},
                                        {0xBA, 0xBA}, {0xC0, 0xC2}, {0xCA, 0xCA}, {0xD0, 0xD2}, {0xD6, 0xD8},
                                        {0xDC, 0xDD}, {0xE2, 0xE4}, {0xEA, 0xEC}, {0xF0, 0xF1}, {0xFF, 0xFF}};
  for (auto [first, last] : ranges)
    for (int v = first; v <= last; ++v) defined.insert(v);
  // Guards the list above against a mistyped range, before it is used to judge the library's
  // table.
  ASSERT_EQ(defined.size(), 102u);
  // The counter is an int because an 8-bit one would wrap to 0 after 255 and the loop would not
  // end.
  for (int v = 0; v < 256; ++v) {
    const char* text = descriptor_meaning(static_cast<uint8_t>(v));
    if (defined.count(v)) {
      ASSERT_NE(text, nullptr) << std::hex << v;
      EXPECT_GT(std::strlen(text), 0u) << std::hex << v;
      // Strictly less, which leaves room for the terminator in the record's text field.
      EXPECT_LT(std::strlen(text), size_t{ZEB_CPU_TEXT_SIZE}) << std::hex << v;
    } else {
      EXPECT_EQ(text, nullptr) << std::hex << v;
    }
  }
  // 0xFF has a text in the table even though the descriptor walk passes over it, so the lookup and
  // the walk have to be kept apart.
  EXPECT_STREQ(descriptor_meaning(0xFF),
               "CPUID leaf 2 does not report cache descriptor information, use CPUID leaf 4 to query cache "
               "parameters");
}

TEST_F(CpuInfoTest, FeatureNamesOfEverySetBitUnnamedOnesCountedEmpty) {
  set("cpu.leaf.1", "0x000906EA 0 0xFFFFFFFF 0xFFFFFFFF");
  auto all = fill();
  // Both registers have all 32 bits set, so index and bit agree here: ECX bit n is entry n and EDX
  // bit n is entry 32 + n.
  ASSERT_EQ(all->feature_count, 64);
  int named = 0;
  for (int i = 0; i < 64; ++i) named += all->features[i][0] != '\0';
  // 64 bits less the five unnamed ones.
  EXPECT_EQ(named, 59) << "ECX bits 16 and 31, EDX bits 10, 20 and 30 have no name";
  EXPECT_STREQ(all->features[30], "RDRAND");
  EXPECT_STREQ(all->features[32], "Floating Point Unit On-Chip");
  EXPECT_STREQ(all->features[32 + 27], "Self Snoop.");
  EXPECT_STREQ(all->features[63], "Pending Break Enable");

  set("cpu.leaf.1", "0x000906EA 0 0x00010001 0x00000420");  // ECX 0 and 16, EDX 5 and 10
  auto some = fill();
  // Clear bits take no slot, so entries close up in bit order, ECX before EDX. Unnamed bits that
  // are set keep an empty entry, which gives four entries for four set bits.
  EXPECT_EQ(entries(some->features, some->feature_count),
            (std::vector<std::string>{"Streaming SIMD Extensions 3 (SSE3)", "",
                                      "Model Specific Registers RDMSR and WRMSR Instructions", ""}));
}

TEST_F(CpuInfoTest, VendorIsTheTwelveCharactersOfLeaf0) {
  set("cpu.leaf.0", "0x16 0x68747541 0x444D4163 0x69746E65");  // "AuthenticAMD": EBX, ECX, EDX
  // The name is put together from EBX, EDX, ECX, not in the order in which the registers are
  // listed: "Auth", "enti", "cAMD". The record returned by fill() lives until the comparison is
  // done.
  EXPECT_STREQ(fill()->vendor, "AuthenticAMD");
}

// Runs without the fixture, because it needs to boot a refused platform and take the library down
// itself.
TEST(CpuInfoRefusals, AmdPlatformUninitialisedLibraryAndNullRecord) {
  auto info = blank_record();
  ASSERT_EQ(
      zebtest::boot(zebtest::row_where([](const BoardRow& r) { return r[col::kPlatformCode] == 1001; })),
      NOERROR);
  EXPECT_EQ(ZEB_New_CPU_Obj(info.get()), NOT_SUPPORT);
  EXPECT_TRUE(untouched(info.get(), sizeof(CpuInfo)));

  // Back on an accepted platform, so that the null record is the only reason left for a refusal.
  ASSERT_EQ(zebtest::boot(zebtest::row_where([](const BoardRow& r) { return r[col::kPlatformCode] < 1000; })),
            NOERROR);
  EXPECT_EQ(ZEB_New_CPU_Obj(nullptr), INVALID_PARAMETER);

  ASSERT_EQ(ZEB_API_Uninit(), NOERROR);
  // Set before the init so that it fails and the library stays down; the fill must then report the
  // missing initialisation and leave the record alone.
  sim::set_open_status(DRIVER_NOT_LOADED);
  EXPECT_EQ(ZEB_API_Init(), DRIVER_NOT_LOADED);
  EXPECT_EQ(ZEB_New_CPU_Obj(info.get()), INITIAL_ERROR);
  EXPECT_TRUE(untouched(info.get(), sizeof(CpuInfo)));
  // Lets the library come up again, so that later tests do not inherit the failing driver.
  sim::set_open_status(0);
  EXPECT_EQ(ZEB_API_Init(), NOERROR);
}

// Another thread holds the library lock: the record is not filled until it lets go.
TEST_F(CpuInfoTest, ConcurrentFillWaitsForTheLibraryLock) {
  auto info = blank_record();
  // Declared outside the block on purpose. The destructor of a future from std::async waits for
  // its thread, and inside the block it would run while the lock is still held and wait forever.
  std::future<int32_t> filled;
  {
    // Held only to the end of the block. The get() below has to come after the release, or both
    // threads would wait for each other.
    LockGuard hold;
    filled = std::async(std::launch::async, [&] { return ZEB_New_CPU_Obj(info.get()); });
    EXPECT_EQ(filled.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // The timeout alone shows only that the call has not returned; the intact pattern shows that
    // it had not begun to write this field either.
    EXPECT_EQ(info->tj_max, static_cast<int32_t>(0xA5A5A5A5));
  }
  // Waits for the other thread to finish, so the record can be read afterwards without a race.
  EXPECT_EQ(filled.get(), NOERROR);
  EXPECT_EQ(info->tj_max, 100);
}

}  // namespace
