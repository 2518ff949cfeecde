// SPDX-License-Identifier: MIT
// Writing a staged image as it arrives: the digest computed in the same pass, the image in its place only
// when placed, and nothing left of an image whose writing failed or that was never placed.
#include "maintenance/image_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "accounts/user_store.h"
#include "support/rzeb_server.h"

namespace {

namespace fs = std::filesystem;
using rzeb::ImageWriter;

// Everything in fw/ but the status file.
int entries_beside_the_status(const rzebtest::TempRoot& root) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(root.path("fw"))) n += entry.path().filename() != "fw.cfg";
  return n;
}

TEST(ImageWriter, WritesThePiecesAndReturnsTheirDigest) {
  rzebtest::TempRoot root;
  std::string image(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
  ImageWriter writer(root.path("fw/bios.bin"));
  ASSERT_TRUE(writer.ok()) << writer.error();
  // Pieces of every size, the buffer's edges included.
  for (size_t at = 0, piece = 1; at < image.size(); at += piece, piece = piece * 3 % 300007 + 1)
    ASSERT_TRUE(writer.write(std::string_view(image).substr(at, piece)));
  EXPECT_EQ(writer.finish(), rzeb::calculate_md5(image));
  EXPECT_EQ(writer.size(), image.size());
  EXPECT_FALSE(root.exists("fw/bios.bin")) << "not in place before place()";
  ASSERT_TRUE(writer.place()) << writer.error();
  EXPECT_EQ(root.read("fw/bios.bin"), image);
  EXPECT_EQ(fs::status(root.path("fw/bios.bin")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(ImageWriter, ARestartReplacesWhatWasWritten) {
  rzebtest::TempRoot root;
  ImageWriter writer(root.path("fw/ec.bin"));
  ASSERT_TRUE(writer.write(std::string(100000, 'a')));
  ASSERT_EQ(writer.finish(), rzeb::calculate_md5(std::string(100000, 'a')));
  ASSERT_TRUE(writer.restart());
  ASSERT_TRUE(writer.write("abc"));
  EXPECT_EQ(writer.finish(), rzeb::calculate_md5("abc"));
  ASSERT_TRUE(writer.place());
  EXPECT_EQ(root.read("fw/ec.bin"), "abc");
}

TEST(ImageWriter, AnImageNeverPlacedLeavesNothing) {
  rzebtest::TempRoot root;
  {
    ImageWriter writer(root.path("fw/bios.bin"));
    ASSERT_TRUE(writer.write(std::string(4096, 'x')));
    EXPECT_FALSE(writer.finish().empty());
    EXPECT_EQ(entries_beside_the_status(root), 1) << "the temporary file";
  }
  EXPECT_EQ(entries_beside_the_status(root), 0);
}

TEST(ImageWriter, UncreatableFileIsReported) {
  rzebtest::TempRoot root;
  ImageWriter writer(root.path("no/such/folder/bios.bin"));
  EXPECT_FALSE(writer.ok());
  EXPECT_NE(writer.error().find("create temporary file"), std::string::npos) << writer.error();
  EXPECT_FALSE(writer.write("x"));
  EXPECT_EQ(writer.finish(), "");
}

// A link at the image's place, dangling or not, is replaced; what it points to is never written.
TEST(ImageWriter, PlacingReplacesALinkWithoutFollowingIt) {
  rzebtest::TempRoot root;
  const std::string target = root.base() + "/elsewhere.bin";
  ASSERT_EQ(::symlink(target.c_str(), root.path("fw/bios.bin").c_str()), 0);
  EXPECT_FALSE(rzeb::image_present(root.path("fw/bios.bin"))) << "a link is no staged image";
  ImageWriter writer(root.path("fw/bios.bin"));
  ASSERT_TRUE(writer.write("image"));
  ASSERT_FALSE(writer.finish().empty());
  ASSERT_TRUE(writer.place());
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(root.path("fw/bios.bin"))));
  EXPECT_TRUE(rzeb::image_present(root.path("fw/bios.bin")));
}

// Exits with 0 when the write failed, said so, and left no file behind.
void write_with_a_small_file_limit(const rzebtest::TempRoot& root) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{4096, 4096};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  bool failed = false;
  std::string error;
  {
    ImageWriter writer(root.path("fw/ec.bin"));
    failed = !writer.write(std::string(1024 * 1024, 'x')) || writer.finish().empty();
    failed = failed && !writer.place();
    error = writer.error();
  }
  std::exit(failed && entries_beside_the_status(root) == 0 && error.rfind("write", 0) == 0 ? 0 : 1);
}

// The file size limit makes the write come up short (EFBIG) after the first bytes, as a full disk does.
TEST(ImageWriterDeathTest, AShortWriteLeavesNothing) {
  rzebtest::TempRoot root;
  EXPECT_EXIT(write_with_a_small_file_limit(root), ::testing::ExitedWithCode(0), "");
}

}  // namespace
