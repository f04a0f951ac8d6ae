// The SPI controller stand-in's transfers (byte order, reach of a device)
// and the SPI NOR flash chip model driven byte by byte through it.

#include <gtest/gtest.h>

#include <vector>

#include "sim/sim.h"
#include "spi_ctrl.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::spi::Cut;
using sim::spi::NorFlash;

// The tests work at two levels. The controller tests connect a Recorder and check which bytes one
// transfer puts out and how the replies are packed. The flash tests send commands through the same
// shift() and compare the answers with the model's memory, status and violations. A device is
// reached only with the port's clock and pins set, so power_port0() comes first. A program or
// erase keeps the chip busy until the simulated clock is advanced, which program() and erase() do
// before they return.
constexpr std::uint32_t kData = sim::spi::kBase + sim::spi::kData;
constexpr std::uint32_t kAPBCLK = 0xB0000208, kGPDFUN = 0xB000008C;

// Records what it is sent and answers each byte with its complement.
class Recorder : public sim::spi::Device {
 public:
  void select() override { ++selects; }
  std::uint8_t exchange(std::uint8_t out) override {
    sent.push_back(out);
    return static_cast<std::uint8_t>(~out);
  }
  void deselect() override { ++deselects; }
  Bytes sent;
  int selects = 0;
  int deselects = 0;
};

void power_port0() {
  sim::bus::poke(kAPBCLK, 0x40);
  sim::bus::poke(kGPDFUN, 0xFF000000);
}

// Runs one transfer on port 0. The word and the length must be in place before spiActive() starts
// it, and the reply is then read from the same register. With 8 bits the low byte goes out:
// 0x11223344 sends 0x44.
std::uint32_t shift(std::uint32_t out, int bits) {
  sim::bus::write32(kData, out);
  spiTxLen(0, 0, bits);
  spiActive(0);
  return sim::bus::read32(kData);
}

struct OrderCase {
  bool swap;
  int bits;
  Bytes sent;
  std::uint32_t received;  // the complements, placed as the order says
};

TEST(SpiController, TransfersFollowTheByteOrder) {
  // Unswapped, the highest byte in use goes first and the first reply ends up highest. Swapped,
  // both are lowest: 16 bits send 0x44, 0x33, the replies are 0xBB, 0xCC, and the register reads
  // 0xCCBB.
  const OrderCase cases[] = {
      {false, 8, {0x44}, 0xBB},
      {false, 24, {0x22, 0x33, 0x44}, 0xDDCCBB},
      {false, 32, {0x11, 0x22, 0x33, 0x44}, 0xEEDDCCBB},
      {true, 32, {0x44, 0x33, 0x22, 0x11}, 0xEEDDCCBB},
      {true, 16, {0x44, 0x33}, 0xCCBB},
  };
  for (const OrderCase& c : cases) {
    sim::reset();
    power_port0();
    Recorder device;
    sim::spi::connect(0, 1, &device);
    spiSetByteEndin(0, c.swap ? 1 : 0);
    ASSERT_EQ(spiSSEnable(0, 1, 3), 0);
    EXPECT_EQ(shift(0x11223344, c.bits), c.received) << c.bits << (c.swap ? " swapped" : "");
    ASSERT_EQ(spiSSDisable(0, 1), 0);
    EXPECT_EQ(device.sent, c.sent);
    EXPECT_EQ(device.selects, 1);
    EXPECT_EQ(device.deselects, 1);
    // Counted per start, not per byte: four bytes in one 32-bit shift make 1.
    EXPECT_EQ(sim::spi::port(0).transfers, 1u);
    EXPECT_EQ(sim::spi::port(0).mode, 3u);
  }
}

TEST(SpiController, DeviceUnreachableWithoutClockPinsOrSelection) {
  struct Case {
    const char* name;
    std::uint32_t apbclk, gpdfun;
    bool select;
  };
  // Each row takes away one condition and keeps the other two.
  const Case cases[] = {
      {"clock off", 0, 0xFF000000, true},
      {"pins not routed", 0x40, 0x0F000000, true},
      {"nothing selected", 0x40, 0xFF000000, false},
  };
  for (const Case& c : cases) {
    sim::reset();
    sim::bus::poke(kAPBCLK, c.apbclk);
    sim::bus::poke(kGPDFUN, c.gpdfun);
    Recorder device;
    sim::spi::connect(0, 0, &device);
    if (c.select) spiSSEnable(0, 0, 0);
    EXPECT_EQ(shift(0x5A5A5A5A, 32), 0xFFFFFFFFu) << c.name;
    EXPECT_TRUE(device.sent.empty()) << c.name;
  }
}

