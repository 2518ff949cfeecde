// SPDX-License-Identifier: MIT
#include "http/multipart.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace rzeb {
namespace {

// Of one part's headers; a form's parts have one or two short ones.
constexpr size_t kMaxHeaderBytes = 8192;
constexpr size_t kMaxBoundary = 70;

bool starts_with_ignoring_case(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != lower_prefix[i]) return false;
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The value of the parameter key (lower case) in a header value's parameters ("form-data; name=x" or
// name="x", a quoted value with its backslash escapes undone); nothing when the value has none.
std::optional<std::string> parameter(std::string_view header_value, std::string_view key) {
  size_t pos = header_value.find(';');
  while (pos != std::string_view::npos && pos < header_value.size()) {
    ++pos;
    const size_t eq = header_value.find_first_of("=;", pos);
    if (eq == std::string_view::npos || header_value[eq] == ';') {
      pos = eq;
      continue;
    }
    const std::string_view name = trim(header_value.substr(pos, eq - pos));
    std::string value;
    size_t i = eq + 1;
    while (i < header_value.size() && header_value[i] == ' ') ++i;
    if (i < header_value.size() && header_value[i] == '"') {
      for (++i; i < header_value.size() && header_value[i] != '"'; ++i) {
        if (header_value[i] == '\\' && i + 1 < header_value.size()) ++i;
        value += header_value[i];
      }
      pos = header_value.find(';', i);
    } else {
      pos = header_value.find(';', i);
      value = std::string(trim(header_value.substr(i, pos == std::string_view::npos ? pos : pos - i)));
    }
    if (name.size() == key.size() && starts_with_ignoring_case(name, key)) return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  if (!starts_with_ignoring_case(content_type, "multipart/form-data")) return std::nullopt;
  std::optional<std::string> boundary = parameter(content_type, "boundary");
  if (!boundary || boundary->empty() || boundary->size() > kMaxBoundary) return std::nullopt;
  return boundary;
}

// The body is read as if a line break came before it, so that the first boundary, at the very start,
// is found like every later one.
MultipartReader::MultipartReader(std::string_view boundary, PartBegins begins, PartBytes bytes)
    : delimiter_("\r\n--" + std::string(boundary)),
      begins_(std::move(begins)),
      bytes_(std::move(bytes)),
      carry_("\r\n") {}

bool MultipartReader::feed(std::string_view piece) {
  if (carry_.empty()) {
    carry_.assign(piece.substr(process(piece)));
  } else {
    // What was left of the last piece is short (part of a boundary, or a part's headers).
    carry_.append(piece);
    const std::string work = std::move(carry_);
    carry_.assign(work, process(work));
  }
  return state_ != State::kFailed;
}

// Runs the states over in from its start; returns how much of it was used (the rest waits for more).
size_t MultipartReader::process(std::string_view in) {
  size_t pos = 0;
  for (;;) {
    const State before = state_;
    const size_t at = pos;
    switch (state_) {
      case State::kPreamble:
      case State::kValue: pos = scan_to_delimiter(in, pos); break;
      case State::kAfterDelimiter:
        if (in.size() - pos < 2) return pos;
        if (in[pos] == ' ' || in[pos] == '\t') {  // padding a sender may put after a boundary
          ++pos;
        } else if (in.substr(pos, 2) == "--") {
          state_ = State::kDone;
        } else if (in.substr(pos, 2) == "\r\n") {
          state_ = State::kHeaders;
          name_.clear();
          header_bytes_ = 0;
          pos += 2;
        } else {
          fail();
        }
        break;
      case State::kHeaders: pos = read_header_line(in, pos); break;
      case State::kDone:  // what follows the closing boundary is ignored
      case State::kFailed: return in.size();
    }
    if (state_ == before && pos == at) return pos;
  }
}

size_t MultipartReader::scan_to_delimiter(std::string_view in, size_t pos) {
  const bool value = state_ == State::kValue;
  const size_t hit = in.find(delimiter_, pos);
  if (hit != std::string_view::npos) {
    if (value && hit > pos && !bytes_(in.substr(pos, hit - pos))) return fail();
    state_ = State::kAfterDelimiter;
    return hit + delimiter_.size();
  }
  // The end of the piece may be the start of a delimiter: it waits for the next piece.
  size_t keep = 0;
  for (size_t k = std::min(delimiter_.size() - 1, in.size() - pos); k > 0 && keep == 0; --k)
    if (in[in.size() - k] == '\r' && in.substr(in.size() - k) == std::string_view(delimiter_).substr(0, k))
      keep = k;
  const size_t end = in.size() - keep;
  if (value && end > pos && !bytes_(in.substr(pos, end - pos))) return fail();
  return end;
}

size_t MultipartReader::read_header_line(std::string_view in, size_t pos) {
  const size_t end = in.find("\r\n", pos);
  if (end == std::string_view::npos)
    return header_bytes_ + (in.size() - pos) > kMaxHeaderBytes ? fail() : pos;
  header_bytes_ += end + 2 - pos;
  if (header_bytes_ > kMaxHeaderBytes) return fail();
  const std::string_view line = in.substr(pos, end - pos);
  if (line.empty()) {
    state_ = State::kValue;
    return begins_(name_) ? end + 2 : fail();
  }
  if (starts_with_ignoring_case(line, "content-disposition:"))
    name_ = parameter(line, "name").value_or(std::string());
  return end + 2;
}

size_t MultipartReader::fail() {
  state_ = State::kFailed;
  return 0;
}

namespace {

// Changes a request's content type for as long as it lives.
class ContentTypeMask {
 public:
  ContentTypeMask(httplib::Request& req, std::string stand_in) {
    if (auto it = req.headers.find("Content-Type"); it != req.headers.end()) {
      original_ = std::exchange(it->second, std::move(stand_in));
      masked_ = it;
    }
  }
  ~ContentTypeMask() {
    if (masked_) (*masked_)->second = std::move(original_);
  }
  ContentTypeMask(const ContentTypeMask&) = delete;
  ContentTypeMask& operator=(const ContentTypeMask&) = delete;

 private:
  std::optional<httplib::Headers::iterator> masked_;
  std::string original_;
};

}  // namespace

bool read_multipart_body(const httplib::Request& req, const httplib::ContentReader& read_body,
                         MultipartReader& reader) {
  // The library created the request without const and hands it to the handler as const only.
  const ContentTypeMask mask(const_cast<httplib::Request&>(req), "application/octet-stream");
  return read_body([&](const char* data, size_t length) {
           return reader.feed({data, length});
         }) &&
         reader.complete();
}

}  // namespace rzeb
