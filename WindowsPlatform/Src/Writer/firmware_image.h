// The firmware files the writer programs send to the board: the loader
// image "xusb.bin", the older series' "musb.bin" and the per-family writer
// files, each behind a 16-byte header FW_IMAGE_HEAD.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace writer {

// The loader image's magic: 'Q', 'Z', 'Z', 0xA5.
constexpr std::array<uint8_t, 4> kHelperMagic{'Q', 'Z', 'Z', 0xA5};

struct FW_IMAGE_HEAD {
  static constexpr size_t kSize = 16;
  std::array<uint8_t, 4> magic{};  // checked for "xusb.bin" only
  uint32_t load_address = 0;
  uint32_t body_length = 0;          // the bytes after this header that go to the boot ROM
  std::array<uint8_t, 4> version{};  // version, day, month, year (each shown in hexadecimal)

  static FW_IMAGE_HEAD FromBytes(const uint8_t* bytes);
  std::array<uint8_t, kSize> ToBytes() const;
  // " 20%02x/%02x/%02x-V%02x" with year, month, day, version.
  std::string VersionText() const;
};

// Reads the header at the file's start; false when the file is shorter.
bool ReadFirmwareHead(std::istream& file, FW_IMAGE_HEAD& head);
// The file's length in bytes (the read position is kept).
uint64_t StreamLength(std::istream& file);
// CheckHelperImage: reads the header again from the start; its load address
// when the magic is the loader's, else -1.
int64_t CheckHelperImage(std::istream& file);
// The writer files IbrConnect tries, in order.
std::vector<std::string> WriterFileNames(bool family_known, int chip_family);

}  // namespace writer
