// The SPI NOR flash driver against the chip model: the one-time set-up,
// programs of any length and address, erase alignment, 4-byte addresses and
// the reset.

#include <gtest/gtest.h>

#include "spinor_support.h"

namespace spinor_test {
namespace {

// Each test attaches a simulated chip, calls the driver on it, and checks the return code together
// with the chip's own memory, counters and violation list, so a driver that misreports its work is
// caught. The first test performs the driver's one-time set-up itself. The later ones depend on
// the fixture, which presets the clock and pin registers and clears the 4-byte flag before each
// test.
class SpiNorDriver : public OnBoard {};

// Must run before any other test of this program initialises the driver:
// it is the program's first case, and the cases run in order.
TEST_F(SpiNorDriver, InitRunsOncePerBoot) {
  // The fixture has already set these registers, so they are zeroed to make the bits checked below
  // come from the driver.
  sim::bus::poke(kAPBCLK, 0);
  sim::bus::poke(kGPDFUN, 0);
  // No chip is attached yet. This failure must not use up the one-time set-up, because the next
  // call has to do it in full.
  EXPECT_EQ(spiFlashInit(0, 0), -1) << "nothing answers";
  EXPECT_EQ(sim::console::take(), "read id error !! [0xffff]\n");

  NorFlash& chip = attach(0xEF4018, 16 * kMB, NorFlash::kProtected);
  EXPECT_EQ(spiFlashInit(0, 0), 0);
  EXPECT_EQ(sim::console::take(), "SPI flash id [0xef17]\n");
  EXPECT_EQ(sim::bus::peek(kAPBCLK) & 0x40, 0x40u);
  EXPECT_EQ(sim::bus::peek(kGPDFUN) & 0xFF000000, 0xFF000000u);
  EXPECT_EQ(sim::bus::peek(0xB800C000), 4u) << "control";
  EXPECT_EQ(sim::spi::port(0).engine_khz, 60000);
  EXPECT_EQ(sim::spi::port(0).wanted_khz, 10000);
  EXPECT_EQ(chip.status(), 0) << "protection cleared";

  // An unchanged transfer count shows that the repeated call returns 0 without touching the bus.
  const unsigned transfers = sim::spi::port(0).transfers;
  EXPECT_EQ(spiFlashInit(0, 0), 0);
  EXPECT_EQ(sim::spi::port(0).transfers, transfers) << "once only";
  EXPECT_TRUE(chip.violations().empty());
}

TEST_F(SpiNorDriver, WritesAndReadsAnyLengthAtAnyAddress) {
  struct Case {
    UINT32 addr, len;
    unsigned page_programs;
  };
  // Programs split at 256-byte page boundaries: 515 bytes at 0x40FE go as 2 + 256 + 256 + 1, four
  // programs. The ranges do not overlap, so each case meets erased flash.
  const Case cases[] = {
      {0x1000, 256, 1}, {0x8000, 4096, 16}, {0x2000, 1, 1}, {0x2003, 7, 1},
      {0x30F0, 32, 2},  {0x40FE, 515, 4},   {0x5000, 0, 0}, {0x6011, 1000, 4},
  };
  NorFlash& chip = attach(0xEF4016, 4 * kMB);
  int seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.addr) + "+" + std::to_string(c.len));
    Bytes data = pattern(++seed, c.len);
    const auto programs = chip.programs();
    ASSERT_EQ(spiFlashWrite(0, 0, c.addr, c.len, data.data()), 0);
    EXPECT_EQ(chip.programs() - programs, c.page_programs);
    EXPECT_EQ(memory(c.addr, c.len), data);
    // The byte just past the range must stay erased; for length 0 that is the byte at the address
    // itself.
    EXPECT_EQ(memory(c.addr + c.len, 1), Bytes{0xFF});
    // The extra byte keeps the buffer non-empty when the length is 0.
    Bytes got(c.len + 1, 0);
    ASSERT_EQ(spiFlashRead(0, 0, c.addr, c.len, got.data()), 0);
    got.pop_back();
    EXPECT_EQ(got, data);
  }
  EXPECT_TRUE(chip.violations().empty()) << chip.violations().front();
}

TEST_F(SpiNorDriver, ErasesOnlyAlignedUnits) {
  NorFlash& chip = attach(0xEF4016, 4 * kMB);
  struct Case {
    const char* name;
    INT (*erase)(INT, INT, UINT32, UINT32);
    UINT32 addr, count;
    INT result;
    UINT32 erased_from, erased_to;
  };
  // Two 4 KB sectors from 0x3000 end at 0x5000. A refused call has an empty range, so every
  // sampled byte must still be zero.
  const Case cases[] = {
      {"two sectors", spiFlashEraseSector, 0x3000, 2, 0, 0x3000, 0x5000},
      {"sector off its boundary", spiFlashEraseSector, 0x3100, 1, -1, 0, 0},
      {"one block", spiFlashEraseBlock, 0x20000, 1, 0, 0x20000, 0x30000},
      {"block off its boundary", spiFlashEraseBlock, 0x21000, 1, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill_n(chip.data(), chip.size(), 0);
    const auto erases = chip.erases();
    EXPECT_EQ(c.erase(0, 0, c.addr, c.count), c.result);
    for (UINT32 a = 0; a < 0x40000; a += 0x100) {
      const UINT8 want = a >= c.erased_from && a < c.erased_to ? 0xFF : 0x00;
      ASSERT_EQ(chip.data()[a], want) << std::hex << a;
    }
    // A misaligned address must be refused before any erase reaches the chip.
    if (c.result != 0) {
      EXPECT_EQ(chip.erases(), erases);
    }
  }
  std::fill_n(chip.data(), chip.size(), 0);
  EXPECT_EQ(spiFlashEraseAll(0, 0), 0);
  EXPECT_EQ(memory(chip.size() - 4, 4), Bytes(4, 0xFF));
  EXPECT_TRUE(chip.violations().empty());
}

TEST_F(SpiNorDriver, FourByteAddressesReachTheUpperHalfAndSurviveAReset) {
  NorFlash& chip = attach(0xEF4019, 32 * kMB);
  // This lies above 16 MB; cut to 24 bits it would become 0x800100, which is checked below to be
  // still erased.
  const UINT32 high = 0x1800100;
  Bytes data = pattern(1, 300);
  ASSERT_EQ(spiFlashEnter4ByteMode(0, 0), 0);
  EXPECT_EQ(g_u8Is4ByteMode, 1);
  ASSERT_EQ(spiFlashWrite(0, 0, high, 300, data.data()), 0);
  EXPECT_EQ(memory(high, 300), data);
  EXPECT_EQ(memory(high & 0xFFFFFF, 1), Bytes{0xFF}) << "not at the 24-bit wrap";

  ASSERT_EQ(spiFlashReset(0, 0), 0);
  EXPECT_TRUE(chip.four_byte_mode()) << "the driver still sends 32-bit addresses";
  Bytes got(300);
  ASSERT_EQ(spiFlashRead(0, 0, high, 300, got.data()), 0);
  EXPECT_EQ(got, data);

  ASSERT_EQ(spiFlashExit4ByteMode(0, 0), 0);
  EXPECT_FALSE(chip.four_byte_mode());
  EXPECT_EQ(g_u8Is4ByteMode, 0);
  // The buffer still holds the pattern from the previous read, so a read that delivered nothing
  // would not match the erased bytes here.
  ASSERT_EQ(spiFlashRead(0, 0, 0x800100, 4, got.data()), 0);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), memory(0x800100, 4));
  EXPECT_TRUE(chip.violations().empty());
}

}  // namespace
}  // namespace spinor_test
