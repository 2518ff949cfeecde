// SPDX-License-Identifier: MIT
#include "json_writer.h"

#include <cmath>

namespace zebtool {
namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0.
size_t utf8_length(std::string_view text, size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  // Bytes 0x80 to 0xC1 cannot start a sequence and get 0; those from 0xF5 up land in the 3 branch
  // and are refused on the next line.
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
  if (c >= 0xF5 || n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

std::string json_quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (size_t n = utf8_length(text, i); n != 0) {
      out.append(text.substr(i, n));
      // The loop adds the last step itself: a 3-byte character moves i by 2 here and by 1 there.
      i += n - 1;
    } else {
      // One U+FFFD replaces one bad byte and the next byte is tried afresh: 0xE2 followed by A
      // gives U+FFFD, then A.
      out += "\xEF\xBF\xBD";
    }
  }
  return out + "\"";
}

JsonWriter::~JsonWriter() { std::fputc('\n', out_); }

// Writes the comma, if one is due: none straight after a key, at top level or for a container's
// first entry. In {"a":1,"b":2} the comma comes from key("b"); the 2 only clears after_key_.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) std::fputc(',', out_);
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  std::fputc('{', out_);
  // Pushed after before_value, so that the comma is settled against the parent container.
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  // Needs a matching begin_object, as pop_back on an empty vector is undefined.
  first_.pop_back();
  std::fputc('}', out_);
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  std::fputc('[', out_);
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  first_.pop_back();
  std::fputc(']', out_);
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  std::fprintf(out_, "%s:", json_quote(name).c_str());
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  before_value();
  std::fputs(json_quote(text).c_str(), out_);
  return *this;
}

JsonWriter& JsonWriter::integer(int64_t value) {
  before_value();
  std::fprintf(out_, "%lld", static_cast<long long>(value));
  return *this;
}

JsonWriter& JsonWriter::number(double value, int decimals) {
  // Must precede before_value, which null() calls itself: a second call would find after_key_
  // cleared and put a comma between the key and null.
  if (!std::isfinite(value)) return null();  // JSON has no NaN or infinity
  before_value();
  std::fprintf(out_, "%.*f", decimals, value);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  before_value();
  std::fputs(value ? "true" : "false", out_);
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  std::fputs("null", out_);
  return *this;
}

}  // namespace zebtool
