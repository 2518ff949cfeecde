// SPDX-License-Identifier: MIT
// GPIO pins over HTTP on boards of the type-2 and type-5 Super I/O chips and of the chipset back-end,
// as primary and as secondary (split and routed) sets, and a watchdog armed over HTTP.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "support/rzeb_server.h"

namespace {

using rzebtest::BoardServer;

struct PinCase {
  const char* product;
  int set, pin;
};

class GpioOverHttp : public ::testing::TestWithParam<PinCase> {};

TEST_P(GpioOverHttp, PinRoundTrips) {
  const PinCase c = GetParam();
  BoardServer s(c.product, 3);
  ASSERT_TRUE(s.server.started()) << s.server.output();
  const std::string set = "/qv/v1/zeb/gpio/" + std::to_string(c.set);
  const std::string pin = set + "/" + std::to_string(c.pin);
  for (int value : {1, 0, 1}) {
    const std::string body = R"({"pins":[{"pinnum":)" + std::to_string(c.pin) +
                             R"(,"direction":"out","value":)" + std::to_string(value) + "}]}";
    auto post = s.server.post(set, body, s.key);
    ASSERT_TRUE(post);
    ASSERT_EQ(post->status, 200) << post->body;
    auto got = s.server.get(pin, s.key);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, R"({"direction":"out","value":)" + std::to_string(value) + "}");
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, GpioOverHttp,
                         ::testing::Values(PinCase{"KVS-M021A", 2, 8},   // type 2, second set
                                           PinCase{"CPX-N055A", 1, 3},   // chipset port
                                           PinCase{"NVF-G100A", 1, 8},   // type 5
                                           PinCase{"ZB-EC084A", 3, 4},   // split: the type-2 chip's set 2
                                           PinCase{"ZB-EC090A", 3, 5},   // split: the chipset's pad set 2
                                           PinCase{"ZB-EC088A", 9, 4}),  // routed to the type-5 secondary
                         [](const auto& info) {
                           std::string name;
                           for (char ch : std::string(info.param.product))
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           return name;
                         });

TEST(ChipsetWatchdogOverHttp, ArmsAndStops) {
  BoardServer s("CPX-N056A", 3);
  ASSERT_TRUE(s.server.started()) << s.server.output();
  auto on = s.server.post("/qv/v1/zeb/wdt", R"({"enabled":true,"timeout":30})", s.key);
  ASSERT_TRUE(on);
  ASSERT_EQ(on->status, 200) << on->body;
  EXPECT_EQ(s.board.get("chipset.wdt.armed"), "1");
  auto off = s.server.post("/qv/v1/zeb/wdt", R"({"enabled":false})", s.key);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->status, 200);
}

}  // namespace
