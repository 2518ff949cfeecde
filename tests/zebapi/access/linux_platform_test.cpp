// SPDX-License-Identifier: MIT
// The Linux provider on a fake sysfs tree, and its refusals without privileges. Nothing here reaches
// the machine's hardware: children that bring access up run as an unprivileged user.
#include <gtest/gtest.h>
#include <grp.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "access/linux_platform.h"
#include "support/process.h"
#include "support/sim_board.h"
#include "zebapi.h"

using namespace zeb;
using zebtest::run;
using zebtest::RunOptions;
using zebtest::TempDir;

namespace {

// The C client and the shared library, copied where an unprivileged user can run them whatever the
// permissions of the build folder; LD_LIBRARY_PATH takes the copy before the build folder's library.
class UnprivilegedClient {
 public:
  UnprivilegedClient() {
    chmod(dir_.path().c_str(), 0755);
    std::filesystem::copy_file(ZEB_C_CLIENT, path());
    std::filesystem::copy_file(ZEB_SHARED_LIBRARY, dir_.path() + "/" + ZEB_SHARED_SONAME);
  }
  std::string path() const { return dir_.path() + "/c_client"; }
  RunOptions options(const std::string& sysfs_root) const {
    RunOptions o;
    o.env = {{"ZEBAPI_SIM", std::nullopt}, {"ZEBAPI_SYSFS_ROOT", sysfs_root},
             {"ZEBAPI_LOCK_DIR", dir_.path()}, {"LD_LIBRARY_PATH", dir_.path()}};
    o.unprivileged = true;
    return o;
  }

 private:
  TempDir dir_;
};

class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    chmod(root.path().c_str(), 0755);  // readable by the unprivileged children too
    root.write("class/dmi/id/board_name", std::string(board_table().front().product_prefix) + "\n");
    root.write("class/dmi/id/bios_vendor", "Fake Firmware Inc.\n");
    root.write("class/dmi/id/bios_version", "F1.23\n");
    root.write("class/dmi/id/board_version", "V2.1\n");
  }
  TempDir root;
};

TEST_F(FakeSysfs, IdentityComesFromDmiFilesWithoutTheNewline) {
  LinuxPlatform p(root.path());
  std::string text;
  ASSERT_EQ(p.identity(IdentityField::ProductName, text), NOERROR);
  EXPECT_EQ(text, board_table().front().product_prefix);
  ASSERT_EQ(p.identity(IdentityField::BiosVersion, text), NOERROR);
  EXPECT_EQ(text, "F1.23");
  EXPECT_EQ(p.identity(IdentityField::SerialNumber, text), DMI_GETMISS) << "board_serial is missing";
  EXPECT_EQ(text, "F1.23") << "a failed query leaves the text";
}

TEST_F(FakeSysfs, BacklightIsScaledToPercent) {
  LinuxPlatform p(root.path());
  uint8_t level = 0xEE;
  EXPECT_EQ(p.brightness_read(level), DEVICE_NOT_FOUND) << "no backlight device";
  EXPECT_EQ(p.brightness_write(50), DEVICE_NOT_FOUND);

  root.write("class/backlight/intel_backlight/max_brightness", "1200\n");
  root.write("class/backlight/intel_backlight/brightness", "600\n");
  ASSERT_EQ(p.brightness_read(level), NOERROR);
  EXPECT_EQ(level, 50);
  ASSERT_EQ(p.brightness_write(44), NOERROR);
  ASSERT_EQ(p.brightness_read(level), NOERROR);
  EXPECT_EQ(level, 44);
  ASSERT_EQ(p.brightness_write(250), NOERROR);  // beyond the scale: full brightness
  ASSERT_EQ(p.brightness_read(level), NOERROR);
  EXPECT_EQ(level, 100);
}

