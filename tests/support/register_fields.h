// Table-driven checks of register setters: each case calls a setter on
// registers preloaded with other bits and checks that exactly its fields
// moved, then reads the setting back through the driver's getter.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace register_fields {

struct Field {
  std::uint32_t addr;
  std::uint32_t mask;   // the bits the setter owns
  std::uint32_t value;  // those bits after the call
};

struct Case {
  std::string name;
  std::function<std::int32_t()> set;  // returns the setter's result, expected 0
  std::vector<Field> fields;
  std::function<std::uint32_t()> get = nullptr;  // reads the setting back (optional)
  std::uint32_t got = 0;
};

// Where the check preloads and inspects a field: the register bus, unless a
// device model keeps some registers elsewhere (channel registers behind a
// window) and maps its own addresses for them.
struct Registers {
  std::function<std::uint32_t(std::uint32_t addr)> peek = sim::bus::peek;
  std::function<void(std::uint32_t addr, std::uint32_t value)> poke = sim::bus::poke;
};

// 'prepare' runs after the chip's reset (to attach a device model); bits in
// 'ignore' (read-only status computed by a model) are not compared.
inline void check(const std::vector<Case>& cases, const std::function<void()>& prepare = nullptr,
                  std::uint32_t ignore = 0, const Registers& regs = {}) {
  for (const Case& c : cases) {
    for (std::uint32_t preload : {0x00000000u, 0xFFFFFFFFu, 0x5A5A5A5Au}) {
      SCOPED_TRACE(c.name + " over " + std::to_string(preload));
      sim::reset();
      if (prepare) prepare();
      for (const Field& f : c.fields) regs.poke(f.addr, preload);
      EXPECT_EQ(c.set(), 0);
      for (const Field& f : c.fields) {
        std::uint32_t now = regs.peek(f.addr);
        std::uint32_t others = ~f.mask & ~ignore;
        EXPECT_EQ(now & others, preload & others) << std::hex << "register 0x" << f.addr;
        EXPECT_EQ(now & f.mask, f.value) << std::hex << "register 0x" << f.addr;
      }
      if (c.get) {
        EXPECT_EQ(c.get(), c.got);
      }
    }
  }
}

}  // namespace register_fields
