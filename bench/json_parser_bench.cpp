// SPDX-License-Identifier: MIT
// Throughput of the request-body parser beside nlohmann::json's SAX parser on the same input. Both sides
// only count events, so the figures compare tokenising and validation, not tree building. Our side runs the
// whole per-request cycle (start, feed, done check, release) the way a handler does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "json/json_parser.h"

namespace {

// Times parse_body and nlohmann's sax_parse on the same four texts: a generated document of at
// least 4 MiB and three short request bodies. Each benchmark passes one text to Ours or Nlohmann,
// which parses it once per iteration, adds its events to a running total and reports bytes per
// second. A refused body ends the run with an error, so a parser that stops early cannot show a
// good figure.
std::string MakeLargeDocument(size_t min_bytes) {
  std::string doc = "{\"records\":[";
  // The size is tested only between records, so the last one is always whole and the text ends
  // somewhat above min_bytes.
  for (uint32_t i = 0; doc.size() < min_bytes; ++i) {
    if (i) doc += ',';
    const std::string n = std::to_string(i);
    // Record 100 gets enabled true, value -100.11e-3 and offset 2.9. The desc string carries JSON
    // escapes and the raw string plain multi-byte UTF-8, so both kinds of string content are
    // parsed.
    doc += "{\"id\":" + n + ",\"name\":\"sensor-" + n + "\",\"enabled\":" + (i % 3 ? "true" : "false") +
           ",\"value\":-" + std::to_string(i % 977) + "." + std::to_string(i % 89) + "e-3" +
           ",\"offset\":" + std::to_string(i % 7) + "." + std::to_string(i % 13) +
           ",\"tags\":[\"hwm\",\"fan\",\"cpu\"],\"unit\":null,"
           "\"desc\":\"temperature of the CPU package in \\u00b0C, "
           "\\\"smoothed\\\"\\n\",\"raw\":\"fr\xC3\xA9quence "
           "\xE2\x82\xAC\","
           "\"limits\":{\"low\":-20,\"high\":105,\"steps\":[1,2,4,8,16,32,64]}}";
  }
  doc += "]}";
  return doc;
}

const std::string& LargeDocument() {
  // Built on the first call and kept. The callers fetch it before their timed loop starts, so
  // building it is not measured.
  static const std::string doc = MakeLargeDocument(4 << 20);
  return doc;
}

// In bodies this short the fixed cost of each parse call weighs far more than in the large
// document.
const std::string kGpioBody = R"({"pins":[{"pinnum":3,"direction":"out","value":1}]})";
const std::string kLoginBody = R"({"username":"operator","password":"c0rrect-h0rse-battery-staple"})";
const std::string kPermissionBody =
    R"({"username":"service","password":"s3cret!","permission":["read","write"]})";

// userdata is the address of the total in Ours; the event's type and text are ignored, so nothing
// is stored.
int CountEvent(void* userdata, int, const char*, unsigned) {
  ++*static_cast<uint64_t*>(userdata);
  return 0;
}

void Ours(benchmark::State& state, const std::string& body) {
  uint64_t events = 0;
  for (auto _ : state) {
    const auto result = rzeb::json::parse_body(body, CountEvent, &events);
    if (!result.accepted()) {
      state.SkipWithError("body refused");
      break;
    }
  }
  // Makes the total count as used, so the compiler cannot drop the counting.
  benchmark::DoNotOptimize(events);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

// Each handler returns the raised count as a bool, and true tells sax_parse to go on. The
// increment must come first: events++ would return 0 on the first event and stop the parse.
struct CountingSax : nlohmann::json_sax<nlohmann::json> {
  uint64_t events = 0;
  bool null() override { return ++events; }
  bool boolean(bool) override { return ++events; }
  bool number_integer(number_integer_t) override { return ++events; }
  bool number_unsigned(number_unsigned_t) override { return ++events; }
  bool number_float(number_float_t, const string_t&) override { return ++events; }
  bool string(string_t&) override { return ++events; }
  bool binary(binary_t&) override { return ++events; }
  bool start_object(std::size_t) override { return ++events; }
  bool key(string_t&) override { return ++events; }
  bool end_object() override { return ++events; }
  bool start_array(std::size_t) override { return ++events; }
  bool end_array() override { return ++events; }
  // Returning false makes sax_parse fail, which Nlohmann reports as a refused body.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

void Nlohmann(benchmark::State& state, const std::string& body) {
  // One counter serves the whole run, so setting it up is not timed and its total grows across
  // iterations, as in Ours.
  CountingSax sax;
  for (auto _ : state) {
    if (!nlohmann::json::sax_parse(body.data(), body.data() + body.size(), &sax)) {
      state.SkipWithError("body refused");
      break;
    }
  }
  benchmark::DoNotOptimize(sax.events);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

void BM_Ours_Large(benchmark::State& s) { Ours(s, LargeDocument()); }
void BM_Nlohmann_Large(benchmark::State& s) { Nlohmann(s, LargeDocument()); }
void BM_Ours_GpioBody(benchmark::State& s) { Ours(s, kGpioBody); }
void BM_Nlohmann_GpioBody(benchmark::State& s) { Nlohmann(s, kGpioBody); }
void BM_Ours_LoginBody(benchmark::State& s) { Ours(s, kLoginBody); }
void BM_Nlohmann_LoginBody(benchmark::State& s) { Nlohmann(s, kLoginBody); }
void BM_Ours_PermissionBody(benchmark::State& s) { Ours(s, kPermissionBody); }
void BM_Nlohmann_PermissionBody(benchmark::State& s) { Nlohmann(s, kPermissionBody); }

// The large cases are shown in milliseconds, as each iteration parses megabytes; the short ones
// keep the default nanoseconds.
BENCHMARK(BM_Ours_Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nlohmann_Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_GpioBody);
BENCHMARK(BM_Nlohmann_GpioBody);
BENCHMARK(BM_Ours_LoginBody);
BENCHMARK(BM_Nlohmann_LoginBody);
BENCHMARK(BM_Ours_PermissionBody);
BENCHMARK(BM_Nlohmann_PermissionBody);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which must be global.
BENCHMARK_MAIN();
