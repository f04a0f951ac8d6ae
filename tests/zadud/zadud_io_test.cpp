// Sector read and write: unwritten sectors, partial pages, in-place writes
// and moves by chip type, block boundaries, and a seeded random workload
// over a table of geometries against a reference model.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "zadud_support.h"

namespace zadud_test {
namespace {

TEST(ZadudIo, UnwrittenSectorsReadFfAndOneSectorWriteFillsItsPageWithFf) {
  Flash flash(geometry(1, 32, 16, 2048, 20));
  ASSERT_EQ(flash.mount(), 0);
  // Sectors 3 to 72 start mid-page and, at 64 sectors a logical block, run on into logical block
  // 1; neither block is linked yet, so the read has no flash page behind it.
  EXPECT_EQ(flash.read(3, 70), Bytes(70 * kSector, 0xFF));
  const Bytes data = pattern(1, 1, 5);
  ASSERT_EQ(flash.write(1, data), 0);
  // The physical block is known only after the write, since a logical block gets one when it is
  // first written.
  const int pba = flash.disk().l2pm[0].pba;
  const std::uint8_t* raw = flash.chip().page_data(pba, 0);
  ASSERT_NE(raw, nullptr);
  Bytes expected(2048, 0xFF);
  // With four 512-byte sectors to a page, sector 1 is bytes 512 to 1023 of page 0; the three other
  // sectors must reach the chip as 0xFF.
  std::copy(data.begin(), data.end(), expected.begin() + kSector);
  EXPECT_EQ(Bytes(raw, raw + 2048), expected);
  EXPECT_EQ(flash.read(0, 3), Bytes(kSector, 0xFF) + data + Bytes(kSector, 0xFF));
}

TEST(ZadudIo, RewritingASectorMovesTheBlockAndTheOtherPagesFollow) {
  Flash flash(geometry(1, 32, 16, 2048, 20));
  ASSERT_EQ(flash.mount(), 0);
  ASSERT_EQ(flash.write(0, pattern(0, 12, 1)), 0);  // pages 0..2
  const int old_pba = flash.disk().l2pm[0].pba;
  const int records = flash.disk().op_offset;
  // Sector 5 is the second sector of page 1, which is already programmed, so the new data needs
  // another block. The other three sectors of that page have to be merged in from the old copy.
  ASSERT_EQ(flash.write(5, pattern(5, 1, 2)), 0);  // page 1 again
  const int new_pba = flash.disk().l2pm[0].pba;
  EXPECT_NE(new_pba, old_pba);
  // A move takes two log pages, RELINK records with check marks 0x55AA and 0xF0F0. The 16-page log
  // is far from full here, so no map switch resets the offset.
  EXPECT_EQ(flash.disk().op_offset, records + 2);
  Model model;
  model.write(0, pattern(0, 12, 1));
  model.write(5, pattern(5, 1, 2));
  EXPECT_TRUE(reads_as(flash, model));
  for (int page = 0; page < 3; ++page) EXPECT_TRUE(flash.chip().is_programmed(new_pba, page));
  // Only pages that held data are carried over; page 3 was never written and stays erased in the
  // new block.
  EXPECT_FALSE(flash.chip().is_programmed(new_pba, 3));
  EXPECT_TRUE(flash.chip().is_programmed(old_pba, 2));  // kept until the block is reused
  EXPECT_TRUE(no_violations(flash.chip()));
}

TEST(ZadudIo, ChipTypeDecidesBetweenProgrammingInPlaceAndMoving) {
  struct Case {
    const char* name;
    int page_size;
    int nand_type;
    int in_seq;
    bool moves;  // writing page 3 after page 5
    INT result;
  };
  // A set in_seq forces a move whatever the type. Without it, type 1 programs page 3 in place and
  // type 0 moves the block. Type 2 is refused on 2048-byte pages but programs in place on 512-byte
  // ones.
  const Case cases[] = {
      {"any order", 2048, 1, 0, false, 0},
      {"in order", 2048, 0, 0, true, 0},
      {"in sequence", 2048, 1, 1, true, 0},
      {"unknown type", 2048, 2, 0, false, ZADUD_ERR_WRITE_MODE},
      {"unknown type in sequence", 2048, 2, 1, true, 0},
      {"small pages, any order", 512, 1, 0, false, 0},
      {"small pages, in order", 512, 0, 0, true, 0},
      {"small pages, unknown type", 512, 2, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Geometry g = geometry(1, 32, 16, c.page_size, 20, c.nand_type);
    g.write_page_in_seq = c.in_seq;
    Flash flash(g);
    ASSERT_EQ(flash.mount(), 0);
    const int s = c.page_size / kSector;
    // Starting at page 5 leaves page 3 erased but behind a programmed page, so only the ordering
    // rule, not an overwrite, can force a move.
    ASSERT_EQ(flash.write(5 * s, pattern(5 * s, 1, 1)), 0);
    const int pba = flash.disk().l2pm[0].pba;
    EXPECT_EQ(flash.write(3 * s, pattern(3 * s, 1, 2)), c.result);
    EXPECT_EQ(flash.disk().l2pm[0].pba != pba, c.moves);
    // Page 5 must survive all three outcomes: programming in place, a move that copies it, and a
    // refused write.
    EXPECT_EQ(flash.read(5 * s, 1), pattern(5 * s, 1, 1));
    if (c.result == 0) {
      EXPECT_EQ(flash.read(3 * s, 1), pattern(3 * s, 1, 2));
    }
    EXPECT_TRUE(no_violations(flash.chip()));
  }
}

TEST(ZadudIo, RequestsAreSplitAtLogicalBlocksAndRefusedBeyondTheDisk) {
  Flash flash(geometry(2, 20, 8, 512, 10));
  ASSERT_EQ(flash.mount(), 0);
  // At 8 sectors a logical block, sector 76 is page 4 of lba 9 and sector 80 opens lba 10. Each
  // zone has 10 logical and 20 physical blocks, so the halves must land in physical blocks 0 to 19
  // and 20 to 39.
  const Bytes data = pattern(76, 8, 1);  // lba 9 (zone 0) into lba 10 (zone 1)
  ASSERT_EQ(flash.write(76, data), 0);
  const ndisk_t& d = flash.disk();
  EXPECT_LT(d.l2pm[9].pba, 20);
  EXPECT_GE(d.l2pm[10].pba, 20);
  EXPECT_EQ(flash.read(76, 8), data);
  EXPECT_TRUE(maps_consistent(d));

  const UINT32 end = flash.sectors();
  const auto programs = flash.chip().programs();
  // The first of these two sectors exists and the second does not. The request is refused whole:
  // the program count stays the same and the last sector still reads 0xFF.
  EXPECT_EQ(flash.write(end - 1, pattern(0, 2, 1)), ZADUD_ERR_ZONE_SIZE);
  EXPECT_EQ(flash.write(end, pattern(0, 1, 1)), ZADUD_ERR_ZONE_SIZE);
  flash.read(end, 1, ZADUD_ERR_ZONE_SIZE);
  EXPECT_EQ(flash.chip().programs(), programs);
  EXPECT_EQ(flash.read(end - 1, 1), Bytes(kSector, 0xFF));
}

struct WorkloadCase {
  const char* name;
  Geometry geometry;
  bool two_block_map;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const WorkloadCase& c, std::ostream* os) { *os << c.name; }

class ZadudWorkload : public testing::TestWithParam<WorkloadCase> {};

// Random writes of 1 to 3 pages' worth of sectors at random offsets over a
// few logical blocks of each of a few zones, so that blocks are linked,
// rewritten in place and moved, and the map switches many times.
TEST_P(ZadudWorkload, SeededRandomWritesReadBackAcrossRemounts) {
  const WorkloadCase& c = GetParam();
  Flash flash(c.geometry);
  ASSERT_EQ(flash.mount(), 0);
  EXPECT_EQ(flash.disk().need2P2LN, c.two_block_map ? 1 : 0);
  // The standard fixes the output of mt19937 for a given seed, and plain remainders are used
  // rather than library distributions, so a failing step number can be reproduced on any platform.
  std::mt19937 random(1234);
  const int s = flash.sectors_per_page();
  const UINT32 per_block = flash.sectors_per_block();
  const int zones = c.geometry.zones < 3 ? c.geometry.zones : 3;
  Model model;
  for (int step = 1; step <= 120; ++step) {
    const int zone = static_cast<int>(random() % zones);
    const UINT32 lba = static_cast<UINT32>(zone * c.geometry.lb_per_zone) + random() % 4;
    const UINT32 sector = lba * per_block + random() % per_block;
    // A write of up to three pages can spill into the next logical block, at most the fifth of its
    // zone. Every geometry has at least 36 a zone, so no request leaves its zone or the disk.
    const int count = 1 + static_cast<int>(random() % (3 * s));
    const Bytes data = pattern(sector, count, step);
    ASSERT_EQ(flash.write(sector, data), 0) << "step " << step;
    model.write(sector, data);
    // The remount comes before the read-back, so at steps 40, 80 and 120 the data is read through
    // a map rebuilt from flash, not the one held in memory.
    if (step % 40 == 0) {
      ASSERT_EQ(flash.mount(FALSE), 0);
      ASSERT_TRUE(maps_consistent(flash.disk())) << "step " << step;
    }
    if (step % 10 == 0) {
      ASSERT_TRUE(reads_as(flash, model)) << "step " << step;
    }
  }
  EXPECT_TRUE(no_violations(flash.chip()));
}

// Map entries take 4 bytes, and one block holds pages per block less one of map. Each two-block
// case has 8 pages a block and needs 8 map pages, one too many: 16 x 64 blocks at 128 entries a
// page, 16 x 256 at 512, 16 x 512 at 1024. The one-block cases fit in a single map page.
INSTANTIATE_TEST_SUITE_P(Geometries, ZadudWorkload,
                         testing::Values(WorkloadCase{"p512_one_block_map", geometry(1, 64, 8, 512, 48), false},
                                         WorkloadCase{"p512_two_block_map", geometry(16, 64, 8, 512, 48), true},
                                         WorkloadCase{"p2048_one_block_map", geometry(1, 64, 32, 2048, 48, 0), false},
                                         WorkloadCase{"p2048_two_block_map", geometry(16, 256, 8, 2048, 240, 0), true},
                                         WorkloadCase{"p4096_one_block_map", geometry(2, 48, 16, 4096, 36), false},
                                         WorkloadCase{"p4096_two_block_map", geometry(16, 512, 8, 4096, 500), true}),
                         [](const testing::TestParamInfo<WorkloadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zadud_test
