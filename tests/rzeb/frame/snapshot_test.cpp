// SPDX-License-Identifier: MIT
// The start-up snapshot against boards the simulator cannot play: long texts, missing items, failing
// queries, more GPIO sets than the routes serve.
#include "frame/snapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/library.h"
#include "support/log_capture.h"

namespace {

// What the fake library answers; reset by each test.
struct FakeBoard {
  // Indexed by the same number as the query and the snapshot slot, 0 to 6.
  std::string texts[7];
  int32_t text_status[7] = {};
  int32_t version = 0, version_status = 0;
  int32_t sets = 0, sets_status = 0;
  // A base count rather than the answer itself: total_number adds the set number to it.
  int32_t pins = 8, pins_status = 0;
} board;

// The query signature has no room for an index, so each slot needs its own instantiation with the
// index built in.
template <int I>
int32_t text(char* out) {
  if (board.text_status[I] != NOERROR) {
    std::strcpy(out, "partial");  // a failing query may leave anything behind
    return board.text_status[I];
  }
  // The extra byte copies the terminating null. The longest text used here is 79 characters, so at
  // most 80 bytes are written to out.
  std::memcpy(out, board.texts[I].c_str(), board.texts[I].size() + 1);
  return NOERROR;
}
int32_t version(int32_t* v) {
  *v = board.version;
  return board.version_status;
}
int32_t total_set(int32_t* s) {
  *s = board.sets;
  return board.sets_status;
}
// Each set gets a different count, so a count stored under the wrong set shows up: with the
// default base of 8, set 1 has 9 pins and set 3 has 11.
int32_t total_number(int32_t set, int32_t* p) {
  *p = board.pins + set;
  return board.pins_status;
}

const rzeb::BoardQueries kFake{
    {text<0>, text<1>, text<2>, text<3>, text<4>, text<5>, text<6>}, version, total_set, total_number};

class SnapshotTest : public ::testing::Test {
 protected:
  // The board is shared by the whole program, so a status set by one test would otherwise fail the
  // next one.
  void SetUp() override {
    board = FakeBoard{};
    for (int i = 0; i < 7; ++i) board.texts[i] = "text" + std::to_string(i);
  }
  rzeb::Snapshot snapshot;
  rzebtest::LogCapture log;
};

TEST_F(SnapshotTest, SlotsHoldTheLibrarysFullTexts) {
  board.texts[1] = std::string(79, 'v');
  board.version = 0x01020000;
  ASSERT_EQ(rzeb::take_snapshot(snapshot, kFake), NOERROR);
  EXPECT_EQ(snapshot.slot(0), "text0");
  EXPECT_EQ(snapshot.slot(1), std::string(79, 'v'));
  EXPECT_EQ(snapshot.slot(6), "text6");
  // The platform version is kept as plain decimal: 0x01020000 is 16777216 + 131072 = 16908288.
  EXPECT_EQ(snapshot.slot(7), "16908288");
}

TEST_F(SnapshotTest, NotSupportedLeavesTheSlotEmpty) {
  board.text_status[3] = NOT_SUPPORT;
  board.version_status = NOT_SUPPORT;
  board.sets_status = NOT_SUPPORT;
  // For texts, the version and the set count, NOT_SUPPORT counts as an answer, so start-up goes on
  // and later slots are still filled.
  ASSERT_EQ(rzeb::take_snapshot(snapshot, kFake), NOERROR);
  EXPECT_EQ(snapshot.slot(3), "");
  EXPECT_EQ(snapshot.slot(7), "");
  EXPECT_EQ(snapshot.slot(4), "text4");
  EXPECT_EQ(snapshot.gpioset, 0);
  for (int set = 1; set <= rzeb::kMaxGpioSets; ++set) EXPECT_EQ(snapshot.pins_in_set(set), 0);
}

TEST_F(SnapshotTest, AnyOtherStatusEndsStartUpNamingTheCall) {
  struct Case {
    int slot;  // 0..6 a text query, 7 the platform version, 8 the set count, 9 the pin count
    int32_t status;
    const char* message;
  } cases[] = {
      {0, INITIAL_ERROR, "ZEB_API_GetVersion Error!code 6"},
      {3, READ_ERROR, "ZEB_Board_GetECVersion Error!code 8"},
      {5, DMI_GETMISS, "ZEB_Board_GetSerialNumber Error!code 16"},
      {7, DMI_GETMISS, "ZEB_Get_Platform_Version Error!code 16"},
      {8, INITIAL_ERROR, "ZEB_GPIO_TotalSet Error!code 6"},
      {9, NOT_SUPPORT, "ZEB_GPIO_TotalNumber Error!code 10"},
  };
  for (const Case& c : cases) {
    // Clears the status the previous case left on the board; the snapshot itself is carried over
    // from case to case.
    SetUp();
    // With no sets there would be no pin count to ask for, and the case for slot 9 could not fail.
    board.sets = 2;
    if (c.slot < 7) board.text_status[c.slot] = c.status;
    if (c.slot == 7) board.version_status = c.status;
    if (c.slot == 8) board.sets_status = c.status;
    if (c.slot == 9) board.pins_status = c.status;
    // A new capture for each case keeps a message logged by an earlier one from satisfying the
    // check.
    rzebtest::LogCapture capture;
    EXPECT_EQ(rzeb::take_snapshot(snapshot, kFake), c.status) << c.message;
    EXPECT_NE(capture.text().find(std::string("[error] ") + c.message), std::string::npos) << capture.text();
  }
}

TEST_F(SnapshotTest, GpioLayoutIsLoggedPerSet) {
  board.sets = 3;
  ASSERT_EQ(rzeb::take_snapshot(snapshot, kFake), NOERROR);
  EXPECT_EQ(snapshot.gpioset, 3);
  EXPECT_EQ(snapshot.pins_in_set(1), 9);
  EXPECT_EQ(snapshot.pins_in_set(3), 11);
  EXPECT_EQ(snapshot.pins_in_set(4), 0);
  EXPECT_NE(log.text().find("[info] GPIO Set 3 pin number=11"), std::string::npos);
}

TEST_F(SnapshotTest, MoreThanSixteenSetsAreClampedWithAWarning) {
  board.sets = 40;
  ASSERT_EQ(rzeb::take_snapshot(snapshot, kFake), NOERROR);
  EXPECT_EQ(snapshot.gpioset, 16);
  EXPECT_EQ(snapshot.pins_in_set(16), 24);
  // Of the 40 reported sets 16 are kept: set 16 has 8 + 16 = 24 pins, while set 17 reads as 0 and
  // gets no log line.
  EXPECT_EQ(snapshot.pins_in_set(17), 0);
  EXPECT_NE(log.text().find("[warning] GPIO Set count 40 exceeds 16"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("GPIO Set 17 "), std::string::npos);
}

}  // namespace
