// SPDX-License-Identifier: MIT
// The fan duty and smart-fan body checkers, driven through the parser as the routes drive them: which
// bodies they accept, the refusal codes, and what an accepted body leaves in the record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "endpoints/hwm_routes.h"
#include "json/json_parser.h"

namespace {

using rzeb::json::BodyVerdict;
using rzeb::json::parse_body;

// The refusal codes fall into groups: -7 for a value that is not an integer or for an array, -1
// for an unknown key, a nested object or a number too large for int32, and the parser's own code
// for text that is not JSON.
TEST(FanSpeedChecker, BodiesAndDuty) {
  struct Case {
    std::string body;
    BodyVerdict verdict;
    // Zero does not mean accepted by itself: an incomplete body also gives 0, so the verdict has
    // to be checked along with it.
    int result;
    // The field is unsigned, so a ratio of -1 is kept as 0xFFFFFFFF, far above any percentage. A
    // range check on the upper limit alone therefore catches negative input too.
    uint32_t ratio;  // when accepted
  } cases[] = {
      {R"({"ratio":40})", BodyVerdict::kAccepted, 0, 40},
      {R"( { "ratio" : 0 } )", BodyVerdict::kAccepted, 0, 0},
      {R"({})", BodyVerdict::kAccepted, 0, 0},                        // no ratio: duty 0
      {R"({"ratio":40,"ratio":60})", BodyVerdict::kAccepted, 0, 60},  // the last one counts
      {R"({"ratio":150})", BodyVerdict::kAccepted, 0, 150},           // the library judges the range
      {R"({"ratio":-1})", BodyVerdict::kAccepted, 0, 0xFFFFFFFFu},    // ... and refuses this as well
      {R"({"ratio":"40"})", BodyVerdict::kRejected, -7, 0},
      {R"({"ratio":40.0})", BodyVerdict::kRejected, -7, 0},
      {R"({"ratio":true})", BodyVerdict::kRejected, -7, 0},
      {R"({"ratio":null})", BodyVerdict::kRejected, -7, 0},
      {R"({"ratio":[40]})", BodyVerdict::kRejected, -7, 0},
      {R"({"duty":40})", BodyVerdict::kRejected, -1, 0},
      {R"({"ratio":40,"other":1})", BodyVerdict::kRejected, -1, 0},
      {R"({"ratio":{"ratio":40}})", BodyVerdict::kRejected, -1, 0},
      {R"({"ratio":99999999999})", BodyVerdict::kRejected, -1, 0},  // no int32: not wrapped into a duty
      {R"([40])", BodyVerdict::kRejected, -7, 0},
      {R"({"ratio":40)", BodyVerdict::kIncomplete, 0, 0},
      {"", BodyVerdict::kIncomplete, 0, 0},
      {"ratio=40", BodyVerdict::kRejected, JSONERR_UNEXPECTED, 0},
  };
  for (const Case& c : cases) {
    rzeb::fanspeeddata_checker record;
    // The callback fills the record piece by piece while the body is parsed, so each case starts
    // from zeros and nothing carries over from the case before.
    std::memset(&record, 0, sizeof record);
    const auto r = parse_body(c.body, rzeb::fanspeed_callback, &record);
    EXPECT_EQ(r.verdict, c.verdict) << c.body;
    EXPECT_EQ(r.parse_result, c.result) << c.body;
    // The record is compared only for accepted bodies. After a refusal its contents are left open,
    // and callers should not read them.
    if (r.accepted()) {
      EXPECT_TRUE(record.closed) << c.body;
      EXPECT_EQ(record.ratio, c.ratio) << c.body;
    }
  }
}

// The mode fixes the number of points: two for thermal, four for smartiv, none for disable, and
// both arrays must have that length. Members may come in any order, so the lengths can be judged
// for certain only once the whole object has been read. The values are not range-checked: -5, 300
// and 256 all pass. Unlike the fan duty checker, this one refuses with -1 throughout, wrong types
// included, and a repeated member is refused where the duty checker lets the last one count.
TEST(SmartFanChecker, BodiesAndRecord) {
  struct Case {
    std::string body;
    int result;  // 0: accepted
    // 0 is smartiv, 1 thermal and 2 disable. A body without smartmode also ends at 0 and is held
    // to the four points of smartiv, which is why an empty object is refused.
    uint32_t mode;
    std::vector<int32_t> temperatures;
    std::vector<int32_t> ratios;
  } cases[] = {
      {R"({"smartmode":"thermal","temperature":[40,70],"ratio":[30,100]})", 0, 1, {40, 70}, {30, 100}},
      {R"({"smartmode":"thermal","ratio":[30,100],"temperature":[40,70]})", 0, 1, {40, 70}, {30, 100}},
      {R"({"temperature":[40,70],"ratio":[30,100],"smartmode":"thermal"})", 0, 1, {40, 70}, {30, 100}},
      // The smart-fan GET's own answer, spaces inside the arrays, posted back.
      {R"({"smartmode":"thermal","temperature":[40, 70],"ratio":[30, 100]})", 0, 1, {40, 70}, {30, 100}},
      {R"({"smartmode":"smartiv","temperature":[30,40,50,60],"ratio":[10,20,30,40]})",
       0,
       0,
       {30, 40, 50, 60},
       {10, 20, 30, 40}},
      {R"({"temperature":[30,40,50,60],"ratio":[10,20,30,40]})", 0, 0, {30, 40, 50, 60}, {10, 20, 30, 40}},
      {R"({"smartmode":"disable"})", 0, 2, {}, {}},
      {R"({"smartmode":"disable","temperature":[],"ratio":[]})", 0, 2, {}, {}},
      {R"({"ratio":[-5,300],"temperature":[-1,256],"smartmode":"thermal"})", 0, 1, {-1, 256}, {-5, 300}},

      {R"({"smartmode":"thermal","temperature":[40,70,90],"ratio":[30,100]})", -1, 0, {}, {}},
      {R"({"smartmode":"thermal","temperature":[40,70],"ratio":[30]})", -1, 0, {}, {}},
      {R"({"smartmode":"smartiv","temperature":[40,70],"ratio":[30,100]})", -1, 0, {}, {}},
      {R"({"smartmode":"disable","temperature":[40]})", -1, 0, {}, {}},
      {R"({"smartmode":"disable","ratio":[30,100]})", -1, 0, {}, {}},
      {R"({})", -1, 0, {}, {}},  // a curve without points
      {R"({"temperature":[1,2,3,4,5],"ratio":[1,2,3,4]})", -1, 0, {}, {}},
      {R"({"smartmode":"thermal","smartmode":"thermal"})", -1, 0, {}, {}},
      {R"({"temperature":[40,70],"temperature":[40,70]})", -1, 0, {}, {}},
      {R"({"smartmode":"thermal","mode":1})", -1, 0, {}, {}},
      {R"({"smartmode":"auto"})", -1, 0, {}, {}},
      {R"({"smartmode":1})", -1, 0, {}, {}},
      {R"({"smartmode":["thermal"]})", -1, 0, {}, {}},
      {R"({"smartmode":"thermal","temperature":40})", -1, 0, {}, {}},
      {R"({"smartmode":"thermal","temperature":["40","70"],"ratio":[30,100]})", -1, 0, {}, {}},
      {R"({"smartmode":"thermal","temperature":[40.5,70],"ratio":[30,100]})", -1, 0, {}, {}},
      {R"({"smartmode":"thermal","temperature":[[40,70]],"ratio":[30,100]})", -1, 0, {}, {}},
      {R"({"smartmode":"thermal","temperature":[40,70],"ratio":[30,100],"x":{}})", -1, 0, {}, {}},
      {R"({"smartmode":"disable","temperature":[true]})", -1, 0, {}, {}},
      {R"({"smartmode":null})", -1, 0, {}, {}},
      {R"([40,70])", -1, 0, {}, {}},
  };
  for (const Case& c : cases) {
    rzeb::smartfandata_checker record;
    std::memset(&record, 0, sizeof record);
    const auto r = parse_body(c.body, rzeb::smartfan_control_callback, &record);
    EXPECT_EQ(r.parse_result, c.result) << c.body;
    // For refused bodies the mode and the two lists in the table are only fillers, so the case
    // ends before the record is looked at.
    if (c.result != 0) {
      EXPECT_EQ(r.verdict, BodyVerdict::kRejected) << c.body;
      continue;
    }
    // This is fatal, unlike the checks around it: without acceptance the counts and arrays read
    // below would mean nothing.
    ASSERT_EQ(r.verdict, BodyVerdict::kAccepted) << c.body;
    EXPECT_TRUE(record.ok) << c.body;
    EXPECT_EQ(record.mode, c.mode) << c.body;
    // Building the vector from the count compares length and values in one step. With a count of 0
    // the range is empty and equals the empty list expected for disable.
    EXPECT_EQ(std::vector<int32_t>(record.temperatures, record.temperatures + record.temperature_count),
              c.temperatures)
        << c.body;
    EXPECT_EQ(std::vector<int32_t>(record.ratios, record.ratios + record.ratio_count), c.ratios) << c.body;
  }
}

// A top-level array passes the parser but never sets ok, so the route refuses it.
TEST(SmartFanChecker, TopLevelArrayIsNeverUsable) {
  rzeb::smartfandata_checker record;
  std::memset(&record, 0, sizeof record);
  // The array is empty on purpose. In the table above, [40,70] is refused with -1, whereas here
  // there is no element to refuse.
  const auto r = parse_body("[]", rzeb::smartfan_control_callback, &record);
  EXPECT_EQ(r.verdict, BodyVerdict::kAccepted);
  // The verdict alone is therefore not enough for a caller: ok must be checked as well before the
  // record is used.
  EXPECT_FALSE(record.ok);
}

}  // namespace
