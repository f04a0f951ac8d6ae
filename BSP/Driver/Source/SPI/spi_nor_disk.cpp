// The SPI NOR disk: a SPI NOR flash from a byte offset onward as a FAT
// physical disk of 512-byte sectors, each write a rewrite of the 4 KB erase
// sectors it touches.

#include <stdlib.h>
#include <string.h>

#include "SpiNorDisk.h"
#include "spi_nor_journal.h"
#include "spinor_internal.h"
#include "spinor_rtos.h"
#include "syslib.h"

using spinor_journal::erased;
using spinor_journal::kEraseSector;

namespace {

// Turns sector reads and writes, from the file system library or from SPI_Read and SPI_Write, into
// byte addresses in the flash, starting at spi_FAT_offset. Opening stores that offset first, then
// identifies the chip, sizes the disk from it, lets the journal finish an interrupted rewrite, and
// only then offers the disk to the library. Reads go straight to the flash driver; writes are
// split at erase sector borders and pass through one shared buffer. The disk record, the offset
// and the size are file-wide state that both paths check or use.
constexpr INT kPort = 0, kSS = 0;
constexpr UINT32 kSectorSize = 512;
constexpr UINT32 k3ByteSectors = 32768;  // 16 MB: larger flashes need 4-byte addresses

// The id is the 24-bit answer to command 0x9F. Both sizes describe the whole chip, so sectors is
// twice kb; the disk itself is smaller by the offset and the journal.
struct FlashKind {
  UINT32 id;
  const char* vendor;
  UINT32 kb;
  UINT32 sectors;
};

constexpr FlashKind kFlashTable[] = {
    {0x1C3018, "Eon Device", 16384, 32768},  {0x1C7019, "Eon Device", 32768, 65536},
    {0xC22014, "Macronix", 1024, 2048},      {0xC22019, "Macronix", 32768, 65536},
    {0xC84016, "Giga Device", 4096, 8192},   {0xC84017, "Giga Device", 8192, 16384},
    {0xC84018, "Giga Device", 16384, 32768}, {0xEF3013, "Corsane", 512, 1024},
    {0xEF4015, "Corsane", 2048, 4096},       {0xEF4016, "Corsane", 4096, 8192},
    {0xEF4018, "Corsane", 16384, 32768},     {0xEF4019, "Corsane", 32768, 65536},
};

UINT32 spi_FAT_offset;
DISK_DATA_T SPI_DiskInfo0;
// Holds the erase sector being changed until its rewrite ends, so only one write may run at a
// time.
alignas(32) UINT8 SPI_BackupBuf[kEraseSector];
PDISK_T* pDisk_SPI;
BOOL g_open;

// Cuts text that is too long and still terminates it; room must be at least 1.
void copy_text(CHAR* to, const CHAR* from, size_t room) {
  size_t n = 0;
  for (; n + 1 < room && from[n] != '\0'; ++n) to[n] = from[n];
  to[n] = '\0';
}

UINT8* backup() { return static_cast<UINT8*>(SYS_UNCACHED(SPI_BackupBuf)); }

const FlashKind* find_kind(UINT32 id) {
  for (const FlashKind& kind : kFlashTable)
    if (kind.id == id) return &kind;
  return nullptr;
}

// Whole sectors from the offset up to the journal at the flash's end.
UINT32 disk_sectors(UINT32 chip_bytes) {
  // Tested before subtracting, because the unsigned differences would wrap to a huge disk. A 1024
  // KB chip with an 8 KB journal and a 64 KB offset gives (1048576 - 8192 - 65536) / 512 = 1904
  // sectors.
  if (chip_bytes < SPI_JOURNAL_SIZE || chip_bytes - SPI_JOURNAL_SIZE < spi_FAT_offset) return 0;
  return (chip_bytes - SPI_JOURNAL_SIZE - spi_FAT_offset) / kSectorSize;
}

bool fits(UINT32 sector, INT count) {
  const UINT32 total = SPI_DiskInfo0.totalSectorN;
  // Comparing count with total - sector avoids the overflow that sector + count could have; sector
  // < total is tested first so that the difference cannot wrap.
  return pDisk_SPI != nullptr && count > 0 && sector < total && static_cast<UINT32>(count) <= total - sector;
}

INT disk_read(UINT32 sector, INT count, UINT8* buf) {
  if (!fits(sector, count)) return SPI_ERR_RANGE;
  return spiFlashRead(kPort, kSS, spi_FAT_offset + sector * kSectorSize, static_cast<UINT32>(count) * kSectorSize, buf);
}

// Writes 'n' bytes at 'at' of the erase sector at 's'. Erased bytes are
// programmed in place; otherwise the sector is rewritten, through the
// journal when it holds data the write does not replace.
INT write_piece(UINT32 s, UINT32 at, UINT32 n, const UINT8* src) {
  UINT8* buf = backup();
  INT ret = spiFlashRead(kPort, kSS, s, kEraseSector, buf);
  if (ret != 0) return ret;
  // Programming can only turn 1 bits into 0, so bytes that are all 0xFF need no erase, and the
  // rest of the sector is left alone.
  if (erased(buf + at, n)) return spiFlashWrite(kPort, kSS, s + at, n, const_cast<UINT8*>(src));
  // Looks at the bytes before and after the piece, and must do so while buf still shows the old
  // content. For at = 512 and n = 512 these are bytes 0 to 511 and 1024 to 4095.
  const bool keeps_data = !erased(buf, at) || !erased(buf + at + n, kEraseSector - at - n);
  memcpy(buf + at, src, n);
  if (keeps_data) return spinor_journal::rewrite(s, buf);
  ret = spinor_journal::erase_sector(s);
  return ret != 0 ? ret : spinor_journal::program_sector(s, buf);
}

// Stops at the first error, leaving the pieces before it written.
INT SpiFlash_disk_write(UINT32 sector, INT count, const UINT8* src) {
  if (!fits(sector, count)) return SPI_ERR_RANGE;
  UINT32 b = spi_FAT_offset + sector * kSectorSize;
  UINT32 remaining = static_cast<UINT32>(count) * kSectorSize;
  while (remaining > 0) {
    const UINT32 s = b & ~(kEraseSector - 1);
    const UINT32 at = b - s;
    // With an offset that is a multiple of 4096, sector 7 and count 2 start at byte 3584: the
    // first piece is 512 bytes at 3584, the second 512 bytes at the start of the next erase
    // sector.
    const UINT32 n = remaining < kEraseSector - at ? remaining : kEraseSector - at;
    const INT ret = write_piece(s, at, n, src);
    if (ret != 0) return ret;
    b += n;
    src += n;
    remaining -= n;
  }
  return 0;
}

// Nothing is left to set up here, since SpiFlashInitDevice has prepared the flash before the
// library gets the driver table.
INT disk_init(PDISK_T*) { return 0; }
INT disk_ioctl(PDISK_T*, INT, VOID*) { return 0; }
INT driver_read(PDISK_T*, UINT32 sector_no, INT number_of_sector, UINT8* buff) {
  return disk_read(sector_no, number_of_sector, buff);
}
INT driver_write(PDISK_T*, UINT32 sector_no, INT number_of_sector, UINT8* buff, BOOL) {
  return SpiFlash_disk_write(sector_no, number_of_sector, buff);
}

// The library is still given the record to unmount, so it is freed only afterwards.
void release_disk() {
  fsUnmountPhysicalDisk(pDisk_SPI);
  free(pDisk_SPI);
  pDisk_SPI = nullptr;
}

INT SpiFlashInitDevice() {
  if (g_open) return 0;
  if (spiFlashInit(kPort, kSS) < 0) return SPI_ERR_INIT;
  auto* disk = static_cast<PDISK_T*>(calloc(1, sizeof(PDISK_T)));
  if (disk == nullptr) return SPI_ERR_NO_MEMORY;

  memset(&SPI_DiskInfo0, 0, sizeof SPI_DiskInfo0);
  const UINT32 id = static_cast<UINT32>(usiReadID_9F());
  MapFlashID(id, &SPI_DiskInfo0);
  const FlashKind* kind = find_kind(id);
  // Must come before the journal is opened: on a 32 MB chip the journal starts at 0x1FFE000, which
  // 24 address bits cannot reach.
  if (kind != nullptr && kind->sectors > k3ByteSectors) spiFlashEnter4ByteMode(kPort, kSS);
  // A size above zero also proves that kind is not null, because the info was zeroed and
  // MapFlashID fills it only for a known id.
  if (SPI_DiskInfo0.totalSectorN > 0) {
    const INT ret = spinor_journal::open(kind->kb * 1024);
    if (ret != 0) {
      free(disk);
      return ret;
    }
  }

  copy_text(disk->szManufacture, SPI_DiskInfo0.vendor, sizeof disk->szManufacture);
  disk->nDiskType = FS_DISK_CARD;
  disk->nSectorSize = static_cast<INT>(kSectorSize);
  disk->uTotalSectorN = SPI_DiskInfo0.totalSectorN;
  disk->uDiskSize = SPI_DiskInfo0.diskSize;
  disk->ptDriver = &_SPIDiskDriver;
  // Set before connecting, since fits refuses all access while it is null and the library may read
  // the disk during the call.
  pDisk_SPI = disk;
  const INT connected = fsPhysicalDiskConnected(disk);
  if (connected < 0) {
    // Not taken by the library: forget what it cached before the record goes.
    release_disk();
    return connected;
  }
  g_open = TRUE;
  return static_cast<INT>(disk->uTotalSectorN);
}

}  // namespace

