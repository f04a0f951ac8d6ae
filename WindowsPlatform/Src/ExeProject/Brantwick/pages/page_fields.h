// The pages' fields read as the numbers they send, and the texts of the
// image tables' rows.
//
// A field is read in the base its number is sent in (image numbers and
// sizes decimal, addresses, offsets and starts hexadecimal), and it is
// checked in that same base: a field that is not wholly a number of that
// base counts as not given, so nothing the user did not mean is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "updatepmp.h"

namespace brantwick {

// Decimal digits (blanks around them allowed), below 2^32.
std::optional<uint32_t> DecimalField(const std::string& text);
// Up to 8 hexadecimal digits, with or without "0x" (blanks around them
// allowed).
std::optional<uint32_t> HexField(const std::string& text);

// "0x%x".
std::string HexText(uint32_t value);
// The name field of a table record, up to its first zero byte.
std::string RecordName(const writer::NORBOOT_NAND_HEAD& record);
// An image type of the NAND and SPI tables: "data", "execute", "romfs",
// "system", then "logo" and "ubi" on the vendor commands only; "unknown"
// for the others.
std::string ImageTypeText(uint32_t type, bool disk_link);
// An image type of the SD table (vendor commands only): as above up to
// "logo"; "unknown" from 5 on.
std::string SdImageTypeText(uint32_t type, bool disk_link);
// The NOR flag bits as letters: a Active, c Copy to RAM, x Execution, f
// File, z Compressed, r ROMFS, in this order.
std::string NorTypeLetters(uint32_t flags);

// The size a flash type text names ("SIM NOR 4MB": a decimal number right
// before "MB" or "KB", a blank between them allowed), in bytes; nothing
// when it names none.
std::optional<uint64_t> FlashBytesOfType(const std::string& type);

}  // namespace brantwick
