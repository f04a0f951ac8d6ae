// What the files of the ZADUD module share: the map marks, the page buffer,
// the working state of each disk and the helpers that more than one file
// calls.
#pragma once

#include <new>

#include "zadud.h"

namespace zadud {

// Map marks: lba values from kFirstMark up are not logical blocks.
constexpr UINT16 kFree = 0xFFFF;
constexpr UINT16 kBad = 0xFFF0;
constexpr UINT16 kMapMark = 0xFF55;
constexpr UINT16 kLogMark = 0xFFAA;
constexpr UINT16 kFirstMark = 0xFF55;

// RELINK check marks.
constexpr UINT16 kMoveBegun = 0x55AA;
constexpr UINT16 kMoveDone = 0xF0F0;

constexpr int kReservedBlocks = 8;  // blocks 0..7 of zone 0 hold only map blocks
constexpr int kMaxZones = 16;
constexpr int kMaxPageSize = 4096;
constexpr int kMaxPagesPerBlock = 1024;  // keeps every sector number within 32 bits
constexpr int kSectorSize = 512;
constexpr int kRecordSize = 32;

enum class Record { other, link, relink, p2ln };

struct ZoneStats {
  UINT32 age_sum;
  UINT16 valid_block_count;
  UINT16 age_average;
};

// The page buffer, shared by every disk (its contents never outlive a call),
// through its uncached alias.
extern UINT8* _zadud_pDMABuffer;

// What ZADUD remembers of one disk between calls. It lives in the reserved
// words of the disk's own ndisk_t, so two disks never see each other's.
struct DiskState {
  ZoneStats zone[kMaxZones];  // wear statistics
  UINT16 old_pba;             // the block the last begun move left
  UINT16 map_replaced;        // the map block the live map replaced (itself after a format)
  // The last record of the log is a map switch that failed after the record
  // was written: the next switch redoes it rather than append another.
  bool switch_pending;
  bool fat_refused;  // the FAT library refused pDisk: the glue still owns it
  UINT8 switch_record[kRecordSize];
};
static_assert(sizeof(DiskState) <= sizeof(ndisk_t::reserved), "disk state fits the reserved words");

// Starts a disk's state afresh in its record.
inline void reset_state(ndisk_t* d) { new (d->reserved) DiskState{}; }
inline DiskState& state(ndisk_t* d) { return *std::launder(reinterpret_cast<DiskState*>(d->reserved)); }

// Points _zadud_pDMABuffer at the uncached alias of the page buffer.
void use_page_buffer();

// Products of geometry fields: only for a record whose geometry fits (below).
inline int total_blocks(const ndisk_t* d) { return d->nZone * d->nBlockPerZone; }
inline int total_lbas(const ndisk_t* d) { return d->nZone * d->nLBPerZone; }
inline int sectors_per_page(const ndisk_t* d) { return d->nPageSize / kSectorSize; }
inline bool is_rom(const ndisk_t* d) { return (d->vendor_ID & 0xFF) == 0xC2; }
inline bool valid_pba(const ndisk_t* d, int pba) { return pba >= 0 && pba < total_blocks(d); }
inline bool valid_lba(const ndisk_t* d, int lba) { return lba >= 0 && lba < total_lbas(d) && lba < kFirstMark; }
// True when the chip wants the pages of a block programmed in ascending order.
inline bool in_order(const ndisk_t* d) { return d->NAND_type == 0 || d->write_page_in_seq == 1; }

inline UINT16 get16(const UINT8* p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }

// Whether the layout can hold the geometry the driver reported (a NAND ROM
// needs no map block or log). Each field is bounded before any product of
// fields is formed.
bool geometry_fits(const ndisk_t* d, bool rom);

// Number of map pages: the P2LM_T array of every physical block, packed.
int map_pages(const ndisk_t* d);
// Where map page j of the map in 'block' (and 'block1') lies: first block
// pages 1.., then second block pages 1..
void map_page_place(const ndisk_t* d, int j, int block, int block1, int* pba, int* page);

// Recomputes a zone's average age (0 when the zone counts no block).
void update_average(ndisk_t* d, int zone);
// Zeroes the wear statistics and counts every zone's blocks from p2lm.
void count_zone_stats(ndisk_t* d);

// Gives pba the lba in p2lm and maps lba to pba in l2pm.
void tie(ndisk_t* d, UINT16 lba, UINT16 pba);

inline int map_block_count(const ndisk_t* d) { return d->need2P2LN ? 2 : 1; }

inline bool is_live_map_block(const ndisk_t* d, int pba) {
  return pba == d->p2ln_block || (d->need2P2LN && pba == d->p2ln_block1);
}

// Readies a free block for use: erased once, unless no page of it can have
// been programmed since ZADUD last erased it. A block that fails to erase is
// marked bad (the caller takes another) and its status returned.
INT erase_before_use(ndisk_t* d, int pba);
// Programs one page and sets its dirty bit, also when the program fails: a
// failed program may leave the page programmed.
INT program_page(ndisk_t* d, int pba, int page, UINT8* buf);
// Marks a block that failed to erase bad, with a note on the console.
void mark_bad(ndisk_t* d, int pba, INT status);

// Why the block 'pba', whose page 0 holds the info page 'info', cannot serve
// as this chip's map, or nullptr when it can.
const char* map_fault(const ndisk_t* d, int pba, const p2ln_info_t& info);
// Whether the map pages of a map that can serve say ZADUD wrote it: a switch
// marks the new map's block(s) and its log in the map it writes; a format
// puts the map in a reserved block that its info page names as the map it
// replaced, and leaves the map pages erased.
bool written_here(ndisk_t* d, int pba, const p2ln_info_t& info);

// The kind of the log record at the start of a page.
Record record_kind(const UINT8* page);

// Writes the info page and the map pages of a map block (and its second
// block); with 'verify' every page is read back and a bad page restarts the
// write after erasing the block(s).
INT write_map(ndisk_t* d, UINT16 block, UINT16 block1, const p2ln_info_t& info, bool verify);
// The info page of a map whose log is 'op' and which replaces 'old_p2ln'
// (and 'old_p2ln1') with log 'old_op'.
p2ln_info_t make_info(const ndisk_t* d, UINT16 op, UINT16 old_op, UINT16 old_p2ln, UINT16 old_p2ln1);

// Moves the map and the log to new blocks, whatever the log's fill: the
// switch that failed after its record was written is done again, else a new
// one begins.
INT move_map(ndisk_t* d);
// Does again the map switch that the log's last record began.
INT redo_switch(ndisk_t* d, const UINT8* rec);
// Makes room in the log for 'records' more records and the map switch that
// may follow them, switching the map first when needed.
INT make_log_room(ndisk_t* d, int records);

// Links lba to a fresh, erased block.
INT link_new(ndisk_t* d, UINT16 lba, UINT16* pba);
// Puts back the maps of a begun move that did not finish: lba returns to
// the block the move left, which the log's begun record also gives it on
// replay.
void undo_move(ndisk_t* d, UINT16 lba, UINT16 new_pba);

// FAT glue: when the FAT library holds the disk, takes it back (its files
// closed, its record and the maps freed) and returns true.
bool take_back_from_fat(ndisk_t* d);

}  // namespace zadud
