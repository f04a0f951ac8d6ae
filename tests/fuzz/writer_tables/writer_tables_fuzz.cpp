// What the writer programs read of the tables that come from outside: the
// identification files beside the program ("NAND ID.ini", "SPIFLASH
// ID.ini", as text) and an image table as a board answers it (a count, then
// the records). The first byte chooses; the rest is the input.
#include <cstdint>
#include <string>
#include <vector>

#include "nand_id_table.h"
#include "updatepmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      const auto table = writer::ParseNandIdTable(text);
      if (table.size() > writer::kMaxNandIds) __builtin_trap();
      writer::LookupNandId(table, {0xEC, 0xDA, 0x10, 0x95, 0x44});
      break;
    }
    case 1:
      if (writer::ParseSpiFlashIdTable(text).size() > writer::kMaxSpiFlashIds) __builtin_trap();
      break;
    default: {
      // The board's count first, then what it sent as records.
      if (size < 5) return 0;
      const uint32_t count = writer::ReadLe32(data + 1);
      const std::vector<uint8_t> records(data + 5, data + size);
      for (bool sixty : {true, false}) {
        const auto table = writer::ParseImageTable(records, count, sixty);
        if (table.size() * writer::NORBOOT_NAND_HEAD::Size(sixty) > records.size()) __builtin_trap();
      }
      break;
    }
  }
  return 0;
}
