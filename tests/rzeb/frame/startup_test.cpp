// SPDX-License-Identifier: MIT
// Start-up as an operator sees it: the snapshot print, the transport choice, the documentation folder,
// the listener, the log.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "support/rzeb_server.h"

namespace {

using rzebtest::run_rzeb;
using rzebtest::RzebServer;
using rzebtest::TempRoot;

// Labels are padded on the left to fourteen characters: three spaces and "api version", or two and
// "bios_version". A value the board doesn't give, as with ec_version here, still keeps its line.
TEST(StartUp, PrintsTheSnapshotInFourteenColumns) {
  TempRoot root;
  auto r = run_rzeb(root, {"-l"}, {}, rzebtest::kSuperIoBoard);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("   api version : 4.7.21.20240816\n"
                       "  bios_version : Z1.07 (08/16/2024)\n"
                       "   bios_vendor : ZEB Simulated Firmware\n"
                       "    ec_version : \n"
                       "          name : TRX-Q001A\n"),
            std::string::npos)
      << r.out;
  // The match stops after the hw_version label, so the value printed there is left open.
  EXPECT_NE(r.out.find("          type : Embedded Board\n    hw_version : "), std::string::npos);
  EXPECT_NE(root.log().find("[info] name: TRX-Q001A"), std::string::npos);
}

TEST(StartUp, TransportFollowsTheCertificateFiles) {
  // The last case calls the maker a second time, so its key belongs to a different certificate
  // than the one it is paired with.
  const rzebtest::TestCertificate tls = rzebtest::make_test_certificate();
  struct Case {
    const char* name;
    std::string cert, key;  // "" = file absent
    const char* logged;
  } cases[] = {
      {"certificate only", tls.cert_pem, "", "[critical] SSL certificate or key file not found!"},
      {"key only", "", tls.key_pem, "[critical] SSL certificate or key file not found!"},
      {"unusable pair", "not a certificate", "not a key", "[critical] Server Init Failed!"},
      {"key of another certificate", tls.cert_pem, rzebtest::make_test_certificate().key_pem,
       "[critical] Server Init Failed!"},
  };
  for (const Case& c : cases) {
    TempRoot root;
    // An empty string creates no file at all, so the first two cases leave half of the pair
    // missing, while the other two supply both files with contents that cannot work together.
    if (!c.cert.empty()) root.write("config/server.crt", c.cert);
    if (!c.key.empty()) root.write("config/server.key", c.key);
    auto r = run_rzeb(root, {"-s", std::to_string(rzebtest::free_port())});
    // A half or broken pair must end the program; it must not fall back to plain HTTP, which is
    // kept for the case where both files are absent.
    EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << r.out;
    EXPECT_NE(root.log().find(c.logged), std::string::npos) << c.name << "\n" << root.log();
  }
}

TEST(StartUp, BothCertificateFilesServeHttps) {
  TempRoot root;
  const rzebtest::TestCertificate tls = rzebtest::make_test_certificate();
  root.write("config/server.crt", tls.cert_pem);
  root.write("config/server.key", tls.key_pem);
  RzebServer server(root, rzebtest::over_https());
  ASSERT_TRUE(server.started()) << server.output();
  auto res = server.get(rzebtest::kScanPath);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(root.log().find("[info] SSL enabled"), std::string::npos);
  // Plain HTTP gets no answer from a TLS listener.
  httplib::Client plain("127.0.0.1", server.port());
  // Limits the wait to five seconds, since a TLS listener may simply hold a connection that never
  // sends a handshake.
  plain.set_read_timeout(5);
  auto refused = plain.Get(rzebtest::kScanPath);
  // Either outcome passes, no response at all or a status other than 200. The null test comes
  // first because a failed request has no response to read a status from.
  EXPECT_TRUE(!refused || refused->status != 200);
}

