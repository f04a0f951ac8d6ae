// LoadDdrSettings: the DDR parameter file "Brantwick.ini" (beside the
// program) becomes the boot ROM's register list and the DDR boot header
// BOOT_CODE_HEAD that senders put in front of a system image.
//
// The file is read as the private-profile calls read it: sections and names
// compare without case; a register section is returned line by line as
// written (blanks around a line cut, blanks inside kept), at most 4096 bytes
// of it; values are hexadecimal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board_link.h"
#include "private_profile.h"

namespace writer {

constexpr const char* kDdrSettingsFile = "Brantwick.ini";

// BOOT_CODE_HEAD words.
constexpr uint32_t kBootHeadMagic = 0x515A5AA5;
constexpr uint32_t kClockSkewMagic = 0xA55A5A51;
constexpr uint32_t kRegisterListMagic = 0xAA55AA55;
// Register addresses with a meaning of their own.
constexpr uint32_t kHeaderOnlyRegister = 0x55AA55AA;  // boot header only
constexpr uint32_t kDdrTableRegister = 0x5A5A5A5A;    // family 3, revision 2: a built-in table
constexpr uint32_t kReadStepRegister = 0x55555555;    // family 3: a read, not a write
// Where the boot ROM reads for the read step.
constexpr uint32_t kReadStepAddress = 0x1AAAA8;
// The clock-skew form's size, and the prefix for family 1 with revision 1.
constexpr size_t kClockSkewHeadSize = 32;
// Where a sender puts the length of the image that follows the header.
constexpr size_t kBootHeadLengthOffset = 8;

constexpr size_t kMaxRegisterLines = 200;
constexpr size_t kMaxBootRomRegisters = 400;
// A register line: exactly 8 hexadecimal digits, "=", 1 to 8 hexadecimal
// digits.
bool ParseRegisterLine(const std::string& line, uint32_t& address, uint32_t& value);

// The register sections of a chip family, in the order tried.
std::vector<std::string> RegisterSections(int chip_family);

// LoadDdrSettings: fills link.ddr from the file in `exe_dir` for the chip
// family and boot-ROM revision; for family 1 without a register section it
// sets ibr_revision to 1 and ddr_user_defined to false. 0, or -1 when the
// file does not exist (link.ddr then stays as it was).
int LoadDdrSettings(BoardLink& link, const std::string& exe_dir);

// The boot header a sender puts in front of a system image of
// `image_length` bytes while the family is known: the first 32 bytes for
// family 1 with boot-ROM revision 1, the whole header otherwise; nothing
// while the family is unknown or no header was made.
std::vector<uint8_t> BootHeaderPrefix(const BoardLink& link, uint32_t image_length);

}  // namespace writer
