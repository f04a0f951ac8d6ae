// The logical units and their back ends: the ZADUD NAND disk, one SD port,
// the RAM disk (made and formatted FAT12 here) and the CD-ROM image of the
// application. Sectors move in pieces of one DMA; the RAM disk's straight
// between the host and its memory, the others through the data buffer.

#include <cstdlib>
#include <cstring>

#include "msdv_internal.h"
#include "sdPortDisk.h"
#include "syslib.h"

// Turns a logical unit number into a back end and moves its sectors a piece at a time.
// msdvFlashInit hands out the numbers and sizes, and must follow msdvInit, which clears msdvInfo
// and sets the data buffer address used here. A request goes through unit_of and medium_ready; a
// read then takes its address from read_piece, while a write puts host data at write_target before
// write_piece commits it. Sizes and card flags live in msdvInfo, the chosen SD port and NAND disk
// in g_sd_port and g_nand.
UINTPTR g_u32MSCRamDiskAddr;

namespace msdv {
namespace {

constexpr UINT32 REG_GPIOA_PIN = 0xB800100C;
constexpr UINT32 REG_GPIOE_PIN = 0xB800104C;

// RAM disk geometry by capacity code, and the format's start sector and FAT
// size by code. Only code 1 is made.
struct RamGeometry {
  UINT32 sectors;
  UINT16 cylinders;
  UINT8 heads;
  UINT8 sectors_per_track;
};
constexpr RamGeometry kRamGeometry[8] = {{0, 0, 0, 0},          {2000, 250, 4, 8},     {8000, 250, 4, 8},
                                         {16000, 250, 4, 16},   {32000, 500, 4, 16},   {64000, 500, 8, 16},
                                         {128000, 500, 8, 32},  {2560000, 500, 16, 32}};
// For codes 1 to 7 the start makes the data area begin on a multiple of the cluster size: code 1
// gives 59 + 1 boot + 2 x 10 FAT + 16 root = 96, three clusters of 32.
constexpr UINT8 StartSect[12] = {0, 59, 27, 25, 41, 35, 55, 47, 95, 225, 227, 227};
constexpr UINT8 FATSects[12] = {0, 10, 2, 3, 3, 6, 12, 32, 64, 127, 254, 254};
constexpr UINT8 kRamDiskCode = 1;
constexpr UINT32 kRootSectors = 16;  // 256 entries

// Scratch for one sector while formatting; each writer clears it first, as the last sector's bytes
// are still in it.
UINT8 Flash_Buffer[kSector];
ndisk_t* g_nand;
UINT32 g_sd_port;

using SdTransfer = INT (*)(UINT32, UINT32, UINT32);
// The four tables are indexed by g_sd_port without a check, so it must stay 0 to 2.
constexpr SdTransfer kSdRead[3] = {sicSdRead0, sicSdRead1, sicSdRead2};
constexpr SdTransfer kSdWrite[3] = {sicSdWrite0, sicSdWrite1, sicSdWrite2};
INT (*const kSdOpen[3])(void) = {sicSdOpen0, sicSdOpen1, sicSdOpen2};
VOID (*const kSdClose[3])(void) = {sicSdClose0, sicSdClose1, sicSdClose2};

UINT8* ram_disk() { return reinterpret_cast<UINT8*>(msdvInfo.Storage_Base_Addr_RAMDISK); }

// Flash_Buffer becomes RAM disk sector 'sector'.
void store_sector(UINT32 sector) { std::memcpy(ram_disk() + sector * kSector, Flash_Buffer, kSector); }

void write_partition_table(const RamGeometry& g, UINT8 code, UINT32 start) {
  std::memset(Flash_Buffer, 0, kSector);
  UINT8* entry = Flash_Buffer + 446;
  entry[0] = 0x80;
  entry[1] = static_cast<UINT8>(start / g.sectors_per_track);
  entry[2] = static_cast<UINT8>(start % g.sectors_per_track + 1);
  entry[3] = 0;
  entry[4] = code < 7 ? 0x01 : 0x06;
  entry[5] = static_cast<UINT8>(g.heads - 1);
  // The sector byte also carries cylinder bits 8 and 9 on top: 500 cylinders of 16 sectors give 64
  // + 16 = 80, and the next byte holds the low bits of 499, 243.
  entry[6] = static_cast<UINT8>(g.cylinders / 256 * 64 + g.sectors_per_track);
  entry[7] = static_cast<UINT8>(g.cylinders - 1);
  // One byte is enough, as every start sector is below 256; the upper three stay zero from the
  // memset.
  entry[8] = static_cast<UINT8>(start);
  put_le32(entry + 12, g.sectors - start);
  Flash_Buffer[510] = 0x55;
  Flash_Buffer[511] = 0xAA;
  store_sector(0);
}

void write_boot_sector(const RamGeometry& g, UINT8 code, UINT32 start, UINT32 fat_sectors) {
  const UINT32 total = g.sectors - start;
  std::memset(Flash_Buffer, 0, kSector);
  Flash_Buffer[0] = 0xE9;
  std::memset(Flash_Buffer + 3, ' ', 8);
  put_le16(Flash_Buffer + 11, kSector);
  // Sectors per cluster; must agree with 'cluster' in format_ram_disk, or the DDB figures no
  // longer describe the volume.
  Flash_Buffer[13] = code == 2 || code == 3 ? 16 : 32;
  put_le16(Flash_Buffer + 14, 1);
  Flash_Buffer[16] = 2;
  put_le16(Flash_Buffer + 17, kRootSectors * kSector / 32);
  // The total goes into just one of two fields, the other staying zero: code 1 has 2000 - 59 =
  // 1941 sectors, which fit the 16-bit one.
  if (total > 65535)
    put_le32(Flash_Buffer + 32, total);
  else
    put_le16(Flash_Buffer + 19, total);
  Flash_Buffer[21] = 0xF8;
  put_le16(Flash_Buffer + 22, fat_sectors);
  put_le16(Flash_Buffer + 24, g.sectors_per_track);
  put_le16(Flash_Buffer + 26, g.heads);
  Flash_Buffer[28] = static_cast<UINT8>(start);
  // The extended boot record with an empty volume label: PC checkers take a
  // FAT12/16 boot sector without it as damaged.
  Flash_Buffer[38] = 0x29;
  std::memcpy(Flash_Buffer + 43, "NO NAME    ", 11);
  std::memcpy(Flash_Buffer + 54, code < 7 ? "FAT12  " : "FAT16  ", 7);
  Flash_Buffer[510] = 0x55;
  Flash_Buffer[511] = 0xAA;
  store_sector(start);
}

// The RAM disk of capacity code 'code' as a PC expects a small removable
// disk: a partition table, a FAT12 volume (FAT16 for the largest codes)
// with empty FATs and an empty root directory. The rest is zero.
void format_ram_disk(UINT8 code) {
  const RamGeometry& g = kRamGeometry[code];
  const UINT32 start = StartSect[code], fat_sectors = FATSects[code];
  // Every format wipes the disk, so calling msdvFlashInit again loses its files. The zeros also
  // serve as the empty root directory and the free FAT entries.
  std::memset(ram_disk(), 0, g.sectors * kSector);
  write_partition_table(g, code, start);
  write_boot_sector(g, code, start, fat_sectors);
  std::memset(Flash_Buffer, 0, kSector);
  // FAT entries 0 and 1 are reserved: two 12-bit entries take three bytes, two 16-bit ones four.
  // Both FAT copies get them, for code 1 at sectors 60 and 70.
  const UINT8 media[4] = {0xF8, 0xFF, 0xFF, 0xFF};
  std::memcpy(Flash_Buffer, media, code < 7 ? 3 : 4);
  store_sector(start + 1);
  store_sector(start + fat_sectors + 1);

  Disk_Par_Info& d = msdvInfo.DDB;
  const UINT8 cluster = code == 2 || code == 3 ? 16 : 32;
  d.partition_size = g.sectors - start;
  d.bpb_location = start;
  d.fat_location = start + 1;
  d.rootdir_location = start + 1 + 2 * fat_sectors;
  d.data_location = d.rootdir_location + kRootSectors;
  // A partial cluster at the end is dropped: for code 1, (2000 - 96) / 32 gives 59 clusters, so
  // 966656 bytes free.
  d.totalcluster = static_cast<UINT16>((g.sectors - d.data_location) / cluster);
  d.free_size = d.totalcluster * cluster * kSector;
  d.rootdirentryno = kRootSectors * kSector / 32;
  d.NumCyl = g.cylinders;
  d.NumHead = g.heads;
  d.NumSector = g.sectors_per_track;
  d.capacity = code;
  d.fatcopyno = 2;
  d.fatsectorno = static_cast<UINT8>(fat_sectors);
  d.fat16flg = code < 7 ? 0 : 1;
}

// Makes (once) and formats the RAM disk; without memory it has no sectors.
void set_up_ram_disk() {
  const UINT32 sectors = kRamGeometry[kRamDiskCode].sectors;
  // The 31 spare bytes leave room to round the base up to 32. This variable keeps malloc's own
  // pointer, which free needs; the rounded address is stored apart.
  if (g_u32MSCRamDiskAddr == 0) g_u32MSCRamDiskAddr = reinterpret_cast<UINTPTR>(std::malloc(sectors * kSector + 31));
  if (g_u32MSCRamDiskAddr == 0) {
    msdvInfo.Storage_Base_Addr_RAMDISK = 0;
    msdvInfo.gTotalSectors_RAM = 0;
    return;
  }
  msdvInfo.Storage_Base_Addr_RAMDISK =
      reinterpret_cast<UINTPTR>(SYS_UNCACHED((g_u32MSCRamDiskAddr + 31) & ~static_cast<UINTPTR>(31)));
  format_ram_disk(kRamDiskCode);
  msdvInfo.gTotalSectors_RAM = static_cast<INT32>(sectors);
}

// The NAND disk's sectors: one logical block a zone is held back, as in
// ZADUD's own FAT glue.
void set_up_nand(ndisk_t* disk) {
  g_nand = disk;
  msdvInfo.gTotalSectors_SM = 0;
  if (disk == nullptr) return;
  // The 64-bit cast comes first so the product cannot overflow before the range check. One zone of
  // 1000 blocks, 64 pages of 2048 bytes each, gives 999 x 64 x 4 = 255744 sectors.
  const INT64 sectors = static_cast<INT64>(disk->nZone) * (disk->nLBPerZone - 1) * disk->nPagePerBlock *
                        (disk->nPageSize / static_cast<INT>(kSector));
  if (sectors < 0 || sectors > 0x7FFFFFFF) {
    set_sense(kFormatCorrupt);
    return;
  }
  msdvInfo.gTotalSectors_SM = static_cast<INT32>(sectors);
}

// Removal clears the size, but insertion does not set it: callers store gTotalSectors_SD
// themselves.
void mark_card(bool present) {
  msdvInfo.card_remove_flag = present ? 0 : 1;
  msdvInfo.no_card_flag = present ? 0 : 1;
  if (!present) msdvInfo.gTotalSectors_SD = 0;
}

}  // namespace

Unit unit_of(UINT8 lun) {
  const MSC_INFO_T& m = msdvInfo;
  // Checked first, so a number past the last unit is none whatever the fields hold.
  if (lun >= m.Mass_LUN) return Unit::none;
  if (lun == m.F_SM_LUN) return Unit::nand;
  if (lun == m.F_SD_LUN) return Unit::sd;
  if (lun == m.F_RAM_LUN) return Unit::ram;
  if (lun == m.F_CDROM_LUN) return Unit::cdrom;
  return Unit::none;
}

UINT32 unit_blocks(Unit unit) {
  INT32 n = 0;
  switch (unit) {
    case Unit::nand: n = msdvInfo.gTotalSectors_SM; break;
    case Unit::sd: n = msdvInfo.gTotalSectors_SD; break;
    case Unit::ram: n = msdvInfo.gTotalSectors_RAM; break;
    case Unit::cdrom: return msdvInfo.gTotalSectors_CDROM;
    case Unit::none: break;
  }
  // A negative count becomes 0 rather than a huge unsigned size.
  return n > 0 ? static_cast<UINT32>(n) : 0;
}

UINT32 block_size(Unit unit) { return unit == Unit::cdrom ? kCdBlock : kSector; }
// send_to_host refuses more than USBD_DMA_LEN bytes, so callers must split transfers by this
// count.
UINT32 piece_blocks(Unit unit) { return msdvInfo.USBD_DMA_LEN / block_size(unit); }

bool sd_missing() { return msdvInfo.no_card_flag || msdvInfo.card_remove_flag || card_eject_flag == 2; }

// The detect pins read low with a card in. Port 1 has no pin here and reports present, leaving the
// decision to the flags in sd_missing.
bool sd_detect_pin_present() {
  if (g_sd_port == 2) return (inp32(REG_GPIOE_PIN) & (1u << 11)) == 0;
  if (g_sd_port == 1) return true;
  return (inp32(REG_GPIOA_PIN) & 1u) == 0;
}

bool medium_ready(Unit unit, Sense* why) {
  *why = kNotPresent;
  if (unit == Unit::none) {
    *why = kLunNotSupported;
    return false;
  }
  if (unit == Unit::sd && (sd_missing() || !sd_detect_pin_present())) return false;
  // Also catches a RAM disk without memory and a missing or oversized NAND disk, whose sizes are
  // 0.
  return unit_blocks(unit) > 0;
}

// Returns where the data lies, or 0 on failure. 'failure' is filled in beforehand, so it means
// something only after a 0. Neither lba nor count is checked against the unit's size or the
// buffer.
UINTPTR read_piece(Unit unit, UINT32 lba, UINT32 count, Sense* failure) {
  *failure = kReadError;
  const UINTPTR buffer = msdvInfo.Storage_Base_Addr;
  switch (unit) {
    case Unit::ram: return msdvInfo.Storage_Base_Addr_RAMDISK + static_cast<UINTPTR>(lba) * kSector;
    case Unit::sd:
      return kSdRead[g_sd_port](lba, count, static_cast<UINT32>(buffer)) == 0 ? buffer : 0;
    case Unit::nand: return ZADUD_read(g_nand, lba, static_cast<INT>(count), data_buffer()) == 0 ? buffer : 0;
    case Unit::cdrom: {
      UINT32 address = 0;
      // The callback takes a byte offset and length and answers with an address; if it leaves
      // 'address' at 0, the read counts as failed.
      pfnMSC_CDROM_CALLBACK(&address, lba * kCdBlock, count * kCdBlock);
      return address;
    }
    case Unit::none: break;
  }
  return 0;
}

// Must get the same unit and lba as the write_piece that follows. RAM disk data lands in its final
// place, so write_piece has nothing left to do there.
UINTPTR write_target(Unit unit, UINT32 lba) {
  if (unit == Unit::ram) return msdvInfo.Storage_Base_Addr_RAMDISK + static_cast<UINTPTR>(lba) * kSector;
  return msdvInfo.Storage_Base_Addr;
}

bool write_piece(Unit unit, UINT32 lba, UINT32 count, Sense* failure) {
  *failure = kWriteError;
  switch (unit) {
    case Unit::ram: return true;
    case Unit::sd: return kSdWrite[g_sd_port](lba, count, static_cast<UINT32>(msdvInfo.Storage_Base_Addr)) == 0;
    case Unit::nand: {
      const INT result = ZADUD_write(g_nand, lba, static_cast<INT>(count), data_buffer());
      if (result == ZADUD_ERR_READ_ONLY) *failure = kWriteProtected;
      return result == 0;
    }
    case Unit::cdrom: *failure = kWriteProtected; return false;
    case Unit::none: break;
  }
  return false;
}

bool sd_identify() {
  const INT sectors = kSdOpen[g_sd_port]();
  if (sectors > 0) {
    msdvInfo.gTotalSectors_SD = sectors;
    mark_card(true);
    return true;
  }
  // Any other failure closes the port again and leaves a sense code; a missing card does neither.
  if (sectors != SD_ERR_NO_CARD) {
    kSdClose[g_sd_port]();
    set_sense(kFormatCorrupt);
  }
  mark_card(false);
  return false;
}

void sd_close() { kSdClose[g_sd_port](); }

}  // namespace msdv

