// Block allocation by zone and wear, the dirty-page bitmap, block erases and
// the log operations that tie logical blocks to physical blocks.

#include <string.h>

#include "syslib.h"
#include "zadud_internal.h"

namespace zadud {

namespace {

int dirty_bit(const ndisk_t* d, int pba, int page) { return pba * d->nPagePerBlock + page; }

// One scan of the allocator over [from, end): the first free, good, young
// enough block that is erased (or erases cleanly), or -1. Blocks too old for
// the zone's average are skipped, remembering the highest such age.
int scan_for_block(ndisk_t* d, int zone, int from, int end, UINT16* highest) {
  for (int pba = from; pba < end; ++pba) {
    P2LM_T& e = d->p2lm[pba];
    if (e.lba != kFree) continue;
    if (!d->driver->is_valid_block(pba)) {
      e.lba = kBad;
      continue;
    }
    if (e.age > state(d).zone[zone].age_average) {
      if (e.age > *highest) *highest = e.age;
      continue;
    }
    if (erase_before_use(d, pba) < 0) continue;
    return pba;
  }
  return -1;
}

INT append_relink(ndisk_t* d, UINT16 lba, UINT16 old_pba, UINT16 new_pba, INT start, INT count, UINT16 mark) {
  gnop_relink_t rec;
  memset(&rec, 0, sizeof rec);
  strcpy(rec.op, "RELINK");
  rec.lba = lba;
  rec.old_pba = old_pba;
  rec.new_pba = new_pba;
  rec.start_page = static_cast<UINT16>(start);
  rec.page_cnt = static_cast<UINT16>(count);
  rec.check_mark = mark;
  return ZADUD_OP_AddHistory(d, reinterpret_cast<UINT8*>(&rec));
}

}  // namespace

INT program_page(ndisk_t* d, int pba, int page, UINT8* buf) {
  ZADUD_DirtyPageSet(d, pba, page);
  return d->driver->pwrite(pba, page, buf);
}

void mark_bad(ndisk_t* d, int pba, INT status) {
  sysprintf("[ZADUD] WARNING: block %d failed to erase, status [%x]; marked bad\n", pba, status);
  d->p2lm[pba].lba = kBad;
}

INT erase_before_use(ndisk_t* d, int pba) {
  // A clear bit is known erased; a set one is asked of the driver. A free
  // block may still hold the pages of a block a move gave up, or of an erase
  // that power cut short, anywhere in it.
  int page = 0;
  while (page < d->nPagePerBlock && !ZADUD_DirtyPageCheck(d, pba, page)) ++page;
  if (page == d->nPagePerBlock) return 0;
  const INT result = ZADUD_block_erase(d, pba);
  if (result < 0) mark_bad(d, pba, result);
  return result;
}

INT make_log_room(ndisk_t* d, int records) {
  // A log block the driver holds bad takes no record: the map moves to a
  // new log first.
  const auto room = [&] {
    return d->op_offset + records + 1 <= d->nPagePerBlock && d->driver->is_valid_block(d->op_block);
  };
  if (room()) return 0;
  const INT result = move_map(d);
  if (result < 0) return result;
  return room() ? 0 : ZADUD_ERR_NO_FREE_BLOCK;
}

INT link_new(ndisk_t* d, UINT16 lba, UINT16* pba) {
  INT result = make_log_room(d, 1);
  if (result < 0) return result;
  // The block comes erased: once the log names it, every page of it that the
  // write does not reach must read erased.
  result = ZADUD_get_new_data_block(d, lba, pba);
  if (result < 0) return result;
  gnop_link_t rec;
  memset(&rec, 0, sizeof rec);
  strcpy(rec.op, "LINK");
  rec.lba = lba;
  rec.pba = *pba;
  result = ZADUD_OP_AddHistory(d, reinterpret_cast<UINT8*>(&rec));
  if (result < 0) return result;
  tie(d, lba, *pba);
  ++d->p2lm[*pba].age;
  return 0;
}

void undo_move(ndisk_t* d, UINT16 lba, UINT16 new_pba) {
  d->p2lm[new_pba].lba = kFree;
  tie(d, lba, state(d).old_pba);
}

}  // namespace zadud

