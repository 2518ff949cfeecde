// SPDX-License-Identifier: MIT
// Hardware-monitor routes on a simulated common-profile EC board with the EC's smart fan (ZB-EC082A):
// CPU temperature in EC RAM 0x00, system temperature 0x03, voltages 0 to 4, fans 0 and 1 (fan 0's mode
// in EC RAM 0x16, its duty in 0x17). Sensor values are set on the shared simulated board in
// engineering units and read back over HTTP.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "board_readings.h"
#include "support/rzeb_server.h"

namespace {

using namespace std::chrono_literals;
using rzebtest::BoardServer;
using rzebtest::Env;
using rzebtest::TempRoot;
using Json = nlohmann::ordered_json;

const std::string kBoard = "ZB-EC082A";

using rzebtest::Answer;

Answer get(const BoardServer& s, const std::string& path) {
  auto res = s.server.get(path, s.key);
  if (!res) return {};
  if (res->status == 200 || res->status == 500) {
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain");
  }
  return {res->status, res->body};
}

Answer post(const BoardServer& s, const std::string& path, const std::string& body) {
  auto res = s.server.post(path, body, s.key);
  return res ? Answer{res->status, res->body} : Answer{};
}

std::string envelope(const std::string& path, int code, const std::string& message) {
  return R"({"path":")" + path + R"(","code":)" + std::to_string(code) + R"(,"message":")" + message +
         R"("})";
}

// The summary's exact frame: the usage figures, then three sections with their irregular separators.
const std::regex kSummaryShape(
    R"(\{"usage":\{"cpuidle":(\d+),"cputotal":(\d+),"freeram":(\d+),"totalram":(\d+),"netbytes":(\d+\.\d\d),)"
    R"("diskusage":(\d+)\}, "temperature":\{([^{}]*)\}, "voltage":\{([^{}]*)\},"fan":\{([^{}]*)\}\})");

class HwmRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_ = new BoardServer(kBoard, 3); }
  static void TearDownTestSuite() { delete s_; }
  void SetUp() override {
    ASSERT_TRUE(s_->server.started()) << s_->server.output();
    const std::pair<const char*, const char*> values[] = {
        {"ec.temp.cpu", "45"},   {"ec.temp.0", "38"},   {"ec.voltage.0", "1.1"}, {"ec.voltage.1", "1.2"},
        {"ec.voltage.2", "3.3"}, {"ec.voltage.3", "5"}, {"ec.voltage.4", "12"},  {"ec.fan.0.max_rpm", "5000"},
    };
    for (const auto& [key, value] : values) ASSERT_TRUE(board().set(key, value)) << key;
  }
  static const rzebtest::SharedBoard& board() { return s_->board; }
  static int ram(const char* offset) {
    return std::stoi(board().get(std::string("ec.ram.") + offset), nullptr, 16);
  }
  // Polls fan 0's speed over HTTP until it satisfies the condition (the simulated fan needs a few
  // seconds to follow its duty); the last speed read.
  template <class Condition>
  static int wait_for_cpu_fan(Condition done) {
    int rpm = -1;
    for (int i = 0; i < 200; ++i) {
      const Answer a = get(*s_, "/qv/v1/zeb/hwm/fan/speed/cpu");
      if (a.status != 200) return -1;
      rpm = Json::parse(a.body)["PWM"].get<int>();
      if (done(rpm)) break;
      std::this_thread::sleep_for(50ms);
    }
    return rpm;
  }

  static BoardServer* s_;
};
BoardServer* HwmRoutes::s_ = nullptr;

TEST_F(HwmRoutes, ListingsHoldWhatTheBoardHas) {
  EXPECT_EQ(get(*s_, "/qv/v1/zeb/hwm/temperature").body, R"({"cpu":45.00,"system":38.00})");
  EXPECT_EQ(get(*s_, "/qv/v1/zeb/hwm/voltage").body,
            R"({"vcore":1.10,"vccddr":1.20,"3p3v":3.30,"vcc":5.00,"12v":12.00})");
  const Answer fans = get(*s_, "/qv/v1/zeb/hwm/fan");
  ASSERT_EQ(fans.status, 200);
  ASSERT_TRUE(std::regex_match(fans.body, std::regex(R"(\{"cpu":\d+,"system":\d+\})"))) << fans.body;
}

