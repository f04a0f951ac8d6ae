/*
 * ZADUD, the NAND flash translation layer: a NAND chip shown as a run of
 * rewritable 512-byte logical sectors.
 *
 * ZADUD reaches the chip through the raw driver table ndrv_t, which the NAND
 * driver fills. On the chip it keeps a map block ("P2LN": an info page and the
 * physical-to-logical map) and an operation log ("OP": one 32-byte record a
 * page); every field is little-endian and the layout is fixed by the records
 * below, so a chip formatted by one build mounts on the next.
 *
 * No locks: one caller at a time (the page buffer is shared by every disk;
 * what ZADUD remembers of a disk between calls lives in its own record).
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_ZADUD_H
#define K5T40_ZADUD_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

/* ---- Error codes (driver codes pass through unchanged) ------------------ */

#define ZADUD_ERR_ZONE_SIZE ((INT)0xFFFFC001)     /* geometry the layout cannot hold; sectors beyond the disk */
#define ZADUD_ERR_NO_MEMORY ((INT)0xFFFFC005)     /* a map table could not be allocated */
#define ZADUD_ERR_NOT_FORMATTED ((INT)0xFFFFC010) /* no valid map block, erasing not allowed */
#define ZADUD_ERR_MOUNT ((INT)0xFFFFC015)         /* the FAT library refused the disk */
#define ZADUD_ERR_NO_FREE_BLOCK ((INT)0xFFFFC020) /* no usable block for data, map or log */
#define ZADUD_ERR_LOG_MISMATCH ((INT)0xFFFFC025)  /* last map switch names other blocks */
#define ZADUD_ERR_READ_ONLY ((INT)0xFFFFC026)     /* write to a NAND ROM */
#define ZADUD_ERR_WRITE_MODE ((INT)0xFFFFC042)    /* chip programming rule not supported */

/* ---- Maps ---------------------------------------------------------------- */

/* Physical-to-logical entry, one per physical block (4 bytes, on flash too).
   lba holds a logical block or a mark: 0xFFFF free, 0xFFF0 bad, 0xFF55 map
   block, 0xFFAA log block. age 0xFFFF on flash counts as 0. */
typedef struct {
  UINT16 lba;
  UINT16 age;
} P2LM_T;

/* Logical-to-physical entry, one per logical block (memory only).
   pba 0xFFFF: never written. */
typedef struct {
  UINT16 pba;
  UINT16 reserved;
} L2PM_T;

/* Info page of a map block (page 0; the rest of the page is 0xFF). */
typedef struct {
  CHAR magic[8];       /* "ZADUD" */
  CHAR version[8];     /* "V1.01" ("V1.00" accepted) */
  CHAR date_code[16];  /* "20101125_0" */
  UINT16 op_block;     /* log block of this map */
  UINT16 old_op_block; /* log block of the map this one replaced */
  UINT16 old_p2ln;     /* map block this one replaced (itself when fresh) */
  UINT16 old_p2ln1;    /* second map block replaced; 0x00FF with one-block maps */
  UINT32 block;        /* blocks per zone of the chip */
} p2ln_info_t;

/* Log records: 32 bytes at the start of a log page. */
typedef struct {
  CHAR op[8]; /* "LINK" */
  UINT16 lba;
  UINT16 pba;
  UINT8 reserved[20];
} gnop_link_t;

typedef struct {
  CHAR op[8]; /* "RELINK" */
  UINT16 lba;
  UINT16 old_pba;
  UINT16 new_pba;
  UINT16 start_page;
  UINT16 page_cnt;
  UINT16 check_mark; /* 0x55AA move begun, 0xF0F0 move finished */
  UINT8 reserved[12];
} gnop_relink_t;

typedef struct {
  CHAR op[8]; /* "P2LN" */
  UINT16 old_p2ln;
  UINT16 old_op;
  UINT16 new_p2ln;
  UINT16 new_op;
  UINT16 old_p2ln1; /* 0 with one-block maps */
  UINT16 new_p2ln1;
  UINT8 reserved[12];
} gnop_p2ln_t;

/* ---- Raw driver table and disk record ----------------------------------- */

struct ndisk_t;

typedef struct ndrv_t {
  INT (*init)(struct ndisk_t *NDInfo);                      /* fills geometry and identity */
  INT (*pread)(INT nPBlockAddr, INT nPageNo, UINT8 *buff);  /* one whole page */
  INT (*pwrite)(INT nPBlockAddr, INT nPageNo, UINT8 *buff); /* one whole page */
  INT (*is_page_dirty)(INT nPBlockAddr, INT nPageNo);       /* 1: programmed since erase */
  INT (*is_valid_block)(INT nPBlockAddr);                   /* non-zero: good block */
  INT (*ioctl)(INT param1, INT param2, INT param3, INT param4);
  INT (*block_erase)(INT nPBlockAddr);
  INT (*chip_erase)(VOID);
  VOID *next;
} ndrv_t;

