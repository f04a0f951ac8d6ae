// The image disk: its fill from the program's random sequence, RAM and work
// file storage, the driver's pre-fill slot, the high-water mark, and the
// disk taken back while the library still holds data for it.
#include "image_disk.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "quillmark_test_util.h"
#include "temp_dir.h"
#include "zebfat_pc.h"

namespace {

using quillmark::CrtRand;
using quillmark::ImageDisk;

void NoProgress(int) {}
void NoPrint(const std::string&) {}

std::vector<uint8_t> Sector(const ImageDisk& disk, uint32_t n) {
  std::vector<uint8_t> bytes(512);
  EXPECT_TRUE(disk.LoadSectors(n, 1, bytes.data()));
  return bytes;
}

TEST(CrtRandTest, FillGivesTheSequenceValueByValue) {
  for (size_t count : {0ul, 1ul, 15ul, 16ul, 17ul, 1000003ul}) {
    CrtRand filled, stepped;
    filled.Next();
    stepped.Next();
    std::vector<uint8_t> bytes(count);
    filled.Fill(bytes.data(), count);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(bytes[i], (uint8_t)stepped.Next()) << count << " at " << i;
    EXPECT_EQ(filled.Next(), stepped.Next()) << "the sequence goes on where the fill ended";
  }
}

TEST(CrtRandTest, SkipMovesOnAsManyStepsWould) {
  const uint64_t period = CrtRand::kBytePeriod;
  for (uint64_t steps : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{1000003}, period + 5}) {
    CrtRand skipped, stepped;
    skipped.Next();
    stepped.Next();
    skipped.Skip(steps);
    for (uint64_t i = 0; i < steps; ++i) stepped.Next();
    EXPECT_EQ(skipped.Next(), stepped.Next()) << steps;
  }
}

class ImageDiskTest : public qt::LibraryTest {};

// Past the first 16 MB a RAM image repeats the generator's bytes instead of
// drawing them: what it holds and where the sequence goes on must be as if
// every byte were drawn.
TEST_F(ImageDiskTest, ALargeDiskHoldsTheSequencePastItsBytePeriod) {
  CrtRand rand, reference;
  TempDir dir;
  const uint64_t bytes = CrtRand::kBytePeriod + (1 << 20);
  ImageDisk disk(bytes, (dir / "unused").string(), rand, false, NoPrint);
  ASSERT_EQ(disk.Create(NoProgress), ImageDisk::Status::kOk);
  ASSERT_TRUE(disk.InRam());
  std::vector<uint8_t> expected(bytes);
  reference.Fill(expected.data(), expected.size());
  for (uint32_t sector : {0u, 32767u, 32768u, 32769u, 34815u}) {
    EXPECT_EQ(Sector(disk, sector), std::vector<uint8_t>(expected.begin() + sector * 512,
                                                         expected.begin() + (sector + 1) * 512))
        << sector;
  }
  EXPECT_EQ(rand.Next(), reference.Next()) << "the next image goes on where this one ended";
  disk.Disconnect();
}

TEST_F(ImageDiskTest, AFreshDiskHoldsTheRunTimesRandomSequence) {
  CrtRand rand;
  TempDir dir;
  ImageDisk disk(5 << 20, (dir / "unused").string(), rand, false, NoPrint);
  std::vector<int> progress;
  ASSERT_EQ(disk.Create([&](int k) { progress.push_back(k); }), ImageDisk::Status::kOk);
  EXPECT_TRUE(disk.InRam());
  // rand() from its default seed: 41, 18467, 6334, 26500, ... (low bytes).
  const std::vector<uint8_t> golden = {0x29, 0x23, 0xbe, 0x84, 0xe1, 0x6c, 0xd6, 0xae,
                                       0x52, 0x90, 0x49, 0xf1, 0xf1, 0xbb, 0xe9, 0xeb};
  std::vector<uint8_t> first = Sector(disk, 0);
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 16), golden);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.size(), 20u);
  EXPECT_EQ(progress.back(), 19);

  // A second disk continues the sequence: its first byte is value
  // 5 MB + 1 of the sequence, never the golden start again.
  CrtRand reference;
  for (int i = 0; i < (5 << 20); ++i) reference.Next();
  disk.Disconnect();
  ImageDisk next(5 << 20, (dir / "unused").string(), rand, false, NoPrint);
  ASSERT_EQ(next.Create(NoProgress), ImageDisk::Status::kOk);
  std::vector<uint8_t> again = Sector(next, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(again[(size_t)i], (uint8_t)reference.Next()) << i;
}

TEST_F(ImageDiskTest, AWorkFileThatCannotBeMadeIsReported) {
  CrtRand rand;
  ImageDisk disk(ImageDisk::kRamLimit + (1 << 20), "/nonexistent-folder/image.bin", rand, false, NoPrint);
  EXPECT_EQ(disk.Create(NoProgress), ImageDisk::Status::kWorkFileFailed);
}

