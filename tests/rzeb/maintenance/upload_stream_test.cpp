// SPDX-License-Identifier: MIT
// Firmware uploads as a client sends them: refused before the body when the body cannot change the
// answer, one at a time, written beside the image's place and put there only when whole and checked,
// never through a link, and never left half written by a kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "maintenance_server.h"
#include "support/raw_client.h"

namespace {

namespace fs = std::filesystem;
using rzebtest::envelope;
using rzebtest::kFirmware;
using rzebtest::MaintenanceServer;
using rzebtest::RawClient;
using rzebtest::test_image;
using namespace std::chrono_literals;

const std::string kBoundary = "rzebtestboundary";

// The head of an upload request that announces a body of length bytes.
std::string upload_head(const std::string& target, const std::string& key, size_t length) {
  return "POST " + kFirmware + "/upload/" + target + " HTTP/1.1\r\nHost: board\r\nX-API-Key: " + key +
         "\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// The start of the image part; its bytes follow.
std::string image_part_head(const std::string& target) {
  return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"binfile\"; filename=\"" + target +
         ".bin\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

// An upload that has begun: its head and the first bytes of a 32 MiB image are sent, the rest never is.
struct StalledUpload {
  StalledUpload(int port, const std::string& target, const std::string& key) : client(port) {
    sent = client.connected() && client.send(upload_head(target, key, 32u << 20) + image_part_head(target) +
                                             test_image(256 * 1024));
  }
  RawClient client;
  bool sent = false;
};

// The temporary files of uploads to the target in fw/ (name.bin, a dot and six characters).
int temporaries(const rzebtest::TempRoot& root, const std::string& target) {
  const std::string prefix = target + ".bin.";
  int n = 0;
  for (const auto& entry : fs::directory_iterator(root.path("fw"))) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 6 && name != prefix + "lock") ++n;
  }
  return n;
}

bool wait_for_temporary(const rzebtest::TempRoot& root, const std::string& target) {
  for (int i = 0; i < 200; ++i) {
    if (temporaries(root, target) > 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

bool is_link(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

class UploadStream : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s.server.started()) << s.server.output(); }
  MaintenanceServer s;
};

// Whatever the body would hold, these uploads are refused: the answer comes while the body is still on
// its way.
TEST_F(UploadStream, RefusalsThatNeedNoBodyComeBeforeIt) {
  const auto expect_refused_unread = [&](const std::string& target, const std::string& answer) {
    StalledUpload upload(s.server.port(), target, s.key);
    ASSERT_TRUE(upload.sent) << target;
    const std::string received = upload.client.receive();
    EXPECT_EQ(received.rfind("HTTP/1.1 500", 0), 0u) << target << ": " << received;
    EXPECT_NE(received.find(answer), std::string::npos) << target << ": " << received;
  };
  ASSERT_EQ(s.upload_image("ec", test_image(2048))->status, 200);
  expect_refused_unread("ec", envelope("/firmware/upload}", 12, "CANNOT_SET_IO_PERMISSION"));
  ASSERT_EQ(s.post(kFirmware + "/delete/ec")->status, 200);

  // One upload at a time, whatever its target.
  std::optional<StalledUpload> running(std::in_place, s.server.port(), "bios", s.key);
  ASSERT_TRUE(running->sent);
  ASSERT_TRUE(wait_for_temporary(s.root, "bios")) << "the first upload is under way";
  expect_refused_unread("ec", envelope("/firmware/upload", 14, "NOT_READY"));
  auto busy = s.upload_image("bios", test_image(4096));
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->body, envelope("/firmware/upload", 14, "NOT_READY"));

  // Once its client gave up, nothing is left of it, and the next upload goes through.
  running.reset();
  for (int i = 0; i < 100 && temporaries(s.root, "bios") > 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(temporaries(s.root, "bios"), 0);
  EXPECT_FALSE(s.root.exists("fw/bios.bin"));
  // The worker that served it removes its file before it gives the upload slot back: the slot may be
  // taken a moment longer than the file is there.
  auto res = s.upload_image("bios", test_image(4096));
  for (int i = 0; i < 100 && res && res->status == 500 && res->body.find("NOT_READY") != std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
    res = s.upload_image("bios", test_image(4096));
  }
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
}

// Each image arrives in many pieces; what lands on disk is the image, whole, under its name.
TEST_F(UploadStream, LargeImagesArriveWhole) {
  const std::string image = test_image(5 * 1024 * 1024 + 333);
  auto res = s.upload_image("bios", image, "R2");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(s.root.read("fw/bios.bin"), image);
  EXPECT_NE(s.status("bios").find(rzeb::calculate_md5(image)), std::string::npos);
  EXPECT_EQ(temporaries(s.root, "bios"), 0);
}

// A link planted at the image's place must not take the image anywhere else: the upload replaces it.
TEST_F(UploadStream, ALinkAtTheImagePlaceIsReplacedNotFollowed) {
  const std::string outside = s.root.base() + "/outside.bin";
  ASSERT_EQ(::symlink(outside.c_str(), s.root.path("fw/bios.bin").c_str()), 0);
  const std::string image = test_image(3000);
  auto res = s.upload_image("bios", image);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_FALSE(fs::exists(outside)) << "written through the link";
  EXPECT_FALSE(is_link(s.root.path("fw/bios.bin")));
  EXPECT_EQ(s.root.read("fw/bios.bin"), image);
}

// A server killed while an image arrives leaves no image: the next one removes the temporary file and
// takes the upload again.
TEST(UploadKill, AKillDuringAnUploadLeavesNoImage) {
  rzebtest::TempRoot root;
  root.add_user("user", "pw", 3);
  {
    rzebtest::RzebServer server(root);
    ASSERT_TRUE(server.started()) << server.output();
    StalledUpload upload(server.port(), "bios", server.login("user", "pw"));
    ASSERT_TRUE(upload.sent);
    ASSERT_TRUE(wait_for_temporary(root, "bios"));
    server.stop(SIGKILL);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(root.path("fw/bios.bin"))));

  rzebtest::RzebServer server(root);
  ASSERT_TRUE(server.started()) << server.output();
  EXPECT_EQ(temporaries(root, "bios"), 0);
  EXPECT_NE(root.log().find("left behind by an interrupted upload"), std::string::npos) << root.log();
  const std::string image = test_image(1024);
  auto res = server.client()->Post(kFirmware + "/upload/bios", {{"X-API-Key", server.login("user", "pw")}},
                                   {{"binfile", image, "bios.bin", ""},
                                    {"md5sum", rzeb::calculate_md5(image), "", ""},
                                    {"version", "V1", "", ""}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
}

// At start-up, fw/ keeps the images its record accounts for and nothing else.
TEST(UploadStartUp, ImagesWithoutARecordAreRemoved) {
  rzebtest::TempRoot root;
  const std::string recorded = test_image(2048);
  root.write("fw/fw.cfg", "B1," + rzeb::calculate_md5(recorded) + ",ready,,,,\n");
  root.write("fw/bios.bin", recorded);
  root.write("fw/ec.bin", std::string(1024 * 1024, 'h'));  // half an image, written before its record
  root.write("fw/ec.bin.Ab12cd", "an upload cut short");
  root.write("fw/tools/keep.txt", "not the store's");
  rzebtest::RzebServer server(root);
  ASSERT_TRUE(server.started()) << server.output();
  EXPECT_EQ(root.read("fw/bios.bin"), recorded);
  EXPECT_FALSE(root.exists("fw/ec.bin"));
  EXPECT_FALSE(root.exists("fw/ec.bin.Ab12cd"));
  EXPECT_TRUE(root.exists("fw/tools/keep.txt"));
  EXPECT_NE(root.log().find("the firmware status has no record of it"), std::string::npos) << root.log();
}

// A status file that cannot be read leaves the firmware routes out; an upload to them is answered 404
// before its body.
TEST(UploadWithoutStore, IsAnsweredBeforeItsBody) {
  rzebtest::TempRoot root;
  root.write("fw/fw.cfg", "");
  root.add_user("user", "pw", 3);
  rzebtest::RzebServer server(root);
  ASSERT_TRUE(server.started()) << server.output();
  StalledUpload upload(server.port(), "bios", server.login("user", "pw"));
  ASSERT_TRUE(upload.sent);
  const std::string answer = upload.client.receive();
  EXPECT_EQ(answer.rfind("HTTP/1.1 404", 0), 0u) << answer;
}

}  // namespace