using namespace zadud;

extern "C" VOID ZADUD_DirtyPageSet(ndisk_t* ptNDisk, INT pba, INT page) {
  if (!ptNDisk->dp_tbl) return;
  const int bit = dirty_bit(ptNDisk, pba, page);
  ptNDisk->dp_tbl[bit / 8] |= static_cast<UINT8>(1u << (bit % 8));
}

extern "C" VOID ZADUD_DirtyPageClear(ndisk_t* ptNDisk, INT pba, INT page) {
  if (!ptNDisk->dp_tbl) return;
  const int bit = dirty_bit(ptNDisk, pba, page);
  ptNDisk->dp_tbl[bit / 8] &= static_cast<UINT8>(~(1u << (bit % 8)));
}

extern "C" VOID ZADUD_DirtyPageClearBlock(ndisk_t* ptNDisk, INT pba) {
  if (!ptNDisk->dp_tbl) return;
  memset(ptNDisk->dp_tbl + dirty_bit(ptNDisk, pba, 0) / 8, 0, ptNDisk->nPagePerBlock / 8);
}

extern "C" INT ZADUD_DirtyPageCheck(ndisk_t* ptNDisk, INT pba, INT page) {
  if (!ptNDisk->dp_tbl) return ptNDisk->driver->is_page_dirty(pba, page) ? 1 : 0;
  const int bit = dirty_bit(ptNDisk, pba, page);
  if (!(ptNDisk->dp_tbl[bit / 8] & (1u << (bit % 8)))) return 0;
  if (ptNDisk->driver->is_page_dirty(pba, page)) return 1;
  ZADUD_DirtyPageClear(ptNDisk, pba, page);
  return 0;
}

extern "C" INT ZADUD_block_erase(ndisk_t* ptNDisk, INT pba) {
  const INT result = ptNDisk->driver->block_erase(pba);
  if (result < 0) return result;
  ZADUD_DirtyPageClearBlock(ptNDisk, pba);
  return 0;
}

extern "C" INT ZADUD_chip_erase(ndisk_t* ptNDisk) { return ptNDisk->driver->chip_erase(); }

extern "C" INT ZADUD_check_empty(ndisk_t* ptNDisk, INT PBA) {
  if (!ptNDisk->driver->is_page_dirty(PBA, 0)) return 0;
  const INT result = ptNDisk->driver->block_erase(PBA);
  return result < 0 ? result : 0;
}

extern "C" INT ZADUD_get_new_data_block(ndisk_t* ptNDisk, UINT16 LBlockAddr, UINT16* PBlockAddr) {
  ndisk_t* d = ptNDisk;
  const int zone = LBlockAddr == kLogMark ? 0 : LBlockAddr / d->nLBPerZone;
  if (zone >= d->nZone) return ZADUD_ERR_NO_FREE_BLOCK;
  const int first = zone * d->nBlockPerZone;
  const int end = first + d->nBlockPerZone;
  const int low = zone == 0 ? kReservedBlocks : first;
  int start = d->db_idx[zone];
  if (start < low || start >= end) start = low;
  ZoneStats& stats = state(d).zone[zone];
  for (int pass = 0; pass < 2; ++pass) {
    UINT16 highest = 0;
    for (int scan = 0; scan < 2; ++scan) {
      const bool forward = scan == 0;
      const int pba =
          forward ? scan_for_block(d, zone, start, end, &highest) : scan_for_block(d, zone, low, start, &highest);
      if (pba < 0) continue;
      *PBlockAddr = static_cast<UINT16>(pba);
      d->db_idx[zone] = static_cast<UINT16>(pba + 1 == end ? first : pba + 1);
      ++stats.age_sum;
      update_average(d, zone);
      if (forward) ++d->p2lm[pba].age;
      return 0;
    }
    // Every free block was older than the average: try again with the
    // oldest age skipped as the average.
    stats.age_average = highest;
    stats.age_sum = static_cast<UINT32>(highest) * stats.valid_block_count;
  }
  return ZADUD_ERR_NO_FREE_BLOCK;
}

