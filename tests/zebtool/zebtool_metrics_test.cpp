// SPDX-License-Identifier: MIT
// zebtool metrics: the Prometheus text exposition format, checked line by line by a strict reader of
// the format (and by promtool), and its atomic file output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/process.h"
#include "support/sim_board.h"

using zebtest::run;
using zebtest::RunOptions;
using zebtest::RunResult;

namespace {

struct Family {
  std::string type;
  std::vector<std::string> samples;  // "name{labels} value" lines
};

// Reads an exposition the way the format demands: every family announced by HELP then TYPE, its
// samples right after it and nowhere else, valid names, label sets and values, no series twice.
// Adds a failure for every violation; the families by name.
std::map<std::string, Family> read_exposition(const std::string& text) {
  static const std::regex help(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) \S.*)");
  static const std::regex type(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped))");
  static const std::regex label(R"(([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\[\\"n])*)\")");
  static const std::regex sample(R"(([a-zA-Z_:][a-zA-Z0-9_:]*)\{(.*)\} (-?[0-9]+(?:\.[0-9]+)?))");
  std::map<std::string, Family> families;
  std::set<std::string> series;
  std::string current, announced;
  EXPECT_TRUE(!text.empty() && text.back() == '\n');
  std::istringstream lines(text);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, m, help)) {
      EXPECT_EQ(families.count(m[1]), 0u) << "family twice: " << line;
      announced = m[1];
    } else if (std::regex_match(line, m, type)) {
      EXPECT_EQ(m[1].str(), announced) << "TYPE without its HELP: " << line;
      current = m[1];
      families[current].type = m[2];
    } else if (std::regex_match(line, m, sample)) {
      EXPECT_EQ(m[1].str(), current) << "sample outside its family: " << line;
      std::string labels = m[2], rest;
      std::smatch l;
      std::set<std::string> names;
      for (auto it = labels.cbegin(); std::regex_search(it, labels.cend(), l, label,
                                                        std::regex_constants::match_continuous);) {
        EXPECT_TRUE(names.insert(l[1]).second) << "label twice: " << line;
        it = l[0].second;
        if (it != labels.cend()) {
          EXPECT_EQ(*it, ',') << line;
          ++it;
        }
        if (it == labels.cend()) break;
      }
      EXPECT_FALSE(names.empty()) << line;
      EXPECT_TRUE(series.insert(m[1].str() + "{" + labels + "}").second) << "series twice: " << line;
      families[current].samples.push_back(line);
    } else {
      ADD_FAILURE() << "not an exposition line: '" << line << "'";
    }
  }
  return families;
}

class ZebtoolMetrics : public ::testing::Test {
 protected:
  RunResult zebtool(std::vector<std::string> args) const {
    RunOptions o;
    o.env = {{"ZEBAPI_SIM", product_}, {"ZEBAPI_SIM_STATE", dir_.path() + "/board.state"}};
    args.insert(args.begin(), ZEBTOOL_PATH);
    return run(args, o);
  }
  zebtest::TempDir dir_;
  std::string product_ = "ZB-EC112A";
};

