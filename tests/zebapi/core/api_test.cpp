// SPDX-License-Identifier: MIT
// Library life cycle: initialisation through the board table, the driver, identity texts, I/O delays.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "access/primitives.h"
#include "core/state.h"
#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using zebtest::boot;

namespace {

// The tests bring the library up on a chosen simulated product, then check statuses, texts and the
// fields of state(). That state is global and no fixture clears it, so each test begins with its
// own boot or sim::reset. ZEB_API_Init can fail in two ways: a failed access bring-up returns the
// driver's status and leaves the library uninitialised, while a product name without a row gives
// NOT_SUPPORT and keeps an earlier initialisation. The bring-up is skipped while access is open,
// so a test that needs it again calls ZEB_API_Uninit first.
const BoardRow& ec_board() { return zebtest::row_where([](const BoardRow& r) { return r[col::kBackendType] == kEc; }); }

std::string text_of(int32_t (*get)(char*)) {
  char buf[80];
  // The filling makes an export that writes nothing show up as a run of x instead of passing for
  // an empty text.
  std::memset(buf, 'x', sizeof buf);
  // A fatal ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(get(buf), NOERROR);
  return buf;
}

TEST(Init, EveryTableProductInitialisesAndNamesItself) {
  for (const BoardRow& row : board_table()) {
    // A row hidden behind an earlier, shorter prefix still initialises, as that earlier board.
    ASSERT_EQ(boot(row), NOERROR) << row.product_prefix;
    // The name is the product's own text, not the row's prefix: ZB-EC077A-LP keeps its full name
    // although its settings come from the earlier row ZB-EC077A.
    EXPECT_EQ(text_of(ZEB_Board_GetPlatformName), row.product_prefix);
    EXPECT_EQ(state().primary.backend_type, match_board(row.product_prefix)->cols[col::kBackendType]);
  }
}

TEST(Init, MatchesByCaseSensitivePrefix) {
  const std::string prefix = ec_board().product_prefix;
  ASSERT_EQ(boot(prefix + "-REV-B2 extended"), NOERROR);
  EXPECT_EQ(text_of(ZEB_Board_GetPlatformName), prefix + "-REV-B2 extended");
  EXPECT_EQ(state().primary.board_id, ec_board()[col::kBoardId]);

  std::string other_case = prefix;
  for (char& c : other_case) c = static_cast<char>(std::islower(c) ? std::toupper(c) : std::tolower(c));
  // A prefix without letters would come through the swap unchanged and make the next check
  // meaningless.
  ASSERT_NE(other_case, prefix);
  EXPECT_EQ(boot(other_case), NOT_SUPPORT);
  // A name one character shorter than the prefix cannot match it, as the whole prefix must be
  // present.
  EXPECT_EQ(boot(prefix.substr(0, prefix.size() - 1)), NOT_SUPPORT);
}

TEST(Init, UnknownOrUnreadableProductIsNotSupportedAndKeepsTheInitialisedState) {
  ASSERT_EQ(boot(ec_board()), NOERROR);
  EXPECT_EQ(boot("NO-SUCH-BOARD"), NOT_SUPPORT);
  EXPECT_TRUE(initialised()) << "a table miss leaves the earlier initialisation in force";

  sim::reset(ec_board().product_prefix);
  sim::fail_identity(IdentityField::ProductName, true);
  // Init answers the same for an unreadable name as for an unknown one; ZEB_Board_FindTableRow
  // tells them apart with DMI_GETMISS.
  EXPECT_EQ(ZEB_API_Init(), NOT_SUPPORT);
}

TEST(Init, SecondInitDoesNotBringHardwareAccessUpAgain) {
  ASSERT_EQ(boot(ec_board()), NOERROR);
  // Were the bring-up to run again, this fault would fail it.
  sim::set_open_status(DRIVER_NOT_LOADED);
  EXPECT_EQ(ZEB_API_Init(), NOERROR);
  EXPECT_EQ(ZEB_API_Init(), NOERROR);
  sim::set_open_status(0);
}

TEST(Init, FailedBringUpIsReturnedAndUninitialisesUntilAccessReturns) {
  ASSERT_EQ(boot(ec_board()), NOERROR);
  ASSERT_EQ(ZEB_API_Uninit(), NOERROR);  // closes access, so the next init brings it up again
  for (int32_t status : {DRIVER_NOT_FOUND, DRIVER_NOT_LOADED, CANNOT_SET_IO_PERMISSION}) {
    sim::set_open_status(status);
    // A failed bring-up leaves access closed, so the next round tries it again without another
    // ZEB_API_Uninit.
    EXPECT_EQ(ZEB_API_Init(), status);
    EXPECT_FALSE(initialised());
    char version[16];
    EXPECT_EQ(ZEB_API_GetVersion(version), INITIAL_ERROR);
  }
  sim::set_open_status(0);
  EXPECT_EQ(ZEB_API_Init(), NOERROR);
  EXPECT_TRUE(initialised());
}

// The diagnosis exports answer what ZEB_API_Init finds, by its own identity query and match.
TEST(Diagnosis, FindTableRowGivesTheRowInitChooses) {
  const std::string prefix = ec_board().product_prefix;
  std::string lower = prefix;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  for (const std::string& name : {prefix, prefix + "-REV-B2 extended", lower, std::string("NO-SUCH-BOARD")}) {
    sim::reset(name);
    char found[80];
    std::memset(found, 'x', sizeof found);
    int32_t index = 7;
    // The call comes before boot(name), so its answer cannot be taken from what init stored for
    // this name.
    const int32_t status = ZEB_Board_FindTableRow(found, &index);
    // The name is handed back even when no row matches; only the index then becomes -1.
    EXPECT_EQ(found, name);
    const BoardRow* row = match_board(name.c_str());
    EXPECT_EQ(status, boot(name)) << name;
    EXPECT_EQ(index, row == nullptr ? -1 : static_cast<int32_t>(row - board_table().data())) << name;
  }
  sim::reset(prefix);
  sim::fail_identity(IdentityField::ProductName, true);
  char found[80] = "kept";
  int32_t index = 7;
  // When the query itself fails neither output is written, unlike a table miss.
  EXPECT_EQ(ZEB_Board_FindTableRow(found, &index), DMI_GETMISS);
  EXPECT_STREQ(found, "kept");
  EXPECT_EQ(index, 7);
  sim::fail_identity(IdentityField::ProductName, false);
}

TEST(Diagnosis, PortProbeAnswersAsTheBringUpAndLeavesHeldAccessAlone) {
  ASSERT_EQ(boot(ec_board()), NOERROR);
  // Were the probe to open access again, this fault would fail it; were it to close it, the library
  // would lose its access.
  sim::set_open_status(DRIVER_NOT_LOADED);
  EXPECT_EQ(ZEB_API_ProbePortAccess(), NOERROR);
  // A non-zero driver version is the sign that access is open.
  EXPECT_NE(driver_version(), 0u);
  sim::set_open_status(0);

  ASSERT_EQ(ZEB_API_Uninit(), NOERROR);
  for (int32_t status : {DRIVER_NOT_FOUND, CANNOT_SET_IO_PERMISSION}) {
    sim::set_open_status(status);
    // With access closed the probe really has to open it, so the planted status comes through.
    EXPECT_EQ(ZEB_API_ProbePortAccess(), status);
  }
  sim::set_open_status(0);
  EXPECT_EQ(ZEB_API_ProbePortAccess(), NOERROR);
  EXPECT_EQ(driver_version(), 0u) << "the probe gives access back";
  EXPECT_EQ(boot(ec_board()), NOERROR);
}

TEST(Init, ResetsPrimaryFlagsButLeavesEcSmartFanToTheBackEnd) {
  const BoardRow& superio = zebtest::row_where([](const BoardRow& r) { return r[col::kBackendType] == kSuperIo1; });
  // The board must not be a kEc one, whose configuration would overwrite the planted avail_ec_smf.
  ASSERT_EQ(boot(superio), NOERROR);
  BoardContext& p = state().primary;
  p.avail_led = p.avail_button = p.avail_current = 1;
  p.avail_gpio = 0;
  p.avail_ec_smf = 5;
  // Access is already open, so this shows that the flags are reset even when the bring-up is
  // skipped.
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  EXPECT_EQ(p.avail_board, 1);
  EXPECT_EQ(p.avail_led, 0);
  EXPECT_EQ(p.avail_button, 0);
  EXPECT_EQ(p.avail_current, 0);
  EXPECT_EQ(p.avail_smbus, 1);
  EXPECT_EQ(p.avail_ec_smf, 5) << "only the embedded-controller configuration sets it";
}

TEST(Version, IsTheFixedLibraryVersion) {
  ASSERT_EQ(boot(ec_board()), NOERROR);
  char version[16];
  std::memset(version, 'x', sizeof version);
  ASSERT_EQ(ZEB_API_GetVersion(version), NOERROR);
  EXPECT_STREQ(version, "4.7.21.20240816");
  // 15 characters and the terminator fill a 16-byte buffer exactly; a longer version text would
  // overrun callers that size theirs this way.
  EXPECT_EQ(std::strlen(version), 15u);
}

TEST(IoSleepTime, BoundsAndTheBackEndFamilyItChanges) {
  ASSERT_EQ(boot(ec_board()), NOERROR);
  EXPECT_EQ(ZEB_API_SetIOSleepTime(10000000), NOERROR);
  EXPECT_EQ(state().delays[kEc].load(), 10000000u);
  // The limit is inclusive, so one more is refused. The -1 below arrives as 4294967295 and is
  // refused as too large; neither call changes the stored delay.
  EXPECT_EQ(ZEB_API_SetIOSleepTime(10000001), UNAVAILAVLE_SLEEP_TIME);
  EXPECT_EQ(ZEB_API_SetIOSleepTime(static_cast<uint32_t>(-1)), UNAVAILAVLE_SLEEP_TIME);
  EXPECT_EQ(state().delays[kEc].load(), 10000000u);
  EXPECT_EQ(ZEB_API_SetIOSleepTime(20), NOERROR);
  EXPECT_EQ(state().delays[kSuperIo1].load(), 5u) << "other families keep their delay";

  // This back end takes no delay, so even the valid value 100 is refused and kEc keeps its 20.
  state().primary.backend_type = kEcDriver;
  EXPECT_EQ(ZEB_API_SetIOSleepTime(100), NOT_SUPPORT);
  EXPECT_EQ(state().delays[kEc].load(), 20u);
}

TEST(Identity, TextsAreCachedAndCutTo79Characters) {
  // A boot here would initialise at once and cache the texts before the test has set them.
  sim::reset(ec_board().product_prefix);
  const std::string long_vendor(120, 'V');
  ASSERT_TRUE(sim::set("identity.bios_vendor", long_vendor));
  ASSERT_TRUE(sim::set("identity.bios_version", "Z2.00"));
  ASSERT_TRUE(sim::set("identity.serial", "SN-0001"));
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  // Of the 120 characters 79 are kept, which with the terminator fill the caller's 80 bytes.
  EXPECT_EQ(text_of(ZEB_Board_GetBIOSVendor), long_vendor.substr(0, 79));
  EXPECT_EQ(text_of(ZEB_Board_GetBIOSVersion), "Z2.00");
  EXPECT_EQ(text_of(ZEB_Board_GetSerialNumber), "SN-0001");
  EXPECT_EQ(text_of(ZEB_Board_GetPlatformType), "Embedded Board");

  ASSERT_TRUE(sim::set("identity.bios_version", "Z3.00"));
  EXPECT_EQ(text_of(ZEB_Board_GetBIOSVersion), "Z2.00") << "read once, at initialisation";
}

TEST(Identity, UnreadableTextsAreEmptyAndTheSerialNeedsNoBoardFlag) {
  sim::reset(ec_board().product_prefix);
  sim::fail_identity(IdentityField::SerialNumber, true);
  sim::fail_identity(IdentityField::BiosVendor, true);
  // Init needs only the product name; other texts that cannot be read do not fail it.
  ASSERT_EQ(ZEB_API_Init(), NOERROR);
  EXPECT_EQ(text_of(ZEB_Board_GetSerialNumber), "");
  EXPECT_EQ(text_of(ZEB_Board_GetBIOSVendor), "");

  // The library stays initialised with only the flag cleared, so the exports that check it answer
  // NOT_SUPPORT rather than INITIAL_ERROR.
  state().primary.avail_board = 0;
  char buf[80];
  EXPECT_EQ(ZEB_Board_GetBIOSVersion(buf), NOT_SUPPORT);
  EXPECT_EQ(ZEB_Board_GetPlatformName(buf), NOT_SUPPORT);
  EXPECT_EQ(ZEB_Board_GetPlatformType(buf), NOT_SUPPORT);
  EXPECT_EQ(ZEB_API_GetVersion(buf), NOT_SUPPORT);
  EXPECT_EQ(ZEB_Board_GetSerialNumber(buf), NOERROR);
}

}  // namespace
