// SPDX-License-Identifier: MIT
// Firmware routes through the real server: staging, digests, deletes, the status object, flashing with
// stand-in tools and the restart a BIOS flash may order.
#include "maintenance/firmware_routes.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "maintenance_server.h"
#include "support/raw_client.h"

namespace {

using rzebtest::envelope;
using rzebtest::kBiosTool;
using rzebtest::kFirmware;
using rzebtest::MaintenanceServer;
using rzebtest::test_image;

// The status object of a target with nothing staged. Tests compare it byte for byte, so key order
// and spacing are part of what they pin.
const std::string kNoRom = R"({"file_version":"","file_md5":"","status":"no rom"})";

// GoogleTest builds a new fixture for each test, so staged images, statuses and board counters
// never carry over from one test to the next.
class FirmwareRoutes : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running against a server that did not start, and
  // prints what the server wrote.
  void SetUp() override { ASSERT_TRUE(s.server.started()) << s.server.output(); }
  MaintenanceServer s;
};

TEST_F(FirmwareRoutes, NothingStagedReportsNoRom) {
  const std::string all = s.status();
  // The BIOS object comes first and the EC object second, each the same text that a query for the
  // single target returns.
  EXPECT_EQ(all, "{\"bios\":" + kNoRom + ",\"ec\":" + kNoRom + "}");
  EXPECT_TRUE(nlohmann::json::accept(all));
  EXPECT_EQ(s.status("ec"), kNoRom);
}

// Tests both sides of the limit: 1023 bytes are refused and leave no file, 1024 bytes are stored
// unchanged.
TEST_F(FirmwareRoutes, SmallestImageIsAKilobyte) {
  auto small = s.upload_image("bios", test_image(1023));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 500);
  EXPECT_EQ(small->body, envelope("/firmware/upload}", 7, "INVALID_PARAMETER"));
  EXPECT_FALSE(s.root.exists("fw/bios.bin"));

  const std::string image = test_image(1024);
  auto res = s.upload_image("bios", image, "R1.02");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(s.root.read("fw/bios.bin"), image);
  const std::string md5 = rzeb::calculate_md5(image);
  EXPECT_EQ(s.status("bios"), R"({"file_version":"R1.02","file_md5":")" + md5 + R"(","status":"ready"})");
  // The BIOS version, digest and status fill the first three comma-separated fields; the fields
  // after them stay empty because no EC image is staged.
  EXPECT_EQ(s.root.read("fw/fw.cfg"), "R1.02," + md5 + ",ready,,,,\n");
  EXPECT_EQ(s.status("ec"), kNoRom) << "the other target is untouched";
}

// The image is put in place only once its digest matched: a mismatch leaves nothing that would refuse the
// next upload.
TEST_F(FirmwareRoutes, DigestMismatchLeavesNoImage) {
  const std::string image = test_image(4096);
  // The correct digest with its letters in upper case: the same value in different bytes, so only
  // a byte-for-byte comparison refuses it.
  const std::string upper = [&] {
    std::string d = rzeb::calculate_md5(image);
    for (char& c : d) c = static_cast<char>(std::toupper(c));
    return d;
  }();
  auto res = s.upload("ec", {{"binfile", image, "ec.bin", ""}, {"md5sum", upper, "", ""}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, envelope("/firmware/upload}", 9, "WRITE_ERROR")) << "digests compare byte for byte";
  EXPECT_FALSE(s.root.exists("fw/ec.bin"));
  EXPECT_EQ(s.status("ec"), kNoRom);

  // The same image with a matching digest now goes through, which shows that the refused attempt
  // left nothing in its way.
  res = s.upload_image("ec", image);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(s.root.read("fw/ec.bin"), image);

  // A staged image is not overwritten, even by identical bytes. It has to be deleted before
  // another can take its place.
  res = s.upload_image("ec", image);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, envelope("/firmware/upload}", 12, "CANNOT_SET_IO_PERMISSION"));
  EXPECT_NE(s.server.output().find(s.root.path("fw/ec.bin") + " exist!"), std::string::npos);

  res = s.post(kFirmware + "/delete/ec");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_FALSE(s.root.exists("fw/ec.bin"));
}

