// SPDX-License-Identifier: MIT
// Multipart forms read in pieces of any size: the same parts whatever the cut, boundaries found only
// where they are, and forms that are not whole or not forms refused.
#include "http/multipart.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using rzeb::MultipartReader;

// What one run through the reader left behind. `fed` turns false at the first feed that is
// refused, while `complete` is asked after the last one, so a form can be fed without complaint
// and still be incomplete.
struct Read {
  std::vector<std::pair<std::string, std::string>> parts;  // name, value
  bool fed = true;
  bool complete = false;
};

// Feeds the body in pieces of the given size (0: whole).
Read read(const std::string& body, size_t piece, const std::string& boundary = "XyZ") {
  Read r;
  // The name callback opens a part and the bytes callback appends to the newest one, since a value
  // may arrive in several runs. back() therefore relies on a name having been reported first.
  MultipartReader reader(
      boundary,
      [&](std::string_view name) {
        r.parts.emplace_back(std::string(name), "");
        return true;
      },
      [&](std::string_view bytes) {
        r.parts.back().second.append(bytes);
        return true;
      });
  // With an empty body read whole the step is 0, but the loop below then has nothing to walk over
  // and does not spin.
  const size_t step = piece == 0 ? body.size() : piece;
  for (size_t at = 0; at < body.size() && r.fed; at += step)
    r.fed = reader.feed(std::string_view(body).substr(at, step));
  r.complete = reader.complete();
  return r;
}

// `extra` goes right behind the quoted name, so it can add parameters and, after a line break,
// further header lines. The final line break belongs to the delimiter that must follow, not to the
// value.
std::string part(const std::string& name, const std::string& value, const std::string& extra = "") {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"" + extra + "\r\n\r\n" + value +
         "\r\n";
}

TEST(Multipart, EveryCutGivesTheSameParts) {
  std::string image;
  // 37 is odd, so any 256 steps in a row give each byte value once: the image holds NUL, CR, LF
  // and dashes as well.
  for (int i = 0; i < 3000; ++i) image += static_cast<char>(i * 37 % 256);
  // Near misses of the delimiter inside the values.
  const std::string tricky = "a\r\n--XyQ\r\n-\r\n--Xy\r--XyZ no line break before it\r\n";
  const std::string body =
      part("binfile", image, "; filename=\"b.bin\"\r\nContent-Type: application/octet-stream") +
      part("md5sum", tricky) + part("version", "") + "--XyZ--\r\nepilogue";
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"binfile", image}, {"md5sum", tricky}, {"version", ""}};
  // Both 0 and 4096 feed this body in one go, 1 cuts it at each byte, and the sizes between shift
  // the cuts through the delimiters.
  for (size_t piece : {0, 1, 2, 3, 5, 7, 13, 64, 4096}) {
    const Read r = read(body, piece);
    EXPECT_TRUE(r.fed) << piece;
    EXPECT_TRUE(r.complete) << piece;
    EXPECT_EQ(r.parts, expected) << piece;
  }
}

TEST(Multipart, PreambleAndPaddingAreIgnored) {
  // Blanks after the boundary, a lower-case header name, an unquoted value for NAME and a closing
  // boundary without a line break after it are all taken.
  const std::string body =
      "a preamble\r\n--XyZ  \r\ncontent-disposition: form-data; NAME=plain\r\n\r\nv\r\n--XyZ--";
  const Read r = read(body, 1);
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.parts, (std::vector<std::pair<std::string, std::string>>{{"plain", "v"}}));
}

TEST(Multipart, WhatIsNoWholeFormIsRefused) {
  // Input that merely stops early is fed without an error, and complete() alone tells it from a
  // whole form. Junk behind a boundary and 9000 bytes of headers fail the feed itself.
  struct Case {
    std::string what, body;
    bool fed, complete;
  } cases[] = {
      {"no closing boundary", part("a", "1"), true, false},
      {"cut off in a value", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n12", true, false},
      {"no boundary at all", "just text", true, false},
      {"junk after a boundary", "--XyZjunk\r\n\r\n", false, false},
      {"endless headers", "--XyZ\r\nX-Pad: " + std::string(9000, 'p') + "\r\n\r\nv\r\n--XyZ--", false, false},
  };
  for (const Case& c : cases) {
    for (size_t piece : {0, 1, 100}) {
      const Read r = read(c.body, piece);
      EXPECT_EQ(r.fed, c.fed) << c.what << " " << piece;
      EXPECT_EQ(r.complete, c.complete) << c.what << " " << piece;
    }
  }
}

TEST(Multipart, ACallbackStopsTheReading) {
  int parts = 0;
  // The first part makes the count 1, below 2, and reading goes on; the second makes it 2 and the
  // callback returns false, which feed() passes on.
  MultipartReader reader(
      "XyZ", [&](std::string_view) { return ++parts < 2; }, [](std::string_view) { return true; });
  EXPECT_FALSE(reader.feed(part("a", "1") + part("b", "2") + "--XyZ--\r\n"));
  EXPECT_EQ(parts, 2);
  EXPECT_FALSE(reader.complete());
  EXPECT_FALSE(reader.feed("more")) << "stays stopped";
}

TEST(Multipart, BoundaryOfTheContentType) {
  // A quoted value may hold blanks and semicolons, and names compare without regard to case. 70
  // characters are still a boundary, 71 are none, and neither is an empty value.
  struct Case {
    std::string content_type;
    std::optional<std::string> boundary;
  } cases[] = {
      {"multipart/form-data; boundary=abc123", "abc123"},
      {"Multipart/Form-Data;boundary=\"a b;c\"", "a b;c"},
      {"multipart/form-data; charset=utf-8; BOUNDARY=x", "x"},
      {"multipart/form-data; boundary=" + std::string(70, 'b'), std::string(70, 'b')},
      {"multipart/form-data; boundary=" + std::string(71, 'b'), std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/form-data", std::nullopt},
      {"multipart/mixed; boundary=abc", std::nullopt},
      {"application/json", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rzeb::multipart_boundary(c.content_type), c.boundary) << c.content_type;
}

}  // namespace
