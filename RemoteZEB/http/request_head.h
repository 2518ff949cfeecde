// SPDX-License-Identifier: MIT
// What the event loop must know of a request head before a worker sees it: whether its syntax is one
// that every HTTP parser reads alike, its path, and how its body is framed; and where a chunked body
// ends, so that it can be read whole without a worker.
//
// The HTTP library accepts a space before a header's colon (taking "Content-Length " for another
// header than Content-Length), a header line folded onto the one before (obs-fold) and a CR that ends
// no line. A proxy in front of the server reads such heads differently, so they are refused here, before
// the library parses them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rzeb {

// How a request says its body ends.
struct BodyFraming {
  bool length_given = false;
  size_t length = 0;  // the declared Content-Length
  bool chunked = false;
};

struct HeadFacts {
  bool well_formed = false;  // false: the head is to be refused (400) before anything else
  std::string method;
  std::string path;          // percent-decoded, without the query
  bool expects_continue = false;  // "Expect: 100-continue": the body comes only once invited
  // How the body is framed; unclear (two lengths, a length and an encoding, an encoding other than
  // chunked, a length that is no plain number) leaves framing_clear false and the gate refuses it.
  bool framing_clear = true;
  BodyFraming framing;
};

// The framing of a body from its Content-Length and Transfer-Encoding header values (lengths and
// encodings: how many of each the head holds, length and encoding: the value of the one there is);
// unclear framing is refused, since two HTTP parsers could read it differently.
bool frame_body(size_t lengths, std::string_view length, size_t encodings, std::string_view encoding,
                BodyFraming& framing);

// The head is the request line and header lines up to and including the empty line.
HeadFacts inspect_head(std::string_view head);

// Where a chunked body ends, found by reading it as it arrives: chunk sizes and their extensions, the
// chunks, the last chunk and the trailer lines up to the empty line.
class ChunkedBodyEnd {
 public:
  // Reads on from where the last call stopped; body is the whole body received so far. Returns its
  // length once the end is found.
  enum class Result { kMore, kEnd, kMalformed };
  Result scan(std::string_view body);
  size_t end() const { return pos_; }

 private:
  enum class State { kSize, kSizeLine, kData, kDataEnd, kTrailer };
  State state_ = State::kSize;
  size_t pos_ = 0;
  size_t left_ = 0;       // bytes of the current chunk still to come
  size_t digits_ = 0;     // hexadecimal digits of the size line
  size_t line_bytes_ = 0;  // of the current trailer line
};

}  // namespace rzeb