// Two kinds of refusal are told apart. A form with an unknown, repeated or surplus part answers
// 400 with plain text; a form of known fields with a missing or malformed value answers 500 with
// an envelope. The names afield and zfield sort before and after the known ones, so an unknown
// field must be caught at either end of the name order.
TEST_F(FirmwareRoutes, RefusedForms) {
  const std::string image = test_image(2048);
  const std::string md5 = rzeb::calculate_md5(image);
  struct Case {
    std::string name;
    httplib::MultipartFormDataItems items;
    int status;
    std::string body;
  } cases[] = {
      {"a field sorting after binfile",
       {{"binfile", image, "b", ""}, {"md5sum", md5, "", ""}, {"zfield", "1", "", ""}},
       400,
       "Incorrect format"},
      {"a field sorting before binfile",
       {{"afield", "1", "", ""}, {"binfile", image, "b", ""}},
       400,
       "Incorrect format"},
      {"two digests",
       {{"binfile", image, "b", ""},
        {"md5sum", md5, "", ""},
        {"md5sum", md5, "", ""},
        {"version", "v", "", ""}},
       400,
       "Incorrect format"},
      {"no digest",
       {{"binfile", image, "b", ""}, {"version", "v", "", ""}},
       500,
       envelope("/firmware/upload}", 7, "INVALID_PARAMETER")},
      {"no image",
       {{"md5sum", md5, "", ""}, {"version", "v", "", ""}},
       500,
       envelope("/firmware/upload}", 7, "INVALID_PARAMETER")},
      {"a short digest",
       {{"md5sum", md5.substr(1), "", ""}},
       500,
       envelope("/firmware/upload}", 7, "INVALID_PARAMETER")},
      {"a comma in the version",
       {{"version", "1,2", "", ""}},
       500,
       envelope("/firmware/upload}", 7, "INVALID_PARAMETER")},
      {"a line break in the version",
       {{"version", "1\n2", "", ""}},
       500,
       envelope("/firmware/upload}", 7, "INVALID_PARAMETER")},
      {"a version longer than a kilobyte",
       {{"binfile", image, "b", ""}, {"md5sum", md5, "", ""}, {"version", std::string(1025, 'v'), "", ""}},
       500,
       envelope("/firmware/upload}", 7, "INVALID_PARAMETER")},
      {"more parts than a form can use", httplib::MultipartFormDataItems(9, {"version", "v", "", ""}), 400,
       "Incorrect format"},
  };
  for (const Case& c : cases) {
    auto res = s.upload("bios", c.items);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_EQ(res->body, c.body) << c.name;
    EXPECT_FALSE(s.root.exists("fw/bios.bin")) << c.name << ": a refused upload stages nothing";
    EXPECT_EQ(s.status("bios").find("ready"), std::string::npos) << c.name;
  }
  // Six commas in a row mean that no field was filled. The status file is comma-separated with a
  // line end after the record, so a version such as "1,2" would shift the fields behind it and a
  // line break would split the record.
  EXPECT_NE(s.root.read("fw/fw.cfg").find(",,,,,,"), std::string::npos) << "the file holds no broken version";

  auto plain = s.post(kFirmware + "/upload/bios", R"({"binfile":"x"})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 400);
  EXPECT_EQ(plain->body, "Incorrect header type");
}

// The version is v"2\x, five characters. Written raw, its quote would end the JSON string early;
// parsing the answer must give back the same five characters.
TEST_F(FirmwareRoutes, VersionAndDigestAreEscapedInTheStatus) {
  const std::string image = test_image(1024);
  ASSERT_EQ(s.upload_image("bios", image, "v\"2\\x")->status, 200);
  const std::string all = s.status();
  ASSERT_TRUE(nlohmann::json::accept(all)) << all;
  EXPECT_EQ(nlohmann::json::parse(all)["bios"]["file_version"], "v\"2\\x");
}

TEST_F(FirmwareRoutes, DeleteNeedsAnImageAndKeepsAFlashedStatus) {
  auto res = s.post(kFirmware + "/delete/bios");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, envelope("/firmware/delete", 17, "DEVICE_NOT_FOUND"));

  s.tools.install(kBiosTool, 0);
  ASSERT_EQ(s.upload_image("bios", test_image(1500))->status, 200);
  ASSERT_EQ(s.update("{}")->status, 200);
  // The flash has to be over before the delete is sent, because a delete during a running flash is
  // refused with NOT_READY.
  ASSERT_NE(s.wait_for_flash_end().find("\"flashed\""), std::string::npos);
  ASSERT_EQ(s.post(kFirmware + "/delete/bios")->status, 200);
  // Deleting the image clears its version and digest, but "flashed" stays instead of falling back
  // to "no rom".
  EXPECT_EQ(s.status("bios"), R"({"file_version":"","file_md5":"","status":"flashed"})");
  EXPECT_NE(s.server.output().find(s.root.path("fw/bios.bin") + "is deleted"), std::string::npos);
}

