// SPDX-License-Identifier: MIT
// Login, keys and the permission routes through the real server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "accounts/user_store.h"
#include "support/raw_client.h"
#include "support/rzeb_server.h"
#include "util/atomic_file.h"

namespace {

using rzebtest::RzebServer;
using rzebtest::TempRoot;

// GET on this path lists the users, and a POST to it with an action appended (add, update, delete,
// on, off) changes something.
const std::string kPermission = "/qv/v1/zeb/api/permission";

// Builds the answer text of a permission action for comparison as a string, so the spacing counts:
// a space follows each comma but no colon. For ("add", 7, "INVALID_PARAMETER") it gives
// {"path":"/permission/add", "code":7, "message":"INVALID_PARAMETER"}.
std::string envelope(const std::string& action, int code, const std::string& message) {
  return "{\"path\":\"/permission/" + action + "\", \"code\":" + std::to_string(code) + ", \"message\":\"" +
         message + "\"}";
}

// One server for the suite; each test works on users of its own.
class AccountRoutes : public ::testing::Test {
 protected:
  // The users are written before the server starts on the folder. If the start fails no login is
  // tried, the key stays empty, and SetUp reports the failure in each test.
  static void SetUpTestSuite() {
    root_ = new TempRoot;
    root_->add_user("admin", "admin-pw", 4);
    root_->add_user("reader", "reader-pw", 1);
    server_ = new RzebServer(*root_);
    if (server_->started()) admin_key_ = server_->login("admin", "admin-pw");
  }
  // Reverse order of creation: the server goes first because it was started on the folder that
  // root_ holds.
  static void TearDownTestSuite() {
    delete server_;
    delete root_;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->started()) << server_->output();
    ASSERT_FALSE(admin_key_.empty());
  }

  // Sends the change as the admin. The result holds no response when the connection failed, so
  // callers that go straight to its status rely on an answer having arrived.
  static httplib::Result change(const std::string& action, const std::string& body) {
    return server_->post(kPermission + "/" + action, body, admin_key_);
  }
  static nlohmann::json list() { return nlohmann::json::parse(server_->get(kPermission, admin_key_)->body); }
  // Fetches the list anew on each call, so it shows the server's present state. An unknown name
  // gives a JSON null, while a known user without permissions gives an empty array; the tests tell
  // a deleted user from a powerless one by this.
  static nlohmann::json entry(const std::string& name) {
    for (const auto& e : list())
      if (e["username"] == name) return e["permission"];
    return nullptr;
  }

  static TempRoot* root_;
  static RzebServer* server_;
  // Shared by the whole suite. A new login of the same user ends the earlier key, so a test here
  // that logs in as admin would break the tests after it. RefusedChangesLeaveTheFileAlone sends
  // the admin's present password again, and the key has to outlive that too.
  static std::string admin_key_;
};
TempRoot* AccountRoutes::root_ = nullptr;
RzebServer* AccountRoutes::server_ = nullptr;
std::string AccountRoutes::admin_key_;

TEST_F(AccountRoutes, LoginIssuesAKeyThatLastsUntilTheNextLoginOrALogout) {
  auto res = server_->post("/qv/v1/zeb/api/login", R"({"username":"reader","password":"reader-pw"})");
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain");
  const std::string first = server_->login("reader", "reader-pw");
  // If the key is read as Base64, 344 characters ending in "==" are 256 bytes: 85 groups of three
  // and one byte left over make 86 groups of four characters. A failed login gives an empty
  // string, which stops the test here.
  ASSERT_EQ(first.size(), 344u);
  EXPECT_TRUE(first.ends_with("=="));
  EXPECT_EQ(server_->get("/qv/v1/zeb/board", first)->status, 200);
  EXPECT_EQ(server_->post("/qv/v1/zeb/api/logout", "")->status, 204);  // no key: nothing to end
  EXPECT_EQ(server_->get("/qv/v1/zeb/board", first)->status, 200);

  // A user holds one key at a time: the same credentials give a different key, and the first one,
  // accepted just above, is refused from now on.
  const std::string second = server_->login("reader", "reader-pw");
  ASSERT_EQ(second.size(), 344u);
  EXPECT_NE(second, first);
  EXPECT_EQ(server_->get("/qv/v1/zeb/board", first)->status, 401);
  EXPECT_EQ(server_->get("/qv/v1/zeb/board", second)->status, 200);
}

