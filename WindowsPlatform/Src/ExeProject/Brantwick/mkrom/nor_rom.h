// The NOR ROM file: a boot loader (at most 64 KB), the boot-loader settings
// "BOOT INFO" with their footer in the second 64 KB block, then the images
// of mkrom.ini at their base addresses, each followed by a footer in the
// last 52 bytes of the 64 KB block where its data ends. Offsets are flash
// addresses without their top 8 bits; all words little-endian.
#pragma once

#include <cstdint>
#include <string>

#include "ini_file.h"
#include "ui_services.h"

namespace brantwick {

constexpr uint32_t kNorBlock = 0x10000;
constexpr uint32_t kNorFooterOffset = 0xFFCC;  // of a footer in its 64 KB block
constexpr uint32_t kNorFooterSignature = 0xA0FFFF9F;
// The bytes that round an image's data up to a multiple of 4 (written,
// counted in its length and summed): erased flash.
constexpr uint8_t kNorRoundingByte = 0xFF;

// Type flags of an image footer.
enum NorImageType : uint32_t {
  kNorTypeActive = 1,
  kNorTypeCopyToRam = 2,
  kNorTypeExecution = 4,
  kNorTypeFile = 8,
  kNorTypeCompressed = 16,
  kNorTypeRomFs = 32,
};

// The boot-loader settings at 0x10000.
struct NOR_BOOT_INFO {
  uint32_t length = 0x30;
  uint32_t version = 1;
  uint8_t mac[6] = {};
  uint8_t ip[4] = {};
  uint8_t reserved[2] = {};
  uint32_t dhcp = 0;
  uint32_t phy = 0;
  uint32_t buffer_base = 0;
  uint32_t buffer_size = 0;
  uint32_t baudrate = 0;
  uint32_t serial_number = 0;
  uint32_t turbo_mode = 0;
};
constexpr size_t kNorBootInfoSize = 48;

struct NOR_IMAGE_FOOTER {
  uint32_t image_number = 0;
  uint32_t base = 0;
  uint32_t length = 0;
  uint32_t load_address = 0;
  uint32_t exec_address = 0;
  char name[16] = {};
  uint32_t checksum = 0;
  uint32_t signature = kNorFooterSignature;
  uint32_t type = 0;
  uint32_t footer_checksum = 0;
  bool no_footer = false;  // not on disk: this image is written without footer
};
constexpr size_t kNorFooterSize = 52;

// One value of [Boot Info] into the record (by the first word its name
// contains: mac, ip, dhcp, buffer_base, buffer_size, baudrate,
// serial_number, phy, turbo_mode).
void ApplyBootInfoValue(const std::string& name, const std::string& text, NOR_BOOT_INFO& info);
// One value of an image section into its footer (Name, Base, Load, Active,
// Execution, Copy to RAM, Compressed, File, ROMFS, No Footer).
void ApplyImageValue(const std::string& name, const std::string& text, NOR_IMAGE_FOOTER& footer);

void EncodeBootInfo(const NOR_BOOT_INFO& info, uint8_t out[kNorBootInfoSize]);
// The footer's bytes, its footer checksum filled in.
void EncodeFooter(NOR_IMAGE_FOOTER& footer, uint8_t out[kNorFooterSize]);

// Builds the ROM file named by [Target Image] Image from the script the
// store reads (mkrom.ini, read again first). 0, or -1 after the failure's
// message; "creation success !!" on success.
int BuildNorRom(pc::CIniFile& script, pc::UiServices& ui);

}  // namespace brantwick