TEST_F(ImageDiskTest, ThePrefillSlotDrawsFromTheSequenceOnlyWhenAsked) {
  for (bool prefill : {false, true}) {
    CrtRand rand, reference;
    TempDir dir;
    ImageDisk disk(5 << 20, (dir / "unused").string(), rand, prefill, NoPrint);
    ASSERT_EQ(disk.Create(NoProgress), ImageDisk::Status::kOk);
    for (int i = 0; i < (5 << 20); ++i) reference.Next();
    std::vector<uint8_t> buffer(8, 0);
    EXPECT_EQ(fsPrefillBuffer(disk.Disk(), 8, buffer.data()), 0);
    for (size_t i = 0; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], prefill ? (uint8_t)reference.Next() : 0) << i;
    disk.Disconnect();
  }
}

TEST_F(ImageDiskTest, TheMarkFollowsTheHighestSectorWrittenWhileCounted) {
  CrtRand rand;
  TempDir dir;
  ImageDisk disk(5 << 20, (dir / "image.bin").string(), rand, false, NoPrint);
  ASSERT_EQ(disk.Create(NoProgress), ImageDisk::Status::kOk);
  std::vector<uint8_t> data(4 * 512, 0);
  PDISK_T* pdisk = disk.Disk();
  pdisk->ptDriver->write(pdisk, 900, 1, data.data(), FALSE);
  EXPECT_EQ(disk.Mark(), 0u) << "not counted";
  EXPECT_EQ(pdisk->ptDriver->write(pdisk, disk.TotalSectors(), 1, data.data(), FALSE), FAT_ERR_DISK_IO);
  disk.CountMark(true);
  pdisk->ptDriver->write(pdisk, 100, 4, data.data(), FALSE);
  pdisk->ptDriver->write(pdisk, 50, 1, data.data(), FALSE);
  EXPECT_EQ(disk.Mark(), 104u);
  // Dumped: just the marked sectors.
  disk.Disconnect();
  ASSERT_EQ(disk.Dump(disk.Mark(), NoProgress), ImageDisk::Status::kOk);
  EXPECT_EQ(std::filesystem::file_size(dir / "image.bin"), 104u * 512);
}

// The image disk goes while a file open for writing has its data, FAT and
// entry in the library's caches, by Disconnect or with the disk itself: the
// library writes them into the image as it lets the disk go, and keeps
// nothing of it (the record is the disk's own). A new disk, perhaps at the
// same address, is a fresh one to the library.
TEST_F(ImageDiskTest, TakenBackWithUnwrittenDataTheImageGetsItAndTheLibraryForgetsTheDisk) {
  const std::string data = qt::Pattern(5000, 7);
  for (bool destroyed : {false, true}) {
    SCOPED_TRACE(destroyed ? "destroyed while connected" : "disconnected");
    CrtRand rand;
    TempDir dir;
    auto disk = std::make_unique<ImageDisk>(5 << 20, (dir / "unused").string(), rand, false, NoPrint);
    ASSERT_EQ(disk->Create(NoProgress), ImageDisk::Status::kOk);
    ASSERT_EQ(fsFormatFlashMemoryCard(disk->Disk()), 0);
    std::vector<CHAR> path = {'C', 0, ':', 0, '\\', 0, 'N', 0, 'E', 0, 'W', 0, 0, 0};
    const INT handle = fsOpenFile(path.data(), nullptr, FS_OPEN_CREATE | FS_OPEN_WRITE);
    ASSERT_GT(handle, 0);
    INT written = 0;
    std::vector<UINT8> bytes(data.begin(), data.end());
    ASSERT_EQ(fsWriteFile(handle, bytes.data(), (INT)bytes.size(), &written), 0);

    const auto holds_the_data = [&] {
      std::vector<uint8_t> image((size_t)disk->TotalSectors() * 512);
      EXPECT_TRUE(disk->LoadSectors(0, disk->TotalSectors(), image.data()));
      return std::search(image.begin(), image.end(), bytes.begin(), bytes.end()) != image.end();
    };
    EXPECT_FALSE(holds_the_data()) << "nothing was left to write back";
    if (!destroyed) {
      disk->Disconnect();
      EXPECT_TRUE(holds_the_data());
    }
    disk.reset();
    EXPECT_EQ(fsCloseFile(handle), FAT_ERR_BAD_HANDLE);
    PDISK_T* listed = fsGetFullDiskInfomation();
    EXPECT_EQ(listed, nullptr);
    fsReleaseDiskInformation(listed);

    ImageDisk next(5 << 20, (dir / "unused").string(), rand, false, NoPrint);
    ASSERT_EQ(next.Create(NoProgress), ImageDisk::Status::kOk);
    ASSERT_EQ(fsFormatFlashMemoryCard(next.Disk()), 0);
    const INT again = fsOpenFile(path.data(), nullptr, FS_OPEN_READ);
    EXPECT_LT(again, 0) << "a fresh volume";
    if (again > 0) fsCloseFile(again);
    next.Disconnect();
  }
}

}  // namespace
