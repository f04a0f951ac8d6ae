/*
 * USB device mass-storage class: the board shows its storage to a PC as a
 * USB disk (Bulk-only transport, SCSI commands), straight from the back ends
 * and not through the FAT library.
 *
 * Logical units: 0 the ZADUD NAND disk, 1 an SD port, 2 a RAM disk formatted
 * FAT12 at set-up, and with msdvFlashInitCDROM 3 an emulated CD-ROM drive
 * whose 2048-byte blocks the application supplies.
 *
 * Bring-up: msdvInit (installs the class into the USB device core),
 * usbdInit (the core shows the device on the bus), msdvFlashInit or
 * msdvFlashInitCDROM (the units), then msdvMassEvent from the application's
 * task: in block mode (the default) it loops until the exit callback
 * returns 0; otherwise each call runs one pass.
 *
 * No lock: one task calls the class; the USB device core's interrupt
 * handler sets the flags the class polls.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_MSDV_H
#define K5T40_MSDV_H

#include "k5t40_base.h"
#include "usb_device.h"
#include "zadud.h"

K5T40_EXTERN_C_BEGIN

/* Geometry and layout of the RAM disk. */
typedef struct {
  UINT32 partition_size;
  UINT32 data_location;
  UINT32 bpb_location;
  UINT32 fat_location;
  UINT32 rootdir_location;
  UINT32 free_size;
  UINT16 rootdirentryno;
  UINT16 totalcluster;
  UINT16 NumCyl;
  UINT8 NumHead;
  UINT8 NumSector;
  UINT8 capacity;
  UINT8 fatcopyno;
  UINT8 fatsectorno;
  UINT8 fat16flg;
} Disk_Par_Info;

#define MSDV_NO_UNIT 255 /* a unit number of a unit that is absent */

/* The class state. Addresses are the uncached aliases of the buffers. */
typedef struct {
  UINTPTR Mass_Base_Addr;            /* command buffer (4 KB) */
  UINTPTR Storage_Base_Addr;         /* data buffer (128 KB) */
  UINTPTR Storage_Base_Addr_RAMDISK; /* the RAM disk's sectors (0: none) */
  UINT32 SizePerSector;              /* 512 */
  UINT32 _usbd_DMA_Dir;              /* direction of the last DMA (DMA_RD: to the host) */
  UINT32 _usbd_Less_MPS;             /* the last DMA to the host ended in a short packet */
  UINT32 USBD_DMA_LEN;               /* longest DMA (128 KB) */
  UINT32 bulkonlycmd;                /* a command waits to be executed */
  UINT32 dwUsedBytes;                /* bytes of the data phase moved */
  UINT32 dwResidueLen;               /* residue of the CSW */
  volatile UINT32 dwCBW_flag;        /* a packet arrived on the bulk-OUT endpoint */
  volatile UINT32 TxedFlag;          /* a packet went out on the bulk-IN endpoint */
  INT32 gTotalSectors_RAM;
  INT32 gTotalSectors_SD;
  INT32 gTotalSectors_SM; /* NAND */
  INT32 gTotalSectors_SPI;
  UINT32 Card_STS;
  UINT8 preventflag;     /* status of the CSW: 0 passed, 1 failed, 2 phase error */
  UINT8 Bulk_First_Flag; /* a CBW was taken and its CSW is still owed */
  UINT8 card_remove_flag;
  UINT8 card_Insert_flag;
  UINT8 no_card_flag;
  UINT8 MB_Invalid_Cmd_Flg; /* the data phase moved less than the host announced */
  Disk_Par_Info DDB;
  UINT8 SenseKey;
  UINT8 ASC;
  UINT8 ASCQ;
  UINT8 Mass_LUN; /* number of units */
  UINT8 F_RAM_LUN;
  UINT8 F_SD_LUN;
  UINT8 F_SM_LUN;
  UINT8 F_SPI_LUN;
  UINT8 F_CDROM_LUN;
  UINTPTR CD_Tracks_Base;
  UINT32 gTotalSectors_CDROM;
} MSC_INFO_T;

extern MSC_INFO_T msdvInfo;

/* The CD-ROM unit's source of blocks: sets *pu32Address to where
   u32Length bytes of the image from byte u32Offset can be read. */
typedef VOID (*PFN_MSDV_CDROM_CALLBACK)(UINT32 *pu32Address, UINT32 u32Offset, UINT32 u32Length);

/* The CD-ROM medium is ready (0 at start); TEST UNIT READY on the CD-ROM
   unit sets it when bFirstCMD holds 0x25 (0xFF at start). Both are the
   application's to set. */
extern volatile UINT8 bIsDeviceReady;
extern volatile UINT8 bFirstCMD;

/* Installs the class into the USB device core (descriptors, endpoints,
   callbacks) and resets its state: no units yet. */
VOID msdvInit(VOID);

/* Units 0 NAND (pDisk, prepared by ZADUD_PrepNAND; null: no NAND), 1 SD
   (SDsector: the sector count of the card the application opened; below 1:
   no card yet) and 2 the RAM disk, made and formatted here. 1 when no SD card
   was given, else 0. */
INT msdvFlashInit(ndisk_t *pDisk, INT SDsector);
/* As msdvFlashInit, then unit 3 the CD-ROM drive of CdromSizeInByte bytes
   read through pfnCallBack (required: -1 without it, and no CD-ROM unit). */
INT msdvFlashInitCDROM(ndisk_t *pDisk, INT SDsector, PFN_MSDV_CDROM_CALLBACK pfnCallBack, INT CdromSizeInByte);

/* The SD port (0 to 2) of the SD unit; port 0 without it. */
VOID msdvSdPortSelect(UINT32 u32Port);

/* Closes the SD port in use and frees the RAM disk. */
VOID msdvDeinit(VOID);

/* The service loop: commands while the device is connected and configured,
   and the SD card-detect pin. Block mode: loops until func returns 0 (no
   func: returns at once); otherwise one pass. */
VOID msdvMassEvent(PFN_USBD_EXIT_CALLBACK func);
VOID msdvBlcokModeEnable(BOOL bEnable);

K5T40_EXTERN_C_END

#endif /* K5T40_MSDV_H */
