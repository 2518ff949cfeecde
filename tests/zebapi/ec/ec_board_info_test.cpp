// SPDX-License-Identifier: MIT
// Board information kept by the embedded controller.
#include <gtest/gtest.h>

#include <cstring>

#include "core/state.h"
#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using zebtest::boot;
using zebtest::row_with_id;

namespace {

// Loads bytes into the simulated EC's RAM and checks how the information exports turn them into
// texts, numbers or errors. A byte keeps its value until it is set again, so later steps in a test
// change only what differs. The last tests cover a version taken from the baseboard's text
// instead, and a board with no EC.
void set_ram(const std::map<int, int>& bytes) {
  for (auto [offset, value] : bytes) ASSERT_TRUE(sim::set("ec.ram." + std::to_string(offset), std::to_string(value)));
}

TEST(EcBoardInfo, VersionTextInBothForms) {
  ASSERT_EQ(boot(row_with_id(112)), NOERROR);
  // The bytes print as hex digits: 0x2E is the month, 0x2F the day and 0x2D the year after "20".
  set_ram({{0x1D, 0x01}, {0x1E, 0x02}, {0x2E, 0x08}, {0x2F, 0x16}, {0x2D, 0x24}, {0x1F, 0x00}});
  char text[32];
  ASSERT_EQ(ZEB_Board_GetECVersion(text), NOERROR);
  EXPECT_STREQ(text, "R01.E02 (08/16/2024)");
  // Bit 7 of 0x1F selects the other form, and its low bits give T01. The leading 40816 is the last
  // digit of year 24, then month 08 and day 16.
  set_ram({{0x1F, 0x81}});
  ASSERT_EQ(ZEB_Board_GetECVersion(text), NOERROR);
  EXPECT_STREQ(text, "40816T01 (08/16/2024)");
  ASSERT_EQ(ZEB_Board_GetECInfo(0, text), NOERROR);
  EXPECT_STREQ(text, "40816T01 (08/16/2024)");
  // The longest text fits the documented 22-byte buffer.
  set_ram({{0x2E, 0xFF}, {0x2F, 0xFF}, {0x2D, 0xFF}, {0x1F, 0xFF}});
  ASSERT_EQ(ZEB_Board_GetECVersion(text), NOERROR);
  // 21 characters and the terminator fill the 22 bytes exactly.
  EXPECT_EQ(std::strlen(text), 21u);
}

TEST(EcBoardInfo, InfoSelectors) {
  ASSERT_EQ(boot(row_with_id(112)), NOERROR);
  char text[32] = "unchanged";
  EXPECT_EQ(ZEB_Board_GetECInfo(5, text), INVALID_PARAMETER);
  // An invalid selector still empties the caller's buffer.
  EXPECT_STREQ(text, "");
  EXPECT_EQ(ZEB_Board_GetECInfo(16, text), NOT_SUPPORT) << "revision only on board 65";
  EXPECT_EQ(ZEB_Board_GetECInfo(128, text), NOT_SUPPORT) << "no second EC";

  ASSERT_EQ(boot(row_with_id(65)), NOERROR);
  // Revision bytes 1 to 4 map to A to D; the values just outside give "Err" as well as the error
  // status.
  const struct {
    int byte;
    int32_t status;
    const char* text;
  } revisions[] = {{1, NOERROR, "A"}, {4, NOERROR, "D"}, {0, READ_ERROR, "Err"}, {5, READ_ERROR, "Err"}};
  for (const auto& r : revisions) {
    set_ram({{0x0D, r.byte}});
    EXPECT_EQ(ZEB_Board_GetECInfo(16, text), r.status) << r.byte;
    EXPECT_STREQ(text, r.text);
  }
  EXPECT_EQ(ZEB_Board_GetECInfo(128, text), NOERROR) << "the power-supply controller's version";
}

TEST(EcBoardInfo, BootCounterAndPlatformVersion) {
  ASSERT_EQ(boot(row_with_id(112)), NOERROR);
  // 0x48 holds the lowest byte of the counter, so 0x10 there reads as 16.
  set_ram({{0x48, 0x10}, {0x49, 0}, {0x4A, 0}, {0x4B, 0}});
  int32_t v = 0;
  ASSERT_EQ(ZEB_Get_Boot_Counter(&v), NOERROR);
  EXPECT_EQ(v, 16);
  set_ram({{0x48, 0}});
  EXPECT_EQ(ZEB_Get_Boot_Counter(&v), NOT_SUPPORT) << "zero is no counter";

  // Only 0x47 and 0x46 count, as the upper half of the result: 0x01020000. The nonzero 0x45 and
  // 0x44 do not show in it, nor do they prevent NOT_SUPPORT once the upper two are zero.
  set_ram({{0x47, 0x01}, {0x46, 0x02}, {0x45, 0x77}, {0x44, 0x88}});
  ASSERT_EQ(ZEB_Get_Platform_Version(&v), NOERROR);
  EXPECT_EQ(v, 0x0102 * 65536);
  set_ram({{0x47, 0}, {0x46, 0}});
  EXPECT_EQ(ZEB_Get_Platform_Version(&v), NOT_SUPPORT);
}

TEST(EcBoardInfo, PlatformVersionFromTheBaseboardText) {
  sim::reset(row_with_id(36).product_prefix);  // avail_platform_version
  ASSERT_TRUE(sim::set("identity.board_version", "V1.2 rev"));
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  int32_t v = 0;
  ASSERT_EQ(ZEB_Get_Platform_Version(&v), NOERROR);
  EXPECT_EQ(static_cast<uint32_t>(v), 0x56312E32u);  // "V1.2"
  // Set after the init, so the text is read anew at each call. Its bytes above 0x7F would, if
  // sign-extended, overwrite the higher bytes with ones.
  ASSERT_TRUE(sim::set("identity.board_version", "\xC3\xA9t\xC3"));
  ASSERT_EQ(ZEB_Get_Platform_Version(&v), NOERROR);
  EXPECT_EQ(static_cast<uint32_t>(v), 0xC3A974C3u) << "bytes above 0x7F do not smear";
  sim::fail_identity(IdentityField::BoardVersion, true);
  EXPECT_EQ(ZEB_Get_Platform_Version(&v), DMI_GETMISS);
}

TEST(EcBoardInfo, BoardsWithoutAnEcAnswerNotSupported) {
  const BoardRow& superio = zebtest::row_where([](const BoardRow& r) { return r[col::kBackendType] == kSuperIo1; });
  ASSERT_EQ(boot(superio), NOERROR);
  char text[32];
  int32_t v = 0;
  EXPECT_EQ(ZEB_Board_GetECVersion(text), NOT_SUPPORT);
  EXPECT_EQ(ZEB_Board_GetECInfo(0, text), NOT_SUPPORT);
  EXPECT_EQ(ZEB_Get_Boot_Counter(&v), NOT_SUPPORT);
  EXPECT_EQ(ZEB_Get_Platform_Version(&v), NOT_SUPPORT);
}

}  // namespace
