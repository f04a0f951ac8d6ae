// The board's virtual COM port on a pseudo-terminal, driven by the PC's
// CVcomPort with the framing of the transfer routines: the loader image, the
// method choice, headers and their acknowledgements, data blocks, progress
// words, verify verdicts, modify replies and erases.
#include <gtest/gtest.h>

#include "board_test_support.h"
#include "board_vcom.h"
#include "fake_ui_services.h"
#include "updatepmp.h"
#include "vcom_port.h"

namespace boardsim {
namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + seed + (i >> 9));
  return v;
}

class VcomTest : public testing::Test {
 public:
  void Start(BoardConfig config) {
    port_.reset();
    link_.reset();
    board_ = std::make_unique<Board>(clock_, std::move(config));
    link_ = std::make_unique<BoardVcomLink>(*board_);
    ASSERT_FALSE(link_->PortPath().empty());
    port_ = std::make_unique<writer::CVcomPort>(&ui_, nullptr, link_.get());
    ASSERT_EQ(port_->Open(link_->PortPath(), 2048, 2048), 0u);
    ASSERT_EQ(port_->SetTimeouts(1, 2000), 0u);
  }
  void TearDown() override {
    if (port_) port_->Close();
    link_.reset();
  }
  bool Write(const std::vector<uint8_t>& bytes) {
    uint32_t done = 0;
    return port_->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), done, writer::kInfinite) == 0 &&
           done == bytes.size();
  }
  // A 4-byte word from the board; nothing when fewer bytes came.
  std::optional<uint32_t> Word() {
    uint8_t word[4];
    uint32_t done = 0;
    if (port_->Read(word, 4, done, writer::kInfinite) != 0 || done != 4) return std::nullopt;
    return writer::ReadLe32(word);
  }
  // Blocks of 4096 and a last shorter one, each acknowledged with its length.
  bool SendBlocks(const std::vector<uint8_t>& data) {
    for (size_t at = 0; at < data.size(); at += 4096) {
      const size_t n = std::min<size_t>(4096, data.size() - at);
      if (!Write({data.begin() + at, data.begin() + at + n}) || Word() != n) return false;
    }
    return true;
  }
  // Progress words until 100 in the low `mask` bits; false on a failure word.
  bool ProgressTo100(uint32_t mask) {
    for (;;) {
      auto word = Word();
      if (!word || (*word >> 16) != 0) return false;
      if ((*word & mask) == 100) return true;
    }
  }
  // Blocks back from the board, each answered with a verdict.
  std::vector<uint8_t> Verify(size_t length) {
    std::vector<uint8_t> out;
    while (out.size() < length) {
      const size_t n = std::min<size_t>(4096, length - out.size());
      std::vector<uint8_t> block(n);
      uint32_t done = 0;
      if (port_->Read(block.data(), static_cast<uint32_t>(n), done, writer::kInfinite) != 0 || done != n) break;
      out.insert(out.end(), block.begin(), block.end());
      if (!Write(Words({static_cast<uint32_t>(n)}))) break;
    }
    return out;
  }
  std::vector<uint8_t> ImageHeader(uint32_t mode, uint32_t number, uint32_t length = 0, uint32_t start = 0) {
    writer::NORBOOT_NAND_HEAD head;
    head.mode = mode;
    head.number = number;
    head.length = length;
    head.address2 = start;
    return head.ToBytes(true);
  }

  pc::ManualClock clock_;
  pc::FakeUiServices ui_;
  std::unique_ptr<Board> board_;
  std::unique_ptr<BoardVcomLink> link_;
  std::unique_ptr<writer::CVcomPort> port_;
};

// The loader image: announce, blocks of 4096 and a last short one, each
// acknowledged with its length; then the board is the writer firmware.
TEST_F(VcomTest, LoaderImageEndsInTheWriter) {
  Start({});
  const auto body = Bytes(4100, 1);
  ASSERT_TRUE(Write(Words({4100, 0x8000})));
  ASSERT_TRUE(SendBlocks(body));
  EXPECT_EQ(board_->CurrentStage(), Stage::kWriter);
  EXPECT_EQ(board_->sdram.Read(0x8000, body.size()), body);
  EXPECT_EQ(board_->ProductId(), 0x5593);
}

