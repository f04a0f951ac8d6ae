// The SD card glue: each of the chip's three SD ports as a FAT physical
// disk on top of the SD host driver.

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "sdPortDisk.h"
#include "syslib.h"

namespace {

constexpr UINT32 REG_DMACCSR = 0xB1006400, REG_DMACISR = 0xB1006414;
constexpr UINT32 REG_FMICR = 0xB1006800, REG_FMIIER = 0xB1006804, REG_FMIISR = 0xB1006808;
constexpr UINT32 REG_SDCR = 0xB1006820, REG_SDIER = 0xB1006828, REG_SDISR = 0xB100682C;
constexpr UINT32 REG_SDTMOUT = 0xB100683C;
constexpr UINT32 REG_GPAFUN = 0xB0000080, REG_GPBFUN = 0xB0000084, REG_GPDFUN = 0xB000008C;
constexpr UINT32 REG_GPEFUN = 0xB0000090, REG_CLKDIV2 = 0xB0000214;

constexpr UINT32 kFmiReset = 1, kFmiSdOn = 2;
constexpr UINT32 kSdReset = 1u << 14, kSdPortBits = 3u << 29;
constexpr UINT32 kDmaEnable = 1, kDmaReset = 2;
constexpr UINT32 kNoCard0 = 1u << 16;
constexpr int kPorts = 3;
constexpr INT kSectorSize = 512;

struct SdPort {
  BOOL bOpen;
  fmi_sd_info_t* pCard;  // the host driver's card record (heap)
  DISK_DATA_T tInfo;     // SD_DiskInfo0..2
  PDISK_T* pDisk;        // pDisk_SD0..2
};

SdPort g_ports[kPorts];

bool valid_port(INT cardSel) { return cardSel >= 0 && cardSel < kPorts; }

// Register fields: read, replace the bits of 'mask' by 'value', write.
void set_field(UINT32 reg, UINT32 mask, UINT32 value) { outp32(reg, (inp32(reg) & ~mask) | value); }

void wait_clear(UINT32 reg, UINT32 bits) {
  while (inp32(reg) & bits) SYS_SPIN();
}

void reset_fmi() {
  outp32(REG_FMICR, kFmiReset);
  wait_clear(REG_FMICR, kFmiReset);
}

void reset_sd() {
  outp32(REG_SDCR, inp32(REG_SDCR) | kSdReset);
  wait_clear(REG_SDCR, kSdReset);
}

void route_pins(INT cardSel) {
  switch (cardSel) {
    case 0:
      set_field(REG_GPEFUN, 0xFFFu << 4, 0xAAAu << 4);
      break;
    case 1:
      set_field(REG_GPBFUN, 0xFFFu, 0xAAAu);
      break;
    default:
      set_field(REG_GPDFUN, 0xFFu << 10, 0x55u << 10);
      set_field(REG_GPEFUN, 0xFu << 16, 5u << 16);
  }
}

// Divides the reference clock down to the card's bus clock: by c =
// ceil(reference / target) rounded up to even, since the first divider
// (bits 16-18 = 1) halves and the second takes the rest.
void set_sd_clock(UINT32 card_type) {
  const UINT32 target = card_type == FMI_TYPE_MMC ? 20000 : card_type == FMI_TYPE_MMC_HS ? 26000 : 24000;
  const UINT32 c = (_fmi_uFMIReferenceClock + target - 1) / target;
  UINT32 second = (c / 2) & 0xFF;
  if (c % 2 == 0) second -= 1;
  SYS_BUSY_LOOP(100);
  set_field(REG_CLKDIV2, 0xFFu << 24 | 0x1Fu << 16, (second & 0xFF) << 24 | 3u << 19 | 1u << 16);
  SYS_BUSY_LOOP(1000);
}

void copy_text(CHAR* to, const CHAR* from, size_t room) {
  size_t n = 0;
  for (; n + 1 < room && from[n] != '\0'; ++n) to[n] = from[n];
  to[n] = '\0';
}

PDISK_T* new_disk(const SdPort& port, STORAGE_DRIVER_T* driver) {
  auto* disk = static_cast<PDISK_T*>(calloc(1, sizeof(PDISK_T)));
  if (disk == nullptr) return nullptr;
  copy_text(disk->szProduct, port.tInfo.product, sizeof disk->szProduct);
  copy_text(disk->szSerialNo, port.tInfo.serial, sizeof disk->szSerialNo);
  disk->nDiskType = FS_DISK_CARD;
  disk->nSectorSize = kSectorSize;
  disk->uTotalSectorN = port.tInfo.totalSectorN;
  disk->uDiskSize = port.tInfo.diskSize;
  disk->ptDriver = driver;
  return disk;
}

STORAGE_DRIVER_T* driver_of(INT cardSel) {
  static STORAGE_DRIVER_T* const tables[kPorts] = {&_SD0DiskDriver, &_SD1DiskDriver, &_SD2DiskDriver};
  return tables[cardSel];
}

// Gives up a card record (a failed open, a close).
void drop_card(SdPort& port) {
  free(port.pCard);
  port.pCard = nullptr;
}

// Bus width, block count, time-out and interrupt sources of a port about to
// be opened; port 0 with card detection routes its detect pin.
void configure_port(bool detect) {
  if (detect) {
    outp32(REG_GPAFUN, inp32(REG_GPAFUN) | 0x0C);
    outp32(REG_SDIER, inp32(REG_SDIER) | 0x40000000);
  }
  outp32(REG_FMIIER, 0);
  set_field(REG_SDCR, 0xFu << 24 | 0xFFu << 16 | 1u << 15, 9u << 24 | 1u << 16);
  outp32(REG_SDTMOUT, 0xFFFFFF);
}

// Makes the port's card record and has the host driver identify and select
// the card.
INT identify_card(SdPort& port, INT cardSel, bool detect) {
  port.pCard = static_cast<fmi_sd_info_t*>(calloc(1, sizeof(fmi_sd_info_t)));
  if (port.pCard == nullptr) return SD_ERR_NO_MEMORY;
  outp32(REG_SDIER, inp32(REG_SDIER) | 0x40000000);
  outp32(REG_SDIER, inp32(REG_SDIER) | 0x100);

  INT ret = 0;
  const UINT32 status = inp32(REG_SDISR);
  if (detect && (status & kNoCard0)) {
    sysprintf("ERROR: fmiInitSDDevice(): SD port %d has no card ! REG_SDISR = 0x%08X\n", cardSel,
              static_cast<unsigned>(status));
    ret = SD_ERR_NO_CARD;
  } else {
    port.pCard->bIsCardInsert = TRUE;
    if (fmiSD_Init(port.pCard) < 0) {
      ret = SD_ERR_INIT;
    } else {
      set_sd_clock(port.pCard->uCardType);
      fmiGet_SD_info(port.pCard, &port.tInfo);
      if (fmiSelectCard(port.pCard) != 0) ret = SD_ERR_SELECT;
    }
  }
  return ret;
}

// Hands the port's card to the FAT library as a disk.
INT connect_disk(SdPort& port, INT cardSel) {
  port.pDisk = new_disk(port, driver_of(cardSel));
  if (port.pDisk == nullptr) return SD_ERR_NO_MEMORY;
  const INT connected = fsPhysicalDiskConnected(port.pDisk);
  if (connected < 0) {
    // The library did not take the disk: forget what it cached of it
    // before the record goes.
    fsUnmountPhysicalDisk(port.pDisk);
    free(port.pDisk);
    port.pDisk = nullptr;
  }
  return connected;
}

// What an open that succeeded returns: the card's sector count where it
// fits an INT, else the largest INT. A card of 2^31 sectors or more (SDXC
// holds up to 2 TB) must not read as a failure; its disk record keeps the
// true count.
INT open_result(UINT32 sectors) { return sectors > static_cast<UINT32>(INT_MAX) ? INT_MAX : static_cast<INT>(sectors); }

INT fmiInitSDDevice(INT cardSel) {
  reset_fmi();
  outp32(REG_FMICR, kFmiSdOn);
  reset_sd();
  outp32(REG_SDCR, inp32(REG_SDCR) & ~0xFFu);
  if (!valid_port(cardSel)) return SD_ERR_NO_CARD;
  SdPort& port = g_ports[cardSel];
  if (port.bOpen) return 0;
  if (fmiSD_CardSel(cardSel) != 0) return SD_ERR_NO_CARD;

  const bool detect = cardSel == 0 && g_SD0_card_detect != 0;
  configure_port(detect);
  INT ret = identify_card(port, cardSel, detect);
  if (ret == 0) ret = connect_disk(port, cardSel);
  if (ret < 0) {
    drop_card(port);  // the card record goes with every failed open
    return ret;
  }
  port.bOpen = TRUE;
  return open_result(port.pDisk->uTotalSectorN);
}

// A transfer of a port's card while it has a disk (also while the FAT
// library reads it during the open), refused beyond its end.
bool transfer_fits(const SdPort& port, UINT32 sector, INT count) {
  const UINT32 total = port.tInfo.totalSectorN;
  return port.pDisk != nullptr && count > 0 && sector < total && static_cast<UINT32>(count) <= total - sector;
}

// Routes the controller to a port's card for a transfer that fits it.
bool route_to(INT cardSel, UINT32 sector, INT count) {
  if (!transfer_fits(g_ports[cardSel], sector, count)) return false;
  fmiSD_CardSel(cardSel);
  outp32(REG_FMICR, kFmiSdOn);
  return true;
}

UINT32 address_of(const UINT8* buff) { return static_cast<UINT32>(reinterpret_cast<UINTPTR>(buff)); }

template <INT P>
INT port_read(PDISK_T*, UINT32 sector_no, INT number_of_sector, UINT8* buff) {
  if (!route_to(P, sector_no, number_of_sector)) return SD_ERR_RANGE;
  return fmiSD_Read_in(g_ports[P].pCard, sector_no, static_cast<UINT32>(number_of_sector), address_of(buff));
}

template <INT P>
INT port_write(PDISK_T*, UINT32 sector_no, INT number_of_sector, UINT8* buff, BOOL) {
  if (!route_to(P, sector_no, number_of_sector)) return SD_ERR_RANGE;
  return fmiSD_Write_in(g_ports[P].pCard, sector_no, static_cast<UINT32>(number_of_sector), address_of(buff));
}

INT disk_init(PDISK_T*) { return 0; }
INT disk_ioctl(PDISK_T*, INT, VOID*) { return 0; }

// Port 0's transfers without a disk record: the controller stays where it is
// when it already serves port 0.
bool route_to_port0(UINT32 sector, UINT32 count) {
  if (!transfer_fits(g_ports[0], sector, static_cast<INT>(count))) return false;
  if ((inp32(REG_SDCR) & kSdPortBits) != 0) fmiSD_CardSel(0);
  outp32(REG_FMICR, kFmiSdOn);
  return true;
}

}  // namespace

