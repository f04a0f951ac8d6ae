// What the modules of the USB device mass-storage class share: the command
// in hand, the sense data, the data-phase rules of Bulk-only and the units.
//
//   msdv_usb.cpp    descriptors, the hooks in the USB device core, class
//                   requests, stalls and the DMA transfers
//   msdv_bot.cpp    the command cycle: CBW, CSW, the host/device agreement
//                   of the data phase, dispatch
//   msdv_scsi.cpp   the disk commands
//   msdv_units.cpp  the units and their back ends, the RAM disk and its
//                   FAT12 format, the SD card's identity
//   msdv_cdrom.cpp  the CD-ROM unit
//   msdv_loop.cpp   the service loop and the SD card-detect pin
#pragma once

#include "msdv.h"

/* Globals of the card-detect logic and the loop (the application may look). */
K5T40_EXTERN_C_BEGIN
extern volatile UINT8 card_eject_flag;  /* 0 none, 1 eject asked by the host, 2 ejected */
extern volatile UINT8 card_insert_flag; /* a card went in: reported once by REQUEST SENSE */
extern UINT8 g_ShowCardDetectFlag;      /* print the detect-pin message once */
extern UINT8 g_ShowWriteProtectFlag;    /* print the write-protect message once */
extern UINT8 g_msdv_block_mode;
extern UINTPTR g_u32MSCRamDiskAddr; /* the RAM disk's heap block */
extern PFN_MSDV_CDROM_CALLBACK pfnMSC_CDROM_CALLBACK;
/* One command cycle: called by the service loop while connected. */
VOID msdvMassBulk(VOID);
K5T40_EXTERN_C_END

