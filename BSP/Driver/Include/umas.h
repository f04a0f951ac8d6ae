/*
 * UMAS: the USB host mass-storage class driver of the K5T40 board-support
 * package.
 *
 * It registers with the USB host core (usb_host.h), takes every interface of
 * class 8 with subclass 1..6 and transport Control/Bulk/Interrupt,
 * Control/Bulk or Bulk-only, runs SCSI command blocks over the transport with
 * automatic REQUEST SENSE, and shows each logical unit (LUN) to the FAT
 * library as a physical disk of type FS_DISK_USB. When a device goes, its
 * disks are taken back from the library.
 *
 * Modules: transports (UmasXport), command and sense texts (UmasTrace),
 * registration and probe (UmasCore), SCSI disk glue (UmasDiskGlue) and the
 * command-set adapters (UmasCmdSet).
 *
 * Valid C99 and C++.
 */
#ifndef UMAS_H
#define UMAS_H

#include "k5t40_base.h"
#include "usb_host.h"
#include "zebfat.h"

K5T40_EXTERN_C_BEGIN

/* ---- Values ----------------------------------------------------------------- */

/* Interface subclasses (command sets). */
#define UMAS_SC_RBC 0x01
#define UMAS_SC_8020 0x02
#define UMAS_SC_QIC 0x03
#define UMAS_SC_UFI 0x04
#define UMAS_SC_8070 0x05
#define UMAS_SC_SCSI 0x06

/* Interface protocols (transports). */
#define UMAS_PR_CBI 0x00
#define UMAS_PR_CB 0x01
#define UMAS_PR_BULK 0x50

/* Device flags. */
#define UMAS_FL_SINGLE_LUN 0x01   /* one LUN whatever the transport says */
#define UMAS_FL_MODE_XLATE 0x02   /* READ(6)/WRITE(6) sent as READ(10)/WRITE(10) */
#define UMAS_FL_START_STOP 0x04   /* START STOP UNIT is not sent */
#define UMAS_FL_MULTI_TARGET 0x20 /* target in bits 4-7 of the LUN byte, no reset after a failed auto-sense */

/* Data directions of a command block. */
#define UMAS_DIR_NONE 0
#define UMAS_DIR_OUT 1 /* to the device */
#define UMAS_DIR_IN 2  /* from the device */

/* Status of one transfer of data. */
#define UMAS_XFER_GOOD 0
#define UMAS_XFER_SHORT 1
#define UMAS_XFER_FAILED 2
#define UMAS_XFER_ABORTED 3

/* Status of a whole command over the transport. */
#define UMAS_TRANSPORT_GOOD 0
#define UMAS_TRANSPORT_FAILED 1 /* the device reports the command failed */
#define UMAS_TRANSPORT_ERROR 2
#define UMAS_TRANSPORT_ABORTED 3

/* Results of the class resets. */
#define UMAS_RESET_SUCCESS 0x2002
#define UMAS_RESET_FAILED 0x2003

/* Command results in SCSI_CMD_T.result. */
#define UMAS_RESULT_GOOD 0
#define UMAS_RESULT_CHECK_CONDITION 2 /* sense data in sense_buffer */
#define UMAS_RESULT_BAD_TARGET 0x40000
#define UMAS_RESULT_ABORTED 0x50000
#define UMAS_RESULT_ERROR 0x70000

/* ---- Records ------------------------------------------------------------------ */

struct UMAS_DATA_T;
struct SCSI_CMD_T;

typedef INT (*UMAS_TRANSPORT_T)(struct SCSI_CMD_T *srb, struct UMAS_DATA_T *umas);
typedef INT (*UMAS_RESET_T)(struct UMAS_DATA_T *umas);
typedef VOID (*UMAS_PROTOCOL_T)(struct SCSI_CMD_T *srb, struct UMAS_DATA_T *umas);
typedef INT (*UMAS_INIT_T)(struct UMAS_DATA_T *umas);
typedef VOID (*UMAS_DESTRUCTOR_T)(VOID *extra);
typedef VOID (*UMAS_CALLBACK_T)(struct UMAS_DATA_T *umas);

/* One entry of a scatter list (a command block with use_sg entries). */
typedef struct {
  UINT8 *address;
  UINT32 length;
} SCATTER_LIST_T;

/* A row of the table beside the device-id table: how a matched interface is
   driven. */
typedef struct {
  const CHAR *vendorName;
  const CHAR *productName;
  UINT8 useProtocol;  /* subclass */
  UINT8 useTransport; /* protocol */
  UMAS_INIT_T initFunction;
  UINT32 flags;
} UMAS_UUDEV_T;

/* One command block. */
typedef struct SCSI_CMD_T {
  struct UMAS_DATA_T *umas;
  UINT32 serial_number; /* the Bulk-only tag */
  UINT32 target;
  UINT32 lun;
  UINT32 channel;
  UINT8 cmd_len;
  UINT8 old_cmd_len;
  UINT8 sc_data_direction;
  UINT8 sc_old_data_direction;
  UINT8 cmnd[12];
  UINT32 request_bufflen;
  UINT8 *request_buff; /* the data, or a SCATTER_LIST_T array when use_sg */
  UINT8 data_cmnd[12];
  UINT16 old_use_sg;
  UINT16 use_sg;
  UINT16 sglist_len;
  UINT32 bufflen;
  VOID *buffer;
  UINT32 transfersize;
  VOID *request;
  UINT8 sense_buffer[64];
  INT result;
} SCSI_CMD_T;

