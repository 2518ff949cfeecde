// SPDX-License-Identifier: MIT
#include "http/request_head.h"

#include <httplib.h>
#include <strings.h>

#include <cctype>

namespace rzeb {
namespace {

// Reads the raw bytes of a request head into HeadFacts, and finds where a chunked body ends.
// inspect_head walks the head line by line: the first line goes to take_request_line, later ones
// are searched for the few headers that matter, and the counts and values gathered go to
// frame_body. An early return leaves well_formed false, even when method and path are already
// filled in. ChunkedBodyEnd works apart from this and keeps its place between calls, so scan must
// be given the same body again, grown only at its end.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Text of blanks alone gives an empty view. Once the forward search finds a character, the
// backward one finds one too and needs no check.
std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool plain_number(std::string_view text) {
  // Nineteen digits reach at most 9999999999999999999, which fits 64 bits, so frame_body's
  // std::stoull cannot overflow and throw. The signs and leading blanks that std::stoull would
  // accept are refused here.
  return !text.empty() && text.size() <= 19 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Every CR ends a line; a line may end with a lone LF (the HTTP library reads such lines too).
bool has_bare_cr(std::string_view head) {
  // A CR that is the last byte of the head counts as bare too.
  for (size_t at = head.find('\r'); at != std::string_view::npos; at = head.find('\r', at + 1))
    if (at + 1 >= head.size() || head[at + 1] != '\n') return true;
  return false;
}

std::string_view without_line_end(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool take_request_line(std::string_view line, HeadFacts& facts) {
  const size_t method_end = line.find(' ');
  if (method_end == 0 || method_end == std::string_view::npos) return false;
  const size_t target_end = line.find(' ', method_end + 1);
  if (target_end == std::string_view::npos) return false;
  facts.method = line.substr(0, method_end);
  const std::string_view target = line.substr(method_end + 1, target_end - method_end - 1);
  // The query is cut off before decoding, so that an encoded question mark stays in the path:
  // "/a%3Fb?c=1" gives "/a?b". The false leaves "+" as it is.
  facts.path = httplib::detail::decode_url(std::string(target.substr(0, target.find('?'))), false);
  return true;
}

}  // namespace

bool frame_body(size_t lengths, std::string_view length, size_t encodings, std::string_view encoding,
                BodyFraming& framing) {
  // Reset first, so that a refused call leaves nothing of an earlier framing. With neither header
  // the defaults stand and the result is true.
  framing = BodyFraming{};
  if (lengths > 1 || encodings > 1 || (lengths == 1 && encodings == 1)) return false;
  if (encodings == 1) {
    if (!equal_ignoring_case(encoding, "chunked")) return false;
    framing.chunked = true;
  } else if (lengths == 1) {
    if (!plain_number(length)) return false;
    framing.length_given = true;
    framing.length = std::stoull(std::string(length));
  }
  return true;
}

HeadFacts inspect_head(std::string_view head) {
  HeadFacts facts;
  // The loop below splits at LF only, so a stray CR would otherwise end up inside a name or value.
  if (has_bare_cr(head)) return facts;
  size_t lengths = 0, encodings = 0;
  std::string_view length, encoding;
  bool first = true;
  for (size_t at = 0; at < head.size();) {
    const size_t end = head.find('\n', at);
    // On a last line without LF, end is npos and substr takes the rest.
    const std::string_view line = without_line_end(head.substr(at, end == std::string_view::npos ? end : end - at + 1));
    at = end == std::string_view::npos ? head.size() : end + 1;
    if (first) {
      if (!take_request_line(line, facts)) return facts;
      first = false;
      continue;
    }
    if (line.empty()) break;  // the end of the head
    // A folded line continues the header before it, and a space before the colon makes a name that
    // other parsers read as another header.
    if (line.front() == ' ' || line.front() == '\t') return facts;
    const size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return facts;
    const std::string_view name = line.substr(0, colon);
    if (name.find_first_of(" \t") != std::string_view::npos) return facts;
    const std::string_view value = trim(line.substr(colon + 1));
    // A repeated header overwrites the value, but its count then makes frame_body refuse the head
    // before it reads that value.
    if (equal_ignoring_case(name, "Content-Length")) {
      ++lengths;
      length = value;
    } else if (equal_ignoring_case(name, "Transfer-Encoding")) {
      ++encodings;
      encoding = value;
    } else if (equal_ignoring_case(name, "Expect")) {
      facts.expects_continue = equal_ignoring_case(value, "100-continue");
    }
  }
  // Still true only for an empty head, where the loop never ran.
  if (first) return facts;
  facts.well_formed = true;
  facts.framing_clear = frame_body(lengths, length, encodings, encoding, facts.framing);
  return facts;
}

// Goes byte by byte, except that chunk data is skipped in runs. For "5\r\nhello\r\n0\r\n\r\n" pos_
// passes 3, 8, 10 and 13 and stops at 15, just after the empty line, which is what end() then
// returns.
ChunkedBodyEnd::Result ChunkedBodyEnd::scan(std::string_view body) {
  // Chunk-size lines and trailer lines are short; a longer one is no chunked body this server reads.
  constexpr size_t kLongestLine = 1024;
  while (pos_ < body.size()) {
    const char c = body[pos_];
    switch (state_) {
      case State::kSize:
        if (std::isxdigit(static_cast<unsigned char>(c))) {
          // Fifteen hexadecimal digits are 60 bits, so left_ cannot overflow a 64-bit size_t.
          // Leading zeros count as digits too.
          if (++digits_ > 15) return Result::kMalformed;
          // left_ is 0 whenever a size line begins, so "1a" gives 1 and then 1 * 16 + 10 = 26.
          left_ = left_ * 16 + static_cast<size_t>(std::isdigit(static_cast<unsigned char>(c))
                                                       ? c - '0'
                                                       : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
          ++pos_;
          break;
        }
        if (digits_ == 0) return Result::kMalformed;
        // pos_ stays where it is: kSizeLine reads this same byte again, as it may already be the
        // LF.
        state_ = State::kSizeLine;
        line_bytes_ = 0;
        break;
      case State::kSizeLine:  // extensions, up to the end of the line
        ++pos_;
        if (++line_bytes_ > kLongestLine) return Result::kMalformed;
        if (c != '\n') break;
        digits_ = 0;
        line_bytes_ = 0;
        state_ = left_ == 0 ? State::kTrailer : State::kData;
        break;
      case State::kData: {
        // A chunk may arrive in pieces: with 10 bytes due and 4 here, left_ becomes 6 and the next
        // call goes on from there.
        const size_t take = std::min(left_, body.size() - pos_);
        pos_ += take;
        left_ -= take;
        if (left_ == 0) state_ = State::kDataEnd;
        break;
      }
      case State::kDataEnd:  // CRLF (or LF) after the chunk
        ++pos_;
        if (c == '\r') break;
        if (c != '\n') return Result::kMalformed;
        state_ = State::kSize;
        break;
      case State::kTrailer:
        ++pos_;
        // The CR is not counted, so "\r\n" leaves line_bytes_ at 0 and is taken for the empty
        // line.
        if (c == '\r') break;
        if (c != '\n') {
          if (++line_bytes_ > kLongestLine) return Result::kMalformed;
          break;
        }
        if (line_bytes_ == 0) return Result::kEnd;
        line_bytes_ = 0;
        break;
    }
  }
  return Result::kMore;
}

}  // namespace rzeb
