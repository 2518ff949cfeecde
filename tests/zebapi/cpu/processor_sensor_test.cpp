// SPDX-License-Identifier: MIT
// The processor's temperature on a system that gives no MSR access (Linux without its msr module): an
// error with nothing written, never TjMax less a readout that was not read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/sim_board.h"
#include "zebapi.h"

using zebtest::boot;
using zebtest::poke;

namespace {

struct ProcessorChannel {
  const char* product;
  int32_t channel;  // 1: the processor channel; 0 where the board's CPU sensor is the processor's
};

constexpr ProcessorChannel kProcessorChannels[] = {
    {"ZB-EC112A", 1},  // an EC board
    {"TRX-Q001A", 1},  // a type-1 Super I/O board
    {"NVF-G118A", 0},  // the type-5 chip's CPU temperature comes from the processor
    {"NVF-G118A", 1},
};

class ProcessorSensor : public ::testing::TestWithParam<ProcessorChannel> {};

TEST_P(ProcessorSensor, WithoutMsrAccessIsAReadErrorAndLeavesTheOutput) {
  ASSERT_EQ(boot(GetParam().product), NOERROR);
  double celsius = -7.5;
  ASSERT_EQ(ZEB_HWM_CPUTemperature(GetParam().channel, &celsius), NOERROR);
  EXPECT_GT(celsius, 0);
  EXPECT_LT(celsius, 100);
  poke("fault.msr", "1");
  celsius = -7.5;
  EXPECT_EQ(ZEB_HWM_CPUTemperature(GetParam().channel, &celsius), READ_ERROR);
  EXPECT_EQ(celsius, -7.5);
  poke("fault.msr", "0");
  EXPECT_EQ(ZEB_HWM_CPUTemperature(GetParam().channel, &celsius), NOERROR);
}

INSTANTIATE_TEST_SUITE_P(Boards, ProcessorSensor, ::testing::ValuesIn(kProcessorChannels), [](const auto& info) {
  std::string name = std::string(info.param.product) + "_" + std::to_string(info.param.channel);
  std::replace_if(name.begin(), name.end(), [](char ch) { return ch == '-'; }, '_');
  return name;
});

}  // namespace
