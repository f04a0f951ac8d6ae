// Sector read and write: 512-byte sectors to page reads, in-place page
// programs or block moves.

#include <string.h>

#include "zadud_internal.h"

namespace zadud {

namespace {

// A request cut into one logical block is tried this many more times when it
// fails, counted over the whole request.
constexpr int kWriteRepeats = 3;

// Where a run of sectors inside one logical block lies.
struct Span {
  UINT16 lba;
  int page;    // first page in the block
  int offset;  // first sector within that page
  int count;   // sectors
  int pages;   // pages touched
};

Span span_of(const ndisk_t* d, UINT32 sector, INT count) {
  const int s = sectors_per_page(d);
  const UINT32 page = sector / s;
  Span span;
  span.lba = static_cast<UINT16>(page / d->nPagePerBlock);
  span.page = static_cast<int>(page % d->nPagePerBlock);
  span.offset = static_cast<int>(sector % s);
  span.count = count;
  span.pages = (span.offset + count + s - 1) / s;
  return span;
}

bool in_range(const ndisk_t* d, UINT32 sector, INT count) {
  const UINT32 sectors =
      static_cast<UINT32>(total_lbas(d)) * static_cast<UINT32>(d->nPagePerBlock) * sectors_per_page(d);
  return d->l2pm && count >= 0 && sector <= sectors && static_cast<UINT32>(count) <= sectors - sector;
}

bool pages_clean(ndisk_t* d, int pba, int from, int to) {
  for (int page = from; page < to; ++page) {
    if (ZADUD_DirtyPageCheck(d, pba, page)) return false;
  }
  return true;
}

// Programs the span's sectors into block pba. A partial page is the page of
// 'base' (a block, or -1 for erased) with the new sectors laid over it; whole
// pages go straight from the caller's buffer.
INT program_span(ndisk_t* d, int pba, const Span& span, UINT8* buff, int base) {
  const int s = sectors_per_page(d);
  int offset = span.offset;
  int left = span.count;
  for (int page = span.page; left > 0; ++page) {
    const int n = left < s - offset ? left : s - offset;
    INT result = 0;
    if (n == s) {
      result = program_page(d, pba, page, buff);
    } else {
      if (base >= 0 && ZADUD_DirtyPageCheck(d, base, page)) {
        result = d->driver->pread(base, page, _zadud_pDMABuffer);
        if (result < 0) return result;
      } else {
        memset(_zadud_pDMABuffer, 0xFF, d->nPageSize);
      }
      memcpy(_zadud_pDMABuffer + offset * kSectorSize, buff, n * kSectorSize);
      result = program_page(d, pba, page, _zadud_pDMABuffer);
    }
    if (result < 0) return result;
    buff += n * kSectorSize;
    left -= n;
    offset = 0;
  }
  return 0;
}

// Number of pages the span covers whole.
int whole_pages(const ndisk_t* d, const Span& span) {
  const int s = sectors_per_page(d);
  const int rest = span.offset == 0 ? span.count : span.count - (s - span.offset);
  return rest > 0 ? rest / s : 0;
}

// Copies the programmed pages [from, to) of block 'from_pba' to 'to_pba'.
INT copy_pages(ndisk_t* d, int from_pba, int to_pba, int from, int to) {
  for (int page = from; page < to; ++page) {
    if (!ZADUD_DirtyPageCheck(d, from_pba, page)) continue;
    INT result = d->driver->pread(from_pba, page, _zadud_pDMABuffer);
    if (result >= 0) result = program_page(d, to_pba, page, _zadud_pDMABuffer);
    if (result < 0) return result;
  }
  return 0;
}

// Moves lba from block 'old' to a new, erased block with the span written
// in: the programmed pages before and after the span follow. A move that
// fails before its finishing record is undone, so the repeat starts again
// from the old block, which still holds every page. The old block keeps its
// pages (and its dirty bits) until the allocator erases it for reuse.
INT move_block(ndisk_t* d, const Span& span, UINT8* buff, UINT16 old, bool small_pages) {
  UINT16 fresh = 0;
  INT result = ZADUD_OP_ReLink(d, span.lba, &fresh, span.page, span.pages, TRUE);
  if (result < 0) return result;
  const int end = span.page + span.pages;
  result = copy_pages(d, old, fresh, 0, span.page);
  if (result >= 0) result = program_span(d, fresh, span, buff, old);
  if (result >= 0) result = copy_pages(d, old, fresh, end, d->nPagePerBlock);
  if (result >= 0) {
    // The finishing record names the whole pages written.
    const int start = small_pages ? span.page : end;
    const int count = small_pages ? span.pages : whole_pages(d, span);
    result = ZADUD_OP_ReLink(d, span.lba, &fresh, start, count, FALSE);
  }
  if (result < 0) {
    undo_move(d, span.lba, fresh);
    return result;
  }
  result = ZADUD_UpdateP2LN(d);
  return result < 0 ? result : 0;
}

// Writes sectors that lie inside one logical block.
INT write_in_block(ndisk_t* d, UINT32 sector, INT count, UINT8* buff, bool small_pages) {
  if (!in_range(d, sector, count)) return ZADUD_ERR_ZONE_SIZE;
  const Span span = span_of(d, sector, count);
  if (span.page + span.pages > d->nPagePerBlock) return ZADUD_ERR_ZONE_SIZE;
  if (count == 0) return 0;
  const UINT16 pba = d->l2pm[span.lba].pba;
  if (pba == kFree) {
    UINT16 fresh = 0;
    INT result = link_new(d, span.lba, &fresh);
    if (result >= 0) result = program_span(d, fresh, span, buff, -1);
    if (result >= 0) result = ZADUD_UpdateP2LN(d);
    return result < 0 ? result : 0;
  }
  // A chip that wants its pages in order takes pages in place only above
  // every programmed page; otherwise the pages written must be clean.
  int clean_to = span.page + span.pages;
  if (in_order(d)) {
    clean_to = d->nPagePerBlock;
  } else if (!small_pages && d->NAND_type != 1) {
    return ZADUD_ERR_WRITE_MODE;
  }
  if (pages_clean(d, pba, span.page, clean_to)) return program_span(d, pba, span, buff, -1);
  return move_block(d, span, buff, pba, small_pages);
}

}  // namespace

}  // namespace zadud

