// SPDX-License-Identifier: MIT
// rzeb's command line and account commands, run as an admin runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/user_store.h"
#include "support/rzeb_server.h"

namespace {

using rzebtest::run_rzeb;
using rzebtest::TempRoot;

// Runs the rzeb program with various arguments and checks its exit status, its output and the
// files under its root directory. Each test has a TempRoot of its own, so no accounts carry over
// between tests, while the runs inside one test share that root. The expected statuses separate
// the outcomes: 0 for success, 1 for a usage error, 255 for a failed account command or a missing
// root, and the library's own code when its start fails. This text is compared letter for letter,
// both for the help option and for each refused command line.
const std::string kUsage =
    "Usage: rzeb <option>\n"
    "Options:\n"
    " -h                                  show this message\n"
    " -s [<port>]                         start remote zeb\n"
    " -x [<port>]                         start remote zeb  in a non-authenticated state\n"
    " -l                                  list all users\n"
    " -a <username> <passwd> <permisson>  add user\n"
    " -d <username>                       delete user\n"
    " -p <username> <passwd>              change password\n"
    " -m <username> <permisson>           change user permisson\n"
    "Parameters:\n"
    " <username>:  username. max length is 12\n"
    " <passwd>:    password. max length is 64\n"
    " <permisson>: user permisson, 0=none, 1=read, 2=write, 3=read/write, 4=admin\n";

// Expected hashes come from the program's own function, so the tests show that the hash of the
// right password is stored, not that the hash itself is computed correctly.
std::string md5(const std::string& s) { return rzeb::calculate_md5(s); }

TEST(CommandLine, HelpPrintsTheUsageAndSucceeds) {
  TempRoot root;
  auto r = run_rzeb(root, {"-h"});
  EXPECT_EQ(r.exit_code, 0);
  // Help goes to standard output, as the usage does after an error; only the exit status differs.
  EXPECT_EQ(r.out, kUsage);
}

TEST(CommandLine, UsageErrorsEndWithStatusOneBeforeAnythingStarts) {
  TempRoot root;
  // With bob present, the -p and -m cases below can fail only because of their arguments, not
  // because the user is unknown.
  root.add_user("bob", "pw", 1);
  const std::string users = root.read("config/user.csv");
  const std::vector<std::vector<std::string>> cases = {
      {"-s"},                             // the port is a required argument
      {"-q"},                             // unknown option
      {"-l", "-a", "ann", "pw", "1"},     // a second option
      {"-x", "7000", "-l"},               //
      {"-l", "-h"},                       //
      {"-a", "ann"},                      // further words missing
      {"-a", "ann", "pw"},                //
      {"-a", "ann", "pw", "7"},           // permission outside 0 to 4
      {"-a", "ann", "pw", "x"},           //
      {"-a", "ann", "pw", "3x"},          //
      {"-a", "ann", "pw", "4294967299"},  // would wrap to 3
      {"-a", "a,nn", "pw", "1"},          // names the user file cannot hold
      {"-a", "a\nnn", "pw", "1"},         //
      {"-a", "a\x01nn", "pw", "1"},       //
      {"-p", "bob"},                      //
      {"-m", "bob"},                      //
      {"-m", "bob", "five"},              //
      {"-m", "bob", "-1"},                //
      {"-s", "70000"},                    // no such port
      {"-s", "99999999999"},              //
  };
  for (const auto& args : cases) {
    auto r = run_rzeb(root, args);
    EXPECT_EQ(r.exit_code, 1) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_EQ(r.out, kUsage) << args[0];
    // The root is shared by all cases, so the log directory is looked for after each run; the
    // first run to create it is the one named.
    EXPECT_FALSE(root.exists("logs")) << "started despite the usage error: " << args[0];
  }
  // One comparison after the loop is enough: an account added or changed by any of the runs would
  // still show here.
  EXPECT_EQ(root.read("config/user.csv"), users);
}

TEST(CommandLine, AccountCommandsEditTheUserFile) {
  TempRoot root;
  // The steps run in order on one root, and each builds on the file the step before it left. A
  // refused step therefore repeats the previous file contents, which shows that it changed
  // nothing.
  struct Step {
    std::vector<std::string> args;
    int exit_code;
    std::string printed;  // the end of standard output
    std::string file;     // config/user.csv afterwards
  } steps[] = {
      {{"-a", "bob", "pw", "1"}, 0, "", "bob," + md5("pw") + ",1\n"},
      {{"-a", "bob", "other", "2"}, 255, "Error! username (bob) exists!\n", "bob," + md5("pw") + ",1\n"},
      {{"-p", "bob", "new pass"}, 0, "", "bob," + md5("new pass") + ",1\n"},
      {{"-m", "bob", "3"}, 0, "", "bob," + md5("new pass") + ",3\n"},
      {{"-l"},
       0,
       "username    password hash                     permissions\nbob         " + md5("new pass") + "  3\n",
       "bob," + md5("new pass") + ",3\n"},
      {{"-d", "ghost"}, 255, "Error! username (ghost) not exists!\n", "bob," + md5("new pass") + ",3\n"},
      {{"-p", "ghost", "x"}, 255, "Error! username (ghost) not exists!\n", "bob," + md5("new pass") + ",3\n"},
      {{"-m", "ghost", "1"}, 255, "Error! username (ghost) not exists!\n", "bob," + md5("new pass") + ",3\n"},
      {{"-d", "bob"}, 0, "", ""},
      {{"-l", "ignored", "words"}, 0, "username    password hash                     permissions\n", ""},
  };
  for (const Step& s : steps) {
    auto r = run_rzeb(root, s.args);
    EXPECT_EQ(r.exit_code, s.exit_code) << s.args[0] << "\n" << r.out;
    // Only the end is compared, so other lines may come before it; a step with an empty text asks
    // nothing of the output.
    EXPECT_TRUE(r.out.ends_with(s.printed)) << s.args[0] << "\n" << r.out;
    EXPECT_EQ(root.read("config/user.csv"), s.file) << s.args[0];
  }
}

TEST(CommandLine, AccountCommandsNeedTheUserFile) {
  TempRoot root;
  root.remove("config/user.csv");
  // The first element spells out its type because the compiler cannot deduce one from a nested
  // braced list; the others then convert to it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-l"},
                                               {"-a", "admin", "pw", "4"},
                                               {"-d", "x"},
                                               {"-p", "x", "y"},
                                               {"-m", "x", "1"}}) {
    auto r = run_rzeb(root, args);
    EXPECT_EQ(r.exit_code, 255) << args[0];
  }
  // Even -a does not create the file: adding the first account needs an existing one, be it empty.
  EXPECT_FALSE(root.exists("config/user.csv"));
  const std::string log = root.log();
  EXPECT_NE(log.find("Unable to open file: " + root.path("config/user.csv")), std::string::npos) << log;
  EXPECT_NE(log.find("[error] Unable to read user hash from file."), std::string::npos);
}