// Commands to a flash chip on port 0, slave select 0, a byte at a time.
class FlashChip : public testing::Test {
 protected:
  void SetUp() override {
    power_port0();
    sim::spi::connect(0, 0, &chip_);
  }
  // Sends 'out', then 'reads' bytes of 0xFF; the bytes that came back after
  // 'out'.
  Bytes command(const Bytes& out, size_t reads = 0) {
    // The select is held over all the bytes, because the chip takes the span from select to
    // deselect as one command.
    spiSSEnable(0, 0, 3);
    for (std::uint8_t b : out) shift(b, 8);
    Bytes in;
    for (size_t i = 0; i < reads; ++i) in.push_back(static_cast<std::uint8_t>(shift(0xFF, 8)));
    spiSSDisable(0, 0);
    return in;
  }
  std::uint8_t status() { return command({0x05}, 1)[0]; }
  void wait_ready() { sim::clock::advance(5000000); }
  void unprotect() {
    command({0x06});
    command({0x01, 0x00});
    wait_ready();
  }
  // The address goes high byte first, so 0x1FC is sent as 00 01 FC; three bytes reach the first 16
  // MB. Write enable is sent each time, since one program uses it up.
  void program(std::uint32_t addr, const Bytes& data) {
    command({0x06});
    Bytes out = {0x02, std::uint8_t(addr >> 16), std::uint8_t(addr >> 8), std::uint8_t(addr)};
    out.insert(out.end(), data.begin(), data.end());
    command(out);
    wait_ready();
  }
  void erase(std::uint8_t opcode, std::uint32_t addr) {
    command({0x06});
    command({opcode, std::uint8_t(addr >> 16), std::uint8_t(addr >> 8), std::uint8_t(addr)});
    wait_ready();
  }
  // Reads the model's array directly, so it works while the chip is busy. It looks at chip_ even
  // when a test has connected another chip, and does not check the range.
  Bytes memory(std::uint32_t addr, size_t n) { return Bytes(chip_.data() + addr, chip_.data() + addr + n); }

  NorFlash chip_{0xEF4018, 16 << 20};
};

TEST_F(FlashChip, AnswersItsIdentifiers) {
  EXPECT_EQ(command({0x9F}, 3), (Bytes{0xEF, 0x40, 0x18}));
  EXPECT_EQ(command({0x90, 0, 0, 0}, 4), (Bytes{0xEF, 0x17, 0xEF, 0x17}));
}

TEST_F(FlashChip, ComesUpProtectedUntilTheStatusIsCleared) {
  EXPECT_EQ(status(), NorFlash::kProtected);
  // The protected chip drops this without recording a violation, as the empty list at the end
  // shows.
  program(0x100, {0x00});
  EXPECT_EQ(chip_.data()[0x100], 0xFF) << "protected";
  unprotect();
  EXPECT_EQ(status(), 0);
  program(0x100, {0x12});
  EXPECT_EQ(chip_.data()[0x100], 0x12);
  EXPECT_TRUE(chip_.violations().empty());
}

TEST_F(FlashChip, ProgramNeedsWriteEnableClearsBitsAndKeepsTheChipBusy) {
  unprotect();
  command({0x02, 0, 0, 0x10, 0x00});
  EXPECT_EQ(chip_.data()[0x10], 0xFF);
  ASSERT_EQ(chip_.violations().size(), 1u);
  EXPECT_EQ(chip_.violations()[0], "page program without write enable");

  command({0x06});
  EXPECT_EQ(status(), 0x02) << "write enabled";
  command({0x02, 0, 0, 0x10, 0xF0, 0x0F});
  EXPECT_EQ(status(), 0x01) << "busy, write enable spent";
  command({0x03, 0, 0, 0x10}, 1);
  EXPECT_EQ(chip_.violations().back(), "command 0x3 while busy");
  sim::clock::advance(700);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(command({0x03, 0, 0, 0x10}, 2), (Bytes{0xF0, 0x0F}));
  // 0xF0 is already there, and 0xF0 AND 0x3C gives 0x30.
  program(0x10, {0x3C});
  EXPECT_EQ(chip_.data()[0x10], 0x30) << "programming only clears bits";
}

