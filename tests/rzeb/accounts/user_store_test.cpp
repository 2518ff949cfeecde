// The user file: what loads, what is skipped, what stops the server, and what a rewrite leaves.
#include "accounts/user_store.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "accounts/api_key.h"
#include "support/log_capture.h"
#include "support/rzeb_server.h"

namespace {

using rzeb::UserStore;

const std::string kHashA(32, 'a');
const std::string kHashB = "0123456789abcdef0123456789ABCDEF";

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
    bool result;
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
    rzebtest::LogCapture log;
    {
      auto guard = store.lock();
      EXPECT_EQ(store.readUserHashFromFile(guard), c.result) << c.name;
    }
    EXPECT_EQ(contents(store), c.users) << c.name;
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
  EXPECT_FALSE(store.readUserHashFromFile(guard));
  EXPECT_NE(store.find(guard, "ann"), nullptr);
  EXPECT_NE(log.text().find("[error] Unable to open file: " + root.path("config/user.csv")),
            std::string::npos);
}

TEST(UserStore, WritesOneLinePerUserAndNoKeys) {
  rzebtest::TempRoot root;
  root.write("config/user.csv", "ann," + kHashB + ",1\nann," + kHashA + ",3\nbob," + kHashA + ",4\n");
  UserStore store(root.path("config/user.csv"));
  auto guard = store.lock();
  ASSERT_TRUE(store.readUserHashFromFile(guard));
  ASSERT_TRUE(rzeb::generateAPIKey(store.find(guard, "bob")->api_key));
  const std::string key = store.find(guard, "bob")->api_key;
  ASSERT_TRUE(store.writeUserHashToFile(guard));

  const std::string file = root.read("config/user.csv");
  EXPECT_EQ(file.size(), 2 * (4 + 32 + 3));
  EXPECT_NE(file.find("ann," + kHashA + ",3\n"), std::string::npos);
  EXPECT_NE(file.find("bob," + kHashA + ",4\n"), std::string::npos);
  EXPECT_EQ(file.find(key), std::string::npos);

  // A restart forgets every key.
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
  ASSERT_TRUE(rzeb::generateAPIKey(key));
  store.find(guard, "bob")->api_key = key;

  std::string name;
  EXPECT_FALSE(store.is_valid_key(guard, "", name));  // ann has no key: an empty key must not match it
  EXPECT_FALSE(store.is_valid_key(guard, key.substr(0, 343), name));
  EXPECT_FALSE(store.is_valid_key(guard, key + "=", name));
  ASSERT_TRUE(store.is_valid_key(guard, key, name));
  EXPECT_EQ(name, "bob");
}

TEST(ApiKey, IsFreshBase64OfTwoHundredFiftySixBytes) {
  std::string a, b;
  ASSERT_TRUE(rzeb::generateAPIKey(a));
  ASSERT_TRUE(rzeb::generateAPIKey(b));
  EXPECT_EQ(a.size(), 344u);
  EXPECT_TRUE(a.ends_with("==")) << a;
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_NE(a, b);
}

TEST(Md5, IsTheLowerCaseHexDigest) {
  EXPECT_EQ(rzeb::calculate_md5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(rzeb::calculate_md5("secret"), "5ebe2294ecd0e0f08eab7690d2a6ee69");
  EXPECT_EQ(rzeb::calculate_md5(std::string("a\0b", 3)), rzeb::calculate_md5(std::string("a\0b", 3)));
  EXPECT_NE(rzeb::calculate_md5(std::string("a\0b", 3)), rzeb::calculate_md5("a"));
}

TEST(UserNames, RefusesWhatTheFileCannotHold) {
  for (const char* ok : {"admin", "Jürgen", "o'brien", "a b", "quote\"d", ""})
    EXPECT_TRUE(rzeb::is_storable_user_name(ok)) << ok;
  for (const std::string& bad :
       std::vector<std::string>{"a,b", "a\nb", "a\rb", "a\tb", std::string("a\0b", 3), "a\x7f", "\x1b[31m"})
    EXPECT_FALSE(rzeb::is_storable_user_name(bad)) << bad;
}

}  // namespace