using namespace zadud;

extern "C" INT ZADUD_read(ndisk_t* ptNDisk, UINT32 nSectorNo, INT nSectorCnt, UINT8* buff) {
  ndisk_t* d = ptNDisk;
  if (!in_range(d, nSectorNo, nSectorCnt)) return ZADUD_ERR_ZONE_SIZE;
  const int s = sectors_per_page(d);
  UINT32 page = nSectorNo / s;
  int offset = static_cast<int>(nSectorNo % s);
  for (int left = nSectorCnt; left > 0; ++page) {
    const int n = left < s - offset ? left : s - offset;
    const UINT16 pba = d->l2pm[page / d->nPagePerBlock].pba;
    const int in_block = static_cast<int>(page % d->nPagePerBlock);
    if (pba == kFree) {
      memset(buff, 0xFF, n * kSectorSize);
    } else if (n == s) {
      const INT result = d->driver->pread(pba, in_block, buff);
      if (result < 0) return result;
    } else {
      const INT result = d->driver->pread(pba, in_block, _zadud_pDMABuffer);
      if (result < 0) return result;
      memcpy(buff, _zadud_pDMABuffer + offset * kSectorSize, n * kSectorSize);
    }
    buff += n * kSectorSize;
    left -= n;
    offset = 0;
  }
  return 0;
}

extern "C" INT ZADUD_write(ndisk_t* ptNDisk, UINT32 nSectorNo, INT nSectorCnt, UINT8* buff) {
  ndisk_t* d = ptNDisk;
  if (is_rom(d)) return ZADUD_ERR_READ_ONLY;
  if (!in_range(d, nSectorNo, nSectorCnt)) return ZADUD_ERR_ZONE_SIZE;
  const UINT32 per_block = static_cast<UINT32>(d->nPagePerBlock * sectors_per_page(d));
  int repeats = 0;
  while (nSectorCnt > 0) {
    const UINT32 room = per_block - nSectorNo % per_block;
    const INT n = static_cast<UINT32>(nSectorCnt) < room ? nSectorCnt : static_cast<INT>(room);
    for (;;) {
      const INT result = d->nPageSize == kSectorSize ? ZADUD_Write_Block_512(d, nSectorNo, n, buff)
                                                     : ZADUD_Write_Block(d, nSectorNo, n, buff);
      if (result >= 0) break;
      if (++repeats > kWriteRepeats) return result;
    }
    nSectorNo += n;
    buff += n * kSectorSize;
    nSectorCnt -= n;
  }
  return 0;
}

extern "C" INT ZADUD_Write_Block(ndisk_t* ptNDisk, UINT32 sectorNo, INT nWriteSectors, UINT8* buff) {
  return write_in_block(ptNDisk, sectorNo, nWriteSectors, buff, false);
}

extern "C" INT ZADUD_Write_Block_512(ndisk_t* ptNDisk, UINT32 nSectorNo, INT nSectorCnt, UINT8* buff) {
  return write_in_block(ptNDisk, nSectorNo, nSectorCnt, buff, true);
}