TEST_F(VcomTest, MethodChoiceAnswersTheNandBlockCode) {
  for (auto [bytes, code] : {std::pair{0x4000u, 1}, {0x20000u, 2}, {0x40000u, 3}}) {
    Start({.stage = Stage::kWriter, .nand_block_bytes = bytes});
    EXPECT_EQ(port_->ChooseMethod(writer::kTargetNandRom), code);
    EXPECT_EQ(port_->ChooseMethod(writer::kTargetNandImage), 0);
    port_->Close();
  }
  EXPECT_TRUE(ui_.MessageBoxes().empty());
}

// A NAND image: burn (header ack, block acks, progress to 100), verify with
// verdicts, modify with its reply, erase with progress.
TEST_F(VcomTest, NandImageRoundTrip) {
  Start({.stage = Stage::kWriter});
  const auto data = Bytes(4096 * 2 + 10, 4);
  port_->ChooseMethod(writer::kTargetNandImage);
  ASSERT_TRUE(Write(ImageHeader(0, 5, static_cast<uint32_t>(data.size()), 40)));
  ASSERT_TRUE(Word());
  ASSERT_TRUE(SendBlocks(data));
  EXPECT_TRUE(ProgressTo100(0xFF));
  ASSERT_NE(board_->nand.Find(5), nullptr);
  EXPECT_EQ(board_->nand.Find(5)->address2, 40u);

  ASSERT_TRUE(Write(ImageHeader(3, 5)));
  ASSERT_TRUE(Word());
  EXPECT_EQ(Verify(data.size()), data);

  auto modify = ImageHeader(1, 5);
  modify[44] = 2;
  ASSERT_TRUE(Write(modify));
  ASSERT_TRUE(Word());
  EXPECT_EQ(Word(), 0u) << "Modify OK";
  EXPECT_EQ(board_->nand.Find(5)->type, 2u);
  ASSERT_TRUE(Write(ImageHeader(1, 6)));
  ASSERT_TRUE(Word());
  EXPECT_EQ(Word().value() >> 16, 1u) << "no image 6: Modify Error";

  ASSERT_TRUE(Write(ImageHeader(2, 0xFFFFFFFF)));
  ASSERT_TRUE(Word());
  EXPECT_TRUE(ProgressTo100(0xFFFF));
  EXPECT_TRUE(board_->nand.table.empty());
}

// Raw SPI and NOR: burn at the offset, verify from it.
TEST_F(VcomTest, RawBurnAndVerify) {
  Start({.stage = Stage::kWriter});
  const auto data = Bytes(4096, 9);
  for (auto [method, offset] : {std::pair{writer::kTargetRawSpi, 0u}, {writer::kTargetRawNor, 0x10000u}}) {
    port_->ChooseMethod(method);
    ASSERT_TRUE(Write(Words({0, 4096, offset})));
    ASSERT_TRUE(Word());
    ASSERT_TRUE(SendBlocks(data));
    EXPECT_TRUE(ProgressTo100(0xFFFF));
    ASSERT_TRUE(Write(Words({3, 4096, offset})));
    ASSERT_TRUE(Word());
    EXPECT_EQ(Verify(data.size()), data);
  }
  EXPECT_EQ(board_->nor.Read(0x10000, 4096), data);
}

