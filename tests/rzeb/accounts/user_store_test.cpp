// SPDX-License-Identifier: MIT
// The user file: what loads, what is skipped, what stops the server, and what a rewrite leaves.
#include "accounts/user_store.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "accounts/api_key.h"
#include "support/log_capture.h"
#include "support/rzeb_server.h"
#include "util/atomic_file.h"

namespace {

using rzeb::UserStore;

// Parentheses matter here: they select 32 copies of the letter, where braces would make a string
// of two characters.
const std::string kHashA(32, 'a');
// Mixed case on purpose: both cases of hex digits must load, and the digest must be kept as it is
// written.
const std::string kHashB = "0123456789abcdef0123456789ABCDEF";

// Copies the table out, so nothing in the result points into the store once the lock is released.
// It takes the lock itself, so the tests let go of their own guard before calling it.
std::map<std::string, std::pair<std::string, int>> contents(UserStore& store) {
  std::map<std::string, std::pair<std::string, int>> out;
  auto guard = store.lock();
  for (const auto& [name, user] : store.users(guard)) out[name] = {user->password_hash, user->permission};
  return out;
}

TEST(UserStore, ReadsTheFileLineByLine) {
  struct Case {
    const char* name;
    std::string file;
    // A line whose shape is wrong (blank, a comma or number missing) is logged and skipped, and
    // the read still succeeds. A malformed digest or a number outside the permission levels ends
    // the read with false. The value 4294967300 is 2^32 + 4, so cutting it to 32 bits would turn
    // it into the valid level 4, yet it must be refused.
    bool result;
    // The table is checked after failed reads too. Where bob's permission 5 stops the read, ann
    // from the line before is present and cid from the line after is not.
    std::map<std::string, std::pair<std::string, int>> users;
    std::string logged;  // a message the read must log ("" for none)
  } cases[] = {
      {"empty file", "", true, {}, ""},
      {"two users",
       "ann," + kHashA + ",1\nbob," + kHashB + ",4\n",
       true,
       {{"ann", {kHashA, 1}}, {"bob", {kHashB, 4}}},
       ""},
      {"carriage returns", "ann," + kHashA + ",3\r\n", true, {{"ann", {kHashA, 3}}}, ""},
      {"no final line feed", "ann," + kHashA + ",0", true, {{"ann", {kHashA, 0}}}, ""},
      {"later line wins", "ann," + kHashA + ",1\nann," + kHashB + ",2\n", true, {{"ann", {kHashB, 2}}}, ""},
      {"text after the number", "ann," + kHashA + ",2,extra\n", true, {{"ann", {kHashA, 2}}}, ""},
      {"blank line",
       "\nann," + kHashA + ",1\n",
       true,
       {{"ann", {kHashA, 1}}},
       "[error] Error: Invalid line in file (3)"},
      {"no second comma",
       "ann," + kHashA + "\nbob," + kHashA + ",1\n",
       true,
       {{"bob", {kHashA, 1}}},
       "[error] Error: Invalid line in file (3)"},
      {"nothing after it", "ann," + kHashA + ",\n", true, {}, "[error] Error: Invalid line in file (3)"},
      {"permission no number",
       "ann," + kHashA + ",x\nbob," + kHashA + ",1\n",
       true,
       {{"bob", {kHashA, 1}}},
       "[error] Error: Invalid line in file (2)"},
      {"permission 5 stops",
       "ann," + kHashA + ",1\nbob," + kHashA + ",5\ncid," + kHashA + ",1\n",
       false,
       {{"ann", {kHashA, 1}}},
       "[error] Error: Invalid line in file (1)"},
      {"permission overflows",
       "ann," + kHashA + ",4294967300\n",
       false,
       {},
       "[error] Error: Invalid line in file (1)"},
      {"short hash stops", "ann,abc,1\n", false, {}, "[error] Error: Invalid line in file (1)"},
      {"non-hex hash stops",
       "ann," + std::string(31, 'a') + "g,1\n",
       false,
       {},
       "[error] Error: Invalid line in file (1)"},
  };
  for (const Case& c : cases) {
    rzebtest::TempRoot root;
    root.write("config/user.csv", c.file);
    UserStore store(root.path("config/user.csv"));
    // Capturing begins after the store is built, so the text searched below comes from the read
    // and what follows it.
    rzebtest::LogCapture log;
    {
      auto guard = store.lock();
      EXPECT_EQ(store.readUserHashFromFile(guard), c.result) << c.name;
    }
    EXPECT_EQ(contents(store), c.users) << c.name;
    // An empty string means that the log is not checked for a message, not that it must be silent.
    if (!c.logged.empty()) {
      EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.name << "\n" << log.text();
    }
    // The digest never reaches a log line, at any level.
    EXPECT_EQ(log.text().find(kHashA), std::string::npos) << c.name << "\n" << log.text();
  }
}

TEST(UserStore, AMissingFileLeavesTheTableAlone) {
  rzebtest::TempRoot root;
  root.write("config/user.csv", "ann," + kHashA + ",1\n");
  UserStore store(root.path("config/user.csv"));
  auto guard = store.lock();
  ASSERT_TRUE(store.readUserHashFromFile(guard));
  root.remove("config/user.csv");
  rzebtest::LogCapture log;
  // The table was filled before the file was removed. A failed open must return before anything is
  // cleared, or ann would be gone in the next check.
  EXPECT_FALSE(store.readUserHashFromFile(guard));
  EXPECT_NE(store.find(guard, "ann"), nullptr);
  EXPECT_NE(log.text().find("[error] Unable to open file: " + root.path("config/user.csv")),
            std::string::npos);
}

TEST(UserStore, WritesOneLinePerUserAndNoKeys) {
  rzebtest::TempRoot root;
  // ann appears twice, so the rewrite also shows that the file is produced from the table, with
  // one line for her and the later values.
  root.write("config/user.csv", "ann," + kHashB + ",1\nann," + kHashA + ",3\nbob," + kHashA + ",4\n");
  UserStore store(root.path("config/user.csv"));
  std::string key;
  {
    auto guard = store.lock();
    ASSERT_TRUE(store.readUserHashFromFile(guard));
    ASSERT_TRUE(store.issue_api_key(guard, "bob", key));
  }
  {
    // Writing needs the guard from lock_for_change(), not the one from lock(). The scope above has
    // already released the plain lock by now.
    auto change = store.lock_for_change();
    ASSERT_TRUE(change);
    ASSERT_TRUE(store.writeUserHashToFile(*change));
  }

  const std::string file = root.read("config/user.csv");
  // Each line is "ann," or "bob," (4), the digest (32) and a comma, a digit and a line feed (3):
  // 78 bytes for two. With both lines found below, this size leaves no room for anything else,
  // whatever order the users are written in.
  EXPECT_EQ(file.size(), 2 * (4 + 32 + 3));
  EXPECT_NE(file.find("ann," + kHashA + ",3\n"), std::string::npos);
  EXPECT_NE(file.find("bob," + kHashA + ",4\n"), std::string::npos);
  EXPECT_EQ(file.find(key), std::string::npos);

  // A restart forgets every key.
  auto guard = store.lock();
  // Reading the file again stands in for the restart, since the store then knows only what the
  // file holds.
  ASSERT_TRUE(store.readUserHashFromFile(guard));
  std::string name;
  EXPECT_FALSE(store.is_valid_key(guard, key, name));
}

TEST(UserStore, KeyLookupMatchesWholeKeysOnly) {
  rzebtest::TempRoot root;
  root.write("config/user.csv", "ann," + kHashA + ",1\nbob," + kHashA + ",2\n");
  UserStore store(root.path("config/user.csv"));
  auto guard = store.lock();
  ASSERT_TRUE(store.readUserHashFromFile(guard));
  std::string key;
  ASSERT_TRUE(store.issue_api_key(guard, "bob", key));
  // The refusal must leave the string as it was: the checks below still use it as bob's key.
  EXPECT_FALSE(store.issue_api_key(guard, "nobody", key));

  std::string name;
  EXPECT_FALSE(store.is_valid_key(guard, "", name));  // ann has no key: an empty key must not match it
  // A key has 344 characters, so this drops just the last one, and the next check adds one.
  // Neither a prefix nor an extension may match.
  EXPECT_FALSE(store.is_valid_key(guard, key.substr(0, 343), name));
  EXPECT_FALSE(store.is_valid_key(guard, key + "=", name));
  ASSERT_TRUE(store.is_valid_key(guard, key, name));
  EXPECT_EQ(name, "bob");
}

// Keys are found through an index of their digests: it must follow every login, replacement and
// deletion, among many users.
TEST(UserStore, KeyIndexFollowsLoginsReplacementsAndDeletions) {
  rzebtest::TempRoot root;
  std::string file;
  // This makes 10,001 users, user0 to user10000.
  for (int i = 0; i <= 10000; ++i) file += "user" + std::to_string(i) + "," + kHashA + ",3\n";
  root.write("config/user.csv", file);
  UserStore store(root.path("config/user.csv"));
  std::string first, replaced, name;
  {
    auto guard = store.lock();
    ASSERT_TRUE(store.readUserHashFromFile(guard));
    ASSERT_TRUE(store.issue_api_key(guard, "user0", first));
    ASSERT_TRUE(store.issue_api_key(guard, "user1", replaced));
    // Starts at 1, so user0 keeps its first key, while user1 gets a second one that must end the
    // key held in replaced.
    for (int i = 1; i <= 10000; ++i) {
      std::string key;
      ASSERT_TRUE(store.issue_api_key(guard, "user" + std::to_string(i), key));
    }
    ASSERT_TRUE(store.is_valid_key(guard, first, name)) << "found after 10,000 logins of others";
    EXPECT_EQ(name, "user0");
    EXPECT_FALSE(store.is_valid_key(guard, replaced, name)) << "a login replaces the user's key";
  }
  {
    auto change = store.lock_for_change();
    ASSERT_TRUE(change);
    // The removal and the write happen under one guard, so the file and the table change together.
    store.remove_user(*change, "user0");
    ASSERT_TRUE(store.writeUserHashToFile(*change));
  }
  auto guard = store.lock();
  EXPECT_FALSE(store.is_valid_key(guard, first, name)) << "a deleted user's key is gone";
  ASSERT_TRUE(store.readUserHashFromFile(guard));
  std::string key;
  ASSERT_TRUE(store.issue_api_key(guard, "user2", key));
  // An explicit read drops all keys, even though the file has not changed. This differs from the
  // store noticing another process's change by itself, where keys of unaffected users survive.
  ASSERT_TRUE(store.readUserHashFromFile(guard));
  EXPECT_FALSE(store.is_valid_key(guard, key, name)) << "reading the file anew ends every key";
}

// Two stores on one file stand for the server and an account command, which runs as another process.
struct ServerAndCommand {
  // Must stay the first member: members are initialised in declaration order, and both stores ask
  // it for their path.
  rzebtest::TempRoot root;
  UserStore server{root.path("config/user.csv")};
  UserStore command{root.path("config/user.csv")};

