// What the UMAS modules share beside the public header.
#pragma once

#include "umas.h"

// SCSI operation codes the driver looks at.
constexpr UINT8 kTestUnitReady = 0x00;
constexpr UINT8 kRequestSense = 0x03;
constexpr UINT8 kRead6 = 0x08;
constexpr UINT8 kWrite6 = 0x0A;
constexpr UINT8 kInquiry = 0x12;
constexpr UINT8 kModeSelect6 = 0x15;
constexpr UINT8 kModeSense6 = 0x1A;
constexpr UINT8 kStartStop = 0x1B;
constexpr UINT8 kReadCapacity = 0x25;
constexpr UINT8 kRead10 = 0x28;
constexpr UINT8 kWrite10 = 0x2A;
constexpr UINT8 kLogSense = 0x4D;
constexpr UINT8 kModeSelect10 = 0x55;
constexpr UINT8 kModeSense10 = 0x5A;

// Time limits of the blocking transfers, in ticks.
constexpr UINT32 kBulkWaitTicks = 500;
constexpr UINT32 kControlWaitTicks = 1000;

// The highest LUN a command block can name (bits 5-7 of byte 1).
constexpr UINT8 kHighestLun = 7;

K5T40_EXTERN_C_BEGIN

// ---- UmasXport ------------------------------------------------------------------------

// Bytes the command moves (its own length field, or the buffer length).
UINT32 usb_stor_transfer_length(SCSI_CMD_T* srb);
// One blocking bulk transfer on the device's main URB; the URB status.
INT usb_stor_bulk_msg(UMAS_DATA_T* umas, VOID* data, UINT32 pipe, UINT32 length, UINT32* actual);
// A class request with the command block as data on the main URB.
INT usb_stor_control_msg(UMAS_DATA_T* umas, UINT32 pipe, UINT8 request, UINT8 requesttype, UINT16 value,
                         UINT16 index, VOID* data, UINT16 size);
INT usb_stor_transfer_partial(UMAS_DATA_T* umas, UINT8* buf, UINT32 length);
// The data phase of a command; its status goes into srb->result.
VOID us_transfer(SCSI_CMD_T* srb, UMAS_DATA_T* umas);
INT clear_halt(USB_DEV_T* dev, UINT32 pipe);
// A pause of 'ticks' board ticks.
VOID umas_wait_ticks(UINT32 ticks);

// ---- UmasCmdSet -------------------------------------------------------------------------

VOID usb_stor_scsiSense6to10(SCSI_CMD_T* srb);
VOID usb_stor_scsiSense10to6(SCSI_CMD_T* srb);

// ---- UmasDiskGlue ----------------------------------------------------------------------

INT try_test_unit_ready(UMAS_DATA_T* umas);

K5T40_EXTERN_C_END
