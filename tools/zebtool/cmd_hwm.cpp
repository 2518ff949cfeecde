// SPDX-License-Identifier: MIT
// The hardware monitor from the shell: every sensor of the board, fan duty and smart fan.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "json_writer.h"
#include "readings.h"
#include "zebapi.h"

namespace zebtool {
namespace {

// Keeps the readings named (by the names `sensors` prints); a name the board has nowhere is a mistake.
void keep_named(std::vector<FamilyReadings>& all, const std::vector<std::string>& names) {
  if (names.empty()) return;
  std::vector<std::string> known;  // each name once, though a fan and a temperature may share one
  for (const FamilyReadings& f : all)
    for (const Reading& r : f.readings)
      if (std::ranges::find(known, r.name) == known.end()) known.push_back(r.name);
  // All names are checked before any reading is dropped, so one misspelt name stops the command
  // instead of giving a shorter list. The message lists what this board does have.
  for (const std::string& name : names) {
    if (std::ranges::find(known, name) != known.end()) continue;
    std::string list;
    for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
    usage_error("sensor '" + name + "': this board has " + list);
  }
  // Only readings are removed, not their families, so in JSON a family without a match stays as an
  // empty array. A name that occurs in two families keeps the reading in both.
  for (FamilyReadings& f : all)
    std::erase_if(f.readings, [&](const Reading& r) { return std::ranges::find(names, r.name) == names.end(); });
}

// read_all hands back its status through worst. The readings are printed even if that is a
// failure, and the status is returned after them.
int sensors(bool json, const std::vector<std::string>& names) {
  int32_t worst = NOERROR;
  std::vector<FamilyReadings> all = read_all(worst);
  keep_named(all, names);
  if (json) {
    JsonWriter w;
    w.begin_object();
    for (const FamilyReadings& f : all) {
      // The family's key becomes the name of an array, and its kind sets the number of decimals,
      // the same for JSON and for text.
      w.key(f.family->key).begin_array();
      for (const Reading& r : f.readings) {
        w.begin_object().key("channel").integer(r.channel).key("name").string(r.name);
        w.key("value").number(r.value, decimals(f.family->kind)).key("unit").string(f.family->unit).end_object();
      }
      w.end_array();
    }
    w.end_object();
    return worst;
  }
  for (const FamilyReadings& f : all)
    for (const Reading& r : f.readings)
      std::printf("%-16s %-12s %.*f %s\n", f.family->key, r.name.c_str(), decimals(f.family->kind), r.value,
                  f.family->unit);
  return worst;
}

int smart_get(uint32_t fan) {
  int32_t mode = 0, extra = 0, t[4] = {}, d[4] = {};
  const int32_t status = ZEB_HWM_GetSmartfan(fan, &mode, t, d, &extra);
  // With NOT_READY the mode is still worth showing, so it is printed before the status is reported
  // and returned. The curve values are not printed in that case.
  if (status == NOT_READY) std::printf("mode %d (not a curve)\n", mode);
  if (report("fan smart get", status) != NOERROR) return status;
  if (mode == 7) {
    std::printf("mode 7 (four-point curve)\n");
    for (int i = 0; i < 4; ++i) std::printf("point %d %d C %d %%\n", i + 1, t[i], d[i]);
    return NOERROR;
  }
  // Outside the four-point mode only the first two entries of each array are shown, as the low and
  // the high point.
  std::printf("mode %d (%s)\nlow %d C %d %%\nhigh %d C %d %%\nextra %d\n", mode,
              mode == 1 ? "two-point automatic" : "manual duty", t[0], d[0], t[1], d[1], extra);
  return NOERROR;
}

int32_t temperature_point(const std::string& text) {
  return static_cast<int32_t>(number_arg(text, 0, 255, "a temperature point"));
}
int32_t duty_point(const std::string& text) { return static_cast<int32_t>(number_arg(text, 0, 100, "a duty point")); }

// set <low> <high> <lowduty> [<extra>]  or  set <t1> <t2> <t3> <t4> <d1> <d2> <d3> <d4>
int smart_set(uint32_t fan, const std::vector<std::string>& a) {
  // Entries that the two-point form does not fill stay 0. "set 40 70 30" gives t = {40, 70, 0, 0}
  // and d = {30, 100, 0, 0}.
  int32_t t[4] = {}, d[4] = {};
  if (a.size() == 3 || a.size() == 4) {
    t[0] = temperature_point(a[0]);
    t[1] = temperature_point(a[1]);
    d[0] = duty_point(a[2]);
    // The two-point form takes no duty for the high temperature; it is fixed at full speed.
    d[1] = 100;
    // -1 lies outside the 0..255 that can be typed, so a value left out cannot be confused with
    // one given as 0.
    const auto extra = a.size() == 4 ? static_cast<int32_t>(number_arg(a[3], 0, 255, "extra")) : -1;
    return with_library([&] { return report("fan smart set", ZEB_HWM_SetSmartfan(fan, 1, t, d, extra)); });
  }
  if (a.size() == 8) {
    // The temperatures come first and the duties after them, not in pairs. In "set 30 45 60 75 20
    // 40 70 100" the second point is a[1] and a[5], which is 45 C at 40 %.
    for (int i = 0; i < 4; ++i) {
      t[i] = temperature_point(a[i]);
      d[i] = duty_point(a[4 + i]);
    }
    return with_library([&] { return report("fan smart set", ZEB_HWM_SetSmartfan(fan, 7, t, d, 0)); });
  }
  // No return follows, so the function relies on usage_error not coming back.
  usage_error("smart set takes 3 or 4 values (two-point) or 8 (four-point curve), not " + std::to_string(a.size()));
}

struct Args {
  bool json = false;
  int64_t channel = 0, duty = 0;
  std::vector<std::string> points, names;
};

// A fan by number or by the name the server and `sensors` give it ("cpu", "system2"); handed on as
// its number.
CLI::Validator fan_channel() {
  // Captured by value below, because the validator returned from here is used long after this
  // local is gone.
  const CLI::Validator number = number_in(0, INT32_MAX);
  return CLI::Validator(
      [number](std::string& text) -> std::string {
        // Names are tried before numbers, and a match replaces the text with its digits, since the
        // option it feeds is an integer. With the numbering in the option's help, "system2"
        // becomes "3".
        if (const std::optional<int32_t> named = channel_named(Kind::kFan, text)) {
          text = std::to_string(*named);
          return {};
        }
        // The validator takes its text by reference and may rewrite it, so it works on a copy. The
        // original is then still intact for the error message. An empty result means that the
        // number was accepted.
        std::string copy = text;
        if (number(copy).empty()) {
          text = copy;
          return {};
        }
        return "not a fan: '" + text + "' (a number, or cpu, system, aux, system2, aux2, system3, aux3, psu1, psu2)";
      },
      "NUMBER|NAME");
}

}  // namespace

void add_hwm_commands(CLI::App& app, Context& ctx) {
  auto a = std::make_shared<Args>();
  CLI::App* s = app.add_subcommand("sensors", "every temperature, voltage, current and fan speed the board has");
  add_json_flag(s, a->json);
  s->add_option("names", a->names, "only these readings, by the names listed (cpu, vcore, system2, ...)");
  s->callback([&ctx, a] { ctx.status = with_library([&] { return sensors(a->json, a->names); }); });

  CLI::App* fan = app.add_subcommand("fan", "fan duty and automatic fan control (smart fan)");
  // Attached with transform and not with check, because CLI11 passes on the changes a validator
  // makes to the text only for a transform; with check, a name would reach the integer conversion
  // unchanged.
  fan->add_option("channel", a->channel, "fan by number or name: 0 cpu, 1 system, 2 aux, 3 system2, ...")
      ->required()
      ->transform(fan_channel());
  fan->require_subcommand(1);
  // Reads the field when it is called, not when it is created, since the channel is known only
  // after parsing. It holds the shared_ptr, so callbacks that copy it keep the arguments alive.
  auto channel = [a] { return static_cast<uint32_t>(a->channel); };

  CLI::App* duty = fan->add_subcommand("duty", "set the fan's duty (manual control)");
  duty->add_option("percent", a->duty, "0..100")->required()->check(number_in(0, 100));
  duty->callback([&ctx, a] {
    ctx.status = with_library([&] {
      return report("fan duty", ZEB_HWM_SetFanSpeed(static_cast<int32_t>(a->channel), static_cast<uint32_t>(a->duty)));
    });
  });

  CLI::App* smart = fan->add_subcommand("smart", "automatic fan control; without a subcommand: get");
  smart->callback([&ctx, smart, channel] {
    // The parent's callback runs after "smart on" or "smart set" too; without the check each of
    // them would also print the curve and replace ctx.status.
    if (smart->get_subcommands().empty()) ctx.status = with_library([&] { return smart_get(channel()); });
  });
  smart->add_subcommand("get", "the mode and the curve")->callback([&ctx, channel] {
    ctx.status = with_library([&] { return smart_get(channel()); });
  });
  smart->add_subcommand("on", "automatic control with the recorded curve")->callback([&ctx, channel] {
    ctx.status = with_library([&] { return report("fan smart on", ZEB_HWM_Smartfan_Enable(channel())); });
  });
  smart->add_subcommand("off", "back to manual duty")->callback([&ctx, channel] {
    ctx.status = with_library([&] { return report("fan smart off", ZEB_HWM_Smartfan_Disable(channel())); });
  });
  CLI::App* set = smart->add_subcommand(
      "set", "two-point: <low> <high> <lowduty> [<extra>]; four-point curve: <t1> <t2> <t3> <t4> <d1> <d2> <d3> "
             "<d4>. Temperatures 0..255 C, duties 0..100 %");
  // Taken as strings because the meaning and the range of each value depend on how many there are,
  // which is known only once all are parsed.
  set->add_option("values", a->points, "3, 4 or 8 numbers")->required();
  // Not wrapped in with_library, as smart_set does that itself once the values have passed their
  // checks.
  set->callback([&ctx, a, channel] { ctx.status = smart_set(channel(), a->points); });
}

}  // namespace zebtool
