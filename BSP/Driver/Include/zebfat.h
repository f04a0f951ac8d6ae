/*
 * zebfat: the FAT12/16/32 file-system library of the K5T40 board-support
 * package.
 *
 * Storage glues connect physical disks (PDISK_T with a STORAGE_DRIVER_T);
 * the library reads their partition tables, mounts every FAT volume under a
 * drive letter and serves files through handles. Paths are UTF-16LE strings
 * (CHAR buffers holding 16-bit units) of the form "C:\dir\file"; most calls
 * also take the 8-bit form of the last component (may be null).
 *
 * Valid C99 and C++.
 */
#ifndef ZEBFAT_H
#define ZEBFAT_H

#include "k5t40_base.h"

/* Records here link in one direction from hardware to files: a PDISK_T leads through ptPartList to
   its partitions, a partition leads through ptLDisk to a volume, and a volume carries the FAT
   geometry and the two operation tables. A FILE_T points back at its volume, and the volume back
   at its physical disk, so an open file can reach the storage driver. Calls report failure as a
   negative INT, and byte counts come back separately through pointers. */
K5T40_EXTERN_C_BEGIN

/* ---- Error codes ---------------------------------------------------------- */

#define FAT_ERR_ID ((INT)0xFFFF8200)

#define ZEBAPI_RESULT_IS_ERROR(value) ((INT)(value) < 0)
#define ZEBAPI_GET_ERROR_ID(value) ((((UINT32)(value)) >> 8) & 0xFF)
#define ZEBAPI_GET_ERROR_NUMBER(value) (((UINT32)(value)) & 0xFF)

#define FAT_ERR_EOF ((INT)0xFFFF8200)
#define FAT_ERR_GENERAL ((INT)0xFFFF8202)
#define FAT_ERR_NO_MEMORY ((INT)0xFFFF8204)
#define FAT_ERR_FAT_CACHE_FULL ((INT)0xFFFF8206)
#define FAT_ERR_NOT_SUPPORTED ((INT)0xFFFF8208)
#define FAT_ERR_BAD_SEEK ((INT)0xFFFF820A)
#define FAT_ERR_INTERNAL ((INT)0xFFFF820C)
#define FAT_ERR_FILE_NOT_FOUND ((INT)0xFFFF8220)
#define FAT_ERR_BAD_HANDLE ((INT)0xFFFF8224)
#define FAT_ERR_IS_DIRECTORY ((INT)0xFFFF8226)
#define FAT_ERR_NOT_DIRECTORY ((INT)0xFFFF8228)
#define FAT_ERR_NO_FREE_HANDLE ((INT)0xFFFF822C)
#define FAT_ERR_FILE_EXISTS ((INT)0xFFFF822E)
#define FAT_ERR_NO_FILE_NAME ((INT)0xFFFF8230)
#define FAT_ERR_BAD_ATTRIBUTE ((INT)0xFFFF8232)
#define FAT_ERR_BAD_DATE_TIME ((INT)0xFFFF8234)
#define FAT_ERR_SIZE_BELOW_POSITION ((INT)0xFFFF8236)
#define FAT_ERR_NO_MORE_ENTRIES ((INT)0xFFFF8238)
#define FAT_ERR_PATH_NOT_FOUND ((INT)0xFFFF8260)
#define FAT_ERR_NAME_TOO_LONG ((INT)0xFFFF8262)
/* A new entry name or a volume label holds what FAT forbids. */
#define FAT_ERR_INVALID_NAME ((INT)0xFFFF8264)
#define FAT_ERR_DRIVE_NOT_FOUND ((INT)0xFFFF8270)
#define FAT_ERR_BAD_DRIVE_LETTER ((INT)0xFFFF8272)
#define FAT_ERR_NO_FREE_DRIVE ((INT)0xFFFF8274)
#define FAT_ERR_MKDIR_FAILED ((INT)0xFFFF8290)
#define FAT_ERR_DIR_NOT_EMPTY ((INT)0xFFFF8296)
#define FAT_ERR_DIR_FULL ((INT)0xFFFF829A)
#define FAT_ERR_DIR_SIZE ((INT)0xFFFF829C)
#define FAT_ERR_CROSS_DISK_MOVE ((INT)0xFFFF829E)
#define FAT_ERR_READ_DENIED ((INT)0xFFFF82C0)
#define FAT_ERR_CHANGE_DENIED ((INT)0xFFFF82C2)
#define FAT_ERR_READ_ONLY_FILE ((INT)0xFFFF82C6)
#define FAT_ERR_WRITE_DENIED ((INT)0xFFFF82C8)
#define FAT_ERR_ALREADY_OPEN ((INT)0xFFFF82CA)
#define FAT_ERR_TREE_FILE_OPEN ((INT)0xFFFF82CC)
#define FAT_ERR_NO_DISK ((INT)0xFFFF8300)
#define FAT_ERR_DISK_REMOVED ((INT)0xFFFF8304)
#define FAT_ERR_WRITE_PROTECTED ((INT)0xFFFF8306)
#define FAT_ERR_DISK_FULL ((INT)0xFFFF8308)
#define FAT_ERR_BAD_PARTITION_TABLE ((INT)0xFFFF830A)
#define FAT_ERR_UNKNOWN_PARTITION_TYPE ((INT)0xFFFF830C)
#define FAT_ERR_NO_PARTITION ((INT)0xFFFF830E)
#define FAT_ERR_SECTOR_SIZE ((INT)0xFFFF8311)
#define FAT_ERR_NOT_FAT_VOLUME ((INT)0xFFFF8312)
#define FAT_ERR_DISK_IO ((INT)0xFFFF8314)
#define FAT_ERR_BROKEN_CHAIN ((INT)0xFFFF8318)
#define FAT_ERR_BAD_PARTITION_SIZE ((INT)0xFFFF831C)
#define FAT_ERR_BAD_DISK_RECORD ((INT)0xFFFF8320)
#define FAT_ERR_SEEK_BEYOND_END ((INT)0xFFFF8350)
#define FAT_ERR_NOT_INITIALIZED ((INT)0xFFFF83A0)
#define FAT_ERR_LOCKED ((INT)0xFFFF83A6)