TEST_F(HwmRoutes, VoltageFromItsRegisters) {
  // Voltage 4 of the common profile: bytes 0x01/0x00 are raw 256, 0.750733 V at the converter, times 66/10.
  ASSERT_TRUE(board().set("ec.ram.0x31", "0x01"));
  ASSERT_TRUE(board().set("ec.ram.0x30", "0x00"));
  EXPECT_EQ(get(*s_, "/qv/v1/zeb/hwm/voltage/12v").body, R"({"voltage":4.95})");
}

TEST_F(HwmRoutes, SingleReadings) {
  const struct {
    const char* path;
    int status;
    std::string body;
  } cases[] = {
      {"/qv/v1/zeb/hwm/temperature/cpu", 200, R"({"temperature":45.00})"},
      {"/qv/v1/zeb/hwm/temperature/system", 200, R"({"temperature":38.00})"},
      {"/qv/v1/zeb/hwm/temperature/psu2", 500, envelope("/hwm/temperature/psu2", 10, "NOT_SUPPORT")},
      {"/qv/v1/zeb/hwm/voltage/3p3v", 200, R"({"voltage":3.30})"},
      {"/qv/v1/zeb/hwm/voltage/24v", 500, envelope("/hwm/voltage/24v", 10, "NOT_SUPPORT")},
      {"/qv/v1/zeb/hwm/voltage/psuvout", 500, envelope("/hwm/voltage/psuvout", 10, "NOT_SUPPORT")},
      {"/qv/v1/zeb/hwm/fan/speed/aux", 500, envelope("/hwm/fan/speed/aux", 10, "NOT_SUPPORT")},
      {"/qv/v1/zeb/hwm/fan/smart/aux", 500, envelope("/hwm/fan/smart/aux", 7, "INVALID_PARAMETER")},
      // Names the routes do not have.
      {"/qv/v1/zeb/hwm/voltage/vtt", 404, ""},
      {"/qv/v1/zeb/hwm/temperature/gpu", 404, ""},
      {"/qv/v1/zeb/hwm/fan/speed", 404, ""},
      {"/qv/v1/zeb/hwm/fan/speed/fan1", 404, ""},
  };
  for (const auto& c : cases) {
    const Answer a = get(*s_, c.path);
    EXPECT_EQ(a.status, c.status) << c.path;
    if (c.status != 404) {
      EXPECT_EQ(a.body, c.body) << c.path;
    }
  }
  const Answer fan = get(*s_, "/qv/v1/zeb/hwm/fan/speed/system");
  EXPECT_TRUE(std::regex_match(fan.body, std::regex(R"(\{"PWM":\d+\})"))) << fan.body;
}

// The routes spell the channel names in their expressions; every name the readings give a channel must be
// among them, or the listings would show a sensor its own route does not find.
TEST_F(HwmRoutes, EveryNamedChannelHasItsRoutes) {
  using zebreadings::Kind;
  const struct {
    Kind kind;
    std::vector<std::string> routes;
  } families[] = {
      {Kind::kTemperature, {"/qv/v1/zeb/hwm/temperature/"}},
      {Kind::kVoltage, {"/qv/v1/zeb/hwm/voltage/"}},
      {Kind::kFan, {"/qv/v1/zeb/hwm/fan/speed/", "/qv/v1/zeb/hwm/fan/smart/"}},
  };
  // The processor's first sensor is listed among the temperatures.
  const std::string cpu = zebreadings::channel_names(Kind::kCpuTemperature)[0];
  EXPECT_NE(get(*s_, "/qv/v1/zeb/hwm/temperature/" + cpu).status, 404) << cpu;
  for (const auto& f : families) {
    for (const char* name : zebreadings::channel_names(f.kind)) {
      if (name == nullptr) continue;
      for (const std::string& route : f.routes) EXPECT_NE(get(*s_, route + name).status, 404) << route + name;
    }
  }
}