TEST_F(ZebtoolMetrics, EveryReadingInTheExpositionFormat) {
  ASSERT_EQ(zebtool({"sim", "set", "ec.voltage.4", "11.5"}).exit_code, 0);
  ASSERT_EQ(zebtool({"wdt", "arm", "60", "s"}).exit_code, 0);
  const RunResult r = zebtool({"metrics"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::map<std::string, Family> families = read_exposition(r.out);

  const std::map<std::string, std::string> expected = {
      {"zeb_temperature_celsius", "gauge"}, {"zeb_voltage_volts", "gauge"}, {"zeb_fan_speed_rpm", "gauge"},
      {"zeb_watchdog_armed", "gauge"},      {"zeb_boots_total", "counter"}, {"zeb_gpio_level", "gauge"},
      {"zeb_gpio_input", "gauge"}};
  for (const auto& [name, type] : expected) {
    ASSERT_EQ(families.count(name), 1u) << name << "\n" << r.out;
    EXPECT_EQ(families.at(name).type, type) << name;
    for (const std::string& s : families.at(name).samples)
      EXPECT_NE(s.find("board=\"ZB-EC112A\""), std::string::npos) << s;
  }
  EXPECT_EQ(families.count("zeb_current_amperes"), 0u) << "the board has no current sensor";
  EXPECT_NE(r.out.find("zeb_voltage_volts{board=\"ZB-EC112A\",sensor=\"12v\"} 11.49"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("zeb_temperature_celsius{board=\"ZB-EC112A\",sensor=\"cpu\"} "), std::string::npos);
  EXPECT_NE(r.out.find("zeb_watchdog_armed{board=\"ZB-EC112A\"} 1\n"), std::string::npos);
  EXPECT_NE(r.out.find("zeb_gpio_level{board=\"ZB-EC112A\",set=\"1\",pin=\"8\"} "), std::string::npos);

  // Prometheus's own checker must agree (scripts/deps.sh installs the prometheus package).
  const std::string file = dir_.path() + "/out.prom";
  std::ofstream(file) << r.out;
  const RunResult check = run({"sh", "-c", "promtool check metrics < \"$1\"", "sh", file});
  EXPECT_NE(check.exit_code, 127) << "promtool is missing: scripts/deps.sh installs the prometheus package";
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

TEST_F(ZebtoolMetrics, OutputFileIsReplacedWholeAndReadableByTheCollector) {
  const std::string target = dir_.path() + "/zeb.prom";
  std::ofstream(target) << "old\n";
  const RunResult r = zebtool({"metrics", "-o", target});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::stringstream written;
  written << std::ifstream(target).rdbuf();
  EXPECT_EQ(written.str().rfind("# HELP zeb_", 0), 0u);
  EXPECT_EQ(read_exposition(written.str()).count("zeb_fan_speed_rpm"), 1u);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++files;
  EXPECT_EQ(files, 2u) << "the state file and zeb.prom; no temporary file left";

  const RunResult missing = zebtool({"metrics", "-o", dir_.path() + "/no/such/dir/zeb.prom"});
  EXPECT_EQ(missing.exit_code, 9);  // WRITE_ERROR
  EXPECT_NE(missing.err.find("cannot create a file beside"), std::string::npos) << missing.err;
}

// A reading that fails is marked and has no value, and the exit status says so: a monitor data port
// that fails, and a configuration port that fails so the monitor is looked for at the wrong address
// (every register then reads all ones, which used to come out as 255 °C and 24.48 V with status 0).
TEST_F(ZebtoolMetrics, AFailedReadingIsMarkedWithoutAValue) {
  product_ = "TRX-Q001A";
  for (const char* port : {"0x296", "0x2f"}) {
    SCOPED_TRACE(port);
    std::filesystem::remove(dir_.path() + "/board.state");
    ASSERT_EQ(zebtool({"sim", "set", std::string("fault.port_read.") + port, "-1"}).exit_code, 0);
    const RunResult r = zebtool({"metrics"});
    EXPECT_EQ(r.exit_code, 8) << r.err;  // READ_ERROR
    EXPECT_NE(r.out.find("zeb_reading_ok{board=\"TRX-Q001A\",family=\"temperature\",sensor=\"system\"} 0\n"),
              std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("zeb_temperature_celsius{board=\"TRX-Q001A\",sensor=\"system\"}"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("temperature 0: status 8 (READ_ERROR)"), std::string::npos) << r.err;
    for (const char* family : {"zeb_voltage_volts{", "zeb_fan_speed_rpm{"})
      EXPECT_EQ(r.out.find(family), std::string::npos) << family << " has a made-up value:\n" << r.out;
    EXPECT_NE(r.out.find("zeb_reading_ok{board=\"TRX-Q001A\",family=\"voltage\",sensor=\"12v\"} 0\n"),
              std::string::npos) << r.out;
    read_exposition(r.out);
  }
}

// Without MSR access (Linux without its msr module) the processor's sensor has no reading: a made-up
// TjMax of 100 less a readout of 0 used to be exported as a processor at 100 C.
TEST_F(ZebtoolMetrics, ProcessorTemperatureWithoutMsrAccessHasNoSample) {
  ASSERT_EQ(zebtool({"sim", "set", "fault.msr", "1"}).exit_code, 0);
  const RunResult r = zebtool({"metrics"});
  EXPECT_EQ(r.exit_code, 8) << r.err;  // READ_ERROR
  EXPECT_EQ(r.out.find("zeb_temperature_celsius{board=\"ZB-EC112A\",sensor=\"processor\"}"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("zeb_reading_ok{board=\"ZB-EC112A\",family=\"cpu_temperature\",sensor=\"processor\"} 0\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("zeb_temperature_celsius{board=\"ZB-EC112A\",sensor=\"cpu\"} "), std::string::npos)
      << "the board's own sensor still reads:\n" << r.out;
  read_exposition(r.out);
}

}  // namespace
