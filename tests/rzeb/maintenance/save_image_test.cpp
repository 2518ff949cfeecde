// SPDX-License-Identifier: MIT
// Writing a staged image: the digest computed in the same pass, and nothing left of an image whose
// writing failed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "accounts/user_store.h"
#include "maintenance/firmware_routes.h"
#include "support/rzeb_server.h"

namespace {

TEST(SaveImage, WritesTheBytesAndReturnsTheirDigest) {
  rzebtest::TempRoot root;
  std::string image(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
  std::string error;
  EXPECT_EQ(rzeb::save_image(root.path("fw/bios.bin"), image, &error), rzeb::calculate_md5(image)) << error;
  EXPECT_EQ(root.read("fw/bios.bin"), image);
  // A shorter image replaces a longer one whole.
  EXPECT_EQ(rzeb::save_image(root.path("fw/bios.bin"), "abc", &error), rzeb::calculate_md5("abc"));
  EXPECT_EQ(root.read("fw/bios.bin"), "abc");
}

TEST(SaveImage, UnopenablePathLeavesNothing) {
  rzebtest::TempRoot root;
  std::string error;
  EXPECT_EQ(rzeb::save_image(root.path("no/such/folder/bios.bin"), "x", &error), "");
  EXPECT_NE(error.find("open"), std::string::npos);
}

// Exits with 0 when the write failed and left no file behind.
void write_with_a_small_file_limit(const std::string& path) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{4096, 4096};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::string error;
  const std::string md5 = rzeb::save_image(path, std::string(64 * 1024, 'x'), &error);
  const bool gone = ::access(path.c_str(), F_OK) != 0;
  std::exit(md5.empty() && gone && error.rfind("write", 0) == 0 ? 0 : 1);
}

// The file size limit makes the write come up short (EFBIG) after the first bytes, as a full disk does.
TEST(SaveImageDeathTest, ShortWriteRemovesThePartialImage) {
  rzebtest::TempRoot root;
  const std::string path = root.path("fw/ec.bin");
  EXPECT_EXIT(write_with_a_small_file_limit(path), ::testing::ExitedWithCode(0), "");
}

}  // namespace