// The EC image is staged and ready, so its 400 cannot come from a missing image. No BIOS image is
// staged, yet a bad body still answers 400 and not NOT_READY: the body is judged before the store.
TEST_F(FirmwareRoutes, UpdateRefusals) {
  struct Case {
    std::string target;
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {"ec", "{}", 400, ""},
      {"bios", "{}", 500, envelope("/firmware/update/bios", 14, "NOT_READY")},
      {"bios", R"({"doreboot":1})", 400, ""},
      {"bios", "", 400, ""},
  };
  s.tools.install(rzebtest::kEcTool, 0);
  ASSERT_EQ(s.upload_image("ec", test_image(1024))->status, 200);
  for (const Case& c : cases) {
    auto res = s.post(kFirmware + "/update/" + c.target, c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.target << " " << c.body;
    EXPECT_EQ(res->body, c.answer) << c.target << " " << c.body;
  }
  // runs() returns an empty string when the tool left no record file, so this means it was not
  // started at all.
  EXPECT_EQ(s.tools.runs(rzebtest::kEcTool), "") << "the EC update route starts nothing";
  EXPECT_NE(s.status("ec").find("\"ready\""), std::string::npos);
}

// {} flashes without the DMI option and orders no restart; a reboot then settles the flashed image.
TEST_F(FirmwareRoutes, FlashThenRebootRoute) {
  s.tools.install(kBiosTool, 0);
  ASSERT_EQ(s.upload_image("bios", test_image(2000))->status, 200);
  const std::string boots = s.board.get("ec.boot_counter");
  auto res = s.update("{}");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_NE(s.wait_for_flash_end().find("\"flashed\""), std::string::npos);
  // The record is the working folder, a bar and the arguments. The tool must run in the root,
  // since the image path it gets is relative. With updatedmi set the arguments would end in /r.
  EXPECT_EQ(s.tools.runs(kBiosTool), s.root.root() + "|fw/bios.bin /p /b /n\n");
  EXPECT_EQ(s.root.log().find("Prepare to Reboot"), std::string::npos);
  EXPECT_EQ(s.server.output().find("Prepare to Reboot"), std::string::npos);

  // Two seconds is the shortest countdown the timer checker accepts, which keeps the test short.
  res = s.post("/qv/v1/zeb/power/reboot", R"({"timer":2})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(s.status("bios").find("\"done\""), std::string::npos) << "before the countdown ends";
  EXPECT_NE(s.root.read("fw/fw.cfg").find(",done,"), std::string::npos);
  ASSERT_TRUE(s.wait_for_log("simulated restart"));
  const std::string log = s.root.log();
  const size_t first = log.find("Warning! system will reboot after 2 seconds");
  const size_t second = log.find("Warning! system will reboot after 1 seconds");
  // npos is the largest size_t, so a missing second line would satisfy the order check below; both
  // finds are therefore asserted first.
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, log.find("simulated restart"));
  // The counter was read before the flash, so a rise of exactly one shows a single restart for the
  // flash and the reboot order together.
  EXPECT_EQ(s.board.get("ec.boot_counter"), std::to_string(std::stoi(boots) + 1));
  EXPECT_EQ(s.board.get("power.restarts"), "1");
}

