// SPDX-License-Identifier: MIT
// Backlight exports, on the EC board with a panel.
#include <gtest/gtest.h>

#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;

namespace {

// Drives the brightness exports on simulated boards, one with a panel and one without, and
// compares their results with the simulator's own backlight value. Each test boots its board row
// first, because that row decides whether the exports answer or report no support.
TEST(Brightness, ReadAndSetMonitorZero) {
  ASSERT_EQ(zebtest::boot(zebtest::row_with_id(54)), NOERROR);
  ASSERT_TRUE(sim::set("backlight", "70"));
  uint8_t level = 0;
  ASSERT_EQ(ZEB_BLC_Read_Brightness(0, &level), NOERROR);
  EXPECT_EQ(level, 70);
  ASSERT_EQ(ZEB_BLC_Set_Brightness(0, 300), NOERROR);  // taken modulo 256
  ASSERT_EQ(ZEB_BLC_Read_Brightness(0, &level), NOERROR);
  // 300 - 256 = 44.
  EXPECT_EQ(level, 44);
  EXPECT_EQ(ZEB_BLC_Read_Brightness(1, &level), NOT_SUPPORT);
  EXPECT_EQ(ZEB_BLC_Set_Brightness(1, 10), NOT_SUPPORT);
  EXPECT_EQ(ZEB_BLC_Change_Brightness(1), NOERROR) << "no pulse lines on an EC board";
  EXPECT_EQ(sim::get("backlight"), "44");

  ASSERT_TRUE(sim::set("backlight.present", "0"));
  // Starts nonzero so that the 0 checked below must have been written by the failing read.
  level = 9;
  EXPECT_EQ(ZEB_BLC_Read_Brightness(0, &level), DEVICE_NOT_FOUND);
  EXPECT_EQ(level, 0) << "the output is written on every path that reaches the display";
  EXPECT_EQ(ZEB_BLC_Set_Brightness(0, 10), DEVICE_NOT_FOUND);
}

TEST(Brightness, BoardsWithoutAPanelDoNotOfferIt) {
  ASSERT_EQ(zebtest::boot(zebtest::row_with_id(112)), NOERROR);
  uint8_t level = 0;
  EXPECT_EQ(ZEB_BLC_Read_Brightness(0, &level), NOT_SUPPORT);
  EXPECT_EQ(ZEB_BLC_Set_Brightness(0, 10), NOT_SUPPORT);
  EXPECT_EQ(ZEB_BLC_Change_Brightness(0), NOT_SUPPORT);
}

}  // namespace