TEST_F(FakeSysfs, PciConfigurationComesFromTheDeviceConfigFile) {
  std::string config(256, '\0');
  config[0] = '\x86';
  config[1] = '\x80';
  config[0x20] = '\x41';
  root.write("bus/pci/devices/0000:00:1f.4/config", config);
  LinuxPlatform p(root.path());
  uint16_t vendor = 0;
  ASSERT_TRUE(p.pci_read(0x1F * 8 + 4, 0, &vendor, 2));
  EXPECT_EQ(vendor, 0x8086);
  uint32_t bar = 0;
  ASSERT_TRUE(p.pci_read(0x1F * 8 + 4, 0x20, &bar, 4));
  EXPECT_EQ(bar, 0x41u);
  EXPECT_FALSE(p.pci_read(0x1F * 8 + 3, 0, &vendor, 2)) << "absent function";
}

// The kernel makes bus/pci/devices/<address>/driver a link into bus/pci/drivers/<name> while a driver
// is bound to the device, and removes it when the driver lets go.
TEST_F(FakeSysfs, TheDriverBoundToAPciFunctionIsTheNameItsDriverLinkPointsTo) {
  root.write("bus/pci/drivers/i2c_i801/bind", "");
  root.write("bus/pci/devices/0000:00:1f.3/config", std::string(256, '\0'));
  root.write("bus/pci/devices/0000:00:1f.4/config", std::string(256, '\0'));
  ASSERT_EQ(symlink("../../../bus/pci/drivers/i2c_i801", (root.path() + "/bus/pci/devices/0000:00:1f.3/driver").c_str()),
            0);
  LinuxPlatform p(root.path());
  EXPECT_EQ(p.pci_driver(0x1F * 8 + 3), "i2c_i801");
  EXPECT_EQ(p.pci_driver(0x1F * 8 + 4), "") << "no driver bound";
  EXPECT_EQ(p.pci_driver(0x1E * 8), "") << "no such device";
}

TEST_F(FakeSysfs, WithoutPortAccessInitReportsWhyAndDoesNotCrash) {
  // A supported board name, but no port privilege: the permission code, or "not found" on a kernel
  // without port privileges and without /dev/port.
  UnprivilegedClient client;
  zebtest::RunResult r = run({client.path(), "init"}, client.options(root.path()));
  EXPECT_TRUE(r.exit_code == CANNOT_SET_IO_PERMISSION || r.exit_code == DRIVER_NOT_FOUND) << r.out << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find(' ')), std::to_string(r.exit_code)) << "and stays uninitialised";
}

// Bring-up in a child that cannot have port privileges, with a private device folder.
int32_t open_unprivileged(const std::string& sysfs, const std::string& dev) {
  pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    LinuxPlatform p(sysfs, dev);
    _exit(p.open());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FakeSysfs, PortDeviceThatCannotBeOpenedIsAPermissionFailure) {
  TempDir dev;
  chmod(dev.path().c_str(), 0755);
  dev.write("port", "");
  chmod((dev.path() + "/port").c_str(), 0600);
  EXPECT_EQ(open_unprivileged(root.path(), dev.path()), CANNOT_SET_IO_PERMISSION);
}

TEST_F(FakeSysfs, UnknownBoardIsRefusedBeforeAnyHardwareAccess) {
  root.write("class/dmi/id/board_name", "Some Desktop Board\n");
  UnprivilegedClient client;
  EXPECT_EQ(run({client.path(), "init"}, client.options(root.path())).exit_code, NOT_SUPPORT);
  // No identity at all (no DMI tree, as on this build machine): nothing matches either.
  EXPECT_EQ(run({client.path(), "init"}, client.options(root.path() + "/missing")).exit_code, NOT_SUPPORT);
}

TEST(CClient, EveryExportRefusesBeforeInit) {
  zebtest::RunResult r = run({ZEB_C_CLIENT, "before"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

TEST(CClient, InitialisesOnAnySimulatedTableBoard) {
  for (int index : {0, 40, 100, 168}) {
    const BoardRow& row = board_table()[index];
    RunOptions o;
    o.env = {{"ZEBAPI_SIM", std::string(row.product_prefix)}};
    zebtest::RunResult r = run({ZEB_C_CLIENT, "init"}, o);
    // The name is the simulated product; a row hidden behind an earlier prefix still initialises.
    EXPECT_EQ(r.out, "0 4.7.21.20240816 " + std::string(row.product_prefix) + "\n");
    EXPECT_EQ(r.exit_code, 0);
  }
}

}  // namespace
