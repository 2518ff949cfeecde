// SPDX-License-Identifier: MIT
#include "json/json_parser.h"

#include <stdlib.h>
#include <string.h>

#include <array>

namespace {

// States of the grammar automaton.
enum State : uint8_t {
  kStart,          // nothing read yet but white space
  kAfterValue,     // a value ended; a comma or a closer may follow
  kObjectStart,    // after "{": a key or "}"
  kKeyExpected,    // after a comma inside an object
  kColonExpected,  // after a key
  kValueExpected,  // after a colon, or after a comma inside an array
  kArrayStart,     // after "[": a value or "]"
  kString,
  kEscape,
  kHex1,
  kHex2,
  kHex3,
  kHex4,
  kMinus,
  kZero,
  kInteger,
  kFractionStart,
  kFraction,
  kExponentStart,
  kExponentSign,
  kExponent,
  kTrueR,  // each literal state names the letter it waits for
  kTrueU,
  kTrueE,
  kFalseA,
  kFalseL,
  kFalseS,
  kFalseE,
  kNullU,
  kNullL1,
  kNullL2,
  kCommentSlash,  // "/" read, "*" must follow
  kCommentBody,
  kCommentStar,  // "*" read inside a block comment
  kHashComment,
  kLowBackslash,  // a high surrogate was read; its low half must follow as "\u...."
  kLowU,
  kStateCount
};
static_assert(kStateCount == 37);
static_assert(kStateCount < 64, "states must fit the table entry's low six bits");

// Character classes of the bytes 0x00-0x7F; every byte of a multi-byte UTF-8 character is kClsOther.
enum CharClass : uint8_t {
  kClsSpace,
  kClsLineFeed,
  kClsTabCr,
  kClsLBrace,
  kClsRBrace,
  kClsLBracket,
  kClsRBracket,
  kClsColon,
  kClsComma,
  kClsQuote,
  kClsBackslash,
  kClsSlash,
  kClsPlus,
  kClsMinus,
  kClsDot,
  kClsZero,
  kClsDigit,
  kClsLowerA,
  kClsLowerB,
  kClsLowerC,
  kClsLowerD,
  kClsLowerE,
  kClsLowerF,
  kClsLowerL,
  kClsLowerN,
  kClsLowerR,
  kClsLowerS,
  kClsLowerT,
  kClsLowerU,
  kClsUpperHex,  // A-D and F
  kClsUpperE,
  kClsOther,
  kClsStar,
  kClsHash,
  kClassCount,
  kClsBad = kClassCount  // control bytes other than tab, line feed, carriage return
};
static_assert(kClassCount == 34);

// Transitions that need more than "go to a state, maybe keeping the byte".
enum Action : uint8_t {
  kActUnexpected,
  kActObjectOpen,
  kActArrayOpen,
  kActObjectClose,
  kActArrayClose,
  kActComma,
  kActKeyStart,  // the quote opening a key
  kActStringEnd,
  kActEscape,     // b, f, n, r, t after a backslash
  kActHexDigit,   // a digit of a \u escape
  kActNumberEnd,  // white space after a complete number
  kActLiteralEnd,
  kActBlockComment,
  kActHashComment,
  kActCommentEnd,
};

// A table entry is a next state (low six bits) with kKeep set when the byte goes into the value buffer,
// or an action with kAct set. Plain entries are the common case and stay out of the action switch.
constexpr uint8_t kKeep = 0x40;
constexpr uint8_t kAct = 0x80;

constexpr uint8_t Go(State s) { return s; }
constexpr uint8_t Keep(State s) { return static_cast<uint8_t>(s | kKeep); }
constexpr uint8_t Do(Action a) { return static_cast<uint8_t>(a | kAct); }

using Transitions = std::array<std::array<uint8_t, kClassCount>, kStateCount>;

constexpr Transitions BuildTransitions() {
  Transitions t{};
  for (auto& row : t) row.fill(Do(kActUnexpected));
  auto set = [&t](State s, CharClass c, uint8_t e) { t[s][c] = e; };
  auto all = [&t](State s, uint8_t e) { t[s].fill(e); };
  auto blank = [&](State s, uint8_t e) {
    set(s, kClsSpace, e);
    set(s, kClsLineFeed, e);
    set(s, kClsTabCr, e);
  };
  // Comments may stand wherever white space may.
  auto blank_or_comment = [&](State s) {
    blank(s, Go(s));
    set(s, kClsSlash, Do(kActBlockComment));
    set(s, kClsHash, Do(kActHashComment));
  };
  auto digits = [&](State s, uint8_t e) {
    set(s, kClsZero, e);
    set(s, kClsDigit, e);
  };
  auto value_start = [&](State s) {
    set(s, kClsLBrace, Do(kActObjectOpen));
    set(s, kClsLBracket, Do(kActArrayOpen));
    set(s, kClsQuote, Go(kString));
    set(s, kClsMinus, Keep(kMinus));
    set(s, kClsZero, Keep(kZero));
    set(s, kClsDigit, Keep(kInteger));
    set(s, kClsLowerT, Go(kTrueR));
    set(s, kClsLowerF, Go(kFalseA));
    set(s, kClsLowerN, Go(kNullU));
  };
  // What may follow a value. The closers run the pop even where the kind cannot match, so that "]" after
  // "{" is reported as the mismatch it is.
  auto closers = [&](State s) {
    set(s, kClsRBrace, Do(kActObjectClose));
    set(s, kClsRBracket, Do(kActArrayClose));
  };
  auto value_end = [&](State s) {
    closers(s);
    set(s, kClsComma, Do(kActComma));
  };
  // A complete number ends at white space, a comma, a closer or a comment.
  auto number_end = [&](State s) {
    value_end(s);
    blank(s, Do(kActNumberEnd));
    set(s, kClsSlash, Do(kActBlockComment));
    set(s, kClsHash, Do(kActHashComment));
  };

  // Only a container may open the document. Closers and commas with nothing open get their own errors
  // from the actions.
  blank_or_comment(kStart);
  set(kStart, kClsLBrace, Do(kActObjectOpen));
  set(kStart, kClsLBracket, Do(kActArrayOpen));
  value_end(kStart);

  blank_or_comment(kAfterValue);
  value_end(kAfterValue);

  // Whether a string is a key is known only where its quote opens it: here, and nowhere else.
  blank_or_comment(kObjectStart);
  set(kObjectStart, kClsQuote, Do(kActKeyStart));
  closers(kObjectStart);

  blank_or_comment(kKeyExpected);
  set(kKeyExpected, kClsQuote, Do(kActKeyStart));

  blank_or_comment(kColonExpected);
  set(kColonExpected, kClsColon, Go(kValueExpected));

  blank_or_comment(kValueExpected);
  value_start(kValueExpected);

  blank_or_comment(kArrayStart);
  value_start(kArrayStart);
  closers(kArrayStart);

  all(kString, Keep(kString));
  set(kString, kClsQuote, Do(kActStringEnd));
  set(kString, kClsBackslash, Go(kEscape));
  set(kString, kClsLineFeed, Do(kActUnexpected));
  set(kString, kClsTabCr, Do(kActUnexpected));

  set(kEscape, kClsQuote, Keep(kString));
  set(kEscape, kClsBackslash, Keep(kString));
  set(kEscape, kClsSlash, Keep(kString));
  for (CharClass c : {kClsLowerB, kClsLowerF, kClsLowerN, kClsLowerR, kClsLowerT})
    set(kEscape, c, Do(kActEscape));
  set(kEscape, kClsLowerU, Go(kHex1));

  for (State s : {kHex1, kHex2, kHex3, kHex4}) {
    for (CharClass c : {kClsZero, kClsDigit, kClsLowerA, kClsLowerB, kClsLowerC, kClsLowerD, kClsLowerE,
                        kClsLowerF, kClsUpperHex, kClsUpperE}) {
      set(s, c, Do(kActHexDigit));
    }
  }
  set(kLowBackslash, kClsBackslash, Go(kLowU));
  set(kLowU, kClsLowerU, Go(kHex1));

  set(kMinus, kClsZero, Keep(kZero));
  set(kMinus, kClsDigit, Keep(kInteger));

  // No exponent straight after a lone zero: "0e1" is refused, "0.0e1" is not.
  number_end(kZero);
  set(kZero, kClsDot, Keep(kFractionStart));

  number_end(kInteger);
  digits(kInteger, Keep(kInteger));
  set(kInteger, kClsDot, Keep(kFractionStart));
  set(kInteger, kClsLowerE, Keep(kExponentStart));
  set(kInteger, kClsUpperE, Keep(kExponentStart));

  digits(kFractionStart, Keep(kFraction));

  number_end(kFraction);
  digits(kFraction, Keep(kFraction));
  set(kFraction, kClsLowerE, Keep(kExponentStart));
  set(kFraction, kClsUpperE, Keep(kExponentStart));

  digits(kExponentStart, Keep(kExponent));
  set(kExponentStart, kClsPlus, Keep(kExponentSign));
  set(kExponentStart, kClsMinus, Keep(kExponentSign));

  digits(kExponentSign, Keep(kExponent));

  number_end(kExponent);
  digits(kExponent, Keep(kExponent));

  set(kTrueR, kClsLowerR, Go(kTrueU));
  set(kTrueU, kClsLowerU, Go(kTrueE));
  set(kTrueE, kClsLowerE, Do(kActLiteralEnd));
  set(kFalseA, kClsLowerA, Go(kFalseL));
  set(kFalseL, kClsLowerL, Go(kFalseS));
  set(kFalseS, kClsLowerS, Go(kFalseE));
  set(kFalseE, kClsLowerE, Do(kActLiteralEnd));
  set(kNullU, kClsLowerU, Go(kNullL1));
  set(kNullL1, kClsLowerL, Go(kNullL2));
  set(kNullL2, kClsLowerL, Do(kActLiteralEnd));

  set(kCommentSlash, kClsStar, Go(kCommentBody));
  all(kCommentBody, Go(kCommentBody));
  set(kCommentBody, kClsStar, Go(kCommentStar));
  all(kCommentStar, Go(kCommentBody));
  set(kCommentStar, kClsStar, Go(kCommentStar));
  set(kCommentStar, kClsSlash, Do(kActCommentEnd));
  all(kHashComment, Go(kHashComment));
  set(kHashComment, kClsLineFeed, Do(kActCommentEnd));
  return t;
}

constexpr std::array<uint8_t, 128> BuildClasses() {
  std::array<uint8_t, 128> c{};
  for (int i = 0; i < 128; ++i) c[i] = i < 0x20 ? kClsBad : kClsOther;
  c[' '] = kClsSpace;
  c['\n'] = kClsLineFeed;
  c['\t'] = kClsTabCr;
  c['\r'] = kClsTabCr;
  c['{'] = kClsLBrace;
  c['}'] = kClsRBrace;
  c['['] = kClsLBracket;
  c[']'] = kClsRBracket;
  c[':'] = kClsColon;
  c[','] = kClsComma;
  c['"'] = kClsQuote;
  c['\\'] = kClsBackslash;
  c['/'] = kClsSlash;
  c['+'] = kClsPlus;
  c['-'] = kClsMinus;
  c['.'] = kClsDot;
  c['0'] = kClsZero;
  for (int d = '1'; d <= '9'; ++d) c[d] = kClsDigit;
  c['a'] = kClsLowerA;
  c['b'] = kClsLowerB;
  c['c'] = kClsLowerC;
  c['d'] = kClsLowerD;
  c['e'] = kClsLowerE;
  c['f'] = kClsLowerF;
  c['l'] = kClsLowerL;
  c['n'] = kClsLowerN;
  c['r'] = kClsLowerR;
  c['s'] = kClsLowerS;
  c['t'] = kClsLowerT;
  c['u'] = kClsLowerU;
  for (int u = 'A'; u <= 'D'; ++u) c[u] = kClsUpperHex;
  c['F'] = kClsUpperHex;
  c['E'] = kClsUpperE;
  c['*'] = kClsStar;
  c['#'] = kClsHash;
  return c;
}

// What a byte >= 0x80 means when no continuation byte is pending: how many continuation bytes follow
// (0 = it cannot start a character) and the range allowed for the first of them. The narrowed first
// ranges exclude over-long forms (E0, F0), encoded surrogates (ED) and code points above U+10FFFF (F4).
struct Lead {
  uint8_t count, lo, hi;
};
using LeadTable = std::array<Lead, 256>;

constexpr LeadTable BuildLeads(bool structure_only) {
  LeadTable t{};
  for (int b = 0x80; b < 0x100; ++b) {
    Lead& l = t[b];
    l = {0, 0x80, 0xBF};
    if (structure_only) {
      if (b >= 0xC0 && b <= 0xDF) l.count = 1;
      if (b >= 0xE0 && b <= 0xEF) l.count = 2;
      if (b >= 0xF0 && b <= 0xF7) l.count = 3;
      if (b >= 0xF8 && b <= 0xFB) l.count = 4;
      if (b >= 0xFC && b <= 0xFD) l.count = 5;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) l.count = 1;
    if (b >= 0xE0 && b <= 0xEF) l.count = 2;
    if (b >= 0xF0 && b <= 0xF4) l.count = 3;
    if (b == 0xE0) l.lo = 0xA0;
    if (b == 0xED) l.hi = 0x9F;
    if (b == 0xF0) l.lo = 0x90;
    if (b == 0xF4) l.hi = 0x8F;
  }
  return t;
}

// Bytes that a string takes as they are, without looking at the automaton: printable ASCII other than
// the quote and the backslash.
constexpr std::array<bool, 256> BuildPlain() {
  std::array<bool, 256> p{};
  for (int b = 0x20; b < 0x80; ++b) p[b] = b != '"' && b != '\\';
  return p;
}

constexpr std::array<char, 128> BuildEscapes() {
  std::array<char, 128> e{};
  e['b'] = '\b';
  e['f'] = '\f';
  e['n'] = '\n';
  e['r'] = '\r';
  e['t'] = '\t';
  return e;
}

constexpr Transitions kTransitions = BuildTransitions();
constexpr std::array<uint8_t, 128> kClasses = BuildClasses();
constexpr LeadTable kStrictLeads = BuildLeads(false);
constexpr LeadTable kStructureLeads = BuildLeads(true);
constexpr std::array<bool, 256> kPlain = BuildPlain();
constexpr std::array<char, 128> kEscapes = BuildEscapes();

constexpr uint32_t kDefaultBufferSize = 4096;
constexpr uint32_t kDefaultStackSize = 256;
constexpr uint8_t kArray = 0;
constexpr uint8_t kObject = 1;

inline bool IsNumberEnd(uint8_t s) { return s == kZero || s == kInteger || s == kFraction || s == kExponent; }
inline uint8_t NumberEvent(uint8_t s) { return (s == kZero || s == kInteger) ? JSONEV_INT : JSONEV_REAL; }

void* Allocate(const json_parser_config& c, size_t n) { return c.alloc_fn ? c.alloc_fn(n, 1) : calloc(n, 1); }
void* Reallocate(const json_parser_config& c, void* p, size_t n) {
  return c.realloc_fn ? c.realloc_fn(p, n) : realloc(p, n);
}
void Release(const json_parser_config& c, void* p) {
  if (p == nullptr) return;
  if (c.free_fn) {
    c.free_fn(p);
  } else {
    free(p);
  }
}

// Makes the buffer hold at least `need` bytes (the value and its NUL), doubling as it goes.
int GrowBuffer(json_parser_state* st, uint64_t need) {
  const uint64_t limit = st->config.data_limit ? st->config.data_limit : UINT32_MAX;
  if (need > limit) return JSONERR_TOO_LONG;
  uint64_t size = st->buffer_size ? st->buffer_size : 1;
  while (size < need) size *= 2;
  if (size > limit) size = limit;
  void* grown = Reallocate(st->config, st->buffer, static_cast<size_t>(size));
  if (grown == nullptr) return JSONERR_NO_MEMORY;
  st->buffer = static_cast<char*>(grown);
  st->buffer_size = static_cast<uint32_t>(size);
  return 0;
}

int Push(json_parser_state* st, uint8_t kind) {
  if (st->config.nesting_limit && st->depth >= st->config.nesting_limit) return JSONERR_TOO_DEEP;
  if (st->depth == st->stack_size) {
    if (st->stack_size == UINT32_MAX) return JSONERR_TOO_DEEP;
    uint64_t size = static_cast<uint64_t>(st->stack_size) * 2;
    if (size > UINT32_MAX) size = UINT32_MAX;
    void* grown = Reallocate(st->config, st->stack, static_cast<size_t>(size));
    if (grown == nullptr) return JSONERR_NO_MEMORY;
    st->stack = static_cast<uint8_t*>(grown);
    st->stack_size = static_cast<uint32_t>(size);
  }
  st->stack[st->depth++] = kind;
  return 0;
}

int Feed(json_parser_state* st, const uint8_t* p, size_t n, size_t* processed) {
  if (st->error == 0 && (st->stack == nullptr || st->buffer == nullptr)) st->error = JSONERR_NO_MEMORY;
  if (st->error != 0) {
    if (processed) *processed = 0;
    return st->error;
  }

  // The hot fields live in locals: stores through the char buffer could otherwise alias them and force
  // reloads on every byte. They go back into the record on the way out.
  uint8_t state = st->state;
  uint32_t len = st->buffer_len;
  char* buf = st->buffer;
  uint32_t cap = st->buffer_size;
  const LeadTable& leads = st->config.utf8_strict ? kStrictLeads : kStructureLeads;
  const json_parser_callback callback = st->callback;
  void* const userdata = st->userdata;

  auto report = [&](int type, const char* data, uint32_t length) -> int {
    return callback ? callback(userdata, type, data, length) : 0;
  };
  // Ensures room for `extra` more bytes plus the NUL.
  auto reserve = [&](uint32_t extra) -> int {
    if (static_cast<uint64_t>(len) + extra < cap) return 0;
    const int r = GrowBuffer(st, static_cast<uint64_t>(len) + extra + 1);
    buf = st->buffer;
    cap = st->buffer_size;
    return r;
  };
  // Reports a number or literal that was waiting for its delimiter, and empties the buffer.
  auto flush_pending = [&]() -> int {
    if (st->pending_type == JSONEV_NONE) return 0;
    const int type = st->pending_type;
    st->pending_type = JSONEV_NONE;
    buf[len] = '\0';
    const int r = report(type, buf, len);
    len = 0;
    return r;
  };

  size_t i = 0;
  int rc = 0;
  while (i < n) {
    // Most of a body is string content: copy runs of plain ASCII in one go.
    if (state == kString && st->utf8_pending == 0 && kPlain[p[i]]) {
      size_t end = i + 1;
      while (end < n && kPlain[p[end]]) ++end;
      size_t run = end - i;
      const size_t room = cap - 1 - len;
      // When the buffer cannot grow enough, take what fits; the byte-wise path below then stops at the
      // exact byte that overflows.
      if (run > room && (run > UINT32_MAX || reserve(static_cast<uint32_t>(run)) != 0)) run = cap - 1 - len;
      memcpy(buf + len, p + i, run);
      len += static_cast<uint32_t>(run);
      i += run;
      if (i == n) break;
    }

    const uint8_t byte = p[i];
    uint8_t cls;
    if (st->utf8_pending != 0) {
      if (byte < st->utf8_lo || byte > st->utf8_hi) {
        rc = JSONERR_UTF8;
        break;
      }
      --st->utf8_pending;
      st->utf8_lo = 0x80;
      st->utf8_hi = 0xBF;
      cls = kClsOther;
    } else if (byte < 0x80) {
      cls = kClasses[byte];
      if (cls == kClsBad) {
        rc = JSONERR_BAD_BYTE;
        break;
      }
    } else {
      const Lead& lead = leads[byte];
      if (lead.count == 0) {
        rc = JSONERR_UTF8;
        break;
      }
      st->utf8_pending = lead.count;
      st->utf8_lo = lead.lo;
      st->utf8_hi = lead.hi;
      cls = kClsOther;
    }

    const uint8_t entry = kTransitions[state][cls];
    if ((entry & kAct) == 0) {
      if (entry & kKeep) {
        if (len + 1 >= cap && (rc = reserve(1)) != 0) break;
        buf[len++] = static_cast<char>(byte);
      }
      state = entry & 0x3F;
      ++i;
      continue;
    }

    switch (static_cast<Action>(entry & ~kAct)) {
      case kActUnexpected:
        rc = JSONERR_UNEXPECTED;
        break;

      case kActObjectOpen:
      case kActArrayOpen: {
        const bool object = (entry & ~kAct) == kActObjectOpen;
        if ((rc = Push(st, object ? kObject : kArray)) != 0) break;
        rc = report(object ? JSONEV_OBJECT_OPEN : JSONEV_ARRAY_OPEN, nullptr, 0);
        state = object ? kObjectStart : kArrayStart;
        break;
      }

      case kActObjectClose:
      case kActArrayClose: {
        const bool object = (entry & ~kAct) == kActObjectClose;
        if (IsNumberEnd(state)) st->pending_type = NumberEvent(state);
        if ((rc = flush_pending()) != 0) break;
        if (st->depth == 0) {
          rc = JSONERR_STACK_EMPTY;
          break;
        }
        if (st->stack[st->depth - 1] != (object ? kObject : kArray)) {
          rc = JSONERR_STACK_MISMATCH;
          break;
        }
        --st->depth;
        rc = report(object ? JSONEV_OBJECT_CLOSE : JSONEV_ARRAY_CLOSE, nullptr, 0);
        state = kAfterValue;
        break;
      }

      case kActComma:
        if (IsNumberEnd(state)) st->pending_type = NumberEvent(state);
        if ((rc = flush_pending()) != 0) break;
        if (st->depth == 0) {
          rc = JSONERR_COMMA_OUTSIDE;
          break;
        }
        state = st->stack[st->depth - 1] == kObject ? kKeyExpected : kValueExpected;
        break;

      case kActKeyStart:
        st->string_is_key = 1;
        state = kString;
        break;

      case kActStringEnd: {
        buf[len] = '\0';
        const bool key = st->string_is_key != 0;
        st->string_is_key = 0;
        rc = report(key ? JSONEV_KEY : JSONEV_STRING, buf, len);
        len = 0;
        state = key ? kColonExpected : kAfterValue;
        break;
      }

      case kActEscape:
        if (len + 1 >= cap && (rc = reserve(1)) != 0) break;
        buf[len++] = kEscapes[byte];
        state = kString;
        break;

      case kActHexDigit: {
        const uint32_t digit = byte <= '9' ? byte - '0' : (byte | 0x20) - 'a' + 10;
        st->escape_value = state == kHex1 ? digit : (st->escape_value << 4) | digit;
        if (state != kHex4) {
          ++state;
          break;
        }
        uint32_t cp = st->escape_value;
        const bool high = cp >= 0xD800 && cp <= 0xDBFF;
        const bool low = cp >= 0xDC00 && cp <= 0xDFFF;
        if (st->pending_high_surrogate != 0) {
          if (!low) {
            rc = JSONERR_LOW_SURROGATE_MISSING;
            break;
          }
          cp = 0x10000 + ((static_cast<uint32_t>(st->pending_high_surrogate) - 0xD800) << 10) + (cp - 0xDC00);
          st->pending_high_surrogate = 0;
        } else if (high) {
          st->pending_high_surrogate = static_cast<uint16_t>(cp);
          state = kLowBackslash;
          break;
        } else if (low) {
          rc = JSONERR_LOW_SURROGATE_ALONE;
          break;
        }
        const uint32_t width = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if ((rc = reserve(width)) != 0) break;
        if (cp < 0x80) {
          buf[len++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
          buf[len++] = static_cast<char>(0xC0 | (cp >> 6));
          buf[len++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
          buf[len++] = static_cast<char>(0xE0 | (cp >> 12));
          buf[len++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          buf[len++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          buf[len++] = static_cast<char>(0xF0 | (cp >> 18));
          buf[len++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
          buf[len++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          buf[len++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        state = kString;
        break;
      }

      case kActNumberEnd:
        st->pending_type = NumberEvent(state);
        state = kAfterValue;
        break;

      case kActLiteralEnd:
        st->pending_type = state == kTrueE ? JSONEV_TRUE : state == kFalseE ? JSONEV_FALSE : JSONEV_NULL;
        state = kAfterValue;
        break;

      case kActBlockComment:
      case kActHashComment: {
        const bool block = (entry & ~kAct) == kActBlockComment;
        if (!(block ? st->config.block_comments : st->config.hash_comments)) {
          rc = JSONERR_COMMENT;
          break;
        }
        if (IsNumberEnd(state)) {
          st->pending_type = NumberEvent(state);
          state = kAfterValue;
        }
        if ((rc = flush_pending()) != 0) break;
        st->saved_state = state;
        state = block ? kCommentSlash : kHashComment;
        break;
      }

      case kActCommentEnd:
        state = st->saved_state;
        break;
    }
    if (rc != 0) break;
    ++i;
  }

  st->state = state;
  st->buffer_len = len;
  st->error = rc;
  if (processed) *processed = i;
  return rc;
}

}  // namespace

extern "C" {

int json_parser_init(json_parser_state* st, const json_parser_config* config, json_parser_callback callback,
                     void* userdata) {
  memset(st, 0, sizeof(*st));
  if (config) st->config = *config;
  st->callback = callback;
  st->userdata = userdata;
  st->state = kStart;

  const json_parser_config& c = st->config;
  st->stack_size = c.nesting_limit ? c.nesting_limit : kDefaultStackSize;
  st->buffer_size = c.initial_buffer_size ? c.initial_buffer_size : kDefaultBufferSize;
  if (c.data_limit && st->buffer_size > c.data_limit) st->buffer_size = c.data_limit;

  st->stack = static_cast<uint8_t*>(Allocate(c, st->stack_size));
  st->buffer = static_cast<char*>(Allocate(c, st->buffer_size));
  if (st->stack == nullptr || st->buffer == nullptr) {
    json_parser_free(st);
    return JSONERR_NO_MEMORY;
  }
  return 0;
}

int json_parser_string(json_parser_state* st, const char* bytes, size_t length, size_t* processed) {
  return Feed(st, reinterpret_cast<const uint8_t*>(bytes), length, processed);
}

int json_parser_char(json_parser_state* st, unsigned char byte) { return Feed(st, &byte, 1, nullptr); }

int json_parser_is_done(const json_parser_state* st) {
  if (st->error != 0 || st->stack == nullptr || st->depth != 0) return 0;
  // A "#" comment runs to the end of the line, and the end of the body ends the line as well; an open
  // block comment leaves the body unfinished.
  return st->state == kAfterValue || (st->state == kHashComment && st->saved_state == kAfterValue);
}

int json_parser_free(json_parser_state* st) {
  Release(st->config, st->stack);
  Release(st->config, st->buffer);
  st->stack = nullptr;
  st->buffer = nullptr;
  st->stack_size = 0;
  st->buffer_size = 0;
  st->buffer_len = 0;
  st->depth = 0;
  return 0;
}

}  // extern "C"

namespace rzeb::json {

BodyResult parse_body(std::string_view body, json_parser_callback checker, void* record,
                      const json_parser_config* config) noexcept {
  BodyResult result{BodyVerdict::kStartFailed, 0, 0, 0};
  JsonParser parser;
  if ((result.parse_result = parser.init(config, checker, record)) != 0) return result;
  result.parse_result = parser.feed(body, &result.processed);
  if (result.parse_result != 0) {
    result.verdict = BodyVerdict::kRejected;
    return result;
  }
  result.done = parser.done() ? 1 : 0;
  result.verdict = result.done ? BodyVerdict::kAccepted : BodyVerdict::kIncomplete;
  return result;
}

}  // namespace rzeb::json