// {"doreboot":true} ends in "done" and, ten seconds later, in a restart of the simulated board.
TEST_F(FirmwareRoutes, FlashWithRebootRestartsTheBoard) {
  s.tools.install(kBiosTool, 0);
  ASSERT_EQ(s.upload_image("bios", test_image(1024))->status, 200);
  const std::string boots = s.board.get("ec.boot_counter");
  ASSERT_EQ(s.update(R"({"updatedmi":true,"doreboot":true})")->status, 200);
  // Because the same request ordered the restart, the flash ends in "done" directly; without
  // doreboot it ends in "flashed" and waits for a reboot order.
  EXPECT_NE(s.wait_for_flash_end().find("\"done\""), std::string::npos);
  EXPECT_EQ(s.tools.runs(kBiosTool), s.root.root() + "|fw/bios.bin /p /b /n /r\n");
  ASSERT_TRUE(s.wait_for_log("simulated restart"));
  EXPECT_NE(s.root.log().find("Warning! system will reboot after 10 seconds"), std::string::npos);
  EXPECT_EQ(s.board.get("ec.boot_counter"), std::to_string(std::stoi(boots) + 1));
  EXPECT_NE(s.server.output().find("Prepare to Reboot!"), std::string::npos);
}

// While a flash runs, nothing may change the store or order a restart; the status says "updating".
TEST_F(FirmwareRoutes, EverythingWaitsForARunningFlash) {
  // The tool holds the flash open until release(), for at most 1200 waits of 0.05 s, about a
  // minute. The requests below have to finish within that time.
  s.tools.install_waiting(kBiosTool);
  ASSERT_EQ(s.upload_image("bios", test_image(1024))->status, 200);
  ASSERT_EQ(s.update("{}")->status, 200);
  // The tool leaves a marker once it runs, so the checks below are known to meet a flash in
  // progress and not one about to start.
  ASSERT_TRUE(s.tools.wait_until_started(kBiosTool));
  EXPECT_NE(s.status("bios").find("\"updating\""), std::string::npos);
  // The timers are valid and a BIOS image is staged, so the running flash is what is left to
  // refuse these requests.
  struct Case {
    std::string path;
    std::string body;
    std::string answer;
  } cases[] = {
      {"/qv/v1/zeb/power/reboot", R"({"timer":2})", envelope("/power/reboot}", 14, "NOT_READY")},
      {"/qv/v1/zeb/power/off", R"({"timer":2})", envelope("/power/off}", 14, "NOT_READY")},
      {kFirmware + "/update/bios", "{}", envelope("/firmware/update", 14, "NOT_READY")},
      {kFirmware + "/delete/bios", "", envelope("/firmware/delete", 14, "NOT_READY")},
  };
  for (const Case& c : cases) {
    auto res = s.post(c.path, c.body);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, 500) << c.path;
    EXPECT_EQ(res->body, c.answer) << c.path;
  }
  // The upload goes to the EC while the BIOS is being flashed: the refusal covers the whole store,
  // not just the target in use.
  auto upload = s.upload_image("ec", test_image(1024));
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->body, envelope("/firmware/upload", 14, "NOT_READY"));
  s.tools.release(kBiosTool);
  EXPECT_NE(s.wait_for_flash_end().find("\"flashed\""), std::string::npos);
  // The refused power orders must be dropped, not kept and carried out after the flash.
  EXPECT_EQ(s.board.get("power.restarts"), "0");
}

// A restart is ordered: no flash starts until it has happened.
TEST_F(FirmwareRoutes, UpdateWaitsForAPendingCountdown) {
  s.tools.install(kBiosTool, 0);
  ASSERT_EQ(s.upload_image("bios", test_image(1024))->status, 200);
  const std::string file_before = s.root.read("fw/fw.cfg");
  ASSERT_EQ(s.post("/qv/v1/zeb/power/off", R"({"timer":2})")->status, 200);
  auto res = s.update("{}");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, envelope("/firmware/update", 14, "NOT_READY"));
  EXPECT_EQ(s.root.read("fw/fw.cfg"), file_before) << "a power-off keeps the statuses";
  ASSERT_TRUE(s.wait_for_log("simulated power off"));
  EXPECT_EQ(s.board.get("power.offs"), "1");
  EXPECT_EQ(s.board.get("power.restarts"), "0");
  // The log line may appear before the server takes updates again, so the request is repeated for
  // up to 100 waits of 50 ms, about five seconds.
  for (int i = 0; i < 100 && res->status != 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    res = s.update("{}");
  }
  EXPECT_EQ(res->status, 200) << "the countdown is over";
}

