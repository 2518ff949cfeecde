// SPDX-License-Identifier: MIT
#include "json/json_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_literals;
using rzeb::json::BodyVerdict;
using rzeb::json::parse_body;

namespace {

// Records events as compact tokens ("{", "k:name", "i:12", "true" ...) and checks the data contract of
// every event on the way: containers carry no data, texts are NUL-terminated at their length, literals
// carry an empty text.
struct Recorder {
  std::string events;
  std::string contract_violations;
  // Together these three let a test play a checker that refuses one particular event.
  int stop_on_type = 0;      // when set: return stop_result on the first event of this type ...
  std::string stop_on_text;  // ... whose text is this
  int stop_result = 0;
  int calls_after_stop = 0;
  bool stopped = false;

  // Writes bytes outside printable ASCII as \xNN, so that expected events can be plain text. The
  // unsigned cast matters where char is signed: 0xC3 would otherwise be widened to a negative int
  // and print as FFFFFFC3.
  static std::string Printable(const char* data, unsigned length) {
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(data[i]);
      if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
      } else {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
      }
    }
    return out;
  }

  // The parser's view of a checker: returning 0 lets the parse go on, any other value ends it. It
  // is static because the parser takes a plain function pointer; the recorder travels in userdata.
  static int Callback(void* userdata, int type, const char* data, unsigned length) {
    auto* self = static_cast<Recorder*>(userdata);
    // Counted before anything else, so that an event delivered after the stop shows up even if its
    // content is in order.
    if (self->stopped) ++self->calls_after_stop;
    std::string token;
    switch (type) {
      case JSONEV_ARRAY_OPEN: token = "["; break;
      case JSONEV_OBJECT_OPEN: token = "{"; break;
      case JSONEV_ARRAY_CLOSE: token = "]"; break;
      case JSONEV_OBJECT_CLOSE: token = "}"; break;
      case JSONEV_INT: token = "i:"; break;
      case JSONEV_REAL: token = "r:"; break;
      case JSONEV_STRING: token = "s:"; break;
      case JSONEV_KEY: token = "k:"; break;
      case JSONEV_TRUE: token = "true"; break;
      case JSONEV_FALSE: token = "false"; break;
      case JSONEV_NULL: token = "null"; break;
      default: token = "?" + std::to_string(type); break;
    }
    // These range checks lean on the order of the event constants: containers first, then the
    // types from JSONEV_INT to JSONEV_KEY, then the literals from JSONEV_TRUE. A new constant
    // placed in between would be checked by the wrong rule. Reading data[length] is part of the
    // contract: the terminator lies one past the counted text.
    if (type >= JSONEV_ARRAY_OPEN && type <= JSONEV_OBJECT_CLOSE) {
      if (data != nullptr || length != 0) self->contract_violations += token + " carries data; ";
    } else if (data == nullptr || data[length] != '\0') {
      self->contract_violations += token + " text not NUL-terminated; ";
    } else if (type >= JSONEV_TRUE && length != 0) {
      self->contract_violations += token + " text not empty; ";
    } else if (type >= JSONEV_INT && type <= JSONEV_KEY) {
      token += Printable(data, length);
    }
    if (!self->events.empty()) self->events += ' ';
    self->events += token;
    // The event is recorded before the stop is decided, so the list of events ends with the
    // refused one. Container events carry a null pointer, which is replaced by an empty text for
    // the comparison.
    if (self->stop_on_type == type && std::string(data ? data : "", length) == self->stop_on_text) {
      self->stopped = true;
      return self->stop_result;
    }
    return 0;
  }
};

// All that a caller can observe of a parse, gathered in one value so that two ways of feeding the
// same document can be compared at once.
struct Outcome {
  int result = 0;
  size_t processed = 0;
  bool done = false;
  std::string events;
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.result == b.result && a.processed == b.processed && a.done == b.done && a.events == b.events;
}

// Lets a failed comparison print both outcomes in readable form.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "{result " << o.result << ", processed " << o.processed << ", done " << o.done << ", events \""
            << o.events << "\"}";
}

// Common end of the parse helpers. Whether the parser is done has to be asked before
// json_parser_free, which gives up the state the answer comes from. A breach of the event contract
// fails here, whichever test is running.
Outcome Finish(json_parser_state& st, Recorder& rec, int result, size_t processed) {
  Outcome o{result, processed, json_parser_is_done(&st) != 0, rec.events};
  EXPECT_EQ(rec.contract_violations, "");
  json_parser_free(&st);
  return o;
}

// The whole document in one call.
Outcome ParseWhole(std::string_view doc, const json_parser_config* config = nullptr) {
  Recorder rec;
  json_parser_state st;
  // EXPECT rather than ASSERT, here and in the helpers below: ASSERT returns without a value and
  // so does not compile in a function that returns an Outcome.
  EXPECT_EQ(json_parser_init(&st, config, Recorder::Callback, &rec), 0);
  size_t processed = 0;
  const int result = json_parser_string(&st, doc.data(), doc.size(), &processed);
  return Finish(st, rec, result, processed);
}