/* ---- Open flags and state bits of FILE_T.uFlag ---------------------------- */

#define FS_OPEN_READ 0x00000001u
#define FS_OPEN_WRITE 0x00000002u
#define FS_OPEN_APPEND 0x00000004u
#define FS_OPEN_CREATE 0x00000008u
#define FS_OPEN_TRUNCATE 0x00000010u
#define FS_OPEN_EXCLUSIVE 0x00000020u
#define FS_OPEN_DIRECTORY 0x00000080u
#define FS_OPEN_NOT_SHARED 0x00000200u
#define FS_OPEN_DIR_AS_FILE 0x00000400u
#define FS_OPEN_CLUSTER_CACHE 0x00001000u
#define FS_OPEN_NO_FLUSH 0x00002000u
#define FS_OPEN_WHEN_LOCKED 0x00008000u
#define FS_OPEN_IGNORE_READONLY 0x01000000u

#define FS_FILE_READ_ACCESS 0x00010000u
#define FS_FILE_WRITE_ACCESS 0x00020000u
#define FS_FILE_ENTRY_GONE 0x00100000u
#define FS_FILE_TIME_SET 0x00200000u
#define FS_FILE_CHANGED 0x00400000u
#define FS_FILE_IS_ROOT 0x00800000u

/* ---- Disk types ------------------------------------------------------------ */

#define FS_DISK_IMAGE 0x02
#define FS_DISK_NAND 0x08
#define FS_DISK_CARD 0x20
#define FS_DISK_USB 0xC001
#define FS_DISK_WRITE_PROTECT 0x10000

/* ---- FAT attributes -------------------------------------------------------- */

#define FA_RDONLY 0x01
#define FA_HIDDEN 0x02
#define FA_SYSTEM 0x04
#define FA_LABEL 0x08
#define FA_DIR 0x10
#define FA_ARCHIVE 0x20

/* ---- On-disk directory entries (32 bytes each) ----------------------------- */

