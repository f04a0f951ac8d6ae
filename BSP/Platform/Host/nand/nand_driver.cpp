/*
 * Puts a table of plain functions in front of the one simulated NAND chip held in g_chip, each
 * passing its call on to that chip. attach stores the chip and hands out the table, so it comes
 * before any use of the disk. Without a chip, init, transfers and erases return kErrAddress, while
 * the two yes-or-no queries answer 0.
 */
#include "nand/nand_driver.h"

namespace sim::nand {

namespace {

Chip* g_chip = nullptr;
// One-shot code: drv_init returns it once and clears it, so the init after that runs normally. 0
// means no failure is armed.
int g_init_failure = 0;

INT drv_init(ndisk_t* disk) {
  // Tested before the chip, so an armed code comes back even with no chip attached, and disk stays
  // unwritten.
  if (g_init_failure != 0) {
    const int code = g_init_failure;
    g_init_failure = 0;
    return code;
  }
  if (!g_chip) return kErrAddress;
  const Geometry& g = g_chip->geometry();
  disk->vendor_ID = g.maker_id;
  disk->device_ID = g.device_id;
  disk->NAND_type = g.nand_type;
  disk->nZone = g.zones;
  disk->nBlockPerZone = g.blocks_per_zone;
  disk->nPagePerBlock = g.pages_per_block;
  disk->nLBPerZone = g.lb_per_zone;
  disk->nPageSize = g.page_size;
  disk->nStartBlock = 0;
  disk->nBadBlockCount = g_chip->bad_block_count();
  disk->write_page_in_seq = g.write_page_in_seq;
  return 0;
}

INT drv_pread(INT block, INT page, UINT8* buf) { return g_chip ? g_chip->read_page(block, page, buf) : kErrAddress; }

INT drv_pwrite(INT block, INT page, UINT8* buf) {
  return g_chip ? g_chip->program_page(block, page, buf) : kErrAddress;
}

INT drv_is_page_dirty(INT block, INT page) { return g_chip && g_chip->is_programmed(block, page) ? 1 : 0; }

INT drv_is_valid_block(INT block) { return g_chip && g_chip->is_good(block) ? 1 : 0; }

INT drv_ioctl(INT, INT, INT, INT) { return 0; }

INT drv_block_erase(INT block) { return g_chip ? g_chip->erase_block(block) : kErrAddress; }

// Erases every good block; the first failure ends it.
INT drv_chip_erase() {
  if (!g_chip) return kErrAddress;
  for (int block = 0; block < g_chip->geometry().total_blocks(); ++block) {
    // A bad block is passed over without counting as a failure.
    if (!g_chip->is_good(block)) continue;
    const int result = g_chip->erase_block(block);
    if (result < 0) return result;
  }
  return 0;
}

ndrv_t g_driver = {drv_init,        drv_pread,      drv_pwrite, drv_is_page_dirty, drv_is_valid_block, drv_ioctl,
                   drv_block_erase, drv_chip_erase, nullptr};

}  // namespace

ndrv_t* attach(Chip* chip) {
  g_chip = chip;
  // Drops a failure armed earlier, so fail_next_init has to follow attach.
  g_init_failure = 0;
  return &g_driver;
}

Chip* attached() { return g_chip; }

void fail_next_init(int code) { g_init_failure = code; }

}  // namespace sim::nand
