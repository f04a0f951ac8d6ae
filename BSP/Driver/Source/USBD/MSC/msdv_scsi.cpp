// The SCSI disk commands of the units and their replies. Every address and
// length the host names is checked against the unit before a back end is
// touched, and every failure reaches the host as a failed status with its
// sense data.

#include <cstring>
#include <initializer_list>

#include "msdv_internal.h"
#include "syslib.h"

namespace msdv {
namespace {

constexpr UINT32 kPadLimit = 0xFFFFFFFF;  // replies padded to what the host asks

bool removable(Unit unit) { return unit == Unit::sd || unit == Unit::cdrom; }

// The unit's medium can serve sectors; else the command fails with no data.
bool require_medium(Unit unit) {
  Sense why;
  if (medium_ready(unit, &why)) return true;
  fail(why);
  refuse_rest();
  return false;
}

void test_unit_ready(Unit unit) {
  Sense why;
  if (!medium_ready(unit, &why)) fail(why);
  refuse_rest();
}

void request_sense(Unit unit) {
  UINT8 r[18] = {};
  Sense sense{msdvInfo.SenseKey, msdvInfo.ASC, msdvInfo.ASCQ};
  if (unit == Unit::sd && sd_missing()) {
    sense = kNotPresent;
  } else if (unit == Unit::sd && card_insert_flag) {
    sense = kMediumChanged;
    card_insert_flag = 0;
  }
  r[0] = previous_command_failed() ? 0x70 : 0xF0;
  r[2] = sense.key;
  r[7] = 10;
  r[12] = sense.asc;
  r[13] = sense.ascq;
  reply(r, sizeof r, sizeof r);
  if (g_cmd.moved != 0) set_sense(Sense{0, 0, 0});  // kept when nothing went
}

// The standard data only: a vital product data page (EVPD), or a page code
// without it, is an invalid field.
void inquiry(Unit unit) {
  if ((g_cmd.cb[1] & 0x01) != 0 || g_cmd.cb[2] != 0) {
    fail(kInvalidField);
    return refuse_rest();
  }
  UINT8 r[36] = {};
  const char* product = "USB Card Reader";
  switch (unit) {
    case Unit::ram: product = "RAM Disk"; break;
    case Unit::sd: product = "SD Card Reader"; break;
    case Unit::nand: product = "MSC NAND"; break;
    case Unit::cdrom: product = "MSC CDROM"; break;
    case Unit::none: break;
  }
  r[0] = unit == Unit::cdrom ? 0x05 : 0x00;
  r[1] = removable(unit) ? 0x80 : 0x00;
  r[3] = unit == Unit::cdrom ? 0x32 : 0x01;
  r[4] = 31;
  std::memcpy(r + 8, "K5T40   ", 8);
  std::memset(r + 16, ' ', 16);
  std::memcpy(r + 16, product, std::strlen(product));
  std::memcpy(r + 32, "1.00", 4);
  reply(r, sizeof r, 255);
}

void start_stop(Unit unit) {
  const UINT8* cb = g_cmd.cb;
  const bool eject = cb[4] == 0x02 && cb[2] == 0 && cb[3] == 0 && cb[5] == 0;
  if (unit == Unit::sd && eject && !sd_missing() && sd_detect_pin_present()) card_eject_flag = 1;
  refuse_rest();
}

// The board cannot lock a medium in: PREVENT is refused, ALLOW passes.
void prevent_allow() {
  if (g_cmd.cb[4] & 0x01) fail(kInvalidField);
  refuse_rest();
}

void read_format_capacities(Unit unit) {
  if (!require_medium(unit)) return;
  UINT8 r[36] = {};
  const UINT32 blocks = unit_blocks(unit), size = block_size(unit);
  r[3] = 16;
  put_be32(r + 4, blocks);
  put_be32(r + 8, 0x02000000 | size);  // formatted medium, block length
  put_be32(r + 12, blocks);
  put_be32(r + 16, size);
  reply(r, sizeof r, kPadLimit);
}

void read_capacity(Unit unit) {
  if (!require_medium(unit)) return;
  UINT8 r[8];
  put_be32(r, unit_blocks(unit) - 1);
  put_be32(r + 4, block_size(unit));
  reply(r, sizeof r, sizeof r);
}

void verify(Unit unit) {
  if (!require_medium(unit)) return;
  const UINT64 end = static_cast<UINT64>(be32(g_cmd.cb + 2)) + be16(g_cmd.cb + 7);
  if (end > unit_blocks(unit)) fail(kLbaOutOfRange);
  refuse_rest();
}

// MODE SELECT(10): the parameters are taken and dropped, and count as used.
void mode_select10() {
  if (!agree(Dir::out, g_cmd.length)) return;
  refuse_rest();
  g_cmd.moved = g_cmd.taken;
}

// The mode pages of a disk unit, with a flexible-disk geometry of 2 heads
// and 64 sectors a track.
UINT32 mode_page(UINT8 page, Unit unit, UINT8* out) {
  static constexpr UINT8 kErrorRecovery[12] = {0x01, 0x0A, 0x00, 0x03, 0, 0, 0, 0, 0x03, 0, 0, 0};
  static constexpr UINT8 kFlexibleDisk[32] = {0x05, 0x1E, 0x13, 0x88, 0x08, 0x20, 0x02, 0x00, 0x01, 0xF4};
  static constexpr UINT8 kRemovableBlock[12] = {0x1B, 0x0A, 0x00, 0x01};
  static constexpr UINT8 kTimerProtect[8] = {0x1C, 0x06, 0x00, 0x05, 0, 0, 0, 0};
  switch (page) {
    case 0x01: std::memcpy(out, kErrorRecovery, sizeof kErrorRecovery); return sizeof kErrorRecovery;
    case 0x05:
      std::memcpy(out, kFlexibleDisk, sizeof kFlexibleDisk);
      out[4] = 2;
      out[5] = 64;
      put_be16(out + 8, unit_blocks(unit) / 128);
      return sizeof kFlexibleDisk;
    case 0x1B: std::memcpy(out, kRemovableBlock, sizeof kRemovableBlock); return sizeof kRemovableBlock;
    case 0x1C: std::memcpy(out, kTimerProtect, sizeof kTimerProtect); return sizeof kTimerProtect;
    default: return 0;
  }
}

// MODE SENSE(10) of a disk unit: the 8-byte header (mode data length in
// bytes 0-1) and the page asked for in byte 2, or all four.
void mode_sense10(Unit unit) {
  if (unit == Unit::sd && g_ShowWriteProtectFlag) {
    sysprintf("MSC - SD Write-Protection is Disabled\n");
    g_ShowWriteProtectFlag = 0;
  }
  UINT8 r[8 + 12 + 32 + 12 + 8] = {};
  const UINT8 page = g_cmd.cb[2] & 0x3F;
  UINT32 n = 8;
  if (page == 0x3F) {
    for (UINT8 p : {0x01, 0x05, 0x1B, 0x1C}) n += mode_page(p, unit, r + n);
  } else {
    n += mode_page(page, unit, r + n);
  }
  if (n == 8) {
    fail(kInvalidField);
    n = 0;
  } else {
    put_be16(r, n - 2);
  }
  reply(r, n, kPadLimit);
}

void mode_sense6() {
  static constexpr UINT8 r[4] = {0x03, 0x00, 0x00, 0x00};
  reply(r, sizeof r, kPadLimit);
}

}  // namespace

void read_write(Unit unit, bool write) {
  const UINT8* cb = g_cmd.cb;
  const bool twelve = cb[0] == 0xA8 || cb[0] == 0xAA;
  const UINT32 lba = be32(cb + 2);
  const UINT32 blocks = twelve ? be32(cb + 6) : be16(cb + 7);
  const UINT32 size = block_size(unit);
  const UINT64 expected = static_cast<UINT64>(blocks) * size;
  if (!require_medium(unit)) return;
  if (write && unit == Unit::cdrom) {
    fail(kWriteProtected);
    refuse_rest();
    return;
  }
  if (static_cast<UINT64>(lba) + blocks > unit_blocks(unit)) {
    fail(kLbaOutOfRange);
    refuse_rest();
    return;
  }
  if (!agree(write ? Dir::out : Dir::in, expected)) return;
  Sense failure;
  for (UINT32 done = 0; done < blocks;) {
    const UINT32 left = blocks - done;
    const UINT32 count = left < piece_blocks(unit) ? left : piece_blocks(unit);
    const UINT32 bytes = count * size;
    if (write) {
      if (!receive_from_host(write_target(unit, lba + done), bytes)) return;
      g_cmd.taken += bytes;
      if (!write_piece(unit, lba + done, count, &failure)) {
        fail(failure);
        break;
      }
      g_cmd.moved += bytes;
    } else {
      const UINTPTR from = read_piece(unit, lba + done, count, &failure);
      if (from == 0) {
        fail(failure);
        break;
      }
      if (!send_to_host(from, bytes)) return;
      g_cmd.moved += bytes;
    }
    done += count;
  }
  finish(expected);
}

void execute_command() {
  const UINT8 op = g_cmd.cb[0];
  const Unit unit = unit_of(g_cmd.lun);
  if (op == 0x03) return request_sense(unit);
  if (unit == Unit::none) {
    fail(kLunNotSupported);
    return refuse_rest();
  }
  if (unit == Unit::sd && sd_missing() && op != 0x12) {
    fail(kNotPresent);
    return refuse_rest();
  }
  if (unit == Unit::cdrom && cdrom_command()) return;
  switch (op) {
    case 0x00: return test_unit_ready(unit);
    case 0x12: return inquiry(unit);
    case 0x1A: return mode_sense6();
    case 0x1B: return start_stop(unit);
    case 0x1E: return prevent_allow();
    case 0x23: return read_format_capacities(unit);
    case 0x25: return read_capacity(unit);
    case 0x28:
    case 0xA8: return read_write(unit, false);
    case 0x2A:
    case 0xAA: return read_write(unit, true);
    case 0x2F: return verify(unit);
    case 0x55: return mode_select10();
    case 0x5A: return mode_sense10(unit);
    default:
      // Unknown operations, and the CD-ROM's own on a disk unit.
      fail(kInvalidField);
      return refuse_rest();
  }
}

}  // namespace msdv