typedef struct {
  /* Members are bytes and byte arrays, so the record has no padding and can lie over a sector
     buffer at an odd address: 8 + 3 + 3 single bytes + 7 x 2 + 4 = 32. Multi-byte values are
     little-endian and have to be assembled from their bytes. In the first byte, 0x00 ends the
     directory and 0xE5 marks a deleted entry. */
  UINT8 pucDirName[8];
  UINT8 pucDirExtName[3];
  /* Look at this before using the rest: the value 0x0F means the 32 bytes are an LFN_ENT_T
     instead. */
  UINT8 ucDirAttrib;
  UINT8 ucDirNTRes;
  /* Refines the two-second steps of pucDirCTime in units of 10 ms, so it runs from 0 to 199. */
  UINT8 ucDirCTimeTenth;
  /* Packed as hour << 11, minute << 5 and second / 2. For 13:45:30 that is 0x6DAF, stored as the
     bytes AF 6D. */
  UINT8 pucDirCTime[2];
  /* Packed as years since 1980 << 9, month << 5 and day. Month and day start at 1, so a zero field
     is no valid date. */
  UINT8 pucDirCDate[2];
  UINT8 pucDirLADate[2];
  /* Upper half of the first cluster number, meaningful on FAT32. Cluster 0x00012345 is stored here
     as 01 00 and in pucDirFirstClusLo as 45 23. */
  UINT8 pucDirFirstClusHi[2];
  UINT8 pucDirWTime[2];
  UINT8 pucDirWDate[2];
  /* An empty file has cluster 0 in both halves, because it owns no chain yet. */
  UINT8 pucDirFirstClusLo[2];
  /* Four bytes limit a file to 4 GiB minus 1, although sizes in memory are INT64. Directories
     store 0 here, so their length comes from the cluster chain. */
  UINT8 pucDirFileSize[4];
} DIR_ENT_T;

/* One slice of a long name, again 32 bytes. A slice carries 5 + 6 + 2 = 13 UTF-16 units, so a
   20-character name takes two of them; they stand directly before the short entry, last slice
   first. */
typedef struct {
  /* Slices count from 1, and the one holding the end of the name also has 0x40 set. A two-slice
     name therefore appears on disk as 0x42, then 0x01. */
  UINT8 ucLDirOrd;
  /* Starts at offset 1, so its 16-bit units are misaligned and have to be read byte by byte. */
  UINT8 pucLDirName1[10];
  /* Lies at offset 11, exactly where ucDirAttrib does, which lets a reader test for 0x0F before it
     knows which layout applies. */
  UINT8 ucLDirAttrib;
  UINT8 ucLDirType;
  /* Checksum over the 11 bytes of the short name. Changing the short name without updating it in
     the slices cuts the long name off from its entry. */
  UINT8 ucLDirChksum;
  UINT8 pucLDirName2[12];
  /* Stays 0 in a slice. It shares offset 26 with pucDirFirstClusLo, so tools that know short
     entries alone see no cluster here. */
  UINT8 pucLDirFirstClusLo[2];
  UINT8 pucLDirName3[4];
} LFN_ENT_T;

/* ---- Disks, partitions, volumes -------------------------------------------- */

struct PDISK_T;
/* These tags must be known at file scope first: a struct tag that first appears in a parameter
   list is local to that prototype in C and would not match the later type. */
struct LDISK_T;
struct FILE_T;
struct FILE_STAT_T;
struct FILE_FIND_T;

/* The table a storage glue supplies. The calls receive the disk record and not a device number, so
   one table can serve several disks, with the state of the device found through pvPrivate. */
typedef struct STORAGE_DRIVER_T {
  INT (*init)(struct PDISK_T *pDisk);
  INT (*read)(struct PDISK_T *pDisk, UINT32 sector_no, INT number_of_sector, UINT8 *buff);
  INT (*write)(struct PDISK_T *pDisk, UINT32 sector_no, INT number_of_sector, UINT8 *buff, BOOL bIsBlockingWrite);
  INT (*ioctl)(struct PDISK_T *pDisk, INT control, VOID *param);
} STORAGE_DRIVER_T;

/* The first ten members follow the order of a 16-byte partition-table entry: eight single bytes,
   then two 32-bit values. What comes after them exists in memory only. */
typedef struct PARTITION_T {
  UINT8 ucState;
  UINT8 ucStartHead;
  /* In a partition table the low six bits are the sector, counted from 1, and the top two are bits
     9-8 of the cylinder. The same packing holds for ucEndSector. */
  UINT8 ucStartSector;
  UINT8 ucStartCylinder;
  UINT8 ucPartitionType;
  UINT8 ucEndHead;
  UINT8 ucEndSector;
  UINT8 ucEndCylinder;
  /* On disk this is relative: for a logical drive inside an extended partition it counts from the
     sector that holds its table, not from the start of the disk. */
  UINT32 uFirstSec;
  UINT32 uNumOfSecs;
  INT nSectorN;
  INT nHeadN;
  INT nCylinderN;
  UINT32 uPartRecSecN;
  UINT32 uStartSecN;
  UINT32 uTotalSecN;
  INT nErrorCode;
  /* A volume has no pointer back to its partition, so finding the partition of a volume means
     walking ptPartList for the entry whose ptLDisk matches. */
  struct LDISK_T *ptLDisk;
  struct PARTITION_T *ptNextPart;
} PARTITION_T;