  // Uses EXPECT because the ASSERT macros return from the function, which GoogleTest allows only
  // where the return type is void. That rules out constructors, and log_in() as well, which
  // returns a string.
  explicit ServerAndCommand(const std::string& file) {
    root.write("config/user.csv", file);
    auto guard = server.lock();
    EXPECT_TRUE(server.readUserHashFromFile(guard));
  }
  std::string log_in(const std::string& name) {
    std::string key;
    auto guard = server.lock();
    EXPECT_TRUE(server.issue_api_key(guard, name, key)) << name;
    return key;
  }
  // The user holding the key, as the server sees it now ("" for nobody).
  std::string holder(const std::string& key) {
    std::string name;
    auto guard = server.lock();
    return server.is_valid_key(guard, key, name) ? name : "";
  }
  // Runs one whole account command: load the file, take the change lock, edit, write. The edit
  // gets the guard because the store's editing methods require it. A failed ASSERT leaves only
  // this helper, and the calling test goes on.
  template <typename Edit>
  void change_by_command(Edit edit) {
    auto guard = command.lock();
    ASSERT_TRUE(command.readUserHashFromFile(guard));
    // The plain lock is given up before the change lock is requested, as everywhere in these
    // tests.
    guard.unlock();
    auto change = command.lock_for_change();
    ASSERT_TRUE(change);
    edit(*change);
    ASSERT_TRUE(command.writeUserHashToFile(*change));
  }
};

TEST(UserStore, TheServerSeesChangesMadeByACommandAndKeepsTheKeysTheyLeaveAlone) {
  ServerAndCommand s("ann," + kHashA + ",1\nbob," + kHashA + ",1\ncid," + kHashA + ",1\neve," + kHashA +
                     ",3\n");
  std::map<std::string, std::string> keys;
  for (const char* name : {"ann", "bob", "cid", "eve"}) keys[name] = s.log_in(name);

  // All four edits are made under one guard and written once, so the server meets them as a single
  // change of the file.
  s.change_by_command([&](const UserStore::ChangeGuard& change) {
    s.command.remove_user(change, "ann");
    s.command.set_permission(change, "bob", 4);
    s.command.set_password_hash(change, "cid", kHashB);
    s.command.add_user(change, "dan", rzeb::User{kHashB, 2, {}});
  });

  // Nothing tells the server to read again. contents() merely locks and lists, so the store has to
  // notice the new file by itself on that path. bob keeps his digest and cid his permission, as
  // each edit touches one field.
  EXPECT_EQ(contents(s.server),
            (std::map<std::string, std::pair<std::string, int>>{
                {"bob", {kHashA, 4}}, {"cid", {kHashB, 1}}, {"dan", {kHashB, 2}}, {"eve", {kHashA, 3}}}));
  struct Case {
    const char* user;
    // A key lives as long as its user and that user's digest: a changed permission does not end
    // it, a changed digest does.
    const char* holder;  // who the user's old key belongs to now
  } cases[] = {
      {"ann", ""},     // deleted: the key ends with the user
      {"bob", "bob"},  // new permission: the key stays and carries it
      {"cid", ""},     // new password: whoever knew the old one is shut out
      {"eve", "eve"},  // untouched
  };
  for (const Case& c : cases) EXPECT_EQ(s.holder(keys[c.user]), c.holder) << c.user;
}

// The request path's lookup, which reads no file and makes no system call while nothing changes: a
// command's change is seen by the very next lookup, every time; an edit by any other program once the
// watch's thread has noticed it.
TEST(UserStoreWatched, LookupsSeeCommandsAtOnceAndOtherEditsSoon) {
  ServerAndCommand s("ann," + kHashA + ",1\n");
  s.server.watch_for_changes();
  const std::string key = s.log_in("ann");
  // Returns the permission found through the key, or -1 if the key belongs to nobody. This path
  // takes the digest of the key instead of the key, and its own kind of lock.
  const auto lookup_permission = [&] {
    std::string name;
    int32_t permission = -1;
    auto guard = s.server.lock_for_lookup();
    return s.server.holder_of_key(guard, rzeb::key_digest(key), name, permission) ? permission : -1;
  };
  // The user starts with 1, so each round sets a value that differs from the one before. A lookup
  // that lagged by one change would return the old number, and there is no waiting here to hide
  // it.
  for (int32_t permission = 2; permission <= 4; ++permission) {
    s.change_by_command(
        [&](const UserStore::ChangeGuard& change) { s.command.set_permission(change, "ann", permission); });
    EXPECT_EQ(lookup_permission(), permission);
  }
  // Writes the file directly instead of through a store. The value 1 differs from the 4 set last,
  // so seeing it proves that the edit was read, and the key must have survived, or the lookup
  // would return -1.
  s.root.write("config/user.csv", "ann," + kHashA + ",1\n");  // by hand: no count of the change
  int32_t seen = lookup_permission();
  // Waits up to 500 times 10 ms, about five seconds, and stops as soon as the edit shows. A slow
  // machine thus gets time without slowing the usual run.
  for (int i = 0; i < 500 && seen != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = lookup_permission();
  }
  EXPECT_EQ(seen, 1);
}

TEST(UserStore, AChangeIsMadeOnTheFileAsItIsNowAndErasesNothing) {
  ServerAndCommand s("admin," + kHashA + ",4\n");
  s.change_by_command([&](const UserStore::ChangeGuard& change) {
    s.command.add_user(change, "ann", rzeb::User{kHashA, 1, {}});
  });
  {
    // The server last read the file when it held only admin. Taking the change lock must bring in
    // ann first, otherwise writing the server's table would erase her line.
    auto change = s.server.lock_for_change();
    ASSERT_TRUE(change);
    s.server.add_user(*change, "bob", rzeb::User{kHashB, 2, {}});
    ASSERT_TRUE(s.server.writeUserHashToFile(*change));
  }
  const std::string file = s.root.read("config/user.csv");
  EXPECT_NE(file.find("ann," + kHashA + ",1\n"), std::string::npos) << file;
  EXPECT_NE(file.find("bob," + kHashB + ",2\n"), std::string::npos) << file;
}

// An operator's half-finished edit must neither empty the server's table nor be overwritten by it.
TEST(UserStore, AFileThatNoLongerReadsKeepsTheTableAndRefusesChanges) {
  ServerAndCommand s("ann," + kHashA + ",1\nbob," + kHashA + ",2\n");
  const std::string key = s.log_in("ann");
  // 17 is outside the permission levels, so the read stops at bob after ann has already been
  // parsed. The table must not be left with that half: both users have to remain.
  const std::string broken = "ann," + kHashA + ",1\nbob," + kHashA + ",17\n";
  s.root.write("config/user.csv", broken);

  rzebtest::LogCapture log;
  EXPECT_EQ(s.holder(key), "ann");
  // The second lookup is deliberate: it meets the same broken file again and must not log again.
  EXPECT_EQ(s.holder(key), "ann");
  EXPECT_EQ(contents(s.server).size(), 2u);
  // Refusing the guard is what protects the file, as nothing can be written without one. The
  // caller must test the result before using it.
  EXPECT_FALSE(s.server.lock_for_change());
  EXPECT_EQ(s.root.read("config/user.csv"), broken);
  const std::string text = log.text();
  const std::string kept = "changed but cannot be read";
  ASSERT_NE(text.find(kept), std::string::npos) << text;
  EXPECT_EQ(text.find(kept), text.rfind(kept)) << "logged once per change of the file\n" << text;

  s.root.write("config/user.csv", "ann," + kHashA + ",3\n");
  // Once the file reads again it replaces the table: bob is gone and ann has permission 3. Her
  // digest is the same as before, so her key still holds.
  EXPECT_EQ(s.holder(key), "ann");
  EXPECT_EQ(contents(s.server), (std::map<std::string, std::pair<std::string, int>>{{"ann", {kHashA, 3}}}));
  EXPECT_TRUE(s.server.lock_for_change());
}

// Each store stands for one process; only the file lock keeps their read-modify-writes apart.
TEST(UserStoreConcurrent, ChangesFromManyWritersAreAllKept) {
  rzebtest::TempRoot root;
  // Six writers with ten users each must leave 60 lines. Every name, from w0u0 to w5u9, is unique,
  // so a lost update shows as a smaller count.
  constexpr int kWriters = 6, kUsersEach = 10;
  // The logger is set up inside the uninstrumented spdlog library, where ThreadSanitizer cannot see it
  // finish; set up here, before the writers, its first use is not taken for a race between them.
  spdlog::default_logger();
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&root, w] {
      UserStore store(root.path("config/user.csv"));
      {
        auto guard = store.lock();
        // No file was written by this test, so the temporary root has to supply a readable one.
        // The exact count at the end also requires that it holds no users.
        ASSERT_TRUE(store.readUserHashFromFile(guard));
      }
      for (int i = 0; i < kUsersEach; ++i) {
        // The guard lives for one round of the loop, so other writers can get in between. This
        // store's table is then out of date, and taking the guard must refresh it before the next
        // user is added.
        auto change = store.lock_for_change();
        ASSERT_TRUE(change);
        store.add_user(*change, "w" + std::to_string(w) + "u" + std::to_string(i), rzeb::User{kHashA, 1, {}});
        ASSERT_TRUE(store.writeUserHashToFile(*change));
      }
    });
  }
  for (std::thread& t : writers) t.join();
  // A new store is used for counting, so the result comes from the file and not from a writer's
  // memory.
  UserStore reader(root.path("config/user.csv"));
  auto guard = reader.lock();
  ASSERT_TRUE(reader.readUserHashFromFile(guard));
  EXPECT_EQ(reader.users(guard).size(), size_t{kWriters * kUsersEach});
}

