// Every production burn on the simulated board at the edge sizes of the
// 64 KB pieces (and of the 512-byte sectors of the partition images):
// afterwards the board's medium holds exactly the file, its verify passes,
// the bar ends at 100 and the file is closed.
#include <gtest/gtest.h>

#include "media_fixture.h"

namespace fenwright {
namespace {

using boardsim::Board;
using boardsim::SparseMemory;

// The image number the burns write under; ImageStart looks the image up by it afterwards.
constexpr uint32_t kNumber = 2;
constexpr uint32_t kSdramAddress = 0x8000, kNandStartBlock = 4, kSdStartSector = 0x40;

// One way to burn a file, with what is needed to find the bytes again on the board. The members
// are plain function pointers, so the table's lambdas capture nothing.
struct RoundTripCase {
  const char* name;
  // Before the burn (a partition to write into).
  bool (*prepare)(ProductionMedia& m);
  bool (*burn)(ProductionMedia& m, const std::string& path);
  bool (*verify)(ProductionMedia& m, const std::string& path);  // nullptr: none of its own
  SparseMemory& (*memory)(Board& b);
  // A function rather than a number, because an image's or a partition's place can be looked up
  // only once the burn or the partitioning has made it.
  uint64_t (*offset)(Board& b);
  uint8_t blank;  // what the medium reads past the file
};

// googletest finds this by overload and prints the case's name in place of the raw bytes of the
// struct.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

// The product is formed in 64 bits, so a high start cannot wrap. A missing entry gives UINT64_MAX
// and not 0, since 0 is a real offset on the medium.
uint64_t ImageStart(boardsim::ImageMedium& m) {
  const auto* entry = m.Find(kNumber);
  return entry ? uint64_t{entry->address2} * m.unit : UINT64_MAX;
}

bool Nothing(ProductionMedia&) { return true; }
// Passes without looking at the medium, so for the partition cases the byte comparison in the test
// is what checks the write.
bool NoVerify(ProductionMedia&, const std::string&) { return true; }

// The return types are spelled out where deduction would differ: without SparseMemory& a lambda
// would return a copy, and a plain 0 would be an int, and neither would convert to the pointer
// type.
const RoundTripCase kCases[] = {
    {"Sdram", Nothing, [](ProductionMedia& m, const std::string& p) { return m.SdramDownloadDisk(p); }, nullptr,
     [](Board& b) -> SparseMemory& { return b.sdram; }, [](Board&) -> uint64_t { return kSdramAddress; }, 0},
    {"NandImage", Nothing, [](ProductionMedia& m, const std::string& p) { return m.NandImageBurnDisk(p); },
     [](ProductionMedia& m, const std::string& p) { return m.NandImageVerifyDisk(p); },
     [](Board& b) -> SparseMemory& { return b.nand.bytes; }, [](Board& b) { return ImageStart(b.nand); }, 0xFF},
    {"SpiImage", Nothing, [](ProductionMedia& m, const std::string& p) { return m.SpiImageBurnDisk(p); },
     [](ProductionMedia& m, const std::string& p) { return m.SpiImageVerifyDisk(p); },
     [](Board& b) -> SparseMemory& { return b.spi; }, [](Board& b) { return ImageStart(b.spi_images); }, 0xFF},
    {"SdImage", Nothing, [](ProductionMedia& m, const std::string& p) { return m.SdImageBurnDisk(p); },
     [](ProductionMedia& m, const std::string& p) { return m.SdImageVerifyDisk(p); },
     [](Board& b) -> SparseMemory& { return b.sd.bytes; }, [](Board& b) { return ImageStart(b.sd); }, 0},
    {"SpiRaw", Nothing, [](ProductionMedia& m, const std::string& p) { return m.SpiRawBurnDisk(p); },
     [](ProductionMedia& m, const std::string& p) { return m.SpiRawVerifyDisk(p); },
     [](Board& b) -> SparseMemory& { return b.spi; }, [](Board&) -> uint64_t { return 0; }, 0xFF},
    {"NandPartition", [](ProductionMedia& m) { return m.PartitionNandDisk(); },
     [](ProductionMedia& m, const std::string& p) { return m.WriteNandPartitionImage(p, 1); }, NoVerify,
     [](Board& b) -> SparseMemory& { return b.nand_disk_bytes; },
     [](Board& b) { return uint64_t{b.nand_disk.partitions.at(1).first} * 512; }, 0},
    {"SdPartition", [](ProductionMedia& m) { return m.PartitionSdDisk(); },
     [](ProductionMedia& m, const std::string& p) { return m.WriteSdPartitionImage(p, 0); }, NoVerify,
     [](Board& b) -> SparseMemory& { return b.sd.bytes; },
     [](Board& b) { return uint64_t{b.sd_disk.partitions.at(0).first} * 512; }, 0},
};

class RoundTripTest : public MediaTest, public testing::WithParamInterface<std::tuple<RoundTripCase, size_t>> {};

TEST_P(RoundTripTest, MediumHoldsExactlyTheFile) {
  const auto& [c, size] = GetParam();
  Start();
  ProductionMedia& m = media();
  m.image = {kNumber, "image", 0, 0x8000, 0};
  if (std::string(c.name) == "NandImage") m.image.start = kNandStartBlock;
  if (std::string(c.name) == "SdImage") m.image.start = kSdStartSector;
  m.sdram_address = kSdramAddress;
  // Must be set before the partitioning in prepare. 4096 sectors of 512 bytes are 2 MB; the
  // largest file, 131073 bytes, takes 257 sectors.
  m.recipe.volume_sectors[0] = 4096;
  ASSERT_TRUE(c.prepare(m));
  const auto data = Pattern(size, 3);
  const auto path = WriteFile("image.bin", data);

  ASSERT_TRUE(c.burn(m, path)) << testing::PrintToString(Boxes());
  EXPECT_EQ(Percents().back(), 100);
  EXPECT_EQ(c.memory(board()).Read(c.offset(board()), size), data);
  // One byte past the file must still be blank, which catches a last piece written out with
  // leftover bytes. For 65537 bytes this is offset 65537, the second byte of the second piece.
  EXPECT_EQ(c.memory(board()).Read(c.offset(board()) + size, 1), std::vector<uint8_t>{c.blank});
  if (c.verify) {
    EXPECT_TRUE(c.verify(m, path));
  }
  // Checked again because the verify, where there is one, may have moved the bar since the burn.
  EXPECT_EQ(Percents().back(), 100);
  EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
  EXPECT_EQ(writer::TransferTest::OpenDescriptors(path), 0);
}

// Seven cases by six sizes make 42 tests. 1000 bytes end inside the second sector, and 131073 is
// two full pieces and one byte.
INSTANTIATE_TEST_SUITE_P(Sizes, RoundTripTest,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(1, 1000, 65535, 65536, 65537, 131073)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace fenwright
