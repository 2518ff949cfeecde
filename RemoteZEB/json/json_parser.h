// SPDX-License-Identifier: MIT
// Streaming JSON parser for request bodies.
//
// The parser builds no tree. It checks the body against the JSON grammar byte by byte and reports each
// syntactic event to a callback (the route's "checker") the moment it is known. The checker fills a small
// per-request record and may stop the parse by returning non-zero; that value comes back unchanged from the
// feed call. Checkers use negative values so they never collide with the JSONERR_* codes below.
//
// Grammar: RFC 8259 with these restrictions:
//   - the top-level value must be an object or an array;
//   - after the top-level value only white space may follow;
//   - with nothing open (before the top-level value or after it), "}" and "]" give JSONERR_STACK_EMPTY and
//     "," gives JSONERR_COMMA_OUTSIDE; any other non-blank byte gives JSONERR_UNEXPECTED;
//   - a number whose integer part is a single 0 takes no exponent directly ("0e1" is refused, "0.0e1" is
//     accepted);
//   - white space is space, tab, line feed and carriage return only;
//   - comments ("/* ... */" and "# ... end of line") are accepted only when the configuration enables them;
//   - UTF-8 is checked for structure only (a lead byte, then as many continuation bytes as it announces,
//     sequences of up to six bytes); the configuration can make it strict (no over-long forms, no encoded
//     surrogates, nothing above U+10FFFF).
//
// Events and their data (valid only during the callback):
//   JSONEV_ARRAY_OPEN/OBJECT_OPEN/ARRAY_CLOSE/OBJECT_CLOSE: null pointer, length 0.
//   JSONEV_INT, JSONEV_REAL: the number's text as written.
//   JSONEV_STRING, JSONEV_KEY: the decoded text. It is NUL-terminated, but may itself contain a NUL byte
//     (from "\u0000"): the length is authoritative, and a checker that treats the text as a C string sees it
//     end at the first NUL.
//   JSONEV_TRUE/FALSE/NULL: an empty NUL-terminated text, length 0.
// A number or literal is reported when the following ",", "}" or "]" (or a comment start) arrives, not when
// its last character is read: only then is it known to be complete.
//
// The parser record is owned by the caller (usually on the handler's stack), lives for one request, and is
// used on one thread. No function throws. After any non-zero result the record is only good for
// json_parser_free (further feeds return the same result again).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <string_view>
extern "C" {
#endif

enum {
  JSONEV_NONE = 0,  // never delivered
  JSONEV_ARRAY_OPEN = 1,
  JSONEV_OBJECT_OPEN = 2,
  JSONEV_ARRAY_CLOSE = 3,
  JSONEV_OBJECT_CLOSE = 4,
  JSONEV_INT = 5,
  JSONEV_REAL = 6,
  JSONEV_STRING = 7,
  JSONEV_KEY = 8,
  JSONEV_TRUE = 9,
  JSONEV_FALSE = 10,
  JSONEV_NULL = 11,
};

enum {
  JSONERR_NO_MEMORY = 1,              // an allocation failed
  JSONERR_BAD_BYTE = 2,               // a control byte other than tab, line feed, carriage return
  JSONERR_STACK_EMPTY = 3,            // "}" or "]" with nothing open
  JSONERR_STACK_MISMATCH = 4,         // "}" closing an array or "]" closing an object
  JSONERR_TOO_DEEP = 5,               // nesting beyond the nesting limit
  JSONERR_TOO_LONG = 6,               // a value beyond the data limit
  JSONERR_COMMENT = 7,                // a comment start while that comment style is off
  JSONERR_UNEXPECTED = 8,             // a byte the grammar does not allow here
  JSONERR_LOW_SURROGATE_MISSING = 9,  // high-surrogate escape followed by an escape that is no low one
  JSONERR_LOW_SURROGATE_ALONE = 10,   // low-surrogate escape without a high one before it
  JSONERR_COMMA_OUTSIDE = 11,         // a comma with no object or array open
  JSONERR_UTF8 = 13,                  // malformed UTF-8 (value 12 is not used)
};

// Returns 0 to go on; any other value stops the parse and is returned by the feed call. The callback must
// not use the parser record it is called from.
typedef int (*json_parser_callback)(void* userdata, int type, const char* data, unsigned int length);

// Every field 0 (or null) means its default. The server passes no configuration at all.
typedef struct json_parser_config {
  uint32_t initial_buffer_size;  // starting size of the value buffer in bytes; default 4096
  uint32_t nesting_limit;        // maximum depth of open containers, also the stack's starting size;
                                 // default: no limit, the stack starts at 256 entries and grows
  uint32_t data_limit;           // maximum size of the value buffer in bytes, its terminating NUL
                                 // included, so a value holds at most data_limit - 1 bytes; default none
  uint32_t block_comments;       // non-zero accepts "/* ... */" wherever white space may stand
  uint32_t hash_comments;        // non-zero accepts "# ... end of line" wherever white space may stand
  // Replace the zero-filling allocation, the reallocation and the release of the stack and the buffer.
  // Give them as a set: memory from one allocator must not be released by another.
  void* (*alloc_fn)(size_t count, size_t size);
  void* (*realloc_fn)(void* ptr, size_t size);
  void (*free_fn)(void* ptr);
  uint32_t utf8_strict;  // non-zero refuses over-long forms, encoded surrogates and code points above
                         // U+10FFFF; 0 checks the structure only (sequences of up to six bytes)
} json_parser_config;

typedef struct json_parser_state {
  json_parser_config config;  // copy, defaults resolved
  json_parser_callback callback;
  void* userdata;
  uint8_t* stack;  // one byte per open container: 0 array, 1 object
  uint32_t stack_size;
  uint32_t depth;
  char* buffer;  // the value being read, NUL-terminated when reported
  uint32_t buffer_size;
  uint32_t buffer_len;
  uint8_t state;
  uint8_t saved_state;              // where a comment returns to
  uint8_t string_is_key;            // the string being read was opened where a key belongs
  uint8_t utf8_pending;             // continuation bytes still expected
  uint8_t utf8_lo, utf8_hi;         // range allowed for the next continuation byte
  uint8_t pending_type;             // number or literal read completely but not yet reported
  uint16_t pending_high_surrogate;  // a \uD800-\uDBFF escape waiting for its low half
  uint32_t escape_value;            // hex digits of the \u escape being read
  int error;                        // first non-zero result; sticky
} json_parser_state;

// Clears the record, copies the configuration (null for all defaults) and allocates the nesting stack and
// the value buffer. Returns 0, or JSONERR_NO_MEMORY with nothing left allocated (json_parser_free is still
// safe to call).
int json_parser_init(json_parser_state* parser, const json_parser_config* config,
                     json_parser_callback callback, void* userdata);

// Feeds bytes in order. Returns 0 when all were taken, otherwise the first error or non-zero callback result.
// When processed is not null it receives the number of bytes taken before the stop: the offset of the byte
// that caused it, or length on success.
int json_parser_string(json_parser_state* parser, const char* bytes, size_t length, size_t* processed);

// Feeds one byte; same result as json_parser_string.
int json_parser_char(json_parser_state* parser, unsigned char byte);

// Non-zero when a complete top-level object or array has been read, nothing is open and no error occurred
// (an unterminated block comment after the value counts as incomplete; a "#" comment running to the end of
// the input does not).
int json_parser_is_done(const json_parser_state* parser);

// Releases the stack and the buffer and clears their pointers. Returns 0. Safe to call twice, and after a
// failed json_parser_init.
int json_parser_free(json_parser_state* parser);

#ifdef __cplusplus
}  // extern "C"

