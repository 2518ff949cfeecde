// SPDX-License-Identifier: MIT
// GPIO from the shell, in the manner of gpioget and gpioset: sets numbered from 1, pins 1 to 8, masks
// with pin p as bit p-1, direction bit 1 = input.
#include <cstdio>
#include <memory>

#include "commands.h"
#include "json_writer.h"
#include "zebapi.h"

namespace zebtool {
namespace {

// What is known of one set. status is the first failure met while filling it, and the masks and
// the pin count mean something only while it is NOERROR.
struct SetState {
  int32_t set = 0, pins = 0, status = NOERROR;
  uint8_t direction = 0, level = 0;
};

// The three reads form a chain in which each runs only if the one before succeeded. A set that
// fails at its pin count is therefore not asked for its masks, and status keeps the first error
// rather than the last.
SetState read_set(int32_t s) {
  SetState st{s};
  st.status = ZEB_GPIO_TotalNumber(s, &st.pins);
  if (st.status == NOERROR) st.status = ZEB_GPIO_ReadDirection(s, &st.direction);
  if (st.status == NOERROR) st.status = ZEB_GPIO_Read(s, &st.level);
  return st;
}

// Pins count from 1 and bits from 0: in mask 0x05, pins 1 and 3 are set. The pin must be at least
// 1, because pin 0 would shift by a negative amount, which C++ leaves undefined.
bool bit(uint8_t mask, int32_t pin) { return ((mask >> (pin - 1)) & 1) != 0; }

// Writes each mask twice, once as a number and once spread over the pins, so that a reader of the
// JSON need not know the bit order. The writer is handed a key and then its value, so the calls
// must stay in pairs.
void json_set(JsonWriter& w, const SetState& st) {
  w.begin_object().key("set").integer(st.set).key("pins").integer(st.pins);
  w.key("direction").integer(st.direction).key("level").integer(st.level);
  w.key("pin").begin_array();
  for (int32_t p = 1; p <= st.pins; ++p) {
    w.begin_object().key("pin").integer(p).key("direction").string(bit(st.direction, p) ? "in" : "out");
    w.key("value").integer(bit(st.level, p) ? 1 : 0).end_object();
  }
  w.end_array().end_object();
}

int list(bool json) {
  int32_t sets = 0;
  if (int32_t status = report("gpio", ZEB_GPIO_TotalSet(&sets)); status != NOERROR) return status;
  int32_t worst = NOERROR;
  // Sets that failed are kept here as well, because the text listing gives them a row of their own
  // with the status.
  std::vector<SetState> states;
  for (int32_t s = 1; s <= sets; ++s) {
    states.push_back(read_set(s));
    if (states.back().status != NOERROR) {
      report(("gpio set " + std::to_string(s)).c_str(), states.back().status);
      // Despite its name this is the first failure, not the gravest; later ones are reported but
      // do not replace it. The loop goes on, so one set that fails does not hide the rest.
      if (worst == NOERROR) worst = states.back().status;
    }
  }
  if (json) {
    JsonWriter w;
    w.begin_object().key("sets").begin_array();
    // A failed set is missing from the JSON array rather than shown with zeros that would look
    // like real levels. The returned status still tells the caller that the list is incomplete.
    for (const SetState& st : states)
      if (st.status == NOERROR) json_set(w, st);
    w.end_array().end_object();
    return worst;
  }
  std::printf("set  pins  dir   level  levels (pin n..1)\n");
  for (const SetState& st : states) {
    if (st.status != NOERROR) {
      std::printf("%-4d (status %d, %s)\n", st.set, st.status, status_name(st.status));
      continue;
    }
    std::printf("%-4d %-5d 0x%02X  0x%02X   ", st.set, st.pins, st.direction, st.level);
    // Runs from the highest pin down so that the digits read like the binary form of the mask:
    // level 0x05 on a set of 8 pins prints 00000101.
    for (int32_t p = st.pins; p >= 1; --p) std::putchar(bit(st.level, p) ? '1' : '0');
    std::printf("\n");
  }
  return worst;
}

// One value read by a set or pin operation, printed as text or as {"<key>": value}.
int print_read(const char* what, int32_t status, unsigned value, bool mask, bool json, const char* key) {
  if (report(what, status) != NOERROR) return status;
  // JSON carries a mask as a plain number, since JSON has no hexadecimal; the 0x form is for the
  // text output only.
  if (json) {
    JsonWriter w;
    w.begin_object().key(key).integer(value).end_object();
  } else {
    std::printf(mask ? "0x%02X\n" : "%u\n", value);
  }
  return NOERROR;
}

// The server refuses a value for an input pin; so does zebtool, rather than exit 0 with nothing
// changed. NOT_READY is the library's own answer to a write to an input pin (the SMBus expander).
int write_pin(int32_t set, uint32_t pin, uint8_t value) {
  // The direction is read before every write, and if that read fails the write is not attempted.
  uint8_t direction = 0;
  if (int32_t status = report("gpio writepin", ZEB_GPIO_ReadPinDirection(set, pin, &direction)); status != NOERROR)
    return status;
  if (direction == 1) {
    std::fprintf(stderr,
                 "gpio writepin: set %d pin %u is an input; make it an output first "
                 "(zebtool gpio setpindir %d %u out)\n",
                 set, pin, set, pin);
    return NOT_READY;
  }
  return report("gpio writepin", ZEB_GPIO_WritePin(set, pin, value));
}

// The numbers are held in 64 bits and narrowed in the callbacks. The range check on each option is
// what guarantees that the value fits the narrower type.
struct Args {
  int64_t set = 0, pin = 0, value = 0;
  std::string direction;
  bool json = false;
};

// Adds the arguments shared by the commands that address a set or a pin. Positionals fill in the
// order they are added, so a mask or value that the caller adds afterwards comes after the set and
// the pin. The options keep references into a, which must live until parsing is over.
CLI::App* command(CLI::App* gpio, const char* name, const char* help, Args& a, bool with_pin) {
  CLI::App* c = gpio->add_subcommand(name, help);
  c->add_option("set", a.set, "GPIO set, from 1")->required()->check(number_in(0, INT32_MAX));
  if (with_pin) c->add_option("pin", a.pin, "pin of the set, 1 to 8")->required()->check(number_in(0, 255));
  return c;
}

}  // namespace

void add_gpio_commands(CLI::App& app, Context& ctx) {
  auto a = std::make_shared<Args>();
  CLI::App* gpio = app.add_subcommand("gpio", "general-purpose I/O: sets from 1, pins 1 to 8; in a mask pin p is "
                                              "bit p-1; direction 1 = input. Without a subcommand: list");
  add_json_flag(gpio, a->json);
  gpio->callback([&ctx, a, gpio] {
    // This callback runs even when a subcommand was given, so the check keeps "gpio read 1" from
    // printing the list as well.
    if (gpio->get_subcommands().empty()) ctx.status = with_library([&] { return list(a->json); });
  });

  CLI::App* l = gpio->add_subcommand("list", "every set: pins, direction and level masks, levels");
  add_json_flag(l, a->json);
  l->callback([&ctx, a] { ctx.status = with_library([&] { return list(a->json); }); });

  struct Read {
    const char* name;
    const char* help;
    // True for the commands that take a pin. It also selects the output format: a single pin
    // prints as a decimal 0 or 1, a whole set as a hexadecimal mask.
    bool pin;
    const char* key;
  };
  for (const Read r : {Read{"read", "levels of a set, as a mask", false, "level"},
                       Read{"dir", "directions of a set, as a mask (1 = input)", false, "direction"},
                       Read{"readpin", "level of one pin, 0 or 1", true, "value"},
                       Read{"pindir", "direction of one pin, 1 = input, 0 = output", true, "direction"}}) {
    CLI::App* c = command(gpio, r.name, r.help, *a, r.pin);
    add_json_flag(c, a->json);
    // A std::string, so that the comparisons below compare text and not the addresses of two
    // literals. It is captured by value, like r, because both end with this pass of the loop while
    // the callback runs later.
    const std::string name = r.name;
    c->callback([&ctx, a, r, name] {
      ctx.status = with_library([&] {
        const auto set = static_cast<int32_t>(a->set);
        const auto pin = static_cast<uint32_t>(a->pin);
        uint8_t v = 0;
        // The last branch has no test of its own and stands for "pindir". A new row in the table
        // needs its own branch here, or it would read a pin direction. For the commands on a whole
        // set, pin stays 0 and is not used.
        const int32_t status = name == "read"      ? ZEB_GPIO_Read(set, &v)
                               : name == "dir"     ? ZEB_GPIO_ReadDirection(set, &v)
                               : name == "readpin" ? ZEB_GPIO_ReadPin(set, pin, &v)
                                                   : ZEB_GPIO_ReadPinDirection(set, pin, &v);
        return print_read(("gpio " + name).c_str(), status, v, !r.pin, a->json, r.key);
      });
    });
  }

  CLI::App* w = command(gpio, "write", "drive the output pins of a set: level mask", *a, false);
  w->add_option("mask", a->value, "level mask, 0..0xFF")->required()->check(number_in(0, 0xFF, true));
  w->callback([&ctx, a] { ctx.status = with_library([&] { return report("gpio write", ZEB_GPIO_Write(static_cast<int32_t>(a->set), static_cast<uint8_t>(a->value))); }); });

  CLI::App* sd = command(gpio, "setdir", "directions of a set: mask, 1 = input", *a, false);
  sd->add_option("mask", a->value, "direction mask, 0..0xFF")->required()->check(number_in(0, 0xFF, true));
  sd->callback([&ctx, a] {
    ctx.status = with_library([&] { return report("gpio setdir", ZEB_GPIO_SetDirection(static_cast<int32_t>(a->set), static_cast<uint8_t>(a->value))); });
  });

  CLI::App* wp = command(gpio, "writepin", "drive one output pin; an input pin is refused", *a, true);
  wp->add_option("value", a->value, "0 or 1")->required()->check(number_in(0, 1));
  // Goes through write_pin and not straight to the library, so that an input pin is refused with a
  // hint.
  wp->callback([&ctx, a] { ctx.status = with_library([&] { return write_pin(static_cast<int32_t>(a->set), static_cast<uint32_t>(a->pin), static_cast<uint8_t>(a->value)); }); });

  CLI::App* spd = command(gpio, "setpindir", "direction of one pin", *a, true);
  spd->add_option("direction", a->direction, "in or out (or 1 = input, 0 = output)")
      ->required()
      ->check(CLI::IsMember({"in", "out", "1", "0"}));
  spd->callback([&ctx, a] {
    // IsMember has already limited the text to four words, so whatever is neither "in" nor "1" can
    // only be "out" or "0".
    const uint8_t input = a->direction == "in" || a->direction == "1" ? 1 : 0;
    ctx.status = with_library([&] { return report("gpio setpindir", ZEB_GPIO_SetPinDirection(static_cast<int32_t>(a->set), static_cast<uint32_t>(a->pin), input)); });
  });
}

}  // namespace zebtool
