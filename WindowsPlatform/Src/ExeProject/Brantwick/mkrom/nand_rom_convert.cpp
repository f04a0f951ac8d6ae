/*
 * Changes the block size of a NAND ROM file by walking its images, copying each entry with its
 * data into a temporary file and padding it anew. ReadNandRomHead and NandRomImages work through a
 * RomReader, so the same code parses the old file and, in SameImages, the new one before it is
 * committed. The walk has to come first: an image's place follows from the lengths and the old
 * block size of those before it.
 */
#include "nand_rom_convert.h"

#include <algorithm>
#include <fstream>

#include "rom_file.h"
#include "rom_values.h"

namespace brantwick {

namespace {

constexpr size_t kConvertPiece = 64 * 1024;
constexpr size_t kDataLengthAt = 56;  // in the entry

// Gives 0 where FailBuild gives -1, because the conversion reports success as 1.
int Fail(pc::UiServices& ui, const char* text) {
  ui.MessageBox(text);
  return 0;
}

// Copies `n` bytes at `from` of the old file to the end of the new one.
bool CopyBytes(const RomReader& read, uint64_t from, uint64_t n, RomFile& rom) {
  std::vector<uint8_t> piece(kConvertPiece);
  while (n > 0) {
    // The last piece is shorter than the buffer, and its true length goes to both the read and the
    // write.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, piece.size()));
    if (!read(from, piece.data(), take) || !rom.Write(piece.data(), take)) return false;
    from += take;
    n -= take;
  }
  return true;
}

// `n` bytes at `a` of one file and at `b` of the other are the same.
bool SameBytes(const RomReader& read_a, uint64_t a, const RomReader& read_b, uint64_t b, uint64_t n) {
  std::vector<uint8_t> x(kConvertPiece), y(kConvertPiece);
  while (n > 0) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, x.size()));
    if (!read_a(a, x.data(), take) || !read_b(b, y.data(), take) || !std::equal(x.begin(), x.begin() + take, y.begin()))
      return false;
    a += take;
    b += take;
    n -= take;
  }
  return true;
}

// The padding behind an image is all 0xFF.
bool Blank(const RomReader& read, uint64_t at, uint64_t n) {
  std::vector<uint8_t> x(kConvertPiece);
  while (n > 0) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, x.size()));
    if (!read(at, x.data(), take) || std::any_of(x.begin(), x.begin() + take, [](uint8_t b) { return b != 0xFF; }))
      return false;
    at += take;
    n -= take;
  }
  return true;
}

bool WriteHead(RomFile& rom, const NAND_ROM_HEAD& head) {
  uint8_t bytes[kNandHeadSize];
  std::copy(head.magic, head.magic + 4, bytes);
  PutLe32(bytes + 4, head.count);
  PutLe32(bytes + 8, head.block_size);
  return rom.Write(bytes, sizeof bytes);
}

// The new file holds the old one's images, entry and data byte for byte,
// each padded with 0xFF to the new block size, and nothing more.
bool SameImages(const RomReader& old_file, const std::vector<NandRomImage>& images, RomFile& rom,
                const NAND_ROM_HEAD& head) {
  // Reads through the still open temporary file; ReadBack puts the write position back afterwards.
  const RomReader new_file = [&rom](uint64_t at, uint8_t* out, size_t n) { return rom.ReadBack(at, out, n); };
  const auto new_head = ReadNandRomHead(new_file);
  if (!new_head || new_head->count != head.count || new_head->block_size != head.block_size) return false;
  // The new file is parsed from its own bytes, so a wrong head or length shows up here as a
  // different layout.
  const auto laid_out = NandRomImages(new_file, rom.Size(), *new_head);
  if (!laid_out || laid_out->size() != images.size()) return false;
  uint64_t end = kNandHeadSize;
  for (size_t i = 0; i < images.size(); ++i) {
    const NandRomImage& was = images[i];
    const NandRomImage& now = (*laid_out)[i];
    const uint64_t data_end = now.entry + kNandEntrySize + now.length;
    // The lengths are compared first, since they set how far the byte comparison and the padding
    // check reach.
    if (now.length != was.length || !SameBytes(old_file, was.entry, new_file, now.entry, kNandEntrySize + was.length) ||
        !Blank(new_file, data_end, NandPadding(now.length, head.block_size)))
      return false;
    end = data_end + NandPadding(now.length, head.block_size);
  }
  // NandRomImages accepts bytes behind the last image, so this comparison is what rules out a
  // surplus in the new file.
  return end == rom.Size();
}

}  // namespace

