// Bringing a chip up: the parse of the map block, the replay of the log, the
// first-time format, the repair of an interrupted operation and the map
// switch that starts a new log.

#include <initializer_list>
#include <stdlib.h>
#include <string.h>

#include "syslib.h"
#include "zadud_internal.h"

namespace zadud {

namespace {

constexpr char kLibraryVersion[] = "V1.02.5";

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
  ++state(d).zone[zone_of(d, pba)].age_sum;
}

INT read_map_pages(ndisk_t* d) {
  const int per_page = d->nPageSize / static_cast<int>(sizeof(P2LM_T));
  for (int j = 0; j < map_pages(d); ++j) {
    int pba = 0;
    int page = 0;
    map_page_place(d, j, d->p2ln_block, d->p2ln_block1, &pba, &page);
    const INT result = d->driver->pread(pba, page, _zadud_pDMABuffer);
    if (result < 0) return result;
    int count = total_blocks(d) - j * per_page;
    if (count > per_page) count = per_page;
    memcpy(d->p2lm + j * per_page, _zadud_pDMABuffer, count * sizeof(P2LM_T));
  }
  return 0;
}

constexpr char kBadBlockFault[] = "a bad block";

// Why the map's entry for block pba cannot give it to logical block lba, or
// nullptr when it can. The live map and log blocks are asked about before
// their marks are set, so an entry that names a logical block there is
// caught too. Of two blocks that name one logical block the first keeps it.
const char* claim_fault(ndisk_t* d, int pba, UINT16 lba) {
  if (!valid_lba(d, lba)) return "beyond the logical blocks";
  if (zone_of(d, pba) != lba / d->nLBPerZone) return "outside its zone";
  if (is_live_map_block(d, pba)) return "the map block";
  if (pba == d->op_block) return "the log block";
  if (pba < kReservedBlocks) return "a reserved block";
  if (d->l2pm[lba].pba != kFree) return "already held by another block";
  if (!d->driver->is_valid_block(pba)) return kBadBlockFault;
  return nullptr;
}

// Builds l2pm from the map's entries. An entry that cannot hold its logical
// block is taken as unmapped and reported; its block is not erased for that.
void claim_blocks(ndisk_t* d) {
  for (int pba = 0; pba < total_blocks(d); ++pba) {
    const UINT16 lba = d->p2lm[pba].lba;
    if (lba >= kFirstMark) continue;
    const char* fault = claim_fault(d, pba, lba);
    if (fault == nullptr) {
      d->l2pm[lba].pba = static_cast<UINT16>(pba);
      continue;
    }
    sysprintf("[ZADUD] WARNING: map gives logical block %d to block %d, %s: taken as unmapped\n", lba, pba, fault);
    d->p2lm[pba].lba = fault == kBadBlockFault ? kBad : kFree;
  }
}

// The log and the live map carry their marks; every other map mark is a map
// block of the past.
void set_marks(ndisk_t* d) {
  d->p2lm[d->op_block].lba = kLogMark;
  for (int pba = 0; pba < total_blocks(d); ++pba) {
    if (d->p2lm[pba].lba == kMapMark) d->p2lm[pba].lba = kFree;
  }
  d->p2lm[d->p2ln_block].lba = kMapMark;
  if (d->need2P2LN) d->p2lm[d->p2ln_block1].lba = kMapMark;
}

// Whether a replayed record may give block pba to logical block lba: as for
// the map's entries, a good block of lba's zone beyond the reserved ones,
// neither the live map nor the log, that is free, a log of the past or lba's
// already.
bool may_hold(ndisk_t* d, int pba, UINT16 lba) {
  if (!valid_pba(d, pba) || zone_of(d, pba) != lba / d->nLBPerZone || pba < kReservedBlocks) return false;
  if (is_live_map_block(d, pba) || pba == d->op_block) return false;
  const UINT16 owner = d->p2lm[pba].lba;
  if (owner != kFree && owner != lba && owner != kLogMark) return false;
  return d->driver->is_valid_block(pba) != 0;
}

// Gives pba to lba; the block lba held before is free again.
void retie(ndisk_t* d, UINT16 lba, UINT16 pba) {
  const UINT16 before = d->l2pm[lba].pba;
  if (before != kFree && before != pba && d->p2lm[before].lba == lba) d->p2lm[before].lba = kFree;
  tie(d, lba, pba);
}

// Applies one log record to the maps; false (nothing changed) when the record
// names blocks that cannot hold its logical block (a damaged log).
bool replay_record(ndisk_t* d, Record kind, const UINT8* rec) {
  if (kind == Record::p2ln) return true;
  const UINT16 lba = get16(rec + 8);
  const UINT16 a = get16(rec + 10);
  const UINT16 b = get16(rec + 12);
  if (!valid_lba(d, lba) || !may_hold(d, a, lba)) return false;
  if (kind == Record::link) {
    retie(d, lba, a);
    add_age(d, a);
    return true;
  }
  if (a == b || !may_hold(d, b, lba)) return false;
  if (get16(rec + 18) == kMoveBegun) {
    d->p2lm[b].lba = kFree;
    retie(d, lba, a);
  } else {
    d->p2lm[a].lba = kFree;
    retie(d, lba, b);
    add_age(d, b);
  }
  return true;
}

// Reads the log up to its last programmed page. Every page up to there is
// used, also an erased one, an unreadable one and one whose record this code
// does not know, so the next record goes after the last written one and
// never lands on a programmed page.
void replay_log(ndisk_t* d) {
  int used = d->nPagePerBlock;
  while (used > 0 && !d->driver->is_page_dirty(d->op_block, used - 1)) --used;
  for (int page = 0; page < used; ++page) {
    const INT result = d->driver->pread(d->op_block, page, _zadud_pDMABuffer);
    if (result < 0) {
      sysprintf("[ZADUD] read OP table error ! status = [0x%x]\n", result);
      continue;
    }
    const Record kind = record_kind(_zadud_pDMABuffer);
    if (kind == Record::other) continue;
    if (!replay_record(d, kind, _zadud_pDMABuffer)) {
      sysprintf("[ZADUD] WARNING: log record at page %d names blocks logical block %d cannot have: skipped\n", page,
                get16(_zadud_pDMABuffer + 8));
      continue;
    }
    memcpy(d->last_op, _zadud_pDMABuffer, kRecordSize);
  }
  d->op_offset = used;
}

// Log blocks of the past are emptied and free again. Free blocks keep their
// dirty-page bits: the allocator erases what may hold pages before reuse.
void sweep_blocks(ndisk_t* d) {
  for (int pba = 0; pba < total_blocks(d); ++pba) {
    if (d->p2lm[pba].lba != kLogMark || pba == d->op_block) continue;
    const INT result = ZADUD_check_empty(d, pba);
    if (result < 0) {
      mark_bad(d, pba, result);
    } else {
      d->p2lm[pba].lba = kFree;
    }
  }
}

// Repair with an empty log: what the last map switch left of the old map and
// log. Only blocks the maps hold free are erased: an info page naming a block
// is not enough.
INT tidy_after_switch(ndisk_t* d) {
  if (d->driver->pread(d->p2ln_block, 0, _zadud_pDMABuffer) < 0) return 0;
  p2ln_info_t info;
  memcpy(&info, _zadud_pDMABuffer, sizeof info);
  const UINT16 old_maps[2] = {info.old_p2ln, static_cast<UINT16>(d->need2P2LN ? info.old_p2ln1 : kFree)};
  for (UINT16 old : old_maps) {
    if (!valid_pba(d, old) || d->p2lm[old].lba != kFree || d->driver->is_page_dirty(old, 0) != 1) continue;
    const INT result = ZADUD_block_erase(d, old);
    if (result < 0) mark_bad(d, old, result);
  }
  const UINT16 old_op = info.old_op_block;
  if (valid_pba(d, old_op) && old_op != d->op_block && d->p2lm[old_op].lba == kLogMark &&
      d->driver->is_page_dirty(old_op, 0) == 1) {
    d->p2lm[old_op].lba = kFree;
  }
  return 0;
}

// Repair of a move: a begun one is undone, a finished one kept. Only the
// record's own logical block is let go or taken back.
void settle_move(ndisk_t* d, const UINT8* rec) {
  const UINT16 lba = get16(rec + 8);
  const UINT16 old_pba = get16(rec + 10);
  const UINT16 new_pba = get16(rec + 12);
  if (!valid_lba(d, lba) || !valid_pba(d, old_pba) || !valid_pba(d, new_pba)) return;
  const bool begun = get16(rec + 18) == kMoveBegun;
  const UINT16 keep = begun ? old_pba : new_pba;
  const UINT16 drop = begun ? new_pba : old_pba;
  if (d->p2lm[drop].lba == lba) d->p2lm[drop].lba = kFree;
  if (d->p2lm[keep].lba == lba) d->l2pm[lba].pba = keep;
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

// Number of blocks beyond the reserved ones that a map starting at 'map'
// takes.
int data_blocks_of_map(const ndisk_t* d, int map) {
  int count = 0;
  for (int i = 0; i < map_block_count(d); ++i) count += map + i >= kReservedBlocks;
  return count;
}

// Whether zone 0 can spare the blocks beyond the reserved ones that a new
// map at x takes: its good blocks there hold, besides, every logical block
// of the zone, the old and the new log, the old map's blocks there, and
// after the switch a free block for moves.
bool zone_spares_map(ndisk_t* d, int x) {
  int good = 0;
  for (int pba = kReservedBlocks; pba < d->nBlockPerZone; ++pba) {
    good += d->p2lm[pba].lba != kBad && d->driver->is_valid_block(pba);
  }
  return good >= d->nLBPerZone + 2 + data_blocks_of_map(d, d->p2ln_block) + data_blocks_of_map(d, x);
}

// The first choice for a new map passes over the block the live map
// replaced, as long as another block will do: until the switch ends, an info
// page there would name the live map while the live map's names that block,
// and only the logs tell which of the two is live. A block beyond the
// reserved ones is a first choice only while the zone can spare it.
bool first_choice(ndisk_t* d, int x) {
  if (x == state(d).map_replaced) return false;
  return data_blocks_of_map(d, x) == 0 || zone_spares_map(d, x);
}

int choose_map_block(ndisk_t* d) {
  const int p = d->p2ln_block;
  const int bpz = d->nBlockPerZone;
  const int p1 = d->p2ln_block1;
  const Range one[] = {{p + 1, kReservedBlocks}, {0, p}, {p + 1, bpz}, {0, p}};
  const Range two[] = {{p1 + 1, kReservedBlocks - 1}, {0, p - 1}, {p1 + 1, bpz - 1}, {0, p1 - 1}};
  const Range* ranges = d->need2P2LN ? two : one;
  for (const bool first : {true, false}) {
    for (int r = 0; r < 4; ++r) {
      for (int x = ranges[r].from; x < ranges[r].end; x += map_block_count(d)) {
        if (!map_block_usable(d, x) || (d->need2P2LN && !map_block_usable(d, x + 1))) continue;
        if (!first || first_choice(d, x)) return x;
      }
    }
  }
  return -1;
}

// Chooses the block(s) of a new map and readies them; a block that fails to
// erase is marked bad and another one chosen.
INT take_map_blocks(ndisk_t* d, UINT16* map) {
  for (;;) {
    const int x = choose_map_block(d);
    if (x < 0) return ZADUD_ERR_NO_FREE_BLOCK;
    if (erase_before_use(d, x) < 0) continue;
    if (d->need2P2LN && erase_before_use(d, x + 1) < 0) continue;
    *map = static_cast<UINT16>(x);
    return 0;
  }
}

void mark_map_blocks(ndisk_t* d, UINT16 map) {
  for (int i = 0; i < map_block_count(d); ++i) {
    d->p2lm[map + i].lba = kMapMark;
    ++d->p2lm[map + i].age;
  }
}

// A block a failed switch took is free again, unless it went bad.
void give_back(ndisk_t* d, UINT16 pba) {
  if (d->p2lm[pba].lba != kBad) d->p2lm[pba].lba = kFree;
}

void give_back_map(ndisk_t* d, UINT16 map) {
  for (int i = 0; i < map_block_count(d); ++i) give_back(d, static_cast<UINT16>(map + i));
}

// Whether a block the log's switch record names can serve again: a good
// block of zone 0 (a log beyond the reserved ones), free or a log of the
// past, that is erased or erases cleanly. A log of the past counts as free:
// the switch took it as free, and the mount's sweep frees it only after the
// repair. Passed over, the block would keep the info page of the cut switch,
// naming the live map, and pass for the map once the live map is erased.
bool named_block_ready(ndisk_t* d, int pba, bool for_map) {
  if (!valid_pba(d, pba) || pba >= d->nBlockPerZone || (!for_map && pba < kReservedBlocks)) return false;
  const UINT16 owner = d->p2lm[pba].lba;
  const bool past_log = owner == kLogMark && pba != d->op_block;
  if ((owner != kFree && !past_log) || !d->driver->is_valid_block(pba)) return false;
  return erase_before_use(d, pba) == 0;
}

// The end of a map switch whose record is in the log: the map written into
// its new block(s), the old map erased and the new map and log adopted. An
// old map block that will not erase is marked bad: the driver no longer
// shows it as good, so it cannot pass for the live map. A failure before
// that leaves the old map live and the blocks taken free again, erased or
// bad, so that no stray info page is left behind.
INT finish_switch(ndisk_t* d, UINT16 map, UINT16 log) {
  const UINT16 map1 = static_cast<UINT16>(d->need2P2LN ? map + 1 : 0);
  const p2ln_info_t info = make_info(d, log, d->op_block, d->p2ln_block, static_cast<UINT16>(d->p2ln_block1));
  const INT result = write_map(d, map, map1, info, true);
  if (result < 0) {
    for (int i = 0; i < map_block_count(d); ++i) erase_before_use(d, map + i);
    give_back_map(d, map);
    give_back(d, log);
    return result;
  }
  for (int i = 0; i < map_block_count(d); ++i) {
    const int old = i == 0 ? d->p2ln_block : d->p2ln_block1;
    const INT erased = ZADUD_block_erase(d, old);
    if (erased < 0) {
      mark_bad(d, old, erased);
    } else {
      d->p2lm[old].lba = kFree;
    }
  }
  // The old log is not erased here: the allocator erases it before reuse.
  d->p2lm[d->op_block].lba = kFree;
  state(d).switch_pending = false;
  state(d).map_replaced = d->p2ln_block;
  d->op_offset = 0;
  d->p2ln_block = map;
  d->p2ln_block1 = map1;
  d->op_block = log;
  return 0;
}

// Remembers that the log's last record is a switch not yet done.
void set_pending(ndisk_t* d, const void* rec) {
  memmove(state(d).switch_record, rec, kRecordSize);
  state(d).switch_pending = true;
}

// A new map switch: blocks chosen and erased, then the record, then the map.
// A log block gone bad takes no record: a switch that power cuts short is
// then begun afresh by the first logged write after the next mount, which
// finds the same maps, chooses the same blocks and erases them again.
INT switch_map(ndisk_t* d) {
  UINT16 map = 0;
  INT result = take_map_blocks(d, &map);
  if (result < 0) return result;
  mark_map_blocks(d, map);
  UINT16 log = 0;
  if (ZADUD_get_new_data_block(d, kLogMark, &log) < 0) {
    give_back_map(d, map);
    return ZADUD_ERR_NO_FREE_BLOCK;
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
  rec.new_p2ln1 = static_cast<UINT16>(d->need2P2LN ? map + 1 : 0);
  if (!d->driver->is_valid_block(d->op_block)) return finish_switch(d, map, log);
  result = ZADUD_OP_AddHistory(d, reinterpret_cast<UINT8*>(&rec));
  if (result < 0) {
    give_back_map(d, map);
    give_back(d, log);
    return result;
  }
  // From here a failure leaves the record last in the log: the next switch
  // redoes it, as a mount would.
  set_pending(d, &rec);
  return finish_switch(d, map, log);
}

// A block of zone 0 whose page 0 passes the validity rule of a map block.
struct Candidate {
  int pba = -1;
  p2ln_info_t info{};
  bool ours = false;  // its own map pages say ZADUD wrote it
};

// Finds the live map among the blocks of zone 0 that pass the validity rule.
// A map that has moved into the data blocks may lie above user data shaped
// like an info page, or above a damaged info page, so the search does not
// stop at the first such block: one that cannot serve is passed over with a
// warning; of those that can, the first that ZADUD wrote wins, else the
// first. Past a block ZADUD wrote, no other can win.
Candidate find_map(ndisk_t* d) {
  Candidate best;
  for (int pba = 0; pba < d->nBlockPerZone && !best.ours; ++pba) {
    Candidate c;
    c.pba = pba;
    if (ZADUD_IsValidP2LN(d, static_cast<UINT16>(pba), &c.info) != 0) continue;
    const char* fault = map_fault(d, pba, c.info);
    if (fault != nullptr) {
      sysprintf("[ZADUD] WARNING: block %d holds an info page but cannot be the map (%s): passed over\n", pba, fault);
      continue;
    }
    c.ours = written_here(d, pba, c.info);
    if (best.pba < 0 || c.ours) best = c;
  }
  return best;
}

}  // namespace

// Repair of a map switch that never finished: the old map is live; the
// switch is done again, into the blocks the record names where they can
// serve, else into others (a named block that went bad holds no info page
// the next mount could take for the map).
INT redo_switch(ndisk_t* d, const UINT8* rec) {
  const UINT16 old_p2ln = get16(rec + 8);
  const UINT16 old_op = get16(rec + 10);
  const UINT16 new_p2ln = get16(rec + 12);
  const UINT16 new_op = get16(rec + 14);
  if (old_p2ln != d->p2ln_block || old_op != d->op_block) return ZADUD_ERR_LOG_MISMATCH;
  set_pending(d, rec);
  UINT16 map = new_p2ln;
  const bool named_map = named_block_ready(d, map, true) && (!d->need2P2LN || named_block_ready(d, map + 1, true));
  if (!named_map) {
    const INT result = take_map_blocks(d, &map);
    if (result < 0) return result;
  }
  mark_map_blocks(d, map);
  UINT16 log = new_op;
  if (!named_block_ready(d, log, false) && ZADUD_get_new_data_block(d, kLogMark, &log) < 0) {
    give_back_map(d, map);
    return ZADUD_ERR_NO_FREE_BLOCK;
  }
  d->p2lm[log].lba = kLogMark;
  return finish_switch(d, map, log);
}

INT move_map(ndisk_t* d) {
  DiskState& s = state(d);
  return s.switch_pending ? redo_switch(d, s.switch_record) : switch_map(d);
}

bool geometry_fits(const ndisk_t* d, bool rom) {
  if (d->nZone < 1 || d->nZone > kMaxZones) return false;
  if (d->nPageSize < kSectorSize || d->nPageSize > kMaxPageSize || d->nPageSize % kSectorSize != 0) return false;
  if (d->nPagePerBlock < 1 || d->nPagePerBlock > kMaxPagesPerBlock) return false;
  if (d->nBlockPerZone < 1 || d->nBlockPerZone >= kFree) return false;
  if (d->nLBPerZone < 1 || d->nLBPerZone > d->nBlockPerZone) return false;
  if (total_blocks(d) >= kFree || total_lbas(d) > kFirstMark) return false;
  if (rom) return true;
  // Whole bytes of dirty-page bits per block, room beyond the reserved
  // blocks, and a map that fits its two blocks.
  if (d->nPagePerBlock < 8 || d->nPagePerBlock % 8 != 0 || d->nBlockPerZone <= kReservedBlocks + 1) return false;
  return map_pages(d) <= 2 * (d->nPagePerBlock - 1);
}

void update_average(ndisk_t* d, int zone) {
  ZoneStats& z = state(d).zone[zone];
  z.age_average = static_cast<UINT16>(z.valid_block_count ? z.age_sum / z.valid_block_count : 0);
}

void count_zone_stats(ndisk_t* d) {
  ZoneStats* zones = state(d).zone;
  memset(zones, 0, sizeof state(d).zone);
  for (int pba = 0; pba < total_blocks(d); ++pba) {
    P2LM_T& e = d->p2lm[pba];
    if (e.age == 0xFFFF) e.age = 0;
    if (pba < kReservedBlocks || e.lba == kBad) continue;
    zones[zone_of(d, pba)].age_sum += e.age;
    ++zones[zone_of(d, pba)].valid_block_count;
  }
  for (int zone = 0; zone < d->nZone; ++zone) update_average(d, zone);
}

void tie(ndisk_t* d, UINT16 lba, UINT16 pba) {
  d->p2lm[pba].lba = lba;
  d->l2pm[lba].pba = pba;
}

}  // namespace zadud

using namespace zadud;

extern "C" INT ZADUD_PrepNAND(ndrv_t* ndriver, ndisk_t* ptNDisk, BOOL bEraseIfNotZadudFormat) {
  sysprintf("[ZADUD] ZADUD Library Version: %s\n", kLibraryVersion);
  // A disk the FAT library still holds is taken back first: its record would
  // be orphaned by the fresh start below.
  take_back_from_fat(ptNDisk);
  memset(ptNDisk, 0, sizeof *ptNDisk);
  ptNDisk->driver = ndriver;
  reset_state(ptNDisk);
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
  if (!geometry_fits(d, true)) {
    sysprintf("[ZADUD] ZADUD_ParseNandROM(): ERROR: chip geometry not supported !!\n");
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
  if (!geometry_fits(d, false)) {
    sysprintf("[ZADUD] ZADUD_ParseNandDisk(): ERROR: chip geometry not supported !!\n");
    return ZADUD_ERR_ZONE_SIZE;
  }
  d->need2P2LN = map_pages(d) >= d->nPagePerBlock;

  const Candidate map = find_map(d);
  INT result = alloc_maps(d, true);
  if (result < 0) return result;

  if (map.pba >= 0) {
    d->p2ln_block = static_cast<UINT16>(map.pba);
    d->op_block = map.info.op_block;
    state(d).map_replaced = map.info.old_p2ln;
  } else {
    if (!bEraseIfNotZadudFormat) return ZADUD_ERR_NOT_FORMATTED;
    result = ZADUD_EraseNandDisk(d);
    if (result < 0) return result;
  }
  d->p2ln_block1 = d->need2P2LN ? d->p2ln_block + 1 : 0;

  result = read_map_pages(d);
  if (result < 0) return result;
  // The map's entries give logical blocks only to blocks that can hold them,
  // then the map and log blocks take their marks.
  claim_blocks(d);
  set_marks(d);
  count_zone_stats(d);
  for (int zone = 0; zone < d->nZone; ++zone) {
    if (state(d).zone[zone].valid_block_count == 0) {
      sysprintf("[ZADUD] ZADUD_ParseNandDisk(): ERROR: valid_block_count[%d] = 0 !!\n", zone);
    }
  }
  replay_log(d);
  for (int zone = 0; zone < d->nZone; ++zone) update_average(d, zone);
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
  state(d).map_replaced = d->p2ln_block;
  d->p2lm[map].lba = kMapMark;
  if (d->need2P2LN) d->p2lm[map + 1].lba = kMapMark;

  UINT16 log = 0;
  result = ZADUD_get_new_data_block(d, kLogMark, &log);
  if (result < 0) return result;
  d->op_offset = 0;

  const p2ln_info_t info = make_info(d, log, log, d->p2ln_block, static_cast<UINT16>(d->p2ln_block1));
  memset(_zadud_pDMABuffer, 0xFF, d->nPageSize);
  memcpy(_zadud_pDMABuffer, &info, sizeof info);
  result = program_page(d, map, 0, _zadud_pDMABuffer);
  if (result < 0) {
    sysprintf("[ZADUD] P2LN block initial error! status [0x%x]\n", result);
    return result;
  }
  d->p2lm[log].lba = kLogMark;
  d->op_block = log;
  return 0;
}

extern "C" INT ZADUD_UpdateP2LN(ndisk_t* ptNDisk) {
  if (ptNDisk->op_offset < ptNDisk->nPagePerBlock - 2) return 0;
  return move_map(ptNDisk);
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
