// Every burn and verify of both links on the simulated board at the edge
// sizes of their blocks (4096 on the virtual COM port) and pieces (64 KB on
// the disk link): afterwards the board's medium holds exactly the file, the
// verify passes, and a byte flipped on the medium makes it fail. Nothing of
// a job stays open. An empty file is refused before anything is sent.
#include <gtest/gtest.h>

#include "disk_transfers.h"
#include "transfer_fixture.h"
#include "vcom_transfers.h"

namespace writer {
namespace {

using boardsim::Board;
using boardsim::SparseMemory;

// The image number joins the steps of a job: Fields() burns under it, ImageStart() looks it up in
// the board's table, and some verifies take it as an argument.
constexpr uint32_t kNumber = 2;
constexpr uint32_t kSdramAddress = 0x8000, kNorOffset = 0x10000, kNorImageOffset = 0x20000;
// Image starts go into the fields as they stand. The test takes no byte offset from them; it asks
// the board's own table through ImageStart().
constexpr uint32_t kNandStartBlock = 4, kSpiStart = 0x10000, kSdStartSector = 0x40;

// Declared ahead because Job takes the fixture by reference while the fixture itself is
// parameterised on RoundTripCase, which holds Jobs.
class RoundTripTest;
using Job = bool (*)(RoundTripTest& t, const std::string& path);

// One target over one link. The members are plain function pointers, so the lambdas in kCases
// capture nothing and reach all state through the fixture or the board they are given.
struct RoundTripCase {
  const char* name;
  Job burn;
  Job verify;  // nullptr: the target has none
  // Returns a reference to the board's own medium, so the test can flip a byte in place and the
  // next verify reads the change.
  SparseMemory& (*memory)(Board& b);
  // Where the data lies: a fixed offset, or an image's start.
  uint64_t (*offset)(Board& b);
  uint8_t blank;         // what the medium reads where nothing was written
  size_t head_size = 0;  // a head in front of the data that the board does not take
};

// GoogleTest builds a new fixture for each pair of case and size, so the kept heads and the
// board's contents never carry over from one pair to the next.
class RoundTripTest : public TransferTest, public testing::WithParamInterface<std::tuple<RoundTripCase, size_t>> {
 public:
  // Image jobs differ in their start alone; number, name and the two other values are the same for
  // each medium.
  ImageFields Fields(uint32_t start) const { return {kNumber, "image", 0, 0x8000, start}; }
  // Passed to the burn and then to the matching verify on the virtual COM port, so both must run
  // on the same fixture, burn first.
  RAW_TRANSFER_HEAD kept_raw;
  // The image counterpart of kept_raw. The disk link's image verifies do not take it; they get
  // Fields() with the same start again.
  NORBOOT_NAND_HEAD kept_image;
};

// Byte offset of the burned image as the board's table records it. It has a meaning only after a
// burn; without an entry the result is UINT64_MAX.
uint64_t ImageStart(boardsim::ImageMedium& m) {
  const auto* entry = m.Find(kNumber);
  // Widened before the product: an address2 of 0x10000 with a unit of 0x20000 gives 0x200000000,
  // where 32 bits would wrap to 0.
  return entry ? uint64_t{entry->address2} * m.unit : UINT64_MAX;
}

const RoundTripCase kCases[] = {
    {"VcomSdram",
     [](RoundTripTest& t, const std::string& p) {
       return SdramDownloadVcom(t.context(), t.port(), p, kSdramAddress, false);
     },
     nullptr, [](Board& b) -> SparseMemory& { return b.sdram; }, [](Board&) -> uint64_t { return kSdramAddress; }, 0},
    {"VcomNorRaw",
     [](RoundTripTest& t, const std::string& p) {
       return NorRawBurnVcom(t.context(), t.port(), p, kNorOffset, t.kept_raw);
     },
     [](RoundTripTest& t, const std::string& p) { return NorRawVerifyVcom(t.context(), t.port(), p, t.kept_raw); },
     [](Board& b) -> SparseMemory& { return b.nor; }, [](Board&) -> uint64_t { return kNorOffset; }, 0xFF},
    {"VcomNandRom",
     [](RoundTripTest& t, const std::string& p) { return NandRomBurnVcom(t.context(), t.port(), p, 3, t.kept_raw); },
     [](RoundTripTest& t, const std::string& p) { return NandRomVerifyVcom(t.context(), t.port(), p, t.kept_raw); },
     [](Board& b) -> SparseMemory& { return b.nand.bytes; }, [](Board&) -> uint64_t { return 0; }, 0xFF,
     kNandRomHeadSize},
    {"VcomSpiRaw",
     [](RoundTripTest& t, const std::string& p) { return SpiRawBurnVcom(t.context(), t.port(), p, t.kept_raw); },
     [](RoundTripTest& t, const std::string& p) { return SpiRawVerifyVcom(t.context(), t.port(), p, t.kept_raw); },
     [](Board& b) -> SparseMemory& { return b.spi; }, [](Board&) -> uint64_t { return 0; }, 0xFF},
    {"VcomNorImage",
     [](RoundTripTest& t, const std::string& p) {
       return NorImageBurnVcom(t.context(), t.port(), p, t.Fields(kNorImageOffset), t.kept_image);
     },
     [](RoundTripTest& t, const std::string& p) { return NorImageVerifyVcom(t.context(), t.port(), p, t.kept_image); },
     [](Board& b) -> SparseMemory& { return b.nor; }, [](Board& b) { return ImageStart(b.nor_images); }, 0xFF},
    {"VcomNandImage",
     [](RoundTripTest& t, const std::string& p) {
       return NandImageBurnVcom(t.context(), t.port(), p, t.Fields(kNandStartBlock), t.kept_image);
     },
     [](RoundTripTest& t, const std::string& p) {
       // Unlike the NOR image verify, this one needs the image number besides the kept head.
       return NandImageVerifyVcom(t.context(), t.port(), p, t.kept_image, kNumber);
     },
     [](Board& b) -> SparseMemory& { return b.nand.bytes; }, [](Board& b) { return ImageStart(b.nand); }, 0xFF},
    {"VcomSpiImage",
     [](RoundTripTest& t, const std::string& p) {
       return SpiImageBurnVcom(t.context(), t.port(), p, t.Fields(kSpiStart), t.kept_image);
     },
     [](RoundTripTest& t, const std::string& p) {
       return SpiImageVerifyVcom(t.context(), t.port(), p, t.kept_image, kNumber);
     },
     [](Board& b) -> SparseMemory& { return b.spi; }, [](Board& b) { return ImageStart(b.spi_images); }, 0xFF},
    {"DiskSdram",
     [](RoundTripTest& t, const std::string& p) {
       return SdramDownloadDisk(t.link_, t.context(), p, kSdramAddress, false);
     },
     nullptr, [](Board& b) -> SparseMemory& { return b.sdram; }, [](Board&) -> uint64_t { return kSdramAddress; }, 0},
    {"DiskNorRaw",
     [](RoundTripTest& t, const std::string& p) {
       // The burn takes kept_raw, but the verify on this link is given the offset again instead.
       return NorRawBurnDisk(t.link_, t.context(), p, kNorOffset, t.kept_raw);
     },
     [](RoundTripTest& t, const std::string& p) { return NorRawVerifyDisk(t.link_, t.context(), p, kNorOffset); },
     [](Board& b) -> SparseMemory& { return b.nor; }, [](Board&) -> uint64_t { return kNorOffset; }, 0xFF},
    {"DiskSpiRaw", [](RoundTripTest& t, const std::string& p) { return SpiRawBurnDisk(t.link_, t.context(), p); },
     [](RoundTripTest& t, const std::string& p) { return SpiRawVerifyDisk(t.link_, t.context(), p); },
     [](Board& b) -> SparseMemory& { return b.spi; }, [](Board&) -> uint64_t { return 0; }, 0xFF},
    {"DiskNandImage",
     [](RoundTripTest& t, const std::string& p) {
       return NandImageBurnDisk(t.link_, t.context(), p, t.Fields(kNandStartBlock), t.kept_image);
     },
     [](RoundTripTest& t, const std::string& p) {
       return NandImageVerifyDisk(t.link_, t.context(), p, t.Fields(kNandStartBlock));
     },
     [](Board& b) -> SparseMemory& { return b.nand.bytes; }, [](Board& b) { return ImageStart(b.nand); }, 0xFF},
    {"DiskSpiImage",
     [](RoundTripTest& t, const std::string& p) {
       return SpiImageBurnDisk(t.link_, t.context(), p, t.Fields(kSpiStart), t.kept_image);
     },
     [](RoundTripTest& t, const std::string& p) {
       return SpiImageVerifyDisk(t.link_, t.context(), p, t.Fields(kSpiStart));
     },
     [](Board& b) -> SparseMemory& { return b.spi; }, [](Board& b) { return ImageStart(b.spi_images); }, 0xFF},
    {"DiskSdImage",
     [](RoundTripTest& t, const std::string& p) {
       return SdImageBurnDisk(t.link_, t.context(), p, t.Fields(kSdStartSector), t.kept_image);
     },
     [](RoundTripTest& t, const std::string& p) {
       return SdImageVerifyDisk(t.link_, t.context(), p, t.Fields(kSdStartSector));
     },
     [](Board& b) -> SparseMemory& { return b.sd.bytes; }, [](Board& b) { return ImageStart(b.sd); }, 0},
};

TEST_P(RoundTripTest, TheMediumHoldsTheFileAndVerifyFindsAFlippedByte) {
  const auto& [c, size] = GetParam();
  Start();
  // The second argument keeps the low byte of the size: 4095 and 65535 give 0xFF, 4096 and 65536
  // give 0, 4097 and 65537 give 1.
  const auto data = Pattern(size, static_cast<uint8_t>(size));
  // The head's filler is left out of `expected` below, so a head byte that reached the medium
  // would show up as a difference.
  std::vector<uint8_t> file(c.head_size, 0xA5);
  file.insert(file.end(), data.begin(), data.end());
  const std::string path = WriteFile("image.bin", file);
  // Cleared after Start(), so the checks on the board's lines see what the burn caused and nothing
  // from the start-up.
  board().ClearTranscript();

  // With a head_size the file is not empty here but holds the head alone; the same refusal and the
  // same message are expected.
  if (size == 0) {
    EXPECT_FALSE(c.burn(*this, path));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"File length is zero\n"});
    EXPECT_TRUE(BoardLines("a ").empty());
    EXPECT_TRUE(BoardLines("header").empty());
    ExpectClosed(path);
    return;
  }
  ASSERT_TRUE(c.burn(*this, path)) << testing::PrintToString(Boxes());
  ExpectClosed(path);
  EXPECT_EQ(ui_.Progress(kBar), 100);
  SparseMemory& memory = c.memory(board());
  // Asked after the burn, because an image case reads its offset from the entry the burn made.
  const uint64_t at = c.offset(board());
  auto expected = data;
  // One blank byte more than the data: at size 4097 the read covers 4098 bytes, and the last must
  // still be unwritten.
  expected.push_back(c.blank);
  ASSERT_EQ(memory.Read(at, size + 1), expected) << "exactly the file, nothing past it";
  if (!c.verify) return;

  EXPECT_TRUE(c.verify(*this, path));
  ExpectClosed(path);
  // The last byte is the hardest to cover: at 4097 it is alone in the second 4096-byte block, so a
  // verify that skipped a short tail would still pass.
  uint8_t last = memory.Read(at + size - 1, 1)[0] ^ 0x01;
  memory.Write(at + size - 1, &last, 1);
  EXPECT_FALSE(c.verify(*this, path));
  ExpectClosed(path);
  EXPECT_TRUE(Boxes().empty()) << "a verify that differs fails without a message of its own";
}

// Thirteen cases times eight sizes. Beyond 0 and 1 the sizes lie one below, on and one above each
// block and piece limit.
INSTANTIATE_TEST_SUITE_P(EdgeSizes, RoundTripTest,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(0, 1, 4095, 4096, 4097, 65535, 65536, 65537)),
                         [](const auto& info) {
                           // Gives names such as "VcomSdram_4096". GoogleTest accepts letters,
                           // digits and underscores here and wants each name unique, so case names
                           // hold no spaces.
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace writer