extern "C" INT ZADUD_OP_AddHistory(ndisk_t* ptNDisk, UINT8* buff) {
  ndisk_t* d = ptNDisk;
  // A page that holds anything is never programmed again, and the log never
  // runs past its block.
  while (d->op_offset < d->nPagePerBlock && ZADUD_DirtyPageCheck(d, d->op_block, d->op_offset)) ++d->op_offset;
  if (d->op_offset >= d->nPagePerBlock) return ZADUD_ERR_NO_FREE_BLOCK;
  memset(_zadud_pDMABuffer, 0xFF, d->nPageSize);
  memcpy(_zadud_pDMABuffer, buff, kRecordSize);
  const INT result = program_page(d, d->op_block, d->op_offset, _zadud_pDMABuffer);
  state(d).switch_pending = false;  // whatever this page holds now comes last
  if (result < 0) {
    // A page that a failed program left programmed is spent: the replay
    // counts it, so the next record goes after it. When it reads back as the
    // record, the replay will also act on it: so does the caller.
    if (!d->driver->is_page_dirty(d->op_block, d->op_offset)) return result;
    const int page = d->op_offset++;
    if (d->driver->pread(d->op_block, page, _zadud_pDMABuffer) < 0) return result;
    return memcmp(_zadud_pDMABuffer, buff, kRecordSize) == 0 ? 0 : result;
  }
  ++d->op_offset;
  return 0;
}

extern "C" INT ZADUD_OP_LinkNew(ndisk_t* ptNDisk, UINT16 LBlockAddr, UINT16* PBlockAddr) {
  return link_new(ptNDisk, LBlockAddr, PBlockAddr);
}

extern "C" INT ZADUD_OP_ReLink(ndisk_t* ptNDisk, UINT16 LBlockAddr, UINT16* PBlockAddr, INT nStartPage, INT nPageCnt,
                               BOOL bIsBegin) {
  ndisk_t* d = ptNDisk;
  if (!bIsBegin) return append_relink(d, LBlockAddr, state(d).old_pba, *PBlockAddr, nStartPage, nPageCnt, kMoveDone);
  // Room for both records of the move and the map switch after it.
  INT result = make_log_room(d, 2);
  if (result < 0) return result;
  result = ZADUD_get_new_data_block(d, LBlockAddr, PBlockAddr);
  if (result < 0) return result;
  const UINT16 old_pba = d->l2pm[LBlockAddr].pba;
  state(d).old_pba = old_pba;
  result = append_relink(d, LBlockAddr, old_pba, *PBlockAddr, nStartPage, nPageCnt, kMoveBegun);
  if (result < 0) return result;
  d->p2lm[old_pba].lba = kFree;
  tie(d, LBlockAddr, *PBlockAddr);
  ++d->p2lm[*PBlockAddr].age;
  return 0;
}

extern "C" INT ZADUD_OP_ReCover(ndisk_t* ptNDisk, UINT16 LBlockAddr, INT nStartPage, INT nPageCnt) {
  ndisk_t* d = ptNDisk;
  const UINT16 current = d->l2pm[LBlockAddr].pba;
  const UINT16 old_pba = state(d).old_pba;
  const INT result = append_relink(d, LBlockAddr, current, old_pba, nStartPage, nPageCnt, kMoveDone);
  if (result < 0) return result;
  d->p2lm[current].lba = kBad;
  tie(d, LBlockAddr, old_pba);
  ++d->p2lm[old_pba].age;
  return 0;
}
