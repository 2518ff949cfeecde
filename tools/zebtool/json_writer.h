// SPDX-License-Identifier: MIT
// The one JSON writer of zebtool: compact output, commas and nesting kept track of, strings escaped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zebtool {

class JsonWriter {
 public:
  explicit JsonWriter(std::FILE* out = stdout) : out_(out) {}
  // Ends the document with a newline; the containers must all be closed.
  ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);
  JsonWriter& string(std::string_view text);
  JsonWriter& integer(int64_t value);
  // A number with `decimals` digits after the point.
  JsonWriter& number(double value, int decimals);
  JsonWriter& boolean(bool value);
  JsonWriter& null();

 private:
  void before_value();

  std::FILE* out_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool after_key_ = false;
};

// Text as a JSON string literal, quotes included. Bytes that are not valid UTF-8 become U+FFFD, so a
// firmware text with stray bytes still gives a document every parser reads.
std::string json_quote(std::string_view text);

}  // namespace zebtool