// One byte at a time through json_parser_char.
Outcome ParseBytewise(std::string_view doc, const json_parser_config* config = nullptr) {
  Recorder rec;
  json_parser_state st;
  EXPECT_EQ(json_parser_init(&st, config, Recorder::Callback, &rec), 0);
  size_t i = 0;
  int result = 0;
  for (; i < doc.size(); ++i) {
    // Leaving the loop before i is raised makes i the offset of the refused byte, the same figure
    // json_parser_string reports as processed.
    if ((result = json_parser_char(&st, static_cast<unsigned char>(doc[i]))) != 0) break;
  }
  return Finish(st, rec, result, i);
}

// Two calls, split at `at`.
Outcome ParseSplit(std::string_view doc, size_t at, const json_parser_config* config = nullptr) {
  Recorder rec;
  json_parser_state st;
  EXPECT_EQ(json_parser_init(&st, config, Recorder::Callback, &rec), 0);
  size_t processed = 0;
  int result = json_parser_string(&st, doc.data(), at, &processed);
  // When the first half is refused, its count already is an offset into the document. The second
  // call counts from its own start, so the split is added: "[1x]" split at 2 stops at 0 in the
  // second half, which is offset 2.
  if (result == 0) {
    result = json_parser_string(&st, doc.data() + at, doc.size() - at, &processed);
    processed += at;
  }
  return Finish(st, rec, result, processed);
}

// The outcome of a document must not depend on how the body is cut into feeds.
Outcome ParseEveryWay(std::string_view doc, const json_parser_config* config = nullptr) {
  // The single call is the yardstick for the others. Splits at 0 and at the full length are
  // included, so an empty feed must change nothing. The work grows with the square of the length,
  // which is why the tests with very long documents call the simpler helpers directly.
  const Outcome whole = ParseWhole(doc, config);
  EXPECT_EQ(ParseBytewise(doc, config), whole) << "byte-wise feed";
  for (size_t at = 0; at <= doc.size(); ++at)
    EXPECT_EQ(ParseSplit(doc, at, config), whole) << "split at " << at;
  return whole;
}

struct Accepted {
  std::string doc;
  std::string events;
};

// Accepted whole, with these events, however it is fed.
void ExpectAccepted(const Accepted& c) {
  SCOPED_TRACE(c.doc);
  const Outcome o = ParseEveryWay(c.doc);
  EXPECT_EQ(o.result, 0);
  // White space after the closing bracket counts as processed too.
  EXPECT_EQ(o.processed, c.doc.size());
  EXPECT_TRUE(o.done);
  EXPECT_EQ(o.events, c.events);
}

TEST(JsonParser, ValidDocumentsGiveTheirEventsWhateverTheFeedSplit) {
  const Accepted cases[] = {
      {"{}", "{ }"},
      {"[]", "[ ]"},
      {" \t\r\n{\"a\":1} \n", "{ k:a i:1 }"},
      {R"({"a":1,"b":[true,false,null],"c":{"d":"e"},"f":[]})",
       "{ k:a i:1 k:b [ true false null ] k:c { k:d s:e } k:f [ ] }"},
      {R"([0,-0,12,-3,0.5,-0.0e1,1e5,1E+2,2.5e-3,10,0.0E-0])",
       "[ i:0 i:-0 i:12 i:-3 r:0.5 r:-0.0e1 r:1e5 r:1E+2 r:2.5e-3 i:10 r:0.0E-0 ]"},
      {"[ 1 , 2\t]", "[ i:1 i:2 ]"},
      {"{ \"x\" : true\n, \"y\" :null }", "{ k:x true k:y null }"},
      {R"([[[],[{}]],{"":""}])", "[ [ [ ] [ { } ] ] { k: s: } ]"},
      {R"(["\"\\\/\b\f\n\r\t"])", R"([ s:"\/\x08\x0C\x0A\x0D\x09 ])"},
      {R"(["\u0041\u00e9\u20AC\uD83D\uDE00\udbff\udfff"])",
       R"([ s:A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF ])"},
      {"[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"]", R"([ s:\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F ])"},
      {R"(["a\u0000b"])", R"([ s:a\x00b ])"},
      {R"({"pins":[{"pinnum":3,"direction":"out","value":1}]})",
       "{ k:pins [ { k:pinnum i:3 k:direction s:out k:value i:1 } ] }"},
      {"[\"/* # */\"]", "[ s:/* # */ ]"},
  };
  for (const auto& c : cases) ExpectAccepted(c);
}

// One document with the place and the manner of its refusal; the events show how far the checker
// got.
struct Refused {
  std::string doc;
  int error;
  size_t offset;       // offset of the byte that stops the parse
  std::string events;  // what the checker saw before the stop
};

// Refused at this byte with this error, having reported these events, however it is fed.
void ExpectRefused(const Refused& c) {
  SCOPED_TRACE(c.doc);
  const Outcome o = ParseEveryWay(c.doc);
  EXPECT_EQ(o.result, c.error);
  EXPECT_EQ(o.processed, c.offset);
  // A refused document is not done, even when its outer container had already closed, as in "{}
  // x".
  EXPECT_FALSE(o.done);
  EXPECT_EQ(o.events, c.events);
}