TEST(UserStore, RemovesStaleTemporaryFilesOnlyWhenNoWriterHoldsTheLock) {
  rzebtest::TempRoot root;
  UserStore store(root.path("config/user.csv"));
  // Has the form of a leftover from an interrupted write: the user file's name plus a dot and six
  // characters.
  root.write("config/user.csv.Ab12Cd", "ann," + kHashA + ",1\n");
  {
    // Takes the lock file directly, playing another process in the middle of a write, whose
    // temporary file must not be deleted. The lock is released at the end of this block, and the
    // same call then removes the file.
    auto writer = rzeb::FileLock::acquire(rzeb::lock_path_for(root.path("config/user.csv")));
    ASSERT_TRUE(writer);
    store.remove_stale_temporary_files();
    EXPECT_TRUE(root.exists("config/user.csv.Ab12Cd"));
  }
  rzebtest::LogCapture log;
  store.remove_stale_temporary_files();
  EXPECT_FALSE(root.exists("config/user.csv.Ab12Cd"));
  EXPECT_NE(log.text().find("[warning] Removed " + root.path("config/user.csv.Ab12Cd")), std::string::npos)
      << log.text();
  // The user file shares the prefix of the temporary one and must survive the clean-up.
  EXPECT_TRUE(root.exists("config/user.csv"));
}

