// UmasDiskGlue: the SCSI glue. Brings each LUN of a device up (INQUIRY,
// TEST UNIT READY, REQUEST SENSE, READ CAPACITY), shows it to the FAT
// library as a physical disk, and reads and writes its sectors with READ(10)
// and WRITE(10).
//
// What a device reports is bounded before it sizes anything: only units of
// 512-byte blocks become disks (the library and its buffers work in 512-byte
// sectors), a last block of 0xFFFFFFFF counts as the most READ(10) can
// reach, and every answer is read from a buffer cleared before the command.

#include <stdlib.h>
#include <string.h>

#include "syslib.h"
#include "umas_internal.h"

extern "C" {
UINT32 _umas_data_count;
UINT32 _umas_error_count;
UINT32 _umas_time_mark;
}

namespace {

constexpr UINT32 kDataBufferSize = 256;
constexpr UINT32 kSectorSize = 512;
constexpr int kSectorTries = 11;
constexpr INT kSectorsPerCommand = 128;  // 64 KB
constexpr int kUnitAttentionTries = 3;
constexpr UINT8 kUnitAttention = 0x06;

// The 18 sense bytes a removed device answers with: not ready, 04/03.
constexpr UINT8 usb_stor_sense_notready[18] = {0x70, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00,
                                               0x00, 0x00, 0x00, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00};

INT umas_disk_init(PDISK_T*) { return 0; }
INT umas_disk_ioctl(PDISK_T*, INT, VOID*) { return 0; }

STORAGE_DRIVER_T _UsbDiskDriver = {umas_disk_init, umas_disk_read, umas_disk_write, umas_disk_ioctl};

UINT32 get_be32(const UINT8* p) { return (UINT32)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Prepares the device's command block for a helper command on 'lun' with
// the device's own data buffer, cleared.
SCSI_CMD_T* helper_command(UMAS_DATA_T* umas, UINT8 lun, UINT8 op, UINT8 cmd_len, UINT32 length) {
  SCSI_CMD_T* srb = umas->srb;
  memset(srb->cmnd, 0, sizeof srb->cmnd);
  srb->cmnd[0] = op;
  srb->cmnd[1] = (UINT8)(lun << 5);
  srb->cmd_len = cmd_len;
  srb->lun = lun;
  srb->target = 0;
  srb->use_sg = 0;
  srb->sc_data_direction = UMAS_DIR_IN;
  srb->request_bufflen = length;
  memset(srb->request_buff, 0, kDataBufferSize);
  return srb;
}

INT test_unit_ready(UMAS_DATA_T* umas, UINT8 lun) {
  SCSI_CMD_T* srb = helper_command(umas, lun, kTestUnitReady, 6, 0);
  srb->sense_buffer[0] = 0;
  srb->sense_buffer[2] = 0;
  return run_scsi_command(srb, umas);
}

INT request_sense(UMAS_DATA_T* umas, UINT8 lun) {
  SCSI_CMD_T* srb = helper_command(umas, lun, kRequestSense, 12, 18);
  srb->cmnd[4] = 18;
  return run_scsi_command(srb, umas);
}

INT read_capacity(UMAS_DATA_T* umas, UINT8 lun) {
  SCSI_CMD_T* srb = helper_command(umas, lun, kReadCapacity, 9, 8);
  srb->sense_buffer[0] = 0;
  srb->sense_buffer[2] = 0;
  return run_scsi_command(srb, umas);
}

INT inquiry(UMAS_DATA_T* umas, UINT8 lun) {
  SCSI_CMD_T* srb = helper_command(umas, lun, kInquiry, 6, 128);
  srb->cmnd[4] = 128;
  return run_scsi_command(srb, umas);
}

VOID print_sense_answer(const UINT8* answer) {
  if (answer[16] != 0 || answer[17] != 0)
    sysprintf("REQUEST_SENSE - attention %02x %02x\n", answer[16], answer[17]);
  else
    sysprintf("REQUEST_SENSE - no sense\n");
}

// Fills a LUN's disk from the READ CAPACITY answer in the device's buffer;
// false when the unit's block size is not 512 bytes.
bool fill_capacity(PDISK_T* disk, const UINT8* answer, UMAS_DRIVE_T* drive) {
  const UINT32 last = get_be32(answer);
  const UINT32 block = get_be32(answer + 4);
  if (block != kSectorSize) {
    sysprintf("USB disk block size %d not supported!\n", (int)block);
    return false;
  }
  disk->nDiskType = FS_DISK_USB;
  disk->uTotalSectorN = last == 0xFFFFFFFFu ? last : last + 1;
  disk->nSectorSize = (INT)block;
  disk->uDiskSize = (UINT32)disk->nSectorSize * (disk->uTotalSectorN >> 10);
  disk->nPreferDriveNo = drive->lun_no + drive->umas->prefer_drive_no;
  disk->pvPrivate = drive;
  disk->ptDriver = &_UsbDiskDriver;
  return true;
}

VOID connect_disk(UMAS_DRIVE_T* drive, PDISK_T* disk) {
  sysprintf("USB disk found: size=%d MB, uTotalSectorN=%d\n", (int)(disk->uDiskSize / 1024),
            (int)disk->uTotalSectorN);
  drive->client = disk;
  fsPhysicalDiskConnected(disk);
}

// Copies 'size' bytes of the INQUIRY answer at 'from' as a terminated name.
VOID copy_name(CHAR* to, const UINT8* from, int size) {
  memcpy(to, from, (size_t)size);
  to[size] = 0;
}

// TEST UNIT READY with up to three tries while the unit reports a unit
// attention; true when the unit is ready.
bool unit_ready(UMAS_DATA_T* umas, UINT8 lun) {
  for (int attempt = 1;; ++attempt) {
    const INT result = test_unit_ready(umas, lun);
    if (result == 0 && umas->srb->result == 0) return true;
    if (result < 0 || (umas->srb->sense_buffer[2] & 0x0F) != kUnitAttention) {
      sysprintf("TEST_UNIT_READY not UNIT_ATTENTION!\n");
      return false;
    }
    if (attempt == kUnitAttentionTries) return false;
    umas_wait_ticks(10);
  }
}

// Brings one LUN up; its disk is connected or freed.
VOID bring_up_lun(UMAS_DATA_T* umas, UMAS_DRIVE_T* drive, PDISK_T* disk) {
  const UINT8 lun = drive->lun_no;
  const UINT8* answer = umas->srb->request_buff;
  sysprintf("INQUIRY ==>\n");
  if (inquiry(umas, lun) != 0) {
    sysprintf("INQUIRY - command failed!\n");
  } else {
    copy_name(disk->szManufacture, answer + 8, 8);
    copy_name(disk->szProduct, answer + 16, 16);
    disk->szSerialNo[0] = 0;
    sysprintf("Manufacture: %s\n", disk->szManufacture);
    sysprintf("Product: %s\n", disk->szProduct);
    sysprintf("Serail number: %s\n", disk->szSerialNo);
  }

  sysprintf("TEST UNIT READY ==>\n");
  if (!unit_ready(umas, lun)) {
    free(disk);
    return;
  }

  sysprintf("REQUEST SENSE ==>\n");
  if (request_sense(umas, lun) != 0)
    sysprintf("REQUEST_SENSE failed!\n");
  else
    print_sense_answer(answer);

  sysprintf("READ CAPACITY ==>\n");
  if (read_capacity(umas, lun) != 0) {
    sysprintf("READ_CAPACITY failed!\n");
    free(disk);
    return;
  }
  if (!fill_capacity(disk, answer, drive)) {
    free(disk);
    return;
  }
  connect_disk(drive, disk);
}

// One READ(10) or WRITE(10) of 'count' sectors of the caller's buffer,
// tried up to 11 times.
INT transfer_piece(PDISK_T* pDisk, UINT32 sector_no, INT count, UINT8* buff, bool write) {
  UMAS_DRIVE_T* drive = (UMAS_DRIVE_T*)pDisk->pvPrivate;
  UMAS_DATA_T* umas = drive->umas;
  SCSI_CMD_T* srb = umas->srb;
  UINT8* own_buffer = srb->request_buff;
  const UINT32 own_length = srb->request_bufflen;
  for (int attempt = 1; attempt <= kSectorTries; ++attempt) {
    memset(srb->cmnd, 0, sizeof srb->cmnd);
    srb->cmnd[0] = write ? kWrite10 : kRead10;
    srb->cmnd[1] = (UINT8)(drive->lun_no << 5);
    srb->cmnd[2] = (UINT8)(sector_no >> 24);
    srb->cmnd[3] = (UINT8)(sector_no >> 16);
    srb->cmnd[4] = (UINT8)(sector_no >> 8);
    srb->cmnd[5] = (UINT8)sector_no;
    srb->cmnd[7] = (UINT8)(count >> 8);
    srb->cmnd[8] = (UINT8)count;
    srb->cmd_len = 10;
    srb->lun = drive->lun_no;
    srb->target = 0;
    srb->use_sg = 0;
    srb->sc_data_direction = write ? UMAS_DIR_OUT : UMAS_DIR_IN;
    srb->request_bufflen = (UINT32)count * (UINT32)pDisk->nSectorSize;
    srb->request_buff = (UINT8*)SYS_UNCACHED(buff);
    const INT result = run_scsi_command(srb, umas);
    srb->request_buff = own_buffer;
    srb->request_bufflen = own_length;
    if (result == 0) {
      _umas_data_count += (UINT32)count;
      return 0;
    }
    ++_umas_error_count;
  }
  sysprintf("%s - %x failed at sector %d (%d)\n", write ? "umas_disk_write" : "umas_disk_read",
            (unsigned)(UINTPTR)pDisk, (int)sector_no, count);
  return FAT_ERR_DISK_IO;
}

// A transfer in pieces of at most kSectorsPerCommand: a READ(10) counts
// blocks in 16 bits, and one piece must cross even a full-speed bus well
// within the 500-tick wait of a bulk transfer.
INT transfer_sectors(PDISK_T* pDisk, UINT32 sector_no, INT count, UINT8* buff, bool write) {
  if (sector_no >= pDisk->uTotalSectorN && (write || pDisk->uTotalSectorN != 0)) {
    sysprintf("%s - exceed disk size! (%d/%d)\n", write ? "umas_disk_write" : "umas_disk_read", (int)sector_no,
              (int)pDisk->uTotalSectorN);
    return -1;
  }
  while (count > 0) {
    const INT piece = count < kSectorsPerCommand ? count : kSectorsPerCommand;
    const INT result = transfer_piece(pDisk, sector_no, piece, buff, write);
    if (result != 0) return result;
    sector_no += (UINT32)piece;
    buff += (UINT32)piece * (UINT32)pDisk->nSectorSize;
    count -= piece;
  }
  return 0;
}

}  // namespace

extern "C" {

INT UMAS_InitUsbDiskDriver(VOID) { return 0; }

INT run_scsi_command(SCSI_CMD_T* srb, UMAS_DATA_T* umas) {
  if (srb->sc_data_direction == UMAS_DIR_NONE) {
    sysprintf("run_scsi_command - UNKNOWN data direction\n");
    srb->result = UMAS_RESULT_ERROR;
    return -1;
  }
  if (srb->lun > umas->max_lun) {
    sysprintf("run_scsi_command - Bad LUN (%d/%d)\n", (int)srb->target, (int)srb->lun);
    srb->result = UMAS_RESULT_BAD_TARGET;
    return -1;
  }
  if (srb->cmnd[0] == kStartStop && (umas->flags & UMAS_FL_START_STOP)) {
    sysprintf("run_scsi_command - Skipping START_STOP command\n");
    srb->result = UMAS_RESULT_GOOD;
    return -1;
  }
  if (umas->pusb_dev != nullptr) {
    umas->proto_handler(srb, umas);
  } else {
    sysprintf("run_scsi_command - Request is for removed device\n");
    if (srb->cmnd[0] == kRequestSense) {
      UINT8* to = srb->request_buff;
      UINT32 room = srb->request_bufflen;
      if (srb->use_sg != 0) {
        const SCATTER_LIST_T* sg = (const SCATTER_LIST_T*)srb->request_buff;
        to = sg[0].address;
        room = sg[0].length;
      }
      memcpy(to, usb_stor_sense_notready, room < sizeof usb_stor_sense_notready ? room : sizeof usb_stor_sense_notready);
      srb->result = UMAS_RESULT_GOOD;
    } else {
      memcpy(srb->sense_buffer, usb_stor_sense_notready, sizeof usb_stor_sense_notready);
      srb->result = UMAS_RESULT_CHECK_CONDITION;
    }
  }
  if (srb->result == UMAS_RESULT_ABORTED) sysprintf("run_scsi_command - scsi command aborted\n");
  return srb->result;
}

INT try_test_unit_ready(UMAS_DATA_T* umas) {
  for (int i = 0; i < 10; ++i)
    if (test_unit_ready(umas, 0) == 0) return 0;
  return -1;
}

INT UMAS_InitUmasDevice(UMAS_DATA_T* umas) {
  SCSI_CMD_T* srb = umas->srb;
  USB_free(srb->request_buff);
  memset(srb, 0, sizeof *srb);
  srb->umas = umas;
  srb->request_buff = (UINT8*)USB_malloc(kDataBufferSize, 4);
  if (srb->request_buff == nullptr) {
    sysprintf("UMAS_InitUmasDevice - Out of memory\n");
    return -1;
  }
  memset(srb->request_buff, 0, kDataBufferSize);
  srb->request_bufflen = kDataBufferSize;
  umas->prefer_drive_no = fs_last_drive_no();

  for (int lun = umas->max_lun; lun >= 0; --lun) {
    sysprintf("\n\n\n******* Read lun %d ******\n\n", lun);
    UMAS_DRIVE_T* drive = (UMAS_DRIVE_T*)calloc(1, sizeof(UMAS_DRIVE_T));
    if (drive == nullptr) break;
    drive->umas = umas;
    drive->lun_no = (UINT8)lun;
    drive->next = umas->drive_list;
    umas->drive_list = drive;
    PDISK_T* disk = (PDISK_T*)calloc(1, sizeof(PDISK_T));
    if (disk == nullptr) break;
    bring_up_lun(umas, drive, disk);
  }
  return 0;
}

VOID UMAS_ScanDeviceLun(UMAS_DATA_T* umas) {
  const UINT8* answer = umas->srb->request_buff;
  for (UMAS_DRIVE_T* drive = umas->drive_list; drive != nullptr; drive = drive->next) {
    if (drive->client != nullptr) continue;
    const UINT8 lun = drive->lun_no;
    if (test_unit_ready(umas, lun) != 0) continue;
    if (request_sense(umas, lun) != 0) {
      sysprintf("REQUEST_SENSE failed!\n");
      continue;
    }
    print_sense_answer(answer);
    sysprintf("*************************\n* READ CAPACITY         *\n*************************\n");
    if (read_capacity(umas, lun) != 0) {
      sysprintf("READ_CAPACITY failed!\n");
      continue;
    }
    PDISK_T* disk = (PDISK_T*)calloc(1, sizeof(PDISK_T));
    if (disk == nullptr) return;
    if (!fill_capacity(disk, answer, drive)) {
      free(disk);
      continue;
    }
    connect_disk(drive, disk);
  }
}

INT umas_disk_read(PDISK_T* pDisk, UINT32 sector_no, INT number_of_sector, UINT8* buff) {
  return transfer_sectors(pDisk, sector_no, number_of_sector, buff, false);
}

INT umas_disk_write(PDISK_T* pDisk, UINT32 sector_no, INT number_of_sector, UINT8* buff, BOOL) {
  return transfer_sectors(pDisk, sector_no, number_of_sector, buff, true);
}

}  // extern "C"