// The recorded events show when a value counts as finished. In "[1,]" the comma reports the 1
// before the bracket is refused, but in "[1 2]" the blank does not, so the refusal at offset 3
// finds only "[" reported. A closing bracket of the wrong kind still reports the number before it.
TEST(JsonParser, InvalidDocumentsStopAtTheOffendingByteWithItsError) {
  const Refused cases[] = {
      // Only a container may stand at the top, and only white space after it.
      {R"("a")", JSONERR_UNEXPECTED, 0, ""},
      {"1", JSONERR_UNEXPECTED, 0, ""},
      {"true", JSONERR_UNEXPECTED, 0, ""},
      {"{} x", JSONERR_UNEXPECTED, 3, "{ }"},
      {"[1],", JSONERR_COMMA_OUTSIDE, 3, "[ i:1 ]"},
      {",", JSONERR_COMMA_OUTSIDE, 0, ""},
      {"]", JSONERR_STACK_EMPTY, 0, ""},
      {R"({"a":1}})", JSONERR_STACK_EMPTY, 7, "{ k:a i:1 }"},
      {"[}", JSONERR_STACK_MISMATCH, 1, "["},
      {"{]", JSONERR_STACK_MISMATCH, 1, "{"},
      {R"({"a":[1})", JSONERR_STACK_MISMATCH, 7, "{ k:a [ i:1"},
      // Trailing commas and misplaced members.
      {R"({"a":1,})", JSONERR_UNEXPECTED, 7, "{ k:a i:1"},
      {"[1,]", JSONERR_UNEXPECTED, 3, "[ i:1"},
      {"[,1]", JSONERR_UNEXPECTED, 1, "["},
      {R"({"a" 1})", JSONERR_UNEXPECTED, 5, "{ k:a"},
      {R"({"a":1 "b":2})", JSONERR_UNEXPECTED, 7, "{ k:a"},
      {"{1:2}", JSONERR_UNEXPECTED, 1, "{"},
      {R"({"a"})", JSONERR_UNEXPECTED, 4, "{ k:a"},
      {R"({"a":})", JSONERR_UNEXPECTED, 5, "{ k:a"},
      {R"(["a" "b"])", JSONERR_UNEXPECTED, 5, "[ s:a"},
      // Numbers.
      {"[01]", JSONERR_UNEXPECTED, 2, "["},
      {"[0e1]", JSONERR_UNEXPECTED, 2, "["},
      {"[-0E1]", JSONERR_UNEXPECTED, 3, "["},
      {"[1.]", JSONERR_UNEXPECTED, 3, "["},
      {"[.5]", JSONERR_UNEXPECTED, 1, "["},
      {"[+1]", JSONERR_UNEXPECTED, 1, "["},
      {"[1e]", JSONERR_UNEXPECTED, 3, "["},
      {"[1e+]", JSONERR_UNEXPECTED, 4, "["},
      {"[-]", JSONERR_UNEXPECTED, 2, "["},
      {"[- 1]", JSONERR_UNEXPECTED, 2, "["},
      {"[1.5.2]", JSONERR_UNEXPECTED, 4, "["},
      {"[1 2]", JSONERR_UNEXPECTED, 3, "["},
      {"[1x]", JSONERR_UNEXPECTED, 2, "["},
      // Literals.
      {"[tru]", JSONERR_UNEXPECTED, 4, "["},
      {"[truE]", JSONERR_UNEXPECTED, 4, "["},
      {"[truex]", JSONERR_UNEXPECTED, 5, "["},
      {"[true false]", JSONERR_UNEXPECTED, 6, "["},
      {"[nul1]", JSONERR_UNEXPECTED, 4, "["},
      {"[True]", JSONERR_UNEXPECTED, 1, "["},
      // Raw control bytes: tab and line feed are classed but not allowed in strings, the others never.
      {"[\"a\tb\"]", JSONERR_UNEXPECTED, 3, "["},
      {"[\"a\nb\"]", JSONERR_UNEXPECTED, 3, "["},
      {"[\"\x01\"]", JSONERR_BAD_BYTE, 2, "["},
      {"[\x1F]", JSONERR_BAD_BYTE, 1, "["},
      {"[]\0"s, JSONERR_BAD_BYTE, 2, "[ ]"},
      {"[\f]", JSONERR_BAD_BYTE, 1, "["},
      // Escapes and surrogates.
      {R"(["\x"])", JSONERR_UNEXPECTED, 3, "["},
      {R"(["\U0041"])", JSONERR_UNEXPECTED, 3, "["},
      {R"(["\u12G4"])", JSONERR_UNEXPECTED, 6, "["},
      {R"(["\uDE00"])", JSONERR_LOW_SURROGATE_ALONE, 7, "["},
      {R"(["\uD83Dx"])", JSONERR_UNEXPECTED, 8, "["},
      {R"(["\uD83D"])", JSONERR_UNEXPECTED, 8, "["},
      {R"(["\uD83D\n"])", JSONERR_UNEXPECTED, 9, "["},
      {R"(["\uD83D\u0041"])", JSONERR_LOW_SURROGATE_MISSING, 13, "["},
      {R"(["\uD83D\uD83D"])", JSONERR_LOW_SURROGATE_MISSING, 13, "["},
      // UTF-8 structure, and bytes outside strings.
      {"[\"\xC3\x28\"]", JSONERR_UTF8, 3, "["},
      {"[\"\xC3\"]", JSONERR_UTF8, 3, "["},
      {"[\"\x80\"]", JSONERR_UTF8, 2, "["},
      {"[\"\xE2\x82\"]", JSONERR_UTF8, 4, "["},
      {"[\"\xFE\"]", JSONERR_UTF8, 2, "["},
      {"[\"\xFF\"]", JSONERR_UTF8, 2, "["},
      {"[\"\xFC\x80\x80\x80\x80\"]", JSONERR_UTF8, 7, "["},
      {"[\xC3\xA9]", JSONERR_UNEXPECTED, 1, "["},
      // Comments are off by default.
      {"[1/*x*/]", JSONERR_COMMENT, 2, "["},
      {"#x\n[]", JSONERR_COMMENT, 0, ""},
      {"[\"a\" /]", JSONERR_COMMENT, 5, "[ s:a"},
  };
  for (const auto& c : cases) ExpectRefused(c);
}