typedef struct PDISK_T {
  /* FS_DISK_WRITE_PROTECT is bit 16, above the largest type code 0xC001, so it can be combined
     with a type: a protected NAND disk is 0x10008. Mask that bit out before comparing types. */
  INT nDiskType;
  CHAR szManufacture[32];
  CHAR szProduct[32];
  CHAR szSerialNo[64];
  INT nCylinderNum;
  INT nHeadNum;
  INT nSectorNum;
  /* Sector numbers are 32 bits wide here and in the driver calls, which reaches 2 TiB with
     512-byte sectors. */
  UINT32 uTotalSectorN;
  INT nSectorSize;
  UINT32 uDiskSize;
  INT nPartitionN;
  PARTITION_T *ptPartList;
  INT nPreferDriveNo;
  struct PDISK_T *ptSelf;
  STORAGE_DRIVER_T *ptDriver;
  struct PDISK_T *ptPDiskAllLink;
  /* Belongs to the storage glue; the NAND glue keeps its ndisk_t here. */
  VOID *pvPrivate;
  VOID *os_mutex;
  VOID *os_priv;
} PDISK_T;

/* Boot-sector values of a volume, widened into plain integers, followed by values derived from
   them. Keeping them decoded avoids unpacking misaligned little-endian bytes at every access. */
typedef struct {
  UINT32 uBpbBytesPerSec;
  UINT32 uBpbSecPerClus;
  UINT16 usBpbRsvdSecCnt;
  UINT8 ucBpbNumFATs;
  /* Zero on FAT32, whose root is an ordinary cluster chain. On FAT12/16 it fixes the size of the
     root: 512 entries x 32 bytes take 32 sectors of 512. */
  UINT16 usBpbRootEntCnt;
  /* The boot sector has a 16-bit and a 32-bit total, with one of them in use; a single 32-bit
     member can hold either. */
  UINT32 uBpbTotalSectors;
  UINT8 ucBpbMedia;
  UINT32 uBpbFatSize;
  UINT16 usBpbSecPerTrk;
  UINT16 usBpbNumHeads;
  UINT32 uBpbHiddSec;
  UINT32 uBsVolID;
  /* A FAT label has 11 characters; the twelfth byte leaves room for a terminator. */
  CHAR sBsVolLab[12];
  UINT32 uBpbRootClus;
  UINT16 usBpbFsInfo;
  /* End-of-chain values start at 0xFF8, 0xFFF8 or 0x0FFFFFF8 for FAT12, FAT16 and FAT32, so a
     chain walk needs a mark that fits the volume. */
  UINT32 uEndClusMark;
  UINT8 ucFatType;
  UINT32 uSecSzMask;
  UINT32 uBytesPerClus;
  UINT32 uLastSecNo;
  /* Data clusters are numbered from 2, so a volume with 1000 of them has 1001 as its highest
     number. */
  UINT32 uLastClusNo;
  UINT32 uFatSecStart;
  /* The data area follows the reserved sectors, the FAT copies and the fixed root. On FAT32 with
     32 reserved sectors and two FATs of 1000 it begins 2032 sectors into the volume. */
  UINT32 uDataSecStart;
  UINT32 uRootDirStartSec;
  UINT32 uFsInfoSecNo;
  UINT32 uFreeClusSearchIdx;
  UINT32 uTotalFreeClus;
  UINT8 pucFSInfo[512];
} FAT_INFO_T;

