/*
 * Builds a NOR ROM file in rising address order: the boot loader block, the boot information
 * block, then the images, with the gaps filled with 0xFF. Script values are matched to record
 * fields by words found in their names, and the Encode functions turn the records into bytes.
 * WriteImage sums and measures the data while copying it, so its footer can only be made
 * afterwards. A failing step shows its own message and gives -1, which BuildNorRom passes on
 * without committing the file.
 */
#include "nor_rom.h"

#include <cstring>

#include "rom_file.h"
#include "rom_values.h"

namespace brantwick {

namespace {

// With the top 8 bits masked off this is 0x10000, the start of the second block, where
// WriteBootBlocks puts the record.
constexpr uint32_t kBootInfoAddress = 0xA0010000;
constexpr uint32_t kBootInfoType = kNorTypeActive | kNorTypeFile;
constexpr uint32_t kOffsetMask = 0x00FFFFFF;

// The word of `text` as a character code minus '0' ("255" gives 2; an empty
// text gives the terminating zero's -48).
uint32_t FirstDigit(const std::string& text) {
  int code = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
  return static_cast<uint32_t>(code - '0');
}

bool BeginsWithOne(const std::string& text) { return !text.empty() && text[0] == '1'; }

// The first of `words` that `name` contains, or -1.
template <size_t N>
int FirstWordIn(const std::string& name, const char* const (&words)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (name.find(words[i]) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

// Writes the footer into the last 52 bytes of the block where the image's
// data ended, or of the next block when fewer than 52 bytes are left.
bool WriteFooter(RomFile& rom, NOR_IMAGE_FOOTER& footer) {
  // The data must begin on a block boundary and the file must stand at its end, so that r is the
  // position in the block. A length of 0x12344 gives r = 0x2344 and a fill of 0xDC88 bytes up to
  // 0xFFCC. With r = 0xFFD0 only 48 bytes are left, so the block is filled up and the footer
  // closes the next one. A length of exactly 0x10000 gives r = 0 and also takes a further block.
  uint32_t r = footer.length & (kNorBlock - 1);
  bool filled = kNorBlock - r >= kNorFooterSize ? rom.Fill(0xFF, kNorFooterOffset - r)
                                                : rom.Fill(0xFF, kNorBlock - r) && rom.Fill(0xFF, kNorFooterOffset);
  uint8_t bytes[kNorFooterSize];
  EncodeFooter(footer, bytes);
  return filled && rom.Write(bytes, sizeof bytes);
}

// The boot loader, 0xFF to 64 KB, the boot information and its footer.
int WriteBootBlocks(pc::CIniFile& script, pc::UiServices& ui, RomFile& rom) {
  ImageFile boot;
  if (!boot.Open(script.GetValue("Boot Image", "Image"))) return FailBuild(ui, kBootloaderFileError);
  // This limit also keeps the subtraction in the fill below from wrapping around.
  if (boot.Size() > kNorBlock) return FailBuild(ui, "ERROR: Boot image size larger than 64k\n");
  if (!boot.CopyTo(rom, kNorBlock)) return FailCopy(ui, rom);
  if (!rom.Fill(0xFF, kNorBlock - rom.Size())) return FailBuild(ui, kWriteTargetError);

  NOR_BOOT_INFO info;
  for (int i = 0; i < script.NumValues("Boot Info"); ++i) {
    std::string name = script.ValueName("Boot Info", i);
    ApplyBootInfoValue(name, script.GetValue("Boot Info", name), info);
  }
  if (rom.Size() != kNorBlock) return FailBuild(ui, "ERROR: Bootloader size error!\n");

  uint8_t bytes[kNorBootInfoSize];
  EncodeBootInfo(info, bytes);
  NOR_IMAGE_FOOTER footer;
  footer.base = footer.load_address = footer.exec_address = kBootInfoAddress;
  footer.length = kNorBootInfoSize;
  PutName(footer.name, sizeof footer.name, "BOOT INFO");
  footer.type = kBootInfoType;
  // The checksum is taken over the encoded bytes, 48 / 4 = 12 words, not over the struct in
  // memory.
  footer.checksum = RomChecksum(bytes, kNorBootInfoSize / 4);
  if (!rom.Write(bytes, sizeof bytes) || !WriteFooter(rom, footer)) return FailBuild(ui, kWriteTargetError);
  return 0;
}

// One image at its base, rounded to whole words, then its footer.
int WriteImage(pc::CIniFile& script, pc::UiServices& ui, RomFile& rom, int number) {
  NOR_IMAGE_FOOTER footer;
  footer.image_number = static_cast<uint32_t>(number);
  std::string section = ImageSection(number);
  ImageFile image;
  if (!image.Open(script.GetValue(section, "Image"))) return FailBuild(ui, kImageFileError);
  // The whole section is read before the base is used, so the order of its values does not matter.
  // "Image" itself contains none of the known words and is passed over.
  for (int i = 0; i < script.NumValues(section); ++i) {
    std::string name = script.ValueName(section, i);
    ApplyImageValue(name, script.GetValue(section, name), footer);
  }

  // A base of 0xA0020000 gives the offset 0x20000, the first one free behind the two boot blocks.
  uint32_t offset = footer.base & kOffsetMask;
  // Catches an overlap with what is already written, and a section without a base, whose offset is
  // 0. It must come before the fill, where the unsigned difference would wrap around.
  if (offset < rom.Size()) return FailBuild(ui, kArrangementError);
  if (offset % kNorBlock != 0) return FailBuild(ui, "ERROR: Image base should be in 64k boundary.");
  if (!rom.Fill(0xFF, offset - rom.Size())) return FailBuild(ui, kWriteTargetError);

  uint64_t sum = 0, length = 0;
  // Only the last piece can need rounding, because a full one is 64 KB. The buffer has room for
  // the added bytes, and CopyTo writes the enlarged size: 10 bytes become 12, summed as 3 words.
  bool copied = image.CopyTo(rom, kNorBlock, [&](uint8_t* data, size_t& size) {
    while (size % 4 != 0) data[size++] = kNorRoundingByte;
    sum = SumWords(data, size / 4, sum);
    length += size;
  });
  if (!copied) return FailCopy(ui, rom);
  // Set before WriteFooter, which works out its fill from this length, rounding bytes included.
  footer.length = static_cast<uint32_t>(length);
  footer.checksum = FoldChecksum(sum);
  // Without a footer the file ends right behind the data, and the fill before the next image
  // closes the gap.
  if (!footer.no_footer && !WriteFooter(rom, footer)) return FailBuild(ui, kWriteTargetError);
  return 0;
}

}  // namespace

void ApplyBootInfoValue(const std::string& name, const std::string& text, NOR_BOOT_INFO& info) {
  static const char* const kWords[] = {"mac",           "ip",  "dhcp",      "buffer_base", "buffer_size", "baudrate",
                                       "serial_number", "phy", "turbo_mode"};
  switch (FirstWordIn(name, kWords)) {
    case 0:
      ParseMacAddress(text, info.mac);  // a bad text leaves what it filled
      break;
    case 1:
      ParseDottedIp(text, info.ip);
      info.reserved[0] = info.reserved[1] = 0;
      break;
    case 2:
      info.dhcp = FirstDigit(text);
      break;
    case 3:
      info.buffer_base = ParseHexAfterPrefix(text);
      break;
    case 4:
      info.buffer_size = ParseHexAfterPrefix(text);
      break;
    case 5:
      info.baudrate = static_cast<uint32_t>(ReadDecimal(text));
      break;
    case 6:
      info.serial_number = static_cast<uint32_t>(ReadDecimal(text));
      break;
    case 7:
      info.phy = FirstDigit(text);
      break;
    case 8:
      info.turbo_mode = FirstDigit(text);
      break;
    default:
      break;
  }
}

void ApplyImageValue(const std::string& name, const std::string& text, NOR_IMAGE_FOOTER& footer) {
  static const char* const kWords[] = {"Name",        "Base",       "Load", "Active", "Execution",
                                       "Copy to RAM", "Compressed", "File", "ROMFS",  "No Footer"};
  // The type flag of each flag word, in the order of kWords.
  static const uint32_t kFlags[] = {
      0, 0, 0, kNorTypeActive, kNorTypeExecution, kNorTypeCopyToRam, kNorTypeCompressed, kNorTypeFile, kNorTypeRomFs,
      0};
  int word = FirstWordIn(name, kWords);
  switch (word) {
    case 0:
      PutName(footer.name, sizeof footer.name, text);
      break;
    case 1:
      footer.base = ParseHexAfterPrefix(text);
      break;
    case 2:
      footer.load_address = footer.exec_address = ParseHexAfterPrefix(text);
      break;
    case 9:
      if (BeginsWithOne(text)) footer.no_footer = true;
      break;
    case -1:
      break;
    default:
      // Flags are only added: "Active" and "ROMFS" both at 1 give 1 | 32 = 33. A value that does
      // not begin with '1' changes nothing.
      if (BeginsWithOne(text)) footer.type |= kFlags[word];
      break;
  }
}

void EncodeBootInfo(const NOR_BOOT_INFO& info, uint8_t out[kNorBootInfoSize]) {
  std::memset(out, 0, kNorBootInfoSize);
  PutLe32(out + 0, info.length);
  PutLe32(out + 4, info.version);
  std::memcpy(out + 8, info.mac, 6);
  // The address, the IP and the reserved pair take 6 + 4 + 2 = 12 bytes, which brings the words
  // back to a multiple of 4 at offset 20.
  std::memcpy(out + 14, info.ip, 4);
  std::memcpy(out + 18, info.reserved, 2);
  PutLe32(out + 20, info.dhcp);
  PutLe32(out + 24, info.phy);
  PutLe32(out + 28, info.buffer_base);
  PutLe32(out + 32, info.buffer_size);
  PutLe32(out + 36, info.baudrate);
  PutLe32(out + 40, info.serial_number);
  PutLe32(out + 44, info.turbo_mode);
}

void EncodeFooter(NOR_IMAGE_FOOTER& footer, uint8_t out[kNorFooterSize]) {
  PutLe32(out + 0, footer.image_number);
  PutLe32(out + 4, footer.base);
  PutLe32(out + 8, footer.length);
  PutLe32(out + 12, footer.load_address);
  PutLe32(out + 16, footer.exec_address);
  std::memcpy(out + 20, footer.name, sizeof footer.name);
  PutLe32(out + 36, footer.checksum);
  PutLe32(out + 40, footer.signature);
  PutLe32(out + 44, footer.type);
  // Covers the 12 words before it, so it comes after they are all in place. The result is also
  // stored in the record, which is why the footer is not const.
  footer.footer_checksum = RomChecksum(out, 12);
  PutLe32(out + 48, footer.footer_checksum);
}

int BuildNorRom(pc::CIniFile& script, pc::UiServices& ui) {
  if (!script.ReadFile()) return FailBuild(ui, kScriptFileError);
  ImageStarts order;
  ImageOrder(script, "Base", order);
  RomFile rom;
  if (!rom.Create(script.GetValue("Target Image", "Image"))) return FailBuild(ui, kTargetFileError);
  if (WriteBootBlocks(script, ui, rom) < 0) return -1;
  // The images must come in rising order of base, since WriteImage only appends and refuses an
  // offset below the current size.
  for (const auto& [start, number] : order) {
    if (WriteImage(script, ui, rom, number) < 0) return -1;
  }
  return FinishBuild(ui, rom);
}

}  // namespace brantwick