// A closed container is one value of the container around it: what may follow is decided by that outer
// container alone, however the closed one ended (an empty object in particular leaves no key pending).
TEST(JsonParser, WhatFollowsAClosedContainerBelongsToTheOneAroundIt) {
  // A string after a closed object is the sensitive spot: in an array it has to come out as a
  // value (s:), in an object as a key (k:). Both are tried after empty and filled containers, and
  // with blanks around the comma.
  const Accepted valid[] = {
      {R"([{},"x"])", "[ { } s:x ]"},
      {R"([{} , "x" ])", "[ { } s:x ]"},
      {R"([{},{},"x",{}])", "[ { } { } s:x { } ]"},
      {R"([[],"x"])", "[ [ ] s:x ]"},
      {R"([[{}],"x"])", "[ [ { } ] s:x ]"},
      {R"([{"a":1},"x"])", "[ { k:a i:1 } s:x ]"},
      {R"([{"a":{}},"x"])", "[ { k:a { } } s:x ]"},
      {R"({"a":{},"b":"c"})", "{ k:a { } k:b s:c }"},
      {R"({"a":[],"b":"c"})", "{ k:a [ ] k:b s:c }"},
      {R"({"a":[{}],"b":"c"})", "{ k:a [ { } ] k:b s:c }"},
      {R"({"a":[{},"k"]})", "{ k:a [ { } s:k ] }"},
      {R"({"a":{"b":{}},"c":[{},"d",[]]})", "{ k:a { k:b { } } k:c [ { } s:d [ ] ] }"},
  };
  for (const auto& c : valid) ExpectAccepted(c);

  // The counterpart: in [{},"x":1] the "x" is reported as a value and the colon at offset 7 is
  // refused, since the array around it has no keys. In {"a":{},"b"} the "b" is a key, and the
  // brace at offset 11 comes where its colon is due.
  const Refused invalid[] = {
      {R"([{},"x":1])", JSONERR_UNEXPECTED, 7, "[ { } s:x"},
      {R"([[],"x":1])", JSONERR_UNEXPECTED, 7, "[ [ ] s:x"},
      {R"([{"a":{}},"x":1])", JSONERR_UNEXPECTED, 13, "[ { k:a { } } s:x"},
      {R"({"a":[{},"k":"v"]})", JSONERR_UNEXPECTED, 12, "{ k:a [ { } s:k"},
      {R"([{}"x"])", JSONERR_UNEXPECTED, 3, "[ { }"},
      {R"({"a":{}"b":1})", JSONERR_UNEXPECTED, 7, "{ k:a { }"},
      {R"({"a":[{}]"b":1})", JSONERR_UNEXPECTED, 9, "{ k:a [ { } ]"},
      {R"({"a":{},"b"})", JSONERR_UNEXPECTED, 11, "{ k:a { } k:b"},
      {R"({"a":{},1})", JSONERR_UNEXPECTED, 8, "{ k:a { }"},
      {R"({"a":{},})", JSONERR_UNEXPECTED, 8, "{ k:a { }"},
  };
  for (const auto& c : invalid) ExpectRefused(c);
}