extern "C" {

INT g_SD0_card_detect = 0;

STORAGE_DRIVER_T _SD0DiskDriver = {disk_init, port_read<0>, port_write<0>, disk_ioctl};
STORAGE_DRIVER_T _SD1DiskDriver = {disk_init, port_read<1>, port_write<1>, disk_ioctl};
STORAGE_DRIVER_T _SD2DiskDriver = {disk_init, port_read<2>, port_write<2>, disk_ioctl};
STORAGE_DRIVER_T _SDDiskDriver = {disk_init, port_read<0>, port_write<0>, disk_ioctl};

INT fmiSD_CardSel(INT cardSel) {
  if (!valid_port(cardSel)) return 1;
  route_pins(cardSel);
  set_field(REG_SDCR, kSdPortBits, static_cast<UINT32>(cardSel) << 29);
  outp32(REG_DMACCSR, inp32(REG_DMACCSR) | kDmaEnable | kDmaReset);
  wait_clear(REG_DMACCSR, kDmaReset);
  outp32(REG_DMACCSR, inp32(REG_DMACCSR) | kDmaEnable);
  outp32(REG_DMACISR, 3);
  reset_fmi();
  outp32(REG_FMIISR, 1);
  outp32(REG_FMICR, kFmiSdOn);
  reset_sd();
  outp32(REG_SDISR, 0xFFFFFFFF);
  return 0;
}

INT fmiSD_CardStatus(void) { return (inp32(REG_SDISR) & kNoCard0) ? SD_ERR_NO_CARD : 0; }

INT fmiSD_Read(UINT32 uSector, UINT32 uBufcnt, UINT32 uDAddr) {
  if (!route_to_port0(uSector, uBufcnt)) return g_ports[0].pDisk != nullptr ? SD_ERR_RANGE : SD_ERR_NO_CARD;
  return fmiSD_Read_in(g_ports[0].pCard, uSector, uBufcnt, uDAddr);
}

INT fmiSD_Write(UINT32 uSector, UINT32 uBufcnt, UINT32 uSAddr) {
  if (!route_to_port0(uSector, uBufcnt)) return g_ports[0].pDisk != nullptr ? SD_ERR_RANGE : SD_ERR_NO_CARD;
  return fmiSD_Write_in(g_ports[0].pCard, uSector, uBufcnt, uSAddr);
}

INT sicSdOpen_sel(INT cardSel) { return fmiInitSDDevice(cardSel); }
INT sicSdOpen(void) { return fmiInitSDDevice(0); }
INT sicSdOpen0(void) { return fmiInitSDDevice(0); }
INT sicSdOpen1(void) { return fmiInitSDDevice(1); }
INT sicSdOpen2(void) { return fmiInitSDDevice(2); }

VOID sicSdClose_sel(INT cardSel) {
  if (!valid_port(cardSel)) return;
  SdPort& port = g_ports[cardSel];
  port.bOpen = FALSE;
  if (port.pDisk != nullptr) {
    fsUnmountPhysicalDisk(port.pDisk);
    free(port.pDisk);
    port.pDisk = nullptr;
  }
  drop_card(port);
}

VOID sicSdClose(void) { sicSdClose_sel(0); }
VOID sicSdClose0(void) { sicSdClose_sel(0); }
VOID sicSdClose1(void) { sicSdClose_sel(1); }
VOID sicSdClose2(void) { sicSdClose_sel(2); }

}  // extern "C"
