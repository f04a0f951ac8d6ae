/*
 * Converts the 16 raw bytes at the front of a firmware file into header fields and back, and picks
 * the writer file names to try. ReadFirmwareHead rewinds the stream and passes the bytes to
 * FromBytes; CheckHelperImage builds on it and adds the magic test. The stream position is shared
 * state: a head read leaves it just past byte 16, while StreamLength puts it back.
 */
#include "firmware_image.h"

#include <algorithm>
#include <cstdio>

#include "updatepmp.h"

namespace writer {

FW_IMAGE_HEAD FW_IMAGE_HEAD::FromBytes(const uint8_t* bytes) {
  FW_IMAGE_HEAD head;
  std::copy_n(bytes, 4, head.magic.begin());
  head.load_address = ReadLe32(bytes + 4);
  head.body_length = ReadLe32(bytes + 8);
  std::copy_n(bytes + 12, 4, head.version.begin());
  return head;
}

std::array<uint8_t, FW_IMAGE_HEAD::kSize> FW_IMAGE_HEAD::ToBytes() const {
  std::array<uint8_t, kSize> bytes{};
  std::copy(magic.begin(), magic.end(), bytes.begin());
  WriteLe32(&bytes[4], load_address);
  WriteLe32(&bytes[8], body_length);
  std::copy(version.begin(), version.end(), bytes.begin() + 12);
  return bytes;
}

std::string FW_IMAGE_HEAD::VersionText() const {
  char text[32];
  // The bytes are printed as hex digits, so {0x01, 0x15, 0x08, 0x09} becomes " 2009/08/15-V01".
  std::snprintf(text, sizeof text, " 20%02x/%02x/%02x-V%02x", version[3], version[2], version[1], version[0]);
  return text;
}

bool ReadFirmwareHead(std::istream& file, FW_IMAGE_HEAD& head) {
  uint8_t bytes[FW_IMAGE_HEAD::kSize];
  file.clear();
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return false;
  head = FW_IMAGE_HEAD::FromBytes(bytes);
  return true;
}

uint64_t StreamLength(std::istream& file) {
  // A read that ran into the end leaves the fail bit set, and tellg would then answer -1.
  file.clear();
  const auto at = file.tellg();
  file.seekg(0, std::ios::end);
  const auto end = file.tellg();
  file.seekg(at);
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

int64_t CheckHelperImage(std::istream& file) {
  FW_IMAGE_HEAD head;
  if (!ReadFirmwareHead(file, head) || head.magic != kHelperMagic) return -1;
  // The 64-bit result keeps a load address of 0xFFFFFFFF (4294967295) distinct from the -1 of a
  // failure.
  return head.load_address;
}

std::vector<std::string> WriterFileNames(bool family_known, int chip_family) {
  if (!family_known) return {"musb.bin"};
  switch (chip_family) {
    case 1:
      return {"QC51_musb.bin", "K5T40_musb.bin"};
    case 2:
      return {"QC55_musb.bin"};
    case 3:
      return {"QC52_musb.bin", "K5T46_musb.bin"};
    default:
      return {"QC51_musb.bin"};
  }
}

}  // namespace writer