TEST(JsonParser, EmptyOrUnfinishedBodiesAreTakenButNotDone) {
  // Running out of input is no error, as more could follow in a later feed. A caller who looks at
  // the result alone would take these for good documents; json_parser_is_done makes the
  // difference.
  for (std::string doc :
       {"", " \t\r\n ", "{", "[1", R"({"a":)", R"({"a":1)", R"(["ab)", "[tr", R"(["\u12)"}) {
    SCOPED_TRACE(doc);
    const Outcome o = ParseEveryWay(doc);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.processed, doc.size());
    EXPECT_FALSE(o.done);
  }
}

TEST(JsonParser, NumbersAndLiteralsAreReportedWhenTheirDelimiterArrives) {
  Recorder rec;
  json_parser_state st;
  ASSERT_EQ(json_parser_init(&st, nullptr, Recorder::Callback, &rec), 0);
  // After the blank the 1 is still held back, though no digit can follow it any more. The comma
  // that opens the next feed releases it, so a pending value has to outlive the call it began in.
  // The null waits for its bracket in the same way.
  ASSERT_EQ(json_parser_string(&st, R"({"a":1 )", 7, nullptr), 0);
  EXPECT_EQ(rec.events, "{ k:a");
  ASSERT_EQ(json_parser_string(&st, R"(,"b":[null )", 11, nullptr), 0);
  EXPECT_EQ(rec.events, "{ k:a i:1 k:b [");
  ASSERT_EQ(json_parser_string(&st, "]}", 2, nullptr), 0);
  EXPECT_EQ(rec.events, "{ k:a i:1 k:b [ null ] }");
  EXPECT_TRUE(json_parser_is_done(&st));
  json_parser_free(&st);
}

TEST(JsonParser, CommentsWhenEnabled) {
  // The braces zero the remaining settings, which leaves them at their defaults; without them the
  // parser would be given indeterminate values.
  json_parser_config both{};
  both.block_comments = 1;
  both.hash_comments = 1;
  json_parser_config block_only{};
  block_only.block_comments = 1;
  json_parser_config hash_only{};
  hash_only.hash_comments = 1;

  struct Case {
    const json_parser_config* config;
    std::string doc;
    int result;
    bool done;
    std::string events;
  };
  const Case cases[] = {
      {&both, "/* c */ {\"a\" /* x */ : /**/ 1 /* y */ } # tail", 0, true, "{ k:a i:1 }"},
      {&both, "# lead\n[1#c\n,2]", 0, true, "[ i:1 i:2 ]"},
      {&both, "[1/**/]", 0, true, "[ i:1 ]"},
      {&both, "[true/* ** / \xC3\xA9 */]", 0, true, "[ true ]"},
      {&both, "[]#", 0, true, "[ ]"},
      {&both, "[] /* open", 0, false, "[ ]"},
      {&both, "[] /", 0, false, "[ ]"},
      {&both, "/* only */", 0, false, ""},
      {&both, "# only", 0, false, ""},
      {&both, "[1/* x ]", 0, false, "[ i:1"},
      {&both, "[// x\n]", JSONERR_UNEXPECTED, false, "["},
      {&both, "[1/**/2]", JSONERR_UNEXPECTED, false, "[ i:1"},
      {&both, "[tr/**/ue]", JSONERR_UNEXPECTED, false, "["},
      {&both, "[/* \x01 */]", JSONERR_BAD_BYTE, false, "["},
      {&both, "[/* \xC3\x28 */]", JSONERR_UTF8, false, "["},
      {&block_only, "[/**/1]", 0, true, "[ i:1 ]"},
      {&block_only, "[#\n]", JSONERR_COMMENT, false, "["},
      {&hash_only, "[#\n1]", 0, true, "[ i:1 ]"},
      {&hash_only, "[/**/]", JSONERR_COMMENT, false, "["},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const Outcome o = ParseEveryWay(c.doc, c.config);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.done, c.done);
    EXPECT_EQ(o.events, c.events);
  }
}

TEST(JsonParser, Utf8IsCheckedForStructureOnlyByDefault) {
  // Each lead byte is followed by the right number of continuation bytes, and that suffices here:
  // six- and five-byte forms, the overlong C0 AF and the encoded surrogate ED A0 80 all pass,
  // unchanged.
  const Outcome six = ParseEveryWay("[\"\xFC\x80\x80\x80\x80\x80\xF8\x88\x80\x80\x80\xC0\xAF\xED\xA0\x80\"]");
  EXPECT_EQ(six.result, 0);
  EXPECT_TRUE(six.done);
  EXPECT_EQ(six.events, R"([ s:\xFC\x80\x80\x80\x80\x80\xF8\x88\x80\x80\x80\xC0\xAF\xED\xA0\x80 ])");
}

