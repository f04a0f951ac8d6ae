// The GPIO library on the simulated chip: levels, directions and pull-ups
// through the port registers; external interrupts through the GPIO model.

#include "gpiolib.h"

#include "sim/gpio.h"

namespace {

bool valid(INT32 port) { return port >= 0 && static_cast<unsigned>(port) < sim::gpio::kPorts; }

// The caller must have checked the port; ports lie kPortStride apart, each with the same register
// offsets.
UINT32 reg(INT32 port, UINT32 offset) {
  return sim::gpio::kBase + static_cast<UINT32>(port) * sim::gpio::kPortStride + offset;
}

// Changes only the bits in the mask: a register of 0xA3 with mask 0x0F and value 0xF5 becomes
// 0xA5. A bad port gives -1 before any register is touched.
INT32 set_masked(INT32 port, UINT32 offset, UINT32 mask, UINT32 value) {
  if (!valid(port)) return -1;
  outp32(reg(port, offset), (inp32(reg(port, offset)) & ~mask) | (value & mask));
  return 0;
}

}  // namespace

extern "C" {

INT32 gpio_readport(INT32 port, UINT32* value) {
  // Both arguments are checked first, so a failed call leaves the caller's value as it was.
  if (!valid(port) || value == nullptr) return -1;
  *value = inp32(reg(port, sim::gpio::kPIN));
  return 0;
}

INT32 gpio_setportval(INT32 port, UINT32 mask, UINT32 value) { return set_masked(port, sim::gpio::kDOUT, mask, value); }

// Direction bits go to the register unchanged, one for each pin in the mask.
INT32 gpio_setportdir(INT32 port, UINT32 mask, UINT32 direction) {
  return set_masked(port, sim::gpio::kOMD, mask, direction);
}

INT32 gpio_setportpull(INT32 port, UINT32 mask, UINT32 pull) { return set_masked(port, sim::gpio::kPUEN, mask, pull); }

INT32 gpio_setintmode(INT32 port, UINT32 mask, UINT32 falling, UINT32 rising) {
  if (!valid(port)) return -1;
  sim::gpio::set_edge_interrupts(static_cast<unsigned>(port), mask, falling, rising);
  return 0;
}

INT32 gpio_setsrcgrp(INT32 port, UINT32 mask, UINT32 group) {
  // Groups count from 0, so kGroups itself is already out of range.
  if (!valid(port) || group >= sim::gpio::kGroups) return -1;
  sim::gpio::set_group(static_cast<unsigned>(port), mask, group);
  return 0;
}

INT32 gpio_setdebounce(UINT32 clock, UINT32 group_mask) {
  // Accepts masks made only of existing groups; with four groups, 0x0F would pass and 0x10 fail.
  // An empty mask passes too.
  if (group_mask >= (1u << sim::gpio::kGroups)) return -1;
  sim::gpio::set_debounce(clock, group_mask);
  return 0;
}

INT32 gpio_setlatchtrigger(UINT32 group_mask) {
  if (group_mask >= (1u << sim::gpio::kGroups)) return -1;
  sim::gpio::set_latch_groups(group_mask);
  return 0;
}

INT32 gpio_cleartriggersrc(INT32 port) {
  if (!valid(port)) return -1;
  // The full mask clears the sources of the whole port at once, with no choice of single pins.
  sim::gpio::clear_trigger_sources(static_cast<unsigned>(port), 0xFFFFFFFFu);
  return 0;
}

}  // extern "C"