// A NOR image burned, then read back by the table methods, with the flash
// type.
TEST_F(VcomTest, NorImageTableAndFlashType) {
  Start({.stage = Stage::kWriter});
  port_->ChooseMethod(writer::kTargetNorImage);
  auto head = ImageHeader(0, 3, 100, 0x40000);
  head[44] = 1 | 4;  // active, execution
  head[48] = 0x80;   // execute address 0x8080
  head[49] = 0x80;
  ASSERT_TRUE(Write(head));
  ASSERT_TRUE(Word());
  ASSERT_TRUE(SendBlocks(Bytes(100, 2)));
  ASSERT_TRUE(ProgressTo100(0xFF));

  port_->ChooseMethod(writer::kMethodReadNorTable);
  ASSERT_EQ(Word(), 1u);
  std::vector<uint8_t> record(60);
  uint32_t done = 0;
  ASSERT_EQ(port_->Read(record.data(), 60, done, writer::kInfinite), 0u);
  ASSERT_EQ(done, 60u);
  const auto entry = writer::NORBOOT_NAND_HEAD::FromBytes(record.data(), true);
  EXPECT_EQ(entry.number, 3u);
  EXPECT_EQ(entry.type, 5u);
  EXPECT_EQ(entry.address1, 0x8080u) << "execute address";
  EXPECT_EQ(entry.address2, 0x40000u) << "flash address";
  EXPECT_EQ(entry.address3, 0x40000u + 99) << "end address";

  port_->ChooseMethod(writer::kMethodReadNandTable);
  EXPECT_EQ(Word(), 0u);
  port_->ChooseMethod(writer::kMethodReadNorType);
  std::vector<uint8_t> type(16);
  ASSERT_EQ(port_->Read(type.data(), 16, done, writer::kInfinite), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(type.data())), "SIM NOR 4MB");
}

// A table far larger than the pseudo-terminal holds: the board's side sends
// it while the PC, back from the method choice, reads it.
TEST_F(VcomTest, LargeImageTableArrivesWhole) {
  Start({.stage = Stage::kWriter});
  constexpr uint32_t kImages = 3000;  // 180,000 bytes of records
  board_->Locked([&] {
    for (uint32_t n = 0; n < kImages; ++n) board_->nand.table.push_back({.number = n, .length = n});
    return 0;
  });
  port_->ChooseMethod(writer::kMethodReadNandTable);
  ASSERT_EQ(Word(), kImages);
  std::vector<uint8_t> records(60 * kImages);
  uint32_t done = 0;
  ASSERT_EQ(port_->Read(records.data(), static_cast<uint32_t>(records.size()), done, writer::kInfinite), 0u);
  ASSERT_EQ(done, records.size());
  for (uint32_t n = 0; n < kImages; n += 997)
    EXPECT_EQ(writer::NORBOOT_NAND_HEAD::FromBytes(records.data() + 60 * n, true).number, n);
}

// SDRAM: bit 31 of the address asks to run the data; no burn phase follows.
TEST_F(VcomTest, SdramDownloadKeepsTheRunBit) {
  Start({.stage = Stage::kWriter});
  port_->ChooseMethod(writer::kTargetSdram);
  const auto data = Bytes(5000, 8);
  ASSERT_TRUE(Write(Words({0, 5000, 0x80008000})));
  ASSERT_TRUE(Word());
  ASSERT_TRUE(SendBlocks(data));
  EXPECT_TRUE(board_->sdram_run);
  EXPECT_EQ(board_->sdram_run_address, 0x8000u);
  EXPECT_EQ(board_->sdram.Read(0x8000, data.size()), data);
  const auto transcript = board_->Transcript();
  EXPECT_EQ(std::vector<std::string>(transcript.end() - 4, transcript.end()),
            (std::vector<std::string>{"method 0", "header 0: 0 5000", "block 4096", "block 904"}));
}

// A PC that stops reading in the middle of a verify does not keep the
// board's thread from ending.
TEST_F(VcomTest, LinkEndsWhileThePcStopsReading) {
  Start({.stage = Stage::kWriter});
  port_->ChooseMethod(writer::kTargetRawSpi);
  ASSERT_TRUE(Write(Words({3, 1u << 20, 0})));
  ASSERT_TRUE(Word());
  link_.reset();
}

