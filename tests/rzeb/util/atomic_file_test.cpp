// SPDX-License-Identifier: MIT
// A rewritten file is either the old one or the new one.
#include "util/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/rzeb_server.h"

namespace fs = std::filesystem;

namespace {

// Directory order is unspecified, hence the sort. Comparing the whole list also exposes a
// temporary file left behind.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFileAtomically, ReplacesContentAndKeepsTheMode) {
  rzebtest::TempRoot root;
  const std::string path = root.path("config/user.csv");
  root.write("config/user.csv", "old\n");
  // 0640 differs from the 0600 that new files get, so the check below shows that the mode came
  // from the old file.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);

  ASSERT_TRUE(rzeb::replace_file_atomically(path, "new content\n"));
  EXPECT_EQ(root.read("config/user.csv"), "new content\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(root.path("config")), std::vector<std::string>{"user.csv"});
}

TEST(ReplaceFileAtomically, NewFilesAreOwnerOnly) {
  rzebtest::TempRoot root;
  ASSERT_TRUE(rzeb::replace_file_atomically(root.path("fw/new.cfg"), "x"));
  struct stat st {};
  ASSERT_EQ(stat(root.path("fw/new.cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(ReplaceFileAtomically, FailureLeavesTheTargetAndNoTemporaryFile) {
  rzebtest::TempRoot root;
  // A folder in the file's place cannot be renamed over.
  root.remove("config/user.csv");
  // write() creates parent folders, so user.csv itself becomes a folder, and one that is not
  // empty.
  root.write("config/user.csv/keep", "kept");
  std::string error;
  EXPECT_FALSE(rzeb::replace_file_atomically(root.path("config/user.csv"), "new\n", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(root.read("config/user.csv/keep"), "kept");
  EXPECT_EQ(entries(root.path("config")), std::vector<std::string>{"user.csv"});

  // Here the parent folder is missing; the call also shows that the error argument may be left
  // out.
  EXPECT_FALSE(rzeb::replace_file_atomically(root.path("missing/folder/file"), "x"));
}

TEST(RemoveStaleTemporaries, RemovesExactlyTheTemporaryNamesOfThatFile) {
  rzebtest::TempRoot root;
  // Only "user.csv." plus exactly six letters or digits counts. Ab12C has five, Ab12Cde seven and
  // Ab-2Cd a hyphen; the other kept names lack the dot, belong to another file or have a shorter
  // ending.
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {"user.csv.Ab12Cd", true},  {"user.csv.zzzzzz", true},   {"user.csv.lock", false},
      {"user.csv.Ab12C", false},  {"user.csv.Ab12Cde", false}, {"user.csv.Ab-2Cd", false},
      {"user.csvXAb12Cd", false}, {"fw.cfg.Ab12Cd", false},    {"xuser.csv.Ab12Cd", false},
      {"user.csv.bak", false},
  };
  for (const Case& c : cases) root.write("config/" + c.name, "x");
  // The name fits the pattern, so only its being a folder keeps it.
  root.write("config/user.csv.Qq11Ww/inside", "a folder is not a temporary file");

  const std::vector<std::string> removed = rzeb::remove_stale_temporaries(root.path("config/user.csv"));
  for (const Case& c : cases) EXPECT_EQ(root.exists("config/" + c.name), !c.removed) << c.name;
  EXPECT_TRUE(root.exists("config/user.csv"));
  EXPECT_TRUE(root.exists("config/user.csv.Qq11Ww/inside"));
  // Two rows are marked as removed, so the returned list must not name the folder or any kept
  // file.
  EXPECT_EQ(removed.size(), 2u);
}

TEST(FileLock, ExcludesOtherHoldersInTheSameProcessUntilReleased) {
  rzebtest::TempRoot root;
  const std::string lock = rzeb::lock_path_for(root.path("config/user.csv"));
  {
    auto held = rzeb::FileLock::acquire(lock);
    ASSERT_TRUE(held);
    // The lock must also exclude its own process; POSIX record locks, which belong to the whole
    // process, would grant this second request.
    EXPECT_FALSE(rzeb::FileLock::try_acquire(lock));
  }
  // Leaving the block destroyed the holder, which is what releases the lock.
  EXPECT_TRUE(rzeb::FileLock::try_acquire(lock));
  std::string error;
  EXPECT_FALSE(rzeb::FileLock::acquire(root.path("missing/folder/user.csv.lock"), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
