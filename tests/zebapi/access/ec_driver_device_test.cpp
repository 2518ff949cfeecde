// SPDX-License-Identifier: MIT
// The Linux provider's dedicated-EC-driver device: found through ZEBAPI_QVEC_DEVICE, never a real node.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "access/linux_platform.h"
#include "support/sim_board.h"

namespace {

// Points the provider at a device path through an environment variable and checks how opening,
// acquiring, reading and releasing fail when the path is missing or names a plain file. Each test
// sets the path before it constructs the provider, and the teardown removes it for the next test.
class EcDriverDevice : public ::testing::Test {
 protected:
  void use(const std::string& path) { ASSERT_EQ(setenv("ZEBAPI_QVEC_DEVICE", path.c_str(), 1), 0); }
  void TearDown() override { unsetenv("ZEBAPI_QVEC_DEVICE"); }
  zebtest::TempDir dir;
};

TEST_F(EcDriverDevice, MissingDeviceReportsTheSystemError) {
  use(dir.path() + "/qvec");
  zeb::LinuxPlatform p(dir.path());
  uint32_t error = 0;
  EXPECT_FALSE(p.ec_driver_open(error));
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
  uint8_t value = 0;
  EXPECT_FALSE(p.ec_driver_acquire());
  EXPECT_FALSE(p.ec_driver_read(0x90, value));
}

TEST_F(EcDriverDevice, AFileThatIsNoDriverRefusesTheRequests) {
  dir.write("qvec", "");
  use(dir.path() + "/qvec");
  zeb::LinuxPlatform p(dir.path());
  // Starts at 1, so the 0 expected below shows that a successful open clears it.
  uint32_t error = 1;
  ASSERT_TRUE(p.ec_driver_open(error));
  EXPECT_EQ(error, 0u);
  uint8_t value = 0x5A;
  EXPECT_FALSE(p.ec_driver_acquire());
  EXPECT_FALSE(p.ec_driver_read(0x90, value));
  EXPECT_EQ(value, 0x5A);
  p.ec_driver_close();
  EXPECT_FALSE(p.ec_driver_release());
}

}  // namespace