TEST(CommandLine, AFailedLibraryStartEndsWithItsStatus) {
  TempRoot root;
  // The last argument replaces the simulated board with one the library does not know, and its
  // status 10 becomes the exit status. This happens even for -l, which only lists accounts.
  auto r = run_rzeb(root, {"-l"}, {}, "NOT A BOARD");
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_NE(r.out.find("ZEB_API_Init Error: ZEB do not support this board !!"), std::string::npos) << r.out;

  // The fault set here makes the start fail with 12 on a supported board. This failure gets the
  // general message with the number, while an unsupported board has a message of its own.
  root.write("sim.cfg", "fault.open = 12\n");
  auto denied = run_rzeb(root, {"-l"}, {{"ZEBAPI_SIM_CONFIG", root.path("sim.cfg")}});
  EXPECT_EQ(denied.exit_code, 12);
  EXPECT_NE(denied.out.find("ZEB_API_Init Error! code 12"), std::string::npos) << denied.out;
}

TEST(CommandLine, AMissingRootEndsBeforeTheLogger) {
  TempRoot root;
  // The root given here does not exist, so there is no place for a log yet; the message has to go
  // to standard error and must name the directory.
  auto r = run_rzeb(root, {"-l"}, {{"RZEB_ROOT", root.path("nowhere")}});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.err.find("nowhere"), std::string::npos);
}

}  // namespace
