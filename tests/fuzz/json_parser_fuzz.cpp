// SPDX-License-Identifier: MIT
// libFuzzer target for the request-body parser.
//
// Input: byte 0 picks the configuration, byte 1 the chunk size of a second, chunked feed and the event at
// which the checker refuses (when that is enabled); the rest is the body. Every run checks that
//   - the event data keeps its contract and the events are well nested;
//   - strings and keys are well-formed UTF-8 (apart from the NUL that "\u0000" gives) in strict mode;
//   - feeding in chunks and byte by byte gives the same result, offset, completeness and events as one
//     feed;
//   - with the defaults, and with strict UTF-8, every body gets nlohmann::json's verdict once our
//     documented deviations are applied (json_oracle.h).
// A violation aborts, so libFuzzer records the input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz/json_oracle.h"
#include "json/json_parser.h"

namespace {

using fuzz::Fail;

struct Checker {
  bool strict_utf8 = true;
  uint64_t refuse_at = 0;  // 1-based event number that is refused; 0 never
  uint64_t count = 0;
  uint64_t hash = 1469598103934665603ull;
  std::vector<int> open;  // container kinds, innermost last
  bool key_next = false;

  void Mix(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  }

  static int Callback(void* userdata, int type, const char* data, unsigned length) {
    auto* self = static_cast<Checker*>(userdata);
    return self->Event(type, data, length);
  }

  int Event(int type, const char* data, unsigned length) {
    ++count;
    Mix(&type, sizeof type);
    switch (type) {
      case JSONEV_ARRAY_OPEN:
      case JSONEV_OBJECT_OPEN:
      case JSONEV_ARRAY_CLOSE:
      case JSONEV_OBJECT_CLOSE:
        if (data != nullptr || length != 0) Fail("container event with data");
        break;
      case JSONEV_INT:
      case JSONEV_REAL:
      case JSONEV_STRING:
      case JSONEV_KEY:
      case JSONEV_TRUE:
      case JSONEV_FALSE:
      case JSONEV_NULL:
        if (data == nullptr || data[length] != '\0') Fail("text not NUL-terminated");
        if (type >= JSONEV_TRUE && length != 0) Fail("literal with text");
        Mix(data, length);
        break;
      default: Fail("unknown event");
    }

    const bool in_object = !open.empty() && open.back() == JSONEV_OBJECT_OPEN;
    if (type == JSONEV_KEY) {
      if (!in_object || !key_next) Fail("key outside a key position");
      key_next = false;
    } else if (type == JSONEV_ARRAY_CLOSE || type == JSONEV_OBJECT_CLOSE) {
      const int want = type == JSONEV_ARRAY_CLOSE ? JSONEV_ARRAY_OPEN : JSONEV_OBJECT_OPEN;
      if (open.empty() || open.back() != want) Fail("close does not match open");
      if (in_object && !key_next) Fail("object closed after a key");
      open.pop_back();
      key_next = !open.empty() && open.back() == JSONEV_OBJECT_OPEN;
    } else {
      if (open.empty() && count > 1) Fail("second top-level value");
      if (in_object && key_next) Fail("value where a key belongs");
      if (type == JSONEV_ARRAY_OPEN || type == JSONEV_OBJECT_OPEN) {
        open.push_back(type);
        key_next = type == JSONEV_OBJECT_OPEN;
      } else {
        key_next = in_object;
      }
    }
    if (type == JSONEV_INT || type == JSONEV_REAL) {
      bool fraction_or_exponent = false;
      for (unsigned i = 0; i < length; ++i) {
        const char c = data[i];
        if (c == '.' || c == 'e' || c == 'E') fraction_or_exponent = true;
        if (!(c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E' || (c >= '0' && c <= '9'))) {
          Fail("number text");
        }
      }
      if (length == 0 || fraction_or_exponent != (type == JSONEV_REAL)) Fail("number kind");
    }
    if ((type == JSONEV_STRING || type == JSONEV_KEY) && strict_utf8) {
      if (!fuzz::ValidUtf8(std::string_view(data, length))) Fail("string not UTF-8");
    }
    return refuse_at != 0 && count == refuse_at ? -1 : 0;
  }
};

struct Run {
  int result;
  size_t processed;
  int done;
  uint64_t count, hash;
};

Run Parse(const json_parser_config& config, const Checker& proto, const char* body, size_t n, size_t chunk) {
  Checker checker = proto;
  json_parser_state st;
  if (json_parser_init(&st, &config, Checker::Callback, &checker) != 0) Fail("init");
  size_t at = 0;
  int result = 0;
  size_t processed = 0;
  while (at < n) {
    const size_t len = chunk == 0 ? n - at : std::min(chunk, n - at);
    result = json_parser_string(&st, body + at, len, &processed);
    if (result != 0) {
      processed += at;
      break;
    }
    at += len;
    processed = at;
  }
  const int done = json_parser_is_done(&st);
  if (done && (result != 0 || !checker.open.empty())) Fail("done with an error or open containers");
  json_parser_free(&st);
  json_parser_free(&st);
  return {result, processed, done, checker.count, checker.hash};
}

bool Same(const Run& a, const Run& b) {
  return a.result == b.result && a.processed == b.processed && a.done == b.done && a.count == b.count &&
         a.hash == b.hash;
}

// With the defaults the verdict is nlohmann's, after our documented deviations; strict UTF-8 takes away
// the deviation on UTF-8 and nothing else.
void CompareVerdictWithNlohmann(const char* body, size_t n) {
  for (const uint32_t strict : {0u, 1u}) {
    json_parser_config config{};
    config.utf8_strict = strict;
    Checker checker;
    checker.strict_utf8 = strict != 0;
    const Run run = Parse(config, checker, body, n, 0);
    const bool ours = run.result == 0 && run.done;
    if (ours != fuzz::ExpectedVerdict(std::string_view(body, n), strict != 0)) {
      Fail(ours ? "we accept what nlohmann refuses" : "we refuse what nlohmann accepts");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t knob = data[1];
  const char* body = reinterpret_cast<const char*>(data + 2);
  const size_t n = size - 2;

  json_parser_config config{};
  config.block_comments = mode & 1;
  config.hash_comments = (mode >> 1) & 1;
  config.utf8_strict = (mode >> 2) & 1;
  if (mode & 8) config.nesting_limit = 1 + (knob & 7);
  if (mode & 16) config.data_limit = 1 + (knob & 31);
  if (mode & 32) config.initial_buffer_size = 1 + (knob >> 5);

  Checker proto;
  proto.strict_utf8 = config.utf8_strict != 0;
  if (mode & 64) proto.refuse_at = 1 + (knob & 15);

  const Run whole = Parse(config, proto, body, n, 0);
  if (whole.result == 0 && whole.processed != n) Fail("success without taking every byte");
  if (whole.result != 0 && whole.processed >= n) Fail("stop offset beyond the body");
  const size_t chunk = 1 + knob % 7;
  if (!Same(whole, Parse(config, proto, body, n, chunk))) Fail("chunked feed differs");
  if (!Same(whole, Parse(config, proto, body, n, 1))) Fail("byte-wise feed differs");

  CompareVerdictWithNlohmann(body, n);
  return 0;
}