/* FAT control block of an open file. */
typedef struct {
  /* Eight characters, a dot, three characters and a terminator need 13 bytes. */
  CHAR szShortName[14];
  UINT8 ucDirAttrib;
  UINT8 ucDirNTRes;
  UINT8 ucDirCTimeTenth;
  UINT16 dirCtime;
  UINT16 usDirCDate;
  UINT16 usDirLDate;
  UINT16 usDirWTime;
  UINT16 usDirWDate;
  UINT32 uDirEntSecNo;
  INT nDirEntInSecOffset;
  /* The FAT12/16 root is a fixed run of sectors with no cluster chain, so it can neither be
     followed through the FAT nor grow. */
  BOOL bIsFat16Root;
  /* Test this against zero, not against TRUE: with only sector 2 of the buffer changed it holds 4. */
  BOOL bIsFileBuffDirty; /* non-zero: unwritten data; bit i marks sector i of the buffer */
  UINT8 *pucFileBuff;
  INT64 n64FileBuffMapPos;
  UINT32 uFileBuffSecNo;
  INT nFileBuffSecCnt;
  INT nClusCnt;
  UINT32 uFileBuffSize;
  /* Elements are 32-bit cluster numbers despite the byte-style prefix, so an index step is four
     bytes. */
  UINT32 *pucCCBuff;
  UINT32 uCCBuffSize;
  UINT32 uCCEntCnt;
  UINT32 uCCDoneFPos;
  /* A FAT chain links forward only, so moving back in a file means starting again from its first
     cluster. */
  UINT32 uFirstClusNo;
  UINT32 uLastClusNo;
  UINT32 uCurClusNo;
  INT64 n64FileSize;
  INT64 n64FilePos;
} FAT_FCB_T;

/* Dispatch table for work on an open file. It takes the FILE_T itself, so a handle must be turned
   into its descriptor before a call goes through here. */
typedef struct FILE_OP_T {
  INT (*fopen)(struct FILE_T *ptFile, CHAR *suFullName, CHAR *szAsciiName);
  INT (*fread)(struct FILE_T *ptFile, UINT8 *pucBuff, INT nBytes, INT *readCnt);
  INT (*fwrite)(struct FILE_T *ptFile, UINT8 *pucBuff, INT nBytes, INT *pnWriteCnt);
  INT (*fclose)(struct FILE_T *ptFile);
  INT (*fsizing)(struct FILE_T *ptFile, INT64 n64NewSize);
  INT64 (*fseek)(struct FILE_T *ptFile, INT64 n64Position);
  INT (*fget_stat)(struct FILE_T *ptFile, struct FILE_STAT_T *ptFileStat);
  INT (*fset_stat)(struct FILE_T *ptFile, struct FILE_STAT_T *ptFileStat);
  INT (*find_first)(struct FILE_T *ptFile, struct FILE_FIND_T *ptFindObj);
  INT (*find_next)(struct FILE_T *ptFile, struct FILE_FIND_T *ptFindObj);
  INT (*find_close)(struct FILE_T *ptFile, struct FILE_FIND_T *ptFindObj);
  INT (*fioctl)(struct FILE_T *ptFile, INT control, VOID *param);
} FILE_OP_T;

/* Dispatch table for work on names. No file need be open, so these take the volume, together with
   the UTF-16 and 8-bit forms of the name. */
typedef struct disk_op_S {
  INT (*delfile)(struct LDISK_T *ptLDisk, CHAR *suFileName, CHAR *szAsciiName);
  INT (*mkdir)(struct LDISK_T *ptLDisk, CHAR *suDirName, CHAR *szAsciiName);
  INT (*rmdir)(struct LDISK_T *ptLDisk, CHAR *suDirName, CHAR *szAsciiName);
  INT (*rename)
  (struct LDISK_T *ptLDisk, CHAR *suOldName, CHAR *szOldAsciiName, CHAR *suNewName, CHAR *szNewAsciiName,
   BOOL bIsDirectory);
  INT (*move)
  (struct LDISK_T *ptLDisk, CHAR *suOldName, CHAR *szOldAsciiName, CHAR *suNewName, CHAR *szNewAsciiName,
   BOOL bIsDirectory);
  INT (*volume_label)(struct LDISK_T *ptLDisk, CHAR *old_label, CHAR *new_label);
} DISK_OP_T;

typedef struct LDISK_T {
  PDISK_T *ptPDisk;
  INT nDriveNo;
  UINT8 ucFileSysType;
  BOOL bIsDiskRemoved;
  CHAR szVolLabel[16];
  UINT32 uDiskSize;
  UINT32 uFreeSpace;
  FAT_INFO_T tFatInfo;
  struct disk_op_S *ptDiskOP;
  FILE_OP_T *ptFileOP;
  struct FILE_T *ptFileList;
  struct LDISK_T *ptLinkForAllLDisk;
  VOID *os_mutex;
  VOID *os_priv;
} LDISK_T;

/* ---- Open files, status, search -------------------------------------------- */