std::optional<NAND_ROM_HEAD> ReadNandRomHead(const RomReader& read) {
  uint8_t bytes[kNandHeadSize];
  NAND_ROM_HEAD head;
  if (!read(0, bytes, sizeof bytes) || !std::equal(head.magic, head.magic + 4, bytes)) return std::nullopt;
  head.count = Le32(bytes + 4);
  head.block_size = Le32(bytes + 8);
  return head;
}

std::optional<std::vector<NandRomImage>> NandRomImages(const RomReader& read, uint64_t size,
                                                        const NAND_ROM_HEAD& head) {
  if (head.block_size == 0) return std::nullopt;
  std::vector<NandRomImage> images;
  uint64_t at = kNandHeadSize;
  // Each image takes at least its entry: a count past the end stops at the
  // first entry that is not there.
  for (uint32_t i = 0; i < head.count; ++i) {
    uint8_t entry[kNandEntrySize];
    // Only the first entry can begin past the end, in a file shorter than the head; testing that
    // first keeps size - at from wrapping around.
    if (at > size || size - at < kNandEntrySize || !read(at, entry, sizeof entry)) return std::nullopt;
    const uint32_t length = Le32(entry + kDataLengthAt);
    const uint64_t data = at + kNandEntrySize;
    const uint64_t padding = NandPadding(length, head.block_size);
    // Subtracting from size in steps, each proved by the test before it, avoids both wrapping and
    // overflow. With 16384-byte blocks and a length of 1000, the first entry is at 12, its data at
    // 76 and its padding is 15368 bytes, so the next entry begins at 16444.
    if (size - data < length || size - data - length < padding) return std::nullopt;
    images.push_back({at, length});
    at = data + length + padding;
  }
  return images;
}

int ConvertNandRomFile(const std::string& path, uint32_t block_size, pc::UiServices& ui) {
  std::ifstream source(path, std::ios::binary);
  if (!source) return Fail(ui, kTargetFileError);
  source.seekg(0, std::ios::end);
  // tellg gives -1 on failure, which would become a huge unsigned size; it counts as 0 instead.
  const auto size = static_cast<uint64_t>(std::max<std::streamoff>(source.tellg(), 0));
  const RomReader old_file = [&source](uint64_t at, uint8_t* out, size_t n) {
    // A read that ran into the end leaves the stream's error bits set, and later seeks and reads
    // would then fail.
    source.clear();
    source.seekg(static_cast<std::streamoff>(at));
    source.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    return static_cast<size_t>(source.gcount()) == n;
  };
  auto head = ReadNandRomHead(old_file);
  const auto images = head ? NandRomImages(old_file, size, *head) : std::nullopt;
  if (!images || block_size == 0) return Fail(ui, kConvertSizeError);

  RomFile rom;
  if (!rom.Create(path)) return Fail(ui, kTempFileError);
  // The old block size has done its work in NandRomImages; from here the head describes the new
  // file, with magic and count kept.
  head->block_size = block_size;
  if (!WriteHead(rom, *head)) return Fail(ui, kTempFileError);
  for (const NandRomImage& image : *images) {
    // The entry and its data lie next to each other and are copied in one run. The length is
    // widened so that the sum cannot wrap at 32 bits.
    if (!CopyBytes(old_file, image.entry, kNandEntrySize + uint64_t{image.length}, rom) ||
        !rom.Fill(0xFF, NandPadding(image.length, block_size)))
      return Fail(ui, kTempFileError);
  }
  if (!SameImages(old_file, *images, rom, *head)) return Fail(ui, kConvertSizeError);
  // The comparison was the last use of the old file, so it is closed before Commit puts the new
  // one at its path.
  source.close();
  if (!rom.Commit()) return Fail(ui, kTargetFileError);
  ui.MessageBox(kConvertSuccess);
  return 1;
}

}  // namespace brantwick
