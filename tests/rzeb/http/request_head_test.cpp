// SPDX-License-Identifier: MIT
// Request heads as the event loop reads them before the HTTP library does: heads that parsers could read
// differently refused, framing and path taken as the library takes them; where chunked bodies end.
#include "http/request_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rzeb::ChunkedBodyEnd;
using rzeb::inspect_head;

// A lone LF may end a line, a lone CR may not stand anywhere. With a blank before the colon, one
// parser could take 44 as the body's length and another skip the header, so the whole head is
// refused.
TEST(RequestHead, SyntaxThatParsersReadDifferentlyIsRefused) {
  const struct {
    const char* what;
    std::string head;
    bool well_formed;
  } cases[] = {
      {"plain", "POST /a HTTP/1.1\r\nHost: b\r\nContent-Length: 4\r\n\r\n", true},
      {"lines ending with a lone LF", "GET /a HTTP/1.1\nHost: b\n\n", true},
      {"no space after the colon", "GET /a HTTP/1.1\r\nHost:b\r\n\r\n", true},
      {"space before the colon", "POST /a HTTP/1.1\r\nHost: b\r\nContent-Length : 44\r\n\r\n", false},
      {"tab before the colon", "POST /a HTTP/1.1\r\nHost: b\r\nContent-Length\t: 44\r\n\r\n", false},
      {"folded line", "GET /a HTTP/1.1\r\nHost: b\r\nX-A: 1\r\n  continued\r\n\r\n", false},
      {"folded with a tab", "GET /a HTTP/1.1\r\nHost: b\r\nX-A: 1\r\n\tcontinued\r\n\r\n", false},
      {"bare CR in a value", "GET /a HTTP/1.1\r\nHost: b\rX-A: 1\r\n\r\n", false},
      {"bare CR in the request line", "GET /a\r HTTP/1.1\r\nHost: b\r\n\r\n", false},
      {"line without a colon", "GET /a HTTP/1.1\r\nHost b\r\n\r\n", false},
      {"empty name", "GET /a HTTP/1.1\r\n: b\r\n\r\n", false},
      {"request line without a version", "GET /a\r\nHost: b\r\n\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(inspect_head(c.head).well_formed, c.well_formed) << c.what;
}

TEST(RequestHead, FramingAndPath) {
  // Unclear framing is a verdict apart from bad syntax: these heads are all well formed. Two
  // lengths are unclear even when they agree, a length must be plain digits once the blanks around
  // it are dropped, and an encoding list is refused although it ends with chunked.
  const struct {
    const char* what;
    std::string head;
    bool clear;
    bool length_given;
    size_t length;
    bool chunked;
  } cases[] = {
      {"no body", "GET /a HTTP/1.1\r\nHost: b\r\n\r\n", true, false, 0, false},
      {"length", "POST /a HTTP/1.1\r\ncontent-length:  12 \r\n\r\n", true, true, 12, false},
      {"chunked", "POST /a HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n", true, false, 0, true},
      {"two lengths", "POST /a HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\n", false, false, 0, false},
      {"length and encoding", "POST /a HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
       false, false, 0, false},
      {"other encoding", "POST /a HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", false, false, 0, false},
      {"signed length", "POST /a HTTP/1.1\r\nContent-Length: +5\r\n\r\n", false, false, 0, false},
  };
  for (const auto& c : cases) {
    const rzeb::HeadFacts facts = inspect_head(c.head);
    ASSERT_TRUE(facts.well_formed) << c.what;
    EXPECT_EQ(facts.framing_clear, c.clear) << c.what;
    // Where the framing is unclear, the remaining columns are only fillers and are not compared.
    if (!c.clear) continue;
    EXPECT_EQ(facts.framing.length_given, c.length_given) << c.what;
    EXPECT_EQ(facts.framing.length, c.length) << c.what;
    EXPECT_EQ(facts.framing.chunked, c.chunked) << c.what;
  }
  // The path comes out decoded (%6C is "l") and without its query, so an escaped spelling of a
  // route compares equal to the plain one.
  const rzeb::HeadFacts facts =
      inspect_head("POST /qv/v1/zeb/api/%6Cogin?x=1 HTTP/1.1\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(facts.method, "POST");
  EXPECT_EQ(facts.path, "/qv/v1/zeb/api/login");
  EXPECT_TRUE(facts.expects_continue);
}

// The end is found wherever the body is cut between two reads.
TEST(ChunkedBody, EndFoundAtEveryCut) {
  // The E chunk has 14 bytes: " in", two line breaks and "chunks." (3 + 4 + 7). The blank line
  // inside it is data, so a search for the first blank line would end the body too early.
  const std::string body = "4;ext=1\r\nWiki\r\n5\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nTrailer: x\r\n\r\n";
  for (size_t cut = 0; cut <= body.size(); ++cut) {
    ChunkedBodyEnd end;
    // At the last cut the first read would already hold the whole body and could not ask for more.
    if (cut < body.size()) {
      EXPECT_EQ(end.scan(body.substr(0, cut)), ChunkedBodyEnd::Result::kMore) << cut;
    }
    // The second scan gets the body from its start again, not just the new bytes, with the next
    // request behind it. end() has to stop short of that request.
    EXPECT_EQ(end.scan(body + "GET / HTTP/1.1\r\n"), ChunkedBodyEnd::Result::kEnd) << cut;
    EXPECT_EQ(end.end(), body.size()) << cut;
  }
}

// In turn: a size that is no hex number, data not followed by a line break, a size of 20 hex
// digits (80 bits, too many for a 64-bit count), and a trailer of 2000 bytes.
TEST(ChunkedBody, MalformedBodiesAreSeen) {
  for (const std::string& body : std::vector<std::string>{"x\r\n", "4\r\nWikiXX\r\n", std::string(20, 'f') + "\r\n",
                                 "0\r\n" + std::string(2000, 'a') + "\r\n"}) {
    ChunkedBodyEnd end;
    EXPECT_EQ(end.scan(body), ChunkedBodyEnd::Result::kMalformed) << body.substr(0, 40);
  }
}

}  // namespace