typedef struct FILE_T {
  CHAR szFnameAscii[257];
  /* Open flags and state bits share this word: a file opened for reading with access granted holds
     0x00010001. FS_OPEN_IGNORE_READONLY lies at bit 24, above the state bits, so a plain 16-bit
     mask does not separate the two groups. */
  UINT32 uFlag;
  LDISK_T *ptLDisk;
  FAT_FCB_T tFatFcb;
  FILE_OP_T *ptFileOP;
  /* Two separate links let one file stand in two lists at once; removing a file has to take it out
     of both. */
  struct FILE_T *ptFileAllLink;
  struct FILE_T *ptFileDiskLink;
} FILE_T;

typedef struct FILE_STAT_T {
  UINT32 uFlag;
  UINT8 ucAttrib;
  UINT8 ucDirNTRes;
  UINT8 ucCTimeMs;
  UINT8 ucCTimeSec;
  UINT8 ucCTimeMin;
  UINT8 ucCTimeHour;
  UINT8 ucCDateDay;
  UINT8 ucCDateMonth;
  /* One byte cannot hold a full year, so this is an offset; FAT itself counts from 1980. */
  UINT8 ucCDateYear;
  UINT8 ucLDateDay;
  UINT8 ucLDateMonth;
  UINT8 ucLDateYear;
  UINT8 ucWTimeSec;
  UINT8 ucWTimeMin;
  UINT8 ucWTimeHour;
  UINT8 ucWDateDay;
  UINT8 ucWDateMonth;
  UINT8 ucWDateYear;
  UINT32 uDev;
  UINT32 uUnique;
  INT64 n64FilePos;
  INT64 n64FileSize;
} FILE_STAT_T;

/* Order of search results (one byte). */
typedef UINT8 FILE_SORTING_T;
#define NO_SORTING 0
#define NAME_INCREASING 1
#define NAME_DECREASING 2
#define CDATE_INCREASING 3
#define CDATE_DECREASING 4
#define MDATE_INCREASING 5
#define MDATE_DECREASING 6
#define SIZE_INCREASING 7
#define SIZE_DECREASING 8

/* Carries the whole state of a search between calls, so the same object goes to fsFindFirst,
   fsFindNext and fsFindClose. It holds an open handle as well as the current result. */
typedef struct FILE_FIND_T {
  INT hFile;
  /* The size is in bytes: 516 bytes are 258 UTF-16 units, enough for the 255 characters of a long
     name and its terminator. */
  CHAR suLongName[516];
  CHAR szShortName[14];
  UINT8 ucAttrib;
  UINT8 ucCTimeMS;
  UINT8 ucCTimeSec;
  UINT8 ucCTimeMin;
  UINT8 ucCTimeHour;
  UINT8 ucCDateDay;
  UINT8 ucCDateMonth;
  UINT8 ucCDateYear;
  UINT8 ucLDateDay;
  UINT8 ucLDateMonth;
  UINT8 ucLDateYear;
  UINT8 ucWTimeSec;
  UINT8 ucWTimeMin;
  UINT8 ucWTimeHour;
  UINT8 ucWDateDay;
  UINT8 ucWDateMonth;
  UINT8 ucWDateYear;
  INT64 n64FileSize;
  CHAR *suPattern[8];
  BOOL bIsPatternExcludeDir;
  FILE_SORTING_T eFileSorting;
  BOOL bIsDirFirst;
  BOOL bIsAllDirSearched;
  BOOL bHasSearchPattern;
  INT nCandidatePos;
  INT nLastChoicePos;
  struct FILE_FIND_T *ptCandidate;
  struct FILE_FIND_T *ptLastChoice;
} FILE_FIND_T;

/* These are function types, not pointer types, which is why the install calls take FS_MOUNT_CB_T *
   and the like. */
typedef void(FS_MOUNT_CB_T)(LDISK_T *ptLDisk);
typedef void(FS_UNMOUNT_CB_T)(LDISK_T *ptLDisk);
typedef void(FS_DEL_CB_T)(PDISK_T *ptPDisk, UINT32 uStartSecNo, INT nSecCnt);

/* ---- Library state ---------------------------------------------------------- */

extern BOOL _fs_bIsFileSystemInited;
extern BOOL _fs_bLockFileSystem;

INT fsInitFileSystem(void);
INT fsCloseFileSystem(void);

/* ---- Files by handle --------------------------------------------------------- */