TEST(JsonParser, StrictUtf8RefusesOverlongFormsSurrogatesAndOutOfRange) {
  json_parser_config strict{};
  strict.utf8_strict = 1;
  // Offset 2 means the lead byte is refused by itself: C0, C1, F5 and F8 begin no valid sequence.
  // Offset 3 means the lead is fine but the second byte falls outside its range: E0 needs at least
  // A0, F0 at least 90, while ED allows at most 9F and F4 at most 8F.
  const struct {
    std::string doc;
    size_t offset;
  } cases[] = {
      {"[\"\xC0\xAF\"]", 2},         {"[\"\xC1\xBF\"]", 2},
      {"[\"\xE0\x80\xAF\"]", 3},     {"[\"\xF0\x8F\xBF\xBF\"]", 3},
      {"[\"\xED\xA0\x80\"]", 3},     {"[\"\xF4\x90\x80\x80\"]", 3},
      {"[\"\xF5\x80\x80\x80\"]", 2}, {"[\"\xF8\x88\x80\x80\x80\"]", 2},
      {"[\"\xC3\x28\"]", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const Outcome o = ParseEveryWay(c.doc, &strict);
    EXPECT_EQ(o.result, JSONERR_UTF8);
    EXPECT_EQ(o.processed, c.offset);
  }
  // The highest values still allowed: F4 8F BF BF is U+10FFFF, and ED 9F BF is U+D7FF, just below
  // the surrogates.
  EXPECT_EQ(ParseEveryWay("[\"\xF4\x8F\xBF\xBF\xED\x9F\xBF\"]", &strict).result, 0);
}

TEST(JsonParser, NestingIsUnlimitedByDefaultAndBoundedByTheLimit) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Fed in a single call: trying every split of 200000 bytes would take far too long.
  const Outcome unlimited = ParseWhole(deep);
  EXPECT_EQ(unlimited.result, 0);
  EXPECT_TRUE(unlimited.done);

  const std::string thousand = std::string(1000, '[') + std::string(1000, ']');
  EXPECT_TRUE(ParseBytewise(thousand).done);

  json_parser_config limited{};
  // The limit counts containers open at the same time. Object, array, object make three and pass;
  // in the second document the bracket at offset 11 would open a fourth. It is refused before its
  // event, so the events end with the key "b".
  limited.nesting_limit = 3;
  EXPECT_TRUE(ParseEveryWay(R"({"a":[{}]})", &limited).done);
  const Outcome too_deep = ParseEveryWay(R"({"a":[{"b":[]}]})", &limited);
  EXPECT_EQ(too_deep.result, JSONERR_TOO_DEEP);
  EXPECT_EQ(too_deep.processed, 11u);
  EXPECT_EQ(too_deep.events, "{ k:a [ { k:b");
}

TEST(JsonParser, DataLimitBoundsTheBufferTerminatorIncluded) {
  json_parser_config limit{};
  limit.data_limit = 8;  // values of up to 7 bytes
  struct Case {
    std::string doc;
    int result;
    size_t offset;
  };
  // Sizes are those of the decoded text, each with its terminator. Seven characters need 8 bytes
  // and fit; the eighth, at offset 9 in the string case, would need a ninth. Signs, points and
  // exponents of numbers count as well. The limit applies to each value by itself: a key and a
  // value of seven bytes each pass together.
  const Case cases[] = {
      {R"(["1234567"])", 0, 11},
      {R"(["12345678"])", JSONERR_TOO_LONG, 9},
      {R"([1234567])", 0, 9},
      {R"([12345678])", JSONERR_TOO_LONG, 8},
      {R"([-1.5e+10])", JSONERR_TOO_LONG, 8},
      {R"(["12345\u00e9"])", 0, 15},                  // 5 + 2 bytes
      {R"(["123456\u00e9"])", JSONERR_TOO_LONG, 13},  // 6 + 2 bytes, stops at the last hex digit
      {R"(["123\uD83D\uDE00"])", 0, 19},              // 3 + 4 bytes
      {R"(["1234\uD83D\uDE00"])", JSONERR_TOO_LONG, 17},
      {R"({"1234567":"1234567"})", 0, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const Outcome o = ParseEveryWay(c.doc, &limit);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.processed, c.offset);
  }

  // The starting buffer never exceeds the limit.
  json_parser_state st;
  limit.initial_buffer_size = 4096;
  ASSERT_EQ(json_parser_init(&st, &limit, nullptr, nullptr), 0);
  EXPECT_EQ(st.buffer_size, 8u);
  json_parser_free(&st);
}

TEST(JsonParser, LongValuesGrowTheBufferAndArriveIntact) {
  std::string text;
  // One string of at least 200000 bytes, with two-byte characters scattered through it so that
  // some may meet the buffer's end as it grows. The changing number makes lost or repeated
  // stretches show up in the comparison.
  for (int i = 0; text.size() < 200000; ++i) text += "abc\xC3\xA9 " + std::to_string(i);
  const std::string doc = "{\"k\":\"" + text + "\\n\",\"n\":" + std::string(5000, '7') + "}";
  // Asks for the smallest starting size that is not zero, so that growth is put to work from the
  // very beginning.
  json_parser_config tiny{};
  tiny.initial_buffer_size = 1;
  const json_parser_config* const configs[] = {nullptr, &tiny};
  for (const json_parser_config* config : configs) {
    const Outcome whole = ParseWhole(doc, config);
    EXPECT_EQ(whole.result, 0);
    EXPECT_TRUE(whole.done);
    // The expected text goes through the same Printable as the recorded one, because it holds raw
    // UTF-8. The escape \n in the document arrives as the single byte 0A, and the 5000 digits come
    // through as text, with no conversion that could overflow.
    EXPECT_EQ(whole.events, "{ k:k s:" + Recorder::Printable(text.data(), text.size()) +
                                "\\x0A k:n i:" + std::string(5000, '7') + " }");
    EXPECT_EQ(ParseBytewise(doc, config), whole);
  }
}

