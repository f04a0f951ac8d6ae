// The simulated NAND chip: programming rules, bad blocks, injected failures,
// power cuts and save and load.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "nand/nand_chip.h"

namespace {

using sim::nand::Chip;
using sim::nand::Cut;
using sim::nand::Geometry;
using sim::nand::Op;

// Drives small chips of eight blocks (two zones of four) and eight pages per block, and checks
// return codes, contents, counters and recorded violations. The geometry made here is the base for
// the chips in the tests, which change a field where a case needs it. page_of makes a filled page
// of a chip's own size, and read checks the return code before it hands the bytes back. Each test
// builds its own chips, so armed failures and bad blocks stay inside it. Within a test the order
// of calls matters, since earlier programs and erases decide what later calls return.
Geometry small(int page_size = 512, int nand_type = 1) {
  Geometry g;
  g.zones = 2;
  g.blocks_per_zone = 4;
  g.pages_per_block = 8;
  g.page_size = page_size;
  g.lb_per_zone = 3;
  g.nand_type = nand_type;
  return g;
}

std::vector<std::uint8_t> page_of(const Chip& chip, std::uint8_t value) {
  return std::vector<std::uint8_t>(chip.geometry().page_size, value);
}

std::vector<std::uint8_t> read(Chip& chip, int block, int page, int expected = 0) {
  // The 0x5A fill keeps a read that writes nothing from passing for an erased page of 0xFF.
  std::vector<std::uint8_t> buf(chip.geometry().page_size, 0x5A);
  // This has to be EXPECT_EQ, because GoogleTest's ASSERT macros return without a value and so
  // cannot be used in a function that returns one. Callers that expect an error ignore the bytes.
  EXPECT_EQ(chip.read_page(block, page, buf.data()), expected);
  return buf;
}

TEST(NandChip, ErasedPagesReadFfAndProgrammedPagesReadBack) {
  for (int size : {512, 2048, 4096}) {
    SCOPED_TRACE(size);
    Chip chip(small(size));
    // Block 7, page 7 is the last page of the chip, so an addressing slip at the top end shows up
    // at each page size.
    EXPECT_EQ(read(chip, 7, 7), page_of(chip, 0xFF));
    EXPECT_FALSE(chip.is_programmed(7, 7));
    EXPECT_EQ(chip.program_page(7, 7, page_of(chip, 0x3C).data()), 0);
    EXPECT_TRUE(chip.is_programmed(7, 7));
    EXPECT_EQ(read(chip, 7, 7), page_of(chip, 0x3C));
    EXPECT_EQ(chip.erase_block(7), 0);
    EXPECT_EQ(read(chip, 7, 7), page_of(chip, 0xFF));
    EXPECT_EQ(chip.erase_count(7), 1u);
    EXPECT_EQ(chip.blank_erases(), 0u);
    EXPECT_EQ(chip.erase_block(7), 0);  // nothing left to erase
    EXPECT_EQ(chip.blank_erases(), 1u);
    // A blank erase also counts in the total: one erase with contents and one without make 2.
    EXPECT_EQ(chip.erases(), 2u);
  }
}

TEST(NandChip, StrictModeRefusesAndRecordsEachViolation) {
  // Runs one forbidden program: all pages but the last must succeed, the last must fail and leave
  // one violation holding the recorded text. Block 8 is the first one past the end of the
  // eight-block chip.
  struct Case {
    const char* name;
    Geometry geometry;
    int block;
    std::vector<int> pages;  // programmed in this order; the last one is the violation
    const char* recorded;
  };
  // Type 0 needs ascending pages by itself, while type 1 needs them only with write_page_in_seq
  // set. The chip after the loop has type 1 without that flag, and there page 5 followed by page 3
  // is accepted.
  Geometry in_order = small(2048, 0);
  Geometry in_seq = small(2048, 1);
  in_seq.write_page_in_seq = 1;
  Geometry rom = small();
  rom.maker_id = 0xC2;
  const Case cases[] = {
      {"twice", small(), 0, {3, 3}, "page programmed twice"},
      {"out of order, type 0", in_order, 0, {5, 3}, "page programmed out of order"},
      {"out of order, in sequence", in_seq, 0, {5, 3}, "page programmed out of order"},
      {"rom", rom, 0, {1}, "program of a ROM"},
      {"outside", small(), 8, {0}, "access outside the chip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chip chip(c.geometry);
    chip.set_strict(true);
    const auto data = page_of(chip, 0x11);
    // Writing the bound as i + 1 < size leaves out the last page without an unsigned subtraction.
    // A case with a single page skips the loop.
    for (std::size_t i = 0; i + 1 < c.pages.size(); ++i)
      ASSERT_EQ(chip.program_page(c.block, c.pages[i], data.data()), 0);
    EXPECT_LT(chip.program_page(c.block, c.pages.back(), page_of(chip, 0x22).data()), 0);
    // ASSERT stops the test here if the list is empty, because the next line reads its first
    // entry.
    ASSERT_EQ(chip.violations().size(), 1u);
    EXPECT_NE(chip.violations()[0].find(c.recorded), std::string::npos) << chip.violations()[0];
  }
  // Any order where the chip allows it.
  Chip chip(small(512, 1));
  chip.set_strict(true);
  EXPECT_EQ(chip.program_page(0, 5, page_of(chip, 1).data()), 0);
  EXPECT_EQ(chip.program_page(0, 3, page_of(chip, 1).data()), 0);
  EXPECT_TRUE(chip.violations().empty());
}

TEST(NandChip, WithoutStrictModeASecondProgramLeavesTheAndOfBoth) {
  Chip chip(small());
  ASSERT_EQ(chip.program_page(1, 0, page_of(chip, 0xF0).data()), 0);
  ASSERT_EQ(chip.program_page(1, 0, page_of(chip, 0x3C).data()), 0);
  // Programming can only clear bits, so a bit stays 1 only where both values have it: 0xF0 & 0x3C
  // = 0x30.
  EXPECT_EQ(read(chip, 1, 0), page_of(chip, 0x30));
  EXPECT_TRUE(chip.violations().empty());
}

TEST(NandChip, BadBlocksRefuseProgramAndEraseAndCount) {
  Chip chip(small());
  chip.set_strict(true);
  chip.set_factory_bad(2);
  chip.grow_bad(5);
  EXPECT_FALSE(chip.is_good(2));
  EXPECT_FALSE(chip.is_good(5));
  EXPECT_TRUE(chip.is_good(3));
  // Factory-marked and grown bad blocks count alike, one of each here.
  EXPECT_EQ(chip.bad_block_count(), 2);
  EXPECT_EQ(chip.program_page(2, 0, page_of(chip, 0).data()), sim::nand::kErrBadBlock);
  EXPECT_EQ(chip.erase_block(5), sim::nand::kErrBadBlock);
  // Both calls above are refused, yet only one violation is recorded, so a bad-block error does
  // not always come with an entry in the list.
  EXPECT_EQ(chip.violations().size(), 1u);
}

TEST(NandChip, InjectedFailuresHitTheChosenOperationsOnly) {
  Chip chip(small());
  const auto data = page_of(chip, 0x42);
  ASSERT_EQ(chip.program_page(1, 1, data.data()), 0);

  chip.fail_next(Op::read, 1, 1);
  read(chip, 1, 1, sim::nand::kErrRead);
  EXPECT_EQ(read(chip, 1, 1), data);  // once only

  // Block -1 matches any block, and the last argument arms two failures. Block 0 page 1 does not
  // match and uses up neither, block 0 page 2 and block 3 page 2 take one each, and block 4 page 2
  // succeeds again.
  chip.fail_next(Op::program, -1, 2, 2);
  EXPECT_EQ(chip.program_page(0, 1, data.data()), 0);  // page 1: not chosen
  EXPECT_EQ(chip.program_page(0, 2, data.data()), sim::nand::kErrProgram);
  EXPECT_TRUE(chip.is_programmed(0, 2));  // left programmed, unreadable
  read(chip, 0, 2, sim::nand::kErrRead);
  EXPECT_EQ(chip.program_page(3, 2, data.data()), sim::nand::kErrProgram);
  EXPECT_EQ(chip.program_page(4, 2, data.data()), 0);

  // Unlike Op::program, this reports a failure after the data has landed, so the page reads back
  // normally.
  chip.fail_next(Op::program_status, 4, 3);
  EXPECT_EQ(chip.program_page(4, 3, data.data()), sim::nand::kErrProgram);
  EXPECT_EQ(read(chip, 4, 3), data);  // written all the same

  chip.fail_next(Op::erase, 1);
  EXPECT_EQ(chip.erase_block(1), sim::nand::kErrErase);
  EXPECT_FALSE(chip.is_good(1));  // grown bad, contents kept
  EXPECT_TRUE(chip.is_programmed(1, 1));
  EXPECT_EQ(chip.erase_block(0), 0);
  read(chip, 0, 2);  // erasing clears an unreadable page
}

TEST(NandChip, PowerCutFallsOnTheKthMutatingOperation) {
  // Each row gives the state expected once power is back. The old data is 0x77 and the new page is
  // 0x00. A torn program writes only the first half of the page, leaving 0xFF behind it, and a
  // torn erase clears page 0 but not the last page.
  struct Case {
    Cut how;
    bool program;  // the k-th operation is a program (else an erase)
    std::uint8_t page0;
    std::uint8_t page_half;  // a byte in the second half of the page
    bool erased_last_page;
  };
  const Case cases[] = {
      {Cut::before, true, 0xFF, 0xFF, false}, {Cut::after, true, 0x00, 0x00, false},
      {Cut::torn, true, 0x00, 0xFF, false},   {Cut::before, false, 0x77, 0x77, false},
      {Cut::after, false, 0xFF, 0xFF, true},  {Cut::torn, false, 0xFF, 0xFF, false},
  };
  for (const Case& c : cases) {
    // Doubling the cut kind and adding the program flag gives each row its own trace number.
    SCOPED_TRACE(static_cast<int>(c.how) * 2 + c.program);
    Chip chip(small(2048));
    const auto old = page_of(chip, 0x77);
    ASSERT_EQ(chip.program_page(2, 0, old.data()), 0);
    ASSERT_EQ(chip.program_page(2, 7, old.data()), 0);
    if (c.program) {
      // The program rows need an erased target. Otherwise the old 0x77 would still be there when
      // the cut comes before the program, where 0xFF is expected.
      ASSERT_EQ(chip.erase_block(2), 0);
    }
    std::vector<std::uint8_t> scratch(2048);
    ASSERT_EQ(chip.read_page(0, 0, scratch.data()), 0);  // reads do not count
    // Counting starts at this call, so the setup programs and erase do not matter: block 5 is
    // operation 1 and the one on block 2 is operation 2.
    chip.cut_power_at(2, c.how);
    ASSERT_EQ(chip.program_page(5, 5, old.data()), 0);  // the first operation from now
    const int result = c.program ? chip.program_page(2, 0, page_of(chip, 0x00).data()) : chip.erase_block(2);
    // Even Cut::after returns the power-off error although the whole operation took effect, so the
    // code alone does not say what reached the chip.
    EXPECT_EQ(result, sim::nand::kErrPowerOff);
    EXPECT_FALSE(chip.powered());
    EXPECT_EQ(chip.program_page(6, 0, old.data()), sim::nand::kErrPowerOff);
    EXPECT_EQ(chip.read_page(2, 0, scratch.data()), sim::nand::kErrPowerOff);
    chip.power_on();
    const auto page = read(chip, 2, 0);
    EXPECT_EQ(page[0], c.page0);
    EXPECT_EQ(page[2047], c.page_half);
    if (!c.program) {
      // Page 0 reads 0xFF after both a whole and a torn erase, so only the last page tells the two
      // apart.
      EXPECT_EQ(!chip.is_programmed(2, 7), c.erased_last_page);
    }
    EXPECT_FALSE(chip.is_programmed(6, 0));
  }
}

TEST(NandChip, SavedChipLoadsWithEveryPageAndBadBlock) {
  Geometry g = small(2048, 0);
  g.maker_id = 0x98;
  g.device_id = 0xF1;
  Chip chip(g);
  chip.set_factory_bad(3);
  std::vector<std::uint8_t> data(2048);
  // Neighbouring bytes differ and the pattern repeats only every 256 bytes, so data shifted by
  // less than that would not compare equal. Byte 37, for example, holds 259 - 256 = 3.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_EQ(chip.program_page(6, 2, data.data()), 0);
  // The failed program leaves an unreadable page, a state that has to survive saving as well as
  // the data does.
  chip.fail_next(Op::program, 6, 4);
  ASSERT_LT(chip.program_page(6, 4, data.data()), 0);
  ASSERT_EQ(chip.erase_block(1), 0);

  const std::string path = testing::TempDir() + "nandsim_save.bin";
  ASSERT_TRUE(chip.save(path));
  std::optional<Chip> loaded = Chip::load(path);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->geometry().maker_id, 0x98);
  EXPECT_EQ(loaded->geometry().nand_type, 0);
  EXPECT_EQ(loaded->geometry().total_blocks(), 8);
  EXPECT_FALSE(loaded->is_good(3));
  EXPECT_EQ(read(*loaded, 6, 2), data);
  read(*loaded, 6, 4, sim::nand::kErrRead);
  EXPECT_FALSE(loaded->is_programmed(6, 3));
  EXPECT_EQ(loaded->erase_count(1), 1u);

  // The same bytes in memory.
  const std::vector<std::uint8_t> bytes = chip.to_bytes();
  EXPECT_EQ(bytes.size(), std::filesystem::file_size(path));
  std::optional<Chip> from_memory = Chip::from_bytes(bytes.data(), bytes.size());
  ASSERT_TRUE(from_memory.has_value());
  EXPECT_EQ(from_memory->to_bytes(), bytes);

  // A damaged file is refused, and so is a geometry the bytes cannot hold
  // (before any of it is allocated).
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1);
  EXPECT_FALSE(Chip::load(path).has_value());
  EXPECT_FALSE(Chip::load(path + ".missing").has_value());
  std::remove(path.c_str());
  // Keeps just the first 8 bytes and the nine 4-byte geometry fields after them, 44 bytes in all.
  std::vector<std::uint8_t> huge(bytes.begin(), bytes.begin() + 8 + 9 * 4);
  for (int field : {1, 2}) {  // blocks per zone, pages per block
    // Sets the third byte of each field, at offsets 14 and 18, which adds 65536 to a little-endian
    // value. The 4096 bytes appended below are far too few for a chip of that size.
    huge[8 + 4 * field + 2] = 0x01;
  }
  huge.resize(huge.size() + 4096, 0);
  EXPECT_FALSE(Chip::from_bytes(huge.data(), huge.size()).has_value());
}

}  // namespace
