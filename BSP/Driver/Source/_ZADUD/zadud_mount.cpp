// Bringing a chip up: the parse of the map block, the replay of the log, the
// first-time format, the repair of an interrupted operation and the map
// switch that starts a new log.

#include <stdlib.h>
#include <string.h>

#include "syslib.h"
#include "zadud_internal.h"

namespace zadud {

ZoneStats g_zone[kMaxZones];
bool g_switch_pending;
UINT8 g_switch_record[kRecordSize];

namespace {

constexpr char kLibraryVersion[] = "V1.02.5";

// Whether the layout can hold the chip: at most 16 zones, pages of 512 to
// 4096 bytes, whole bytes of dirty-page bits per block, 16-bit block numbers
// below the marks, and a map that fits its two blocks.
bool geometry_fits(const ndisk_t* d) {
  if (d->nZone < 1 || d->nZone > kMaxZones) return false;
  if (d->nPageSize < kSectorSize || d->nPageSize > kMaxPageSize || d->nPageSize % kSectorSize != 0) return false;
  if (d->nPagePerBlock < 8 || d->nPagePerBlock % 8 != 0) return false;
  if (d->nBlockPerZone <= kReservedBlocks + 1 || d->nLBPerZone < 1 || d->nLBPerZone > d->nBlockPerZone) return false;
  if (total_blocks(d) >= kFree || total_lbas(d) > kFirstMark) return false;
  return map_pages(d) <= 2 * (d->nPagePerBlock - 1);
}

// Allocates a table (kept when the record has one) and fills it with 0xFF.
template <typename T>
bool alloc_table(T*& table, size_t bytes) {
  if (!table) table = static_cast<T*>(malloc(bytes));
  if (!table) return false;
  memset(table, 0xFF, bytes);
  return true;
}

INT alloc_maps(ndisk_t* d, bool with_dirty_pages) {
  const size_t blocks = static_cast<size_t>(total_blocks(d));
  if (!alloc_table(d->l2pm, total_lbas(d) * sizeof(L2PM_T)) || !alloc_table(d->p2lm, blocks * sizeof(P2LM_T))) {
    return ZADUD_ERR_NO_MEMORY;
  }
  if (with_dirty_pages && !alloc_table(d->dp_tbl, blocks * d->nPagePerBlock / 8)) return ZADUD_ERR_NO_MEMORY;
  return 0;
}

int zone_of(const ndisk_t* d, int pba) { return pba / d->nBlockPerZone; }

void add_age(ndisk_t* d, UINT16 pba) {
  ++d->p2lm[pba].age;
  ++g_zone[zone_of(d, pba)].age_sum;
}

INT read_map_pages(ndisk_t* d) {
  const int per_page = d->nPageSize / static_cast<int>(sizeof(P2LM_T));
  for (int j = 0; j < map_pages(d); ++j) {
    const int per_block = d->nPagePerBlock - 1;
    const int pba = j < per_block ? d->p2ln_block : d->p2ln_block1;
    const int page = j < per_block ? j + 1 : j - per_block + 1;
    const INT result = d->driver->pread(pba, page, _zadud_pDMABuffer);
    if (result < 0) return result;
    int count = total_blocks(d) - j * per_page;
    if (count > per_page) count = per_page;
    memcpy(d->p2lm + j * per_page, _zadud_pDMABuffer, count * sizeof(P2LM_T));
  }
  return 0;
}

// Applies one log record to the maps. Records that name blocks outside the
// chip (a damaged log) change nothing.
void replay_record(ndisk_t* d, Record kind, const UINT8* rec) {
  const UINT16 lba = get16(rec + 8);
  const UINT16 a = get16(rec + 10);
  const UINT16 b = get16(rec + 12);
  if (kind == Record::p2ln || !valid_lba(d, lba) || !valid_pba(d, a)) return;
  if (kind == Record::link) {
    tie(d, lba, a);
    add_age(d, a);
    return;
  }
  if (!valid_pba(d, b)) return;
  if (get16(rec + 18) == kMoveBegun) {
    d->p2lm[b].lba = kFree;
    tie(d, lba, a);
  } else {
    d->p2lm[a].lba = kFree;
    tie(d, lba, b);
    add_age(d, b);
  }
}

// Reads the log from page 0. Every page that is not erased is used, also an
// unreadable one and one whose record this code does not know, so the next
// record never lands on a programmed page.
void replay_log(ndisk_t* d) {
  d->op_offset = 0;
  for (int page = 0; page < d->nPagePerBlock; ++page) {
    const INT result = d->driver->pread(d->op_block, page, _zadud_pDMABuffer);
    if (result < 0) {
      sysprintf("[ZADUD] read OP table error ! status = [0x%x]\n", result);
      ++d->op_offset;
      continue;
    }
    const Record kind = record_kind(_zadud_pDMABuffer);
    if (kind == Record::other) {
      if (!d->driver->is_page_dirty(d->op_block, page)) break;
      ++d->op_offset;
      continue;
    }
    replay_record(d, kind, _zadud_pDMABuffer);
    memcpy(d->last_op, _zadud_pDMABuffer, kRecordSize);
    ++d->op_offset;
  }
}

// Step 8 of the parse: the log and the live map carry their marks; every
// other map mark is a map block of the past.
void set_marks(ndisk_t* d) {
  d->p2lm[d->op_block].lba = kLogMark;
  for (int pba = 0; pba < total_blocks(d); ++pba) {
    if (d->p2lm[pba].lba == kMapMark) d->p2lm[pba].lba = kFree;
  }
  d->p2lm[d->p2ln_block].lba = kMapMark;
  if (d->need2P2LN) d->p2lm[d->p2ln_block1].lba = kMapMark;
}

// Free blocks are known to be erased; log blocks of the past are emptied.
void sweep_blocks(ndisk_t* d) {
  for (int pba = 0; pba < total_blocks(d); ++pba) {
    if (d->p2lm[pba].lba == kLogMark && pba != d->op_block) {
      ZADUD_check_empty(d, pba);
      d->p2lm[pba].lba = kFree;
    }
    if (d->p2lm[pba].lba == kFree) ZADUD_DirtyPageClearBlock(d, pba);
  }
}

bool is_live_map_block(const ndisk_t* d, int pba) {
  return pba == d->p2ln_block || (d->need2P2LN && pba == d->p2ln_block1);
}

// Repair with an empty log: what the last map switch left of the old map and
// log.
INT tidy_after_switch(ndisk_t* d) {
  if (d->driver->pread(d->p2ln_block, 0, _zadud_pDMABuffer) < 0) return 0;
  p2ln_info_t info;
  memcpy(&info, _zadud_pDMABuffer, sizeof info);
  const UINT16 old_maps[2] = {info.old_p2ln, static_cast<UINT16>(d->need2P2LN ? info.old_p2ln1 : kFree)};
  for (UINT16 old : old_maps) {
    if (!valid_pba(d, old) || is_live_map_block(d, old) || old == d->op_block) continue;
    if (d->driver->is_page_dirty(old, 0) != 1) continue;
    const INT result = ZADUD_block_erase(d, old);
    if (result < 0) return result;
    d->p2lm[old].lba = kFree;
  }
  const UINT16 old_op = info.old_op_block;
  if (valid_pba(d, old_op) && old_op != d->op_block && !is_live_map_block(d, old_op) &&
      d->driver->is_page_dirty(old_op, 0) == 1) {
    d->p2lm[old_op].lba = kFree;
  }
  return 0;
}

// Repair of a move: a begun one is undone, a finished one kept.
void settle_move(ndisk_t* d, const UINT8* rec) {
  const UINT16 old_pba = get16(rec + 10);
  const UINT16 new_pba = get16(rec + 12);
  if (!valid_pba(d, old_pba) || !valid_pba(d, new_pba)) return;
  const bool begun = get16(rec + 18) == kMoveBegun;
  const UINT16 keep = begun ? old_pba : new_pba;
  d->p2lm[begun ? new_pba : old_pba].lba = kFree;
  const UINT16 lba = d->p2lm[keep].lba;
  if (valid_lba(d, lba)) d->l2pm[lba].pba = keep;
}

INT erase_and_free(ndisk_t* d, UINT16 pba) {
  const INT result = ZADUD_block_erase(d, pba);
  if (result < 0) return result;
  d->p2lm[pba].lba = kFree;
  return 0;
}

// Where a new map block may go, searched in this order: the rest of blocks
// 0..7 first, then anywhere in zone 0. Ranges are [from, end).
struct Range {
  int from;
  int end;
};

bool map_block_usable(ndisk_t* d, int pba) {
  return pba >= 0 && pba < d->nBlockPerZone && d->driver->is_valid_block(pba) && d->p2lm[pba].lba == kFree;
}

int choose_map_block(ndisk_t* d) {
  const int p = d->p2ln_block;
  const int bpz = d->nBlockPerZone;
  if (!d->need2P2LN) {
    const Range ranges[] = {{p + 1, kReservedBlocks}, {0, p}, {p + 1, bpz}, {0, p}};
    for (const Range& r : ranges) {
      for (int x = r.from; x < r.end; ++x) {
        if (map_block_usable(d, x)) return x;
      }
    }
    return -1;
  }
  const int p1 = d->p2ln_block1;
  const Range ranges[] = {{p1 + 1, kReservedBlocks - 1}, {0, p - 1}, {p1 + 1, bpz - 1}, {0, p1 - 1}};
  for (const Range& r : ranges) {
    for (int x = r.from; x < r.end; x += 2) {
      if (map_block_usable(d, x) && map_block_usable(d, x + 1)) return x;
    }
  }
  return -1;
}

INT erase_for_switch(ndisk_t* d, int pba) {
  const INT result = ZADUD_block_erase(d, pba);
  if (result < 0) sysprintf("[ZADUD] ERROR: ZADUD_UpdateP2LN(): erase block %d error, status [%x]\n", pba, result);
  return result;
}

}  // namespace

// Repair of a map switch that never finished: the old map is live; the
// switch is done again from the start into the blocks the record names.
INT redo_switch(ndisk_t* d, const UINT8* rec) {
  const UINT16 old_p2ln = get16(rec + 8);
  const UINT16 old_op = get16(rec + 10);
  const UINT16 new_p2ln = get16(rec + 12);
  const UINT16 new_op = get16(rec + 14);
  const UINT16 new_p2ln1 = static_cast<UINT16>(new_p2ln + 1);
  if (old_p2ln != d->p2ln_block || old_op != d->op_block) return ZADUD_ERR_LOG_MISMATCH;
  const UINT16 fresh[3] = {new_op, new_p2ln, new_p2ln1};
  const int count = d->need2P2LN ? 3 : 2;
  for (int i = 0; i < count; ++i) {
    if (!valid_pba(d, fresh[i]) || is_live_map_block(d, fresh[i]) || fresh[i] == d->op_block) {
      return ZADUD_ERR_LOG_MISMATCH;
    }
  }
  if (new_op == new_p2ln || (d->need2P2LN && new_op == new_p2ln1)) return ZADUD_ERR_LOG_MISMATCH;
  for (int i = 0; i < count; ++i) {
    const INT result = erase_and_free(d, fresh[i]);
    if (result < 0) return result;
  }
  d->p2lm[new_p2ln].lba = kMapMark;
  if (d->need2P2LN) d->p2lm[new_p2ln1].lba = kMapMark;
  d->p2lm[new_op].lba = kLogMark;
  const p2ln_info_t info = make_info(d, new_op, d->op_block, d->p2ln_block, static_cast<UINT16>(d->p2ln_block1));
  INT result = write_map(d, new_p2ln, new_p2ln1, info, false);
  if (result < 0) return result;
  const UINT16 old[3] = {d->p2ln_block, d->op_block,
                         static_cast<UINT16>(d->need2P2LN ? d->p2ln_block1 : d->p2ln_block)};
  for (UINT16 pba : old) {
    if (d->p2lm[pba].lba == kFree) continue;
    result = erase_and_free(d, pba);
    if (result < 0) return result;
  }
  d->p2ln_block = new_p2ln;
  d->p2ln_block1 = d->need2P2LN ? new_p2ln1 : 0;
  d->op_block = new_op;
  d->op_offset = 0;
  g_switch_pending = false;
  return 0;
}

void update_average(int zone) {
  ZoneStats& z = g_zone[zone];
  z.age_average = static_cast<UINT16>(z.valid_block_count ? z.age_sum / z.valid_block_count : 0);
}

void count_zone_stats(ndisk_t* d) {
  memset(g_zone, 0, sizeof g_zone);
  for (int pba = 0; pba < total_blocks(d); ++pba) {
    P2LM_T& e = d->p2lm[pba];
    if (e.age == 0xFFFF) e.age = 0;
    if (pba < kReservedBlocks || e.lba == kBad) continue;
    g_zone[zone_of(d, pba)].age_sum += e.age;
    ++g_zone[zone_of(d, pba)].valid_block_count;
  }
  for (int zone = 0; zone < d->nZone; ++zone) update_average(zone);
}

void tie(ndisk_t* d, UINT16 lba, UINT16 pba) {
  d->p2lm[pba].lba = lba;
  d->l2pm[lba].pba = pba;
}

INT switch_map(ndisk_t* d) {
  const int x = choose_map_block(d);
  if (x < 0) return ZADUD_ERR_NO_FREE_BLOCK;
  const UINT16 map = static_cast<UINT16>(x);
  const UINT16 map1 = static_cast<UINT16>(d->need2P2LN ? x + 1 : 0);
  UINT16 log = kFree;
  // A switch that fails leaves the old map and log live: the blocks it took
  // go back to free.
  auto give_back = [&](INT result) {
    d->p2lm[map].lba = kFree;
    if (d->need2P2LN) d->p2lm[map1].lba = kFree;
    if (log != kFree) d->p2lm[log].lba = kFree;
    return result;
  };
  d->p2lm[map].lba = kMapMark;
  ++d->p2lm[map].age;
  if (d->need2P2LN) {
    d->p2lm[map1].lba = kMapMark;
    ++d->p2lm[map1].age;
  }
  if (ZADUD_get_new_data_block(d, kLogMark, &log) < 0) {
    log = kFree;
    return give_back(ZADUD_ERR_NO_FREE_BLOCK);
  }
  d->p2lm[log].lba = kLogMark;

  gnop_p2ln_t rec;
  memset(&rec, 0, sizeof rec);
  strcpy(rec.op, "P2LN");
  rec.old_p2ln = d->p2ln_block;
  rec.old_op = d->op_block;
  rec.new_p2ln = map;
  rec.new_op = log;
  rec.old_p2ln1 = static_cast<UINT16>(d->need2P2LN ? d->p2ln_block1 : 0);
  rec.new_p2ln1 = map1;
  INT result = ZADUD_OP_AddHistory(d, reinterpret_cast<UINT8*>(&rec));
  if (result < 0) return give_back(result);
  // From here a failure leaves the record last in the log: the next switch
  // redoes it, as a mount would.
  memcpy(g_switch_record, &rec, kRecordSize);
  g_switch_pending = true;

  // The new map blocks may have held data (blocks beyond the first eight) or
  // the remains of an earlier switch: erase them before programming.
  const UINT16 fresh[3] = {log, map, map1};
  for (int i = 0; i < (d->need2P2LN ? 3 : 2); ++i) {
    result = erase_for_switch(d, fresh[i]);
    if (result < 0) return give_back(result);
  }
  const p2ln_info_t info = make_info(d, log, d->op_block, d->p2ln_block, static_cast<UINT16>(d->p2ln_block1));
  result = write_map(d, map, map1, info, true);
  if (result < 0) return give_back(result);

  const UINT16 old[2] = {d->p2ln_block, static_cast<UINT16>(d->need2P2LN ? d->p2ln_block1 : d->p2ln_block)};
  for (UINT16 pba : old) {
    if (d->p2lm[pba].lba == kFree) continue;
    result = erase_and_free(d, pba);
    if (result < 0) return result;
  }
  d->p2lm[d->op_block].lba = kFree;
  g_switch_pending = false;
  d->op_offset = 0;
  d->p2ln_block = map;
  d->p2ln_block1 = map1;
  d->op_block = log;
  return 0;
}

}  // namespace zadud