extern "C" {

STORAGE_DRIVER_T _SPIDiskDriver = {disk_init, driver_read, driver_write, disk_ioctl};

// While the disk is open, a further call returns 0 rather than the sector count and keeps the old
// offset.
INT SpiFlashOpen(UINT32 FATOffset) {
  if (g_open) return 0;
  spi_FAT_offset = FATOffset;
  return SpiFlashInitDevice();
}

VOID SpiClose(void) {
  g_open = FALSE;
  if (pDisk_SPI != nullptr) release_disk();
}

INT SPI_Read(UINT32 uSector, UINT32 uBufcnt, UINT32 uDAddr) {
  return disk_read(uSector, static_cast<INT>(uBufcnt), reinterpret_cast<UINT8*>(static_cast<UINTPTR>(uDAddr)));
}

INT SPI_Write(UINT32 uSector, UINT32 uBufcnt, UINT32 uSAddr) {
  return SpiFlash_disk_write(uSector, static_cast<INT>(uBufcnt),
                             reinterpret_cast<const UINT8*>(static_cast<UINTPTR>(uSAddr)));
}

// Needs spi_FAT_offset to be set already. An unknown id also returns 0 and leaves pInfo untouched,
// so the caller must zero it beforehand and check the size.
INT MapFlashID(UINT32 spiID, DISK_DATA_T* pInfo) {
  const FlashKind* kind = find_kind(spiID);
  if (kind == nullptr) {
    sysprintf("Unknown SPI ID\n");
    return 0;
  }
  copy_text(pInfo->vendor, kind->vendor, sizeof pInfo->vendor);
  pInfo->totalSectorN = disk_sectors(kind->kb * 1024);
  // In KB: two 512-byte sectors make one.
  pInfo->diskSize = pInfo->totalSectorN / 2;
  sysprintf("Vendor = %s, Total sector = %d for Disk, Total size = %dK, FAT offset =%dK\n", pInfo->vendor,
            static_cast<INT>(pInfo->totalSectorN), static_cast<INT>(pInfo->diskSize),
            static_cast<INT>(spi_FAT_offset / 1024));
  return 0;
}

// Command and answer share one select, because deselecting the flash between them would end the
// command.
INT32 usiReadID_9F(void) {
  spinor::select(kPort, kSS);
  spinor::transfer(kPort, 0x9F, 8);
  const UINT32 id = spinor::transfer(kPort, 0xFFFFFF, 24);
  spinor::deselect(kPort, kSS);
  return static_cast<INT32>(id & 0xFFFFFF);
}

INT SpiFlash_CardSel(void) { return 0; }

}  // extern "C"
