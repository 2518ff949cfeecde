// SPDX-License-Identifier: MIT
// LEDs, the button, LAN bypass, hardware configuration, the smart battery and the speaker; and the
// simulated speaker's recording as a sound file.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "zebapi.h"

namespace zebtool {
namespace {

// One instance is shared by the commands here that take arguments: CLI11 writes the parsed text
// into these fields and the callback reads them afterwards. The letters carry a different meaning
// for each command, so look at the add_option calls. A field whose option was left out keeps the
// value given here, which is how a missing pair becomes 0 and missing beats become 1.
struct Args {
  int64_t a = 0, b = 0, c = 0;
  double hz = 0, beats = 1;
  bool sharp = false, json = false;
  std::string path;
};

// Runs read, which fills the value, and prints the value when the read succeeded.
template <class Read>
int print_value(const char* what, Read read) {
  // Starts at 0 so that it is defined whatever read does with the pointer, but it reaches stdout
  // only after NOERROR. A script therefore sees either a number or nothing there, and the status
  // tells the two apart.
  int32_t value = 0;
  const int32_t status = report(what, read(&value));
  if (status == NOERROR) std::printf("%d\n", value);
  return status;
}

// Both callbacks hold the shared_ptr by value and ctx by reference, because they run during
// parsing, after this function has returned. So ctx has to outlive the parse, while the argument
// block is kept alive by the lambdas themselves.
void add_led(CLI::App& app, Context& ctx, const std::shared_ptr<Args>& a) {
  CLI::App* led = app.add_subcommand("led", "status LEDs")->require_subcommand(1);
  CLI::App* get = led->add_subcommand("get", "1 when the LED is on");
  get->add_option("led", a->a, "LED number")->required()->check(number_in(0, 255));
  get->callback([&ctx, a] {
    ctx.status = with_library([&] {
      // The option's check limits the number to 0..255 before the callback can run, so narrowing
      // the 64-bit field cannot change it.
      return print_value("led get", [&](int32_t* v) { return ZEB_LED_Get(static_cast<int32_t>(a->a), v); });
    });
  });
  CLI::App* set = led->add_subcommand("set", "switch an LED on (1) or off (0)");
  set->add_option("led", a->a, "LED number")->required()->check(number_in(0, 255));
  set->add_option("value", a->b, "0 or 1")->required()->check(number_in(0, 1));
  set->callback([&ctx, a] {
    ctx.status = with_library([&] {
      return report("led set", ZEB_LED_Set(static_cast<int32_t>(a->a), static_cast<uint32_t>(a->b)));
    });
  });
}

// Takes no argument block, since the command has no options; the first argument of the read is
// fixed at 0.
void add_button(CLI::App& app, Context& ctx) {
  app.add_subcommand("button", "the front-panel button byte")->callback([&ctx] {
    ctx.status =
        with_library([] { return print_value("button", [&](int32_t* v) { return ZEB_Button_Get(0, v); }); });
  });
}

void add_lanbypass(CLI::App& app, Context& ctx, const std::shared_ptr<Args>& a) {
  CLI::App* lb =
      app.add_subcommand("lanbypass", "LAN-bypass relays and their watchdog")->require_subcommand(1);
  CLI::App* get = lb->add_subcommand("get", "kind 0 master, 1..5 a pair's mode, 6 the watchdog seconds");
  // The kind goes into a and the pair into b, but the library call takes the pair first. For
  // example, "lanbypass get 3 1" ends as ZEB_LANBYPASS_Mode_Get(1, 3, v). Without a pair, b stays
  // 0 and the call names pair 0.
  get->add_option("kind", a->a, "0..6")->required()->check(number_in(0, 6));
  get->add_option("pair", a->b, "0 or 1 (kinds 1..5)")->check(number_in(0, 1));
  get->callback([&ctx, a] {
    ctx.status = with_library([&] {
      return print_value("lanbypass get", [&](int32_t* v) {
        return ZEB_LANBYPASS_Mode_Get(static_cast<uint32_t>(a->b), static_cast<uint32_t>(a->a), v);
      });
    });
  });
  CLI::App* set =
      lb->add_subcommand("set", "kind 0 master 0|1, 1..5 a pair's mode 0|1|3, 6 seconds 3..15359");
  set->add_option("kind", a->a, "0..6")->required()->check(number_in(0, 6));
  // This range is the widest that any kind accepts, that of the seconds. The narrower limits of
  // the other kinds are not checked here; whatever the library answers to such a value becomes
  // ctx.status.
  set->add_option("value", a->c, "the new value")->required()->check(number_in(0, 15359));
  // Positional arguments fill in the order they are added, so the optional pair has to come last.
  // "lanbypass set 3 1 1" means kind 3, value 1, pair 1.
  set->add_option("pair", a->b, "0 or 1 (kinds 1..5)")->check(number_in(0, 1));
  set->callback([&ctx, a] {
    ctx.status = with_library([&] {
      return report("lanbypass set",
                    ZEB_LANBYPASS_Mode_Set(static_cast<uint32_t>(a->b), static_cast<uint32_t>(a->a),
                                           static_cast<uint32_t>(a->c)));
    });
  });
  lb->add_subcommand("trigger", "start the watchdog with the configured time")->callback([&ctx] {
    ctx.status = with_library([] { return report("lanbypass trigger", ZEB_LANBYPASS_WDT_Trigger()); });
  });
  lb->add_subcommand("disable", "stop the watchdog")->callback([&ctx] {
    ctx.status = with_library([] { return report("lanbypass disable", ZEB_LANBYPASS_WDT_Disable()); });
  });
}

void add_hwconfig(CLI::App& app, Context& ctx, const std::shared_ptr<Args>& a) {
  CLI::App* hw = app.add_subcommand("hwconfig", "hardware-configuration switches")->require_subcommand(1);
  CLI::App* get = hw->add_subcommand("get", "item 0 status, 1..5 switches, 8 and 9 bytes");
  // Any byte passes as an item number, not just those in the help text, and the library's status
  // is the answer for the others.
  get->add_option("item", a->a, "item")->required()->check(number_in(0, 255));
  get->callback([&ctx, a] {
    ctx.status = with_library([&] {
      return print_value("hwconfig get",
                         [&](int32_t* v) { return ZEB_HW_Config_Get(static_cast<int32_t>(a->a), v); });
    });
  });
  CLI::App* set = hw->add_subcommand("set", "switch 1..5 to 0|1, or byte 8/9");
  set->add_option("item", a->a, "item")->required()->check(number_in(0, 255));
  set->add_option("value", a->b, "value")->required()->check(number_in(0, 255));
  set->callback([&ctx, a] {
    ctx.status = with_library([&] {
      return report("hwconfig set",
                    ZEB_HW_Config_Set(static_cast<int32_t>(a->a), static_cast<uint32_t>(a->b)));
    });
  });
}

// The battery's figures in their units (Smart Battery Data commands); counts (decimals 0) are integers.
struct BatteryValue {
  const char* name;
  uint8_t command;
  // The printed figure is raw * scale + offset. A raw temperature of 2982 tenths of a kelvin gives
  // 298.2 - 273.15 = 25.05, printed as 25.050 C.
  double scale;
  double offset;
  const char* unit;
  // Reads the 16-bit word as two's complement, which a current needs because it has a direction.
  // The raw word 0xFC18 is 64536 unsigned but -1000 signed, and so -1.000 A.
  bool is_signed;
  int decimals;
};
// The order of the rows is the order of the output, and the names are also the JSON keys, so
// renaming one changes what scripts read. Names go into the JSON unescaped and must not hold a
// quote or a backslash.
constexpr BatteryValue kBatteryValues[] = {
    {"temperature", 0x08, 0.1, -273.15, "C", false, 3},  {"voltage", 0x09, 0.001, 0, "V", false, 3},
    {"current", 0x0A, 0.001, 0, "A", true, 3},           {"relative_charge", 0x0D, 1, 0, "%", false, 0},
    {"remaining_capacity", 0x0F, 1, 0, "mAh", false, 0}, {"full_capacity", 0x10, 1, 0, "mAh", false, 0},
    {"cycle_count", 0x17, 1, 0, "", false, 0},           {"design_capacity", 0x18, 1, 0, "mAh", false, 0},
};
constexpr std::pair<const char*, uint8_t> kBatteryTexts[] = {
    {"manufacturer", 0x20}, {"device", 0x21}, {"chemistry", 0x22}};

// Collects the whole answer in out and prints it only at the end. The first read that fails
// returns its status at once, so stdout never carries half a listing or an unclosed JSON object.
int battery(bool json) {
  // One buffer serves every read. A text uses it as a length byte followed by at most 13
  // characters, a figure uses only the first two bytes.
  uint8_t data[14] = {};
  std::string out = json ? "{" : "";
  for (const auto& [name, command] : kBatteryTexts) {
    if (int32_t status = report("battery", ZEB_EC_SmartBattery(0x16, command, data)); status != NOERROR)
      return status;
    // The length byte comes from the battery and is capped at the 13 bytes that follow it in the
    // buffer. A length of 4 takes data[1] to data[4]; a length of 32 is cut to 13 instead of
    // reading past the end.
    std::string text(reinterpret_cast<const char*>(data + 1), std::min<size_t>(data[0], 13));
    // The text goes between JSON quotes without escaping, so a quote, a backslash or a control
    // character would break the object; each becomes a question mark, in the plain listing too.
    // The cast matters where char is signed: without it bytes from 0x80 up would be negative and
    // count as control characters.
    for (char& ch : text)
      if (ch == '"' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20) ch = '?';
    out += json ? "\"" + std::string(name) + "\":\"" + text + "\"," : std::string(name) + ": " + text + "\n";
  }
  for (const BatteryValue& v : kBatteryValues) {
    if (int32_t status = report("battery", ZEB_EC_SmartBattery(0x16, v.command, data)); status != NOERROR)
      return status;
    // The word arrives low byte first: bytes 0x10 0x27 make 0x2710, which is 10000, or 10.000 V
    // for the voltage row.
    const int raw = v.is_signed ? static_cast<int16_t>(data[0] | data[1] << 8) : (data[0] | data[1] << 8);
    // Output beyond 95 characters would be cut off, and in JSON the comma that ends the field
    // would go with it. Keep names and units in the table short.
    char line[96];
    const double value = raw * v.scale + v.offset;
    if (json)
      std::snprintf(line, sizeof line, "\"%s\":%.*f,", v.name, v.decimals, value);
    else
      std::snprintf(line, sizeof line, "%s: %.*f%s%s\n", v.name, v.decimals, value, *v.unit ? " " : "", v.unit);
    out += line;
  }
  // Each JSON field ends with a comma, so the last character at this point is one comma too many
  // and is overwritten by the closing brace. This holds as long as the tables have at least one
  // row.
  if (json) out.back() = '}', out += "\n";
  std::fputs(out.c_str(), stdout);
  return NOERROR;
}

void add_battery(CLI::App& app, Context& ctx, const std::shared_ptr<Args>& a) {
  CLI::App* b = app.add_subcommand("battery", "the smart battery's figures as the EC mirrors them");
  add_json_flag(b, a->json);
  b->callback([&ctx, a] { ctx.status = with_library([&] { return battery(a->json); }); });
}

void add_speaker(CLI::App& app, Context& ctx, const std::shared_ptr<Args>& a) {
  CLI::App* beep =
      app.add_subcommand("beep", "a tone of 500..10000 Hz for whole seconds; or start / stop one");
  // Neither positional is marked as required, because "beep start" and "beep stop" must parse
  // without them. The callback checks for both instead.
  beep->add_option("hz", a->hz, "frequency in Hz");
  beep->add_option("seconds", a->a, "length, seconds")->check(number_in(1, 3600));
  beep->callback([&ctx, a, beep] {
    // CLI11 also runs the callback of a parent command when one of its subcommands was used.
    // Without this return, "beep stop" would go on to the check below and end as a usage error.
    if (!beep->get_subcommands().empty()) return;
    if (beep->count("hz") == 0 || beep->count("seconds") == 0)
      usage_error("beep needs HZ and SECONDS, or start / stop");
    ctx.status =
        with_library([&] { return report("beep", ZEB_HWM_SetBeep(a->hz, static_cast<int32_t>(a->a))); });
  });
  CLI::App* start = beep->add_subcommand("start", "a tone that sounds until beep stop");
  start->add_option("hz", a->hz, "frequency in Hz")->required();
  start->callback([&ctx, a] {
    ctx.status = with_library([&] { return report("beep start", ZEB_HWM_StartBeep(a->hz)); });
  });
  beep->add_subcommand("stop", "end the tone")->callback([&ctx] {
    ctx.status = with_library([] { return report("beep stop", ZEB_HWM_StopBeep()); });
  });

  CLI::App* note = app.add_subcommand("note", "a note of the scale for a number of beats at the tempo");
  note->add_option("octave", a->a, "-1..2 (0 begins at middle C)")->required()->check(number_in(-1, 2));
  note->add_option("note", a->b, "1 = C ... 7 = B")->required()->check(number_in(1, 7));
  note->add_option("beats", a->beats, "beats, default 1");
  note->add_flag("--sharp", a->sharp, "a semitone up");
  // The tempo lives in the process, so a note without one would be a tone of no length.
  note->add_option("--bpm", a->c, "tempo of this note in beats per minute, 20..1000 (required)")
      ->required()
      ->check(number_in(20, 1000));
  // The tempo is set first and within the same with_library call, because the note itself is given
  // only a number of beats. At 120 beats per minute one beat is 60 / 120 = 0.5 seconds. If the
  // tempo is refused, the note is not played.
  note->callback([&ctx, a] {
    ctx.status = with_library([&] {
      if (int32_t status = report("tempo", ZEB_HWM_SetMetronome(static_cast<int32_t>(a->c))); status != NOERROR)
        return status;
      return report("note", ZEB_HWM_PlayNote(static_cast<int32_t>(a->a), static_cast<int32_t>(a->b),
                                             a->sharp ? 1 : 0, a->beats));
    });
  });

  CLI::App* tempo = app.add_subcommand("tempo", "beats per minute of later notes in this process (20..1000)");
  tempo->add_option("bpm", a->c, "beats per minute, 20..1000")
      ->required()
      ->check(number_in(20, 1000));
  tempo->callback([&ctx, a] {
    ctx.status =
        with_library([&] { return report("tempo", ZEB_HWM_SetMetronome(static_cast<int32_t>(a->c))); });
  });
}

// `zebtool sim speaker --wav FILE`: what the simulated speaker played, as sound.
void add_sim_speaker(CLI::App& app, Context& ctx, const std::shared_ptr<Args>& a) {
  // get_subcommands with a filter searches all registered subcommands, whereas without arguments
  // it returns those used in the parse. The command "sim" must already be registered at this
  // point; if it is not, "speaker" is left out without a message.
  CLI::App* sim = nullptr;
  for (CLI::App* sub : app.get_subcommands([](CLI::App* c) { return c->get_name() == "sim"; })) sim = sub;
  if (sim == nullptr) return;
  CLI::App* speaker = sim->add_subcommand("speaker", "the tones the simulated speaker recorded");
  speaker->add_option("--wav", a->path, "write them to this WAV file")->required();
  speaker->callback([&ctx, a] {
    // Zeroed so that the message printed below is a terminated string even if nothing was written
    // into it. It is read only when the status is INVALID_PARAMETER.
    char error[256] = {};
    const int32_t status = ZEB_SIM_SetProperty("speaker.wav", a->path.c_str(), error, sizeof error);
    if (status == NOT_SUPPORT)
      std::fprintf(stderr, "zebtool sim: no simulated board (set ZEBAPI_SIM to a product name)\n");
    if (status == INVALID_PARAMETER) std::fprintf(stderr, "zebtool sim speaker: %s\n", error);
    ctx.status = status;
  });
}

}  // namespace

void add_ec_extras_commands(CLI::App& app, Context& ctx) {
  auto a = std::make_shared<Args>();
  add_led(app, ctx, a);
  add_button(app, ctx);
  add_lanbypass(app, ctx, a);
  add_hwconfig(app, ctx, a);
  add_battery(app, ctx, a);
  add_speaker(app, ctx, a);
  // None of the calls above registers "sim", so the caller has to add that command before calling
  // this function.
  add_sim_speaker(app, ctx, a);
}

}  // namespace zebtool