TEST_F(HwmRoutes, FanDutyDrivesTheSimulatedFan) {
  ASSERT_TRUE(board().set("ec.fan.0.rpm", "0"));
  ASSERT_EQ(post(*s_, "/qv/v1/zeb/hwm/fan/speed/cpu", R"({"ratio":100})").status, 200);
  EXPECT_EQ(ram("0x16") & 7, 7) << "manual duty";
  EXPECT_EQ(ram("0x17"), 100);
  EXPECT_GT(wait_for_cpu_fan([](int rpm) { return rpm > 4000; }), 4000);

  ASSERT_EQ(post(*s_, "/qv/v1/zeb/hwm/fan/speed/cpu", R"({"ratio":40})").status, 200);
  EXPECT_EQ(ram("0x17"), 40);
  const int slowed = wait_for_cpu_fan([](int rpm) { return rpm < 2200; });
  EXPECT_LT(slowed, 2200);
  EXPECT_GT(slowed, 1800) << "40 % of 5000 rpm";

  ASSERT_EQ(post(*s_, "/qv/v1/zeb/hwm/fan/speed/cpu", R"({})").status, 200);
  EXPECT_EQ(ram("0x17"), 0) << "no ratio is duty 0";
}

TEST_F(HwmRoutes, FanDutyRefusals) {
  ASSERT_EQ(post(*s_, "/qv/v1/zeb/hwm/fan/speed/cpu", R"({"ratio":33})").status, 200);
  const struct {
    const char* path;
    const char* body;
    int status;
    std::string answer;
  } cases[] = {
      {"/qv/v1/zeb/hwm/fan/speed/cpu", R"({"ratio":150})", 500,
       envelope("/hwm/fan/speed/cpu", 7, "INVALID_PARAMETER")},
      {"/qv/v1/zeb/hwm/fan/speed/cpu", R"({"ratio":-1})", 500,
       envelope("/hwm/fan/speed/cpu", 7, "INVALID_PARAMETER")},
      {"/qv/v1/zeb/hwm/fan/speed/aux", R"({"ratio":40})", 500,
       envelope("/hwm/fan/speed/aux", 10, "NOT_SUPPORT")},
      {"/qv/v1/zeb/hwm/fan/speed/cpu", R"({"ratio":"40"})", 400, ""},
      {"/qv/v1/zeb/hwm/fan/speed/cpu", R"({"duty":40})", 400, ""},
      {"/qv/v1/zeb/hwm/fan/speed/cpu", R"({"ratio":40)", 400, ""},
      {"/qv/v1/zeb/hwm/fan/speed/cpu", "", 400, ""},
  };
  for (const auto& c : cases) {
    const Answer a = post(*s_, c.path, c.body);
    EXPECT_EQ(a.status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(a.body, c.answer) << c.path << " " << c.body;
  }
  EXPECT_EQ(ram("0x17"), 33) << "no refused body reached the fan";
}

TEST_F(HwmRoutes, SmartFanRoundTripAndDisable) {
  const std::string path = "/qv/v1/zeb/hwm/fan/smart/cpu";
  ASSERT_EQ(post(*s_, path, R"({"smartmode":"thermal","temperature":[40,70],"ratio":[30,100]})").status, 200);
  EXPECT_EQ(ram("0x16") & 7, 1) << "automatic";
  const Answer thermal = get(*s_, path);
  ASSERT_EQ(thermal.status, 200);
  EXPECT_EQ(thermal.body, R"({"smartmode":"thermal","temperature":[40, 70],"ratio":[30, 100]})");

  ASSERT_EQ(post(*s_, path, R"({"ratio":[25,100],"temperature":[35,65],"smartmode":"thermal"})").status, 200);
  EXPECT_EQ(get(*s_, path).body, R"({"smartmode":"thermal","temperature":[35, 65],"ratio":[25, 100]})");
  // What the GET answered goes back as it is.
  ASSERT_EQ(post(*s_, path, thermal.body).status, 200);
  EXPECT_EQ(get(*s_, path).body, thermal.body);

  ASSERT_EQ(post(*s_, path, R"({"smartmode":"disable"})").status, 200);
  EXPECT_EQ(ram("0x16") & 7, 0) << "the EC's automatic control is off";
  EXPECT_EQ(get(*s_, path).body, R"({"smartmode":"disable","temperature":[],"ratio":[]})");
}

TEST_F(HwmRoutes, SmartFanRefusals) {
  const std::string path = "/qv/v1/zeb/hwm/fan/smart/cpu";
  ASSERT_EQ(post(*s_, path, R"({"smartmode":"disable"})").status, 200);
  const struct {
    const char* body;
    int status;
    std::string answer;
  } cases[] = {
      {R"({"smartmode":"thermal","temperature":[40,70,80],"ratio":[30,100]})", 400, ""},
      {R"({"smartmode":"smartiv","temperature":[40,70],"ratio":[30,100]})", 400, ""},
      {R"({"smartmode":"disable","temperature":[40]})", 400, ""},
      {R"({"smartmode":"thermal","temperature":[40,70],"ratio":[30,100],"extra":1})", 400, ""},
      {R"({})", 400, ""},
      {R"([])", 400, ""},
      // The EC's control has no four-point curve: its high duty must be 100.
      {R"({"temperature":[30,40,50,60],"ratio":[10,20,30,40]})", 500,
       envelope("/hwm/fan/smart/cpu", 7, "INVALID_PARAMETER")},
      {R"({"smartmode":"thermal","temperature":[40,70],"ratio":[30,90]})", 500,
       envelope("/hwm/fan/smart/cpu", 7, "INVALID_PARAMETER")},
  };
  for (const auto& c : cases) {
    const Answer a = post(*s_, path, c.body);
    EXPECT_EQ(a.status, c.status) << c.body;
    EXPECT_EQ(a.body, c.answer) << c.body;
  }
  EXPECT_EQ(ram("0x16") & 7, 0) << "still off";
}

TEST_F(HwmRoutes, ReadOnlyUsersReadAndWriteOnlyUsersWrite) {
  s_->root.add_user("viewer", "pw", 1);
  s_->root.add_user("writer", "pw", 2);
  const std::string viewer = s_->server.login("viewer", "pw");
  const std::string writer = s_->server.login("writer", "pw");
  ASSERT_FALSE(viewer.empty());
  ASSERT_FALSE(writer.empty());
  const auto status = [](const httplib::Result& r) { return r ? r->status : -1; };
  EXPECT_EQ(status(s_->server.get("/qv/v1/zeb/hwm/fan/speed/cpu", viewer)), 200);
  EXPECT_EQ(status(s_->server.post("/qv/v1/zeb/hwm/fan/speed/cpu", R"({"ratio":50})", viewer)), 401);
  EXPECT_EQ(status(s_->server.post("/qv/v1/zeb/hwm/fan/smart/cpu", R"({"smartmode":"disable"})", viewer)),
            401);
  EXPECT_EQ(status(s_->server.get("/qv/v1/zeb/hwm/fan/speed/cpu", writer)), 401);
  EXPECT_EQ(status(s_->server.get("/qv/v1/zeb/hwm", writer)), 401);
  EXPECT_EQ(status(s_->server.post("/qv/v1/zeb/hwm/fan/speed/cpu", R"({"ratio":50})", writer)), 200);
}

// The first line of /proc/stat as the summary counts it.
std::pair<uint64_t, uint64_t> cpu_counters() {
  std::ifstream stat("/proc/stat");
  std::string cpu;
  uint64_t f[8] = {};
  stat >> cpu >> f[0] >> f[1] >> f[2] >> f[3] >> f[4] >> f[5] >> f[6] >> f[7];
  return {f[3] + f[4], f[0] + f[1] + f[2] + f[3] + f[4] + f[5] + f[6] + f[7]};
}

TEST_F(HwmRoutes, SummaryInItsExactShapeWithRealFigures) {
  const auto before = cpu_counters();
  const Answer a = get(*s_, "/qv/v1/zeb/hwm");
  const auto after = cpu_counters();
  ASSERT_EQ(a.status, 200) << a.body;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(a.body, m, kSummaryShape)) << a.body;
  ASSERT_TRUE(Json::accept(a.body)) << a.body;

  const uint64_t idle = std::stoull(m[1]), total = std::stoull(m[2]);
  EXPECT_GE(idle, before.first);
  EXPECT_LE(idle, after.first);
  EXPECT_GE(total, before.second);
  EXPECT_LE(total, after.second);
  const uint64_t freeram = std::stoull(m[3]), totalram = std::stoull(m[4]);
  EXPECT_GT(freeram, 0u);
  EXPECT_LE(freeram, totalram);
  EXPECT_EQ(totalram % 1024, 0u) << "kB times 1024";
  const int disk = std::stoi(m[6]);
  EXPECT_GE(disk, 0);
  EXPECT_LE(disk, 100);

  // The sensor sections as the listings give them (the voltage section would add vtt on a board that
  // reports channel 7; this one does not).
  EXPECT_EQ(m[7].str(), R"("cpu":45.00,"system":38.00)");
  EXPECT_EQ(m[8].str(), R"("vcore":1.10,"vccddr":1.20,"3p3v":3.30,"vcc":5.00,"12v":12.00)");
  EXPECT_TRUE(std::regex_match(m[9].str(), std::regex(R"("cpu":\d+,"system":\d+)"))) << m[9];
}

