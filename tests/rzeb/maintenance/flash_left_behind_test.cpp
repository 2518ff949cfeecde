// SPDX-License-Identifier: MIT
// A server killed in the middle of a flash leaves the flash tool running; the server started next must
// not stage, delete or flash firmware beside it, and must say that the flash's outcome is not known.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "maintenance/flash_process.h"
#include "maintenance_server.h"

namespace {

using namespace std::chrono_literals;
using rzebtest::envelope;
using rzebtest::kBiosTool;
using rzebtest::kFirmware;

const std::string kRecord = "fw/flash.run";

// The fake tool logs one line per run, so the number of newlines is the number of runs.
size_t lines_in(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// A server started on a root that an earlier one left behind, with a user logged in. The key stays
// empty if the server did not start, so tests check started() before they use the helpers.
struct Restart {
  explicit Restart(const rzebtest::TempRoot& root) : server(root) {
    if (server.started()) key = server.login("user", "pw");
  }
  httplib::Result post(const std::string& path) const { return server.post(path, "{}", key); }
  httplib::Result upload(const std::string& image) const {
    return server.client()->Post(kFirmware + "/upload/bios", {{"X-API-Key", key}},
                                 {{"binfile", image, "bios.bin", ""},
                                  {"md5sum", rzeb::calculate_md5(image), "", ""},
                                  {"version", "V2", "", ""}});
  }
  std::string status() const {
    auto res = server.get(kFirmware + "/bios", key);
    // A placeholder instead of a null dereference: the search in the caller then fails and prints
    // it.
    return res ? res->body : "<no answer>";
  }
  // The status once it is no longer "updating" (at most 30 s).
  std::string status_after_updating() const {
    // 600 pauses of 50 ms make the 30 s. A missing answer ends the loop too, since its placeholder
    // does not contain "updating".
    for (int i = 0; i < 600 && status().find("\"updating\"") != std::string::npos; ++i)
      std::this_thread::sleep_for(50ms);
    return status();
  }
  rzebtest::RzebServer server;
  std::string key;
};

class FlashLeftBehind : public ::testing::Test {
 protected:
  void SetUp() override {
    root.add_user("user", "pw", 3);
    // This tool blocks until release() is called, which keeps the flash in progress for as long as
    // a test needs.
    tools.install_waiting(kBiosTool);
  }
  // A server that stages an image, starts its flash, and is killed while the tool runs.
  void kill_a_server_mid_flash() {
    rzebtest::RzebServer first(root);
    ASSERT_TRUE(first.started()) << first.output();
    const std::string key = first.login("user", "pw");
    const std::string image = rzebtest::test_image(4096);
    auto staged = first.client()->Post(kFirmware + "/upload/bios", {{"X-API-Key", key}},
                                       {{"binfile", image, "bios.bin", ""},
                                        {"md5sum", rzeb::calculate_md5(image), "", ""},
                                        {"version", "V1", "", ""}});
    ASSERT_TRUE(staged && staged->status == 200);
    ASSERT_EQ(first.post(kFirmware + "/update/bios", "{}", key)->status, 200);
    ASSERT_TRUE(tools.wait_until_started(kBiosTool));
    // The tool may be running a moment before its record is on disk, so up to 200 pauses of 10 ms
    // (2 s) are allowed. Killing the server earlier would leave the next one no record by which to
    // find the tool.
    for (int i = 0; i < 200 && !root.exists(kRecord); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(root.exists(kRecord)) << "the tool's process group is recorded while it runs";
    // SIGKILL cannot be caught, so the server has no chance to tidy up: the status file still says
    // "updating" and the record stays.
    first.stop(SIGKILL);
  }

  rzebtest::TempRoot root;
  // Declared after root because it is built from it.
  rzebtest::FakeTools tools{root};
};

TEST_F(FlashLeftBehind, ARestartedServerWaitsForTheToolThenCallsTheFlashInterrupted) {
  ASSERT_NO_FATAL_FAILURE(kill_a_server_mid_flash());
  const Restart next(root);
  ASSERT_TRUE(next.server.started()) << next.server.output();
  EXPECT_NE(next.status().find("\"status\":\"updating\""), std::string::npos) << next.status();
  // Each pair is the label in the reply's envelope, which lacks the target, and the path to post
  // to.
  const std::string not_ready[][2] = {
      {"/firmware/delete", kFirmware + "/delete/bios"},
      {"/firmware/update", kFirmware + "/update/bios"},
  };
  for (const auto& [label, path] : not_ready) {
    auto res = next.post(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 500) << path;
    EXPECT_EQ(res->body, envelope(label, 14, "NOT_READY")) << path;
  }
  auto upload = next.upload(rzebtest::test_image(2048));
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->body, envelope("/firmware/upload", 14, "NOT_READY"));
  // The one line is the run started by the killed server.
  EXPECT_EQ(lines_in(tools.runs(kBiosTool)), 1u) << "no second flash tool ran";
  EXPECT_NE(next.server.output().find("Security: The BIOS flash tool started before this server"),
            std::string::npos)
      << next.server.output();

  // Once the tool ends, the running server must notice by itself. It is not the tool's parent and
  // cannot collect its exit code, so the result is "interrupted" and neither "flashed" nor
  // "failed".
  tools.release(kBiosTool);
  EXPECT_NE(next.status_after_updating().find("\"status\":\"interrupted\""), std::string::npos) << next.status();
  EXPECT_FALSE(root.exists(kRecord));
  EXPECT_EQ(next.post(kFirmware + "/delete/bios")->status, 200) << "the tool has ended: the store is free";
  upload = next.upload(rzebtest::test_image(2048));
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->status, 200) << upload->body;
  EXPECT_EQ(lines_in(tools.runs(kBiosTool)), 1u);
}

// Without a running tool (it was ended with the server, or the server died before it started one) the
// flash's end was never seen: "interrupted" at once, and the store is free.
TEST_F(FlashLeftBehind, WithoutARunningToolTheFlashIsInterruptedAtOnce) {
  ASSERT_NO_FATAL_FAILURE(kill_a_server_mid_flash());
  const std::optional<rzeb::FlashProcess> tool = rzeb::parse_flash_process(root.read(kRecord));
  ASSERT_TRUE(tool);
  // A negative id signals the whole process group, so children of the tool end with it.
  ASSERT_EQ(::kill(-tool->group, SIGKILL), 0);
  // Waits up to 5 s (500 times 10 ms), because a server started while the tool still counts as
  // running would report "updating" instead.
  for (int i = 0; i < 500 && rzeb::is_running(*tool); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(rzeb::is_running(*tool));

  // The order matters: the first pass uses the record left by the kill and deletes the image. The
  // second therefore has no image left, and its delete answers 500.
  for (const bool with_record : {true, false}) {
    if (!with_record) {
      // Puts back the state of a server that died before starting the tool: BIOS fields V1, digest
      // and "updating", three empty EC fields, and no record.
      root.write("fw/fw.cfg", "V1," + rzeb::calculate_md5(rzebtest::test_image(4096)) + ",updating,,,,\n");
      ASSERT_FALSE(root.exists(kRecord));
    }
    const Restart next(root);
    ASSERT_TRUE(next.server.started()) << next.server.output();
    EXPECT_NE(next.status().find("\"status\":\"interrupted\""), std::string::npos)
        << "record: " << with_record << " " << next.status();
    EXPECT_FALSE(root.exists(kRecord));
    EXPECT_EQ(next.post(kFirmware + "/delete/bios")->status, with_record ? 200 : 500)
        << "with the record: the image is there to delete";
  }
}

// A process is recognised by its id together with its start time and boot id. Changing either of
// the last two is enough to make it count as not running.
TEST(FlashProcess, TheRecordReadsBackAndAnEndedProcessIsNotRunning) {
  const std::optional<rzeb::FlashProcess> self = rzeb::describe_flash_process(::getpid());
  ASSERT_TRUE(self);
  EXPECT_EQ(rzeb::parse_flash_process(rzeb::format_flash_process(*self)), self);
  rzeb::FlashProcess other_boot = *self;
  other_boot.boot_id = "00000000-0000-0000-0000-000000000000";
  EXPECT_FALSE(rzeb::is_running(other_boot));
  rzeb::FlashProcess reused = *self;
  ++reused.start_time;
  EXPECT_FALSE(rzeb::is_running(reused)) << "a process id given out again names another process";
  // Refused are an empty text, a first field that is no number, a negative one, and a record
  // without its third field. Since a group is negated for kill(), a group of -4 would name the
  // single process 4.
  for (const char* bad : {"", "x 1 boot", "-4 1 boot", "12 1"}) EXPECT_FALSE(rzeb::parse_flash_process(bad)) << bad;
}

}  // namespace