TEST(ApiKey, IsFreshBase64OfTwoHundredFiftySixBytes) {
  std::string a, b;
  ASSERT_TRUE(rzeb::generateAPIKey(a));
  ASSERT_TRUE(rzeb::generateAPIKey(b));
  // Base64 turns every 3 bytes into 4 characters. 256 bytes are 85 groups of three and one byte
  // over, so 86 groups and 344 characters, the last group ending in two padding signs.
  EXPECT_EQ(a.size(), 344u);
  EXPECT_TRUE(a.ends_with("==")) << a;
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_NE(a, b);
}

TEST(Md5, IsTheLowerCaseHexDigest) {
  EXPECT_EQ(rzeb::calculate_md5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(rzeb::calculate_md5("secret"), "5eb65d433a752f20d1da4eb86c784c8a");
  // The length is given because a string built from the literal alone would end at the NUL. The
  // check after this one shows that hashing itself goes past a NUL, so cutting a password there is
  // the login checker's doing.
  EXPECT_EQ(rzeb::calculate_md5(std::string("a\0b", 3)), rzeb::calculate_md5(std::string("a\0b", 3)));
  EXPECT_NE(rzeb::calculate_md5(std::string("a\0b", 3)), rzeb::calculate_md5("a"));
}

TEST(UserNames, RefusesWhatTheFileCannotHold) {
  // Bytes above 0x7F, quotes, blanks and even an empty name are allowed, as none of them disturbs
  // a line that is split at commas.
  for (const char* ok : {"admin", "Jürgen", "o'brien", "a b", "quote\"d", ""})
    EXPECT_TRUE(rzeb::is_storable_user_name(ok)) << ok;
  // Holds std::string instead of plain pointers so that the name with a NUL keeps all three bytes.
  // As a C string it would be just "a", which is a fine name. Besides the comma and line ends,
  // control characters such as tab, escape and DEL are refused.
  for (const std::string& bad :
       std::vector<std::string>{"a,b", "a\nb", "a\rb", "a\tb", std::string("a\0b", 3), "a\x7f", "\x1b[31m"})
    EXPECT_FALSE(rzeb::is_storable_user_name(bad)) << bad;
}

}  // namespace