// A folder of tools for the summary's shell: df, grep and awk as the system has them, and bwm-ng only
// when a script for it is given; a script for df stands in front of the system's. Removed with its
// temporary root.
class ToolFolder {
 public:
  explicit ToolFolder(const TempRoot& root, const std::string& bwm_ng_script = "",
                      const std::string& df_script = "")
      : dir_(root.base() + "/tools") {
    std::filesystem::create_directories(dir_);
    for (const std::string tool : {"df", "grep", "awk"}) {
      const std::string target = system_tool(tool);
      EXPECT_FALSE(target.empty()) << tool;
      // A df script reaches the system's df as df-system.
      const std::string link = tool == "df" && !df_script.empty() ? "df-system" : tool;
      std::filesystem::create_symlink(target, dir_ / link);
    }
    if (!bwm_ng_script.empty()) add_script("bwm-ng", bwm_ng_script);
    if (!df_script.empty()) add_script("df", df_script);
  }
  std::string path() const { return dir_.string(); }

  static std::string system_tool(const std::string& tool) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
      const std::filesystem::path candidate = std::filesystem::path(dir) / tool;
      if (std::filesystem::exists(candidate)) return candidate.string();
    }
    return "";
  }

 private:
  void add_script(const std::string& name, const std::string& script) const {
    std::ofstream(dir_ / name) << "#!/bin/sh\n" << script << "\n";
    std::filesystem::permissions(dir_ / name, std::filesystem::perms::owner_all);
  }
  std::filesystem::path dir_;
};

