// SPDX-License-Identifier: MIT
// The GPIO family: argument rules, routing of sets to back-ends, and set operations built from pin
// operations where a back-end has only those.
#include "backends/registry.h"
#include "core/chip_presence.h"
#include "core/entry.h"
#include "core/routing.h"
#include "families/gpio_family.h"
#include "smbus/expander.h"

namespace zeb {
namespace {

// The SMBus expander serves every operation itself, set operations included.
constexpr GpioSupport kExpanderGpio = {.ops = &kExpanderGpioOps};

// What serves a set: the expander, or the context's back-end; null where neither has GPIO.
const GpioSupport* served(const BoardContext& c, bool expander) {
  if (expander) return &kExpanderGpio;
  const BackendDescriptor* d = backend_of(c);
  return d != nullptr && d->gpio.ops != nullptr ? &d->gpio : nullptr;
}

uint32_t loop_end(const BoardContext& c, int32_t set, SetOp how) {
  if (how == SetOp::kCountIgnore || how == SetOp::kCountStop)
    return set >= 1 && set <= 9 ? static_cast<uint32_t>(c.gpio_layout[set]) : 0;
  return 8;
}

bool stops(SetOp how) { return how == SetOp::kAllPinsStop || how == SetOp::kCountStop; }

// A set write (directions or levels) through pin operations.
int32_t by_pins(BoardContext& c, int32_t set, uint8_t mask, SetOp how,
                int32_t (*pin_op)(BoardContext&, int32_t, uint32_t, uint8_t)) {
  if (pin_op == nullptr) return NOT_SUPPORT;
  for (uint32_t p = 1; p <= loop_end(c, set, how); ++p) {
    int32_t status = pin_op(c, set, p, (mask >> (p - 1)) & 1);
    if (status != NOERROR && stops(how)) return status;
  }
  return NOERROR;
}

// A set read through pin operations: the output starts at 0 and collects each pin's bit.
int32_t by_pins(BoardContext& c, int32_t set, uint8_t* mask, SetOp how,
                int32_t (*pin_op)(BoardContext&, int32_t, uint32_t, uint8_t*)) {
  if (pin_op == nullptr) return NOT_SUPPORT;
  *mask = 0;
  for (uint32_t p = 1; p <= loop_end(c, set, how); ++p) {
    uint8_t bit = 0;
    int32_t status = pin_op(c, set, p, &bit);
    if (status != NOERROR && stops(how)) return status;
    *mask |= static_cast<uint8_t>((bit & 1) << (p - 1));
  }
  return NOERROR;
}

// Checks common to every GPIO export; the entry is ready to run on the set's serving context.
Entry gpio_entry(int32_t set, bool pin_valid = true, bool value_valid = true) {
  Entry e;
  e.needs(&BoardContext::avail_gpio);
  const int32_t sets = gpio_set_count();
  e.refuse_if(sets < 0, NOT_SUPPORT).check(set >= 1 && set <= sets && pin_valid && value_valid);
  return e;
}

bool valid_pin(uint32_t pin) { return pin >= 1 && pin <= 8; }

// Runs op(context, set within it, served operations) on the set's serving context under the library
// lock, after the family's checks. A port read that failed on the way fails the operation: a level
// or direction read would be made up, and a write would have changed the other pins' bits by it.
template <class Op>
int32_t on_serving_context(int32_t set, bool args_valid, Op op) {
  Entry e = gpio_entry(set, args_valid);
  if (!e.ok()) return e.status();
  GpioRoute route = route_gpio_set(set);
  return e.on(route.ctx).run_measured([&](BoardContext& c) -> int32_t {
    const GpioSupport* s = served(c, route.expander);
    if (s == nullptr) return NOT_SUPPORT;
    if (route.expander) return op(c, route.set, *s);
    return on_chip(c, [&] { return op(c, route.set, *s); });
  });
}

bool present(uint8_t) { return true; }
bool present(const uint8_t* mask) { return mask != nullptr; }

// A set operation (mask in for SetDirection and Write, out for ReadDirection and Read): the back-end's
// own, or a loop over its pin operation where the back-end's descriptor says so.
template <class Mask, class SetFn, class PinFn>
int32_t set_operation(int32_t set, Mask mask, SetOp GpioSupport::*how_field, SetFn GpioOps::*set_op,
                      PinFn GpioOps::*pin_op) {
  return on_serving_context(
      set, present(mask), [&](BoardContext& c, int32_t local, const GpioSupport& s) -> int32_t {
        const SetOp how = s.*how_field;
        if (how != SetOp::kBackend) return by_pins(c, local, mask, how, s.ops->*pin_op);
        return s.ops->*set_op != nullptr ? (s.ops->*set_op)(c, local, mask) : NOT_SUPPORT;
      });
}

template <class Fn, class... Args>
int32_t pin_operation(int32_t set, bool args_valid, Fn GpioOps::*op, Args... args) {
  return on_serving_context(set, args_valid,
                            [&](BoardContext& c, int32_t local, const GpioSupport& s) -> int32_t {
                              return s.ops->*op != nullptr ? (s.ops->*op)(c, local, args...) : NOT_SUPPORT;
                            });
}

// A read that the hardware failed leaves the caller's output alone (outputs_kept_on_failure); the SMBus
// expander's reads keep their own rule, clearing the output before their transactions.
template <class Call>
int32_t read_into(int32_t set, uint8_t* out, Call call) {
  if (initialised() && route_gpio_set(set).expander) return call(out);
  return outputs_kept_on_failure(call, out);
}

}  // namespace
}  // namespace zeb