TEST_F(FlashChip, PageProgramWrapsAtThePageEnd) {
  unprotect();
  // The page runs from 0x100 to 0x1FF, so four bytes fit and the last two land at 0x100 and 0x101,
  // not at 0x200.
  program(0x1FC, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(memory(0x1FC, 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(memory(0x100, 2), (Bytes{5, 6}));
  EXPECT_EQ(chip_.data()[0x200], 0xFF);
  ASSERT_EQ(chip_.violations().size(), 1u);
  EXPECT_EQ(chip_.violations()[0], "page program at 0x1FC wraps at the page end");
}

TEST_F(FlashChip, ErasesSectorsBlocksAndTheChip) {
  unprotect();
  // Erased bytes read 0xFF like a fresh chip, so the array is zeroed first; the zeros left beside
  // each range show that the erase went no further.
  std::fill_n(chip_.data(), chip_.size(), 0);
  erase(0x20, 0x12345);  // the 4 KB sector holding the address
  EXPECT_EQ(memory(0x11FFF, 1), Bytes{0});
  EXPECT_EQ(memory(0x12000, 4096), Bytes(4096, 0xFF));
  EXPECT_EQ(memory(0x13000, 1), Bytes{0});
  erase(0xD8, 0x20000);
  EXPECT_EQ(memory(0x20000, 65536), Bytes(65536, 0xFF));
  EXPECT_EQ(memory(0x30000, 1), Bytes{0});
  command({0x06});
  command({0xC7});
  EXPECT_TRUE(chip_.busy());
  wait_ready();
  EXPECT_EQ(memory(0, 1), Bytes{0xFF});
  EXPECT_EQ(memory(chip_.size() - 1, 1), Bytes{0xFF});
  EXPECT_EQ(chip_.erases(), 3u);
}

TEST_F(FlashChip, FourByteAddressesUntilLeftOrReset) {
  NorFlash big(0xEF4019, 32 << 20);
  sim::spi::connect(0, 0, &big);
  // 0x1000010 is 16 MB above 0x10, so the two share their low 24 bits. Three address bytes can
  // name only the lower one, and the value read tells which mode the chip was in.
  big.data()[0x1000010] = 0xA5;
  big.data()[0x10] = 0x5A;
  EXPECT_EQ(command({0x03, 0x00, 0x00, 0x10}, 1), Bytes{0x5A}) << "three address bytes";
  command({0xB7});
  EXPECT_TRUE(big.four_byte_mode());
  EXPECT_EQ(command({0x03, 0x01, 0x00, 0x00, 0x10}, 1), Bytes{0xA5});
  command({0x66});
  command({0x99});
  EXPECT_FALSE(big.four_byte_mode()) << "a reset goes back to three bytes";
  wait_ready();
  command({0xB7});
  command({0xE9});
  EXPECT_FALSE(big.four_byte_mode());
  EXPECT_TRUE(big.violations().empty());
}

TEST_F(FlashChip, PowerCutAtTheKthProgramOrErase) {
  struct Case {
    Cut how;
    std::uint8_t programmed;  // byte 0 and byte 3 of the page after the cut program
    std::uint8_t last;
    std::uint8_t erased_first, erased_last;  // of the sector cut while erasing
  };
  // A torn program writes byte 0 and leaves byte 3 at 0xFF; a torn erase sets the sector's first
  // byte and leaves the last at 0.
  const Case cases[] = {
      {Cut::before, 0xFF, 0xFF, 0x00, 0x00},
      {Cut::after, 0x11, 0x44, 0xFF, 0xFF},
      {Cut::torn, 0x11, 0xFF, 0xFF, 0x00},
  };
  for (const Case& c : cases) {
    NorFlash chip(0xEF4018, 16 << 20);
    sim::spi::connect(0, 0, &chip);
    unprotect();
    std::fill_n(chip.data() + 0x8000, 4096, 0);
    chip.cut_power_at(2, c.how);  // the erase is the second
    program(0x100, {0x11, 0x22, 0x33, 0x44});
    erase(0x20, 0x8000);
    EXPECT_EQ(chip.data()[0x100], 0x11);
    EXPECT_EQ(chip.data()[0x8000], c.erased_first);
    EXPECT_EQ(chip.data()[0x8FFF], c.erased_last);
    EXPECT_FALSE(chip.powered());
    EXPECT_EQ(command({0x9F}, 3), (Bytes{0, 0, 0})) << "no answer without power";
    program(0x200, {0x00});
    EXPECT_EQ(chip.data()[0x200], 0xFF);
    chip.power_on();
    EXPECT_EQ(status(), 0) << "protection bits kept as written";
    // The count starts again at this call, so 1 means the next program.
    chip.cut_power_at(1, c.how);
    program(0x300, {0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(chip.data()[0x300], c.programmed);
    EXPECT_EQ(chip.data()[0x303], c.last);
    // The programs at 0x100 and 0x300 and the erase count, even when cut before they take effect.
    // The program sent without power and the status write do not.
    EXPECT_EQ(chip.mutations(), 3u);
  }
}

}  // namespace