using namespace zadud;

extern "C" INT ZADUD_PrepNAND(ndrv_t* ndriver, ndisk_t* ptNDisk, BOOL bEraseIfNotZadudFormat) {
  sysprintf("[ZADUD] ZADUD Library Version: %s\n", kLibraryVersion);
  memset(ptNDisk, 0, sizeof *ptNDisk);
  ptNDisk->driver = ndriver;
  g_switch_pending = false;
  const INT result = ndriver->init(ptNDisk);
  if (result < 0) {
    // The record stays with the caller, whatever memory it lives in.
    sysprintf("[ZADUD] NAND driver initial fail, return 0x%x !\n", result);
    return result;
  }
  use_page_buffer();
  const int maker = ptNDisk->vendor_ID & 0xFF;
  const int device = ptNDisk->device_ID & 0xFF;
  if (is_rom(ptNDisk)) {
    sysprintf("[ZADUD] NAND ROM chip detected, chip ID is 0x%x-0x%x !\n", maker, device);
    return ZADUD_ParseNandROM(ptNDisk);
  }
  const INT parsed = ZADUD_ParseNandDisk(ptNDisk, bEraseIfNotZadudFormat);
  sysprintf("[ZADUD] NAND flash chip detected, chip ID is 0x%x-0x%x !\n", maker, device);
  return parsed;
}

