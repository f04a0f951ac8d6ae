/*
 * Composes an SPI ROM file from a script in two passes. The first opens the images, works out
 * where the boot header, image 0, the table and the other images lie, and refuses overlaps or too
 * great a length. Only then is the target created, filled with 0xFF and written: header, image 0,
 * table, then the other images. The disk-link flag of the board decides throughout whether starts
 * count 64 KB banks or bytes. The entry and table helpers hold the layout rules and touch no file.
 */
#include "spi_rom.h"

#include <algorithm>
#include <array>
#include <memory>

#include "rom_file.h"
#include "rom_values.h"
#include "updatepmp.h"

namespace brantwick {

namespace {

constexpr size_t kSpiPiece = 4096;
// Also the top bit of the 32-bit section mask, so a higher number could not be tested with 1u <<
// n.
constexpr int kLastNumber = 31;  // image sections the script may hold
constexpr int kLastEntry = 7;    // image sections that get a table entry

void FillCommon(pc::CIniFile& script, SPI_ROM_ENTRY& entry, uint32_t size, int number) {
  std::string section = ImageSection(number);
  // Clears what the caller's entry held; start stays 0 until the offset or bank form sets it.
  entry = SPI_ROM_ENTRY{};
  entry.number = static_cast<uint16_t>(number);
  entry.type = static_cast<uint16_t>(TypeFromScript(script, section, kSpiTypeKeys, kSpiTypeCount));
  entry.exec_address = ParseHexAfterPrefix(script.GetValue(section, "Exec"));
  entry.size = size;
  PutName(entry.name, sizeof entry.name, script.GetValue(section, "Name"));
}

// An image file of the ROM and where it goes.
struct Placed {
  // Null while the script has no image of this number; BuildSpiRom uses that as its test for
  // presence.
  std::unique_ptr<ImageFile> file;
  // A byte offset in the ROM in both modes, since banks are multiplied out before they are stored
  // here.
  uint64_t start = 0;
};

// Opens and measures image `number`; false after its failure message.
bool OpenImage(pc::CIniFile& script, pc::UiServices& ui, int number, Placed& image, const char* failure) {
  image.file = std::make_unique<ImageFile>();
  if (image.file->Open(script.GetValue(ImageSection(number), "Image"))) return true;
  ui.MessageBox(failure);
  return false;
}

// Both ranges exclude their end, so an image starting exactly where another range ends does not
// overlap it.
bool Overlaps(uint64_t start, uint64_t end, uint64_t from, uint64_t to) { return start < to && from < end; }

}  // namespace

void FillSpiRomEntryOffset(pc::CIniFile& script, SPI_ROM_ENTRY& entry, uint32_t size, int number) {
  FillCommon(script, entry, size, number);
  entry.start = ParseHexAfterPrefix(script.GetValue(ImageSection(number), "Start"));
}

void FillSpiRomEntryBank(pc::CIniFile& script, SPI_ROM_ENTRY& entry, uint32_t size, int number) {
  FillCommon(script, entry, size, number);
  uint32_t start = ParseHexAfterPrefix(script.GetValue(ImageSection(number), "Start"));
  uint32_t end = ParseHexAfterPrefix(script.GetValue(ImageSection(number), "End"));
  // Start bank 0x12 and end bank 0x34 give 0x00340012; bits above the low 16 of either are
  // dropped.
  entry.start = (start & 0xFFFF) | (end & 0xFFFF) << 16;
}

// Writes each field at a fixed offset, so neither struct padding nor the byte order of the host
// reaches the file.
void EncodeSpiEntry(const SPI_ROM_ENTRY& entry, uint8_t out[kSpiEntrySize]) {
  PutLe16(out + 0, entry.number);
  PutLe16(out + 2, entry.type);
  PutLe32(out + 4, entry.start);
  PutLe32(out + 8, entry.exec_address);
  PutLe32(out + 12, entry.size);
  std::copy(entry.name, entry.name + sizeof entry.name, out + 16);
}

std::optional<uint64_t> SpiTablePosition(uint64_t image0_end, bool bank_mode) {
  // Offset mode puts the entries (not the head) on the step.
  uint64_t c = bank_mode ? image0_end : image0_end + kSpiTableHeadSize;
  // Without this test a bank-mode end of 0x10000 would get a table at 0x1F800, inside the
  // following block.
  if (c % kSpiBlock == 0) return std::nullopt;
  // Rounds up to a multiple of 0xFC00. In bank mode an end of 0x8000 gives 0xFC00. In offset mode
  // c is 0x8010, the entries land on 0xFC00 and the head goes to 0xFBF0.
  uint64_t step = (c + kSpiTableStep - 1) / kSpiTableStep * kSpiTableStep;
  uint64_t next_block = (c / kSpiBlock + 1) * kSpiBlock;
  // An end of 0xFD00 rounds up to 0x1F800, beyond the boundary at 0x10000, so there is no table.
  if (step >= next_block) return std::nullopt;
  return bank_mode ? step : step - kSpiTableHeadSize;
}

std::vector<uint8_t> SpiBootHeader(const ComposerContext& board, uint32_t image0_size) {
  std::vector<uint8_t> header;
  if (board.chip_family == 1 && board.ibr_revision == 1) {
    header = board.boot_header;
    // Cuts a longer header and pads a shorter one with zeros.
    header.resize(kBootHeadClockSkewSize, 0);
  } else if (board.chip_family >= 1 && board.chip_family <= 3) {
    header = board.boot_header;
  }
  if (header.size() >= kBootHeadLengthOffset + 4) PutLe32(header.data() + kBootHeadLengthOffset, image0_size);
  return header;
}

int BuildSpiRom(pc::CIniFile& script, const ComposerContext& board, pc::UiServices& ui) {
  const bool bank = board.disk_connected;
  auto start_of = [&](int number) -> uint64_t {
    uint64_t start = writer::ParseHex(script.GetValue(ImageSection(number), "Start"));
    return bank ? start * kSpiBlock : start;
  };
  uint32_t mask = script.SectionMask("Image ");

  // The file reaches a whole 64 KB block behind the start of the image that
  // starts last, and further where other data reaches further.
  auto [last_start, last] = FindLastImage(script, "Start", kLastNumber);
  Placed probe;
  if (!OpenImage(script, ui, last, probe, kImageFileError)) return -1;
  // A size that is already a whole number of blocks still gains one: 0x10000 bytes reserve
  // 0x20000, and 0x100 bytes reserve 0x10000.
  uint64_t length =
      (bank ? uint64_t{last_start} * kSpiBlock : last_start) + (probe.file->Size() / kSpiBlock + 1) * kSpiBlock;
  probe.file.reset();

  std::array<Placed, kLastNumber + 1> images;
  // Image 0 is opened without asking the mask, so a build cannot go on without it.
  if (!OpenImage(script, ui, 0, images[0], kBootloaderFileError)) return -1;
  for (int n = 1; n <= kLastNumber; ++n) {
    if (!(mask & (1u << n))) continue;
    if (!OpenImage(script, ui, n, images[n], kImageFileError)) return -1;
    images[n].start = start_of(n);
  }

  uint64_t size0 = images[0].file->Size();
  std::vector<uint8_t> header = SpiBootHeader(board, static_cast<uint32_t>(size0));
  uint64_t image0_end = header.size() + size0;
  std::optional<uint64_t> table = SpiTablePosition(image0_end, bank);
  int entries = 0;
  // Images 8 to 31 are placed in the file but neither counted nor listed here.
  for (int n = 0; n <= kLastEntry; ++n) entries += images[n].file ? 1 : 0;
  uint64_t table_end = table ? *table + kSpiTableHeadSize + kSpiEntrySize * entries : 0;

  length = std::max(length, std::max(image0_end, table_end));
  for (int n = 1; n <= kLastNumber; ++n) {
    if (!images[n].file) continue;
    uint64_t start = images[n].start, end = start + images[n].file->Size();
    // An empty image writes nothing, so it may lie anywhere, even inside the table.
    if (end > start && (Overlaps(start, end, 0, image0_end) || (table && Overlaps(start, end, *table, table_end)))) {
      return FailBuild(ui, kArrangementError);
    }
    length = std::max(length, end);
  }
  if (length > kSpiMaxRomSize) return FailBuild(ui, "ERROR: Exceed max target file size (50M) !");

  RomFile rom;
  if (!rom.Create(script.GetValue("Target Image", "Image"))) return FailBuild(ui, kTargetFileError);
  if (!rom.Fill(0xFF, length) || !rom.Seek(0) || !rom.Write(header.data(), header.size())) {
    return FailBuild(ui, kWriteTargetError);
  }
  // Continues at the file position the header write left, so no seek may come between the two.
  if (!images[0].file->CopyTo(rom, kSpiPiece)) return FailCopy(ui, rom);

  if (table) {
    SPI_ROM_TABLE_HEAD head;
    head.count = static_cast<uint32_t>(entries);
    std::vector<uint8_t> bytes(kSpiTableHeadSize + kSpiEntrySize * entries);
    std::copy(head.magic, head.magic + 4, bytes.begin());
    PutLe32(bytes.data() + 4, head.count);
    PutLe32(bytes.data() + 8, head.reserved);
    std::copy(head.tag, head.tag + 4, bytes.begin() + 12);
    uint8_t* out = bytes.data() + kSpiTableHeadSize;
    for (int n = 0; n <= kLastEntry; ++n) {
      if (!images[n].file) continue;
      uint32_t size = static_cast<uint32_t>(images[n].file->Size() + (n == 0 ? header.size() : 0));
      SPI_ROM_ENTRY entry;
      if (bank) {
        FillSpiRomEntryBank(script, entry, size, n);
      } else {
        FillSpiRomEntryOffset(script, entry, size, n);
      }
      // Entries are packed without gaps: images 0, 2 and 5 fill the first three slots, and the
      // number field tells them apart.
      EncodeSpiEntry(entry, out);
      out += kSpiEntrySize;
    }
    if (!rom.Seek(*table) || !rom.Write(bytes.data(), bytes.size())) return FailBuild(ui, kWriteTargetError);
  }

  // From the highest number down, so that of two images in one place the
  // lower number is the one left.
  for (int n = kLastNumber; n >= 1; --n) {
    if (!images[n].file) continue;
    if (!rom.Seek(images[n].start)) return FailBuild(ui, kWriteTargetError);
    if (!images[n].file->CopyTo(rom, kSpiPiece)) return FailCopy(ui, rom);
  }
  return FinishBuild(ui, rom);
}

}  // namespace brantwick
