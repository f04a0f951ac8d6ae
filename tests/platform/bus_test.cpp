// The register bus: plain registers, device hooks of the usual kinds, narrow
// accesses, the access log and the misuses it reports.

#include <gtest/gtest.h>

#include <string>

#include "k5t40_base.h"
#include "sim/sim.h"
#include "sim_failures.h"
#include "syslib.h"

namespace {

constexpr UINT32 kBase = 0xB800E000;

TEST(Bus, UnclaimedRegistersReadBackWhatWasWritten) {
  EXPECT_EQ(inp32(kBase), 0u);
  outp32(kBase, 0x12345678);
  EXPECT_EQ(inp32(kBase), 0x12345678u);
  outp8(kBase + 1, 0xAB);
  EXPECT_EQ(inp32(kBase), 0x1234AB78u);
  outp16(kBase + 2, 0xCDEF);
  EXPECT_EQ(inp32(kBase), 0xCDEFAB78u);
  EXPECT_EQ(inp16(kBase + 2), 0xCDEFu);
  EXPECT_EQ(inp8(kBase + 3), 0xCDu);
}

// A status register at +0 with write-1-to-clear flags in bits 0-7, a control
// register at +4 whose bit 31 is a self-clearing reset and bits 16-23 read
// only, and a counter at +8 computed from virtual time.
struct ToyDevice {
  static constexpr sim::bus::Bits kStatus{.write_one_to_clear = 0xFF};
  static constexpr sim::bus::Bits kControl{.self_clearing = 0x80000000, .read_only = 0x00FF0000};
  int resets = 0;
  sim::bus::Claim claim =
      sim::bus::claim(kBase, 0x10, "toy",
                      {.read = [](std::uint32_t addr, std::uint32_t stored) -> std::uint32_t {
                         return addr == kBase + 8 ? static_cast<std::uint32_t>(sim::clock::now()) : stored;
                       },
                       .write =
                           [this](std::uint32_t addr, std::uint32_t value, std::uint32_t mask, std::uint32_t& stored) {
                             if (addr == kBase) stored = sim::bus::apply_write(kStatus, stored, value, mask);
                             if (addr == kBase + 4) {
                               if (value & mask & 0x80000000u) ++resets;
                               stored = sim::bus::apply_write(kControl, stored, value, mask);
                             }
                           }});
};

TEST(Bus, HooksGiveWriteOneToClearSelfClearingReadOnlyAndComputedRegisters) {
  ToyDevice toy;
  sim::bus::poke(kBase, 0x0000F0A5);      // flags raised by the device
  sim::bus::poke(kBase + 4, 0x00120000);  // read-only field preset

  outp32(kBase, 0x00000021);  // clears flags 0 and 5; bit 12 is not a flag and is written as 0
  EXPECT_EQ(inp32(kBase), 0x00000084u);

  outp32(kBase + 4, 0x80FF0003);
  EXPECT_EQ(toy.resets, 1);
  EXPECT_EQ(inp32(kBase + 4), 0x00120003u);

  sim::clock::advance(777);
  EXPECT_EQ(inp32(kBase + 8), 777u);
}

TEST(Bus, ANarrowWriteReachesTheHookAsItsOwnLaneOnly) {
  ToyDevice toy;
  sim::bus::poke(kBase, 0x000000FF);
  outp8(kBase + 1, 0xFF);  // lane 1 holds no flags: flags 0-7 stay raised
  EXPECT_EQ(inp32(kBase), 0x0000FFFFu);
  outp8(kBase, 0x0F);
  EXPECT_EQ(inp32(kBase), 0x0000FFF0u);
}

TEST(Bus, ReleasingAClaimLeavesPlainRegisters) {
  ToyDevice toy;
  sim::bus::release(toy.claim);
  sim::bus::poke(kBase, 0xFF);
  outp32(kBase, 0x01);
  EXPECT_EQ(inp32(kBase), 0x01u);
}

TEST(Bus, TheLogKeepsEveryAccessInOrder) {
  outp32(kBase, 1);
  outp16(kBase + 6, 0xBEEF);
  (void)inp8(kBase + 7);
  outp32(0xB0000000, 2);
  using A = sim::bus::Access;
  EXPECT_EQ(
      sim::bus::log(),
      (std::vector<A>{
          {true, kBase, 1, 4}, {true, kBase + 6, 0xBEEF, 2}, {false, kBase + 7, 0xBE, 1}, {true, 0xB0000000, 2, 4}}));
  EXPECT_EQ(sim::bus::writes_in(kBase, 0x100).size(), 2u);
  sim::bus::clear_log();
  EXPECT_TRUE(sim::bus::log().empty());
}

TEST(Bus, PeekAndPokeBypassHooksAndTheLog) {
  ToyDevice toy;
  sim::bus::poke(kBase + 4, 0x80000000);
  EXPECT_EQ(sim::bus::peek(kBase + 4), 0x80000000u);
  EXPECT_EQ(toy.resets, 0);
  EXPECT_TRUE(sim::bus::log().empty());
}

TEST(Bus, UnalignedAccessesAndOverlappingClaimsAreReported) {
  SimFailures failures;
  outp32(kBase + 2, 1);
  (void)inp16(kBase + 1);
  ToyDevice toy;
  EXPECT_EQ(sim::bus::claim(kBase + 0xC, 8, "overlapping", {}), 0);
  EXPECT_EQ(sim::bus::claim(kBase - 4, 8, "overlapping", {}), 0);
  EXPECT_NE(sim::bus::claim(kBase + 0x10, 4, "adjacent", {}), 0);
  ASSERT_EQ(failures.messages().size(), 4u);
  EXPECT_NE(failures.messages()[0].find("unaligned"), std::string::npos);
  EXPECT_NE(failures.messages()[2].find("overlaps toy"), std::string::npos);
}

// A device that raises its interrupt when told to start: the handler runs
// before the write that started it returns, as on the chip.
int g_handled = 0;
void toy_isr() {
  ++g_handled;
  sim::irq::lower(IRQ_VPOST);
}

TEST(Bus, AWriteThatRaisesAnInterruptIsServedBeforeTheNextInstruction) {
  g_handled = 0;
  sim::bus::claim(kBase, 4, "starter",
                  {.read = nullptr, .write = [](std::uint32_t, std::uint32_t value, std::uint32_t, std::uint32_t&) {
                     if (value) sim::irq::raise(IRQ_VPOST);
                   }});
  sysInstallISR(IRQ_LEVEL_1, IRQ_VPOST, reinterpret_cast<PVOID>(&toy_isr));
  sysEnableInterrupt(IRQ_VPOST);
  outp32(kBase, 1);
  EXPECT_EQ(g_handled, 1);
}

}  // namespace
