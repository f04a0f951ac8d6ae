// The GPIO ports: what the PIN register reads for outputs, pulled and driven
// inputs, and the edges an outside device sees when firmware bit-bangs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "k5t40_base.h"
#include "sim/sim.h"
#include "sim_failures.h"

namespace {

using sim::gpio::B;
using sim::gpio::D;

constexpr UINT32 port_reg(unsigned port, UINT32 offset) { return sim::gpio::kBase + port * 0x10 + offset; }

TEST(Gpio, PinStateFollowsOutputsPullUpsAndOutsideDrivers) {
  outp32(port_reg(B, sim::gpio::kOMD), 0x0F);   // pins 0-3 outputs
  outp32(port_reg(B, sim::gpio::kDOUT), 0x35);  // pins 0, 2 high; 4, 5 set but inputs
  outp32(port_reg(B, sim::gpio::kPUEN), 0x30);  // pins 4, 5 pulled up
  EXPECT_EQ(inp32(port_reg(B, sim::gpio::kPIN)), 0x35u);

  sim::gpio::drive(B, 4, false);  // a device pulls pin 4 low
  sim::gpio::drive(B, 6, true);   // and drives unpulled pin 6 high
  sim::gpio::drive(B, 0, false);  // an output keeps its own level
  EXPECT_EQ(inp32(port_reg(B, sim::gpio::kPIN)), 0x65u);

  sim::gpio::release(B, 4);
  outp32(port_reg(B, sim::gpio::kOMD), 0x0E);  // pin 0 turns input: the device's low wins
  EXPECT_EQ(inp32(port_reg(B, sim::gpio::kPIN)), 0x74u);

  outp32(port_reg(B, sim::gpio::kPIN), 0);  // read only
  EXPECT_EQ(inp32(port_reg(B, sim::gpio::kPIN)), 0x74u);
  EXPECT_EQ(inp32(port_reg(B, sim::gpio::kDOUT)), 0x35u);
  EXPECT_TRUE(sim::gpio::is_output(B, 1));
  EXPECT_TRUE(sim::gpio::pulled_up(B, 5));
}

TEST(Gpio, ListenersSeeEveryEdgeInOrder) {
  std::vector<std::string> edges;
  sim::gpio::listen([&](unsigned port, unsigned pin, bool high) {
    edges.push_back(std::to_string(port) + "." + std::to_string(pin) + (high ? "+" : "-"));
  });
  outp32(port_reg(D, sim::gpio::kOMD), 0x3);
  outp32(port_reg(D, sim::gpio::kDOUT), 0x3);  // two pins in one write: lowest first
  outp32(port_reg(D, sim::gpio::kDOUT), 0x3);  // no change, no edge
  outp8(port_reg(D, sim::gpio::kDOUT), 0x1);
  sim::gpio::drive(D, 5, true);
  EXPECT_EQ(edges, (std::vector<std::string>{"3.0+", "3.1+", "3.1-", "3.5+"}));
}

TEST(Gpio, ListenerCanAnswerOnAnotherPin) {
  // A device that echoes pin 0 onto input pin 1, as a serial peer answers a clock.
  sim::gpio::listen([](unsigned port, unsigned pin, bool high) {
    if (port == B && pin == 0) sim::gpio::drive(B, 1, !high);
  });
  outp32(port_reg(B, sim::gpio::kOMD), 0x1);
  outp32(port_reg(B, sim::gpio::kDOUT), 0x1);
  EXPECT_EQ(inp32(port_reg(B, sim::gpio::kPIN)) & 0x3, 0x1u);
  outp32(port_reg(B, sim::gpio::kDOUT), 0x0);
  EXPECT_EQ(inp32(port_reg(B, sim::gpio::kPIN)) & 0x3, 0x2u);
}

TEST(Gpio, FunctionBitsAndResetState) {
  outp32(sim::gpio::kFunctionBase + 4 * D, 0x3u << 18);  // pin 9 not GPIO
  EXPECT_EQ(sim::gpio::function(D, 9), 3u);
  EXPECT_EQ(sim::gpio::function(D, 8), 0u);
  outp32(port_reg(D, sim::gpio::kOMD), 0xFF);
  sim::reset();
  EXPECT_FALSE(sim::gpio::is_output(D, 0));
  EXPECT_EQ(inp32(port_reg(D, sim::gpio::kPIN)), 0u);

  SimFailures failures;
  sim::gpio::drive(sim::gpio::kPorts, 0, true);
  EXPECT_EQ(failures.messages().size(), 1u);
}

}  // namespace
