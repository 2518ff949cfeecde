// SPDX-License-Identifier: MIT
// The documentation folder at "/": which file each path gives, with which content type.
#include <gtest/gtest.h>

#include <string>

#include "support/rzeb_server.h"

namespace {

// One server runs over a small doc folder written before it starts, and every path is asked for
// with the key of a level 1 user, because "/" and "/style.css" are not among the paths open to
// callers without one. The table pairs each path with its whole answer, so "/" and "/index.html"
// must give the same file.
TEST(Documents, PathsGiveTheirFilesWithTheirTypes) {
  rzebtest::TempRoot root;
  root.add_user("reader", "pw", 1);
  root.write("doc/index.html", "<h1>board</h1>");
  root.write("doc/swagger-ui/index.html", "<p>ui</p>");
  root.write("doc/swagger-ui/app.js", "let x = 1;");
  root.write("doc/style.css", "p {}");
  rzebtest::RzebServer server(root);
  ASSERT_TRUE(server.started()) << server.output();
  const std::string key = server.login("reader", "pw");
  struct Case {
    const char* path;
    int status;
    const char* type;
    const char* body;
  } cases[] = {
      {"/", 200, "text/html", "<h1>board</h1>"},
      {"/index.html", 200, "text/html", "<h1>board</h1>"},
      {"/swagger-ui/", 200, "text/html", "<p>ui</p>"},
      {"/swagger-ui/app.js", 200, "application/javascript", "let x = 1;"},
      {"/style.css", 200, "text/css", "p {}"},
      {"/missing.html", 404, "", ""},
      {"/swagger-ui", 404, "", ""},  // a folder is no file
      {"/index.html%00.png", 404, "", ""},
  };
  for (const Case& c : cases) {
    auto res = server.get(c.path, key);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    // Rows that expect 404 are judged by status alone; their empty type and body are never
    // compared.
    if (c.status != 200) continue;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.path;
    EXPECT_EQ(res->body, c.body) << c.path;
  }
  // HEAD must succeed like GET, but bring no content.
  auto head = server.request("HEAD", "/index.html", key);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());
}

}  // namespace