INT fsOpenFile(CHAR *suFileName, CHAR *szAsciiName, UINT32 uFlag);
INT fsCloseFile(INT hFile);
/* The return value is a status and the amount read comes through pnReadCnt, so a short read near
   the end of the file shows up in the count. */
INT fsReadFile(INT hFile, UINT8 *pucPtr, INT nBytes, INT *pnReadCnt);
INT fsWriteFile(INT hFile, UINT8 *pucBuff, INT nBytes, INT *pnWriteCnt);
/* Test the result as a 64-bit value. ZEBAPI_RESULT_IS_ERROR narrows to INT, where the valid
   position 0x80000000 would look negative. */
INT64 fsFileSeek(INT hFile, INT64 n64Offset, INT16 usWhence);
BOOL fsIsEOF(INT hFile);
INT fsGetFilePosition(INT hFile, UINT32 *puPos);
/* INT64 because a FAT file can exceed what an INT holds: 3 GiB would come out negative. */
INT64 fsGetFileSize(INT hFile);
FILE_T *fsHandleToDescriptor(INT hFile);
INT fsDescriptorToHandle(FILE_T *ptFile);
BOOL fsIsFileOpened(CHAR *suFileName);

/* ---- Status ------------------------------------------------------------------- */

INT fsGetFileStatus(INT hFile, CHAR *suFileName, CHAR *szAsciiName, FILE_STAT_T *ptFileStat);
INT fsSetFileStatus(INT hFile, CHAR *suFileName, CHAR *szAsciiName, FILE_STAT_T *ptFileStat);
INT fsSetFileAttribute(INT hFile, CHAR *suFileName, CHAR *szAsciiName, UINT8 ucAttrib, FILE_STAT_T *ptFileStat);
INT fsSetFileTime(INT hFile, CHAR *suFileName, CHAR *szAsciiName, UINT8 ucYear, UINT8 ucMonth, UINT8 ucDay,
                  UINT8 ucHour, UINT8 unMin, UINT8 ucSec);
INT fsSetFileSize(INT hFile, CHAR *suFileName, CHAR *szAsciiName, INT64 n64NewSize);

/* ---- Names ---------------------------------------------------------------------- */

INT fsDeleteFile(CHAR *suFileName, CHAR *szAsciiName);
INT fsMakeDirectory(CHAR *suDirName, CHAR *szAsciiName);
INT fsRemoveDirectory(CHAR *suDirName, CHAR *szAsciiName);
INT fsDeleteDirTree(CHAR *suDirName, CHAR *szAsciiName);
INT fsRenameFile(CHAR *suOldName, CHAR *szOldAsciiName, CHAR *suNewName, CHAR *szNewAsciiName, BOOL bIsDirectory);
INT fsMoveFile(CHAR *suSrcName, CHAR *szSrcAsciiName, CHAR *suDstName, CHAR *szDstAsciiName, INT bIsDirectory);
INT fsCopyFile(CHAR *suSrcName, CHAR *szSrcAsciiName, CHAR *suDstName, CHAR *szDstAsciiName);
INT fsMergeFile(CHAR *suFileNameA, CHAR *szAsciiNameA, CHAR *suFileNameB, CHAR *szAsciiNameB);
INT fsFindFirst(CHAR *suDirName, CHAR *szAsciiName, FILE_FIND_T *ptFindObj);
INT fsFindNext(FILE_FIND_T *ptFindObj);
INT fsFindClose(FILE_FIND_T *ptFindObj);
INT fsGetDirectoryInfo(CHAR *suDirName, CHAR *szAsciiName, INT *pnFileCnt, INT *pnDirCnt, UINT64 *u64TotalSize,
                       BOOL bSearchSubDir);
INT fsGetDirectoryInfo2(CHAR *suDirName, CHAR *szAsciiName, CHAR **suPattern, INT *pnFileCnt, INT *pnDirCnt,
                        UINT64 *u64TotalSize, BOOL bSearchSubDir);

/* ---- Drives ---------------------------------------------------------------------- */

INT fsDiskFreeSpace(INT nDriveNo, UINT32 *puBlockSize, UINT32 *puFreeSize, UINT32 *puDiskSize);
INT fsSetVolumeLabel(INT nDriveNo, CHAR *szLabel, INT nLen);
INT fsGetVolumeLabel(INT nDriveNo, CHAR *szLabel, INT nLen);
INT fsGetLDiskVolID(INT nDriveNo, UINT32 *uVolID);

/* ---- Disks, letters, callbacks --------------------------------------------------- */