TEST(JsonParser, CheckerResultStopsTheParseAndStaysTheResult) {
  Recorder rec;
  // The checker refuses the key "b". Its own code, -6, has to reach the caller unchanged, beside
  // the parser's JSONERR_ values.
  rec.stop_on_type = JSONEV_KEY;
  rec.stop_on_text = "b";
  rec.stop_result = -6;
  json_parser_state st;
  ASSERT_EQ(json_parser_init(&st, nullptr, Recorder::Callback, &rec), 0);
  const std::string doc = R"({"a":1,"b":2,"c":3})";
  size_t processed = 0;
  EXPECT_EQ(json_parser_string(&st, doc.data(), doc.size(), &processed), -6);
  EXPECT_EQ(processed, 9u);  // the closing quote of "b"
  EXPECT_EQ(rec.events, "{ k:a i:1 k:b");
  // The record is spent: later feeds report the same stop and reach no checker.
  EXPECT_EQ(json_parser_string(&st, "}", 1, &processed), -6);
  // The count is written on a refused feed too: nothing of it was taken, so the earlier 9 must not
  // linger.
  EXPECT_EQ(processed, 0u);
  EXPECT_EQ(json_parser_char(&st, ' '), -6);
  EXPECT_EQ(rec.calls_after_stop, 0);
  EXPECT_FALSE(json_parser_is_done(&st));
  json_parser_free(&st);
}