extern "C" INT ZADUD_ParseNandROM(ndisk_t* ptNDisk) {
  ndisk_t* d = ptNDisk;
  if (d->nZone < 1 || d->nBlockPerZone < 1 || d->nLBPerZone < 0 || total_blocks(d) >= kFree ||
      total_lbas(d) > kFirstMark) {
    return ZADUD_ERR_ZONE_SIZE;
  }
  const INT result = alloc_maps(d, false);
  if (result < 0) return result;
  for (int pba = 0; pba < total_blocks(d); ++pba) d->p2lm[pba] = P2LM_T{static_cast<UINT16>(pba), 0};
  for (int lba = 0; lba < total_lbas(d) && lba < total_blocks(d); ++lba) d->l2pm[lba].pba = static_cast<UINT16>(lba);
  return 0;
}

extern "C" INT ZADUD_ParseNandDisk(ndisk_t* ptNDisk, BOOL bEraseIfNotZadudFormat) {
  ndisk_t* d = ptNDisk;
  if (d->nBlockPerZone == 0) {
    sysprintf("[ZADUD] ZADUD_ParseNandDisk(): ERROR: ptNDisk->nBlockPerZone = 0 !!\n");
    return ZADUD_ERR_ZONE_SIZE;
  }
  if (!geometry_fits(d)) {
    sysprintf("[ZADUD] ZADUD_ParseNandDisk(): ERROR: chip geometry not supported !!\n");
    return ZADUD_ERR_ZONE_SIZE;
  }
  d->need2P2LN = map_pages(d) >= d->nPagePerBlock;

  p2ln_info_t info;
  int found = -1;
  for (int pba = 0; pba < d->nBlockPerZone && found < 0; ++pba) {
    if (ZADUD_IsValidP2LN(d, static_cast<UINT16>(pba), &info) == 0) found = pba;
  }
  INT result = alloc_maps(d, true);
  if (result < 0) return result;

  const bool usable = found >= 0 && info.block == static_cast<UINT32>(d->nBlockPerZone) &&
                      valid_pba(d, info.op_block) && info.op_block != found &&
                      (!d->need2P2LN || (found + 1 < d->nBlockPerZone && info.op_block != found + 1));
  if (usable) {
    d->p2ln_block = static_cast<UINT16>(found);
    d->op_block = info.op_block;
  } else {
    if (!bEraseIfNotZadudFormat) return ZADUD_ERR_NOT_FORMATTED;
    result = ZADUD_EraseNandDisk(d);
    if (result < 0) return result;
  }
  d->p2ln_block1 = d->need2P2LN ? d->p2ln_block + 1 : 0;

  result = read_map_pages(d);
  if (result < 0) return result;
  count_zone_stats(d);
  for (int zone = 0; zone < d->nZone; ++zone) {
    if (g_zone[zone].valid_block_count == 0) {
      sysprintf("[ZADUD] ZADUD_ParseNandDisk(): ERROR: valid_block_count[%d] = 0 !!\n", zone);
    }
  }
  for (int pba = 0; pba < total_blocks(d); ++pba) {
    const UINT16 lba = d->p2lm[pba].lba;
    if (valid_lba(d, lba)) d->l2pm[lba].pba = static_cast<UINT16>(pba);
  }
  set_marks(d);
  replay_log(d);
  for (int zone = 0; zone < d->nZone; ++zone) update_average(zone);
  ZADUD_CheckIntegrity(d);
  sweep_blocks(d);
  return 0;
}