INT fsPhysicalDiskConnected(PDISK_T *ptPDisk);
INT fsUnmountPhysicalDisk(PDISK_T *ptPDisk);
/* The library may free the disk record in this call, so a glue must not free or use its pointer
   afterwards without checking, as the NAND glue's unmount does. */
INT fsPhysicalDiskDisconnected(PDISK_T *ptPDisk);
INT fs_last_drive_no(void);
VOID *fsCheckDriverPointer(VOID *pvDrive);
/* Names the disk by type, instance and partition instead of by record. For NAND the instance is
   the chip number, which keeps two chips of the same type apart. */
INT fsAssignDriveNumber(INT nDriveNo, INT disk_type, INT instance, INT partition);
void fsInstallDiskMountCallBack(FS_MOUNT_CB_T *cb_func);
void fsInstallDiskUnmountCallBack(FS_UNMOUNT_CB_T *cb_func);
PDISK_T *fsGetFullDiskInfomation(void);
void fsReleaseDiskInformation(PDISK_T *ptPDiskList);
void fsInstallFileDelCallBack(FS_DEL_CB_T *cb_func);

/* ---- Sector I/O ------------------------------------------------------------------ */

extern UINT32 _fsIocCacheHit;
extern UINT32 _fsIocCacheMiss;
extern UINT32 _fsIocDirectWrite;
extern UINT32 _fsIocDirectRead;

/* The buffer must hold nCount whole sectors: 8 sectors of 512 bytes need 4096 bytes. */
INT fsIORead(PDISK_T *ptPDisk, UINT32 uStartSecNo, INT nCount, UINT8 *pucInBuff);
INT fsIOWrite(PDISK_T *ptPDisk, UINT32 uStartSecNo, INT nCount, UINT8 *pucOutBuff);
INT fsFlushIOCache(void);
void fsInstallIoWriteCallBack(VOID *cb_func);
void fsDiskWriteComplete(UINT8 *pucBuff);
UINT8 *fsAllocateSector(void);
INT fsFreeSector(UINT8 *pucSecAddr);

/* ---- String and path functions ---------------------------------------------------- */

INT fsUnicodeStrLen(VOID *pvUniStr);
INT fsUnicodeCopyStr(VOID *pvDst, VOID *pvSrc);
INT fsUnicodeStrCat(VOID *pvDst, VOID *pvSrc);
INT fsUnicodeToAscii(VOID *pvUniStr, VOID *pvAscii, BOOL bIsNullTerm);
INT fsAsciiToUnicode(VOID *pvAscii, VOID *pvUniStr, BOOL bIsNullTerm);
void fsAsciiToUpperCase(VOID *pvStr);
void fsUnicodeToUpperCase(VOID *pvUniStr);
void fsUnicodeToLowerCase(VOID *pvUniStr);
CHAR fsToUpperCase(CHAR chr);
INT fsAsciiNonCaseCompare(VOID *pvStr1, VOID *pvStr2);
INT fsUnicodeNonCaseCompare(VOID *pvUniStr1, VOID *pvUniStr2);
void fsGetAsciiFileName(VOID *pvPath, VOID *pvAscii);
CHAR *fsFindLastSlash(CHAR *suPath);
INT fsTruncatePath(CHAR *suPath, CHAR *suToken);
INT fsUnicodeWildCardCompare(CHAR *suName, CHAR *suPattern);
CHAR *fsDebugUniStr(CHAR *suStr);
void fsDumpBufferHex(UINT8 *pucBuff, INT nSize);

/* ---- Format (link zebfat_format or zebfat_format_nombr) and scan ----------- */

INT fsFormatFlashMemoryCard(PDISK_T *ptPDisk);
INT fs_fat_format_partition(PDISK_T *ptPDisk, PARTITION_T *ptPartition, INT nType);
INT fsCreateDiskPartition(PDISK_T *ptPDisk, UINT32 *puSizeList, INT nCount);
INT fsTwoPartAndFormatAll(PDISK_T *ptPDisk, INT firstPartSize, INT secondPartSize);
INT fsFormatFixedDrive(INT nDriveNo);
INT fsFormatDisk(INT disk_type, INT nand_part);
INT fsSetReservedArea(UINT32 uStartSecter); /* partition-table variant only */
INT fsScanDisk(INT nDriveNo);

K5T40_EXTERN_C_END

#endif /* ZEBFAT_H */