TEST(StartUp, PlainHttpWithoutCertificateFilesAndTheLogSaysSo) {
  TempRoot root;
  RzebServer server(root);
  ASSERT_TRUE(server.started()) << server.output();
  const std::string console = server.output();
  const std::string log = root.log();
  EXPECT_NE(log.find("[error] SSL certificate and key file is removed!"), std::string::npos);
  EXPECT_NE(log.find("[warning] Server start in NO SSL mode!"), std::string::npos);
  EXPECT_NE(log.find("[info] The server started at port " + std::to_string(server.port())),
            std::string::npos);
  // The console shows warnings and above only, beside the program's own prints.
  EXPECT_NE(console.find("The server started at port " + std::to_string(server.port()) + "...\n"),
            std::string::npos);
  EXPECT_NE(console.find("[warning] Server start in NO SSL mode!"), std::string::npos);
  // The log file did get info lines, as checked above, so this shows that the console filters by
  // level and not that nothing was logged.
  EXPECT_EQ(console.find("[info]"), std::string::npos);
  // The server runs with authentication by default here, so the warning that the next test expects
  // must be absent.
  EXPECT_EQ(console.find("no-auth"), std::string::npos);
}

TEST(StartUp, WithoutAuthenticationTheConsoleWarns) {
  TempRoot root;
  RzebServer server(root, rzebtest::without_auth());
  ASSERT_TRUE(server.started()) << server.output();
  EXPECT_NE(server.output().find("[critical] Server start in no-auth mode!"), std::string::npos);
}

TEST(StartUp, MissingDocumentationFolderEndsTheProgram) {
  TempRoot root;
  root.remove("doc");
  auto r = run_rzeb(root, {"-s", std::to_string(rzebtest::free_port())});
  // This status differs from the 1 that a bad certificate or a busy port gives.
  EXPECT_EQ(r.exit_code, 255);
  // Matching the end of the output also shows that nothing is printed after the closing message.
  EXPECT_TRUE(r.out.ends_with("doc File Missing!\nThe server end!\n")) << r.out;
}

TEST(StartUp, APortInUseIsAFailure) {
  TempRoot root;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  auto r = run_rzeb(root, {"-s", std::to_string(ntohs(addr.sin_port))});
  // The socket is closed only after the run, so that the port stays taken for as long as the
  // program tries to use it.
  close(fd);
  EXPECT_EQ(r.exit_code, 1) << "a supervisor must see that the server could not listen";
  EXPECT_NE(root.log().find("Unable to listen on 127.0.0.1 port"), std::string::npos);
  EXPECT_NE(root.log().find("[error] server end!"), std::string::npos);
}

// Two servers on one port would split the clients between them: the second one must not start.
TEST(StartUp, APortAnotherServerServesIsAFailure) {
  // Separate roots give each server its own log, so the message looked for below can only come
  // from the second one.
  TempRoot first_root, second_root;
  RzebServer first(first_root);
  ASSERT_TRUE(first.started()) << first.output();
  const std::string port = std::to_string(first.port());
  // Started in the background because a second server that wrongly came up would keep running, and
  // waiting for it to end would hang the test.
  const pid_t second = rzebtest::spawn({RZEB_PATH, "-s", port}, rzebtest::rzeb_env(second_root),
                                       second_root.base() + "/second.out");
  std::optional<int> status;
  // Polls up to 1000 times, 10 ms apart, so the second server has about ten seconds to give up.
  for (int i = 0; i < 1000 && !status; ++i) {
    status = rzebtest::poll_exit(second);
    if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A server still running by now is killed and reaped so that it doesn't outlive the test. The
  // status stays empty, and that fails the assertion below.
  if (!status) rzebtest::kill_and_reap(second, SIGKILL);
  ASSERT_TRUE(status.has_value()) << "a second server started on port " << port;
  EXPECT_EQ(*status, 1);
  EXPECT_NE(second_root.log().find("Unable to listen on 127.0.0.1 port " + port), std::string::npos)
      << second_root.log();
}

TEST(StartUp, AnUnreadableUserFileStopsTheServer) {
  TempRoot root;
  // Both rows have the same shape: a name, 32 characters and a number, 1 for the first and 5 for
  // the second. An invalid line ends start-up as a whole; the server doesn't carry on with the
  // rows it could read.
  root.write("config/user.csv", "ann," + std::string(32, 'a') + ",1\nbob," + std::string(32, 'b') + ",5\n");
  auto r = run_rzeb(root, {"-s", std::to_string(rzebtest::free_port())});
  EXPECT_EQ(r.exit_code, 255);
  const std::string log = root.log();
  EXPECT_NE(log.find("[error] Error: Invalid line in file (1)"), std::string::npos);
  EXPECT_NE(log.find("[error] Unable to read user hash from file."), std::string::npos);
}

}  // namespace