/* A LUN of a device; 'client' is its FAT disk once connected. */
typedef struct UMAS_DRIVE_T {
  struct UMAS_DATA_T *umas;
  UINT8 lun_no;
  PDISK_T *client;
  struct UMAS_DRIVE_T *next;
} UMAS_DRIVE_T;

/* One device. */
typedef struct UMAS_DATA_T {
  struct UMAS_DATA_T *next;
  USB_DEV_T *pusb_dev; /* null while disconnected */
  UINT32 flags;
  CHAR vendor[256];
  CHAR product[256];
  CHAR serial[256];
  const CHAR *transport_name;
  const CHAR *protocol_name;
  UINT8 subclass;
  UINT8 protocol;
  UINT8 max_lun; /* highest LUN */
  UINT8 ifnum;
  UINT8 ep_in;
  UINT8 ep_out;
  USB_EP_DESC_T *ep_int;
  UMAS_TRANSPORT_T transport;
  UMAS_RESET_T transport_reset;
  UMAS_PROTOCOL_T proto_handler;
  UINT32 guid[3];
  SCSI_CMD_T *srb;
  INT ip_wanted; /* 1 while a CBI interrupt is awaited */
  URB_T *current_urb;
  URB_T *irq_urb;
  UINT8 *irqbuf;
  UINT8 irqdata[2];
  const UMAS_UUDEV_T *unusual_dev;
  VOID *extra;
  UMAS_DESTRUCTOR_T extra_destructor;
  INT prefer_drive_no;
  UMAS_DRIVE_T *drive_list;
} UMAS_DATA_T;

/* ---- Core: registration, probe, devices ------------------------------------------ */

INT UMAS_InitUmasCore(VOID);
VOID UMAS_RemoveUmasCore(VOID);
VOID UMAS_ScanAllDevice(VOID);
/* Called with the device record after a device is brought up, and before it
   is taken down. */
VOID umass_register_connect(UMAS_CALLBACK_T callback);
VOID umass_register_disconnect(UMAS_CALLBACK_T callback);
/* The USB host core's callbacks. */
VOID *storage_probe(USB_DEV_T *dev, UINT32 ifnum, const USB_DEV_ID_T *id);
VOID storage_disconnect(USB_DEV_T *dev, VOID *ptr);

/* ---- Transports ------------------------------------------------------------------- */

VOID UMAS_InvokeTransport(SCSI_CMD_T *srb, UMAS_DATA_T *umas);
INT UMAS_BulkTransport(SCSI_CMD_T *srb, UMAS_DATA_T *umas);
INT UMAS_CbTransport(SCSI_CMD_T *srb, UMAS_DATA_T *umas);
INT UMAS_CbiTransport(SCSI_CMD_T *srb, UMAS_DATA_T *umas);
INT UMAS_BulkReset(UMAS_DATA_T *umas);
INT UMAS_CbReset(UMAS_DATA_T *umas);
INT UMAS_BulkMaxLun(UMAS_DATA_T *umas);
VOID UMAS_CbiIrq(URB_T *urb);

/* ---- Command sets ------------------------------------------------------------------ */

VOID UMAS_TransparentScsiCommand(SCSI_CMD_T *srb, UMAS_DATA_T *umas);
VOID UMAS_AtapiCommand(SCSI_CMD_T *srb, UMAS_DATA_T *umas);
VOID UMAS_UfiCommand(SCSI_CMD_T *srb, UMAS_DATA_T *umas);
VOID UMAS_Qic157Command(SCSI_CMD_T *srb, UMAS_DATA_T *umas);

/* ---- SCSI disk glue ------------------------------------------------------------------ */

INT UMAS_InitUmasDevice(UMAS_DATA_T *umas);
VOID UMAS_ScanDeviceLun(UMAS_DATA_T *umas);
INT UMAS_InitUsbDiskDriver(VOID);
INT umas_disk_read(PDISK_T *pDisk, UINT32 sector_no, INT number_of_sector, UINT8 *buff);
INT umas_disk_write(PDISK_T *pDisk, UINT32 sector_no, INT number_of_sector, UINT8 *buff, BOOL bIsBlockingWrite);
/* The command's result, or -1 when it was not sent. */
INT run_scsi_command(SCSI_CMD_T *srb, UMAS_DATA_T *umas);

extern UINT32 _umas_data_count;  /* sectors moved */
extern UINT32 _umas_error_count; /* failed attempts */
extern UINT32 _umas_time_mark;   /* not used */

/* ---- Texts on the console ------------------------------------------------------------- */

VOID UMAS_DEBUG_ShowCommand(SCSI_CMD_T *srb);
VOID UMAS_DEBUG_PrintScsiCommand(SCSI_CMD_T *srb);
VOID UMAS_DEBUG_ShowSense(UINT32 key, UINT32 asc, UINT32 ascq);

K5T40_EXTERN_C_END

#endif /* UMAS_H */
