// The SPI NOR disk's write journal: a rewrite of an erase sector that holds
// data the write does not replace survives a power cut at any point.

#include "spi_nor_journal.h"

#include <string.h>

#include "spinor_rtos.h"
#include "syslib.h"

namespace spinor_journal {
namespace {

constexpr INT kPort = 0, kSS = 0;
constexpr UINT32 kPage = 256;
constexpr UINT32 kMagic = 0x314A4E53;  // "SNJ1"
constexpr UINT32 kPending = 0xFFFFFFFF;

struct Record {
  UINT32 magic;
  UINT32 target;  // byte address of the erase sector being rewritten
  UINT32 crc;     // of the copy sector's content
  UINT32 check;   // of the three words above
  UINT32 spare[3];
  UINT32 done;  // kPending until the target holds the copy
};
static_assert(sizeof(Record) == 32, "log records are 32 bytes");
constexpr UINT32 kSlots = kEraseSector / sizeof(Record);
constexpr UINT32 kDoneOffset = offsetof(Record, done);

UINT32 g_copy;  // address of the copy sector; the log sector follows it
UINT32 g_log;
UINT32 g_next_slot;       // first slot after the last one used
INT g_pending_slot = -1;  // a record whose rewrite has not finished
Record g_pending;

UINT32 crc32(const UINT8* data, UINT32 len, UINT32 crc = 0xFFFFFFFF) {
  for (UINT32 i = 0; i < len; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return crc;
}

UINT32 check_of(const Record& r) { return ~crc32(reinterpret_cast<const UINT8*>(&r), 3 * sizeof(UINT32)); }

bool valid(const Record& r) {
  return r.magic == kMagic && r.check == check_of(r) && r.target % kEraseSector == 0 && r.target < g_copy;
}

INT read(UINT32 addr, UINT32 len, void* to) { return spiFlashRead(kPort, kSS, addr, len, static_cast<UINT8*>(to)); }
INT program(UINT32 addr, UINT32 len, const void* from) {
  return spiFlashWrite(kPort, kSS, addr, len, static_cast<UINT8*>(const_cast<void*>(from)));
}

UINT32 slot_address(UINT32 slot) { return g_log + slot * sizeof(Record); }

// CRC-32 of the copy sector as the flash holds it.
INT copy_crc(UINT32* crc) {
  UINT8 page[kPage];
  UINT32 c = 0xFFFFFFFF;
  for (UINT32 at = 0; at < kEraseSector; at += kPage) {
    const INT ret = read(g_copy + at, kPage, page);
    if (ret != 0) return ret;
    c = crc32(page, kPage, c);
  }
  *crc = ~c;
  return 0;
}

INT mark_done() {
  const UINT32 zero = 0;
  const INT ret = program(slot_address(static_cast<UINT32>(g_pending_slot)) + kDoneOffset, sizeof zero, &zero);
  if (ret == 0) g_pending_slot = -1;
  return ret;
}

// Finishes the pending rewrite from the copy sector.
INT redo() {
  INT ret = erase_sector(g_pending.target);
  UINT8 page[kPage];
  for (UINT32 at = 0; ret == 0 && at < kEraseSector; at += kPage) {
    ret = read(g_copy + at, kPage, page);
    if (ret == 0 && !erased(page, kPage)) ret = program(g_pending.target + at, kPage, page);
  }
  return ret != 0 ? ret : mark_done();
}

// A slot for a new record: the log starts again when full or when the next
// slot is not clean.
INT take_slot(UINT32* slot) {
  Record r;
  INT ret = g_next_slot < kSlots ? read(slot_address(g_next_slot), sizeof r, &r) : 0;
  if (ret != 0) return ret;
  if (g_next_slot >= kSlots || !erased(reinterpret_cast<const UINT8*>(&r), sizeof r)) {
    ret = erase_sector(g_log);
    if (ret != 0) return ret;
    g_next_slot = 0;
  }
  *slot = g_next_slot++;
  return 0;
}

}  // namespace

bool erased(const UINT8* data, UINT32 len) {
  for (UINT32 i = 0; i < len; ++i)
    if (data[i] != 0xFF) return false;
  return true;
}

INT erase_sector(UINT32 addr) {
  const INT ret = spiFlashEraseSector(kPort, kSS, addr, 1);
  if (ret != 0) sysprintf("Erase SPI sector fail !!\n");
  return ret;
}

INT program_sector(UINT32 base, const UINT8* content) {
  for (UINT32 at = 0; at < kEraseSector; at += kPage) {
    if (erased(content + at, kPage)) continue;
    const INT ret = program(base + at, kPage, content + at);
    if (ret != 0) return ret;
  }
  return 0;
}

INT open(UINT32 chip_bytes) {
  g_copy = chip_bytes - 2 * kEraseSector;
  g_log = chip_bytes - kEraseSector;
  g_next_slot = 0;
  g_pending_slot = -1;
  Record r{}, last{};
  for (UINT32 slot = 0; slot < kSlots; ++slot) {
    const INT ret = read(slot_address(slot), sizeof r, &r);
    if (ret != 0) return ret;
    if (erased(reinterpret_cast<const UINT8*>(&r), sizeof r)) continue;
    last = r;
    g_next_slot = slot + 1;
  }
  // Only the last record can be pending: a record is written after the one
  // before it is done.
  if (g_next_slot == 0 || !valid(last) || last.done != kPending) return 0;
  UINT32 crc = 0;
  const INT ret = copy_crc(&crc);
  if (ret != 0 || crc != last.crc) return ret;
  g_pending = last;
  g_pending_slot = static_cast<INT>(g_next_slot - 1);
  return redo();
}

INT rewrite(UINT32 target, const UINT8* content) {
  INT ret = g_pending_slot >= 0 ? redo() : 0;
  if (ret == 0) ret = erase_sector(g_copy);
  if (ret == 0) ret = program_sector(g_copy, content);
  UINT32 slot = 0;
  if (ret == 0) ret = take_slot(&slot);
  if (ret != 0) return ret;

  Record r;
  memset(&r, 0xFF, sizeof r);
  r.magic = kMagic;
  r.target = target;
  r.crc = ~crc32(content, kEraseSector);
  r.check = check_of(r);
  ret = program(slot_address(slot), sizeof r, &r);
  if (ret != 0) return ret;
  g_pending = r;
  g_pending_slot = static_cast<INT>(slot);

  ret = erase_sector(target);
  if (ret == 0) ret = program_sector(target, content);
  return ret != 0 ? ret : mark_done();
}

}  // namespace spinor_journal