namespace rzeb::json {

// An event's data as a view of its whole length (a decoded string may hold a NUL); empty for events
// without data.
inline std::string_view event_text(const char* data, unsigned int length) noexcept {
  return data != nullptr ? std::string_view(data, length) : std::string_view();
}

// Owns a parser record and releases it on every path out of the scope that holds it.
class JsonParser {
 public:
  JsonParser() noexcept : state_{} {}
  ~JsonParser() { json_parser_free(&state_); }
  JsonParser(const JsonParser&) = delete;
  JsonParser& operator=(const JsonParser&) = delete;

  int init(const json_parser_config* config, json_parser_callback callback, void* userdata) noexcept {
    return json_parser_init(&state_, config, callback, userdata);
  }
  int feed(std::string_view bytes, size_t* processed = nullptr) noexcept {
    return json_parser_string(&state_, bytes.data(), bytes.size(), processed);
  }
  bool done() const noexcept { return json_parser_is_done(&state_) != 0; }
  json_parser_state* get() noexcept { return &state_; }

 private:
  json_parser_state state_;
};

// How a request body fared against a route's checker.
enum class BodyVerdict {
  kAccepted,     // a complete object or array, every event accepted: act on the checker record
  kStartFailed,  // the parser could not be started (no memory): answer 500 with UNKNOWN_ERROR
  kRejected,     // not JSON, or refused by the checker: answer 400
  kIncomplete,   // JSON so far, but no complete top-level value (empty or cut-off body): answer 400
};

struct BodyResult {
  BodyVerdict verdict;
  int parse_result;  // result of the feed: 0, a JSONERR_* code or the checker's own value
  int done;          // json_parser_is_done after the feed (0 unless the feed returned 0)
  size_t processed;  // bytes taken before a stop; the body's length when parse_result is 0

  bool accepted() const noexcept { return verdict == BodyVerdict::kAccepted; }
  explicit operator bool() const noexcept { return accepted(); }
};

// The checker contract for every handler that takes a JSON body, in one call:
//
//   GpioBody record{};                      // fresh record, every field at its start value
//   auto r = rzeb::json::parse_body(req.body, gpio_checker_callback, &record);
//   switch (r.verdict) {
//     case BodyVerdict::kStartFailed: ...500 with the route's UNKNOWN_ERROR envelope...
//     case BodyVerdict::kRejected:    ...log r.parse_result if the route does, 400...
//     case BodyVerdict::kIncomplete:  ...log r.done if the route does, 400...
//     case BodyVerdict::kAccepted:    ...only now act on the record...
//   }
//
// It starts a parser with the checker and its record (no configuration unless one is given), feeds the whole
// body in one call, asks whether the body is complete, and releases the parser before returning, whatever
// happened. The checker sees the events while parse_body runs; the record must outlive the call only.
BodyResult parse_body(std::string_view body, json_parser_callback checker, void* record,
                      const json_parser_config* config = nullptr) noexcept;

}  // namespace rzeb::json
#endif