using namespace zeb;

extern "C" {

ZEB_EXPORT int32_t ZEB_GPIO_SetDirection(int32_t set, uint8_t mask) {
  return set_operation(set, mask, &GpioSupport::set_direction, &GpioOps::set_direction,
                       &GpioOps::pin_direction);
}

ZEB_EXPORT int32_t ZEB_GPIO_Write(int32_t set, uint8_t mask) {
  return set_operation(set, mask, &GpioSupport::write, &GpioOps::write, &GpioOps::write_pin);
}

ZEB_EXPORT int32_t ZEB_GPIO_ReadDirection(int32_t set, uint8_t* mask) {
  return read_into(set, mask, [&](uint8_t* m) {
    return set_operation(set, m, &GpioSupport::read_direction, &GpioOps::read_direction,
                         &GpioOps::read_pin_direction);
  });
}

ZEB_EXPORT int32_t ZEB_GPIO_Read(int32_t set, uint8_t* mask) {
  return read_into(set, mask, [&](uint8_t* m) {
    return set_operation(set, m, &GpioSupport::read, &GpioOps::read, &GpioOps::read_pin);
  });
}

ZEB_EXPORT int32_t ZEB_GPIO_SetPinDirection(int32_t set, uint32_t pin, uint8_t direction) {
  return pin_operation(set, valid_pin(pin) && direction <= 1, &GpioOps::pin_direction, pin, direction);
}

ZEB_EXPORT int32_t ZEB_GPIO_ReadPinDirection(int32_t set, uint32_t pin, uint8_t* direction) {
  return read_into(set, direction, [&](uint8_t* d) {
    return pin_operation(set, valid_pin(pin) && d != nullptr, &GpioOps::read_pin_direction, pin, d);
  });
}

ZEB_EXPORT int32_t ZEB_GPIO_ReadPin(int32_t set, uint32_t pin, uint8_t* value) {
  return read_into(set, value, [&](uint8_t* v) {
    return pin_operation(set, valid_pin(pin) && v != nullptr, &GpioOps::read_pin, pin, v);
  });
}

ZEB_EXPORT int32_t ZEB_GPIO_WritePin(int32_t set, uint32_t pin, uint8_t value) {
  return pin_operation(set, valid_pin(pin) && value <= 1, &GpioOps::write_pin, pin, value);
}

}  // extern "C"