using namespace msdv;

// SDsector is taken as given; the card is not opened here. The result reflects the SD size alone:
// 0 if positive, else 1, even when the RAM or NAND set-up failed.
INT msdvFlashInit(ndisk_t* pDisk, INT SDsector) {
  MSC_INFO_T& m = msdvInfo;
  m.F_RAM_LUN = m.F_SD_LUN = m.F_SM_LUN = m.F_SPI_LUN = m.F_CDROM_LUN = MSDV_NO_UNIT;
  m.F_SM_LUN = 0;
  m.F_SD_LUN = 1;
  m.F_RAM_LUN = 2;
  m.Mass_LUN = 3;
  set_up_ram_disk();
  set_up_nand(pDisk);
  card_eject_flag = 0;
  card_insert_flag = 0;
  if (SDsector > 0) {
    m.gTotalSectors_SD = SDsector;
    mark_card(true);
  } else {
    mark_card(false);
  }
  return SDsector < 1 ? 1 : 0;
}

// Neither closes the old port nor opens the new one; later opens, transfers and closes use the
// port selected at that moment.
VOID msdvSdPortSelect(UINT32 u32Port) {
  if (u32Port > 2) return;
  g_sd_port = u32Port;
  sysprintf("Select SD port to %d\n", static_cast<INT>(u32Port));
}

VOID msdvDeinit(VOID) {
  sd_close();
  std::free(reinterpret_cast<void*>(g_u32MSCRamDiskAddr));
  // Zeroed so that the next msdvFlashInit allocates afresh and a repeated msdvDeinit frees only
  // null.
  g_u32MSCRamDiskAddr = 0;
  msdvInfo.Storage_Base_Addr_RAMDISK = 0;
  msdvInfo.gTotalSectors_RAM = 0;
}