TEST_F(AccountRoutes, LogoutWithTheCurrentKeyEndsOnlyThatSession) {
  const std::string reader = server_->login("reader", "reader-pw");
  ASSERT_FALSE(reader.empty());
  // A stale or unknown key changes nothing, neither for the holder nor for anyone else.
  EXPECT_EQ(server_->post("/qv/v1/zeb/api/logout", "", std::string(344, 'A'))->status, 204);
  // Both sessions are checked after each logout, since ending the wrong one, or all of them, would
  // otherwise go unnoticed.
  EXPECT_EQ(server_->get("/qv/v1/zeb/board", reader)->status, 200);
  EXPECT_EQ(server_->get("/qv/v1/zeb/board", admin_key_)->status, 200);

  EXPECT_EQ(server_->post("/qv/v1/zeb/api/logout", "", reader)->status, 204);
  EXPECT_EQ(server_->get("/qv/v1/zeb/board", reader)->status, 401);
  EXPECT_EQ(server_->get("/qv/v1/zeb/board", admin_key_)->status, 200);
  EXPECT_EQ(server_->post("/qv/v1/zeb/api/logout", "", reader)->status, 204);  // already ended

  // Logging out ends the key and not the account, so the same credentials open a new session.
  const std::string again = server_->login("reader", "reader-pw");
  EXPECT_EQ(server_->get("/qv/v1/zeb/board", again)->status, 200);
}

