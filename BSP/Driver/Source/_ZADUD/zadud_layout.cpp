// The on-flash layout: the info page and map pages of a map block, the log
// records, the validity rule of a map block and the console dumps.

#include <stddef.h>
#include <string.h>

#include "syslib.h"
#include "zadud_internal.h"

namespace zadud {

namespace {

// The page buffer every page moves through (DMA reaches it uncached).
alignas(4096) UINT8 _zadud_gDMABuffer[kMaxPageSize];

constexpr char kMagic[] = "ZADUD";
constexpr char kVersion[] = "V1.01";
constexpr char kOldVersion[] = "V1.00";
constexpr char kDateCode[] = "20101125_0";
constexpr UINT16 kNoSecondBlock = 0x00FF;  // old_p2ln1 of a one-block map: bytes FF 00

static_assert(sizeof(p2ln_info_t) == 44 && offsetof(p2ln_info_t, op_block) == 32 && offsetof(p2ln_info_t, block) == 40,
              "info page layout");
static_assert(sizeof(gnop_link_t) == kRecordSize && sizeof(gnop_relink_t) == kRecordSize &&
                  sizeof(gnop_p2ln_t) == kRecordSize && offsetof(gnop_relink_t, check_mark) == 18,
              "log record layout");
static_assert(sizeof(P2LM_T) == 4, "map entry layout");

// Copies a NUL-terminated text into a field that is 0xFF after the NUL.
void put_text(CHAR* field, size_t size, const char* text) {
  memset(field, 0xFF, size);
  memcpy(field, text, strlen(text) + 1);
}

bool text_is(const CHAR* field, size_t size, const char* text) {
  const size_t length = strlen(text);
  return length < size && memcmp(field, text, length + 1) == 0;
}

// Reads page 0 of pba and says whether it is a ZADUD info page of a version
// this code reads. A block the driver holds bad has none: an old map block
// that failed to erase at the end of a switch must not pass for the map.
bool info_page_ok(ndisk_t* d, UINT16 pba, p2ln_info_t* info) {
  if (!valid_pba(d, pba) || !d->driver->is_valid_block(pba)) return false;
  if (d->driver->pread(pba, 0, _zadud_pDMABuffer) < 0) return false;
  memcpy(info, _zadud_pDMABuffer, sizeof *info);
  if (!text_is(info->magic, sizeof info->magic, kMagic)) return false;
  if (!text_is(info->version, sizeof info->version, kVersion) &&
      !text_is(info->version, sizeof info->version, kOldVersion)) {
    char version[sizeof info->version + 1] = {0};
    memcpy(version, info->version, sizeof info->version);
    sysprintf("[ZADUD] Incompatibility ZADUD format version on NAND chip: %s\n", version);
    return false;
  }
  return true;
}

// Builds map page j in the page buffer: its entries, the tail 0xFF.
void build_map_page(const ndisk_t* d, int j) {
  const int per_page = d->nPageSize / static_cast<int>(sizeof(P2LM_T));
  const int first = j * per_page;
  int count = total_blocks(d) - first;
  if (count > per_page) count = per_page;
  memset(_zadud_pDMABuffer, 0xFF, d->nPageSize);
  memcpy(_zadud_pDMABuffer, d->p2lm + first, count * sizeof(P2LM_T));
}

// One attempt at writing a map block; a positive result means a page did not
// read back.
INT write_map_once(ndisk_t* d, UINT16 block, UINT16 block1, const p2ln_info_t& info, bool verify) {
  memset(_zadud_pDMABuffer, 0xFF, d->nPageSize);
  memcpy(_zadud_pDMABuffer, &info, sizeof info);
  INT result = program_page(d, block, 0, _zadud_pDMABuffer);
  if (result < 0) return result;
  if (verify && d->driver->pread(block, 0, _zadud_pDMABuffer) < 0) return 1;
  for (int j = 0; j < map_pages(d); ++j) {
    int pba = 0;
    int page = 0;
    map_page_place(d, j, block, block1, &pba, &page);
    build_map_page(d, j);
    result = program_page(d, pba, page, _zadud_pDMABuffer);
    if (result < 0) return result;
    if (verify && d->driver->pread(pba, page, _zadud_pDMABuffer) < 0) return 1;
  }
  return 0;
}

// A page that does not read back is worth a few fresh tries, not an endless
// loop on a block that erases well but cannot hold data.
constexpr int kMapWriteTries = 3;

// The last record of a log block: its highest programmed page that reads and
// holds a record, as the replay finds it.
bool last_record(ndisk_t* d, UINT16 log, UINT8* rec) {
  for (int page = d->nPagePerBlock - 1; page >= 0; --page) {
    if (!d->driver->is_page_dirty(log, page) || d->driver->pread(log, page, _zadud_pDMABuffer) < 0) continue;
    if (record_kind(_zadud_pDMABuffer) == Record::other) continue;
    memcpy(rec, _zadud_pDMABuffer, kRecordSize);
    return true;
  }
  return false;
}

// Whether power went while a map switch from block 'from' (info page 'old')
// to the block of info page 'fresh' was under way: 'fresh' was written by a
// switch from 'from' (it names the log of 'from' as the log it replaced),
// the log of 'from' ends with the record of a switch from 'from' (or is a
// block the driver holds bad, which takes no record), and the log of
// 'fresh' has taken no record yet, so the switch never finished.
bool switch_under_way(ndisk_t* d, UINT16 from, const p2ln_info_t& old, const p2ln_info_t& fresh) {
  const UINT16 log = old.op_block;
  if (fresh.old_op_block != log || !valid_pba(d, log) || !valid_pba(d, fresh.op_block)) return false;
  if (d->driver->is_page_dirty(fresh.op_block, 0)) return false;
  if (!d->driver->is_valid_block(log)) return true;
  UINT8 rec[kRecordSize];
  if (!last_record(d, log, rec)) return false;
  return record_kind(rec) == Record::p2ln && get16(rec + 8) == from && get16(rec + 10) == log;
}

// Whether the entry of block 'pba' in the map pages of the map at 'map'
// carries 'mark'.
bool entry_on_flash_is(ndisk_t* d, int map, int pba, UINT16 mark) {
  const int per_page = d->nPageSize / static_cast<int>(sizeof(P2LM_T));
  int block = 0;
  int page = 0;
  map_page_place(d, pba / per_page, map, map + 1, &block, &page);
  if (d->driver->pread(block, page, _zadud_pDMABuffer) < 0) return false;
  return get16(_zadud_pDMABuffer + (pba % per_page) * sizeof(P2LM_T)) == mark;
}

bool map_pages_erased(ndisk_t* d, int map) {
  for (int j = 0; j < map_pages(d); ++j) {
    int block = 0;
    int page = 0;
    map_page_place(d, j, map, map + 1, &block, &page);
    if (d->driver->is_page_dirty(block, page)) return false;
  }
  return true;
}

// Whether the block the map at 'pba' names as the one it replaced still
// holds a map: its info page passes, and it is a map ZADUD wrote. User data
// shaped like an info page, in a data block that a map left and data took
// since, is no map.
bool predecessor_holds_map(ndisk_t* d, const p2ln_info_t& info, p2ln_info_t* previous) {
  const UINT16 old = info.old_p2ln;
  if (!info_page_ok(d, old, previous)) return false;
  return map_fault(d, old, *previous) == nullptr && written_here(d, old, *previous);
}

void show_record(const UINT8* page) {
  switch (record_kind(page)) {
    case Record::link:
      sysprintf("LINK: lba %d, pba %d\n", get16(page + 8), get16(page + 10));
      break;
    case Record::relink:
      sysprintf("ReLINK: lba %02d, OLD pba %02d, NEW pba %02d, check_mark=0x%x\n", get16(page + 8), get16(page + 10),
                get16(page + 12), get16(page + 18));
      break;
    default:
      sysprintf("OP_P2LN\n");
      break;
  }
}

}  // namespace

UINT8* _zadud_pDMABuffer = nullptr;

void use_page_buffer() { _zadud_pDMABuffer = static_cast<UINT8*>(SYS_UNCACHED(_zadud_gDMABuffer)); }

int map_pages(const ndisk_t* d) {
  return (total_blocks(d) * static_cast<int>(sizeof(P2LM_T)) + d->nPageSize - 1) / d->nPageSize;
}

const char* map_fault(const ndisk_t* d, int pba, const p2ln_info_t& info) {
  const int log = info.op_block;
  if (pba >= d->nBlockPerZone) return "not a block of zone 0";
  if (info.block != static_cast<UINT32>(d->nBlockPerZone)) return "another block count";
  if (d->need2P2LN && pba + 1 >= d->nBlockPerZone) return "no room for its second block";
  if (log == pba || (d->need2P2LN && log == pba + 1)) return "its log is its own block";
  if (log < kReservedBlocks || log >= d->nBlockPerZone) return "its log is not a data block of zone 0";
  return nullptr;
}

bool written_here(ndisk_t* d, int pba, const p2ln_info_t& info) {
  if (info.old_p2ln == pba && pba < kReservedBlocks && map_pages_erased(d, pba)) return true;
  for (int i = 0; i < map_block_count(d); ++i) {
    if (!entry_on_flash_is(d, pba, pba + i, kMapMark)) return false;
  }
  return entry_on_flash_is(d, pba, info.op_block, kLogMark);
}

void map_page_place(const ndisk_t* d, int j, int block, int block1, int* pba, int* page) {
  const int per_block = d->nPagePerBlock - 1;
  *pba = j < per_block ? block : block1;
  *page = j < per_block ? j + 1 : j - per_block + 1;
}

Record record_kind(const UINT8* page) {
  const CHAR* op = reinterpret_cast<const CHAR*>(page);
  if (text_is(op, 8, "LINK")) return Record::link;
  if (text_is(op, 8, "RELINK")) return Record::relink;
  if (text_is(op, 8, "P2LN")) return Record::p2ln;
  return Record::other;
}

p2ln_info_t make_info(const ndisk_t* d, UINT16 op, UINT16 old_op, UINT16 old_p2ln, UINT16 old_p2ln1) {
  p2ln_info_t info;
  put_text(info.magic, sizeof info.magic, kMagic);
  put_text(info.version, sizeof info.version, kVersion);
  put_text(info.date_code, sizeof info.date_code, kDateCode);
  info.op_block = op;
  info.old_op_block = old_op;
  info.old_p2ln = old_p2ln;
  info.old_p2ln1 = d->need2P2LN ? old_p2ln1 : kNoSecondBlock;
  info.block = static_cast<UINT32>(d->nBlockPerZone);
  return info;
}

INT write_map(ndisk_t* d, UINT16 block, UINT16 block1, const p2ln_info_t& info, bool verify) {
  for (int tries = 1;; ++tries) {
    const INT result = write_map_once(d, block, block1, info, verify);
    if (result <= 0) return result;
    sysprintf("[ZADUD] WARNING: New P2LN block %d programming error. Fix it now.\n", block);
    const UINT16 blocks[2] = {block, block1};
    for (int i = 0; i < (d->need2P2LN ? 2 : 1); ++i) {
      const UINT16 b = blocks[i];
      const INT erased = ZADUD_block_erase(d, b);
      if (erased < 0) {
        sysprintf("[ZADUD] ERROR: ZADUD_UpdateP2LN(): erase block %d error, status [%x]\n", b, erased);
        return erased;
      }
    }
    if (tries == kMapWriteTries) return ZADUD_ERR_NO_FREE_BLOCK;
  }
}

}  // namespace zadud

