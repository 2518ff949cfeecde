// SPDX-License-Identifier: MIT
// The firmware status record and its one-line file.
#include "maintenance/firmware_store.h"

#include <gtest/gtest.h>

#include <string>

#include "support/log_capture.h"
#include "support/rzeb_server.h"

namespace {

using rzeb::FirmwareStore;
using rzeb::FwStatus;
using rzeb::FwTarget;
using rzebtest::TempRoot;

// The record's order is version, digest and status for the BIOS, then the same three for the EC.
// Every field is followed by a comma, the last included, so an empty record is six commas and a
// newline.
TEST(FirmwareStatusLine, FormatsSixFieldsEachWithItsComma) {
  EXPECT_EQ(rzeb::format_fw_status(FwStatus{}), ",,,,,,\n");
  const FwStatus s{"B1.0", "0123456789abcdef0123456789abcdef", "ready", "E2", "", "flashed"};
  EXPECT_EQ(rzeb::format_fw_status(s), "B1.0,0123456789abcdef0123456789abcdef,ready,E2,,flashed,\n");
}

// The sixth field may close with a comma or with the end of the line, but an empty sixth field
// counts only if its comma is there. So "a,b,c,d,e,f" passes, while ",,,,," holds just five
// fields. Text after the sixth comma is ignored.
TEST(FirmwareStatusLine, ParsesSixFieldsOrRefuses) {
  struct Case {
    std::string line;
    bool ok;
    FwStatus expected;
  } cases[] = {
      {",,,,,,", true, {}},
      {"a,b,c,d,e,f,", true, {"a", "b", "c", "d", "e", "f"}},
      {"a,b,c,d,e,f", true, {"a", "b", "c", "d", "e", "f"}},  // the sixth may end the line
      {"a,b,c,d,e,f,extra", true, {"a", "b", "c", "d", "e", "f"}},
      {",,,,,", false, {}},  // five fields and an empty end
      {"a,b,c,d,e", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    const auto parsed = rzeb::parse_fw_status(c.line);
    // Fatal on a mismatch, because the comparison below dereferences the optional.
    ASSERT_EQ(parsed.has_value(), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(*parsed, c.expected) << c.line;
    }
  }
  const FwStatus round{"v", "m", "done", "", "x", "failed"};
  std::string line = rzeb::format_fw_status(round);
  // The parser is given the line without its newline, so the one the formatter adds is dropped
  // first.
  line.pop_back();
  EXPECT_EQ(rzeb::parse_fw_status(line), round);
}

// A comma would split the field and a newline would end the record, so both are refused, as are
// the other control characters here. Quotes, backslashes, UTF-8 bytes and an empty text fit in the
// line as they are.
TEST(FirmwareVersion, RefusesWhatTheFileCannotHold) {
  struct Case {
    // A std::string rather than a char pointer, so that the case built with length 3 keeps its
    // embedded NUL instead of ending at "a".
    std::string version;
    bool ok;
  } cases[] = {
      {"", true},           {"R1.02 (2024-08-16)", true},
      {"v\xC3\xA9", true},  {"\"quoted\"\\", true},
      {"1,2", false},       {"a\nb", false},
      {"a\rb", false},      {std::string("a\0b", 3), false},
      {"tab\there", false}, {"del\x7F", false},
  };
  for (const Case& c : cases) EXPECT_EQ(rzeb::is_storable_version(c.version), c.ok) << c.version;

  TempRoot root;
  FirmwareStore store(root.path("fw"));
  // Despite its name the call also stores the version for the named target, as the snapshots below
  // show. It returns false for an unstorable text and for a target other than those it knows, such
  // as "cpu".
  EXPECT_TRUE(store.fwVersionChecker("bios", "B1"));
  EXPECT_TRUE(store.fwVersionChecker("ec", "E1"));
  EXPECT_FALSE(store.fwVersionChecker("bios", "B,2"));
  EXPECT_FALSE(store.fwVersionChecker("cpu", "C1"));
  EXPECT_EQ(store.snapshot().biosrom_version, "B1") << "a refused text changes nothing";
  EXPECT_EQ(store.snapshot().ecrom_version, "E1");
}

TEST(FirmwareStoreFile, MissingFileIsCreatedEmpty) {
  TempRoot root;
  // Only the file goes; its folder stays, which is what lets the store create a new one.
  root.remove("fw/fw.cfg");
  FirmwareStore store(root.path("fw"));
  ASSERT_TRUE(store.readFwStatusFromFile());
  EXPECT_TRUE(store.loaded());
  EXPECT_EQ(root.read("fw/fw.cfg"), ",,,,,,\n");
  EXPECT_EQ(store.snapshot(), FwStatus{});
}

// An existing but empty file is not treated like a missing one: it is refused, not filled with an
// empty record.
TEST(FirmwareStoreFile, UnreadableContentKeepsTheRoutesAway) {
  struct Case {
    std::string content;
    std::string logged;
  } cases[] = {
      {"", "Unable to read"},
      {"a,b,c\n", "Invalid Format"},
  };
  for (const Case& c : cases) {
    TempRoot root;
    root.write("fw/fw.cfg", c.content);
    // Capturing starts before the store exists, so that a message from either its constructor or
    // the read is caught.
    rzebtest::LogCapture log;
    FirmwareStore store(root.path("fw"));
    EXPECT_FALSE(store.readFwStatusFromFile()) << c.content;
    EXPECT_FALSE(store.loaded());
    EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    EXPECT_EQ(root.read("fw/fw.cfg"), c.content) << "the file is left as it was";
  }
}

// The store creates a missing file but not a missing folder, so here the read itself fails.
TEST(FirmwareStoreFile, NoFolderNoStore) {
  TempRoot root;
  root.remove("fw");
  rzebtest::LogCapture log;
  FirmwareStore store(root.path("fw"));
  EXPECT_FALSE(store.readFwStatusFromFile());
  EXPECT_NE(log.text().find("Unable to open " + root.path("fw/fw.cfg")), std::string::npos) << log.text();
}

TEST(FirmwareStoreFile, ChangesAreWrittenAndReadBack) {
  TempRoot root;
  {
    // This store is gone before the file is checked, and the second one below knows only what
    // reached the disk.
    FirmwareStore store(root.path("fw"));
    ASSERT_TRUE(store.readFwStatusFromFile());
    ASSERT_TRUE(store.fwVersionChecker("ec", "E7"));
    // The callback edits the record in place: md5() and status() give references to the fields of
    // the chosen target.
    ASSERT_TRUE(store.change([](FwStatus& s) {
      s.md5(FwTarget::kEc) = "d41d8cd98f00b204e9800998ecf8427e";
      s.status(FwTarget::kEc) = "ready";
    }));
  }
  // The untouched BIOS fields come first, hence the three leading commas.
  EXPECT_EQ(root.read("fw/fw.cfg"), ",,,E7,d41d8cd98f00b204e9800998ecf8427e,ready,\n");
  FirmwareStore again(root.path("fw"));
  ASSERT_TRUE(again.readFwStatusFromFile());
  EXPECT_EQ(again.snapshot().ec_status, "ready");
  EXPECT_EQ(again.snapshot().ecrom_version, "E7");
}

// A server killed while replacing the file leaves its temporary file; the next start removes it.
TEST(FirmwareStoreFile, StaleTemporaryFilesGoAtStartUp) {
  TempRoot root;
  // The leftover has the status file's name plus a suffix; fw.cfg itself is intact, so the read
  // still succeeds.
  root.write("fw/fw.cfg.Ab12Cd", "half a li");
  FirmwareStore store(root.path("fw"));
  ASSERT_TRUE(store.readFwStatusFromFile());
  EXPECT_FALSE(root.exists("fw/fw.cfg.Ab12Cd"));
}

TEST(FirmwareStoreFile, FailedWriteIsReported) {
  TempRoot root;
  FirmwareStore store(root.path("fw"));
  ASSERT_TRUE(store.readFwStatusFromFile());
  // Removed only after a successful read, so that the failure comes from writing the change and
  // not from loading.
  root.remove("fw");
  rzebtest::LogCapture log;
  EXPECT_FALSE(store.change([](FwStatus& s) { s.bios_status = "ready"; }));
  EXPECT_NE(log.text().find("Unable to open " + root.path("fw/fw.cfg")), std::string::npos) << log.text();
}

}  // namespace
