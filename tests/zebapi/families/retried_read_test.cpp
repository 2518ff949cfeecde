// SPDX-License-Identifier: MIT
// A port read that failed but whose byte the operation did not use (a status poll read again, the
// configuration lock set on leaving) does not fail an operation that did what it was asked.
#include <gtest/gtest.h>

#include "sim/sim_control.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using zebtest::boot;
using zebtest::poke;

namespace {

// ZB-EC052A reaches EC RAM through the command interface, whose status port is 0x66.
TEST(RetriedRead, AFailedStatusPollDoesNotFailAnEcGpioWrite) {
  ASSERT_EQ(boot("ZB-EC052A"), NOERROR);
  ASSERT_EQ(ZEB_GPIO_SetDirection(1, 0x00), NOERROR);  // every pin an output
  poke("fault.port_read.0x66", "1");
  EXPECT_EQ(ZEB_GPIO_Write(1, 0xA5), NOERROR);
  uint8_t levels = 0;
  ASSERT_EQ(ZEB_GPIO_Read(1, &levels), NOERROR);
  EXPECT_EQ(levels, 0xA5);
}

TEST(RetriedRead, AFailedStatusPollDoesNotFailAnEcWatchdogTrigger) {
  ASSERT_EQ(boot("ZB-EC052A"), NOERROR);
  ASSERT_EQ(ZEB_WDT_SetConfig(0, 30), NOERROR);
  poke("fault.port_read.0x66", "1");
  EXPECT_EQ(ZEB_WDT_Trigger(), NOERROR);
  EXPECT_EQ(sim::get("ec.wdt.armed"), "1");
  poke("fault.port_read.0x66", "1");
  EXPECT_EQ(ZEB_WDT_Disable(), NOERROR);
  EXPECT_EQ(sim::get("ec.wdt.armed"), "0");
}

// The type-2 disable reads nothing but the lock register on leaving.
TEST(RetriedRead, AFailedLockReadOnLeavingDoesNotFailAType2WatchdogDisable) {
  ASSERT_EQ(boot("KVS-M045A"), NOERROR);
  ASSERT_EQ(ZEB_WDT_SetConfig(0, 30), NOERROR);
  ASSERT_EQ(ZEB_WDT_Trigger(), NOERROR);
  ASSERT_EQ(sim::get("sio2.wdt.armed"), "1");
  poke("fault.port_read.0x2f", "1");
  EXPECT_EQ(ZEB_WDT_Disable(), NOERROR);
  EXPECT_EQ(sim::get("sio2.wdt.armed"), "0");
}

// A failed read of a byte the operation answers with still fails it.
TEST(RetriedRead, AFailedDataReadStillFails) {
  ASSERT_EQ(boot("ZB-EC052A"), NOERROR);
  poke("fault.port_read.0x62", "1");
  uint8_t levels = 0x5A;
  EXPECT_EQ(ZEB_GPIO_Read(1, &levels), READ_ERROR);
  EXPECT_EQ(levels, 0x5A);
}

}  // namespace