namespace msdv {

constexpr UINT32 kSector = 512;
constexpr UINT32 kCdBlock = 2048;
constexpr UINT32 kCmdBufferSize = 4096;
constexpr UINT32 kDataBufferSize = 0x20000;
constexpr UINT32 kCbwLength = 31;
constexpr UINT32 kCswLength = 13;
constexpr UINT32 kCbwSignature = 0x43425355;
constexpr UINT32 kCswSignature = 0x53425355;

struct Sense {
  UINT8 key, asc, ascq;
};
constexpr Sense kNotPresent{0x02, 0x3A, 0x00};
constexpr Sense kReadError{0x03, 0x11, 0x00};
constexpr Sense kWriteError{0x03, 0x0C, 0x00};
constexpr Sense kFormatCorrupt{0x03, 0x30, 0x01};
constexpr Sense kLbaOutOfRange{0x05, 0x21, 0x00};
constexpr Sense kInvalidField{0x05, 0x24, 0x00};
constexpr Sense kLunNotSupported{0x05, 0x25, 0x00};
constexpr Sense kMediumChanged{0x06, 0x28, 0x00};
constexpr Sense kWriteProtected{0x07, 0x27, 0x00};

enum class Dir : UINT8 { none, in, out };

// The command in hand, as its CBW gave it.
struct Command {
  UINT32 tag = 0;
  UINT32 length = 0;  // bytes the host means to move
  Dir dir = Dir::none;
  UINT8 lun = 0;
  UINT8 cb[16] = {};
  UINT32 moved = 0;  // bytes of the data phase the command used (the residue's base)
  UINT32 taken = 0;  // bytes of the host's data taken off the bus
  UINT32 epoch = 0;  // resets seen when it began
};
extern Command g_cmd;

inline UINT32 be16(const UINT8* p) { return static_cast<UINT32>(p[0] << 8 | p[1]); }
inline UINT32 be32(const UINT8* p) {
  return static_cast<UINT32>(p[0]) << 24 | static_cast<UINT32>(p[1]) << 16 | static_cast<UINT32>(p[2]) << 8 | p[3];
}
inline void put_be16(UINT8* p, UINT32 v) {
  p[0] = static_cast<UINT8>(v >> 8);
  p[1] = static_cast<UINT8>(v);
}
inline void put_be32(UINT8* p, UINT32 v) {
  put_be16(p, v >> 16);
  put_be16(p + 2, v);
}
inline UINT32 le32(const UINT8* p) {
  return static_cast<UINT32>(p[0]) | static_cast<UINT32>(p[1]) << 8 | static_cast<UINT32>(p[2]) << 16 |
         static_cast<UINT32>(p[3]) << 24;
}
inline void put_le16(UINT8* p, UINT32 v) {
  p[0] = static_cast<UINT8>(v);
  p[1] = static_cast<UINT8>(v >> 8);
}
inline void put_le32(UINT8* p, UINT32 v) {
  put_le16(p, v);
  put_le16(p + 2, v >> 16);
}
inline UINT8* cmd_buffer() { return reinterpret_cast<UINT8*>(msdvInfo.Mass_Base_Addr); }
inline UINT8* data_buffer() { return reinterpret_cast<UINT8*>(msdvInfo.Storage_Base_Addr); }

// ---- USB (msdv_usb.cpp)

// Connected and configured, and no reset since the command began.
bool alive();
// Resets (class and bus) seen so far.
UINT32 resets();
// Moves 'length' bytes (at most USBD_DMA_LEN) to the host from 'address' or
// from the host to it; false when the device dropped out meanwhile.
bool send_to_host(UINTPTR address, UINT32 length);
bool receive_from_host(UINTPTR address, UINT32 length);
// The size of the packet waiting on the bulk-OUT endpoint (0: none).
UINT32 waiting_packet();
// Bulk-IN halts, once the host has taken every packet queued before, until
// the host clears it.
void stall_in();
// Both halt until the host's reset recovery (a CBW that is no CBW).
void stall_until_reset();

// ---- Bulk-only data phase (msdv_bot.cpp)

// The command failed: status 1 with this sense.
void fail(Sense sense);
void set_sense(Sense sense);
// Host and device disagree on the phase: status 2.
void phase_error();
// Whether the command before this one did not pass (REQUEST SENSE tells).
bool previous_command_failed();
// What the command does not move of the host's data phase (all of it for a
// command without data) is refused: to the host with a halt of bulk-IN after
// what went, from the host by taking its data and dropping it.
void refuse_rest();
// A reply of 'n' bytes: min(host length, limit) bytes go, the reply padded
// with zeros ('bytes' may lie anywhere, the data buffer too); a host that
// expects no data or sends some meets a phase error.
void reply(const UINT8* bytes, UINT32 n, UINT32 limit);
// A command that means to move 'expected' bytes 'way': true when the
// host's data phase goes that way and is long enough for them; otherwise the
// disagreement has been answered already (refusal, phase error).
bool agree(Dir way, UINT64 expected);
// After the data moved (g_cmd.moved bytes of 'expected'): what the host
// announced beyond them is refused, and a host that announced more than the
// command moves gets a failed status.
void finish(UINT64 expected);

// ---- Units (msdv_units.cpp)

enum class Unit : UINT8 { none, nand, sd, ram, cdrom };
Unit unit_of(UINT8 lun);
UINT32 unit_blocks(Unit unit);
UINT32 block_size(Unit unit);
// Whether the unit can take commands on its medium; else the sense why not.
bool medium_ready(Unit unit, Sense* why);
// The SD unit's card as the commands see it: gone or ejected.
bool sd_missing();
bool sd_detect_pin_present();
// Reads 'count' blocks at 'lba' for the host: the address to send from, or 0
// with the sense of the failure.
UINTPTR read_piece(Unit unit, UINT32 lba, UINT32 count, Sense* failure);
// Where a piece from the host goes, and its write to the back end.
UINTPTR write_target(Unit unit, UINT32 lba);
bool write_piece(Unit unit, UINT32 lba, UINT32 count, Sense* failure);
// Blocks a piece may hold (one DMA).
UINT32 piece_blocks(Unit unit);
// Identifies the SD card again after a card change (the loop): false when
// the card in the slot cannot be used.
bool sd_identify();
// Closes the SD port in use.
void sd_close();

// ---- Commands (msdv_scsi.cpp, msdv_cdrom.cpp)

void execute_command();
// READ(10)/(12) and WRITE(10)/(12) of the command in hand.
void read_write(Unit unit, bool write);
// A command on the CD-ROM unit that the unit answers itself; false for the
// commands it shares with the disks.
bool cdrom_command();

}  // namespace msdv