// Well-formed bodies with wrong credentials get 401, and an unknown name looks the same as a wrong
// password. Bodies of another form get 400: the members must be username and then password, both
// strings, with nothing after them. The suite shares one server and one client address, and ten
// failures close logins (see LoginThrottling); the three 401 cases here and the one in
// AddUpdateListDelete stay below that, so count them before adding more.
TEST_F(AccountRoutes, LoginRefusals) {
  struct Case {
    std::string body;
    int status;
  } cases[] = {
      {R"({"username":"reader","password":"wrong"})", 401},
      {R"({"username":"nobody","password":"reader-pw"})", 401},
      {R"({"username":"reader","password":"READER-PW"})", 401},
      {R"({"password":"reader-pw","username":"reader"})", 400},
      {R"({"username":"reader","password":"reader-pw","x":"y"})", 400},
      {R"({"username":{"a":"b"},"password":"reader-pw"})", 400},
      {R"({"username":"reader","password":1})", 400},
      {"", 400},
  };
  for (const Case& c : cases) {
    auto res = server_->post("/qv/v1/zeb/api/login", c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.body;
    EXPECT_EQ(res->body, "") << c.body;
  }
}

TEST_F(AccountRoutes, AddUpdateListDelete) {
  ASSERT_EQ(change("add", R"({"username":"ann","password":"a1","permission":["read","write"]})")->status,
            200);
  // The arrays are compared element by element, so the order of the names in the answer is part of
  // the check.
  EXPECT_EQ(entry("ann"), nlohmann::json({"read", "write"}));
  // The file keeps one line per user, with name, MD5 digest and a number for the permissions: read
  // and write together are stored as 3. The newline in the searched text makes sure the number
  // ends there.
  EXPECT_NE(root_->read("config/user.csv").find("ann," + rzeb::calculate_md5("a1") + ",3\n"),
            std::string::npos);
  const std::string ann = server_->login("ann", "a1");
  ASSERT_FALSE(ann.empty());

  // An update without a password leaves the session alone: the key issued before it is still good
  // for the GET below, so the 401 on the POST comes from the lost write permission and not from a
  // dead key.
  ASSERT_EQ(change("update", R"({"username":"ann","permission":["read"]})")->status, 200);
  EXPECT_EQ(entry("ann"), nlohmann::json({"read"}));
  EXPECT_EQ(server_->post("/qv/v1/zeb/api/version", "", ann)->status, 401);  // read-only now: no POST
  EXPECT_EQ(server_->get("/qv/v1/zeb/api/version", ann)->status, 200);

  // Shows the key working right before the password changes, so that the 401 after it can be put
  // down to that change.
  ASSERT_EQ(server_->get("/qv/v1/zeb/api/version", ann)->status, 200);
  ASSERT_EQ(change("update", R"({"username":"ann","password":"a2"})")->status, 200);
  EXPECT_EQ(server_->get("/qv/v1/zeb/api/version", ann)->status, 401) << "a new password ends the key, as rzeb -p";
  EXPECT_TRUE(server_->login("ann", "a1").empty());
  EXPECT_FALSE(server_->login("ann", "a2").empty());

  // The answer differs from what was sent: admin brings read with it, and the names come back in
  // the order admin, read, write.
  ASSERT_EQ(change("update", R"({"username":"ann","permission":["write","admin"]})")->status, 200);
  EXPECT_EQ(entry("ann"), nlohmann::json({"admin", "read", "write"}));
  // An empty list is a valid set of permissions and takes all of them away, unlike a missing
  // member, which leaves them as they are.
  ASSERT_EQ(change("update", R"({"username":"ann","permission":[]})")->status, 200);
  EXPECT_EQ(entry("ann"), nlohmann::json::array());

  // Taken before the deletion because the user cannot log in afterwards; the last check needs a
  // key that belonged to the deleted user.
  const std::string key = server_->login("ann", "a2");
  ASSERT_EQ(change("delete", R"({"username":"ann"})")->status, 200);
  EXPECT_TRUE(entry("ann").is_null());
  EXPECT_EQ(root_->read("config/user.csv").find("ann,"), std::string::npos);
  EXPECT_EQ(server_->get("/qv/v1/zeb/board", key)->status, 401);
}

TEST_F(AccountRoutes, RefusedChangesLeaveTheFileAlone) {
  // Several cases need an existing ordinary user: adding the name again, an update that changes
  // nothing, and deletions with a superfluous member.
  ASSERT_EQ(change("add", R"({"username":"ben","password":"b","permission":["read"]})")->status, 200);
  const std::string before = root_->read("config/user.csv");
  // The answers fall into two groups. A body that can be read but asks for something not allowed
  // gets 500 with code 7: add needs name, password and permission, update needs a password or a
  // permission, and delete takes the name alone. The admin can be neither deleted nor given other
  // permissions, and a comma or line break in a name would break the lines of the user file. A
  // body that cannot be read, or that holds an unknown member or permission name, gets 400 with
  // code 1.
  struct Case {
    std::string action, body;
    int status;
    std::string answer;
  } cases[] = {
      {"add", R"({"username":"ben","password":"b","permission":["read"]})", 500,
       envelope("add", 7, "INVALID_PARAMETER")},
      {"add", R"({"username":"cat","password":"c"})", 500, envelope("add", 7, "INVALID_PARAMETER")},
      {"add", R"({"username":"cat","permission":["read"]})", 500, envelope("add", 7, "INVALID_PARAMETER")},
      {"add", R"({"username":"c,at","password":"c","permission":[]})", 500,
       envelope("add", 7, "INVALID_PARAMETER")},
      {"add", R"({"username":"c\nat","password":"c","permission":[]})", 500,
       envelope("add", 7, "INVALID_PARAMETER")},
      {"update", R"({"username":"admin","permission":["read"],"password":"x"})", 500,
       envelope("update", 7, "INVALID_PARAMETER")},
      {"update", R"({"username":"admin","permission":["admin"]})", 500,
       envelope("update", 7, "INVALID_PARAMETER")},
      {"update", R"({"username":"ghost","password":"x"})", 500, envelope("update", 7, "INVALID_PARAMETER")},
      {"update", R"({"username":"ben"})", 500, envelope("update", 7, "INVALID_PARAMETER")},
      {"delete", R"({"username":"admin"})", 500, envelope("delete", 7, "INVALID_PARAMETER")},
      {"delete", R"({"username":"ghost"})", 500, envelope("delete", 7, "INVALID_PARAMETER")},
      {"delete", R"({"username":"ben","password":"b"})", 500, envelope("delete", 7, "INVALID_PARAMETER")},
      {"delete", R"({"username":"ben","permission":[]})", 500, envelope("delete", 7, "INVALID_PARAMETER")},
      {"add", R"({"username":"cat","password":"c","permission":["root"]})", 400,
       envelope("add", 1, "UNKNOWN_ERROR")},
      {"update", R"({"username":"ben","level":1})", 400, envelope("update", 1, "UNKNOWN_ERROR")},
      {"delete", "", 400, envelope("delete", 1, "UNKNOWN_ERROR")},
      {"delete", R"({"username":"ben")", 400, envelope("delete", 1, "UNKNOWN_ERROR")},
  };
  for (const Case& c : cases) {
    auto res = change(c.action, c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.action << " " << c.body;
    EXPECT_EQ(res->body, c.answer) << c.action << " " << c.body;
  }
  // Compares the whole text once after all the cases, so a single refused request that still
  // altered the file fails the test.
  EXPECT_EQ(root_->read("config/user.csv"), before);
  EXPECT_EQ(server_->post(kPermission, "", admin_key_)->status, 404);  // the action is not optional

  // The admin may change only the own password.
  ASSERT_EQ(change("update", R"({"username":"admin","password":"admin-pw"})")->status, 200);
}

TEST_F(AccountRoutes, NamesAreEscapedInTheList) {
  // In JSON this name stands for q"uo\te, with a real quote and a backslash followed by the letter
  // t, not a tab.
  ASSERT_EQ(change("add", R"({"username":"q\"uo\\te","password":"x","permission":["write"]})")->status, 200);
  // The raw text is searched first, to see the escapes as they are sent; the parsed list then
  // shows that a client gets the original name back.
  const std::string body = server_->get(kPermission, admin_key_)->body;
  EXPECT_NE(body.find(R"({"username":"q\"uo\\te","permission":["write"]})"), std::string::npos) << body;
  EXPECT_EQ(entry("q\"uo\\te"), nlohmann::json({"write"}));
}

TEST_F(AccountRoutes, AListOfManyUsersIsCompleteJson) {
  for (int i = 0; i < 60; ++i)
    ASSERT_EQ(change("add", "{\"username\":\"many" + std::to_string(i) +
                                "\",\"password\":\"p\",\"permission\":[\"admin\"]}")
                  ->status,
              200);
  // The parser throws on text that is cut short, so an answer truncated at some buffer size fails
  // here before anything is counted.
  const nlohmann::json users = list();
  int many = 0;
  // Each comparison adds 0 or 1. The total size of the list is no use, because other tests of the
  // suite leave their users on the server.
  for (const auto& e : users) many += e["username"].get<std::string>().starts_with("many");
  EXPECT_EQ(many, 60);
}

// When the file cannot be replaced the change is undone in memory too, so the two never disagree.
TEST_F(AccountRoutes, AFailedWriteUndoesTheChange) {
  ASSERT_EQ(change("add", R"({"username":"dan","password":"d1","permission":["read"]})")->status, 200);
  const std::string dan = server_->login("dan", "d1");
  // Kept to put the file back at the end, since later tests of the suite use the same folder.
  const std::string file = root_->read("config/user.csv");
  root_->remove("config/user.csv");
  root_->write("config/user.csv/blocker", "");  // a folder cannot be renamed over

  struct Case {
    std::string action, body;
  } cases[] = {
      {"add", R"({"username":"eve","password":"e","permission":["read"]})"},
      {"update", R"({"username":"dan","password":"d2","permission":["admin"]})"},
      {"delete", R"({"username":"dan"})"},
  };
  // Each action is tried against the blocked file. The update changes password and permission
  // together, so that both have to be undone: the permission is checked below, the old password by
  // the login at the end.
  for (const Case& c : cases) {
    auto res = change(c.action, c.body);
    EXPECT_EQ(res->status, 500) << c.action;
    EXPECT_EQ(res->body, envelope(c.action, 7, "INVALID_PARAMETER")) << c.action;
  }
  EXPECT_TRUE(entry("eve").is_null());
  EXPECT_EQ(entry("dan"), nlohmann::json({"read"}));
  EXPECT_EQ(server_->get("/qv/v1/zeb/board", dan)->status, 200);  // the restored user keeps the key

  // The folder has to go before a file can take its name again. The login that follows uses d1, so
  // it fails if the d2 of the refused update had stayed in memory.
  root_->remove("config/user.csv");
  root_->write("config/user.csv", file);
  EXPECT_FALSE(server_->login("dan", "d1").empty());
}

TEST(AccountFile, AUserAddedOnTheCommandLineLogsIn) {
  TempRoot root;
  // The password holds a space to show that one argument is taken whole, and the same text must
  // then work in a login request.
  ASSERT_EQ(rzebtest::run_rzeb(root, {"-a", "operator", "op pass", "3"}).exit_code, 0);
  RzebServer server(root);
  ASSERT_TRUE(server.started()) << server.output();
  const std::string key = server.login("operator", "op pass");
  ASSERT_EQ(key.size(), 344u);
  EXPECT_EQ(server.get("/qv/v1/zeb/board", key)->status, 200);
}

// The user file must load after a crash at any moment of a stream of changes. Two clients keep the
// server rewriting a large file, and the kill lands at a different moment in each round.
TEST(AccountFile, SurvivesAKillDuringChanges) {
  TempRoot root;
  root.add_user("admin", "pw", 4);
  {
    std::string seed;
    for (int i = 0; i < 5000; ++i)
      seed += "seed" + std::to_string(i) + "," + rzeb::calculate_md5(std::to_string(i)) + "," +
              std::to_string(i % 5) + "\n";
    // Appends to the file directly, behind the admin's line. The stream is a temporary, so it is
    // closed and its text written out at the end of this statement, before any server reads the
    // file.
    std::ofstream(root.path("config/user.csv"), std::ios::app) << seed;
  }
  // Each round starts a new server on the file that the previous kill left behind, so damage would
  // also show up as a failed start or login.
  for (int round = 0; round < 6; ++round) {
    RzebServer server(root);
    ASSERT_TRUE(server.started()) << server.output();
    const std::string key = server.login("admin", "pw");
    // done counts the answered requests of both clients, whatever their status; finished counts
    // the clients that have ended.
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
    std::atomic<int> finished{0};
    auto changes = [&](int client) {
      for (int i = 0; !stop && i < 1000; ++i) {
        // Round, client and counter make the name unique, for example r2c1_17, so no add is
        // refused as a duplicate of one that an earlier round left in the file.
        const std::string name =
            "r" + std::to_string(round) + "c" + std::to_string(client) + "_" + std::to_string(i);
        auto res =
            server.post("/qv/v1/zeb/api/permission/add",
                        "{\"username\":\"" + name + "\",\"password\":\"p\",\"permission\":[\"read\"]}", key);
        if (!res) break;
        ++done;
      }
      ++finished;
    };
    // The main thread then waits for two answered changes, so that the kill meets a server that is
    // already writing. Watching finished as well keeps that wait from lasting for ever when a
    // client gives up early.
    std::thread first(changes, 0), second(changes, 1);
    while (done < 2 && finished == 0) std::this_thread::yield();
    // Moves the kill on by half a millisecond a round, from 0 in round 0 to 2.5 milliseconds in
    // round 5.
    std::this_thread::sleep_for(std::chrono::microseconds(500 * round));
    // The kill comes before stop is set, so that the clients are still sending when it lands. They
    // end by themselves once a request gets no answer.
    server.stop(SIGKILL);
    stop = true;
    // Both threads must be joined before the next ASSERT: it returns from the test when it fails,
    // and destroying a thread that is still joinable terminates the process.
    first.join();
    second.join();
    ASSERT_GE(done.load(), 2) << server.output();

    // A fresh process reads the file from disk, so nothing the killed server held in memory can
    // hide a damaged file.
    auto listed = rzebtest::run_rzeb(root, {"-l"});
    ASSERT_EQ(listed.exit_code, 0) << "round " << round << "\n" << root.log().substr(root.log().size() - 500);
    EXPECT_NE(listed.out.find("\nadmin "), std::string::npos);
    EXPECT_NE(listed.out.find("\nseed4999 "), std::string::npos);
  }
}

// Commands and the server change one file: a change made by either is seen by the other and never
// erased by it.
TEST(AccountCommandsConcurrent, TwentyAddsAtOnceLeaveTwentyUsers) {
  TempRoot root;
  std::vector<pid_t> commands;
  // All the commands are started before the first is waited for, so that they overlap and compete
  // for the file.
  for (int i = 0; i < 20; ++i)
    commands.push_back(rzebtest::spawn({RZEB_PATH, "-a", "user" + std::to_string(i), "pw", "1"},
                                       rzebtest::rzeb_env(root), root.base() + "/add.out"));
  for (pid_t pid : commands) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Both parts are needed: a command ended by a signal has no exit code to look at.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Read after all the commands have ended. The comma in the searched text keeps user1 from being
  // found in the line of user10.
  const std::string file = root.read("config/user.csv");
  for (int i = 0; i < 20; ++i)
    EXPECT_NE(file.find("user" + std::to_string(i) + ","), std::string::npos) << "user" << i << "\n" << file;
}

TEST(AccountFile, CommandsRunWhileServingTakeEffectAndAreNotErased) {
  TempRoot root;
  root.add_user("admin", "admin-pw", 4);
  root.add_user("reader", "reader-pw", 1);
  root.add_user("writer", "writer-pw", 2);
  RzebServer server(root);
  ASSERT_TRUE(server.started()) << server.output();
  const std::string admin = server.login("admin", "admin-pw");
  const std::string reader = server.login("reader", "reader-pw");
  const std::string writer = server.login("writer", "writer-pw");
  ASSERT_FALSE(writer.empty());
  // A failing ASSERT in here leaves the lambda and not the test, so the checks after it still run.
  // The message prints the first two arguments, so callers must pass at least two.
  const auto command = [&](const std::vector<std::string>& args) {
    ASSERT_EQ(rzebtest::run_rzeb(root, args).exit_code, 0) << args[0] << " " << args[1];
  };

  // The server is already running and has read the file without this user, so the login works only
  // if it notices the command's change.
  command({"-a", "operator", "op-pw", "3"});
  const std::string op = server.login("operator", "op-pw");
  EXPECT_EQ(server.get("/qv/v1/zeb/board", op)->status, 200);
  EXPECT_EQ(server.get("/qv/v1/zeb/board", admin)->status, 200);  // the re-read kept the other keys

  ASSERT_EQ(
      server.post(kPermission + "/add", R"({"username":"web","password":"w","permission":["read"]})", admin)
          ->status,
      200);
  // The server rewrote the file for its own add; the operator's line has to be there beside the
  // new one, or the command's change was lost.
  const std::string file = root.read("config/user.csv");
  EXPECT_NE(file.find("operator,"), std::string::npos) << file;
  EXPECT_NE(file.find("web,"), std::string::npos) << file;

  // The reader began with permission 1, which allows no POST. The key issued before the command is
  // used again, so this also shows that a changed permission reaches a live session without ending
  // it.
  command({"-m", "reader", "3"});
  EXPECT_EQ(server.post("/qv/v1/zeb/api/version", "", reader)->status, 404);  // POST allowed now: no route
  command({"-p", "writer", "new-pw"});
  EXPECT_EQ(server.post("/qv/v1/zeb/api/version", "", writer)->status, 401);  // a new password ends the key
  EXPECT_FALSE(server.login("writer", "new-pw").empty());
  command({"-d", "operator"});
  EXPECT_EQ(server.get("/qv/v1/zeb/board", op)->status, 401);
}

TEST(AccountFile, StartUpRemovesTemporaryFilesLeftByAKilledWriter) {
  TempRoot root;
  root.add_user("admin", "pw", 4);
  // The content is a complete, valid user line, so the file can be told from the real one by its
  // name alone.
  root.write("config/user.csv.Q1w2E3", "admin," + rzeb::calculate_md5("pw") + ",4\n");
  {
    // While a writer holds the lock its temporary file is live and must stay.
    auto writer = rzeb::FileLock::acquire(rzeb::lock_path_for(root.path("config/user.csv")));
    ASSERT_TRUE(writer);
    // The command ends normally although the lock is held elsewhere: listing does not wait for a
    // writer, it just leaves the temporary file be.
    ASSERT_EQ(rzebtest::run_rzeb(root, {"-l"}).exit_code, 0);
    EXPECT_TRUE(root.exists("config/user.csv.Q1w2E3"));
  }
  // The lock was released at the end of the block above, so the same command now removes the file.
  ASSERT_EQ(rzebtest::run_rzeb(root, {"-l"}).exit_code, 0);
  EXPECT_FALSE(root.exists("config/user.csv.Q1w2E3"));
  EXPECT_TRUE(root.exists("config/user.csv"));
  EXPECT_NE(root.log().find("[warning] Removed " + root.path("config/user.csv.Q1w2E3")), std::string::npos)
      << root.log();
}

// A login sent from the given loopback address (the harness's clients cannot choose theirs): the status
// and body of the answer, or -1 when there was none.
std::pair<int, std::string> login_from(const std::string& address, int port, const std::string& user,
                                       const std::string& password) {
  rzebtest::RawClient client(port, address.c_str());
  // The texts go in without escaping, so they must not contain quotes or backslashes. The username
  // comes first because the server refuses the other order.
  const std::string body = "{\"username\":\"" + user + "\",\"password\":\"" + password + "\"}";
  const std::string request =
      "POST /qv/v1/zeb/api/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string answer =
      client.connected() && client.send(request) ? client.receive(std::chrono::seconds(10)) : "";
  // The blank line ends the header, and the body starts four characters after its position.
  // "HTTP/1.1 " has nine characters, so the three digits of the status start at index 9: "HTTP/1.1
  // 200 OK" gives 200.
  const size_t head_end = answer.find("\r\n\r\n");
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos) return {-1, ""};
  return {std::stoi(answer.substr(9, 3)), answer.substr(head_end + 4)};
}

// Ten failures close logins from that address, and to that account from addresses it did not log in from
// lately: the user still gets in from where it did.
TEST(LoginThrottling, TenFailuresCloseLoginsFromThatAddressAndToThatAccountFromNewAddresses) {
  TempRoot root;
  root.add_user("admin", "right-pw", 4);
  root.add_user("operator", "op-pw", 1);
  RzebServer server(root);
  ASSERT_TRUE(server.started()) << server.output();
  ASSERT_EQ(login_from("127.0.0.2", server.port(), "admin", "right-pw").first, 200);

  // Two tries more than the limit, to show that the refusal looks the same before and after it and
  // that the warning is not logged again.
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(server.post("/qv/v1/zeb/api/login", R"({"username":"admin","password":"guess-pw"})")->status,
              401);
  EXPECT_TRUE(server.login("admin", "right-pw").empty());  // the right password too, from that address
  EXPECT_EQ(login_from("127.0.0.3", server.port(), "admin", "right-pw").first, 401) << "a new address";
  EXPECT_EQ(login_from("127.0.0.3", server.port(), "operator", "op-pw").first, 200) << "another account";

  const auto [status, body] = login_from("127.0.0.2", server.port(), "admin", "right-pw");
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(body.starts_with("{\"apikey\":\"")) << body;

  const std::string log = root.log();
  EXPECT_NE(log.find("[warning] Security: 10 failed logins for the account admin"), std::string::npos) << log;
  const std::string line = "[warning] Security: 10 failed logins from 127.0.0.1";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  // The first and the last occurrence are the same, so the line was logged once although more
  // attempts followed the tenth failure.
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  EXPECT_EQ(log.find("guess-pw"), std::string::npos);
  EXPECT_EQ(log.find("right-pw"), std::string::npos);
}

TEST(AuthenticationSwitch, IsLoggedWithTheUserWhoDidIt) {
  TempRoot root;
  root.add_user("chief", "pw", 4);
  RzebServer server(root);
  ASSERT_TRUE(server.started()) << server.output();
  const std::string key = server.login("chief", "pw");
  // Switching off takes the chief's key, which gives the log a name to record. Switching on again
  // is sent without a key and is accepted because authentication is off at that moment, so there
  // is no user to name.
  ASSERT_EQ(server.post(kPermission + "/off", "", key)->status, 200);
  ASSERT_EQ(server.post(kPermission + "/on", "")->status, 200);

  const std::string log = root.log();
  EXPECT_NE(log.find("[warning] Security: Authentication switched off by user chief from 127.0.0.1"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[warning] Security: Authentication switched on by no user (authentication was off)"),
            std::string::npos)
      << log;
  // The key opens a session for whoever holds it, so it must not appear in the log beside the
  // name.
  EXPECT_EQ(log.find(key), std::string::npos);
}

}  // namespace
