/*
 * SD host driver: the records and calls the SD card glue and the USB device
 * mass-storage class make of it.
 *
 * The driver lies outside this package. It talks to the card on whichever
 * of the chip's three SD ports the controller is routed to: the caller routes
 * the controller first (pins, port bits of the SD control register). On the
 * host a stand-in serves three simulated card slots.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_SD_HOST_H
#define K5T40_SD_HOST_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

/* Card types fmiSD_Init reports; they choose the bus clock. */
#define FMI_TYPE_SD_LOW 1  /* standard-capacity SD, up to 25 MHz */
#define FMI_TYPE_SD_HIGH 2 /* high-capacity SD, up to 25 MHz */
#define FMI_TYPE_MMC 3     /* MMC, up to 20 MHz */
#define FMI_TYPE_MMC_HS 4  /* high-speed MMC, up to 26 MHz */

/* Results of the driver's calls (0 is success). */
#define FMI_ERR_NO_CARD ((INT)0xFFFF0130)   /* no card answers on the routed port */
#define FMI_ERR_NOT_READY ((INT)0xFFFF0131) /* controller or card not set up for transfers */
#define FMI_ERR_RANGE ((INT)0xFFFF0132)     /* sectors beyond the card */
#define FMI_ERR_IO ((INT)0xFFFF0133)        /* the card failed the transfer */

/* A card as the driver knows it (16 bytes); the caller allocates it. */
typedef struct {
  UINT32 uCardType;
  UINT32 uRCA; /* relative card address */
  BOOL bIsCardInsert;
  UINT32 uReserved;
} fmi_sd_info_t;

/* What fmiGet_SD_info reports of a card. */
typedef struct disk_data_t {
  struct disk_data_t *next;
  UINT32 totalSectorN;
  UINT32 diskSize; /* KB */
  INT sectorSize;
  CHAR vendor[32];
  CHAR product[32];
  CHAR serial[32];
} DISK_DATA_T;

/* The controller's reference clock in kHz; the glue divides it for the bus. */
extern UINT32 _fmi_uFMIReferenceClock;

/* Identifies the card on the routed port (bIsCardInsert set by the caller);
   negative on failure. */
INT fmiSD_Init(fmi_sd_info_t *pSD);
/* Size and texts of the card on the routed port. */
VOID fmiGet_SD_info(fmi_sd_info_t *pSD, DISK_DATA_T *pInfo);
/* Puts the card into transfer state; non-zero on failure. */
INT fmiSelectCard(fmi_sd_info_t *pSD);
/* Sector transfers by DMA with the card on the routed port; 'uDAddr' and
   'uSAddr' are buffer addresses. 0 or a negative FMI_ERR_ code. */
INT fmiSD_Read_in(fmi_sd_info_t *pSD, UINT32 uSector, UINT32 uBufcnt, UINT32 uDAddr);
INT fmiSD_Write_in(fmi_sd_info_t *pSD, UINT32 uSector, UINT32 uBufcnt, UINT32 uSAddr);

/* Per-port sector transfers of a card opened on that port: each routes the
   controller to its port itself. 0 or a negative FMI_ERR_ code. */
INT sicSdRead0(UINT32 uSector, UINT32 uBufcnt, UINT32 uDAddr);
INT sicSdRead1(UINT32 uSector, UINT32 uBufcnt, UINT32 uDAddr);
INT sicSdRead2(UINT32 uSector, UINT32 uBufcnt, UINT32 uDAddr);
INT sicSdWrite0(UINT32 uSector, UINT32 uBufcnt, UINT32 uSAddr);
INT sicSdWrite1(UINT32 uSector, UINT32 uBufcnt, UINT32 uSAddr);
INT sicSdWrite2(UINT32 uSector, UINT32 uBufcnt, UINT32 uSAddr);

K5T40_EXTERN_C_END

#endif /* K5T40_SD_HOST_H */