extern "C" INT ZADUD_EraseNandDisk(ndisk_t* ptNDisk) {
  ndisk_t* d = ptNDisk;
  INT result = d->driver->chip_erase();
  if (result < 0) {
    sysprintf("[ZADUD] NAND chip erase error!! status [0x%x]\n", result);
    return result;
  }
  result = alloc_maps(d, true);
  if (result < 0) return result;
  for (int pba = 0; pba < total_blocks(d); ++pba) d->p2lm[pba] = P2LM_T{kFree, 0};
  memset(d->dp_tbl, 0, total_blocks(d) * d->nPagePerBlock / 8);
  count_zone_stats(d);

  d->need2P2LN = map_pages(d) >= d->nPagePerBlock;
  const int span = d->need2P2LN ? 2 : 1;
  int map = -1;
  for (int pba = 0; pba + span <= kReservedBlocks && map < 0; ++pba) {
    if (d->driver->is_valid_block(pba) && (span == 1 || d->driver->is_valid_block(pba + 1))) map = pba;
  }
  if (map < 0) {
    sysprintf("[ZADUD] P2LN block initial error! Status [0x%x]\n", ZADUD_ERR_NO_FREE_BLOCK);
    return ZADUD_ERR_NO_FREE_BLOCK;
  }
  d->p2ln_block = static_cast<UINT16>(map);
  d->p2ln_block1 = d->need2P2LN ? map + 1 : 0;
  d->p2lm[map].lba = kMapMark;
  if (d->need2P2LN) d->p2lm[map + 1].lba = kMapMark;

  UINT16 log = 0;
  result = ZADUD_get_new_data_block(d, kLogMark, &log);
  if (result < 0) return result;
  d->op_offset = 0;

  const p2ln_info_t info = make_info(d, log, log, d->p2ln_block, static_cast<UINT16>(d->p2ln_block1));
  memset(_zadud_pDMABuffer, 0xFF, d->nPageSize);
  memcpy(_zadud_pDMABuffer, &info, sizeof info);
  result = d->driver->pwrite(map, 0, _zadud_pDMABuffer);
  if (result < 0) {
    sysprintf("[ZADUD] P2LN block initial error! status [0x%x]\n", result);
    return result;
  }
  ZADUD_DirtyPageSet(d, map, 0);
  d->p2lm[log].lba = kLogMark;
  d->op_block = log;
  return 0;
}

extern "C" INT ZADUD_UpdateP2LN(ndisk_t* ptNDisk) {
  if (ptNDisk->op_offset < ptNDisk->nPagePerBlock - 2) return 0;
  return switch_map(ptNDisk);
}

extern "C" INT ZADUD_CheckIntegrity(ndisk_t* ptNDisk) {
  ndisk_t* d = ptNDisk;
  const Record last = record_kind(d->last_op);
  // A switch that never finished is redone first: an ordinary map update
  // here would append to a log whose last page already holds its record.
  if (last == Record::p2ln) return redo_switch(d, d->last_op);
  ZADUD_UpdateP2LN(d);
  if (d->op_offset == 0) return tidy_after_switch(d);
  if (last == Record::relink) settle_move(d, d->last_op);
  return 0;
}