using namespace zadud;

extern "C" INT ZADUD_IsValidP2LN(ndisk_t* ptNDisk, UINT16 pba, p2ln_info_t* p2ln_info) {
  p2ln_info_t info;
  if (!info_page_ok(ptNDisk, pba, &info)) return -1;
  if (p2ln_info) *p2ln_info = info;
  if (info.old_p2ln == pba) return 0;
  // A predecessor that still holds a map means the switch to this block
  // never finished: the predecessor is the live map.
  p2ln_info_t previous;
  if (!predecessor_holds_map(ptNDisk, info, &previous)) return 0;
  if (previous.old_p2ln != pba) return -1;
  // Two blocks that name each other: the map moved back into the block it
  // had left, and the switch never finished. The live map is the block the
  // switch moved from, as its log and the other block's log say.
  const bool from_here = switch_under_way(ptNDisk, pba, info, previous);
  const bool from_there = switch_under_way(ptNDisk, info.old_p2ln, previous, info);
  return from_here && !from_there ? 0 : -1;
}

extern "C" INT ZADUD_show_op(ndisk_t* ptNDisk) {
  const int age = valid_pba(ptNDisk, ptNDisk->op_block) ? ptNDisk->p2lm[ptNDisk->op_block].age : 0;
  sysprintf("--- ZADUD_show_op(), OP at physical block %d, offset %d, age %d -----------\n", ptNDisk->op_block,
            ptNDisk->op_offset, age);
  for (int page = 0; page < ptNDisk->nPagePerBlock; ++page) {
    const INT result = ptNDisk->driver->pread(ptNDisk->op_block, page, _zadud_pDMABuffer);
    if (result < 0) {
      sysprintf("[ZADUD] read OP table error ! status = [0x%x]\n", result);
      continue;
    }
    if (record_kind(_zadud_pDMABuffer) == Record::other) break;
    show_record(_zadud_pDMABuffer);
  }
  sysprintf("--- end of ZADUD_show_op() -----------\n\n");
  return 0;
}

extern "C" INT ZADUD_show_l2pm(ndisk_t* ptNDisk) {
  const int age = valid_pba(ptNDisk, ptNDisk->p2ln_block) ? ptNDisk->p2lm[ptNDisk->p2ln_block].age : 0;
  sysprintf("--- ZADUD_show_l2pm(), P2LN at physical block %d, age = %d -----------\n", ptNDisk->p2ln_block, age);
  for (int lba = 0; lba < total_lbas(ptNDisk); ++lba) {
    const UINT16 pba = ptNDisk->l2pm[lba].pba;
    if (pba == kFree) continue;
    sysprintf("lba[%d]->pba[%d], pba age = %d\n", lba, pba, ptNDisk->p2lm[pba].age);
  }
  sysprintf("--- end of ZADUD_show_l2pm() -----------\n\n");
  return 0;
}