// A method choice starts the writer over: the PC that left a job in the
// middle (it stopped sending, or stopped reading the board's blocks) finds
// the board ready for the next job, with nothing of the old one in between.
TEST_F(VcomTest, AMethodChoiceDropsTheJobInProgress) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;  // raw SPI
    size_t blocks_sent;           // before the PC leaves
  } cases[] = {
      {"burn waiting for data", Words({0, 3 * 4096, 0}), 1},
      {"verify writing blocks nobody reads", Words({3, 1u << 20, 0}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start({.stage = Stage::kWriter});
    port_->ChooseMethod(writer::kTargetRawSpi);
    ASSERT_TRUE(Write(c.header));
    ASSERT_TRUE(Word());
    ASSERT_TRUE(SendBlocks(Bytes(4096 * c.blocks_sent, 1)));
    port_->Close();

    ASSERT_EQ(port_->Open(link_->PortPath(), 2048, 2048), 0u);
    ASSERT_EQ(port_->SetTimeouts(1, 2000), 0u);
    port_->ChooseMethod(writer::kTargetRawSpi);
    const auto data = Bytes(5000, 7);
    ASSERT_TRUE(Write(Words({0, 5000, 0})));
    EXPECT_EQ(Word(), 12u) << "the header's acknowledgement";
    ASSERT_TRUE(SendBlocks(data));
    EXPECT_TRUE(ProgressTo100(0xFFFF));
    EXPECT_EQ(board_->spi.Read(0, data.size()), data);
    const auto transcript = board_->Transcript();
    EXPECT_NE(std::find(transcript.begin(), transcript.end(), "job dropped: a method was chosen"), transcript.end());
  }
}

// Data that would pass the end of the flash is not written: after the
// blocks the board sends the error word (high half set) as its first
// progress word, on every burn of the port.
TEST_F(VcomTest, AWritePastTheEndOfTheFlashAnswersTheErrorWord) {
  struct Case {
    const char* name;
    uint8_t method;
    std::vector<uint8_t> header;
  } cases[] = {
      {"raw NOR", writer::kTargetRawNor, Words({0, 8192, 256 * 1024 - 8191})},
      {"raw SPI", writer::kTargetRawSpi, Words({0, 8192, 128 * 1024 - 8191})},
      {"NAND ROM", writer::kTargetNandRom, Words({0, 2 * 128 * 1024 + 1, 1})},
      {"NAND image", writer::kTargetNandImage, ImageHeader(0, 1, 8192, 2)},
      {"SPI image", writer::kTargetSpiImage, ImageHeader(0, 1, 8192, 128 * 1024 - 8191)},
      {"NOR image", writer::kTargetNorImage, ImageHeader(0, 1, 8192, 256 * 1024 - 8191)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 256 KB of NOR, 128 KB of SPI flash, 2 NAND blocks of 128 KB.
    Start({.stage = Stage::kWriter, .nand_blocks = 2, .spi_kb = 128, .nor_kb = 256});
    port_->ChooseMethod(c.method);
    ASSERT_TRUE(Write(c.header));
    ASSERT_TRUE(Word());
    ASSERT_TRUE(SendBlocks(Bytes(writer::ReadLe32(c.header.data() + 4), 2)));
    EXPECT_EQ(Word(), 0x10000u);
    EXPECT_TRUE(board_->nand.table.empty() && board_->spi_images.table.empty() && board_->nor_images.table.empty());
    for (const boardsim::SparseMemory* flash : {&board_->nor, &board_->spi, &board_->nand.bytes})
      EXPECT_EQ(flash->Read(flash->Size() - 1, 1), std::vector<uint8_t>{0xFF}) << "nothing written";
  }
}

// Faults on the port: a wrong acknowledgement, and an error progress word.
TEST_F(VcomTest, WrongAckAndErrorProgress) {
  Start({.stage = Stage::kWriter});
  port_->ChooseMethod(writer::kTargetRawSpi);
  link_->InjectFault({FaultKind::kWrongAck});
  ASSERT_TRUE(Write(Words({0, 10, 0})));
  ASSERT_TRUE(Word());
  ASSERT_TRUE(Write(Bytes(10, 0)));
  EXPECT_EQ(Word(), 11u);
  EXPECT_TRUE(ProgressTo100(0xFFFF));

  link_->InjectFault({FaultKind::kErrorProgress});
  ASSERT_TRUE(Write(Words({0, 10, 0})));
  ASSERT_TRUE(Word());
  ASSERT_TRUE(SendBlocks(Bytes(10, 0)));
  EXPECT_FALSE(ProgressTo100(0xFFFF)) << "Burn error";
}

}  // namespace
}  // namespace boardsim
