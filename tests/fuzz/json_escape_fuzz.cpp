// SPDX-License-Identifier: MIT
// libFuzzer target for the JSON text escaper that every answer body goes through. The input is the text.
//
// Each run checks that the escaped text, put between quotes, is a JSON string for nlohmann::json and for
// our own parser (strict UTF-8), and that both read back the input itself when it is valid UTF-8, and
// otherwise the input with each byte that starts no well-formed sequence replaced by U+FFFD.
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/envelope.h"
#include "fuzz/json_oracle.h"
#include "json/json_parser.h"

namespace {

using fuzz::Fail;

std::string WithReplacements(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t n = fuzz::StrictSequenceLength(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

struct StringCapture {
  int strings = 0;
  std::string text;

  static int Callback(void* userdata, int type, const char* data, unsigned int length) {
    auto* self = static_cast<StringCapture*>(userdata);
    if (type == JSONEV_STRING) {
      ++self->strings;
      self->text.assign(data, length);
    }
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string escaped = rzeb::json_escape(text);
  const std::string expected = WithReplacements(text);
  if (fuzz::ValidUtf8(text) && expected != text) Fail("oracle replaced valid UTF-8");

  const std::string quoted = "\"" + escaped + "\"";
  const nlohmann::json theirs = nlohmann::json::parse(quoted, nullptr, false);
  if (theirs.is_discarded() || !theirs.is_string()) Fail("escaped text is no JSON string for nlohmann");
  if (theirs.get<std::string>() != expected) Fail("nlohmann reads back another text");

  json_parser_config strict{};
  strict.utf8_strict = 1;
  StringCapture capture;
  const auto ours = rzeb::json::parse_body("[" + quoted + "]", StringCapture::Callback, &capture, &strict);
  if (!ours.accepted() || capture.strings != 1) Fail("escaped text is no JSON string for our parser");
  if (capture.text != expected) Fail("our parser reads back another text");
  return 0;
}