// The waiting tool keeps the first flash open while the other clients ask. With a tool that ended
// at once, a late request could come after the flash and the requests would not overlap.
TEST_F(FirmwareRoutes, ConcurrentUpdatesStartOneFlash) {
  s.tools.install_waiting(kBiosTool);
  ASSERT_EQ(s.upload_image("bios", test_image(1024))->status, 200);
  std::atomic<int> started{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i)
    clients.emplace_back([&] {
      auto res = s.update("{}");
      // The clients count from their own threads, so the counter is atomic; it is read only after
      // all of them are joined.
      if (res && res->status == 200) ++started;
    });
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(started.load(), 1);
  ASSERT_TRUE(s.tools.wait_until_started(kBiosTool));
  s.tools.release(kBiosTool);
  EXPECT_NE(s.wait_for_flash_end().find("\"flashed\""), std::string::npos);
  EXPECT_EQ(s.tools.runs(kBiosTool), s.root.root() + "|fw/bios.bin /p /b /n\n") << "one run";
}

// The headers announce one byte more than the limit, but only an opening boundary is sent. A
// server that waited for the announced body would have nothing to answer yet, so the 413 must come
// from the Content-Length alone.
TEST_F(FirmwareRoutes, UploadLargerThanAnyImageIsRefusedUnread) {
  rzebtest::RawClient raw(s.server.port());
  ASSERT_TRUE(raw.connected());
  ASSERT_TRUE(raw.send("POST /qv/v1/zeb/firmware/upload/bios HTTP/1.1\r\nHost: x\r\nX-API-Key: " + s.key +
                       "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                       std::to_string(rzeb::kFirmwareUploadLimit + 1) + "\r\n\r\n--b\r\n"));
  const std::string answer = raw.receive();
  // rfind with position 0 can only match at the start, which makes this a prefix test on the
  // status line.
  EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
}

// The store could not be read: the firmware routes are not served, everything else is.
TEST(FirmwareRoutesDisabled, UnreadableStatusFileLeavesOutTheFirmwareRoutes) {
  rzebtest::TempRoot root;
  // The file is written before the server starts, so the server meets a record it cannot read
  // while starting up.
  root.write("fw/fw.cfg", "not,a,record\n");
  rzebtest::RzebServer server(root, rzebtest::without_auth());
  ASSERT_TRUE(server.started()) << server.output();
  EXPECT_NE(server.output().find("Unable to locate rom file status. Firmware update functions are disabled"),
            std::string::npos);
  for (const std::string& path :
       {kFirmware + "/upload/bios", kFirmware + "/delete/bios", kFirmware + "/update/bios"})
    EXPECT_EQ(server.post(path, "{}")->status, 404) << path;
  EXPECT_EQ(server.get(kFirmware)->status, 404);
  EXPECT_EQ(server.get("/qv/v1/zeb/log/0")->status, 200);
  // 61 is out of range, so the 400 comes from the body check. It proves that the route exists
  // without powering the board off.
  EXPECT_EQ(server.post("/qv/v1/zeb/power/off", R"({"timer":61})")->status, 400) << "power routes are served";
  // The unreadable file must survive as it was; replacing it with an empty record would lose what
  // it held.
  EXPECT_EQ(root.read("fw/fw.cfg"), "not,a,record\n");
}

// A stop (systemctl stop, Ctrl-C) while the firmware is being written waits for the flash tool: a board
// whose flash is cut off may not start again.
TEST_F(FirmwareRoutes, AStopWaitsForARunningFlash) {
  s.tools.install_waiting(kBiosTool);
  ASSERT_EQ(s.upload_image("bios", test_image(1024))->status, 200);
  ASSERT_EQ(s.update("{}")->status, 200);
  ASSERT_TRUE(s.tools.wait_until_started(kBiosTool));
  // The signal goes straight to the process, so the test can go on to watch the server while it is
  // shutting down.
  ASSERT_EQ(::kill(s.server.pid(), SIGTERM), 0);
  ASSERT_TRUE(s.wait_for_log("waiting for the firmware flash to end"));
  // Leaves a server that ignores the running flash time to exit, so that the check below can
  // notice it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child is still running and its pid once it has
  // ended.
  EXPECT_EQ(::waitpid(s.server.pid(), &status, WNOHANG), 0) << "the server ended while the flash ran";
  s.tools.release(kBiosTool);
  EXPECT_EQ(s.server.stop(SIGTERM), -1);  // ended by the first signal once the flash was over
}

}  // namespace