// Boards that lack sensors, and one whose CPU sensor fails.
TEST(HwmBoards, AbsentSensorsAndFailures) {
  const struct {
    const char* board;
    const char* setting;  // key=value applied before the requests, or ""
    std::vector<std::pair<const char*, Answer>> requests;
  } boards[] = {
      // A chipset board: no voltage and no fan at all.
      {"CPX-N055A",
       "",
       {{"/qv/v1/zeb/hwm/voltage", {200, "{}"}},
        {"/qv/v1/zeb/hwm/fan", {200, "{}"}},
        {"/qv/v1/zeb/hwm/voltage/vcore", {500, envelope("/hwm/voltage/vcore", 10, "NOT_SUPPORT")}}}},
      // An EC board whose fans are not available.
      {"ZB-EC109A", "", {{"/qv/v1/zeb/hwm/fan", {200, "{}"}}}},
      // The CPU temperature comes from a sensor on the SMBus; without it the bus read fails.
      {"KVS-M061A",
       "smbus.dev.0x98=none",
       {{"/qv/v1/zeb/hwm/temperature",
         {500, envelope("/hwm/temperature", 8, "Get CPU Temperature error: READ_ERROR")}},
        {"/qv/v1/zeb/hwm/temperature/cpu", {500, envelope("/hwm/temperature/cpu", 8, "READ_ERROR")}},
        {"/qv/v1/zeb/hwm", {500, envelope("/hwm", 8, "Get CPU Temperature error: READ_ERROR")}}}},
  };
  for (const auto& b : boards) {
    BoardServer s(b.board, 1);
    ASSERT_TRUE(s.server.started()) << s.server.output();
    const std::string setting = b.setting;
    if (!setting.empty()) {
      const size_t eq = setting.find('=');
      ASSERT_TRUE(s.board.set(setting.substr(0, eq), setting.substr(eq + 1))) << setting;
    }
    for (const auto& [path, expected] : b.requests) {
      const Answer a = get(s, path);
      EXPECT_EQ(a.status, expected.status) << b.board << " " << path;
      EXPECT_EQ(a.body, expected.body) << b.board << " " << path;
    }
  }
}