TEST(JsonParser, WorksWithoutACallback) {
  json_parser_state st;
  // Without a callback the parser still checks syntax, and a null pointer for the processed count
  // is accepted as well.
  ASSERT_EQ(json_parser_init(&st, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(json_parser_string(&st, R"({"a":[1,"x",true]})", 18, nullptr), 0);
  EXPECT_TRUE(json_parser_is_done(&st));
  json_parser_free(&st);
}

// Allocation hooks that count live blocks and fail on request.
struct AllocProbe {
  // The hooks get no user data, so their counters have to be static. They are shared by all tests
  // that use the probe, which is why each calls Reset before a run.
  static inline int live = 0;
  static inline int allocs_until_failure = -1;  // -1: never fail
  static inline int reallocs_until_failure = -1;

  static void Reset() {
    live = 0;
    allocs_until_failure = -1;
    reallocs_until_failure = -1;
  }
  // The counter is the number of calls that still succeed: with 1 the first call lowers it to 0
  // and the second fails, as do all later ones until Reset. Only blocks really handed out raise
  // `live`.
  static void* Alloc(size_t count, size_t size) {
    if (allocs_until_failure == 0) return nullptr;
    if (allocs_until_failure > 0) --allocs_until_failure;
    void* p = calloc(count, size);
    if (p) ++live;
    return p;
  }
  // Resizing an existing block leaves the number of blocks as it was, so `live` is not touched. A
  // failure made here returns before realloc runs: the old block stays valid and its owner must
  // still free it.
  static void* Realloc(void* ptr, size_t size) {
    if (reallocs_until_failure == 0) return nullptr;
    if (reallocs_until_failure > 0) --reallocs_until_failure;
    return realloc(ptr, size);
  }
  // Freeing null is allowed and releases nothing, so it must not lower the count; otherwise it
  // could hide a leaked block.
  static void Free(void* ptr) {
    if (ptr) --live;
    free(ptr);
  }
  static json_parser_config Config() {
    json_parser_config c{};
    c.alloc_fn = Alloc;
    c.realloc_fn = Realloc;
    c.free_fn = Free;
    return c;
  }
};

TEST(JsonParser, FailedStartLeavesNothingAllocated) {
  const json_parser_config config = AllocProbe::Config();
  // 0 makes the first allocation fail, 1 the second. In the latter case the start already owns a
  // block and has to give it back before it reports the failure.
  for (int fail_at : {0, 1}) {
    AllocProbe::Reset();
    AllocProbe::allocs_until_failure = fail_at;
    json_parser_state st;
    EXPECT_EQ(json_parser_init(&st, &config, nullptr, nullptr), JSONERR_NO_MEMORY);
    EXPECT_EQ(AllocProbe::live, 0);
    // The state was never set up by the test itself, so the failed start must leave it fit for
    // these calls: freeing does no harm, and a feed repeats the error instead of using missing
    // buffers.
    EXPECT_EQ(json_parser_free(&st), 0);
    EXPECT_EQ(json_parser_string(&st, "[]", 2, nullptr), JSONERR_NO_MEMORY);
    EXPECT_FALSE(json_parser_is_done(&st));
  }
}

TEST(JsonParser, GrowthFailureIsReportedAndTheRecordStaysReleasable) {
  json_parser_config config = AllocProbe::Config();
  config.initial_buffer_size = 4;
  AllocProbe::Reset();
  // The first growth fails already. Allocation at the start uses the other hook and is not
  // affected.
  AllocProbe::reallocs_until_failure = 0;
  json_parser_state st;
  ASSERT_EQ(json_parser_init(&st, &config, nullptr, nullptr), 0);
  size_t processed = 0;
  EXPECT_EQ(json_parser_string(&st, R"(["abcdef"])", 10, &processed), JSONERR_NO_MEMORY);
  EXPECT_EQ(processed, 5u);  // the fourth character needs the fifth byte of buffer
  json_parser_free(&st);
  // The second free must find nothing left to release. A block freed twice would bring the count
  // below 0 in the check that follows.
  json_parser_free(&st);
  EXPECT_EQ(AllocProbe::live, 0);

  config.initial_buffer_size = 0;
  config.nesting_limit = 0;
  AllocProbe::Reset();
  AllocProbe::reallocs_until_failure = 0;
  ASSERT_EQ(json_parser_init(&st, &config, nullptr, nullptr), 0);
  // Now the nesting has to grow, not the text buffer: brackets carry no text. 256 open containers
  // fit the space set up at the start; the 257th, at offset 256, needs more and is refused.
  const std::string deep(257, '[');
  EXPECT_EQ(json_parser_string(&st, deep.data(), deep.size(), &processed), JSONERR_NO_MEMORY);
  EXPECT_EQ(processed, 256u);
  json_parser_free(&st);
  EXPECT_EQ(AllocProbe::live, 0);
}

// A body with the allocation failures to arrange for it. The verdict sorts the outcome roughly,
// parse_result keeps the exact code: kRejected covers bad syntax, a refusal by the checker and a
// failed growth alike, while kIncomplete goes with a result of 0.
struct BodyCase {
  std::string body;
  int fail_alloc;  // allocation that fails (-1 none)
  int fail_realloc;
  BodyVerdict verdict;
  int parse_result;
};

TEST(ParseBody, GivesTheVerdictAndReleasesTheParserOnEveryPath) {
  json_parser_config config = AllocProbe::Config();
  // Small enough that the long key in the last case must grow the buffer and meet the failing
  // realloc, while the one-letter keys fit.
  config.initial_buffer_size = 8;
  const BodyCase cases[] = {
      {R"({"a":1,"c":2})", -1, -1, BodyVerdict::kAccepted, 0},
      {R"({"a":1,"b":2})", -1, -1, BodyVerdict::kRejected, -6},  // refused by the checker
      {R"({"a":1,})", -1, -1, BodyVerdict::kRejected, JSONERR_UNEXPECTED},
      {"", -1, -1, BodyVerdict::kIncomplete, 0},
      {"  ", -1, -1, BodyVerdict::kIncomplete, 0},
      {R"({"a":)", -1, -1, BodyVerdict::kIncomplete, 0},
      {"{}", 0, -1, BodyVerdict::kStartFailed, JSONERR_NO_MEMORY},
      {"{}", 1, -1, BodyVerdict::kStartFailed, JSONERR_NO_MEMORY},
      {R"({"long enough to grow":1})", -1, 0, BodyVerdict::kRejected, JSONERR_NO_MEMORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Reset comes first because it also clears the two failure counters; called after them it
    // would undo the arranged failure.
    AllocProbe::Reset();
    AllocProbe::allocs_until_failure = c.fail_alloc;
    AllocProbe::reallocs_until_failure = c.fail_realloc;
    // The same checker runs in all cases and refuses a key "b", so it takes effect in just one of
    // them.
    Recorder rec;
    rec.stop_on_type = JSONEV_KEY;
    rec.stop_on_text = "b";
    rec.stop_result = -6;
    const auto r = parse_body(c.body, Recorder::Callback, &rec, &config);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(r.parse_result, c.parse_result);
    EXPECT_EQ(static_cast<bool>(r), c.verdict == BodyVerdict::kAccepted);
    EXPECT_EQ(r.done, c.verdict == BodyVerdict::kAccepted ? 1 : 0);
    // Nothing is freed by the test itself, so the count is 0 only if parse_body has released the
    // parser on this path, be it success, refusal or a failed start.
    EXPECT_EQ(AllocProbe::live, 0);
  }
}

TEST(ParseBody, RunsWithTheDefaultsWhenNoConfigurationIsGiven) {
  Recorder rec;
  const auto r = parse_body(R"({"username":"admin","password":"pw"})", Recorder::Callback, &rec);
  EXPECT_TRUE(r.accepted());
  EXPECT_EQ(rec.events, "{ k:username s:admin k:password s:pw }");

  // Comments stay off unless a configuration enables them.
  Recorder commented;
  // The object is closed before the hash at offset 3, yet the body is rejected: what follows a
  // complete document counts towards the verdict.
  const auto refused = parse_body("{} # note", Recorder::Callback, &commented);
  EXPECT_EQ(refused.verdict, BodyVerdict::kRejected);
  EXPECT_EQ(refused.parse_result, JSONERR_COMMENT);
  EXPECT_EQ(refused.processed, 3u);
}

}  // namespace
