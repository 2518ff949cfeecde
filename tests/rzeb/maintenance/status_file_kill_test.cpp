// SPDX-License-Identifier: MIT
// The firmware status file survives the server being killed at any moment of its work.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "maintenance/firmware_store.h"
#include "maintenance_server.h"

namespace {

using namespace std::chrono_literals;

TEST(FirmwareStatusFile, SurvivesAKillAtAnyMoment) {
  rzebtest::TempRoot root;
  root.add_user("user", "pw", 3);
  const std::string image = rzebtest::test_image(1024);
  for (int round = 0; round < 6; ++round) {
    rzebtest::RzebServer server(root);
    ASSERT_TRUE(server.started()) << server.output();
    EXPECT_EQ(server.get(rzebtest::kFirmware)->status, 401) << "served: the file loaded";
    const std::string key = server.login("user", "pw");
    ASSERT_FALSE(key.empty());
    // Stage and remove an image again and again, each a rewrite of the status file, until the kill.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      auto client = server.client();
      client->set_read_timeout(2);
      for (int i = 0; !stop.load(); ++i) {
        client->Post(rzebtest::kFirmware + "/upload/ec", {{"X-API-Key", key}},
                     {{"binfile", image, "ec.bin", ""},
                      {"md5sum", rzeb::calculate_md5(image), "", ""},
                      {"version", "V" + std::to_string(i), "", ""}});
        client->Post(rzebtest::kFirmware + "/delete/ec", {{"X-API-Key", key}}, "", "text/plain");
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + 37 * round));
    server.stop(SIGKILL);
    stop = true;
    writer.join();

    std::string line = root.read("fw/fw.cfg");
    ASSERT_FALSE(line.empty()) << "round " << round;
    ASSERT_EQ(line.back(), '\n') << line;
    line.pop_back();
    EXPECT_TRUE(rzeb::parse_fw_status(line).has_value()) << line;
    // An image the kill left behind would block the next round's uploads until deleted.
    root.remove("fw/ec.bin");
  }
  rzebtest::RzebServer last(root);
  ASSERT_TRUE(last.started());
  EXPECT_EQ(last.output().find("Unable to locate rom file status"), std::string::npos);
  const std::string key = last.login("user", "pw");
  EXPECT_EQ(last.get(rzebtest::kFirmware, key)->status, 200);
}

}  // namespace