TEST(HwmBoards, SummaryOfABoardWithoutFansEndsWithAnEmptySection) {
  TempRoot tools_root;
  ToolFolder tools(tools_root, R"(echo "total: 0 B/s 12.5 B/s")");
  BoardServer s("ZB-EC109A", 1, {{"PATH", tools.path()}});
  ASSERT_TRUE(s.server.started()) << s.server.output();
  const Answer a = get(s, "/qv/v1/zeb/hwm");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_TRUE(std::regex_match(a.body, kSummaryShape)) << a.body;
  EXPECT_TRUE(a.body.ends_with(R"(},"fan":{}})")) << a.body;
  EXPECT_NE(a.body.find(R"("netbytes":12.50,)"), std::string::npos) << a.body;
}

// The summary's network figure and disk figure on a server whose shell finds the folder's tools ("" and
// -1 when it did not answer in shape).
std::pair<std::string, int> command_figures(const ToolFolder& tools) {
  BoardServer s(kBoard, 1, {{"PATH", tools.path()}});
  EXPECT_TRUE(s.server.started()) << s.server.output();
  const Answer a = get(s, "/qv/v1/zeb/hwm");
  std::smatch m;
  const bool in_shape = a.status == 200 && std::regex_match(a.body, m, kSummaryShape);
  EXPECT_TRUE(in_shape) << a.status << " " << a.body;
  return in_shape ? std::pair{m[5].str(), std::stoi(m[6])} : std::pair{std::string(), -1};
}

TEST(HwmSummary, WithoutTheNetworkToolTheFigureIsZero) {
  TempRoot tools_root;
  const auto [net, disk] = command_figures(ToolFolder(tools_root));
  EXPECT_EQ(net, "0.00");
  EXPECT_GT(disk, 0) << "df still ran";
}

// The network tool samples for a second; df runs beside it rather than after it. The stand-in bwm-ng
// reports a figure only once df has started.
TEST(HwmSummary, DfRunsBesideTheNetworkTool) {
  TempRoot tools_root;
  const std::string started = tools_root.base() + "/tools/df-started";
  const std::string bwm_ng = "i=0; while [ $i -lt 100 ]; do\n  if [ -e " + started +
                             " ]; then echo 'total: 0 B/s 7.00 B/s'; exit 0; fi\n  i=$((i + 1)); " +
                             ToolFolder::system_tool("sleep") + " 0.1\ndone";
  const std::string df = ": > " + started + "; exec " + tools_root.base() + "/tools/df-system \"$@\"";
  const auto [net, disk] = command_figures(ToolFolder(tools_root, bwm_ng, df));
  EXPECT_EQ(net, "7.00") << "df did not start until the network tool had ended";
  EXPECT_GT(disk, 0) << "df's own figure";
}

// Summaries at once each run their own commands and read the board between each other's readings.
TEST(HwmSummary, ConcurrentSummariesEachGetTheWholeDocument) {
  TempRoot tools_root;
  ToolFolder tools(tools_root, R"(echo "          total:   1.00  B/s   2345.67  B/s   2346.67  B/s")");
  BoardServer s(kBoard, 1, {{"PATH", tools.path()}});
  ASSERT_TRUE(s.server.started()) << s.server.output();
  std::vector<std::thread> clients;
  std::vector<Answer> answers(8);
  for (size_t i = 0; i < answers.size(); ++i)
    clients.emplace_back([&, i] { answers[i] = get(s, "/qv/v1/zeb/hwm"); });
  for (std::thread& t : clients) t.join();
  for (const Answer& a : answers) {
    ASSERT_EQ(a.status, 200) << a.body;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(a.body, m, kSummaryShape)) << a.body;
    EXPECT_EQ(m[5].str(), "2345.67") << "the fourth column of the total line";
  }
}

}  // namespace