typedef struct ndisk_t {
  INT vendor_ID; /* low byte 0xC2: NAND ROM (read-only) */
  INT device_ID;
  INT NAND_type; /* 0: pages of a block in order, 1: any order */
  INT nZone;
  INT nBlockPerZone;
  INT nPagePerBlock;
  INT nLBPerZone;
  INT nPageSize;
  INT nStartBlock;    /* the driver's own */
  INT nBadBlockCount; /* the driver's own */
  ndrv_t *driver;
  INT nNandNo;
  VOID *pDisk; /* the physical-disk record while mounted */
  INT write_page_in_seq;
  /* ZADUD's working state of this disk: wear statistics, an unfinished move
     or map switch. */
  INT reserved[59];
  INT need2P2LN; /* 1: the map spans two blocks */
  INT p2ln_block1;
  P2LM_T *p2lm;  /* nZone x nBlockPerZone entries (heap) */
  L2PM_T *l2pm;  /* nZone x nLBPerZone entries (heap) */
  UINT8 *dp_tbl; /* dirty-page bitmap, one bit per page (heap) */
  UINT16 db_idx[16];
  UINT16 p2ln_block;
  UINT16 op_block;
  INT op_offset;
  UINT8 last_op[32];
  INT err_sts;
  struct ndisk_t *next;
} ndisk_t;

/* ---- Bring-up, format and repair ---------------------------------------- */

/* Brings a chip up in the caller's record (zeroed and filled). A disk the FAT
   library holds is taken back from it first (ZADUD_UnMountNandDisk). */
INT ZADUD_PrepNAND(ndrv_t *ndriver, ndisk_t *ptNDisk, BOOL bEraseIfNotZadudFormat);
INT ZADUD_ParseNandDisk(ndisk_t *ptNDisk, BOOL bEraseIfNotZadudFormat);
INT ZADUD_ParseNandROM(ndisk_t *ptNDisk);
INT ZADUD_EraseNandDisk(ndisk_t *ptNDisk);
INT ZADUD_CheckIntegrity(ndisk_t *ptNDisk);
INT ZADUD_UpdateP2LN(ndisk_t *ptNDisk);
INT ZADUD_IsValidP2LN(ndisk_t *ptNDisk, UINT16 pba, p2ln_info_t *p2ln_info);
INT ZADUD_check_empty(ndisk_t *ptNDisk, INT PBA);
INT ZADUD_show_op(ndisk_t *ptNDisk);
INT ZADUD_show_l2pm(ndisk_t *ptNDisk);

/* ---- Allocation, log and dirty pages ------------------------------------- */

INT ZADUD_get_new_data_block(ndisk_t *ptNDisk, UINT16 LBlockAddr, UINT16 *PBlockAddr);
INT ZADUD_OP_AddHistory(ndisk_t *ptNDisk, UINT8 *buff);
INT ZADUD_OP_LinkNew(ndisk_t *ptNDisk, UINT16 LBlockAddr, UINT16 *PBlockAddr);
INT ZADUD_OP_ReLink(ndisk_t *ptNDisk, UINT16 LBlockAddr, UINT16 *PBlockAddr, INT nStartPage, INT nPageCnt,
                    BOOL bIsBegin);
INT ZADUD_OP_ReCover(ndisk_t *ptNDisk, UINT16 LBlockAddr, INT nStartPage, INT nPageCnt);
VOID ZADUD_DirtyPageSet(ndisk_t *ptNDisk, INT pba, INT page);
VOID ZADUD_DirtyPageClear(ndisk_t *ptNDisk, INT pba, INT page);
VOID ZADUD_DirtyPageClearBlock(ndisk_t *ptNDisk, INT pba);
INT ZADUD_DirtyPageCheck(ndisk_t *ptNDisk, INT pba, INT page);
INT ZADUD_block_erase(ndisk_t *ptNDisk, INT pba);
INT ZADUD_chip_erase(ndisk_t *ptNDisk);

/* ---- Sector access ------------------------------------------------------- */

INT ZADUD_read(ndisk_t *ptNDisk, UINT32 nSectorNo, INT nSectorCnt, UINT8 *buff);
INT ZADUD_write(ndisk_t *ptNDisk, UINT32 nSectorNo, INT nSectorCnt, UINT8 *buff);
INT ZADUD_Write_Block(ndisk_t *ptNDisk, UINT32 sectorNo, INT nWriteSectors, UINT8 *buff);
INT ZADUD_Write_Block_512(ndisk_t *ptNDisk, UINT32 nSectorNo, INT nSectorCnt, UINT8 *buff);

/* ---- FAT glue (the FAT library's zebfat.h) ------------------------------- */

/* The storage driver of ZADUD disks: reads and writes ZADUD's sectors of the
   ndisk_t kept in the disk record's pvPrivate. */
struct STORAGE_DRIVER_T;
extern struct STORAGE_DRIVER_T _ZADUDDiskDriver;

/* Hands a disk prepared by ZADUD_PrepNAND to the FAT library (type
   FS_DISK_NAND with the chip number as instance; a NAND ROM is
   write-protected). 0, ZADUD_ERR_NO_MEMORY, ZADUD_ERR_MOUNT (the record
   then stays in pDisk for the unmount) or ZADUD_ERR_ZONE_SIZE (a disk not
   prepared, or one with no sectors to show). */
INT ZADUD_MountNandDisk(ndisk_t *ptNDisk);
/* Takes the disk back from the FAT library, frees its record and the three
   map tables; the ndisk_t stays with the caller. A record the library has
   already freed (fsPhysicalDiskDisconnected) is not freed again. */
VOID ZADUD_UnMountNandDisk(ndisk_t *ptNDisk);

K5T40_EXTERN_C_END

#endif /* K5T40_ZADUD_H */
