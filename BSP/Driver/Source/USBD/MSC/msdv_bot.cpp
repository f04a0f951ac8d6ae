// The Bulk-only command cycle: a CBW in, its command, its CSW out; and the
// rules for a data phase on which host and device disagree (the thirteen
// cases of the Bulk-Only Transport). What the device will not serve of the
// host's data phase is refused: to the host, bulk-IN halts after the data
// that went (the host meets the halt in its data phase or on the CSW, and
// clears it before the CSW comes); from the host, the data is taken and
// dropped, so the host's transfer ends as announced and the CSW follows at
// once. A bulk-OUT halt would be met only by a host still sending: one
// whose data already sat in the endpoint buffer would wait for a CSW held
// back for a CLEAR_FEATURE it has no reason to send. A phase that cannot be
// reconciled ends in a phase error.

#include <cstring>

#include "msdv_internal.h"

namespace msdv {
namespace {

bool g_previous_failed;  // the command before this one did not pass

bool halt_pending() { return usbdInfo._usbd_haltep == 1 || usbdInfo._usbd_haltep == 2; }

// Takes the packet waiting on the bulk-OUT endpoint as a CBW. A packet that
// is no valid CBW halts both bulk endpoints until the host's reset
// recovery. True when a command is now pending.
bool receive_cbw() {
  const UINT32 length = waiting_packet();
  g_cmd = Command{};
  g_cmd.epoch = resets();
  const UINT32 take = length < kCmdBufferSize ? length : kCmdBufferSize;
  if (!receive_from_host(msdvInfo.Mass_Base_Addr, take)) return false;
  const UINT8* p = cmd_buffer();
  const UINT8 cb_length = p[14] & 0x1F;
  if (length != kCbwLength || le32(p) != kCbwSignature || cb_length == 0 || cb_length > 16) {
    stall_until_reset();
    msdvInfo.dwCBW_flag = 0;
    return false;
  }
  g_cmd.tag = le32(p + 4);
  g_cmd.length = le32(p + 8);
  g_cmd.dir = g_cmd.length == 0 ? Dir::none : (p[12] & 0x80) ? Dir::in : Dir::out;
  g_cmd.lun = p[13] & 0x0F;
  std::memcpy(g_cmd.cb, p + 15, cb_length);
  g_previous_failed = msdvInfo.preventflag != 0;
  msdvInfo.preventflag = 0;
  msdvInfo.Bulk_First_Flag = 1;
  msdvInfo.bulkonlycmd = 1;
  msdvInfo.dwCBW_flag = 0;
  msdvInfo.dwResidueLen = 0;
  msdvInfo.dwUsedBytes = 0;
  return true;
}

void send_csw() {
  const UINT32 residue = g_cmd.length - g_cmd.moved;
  msdvInfo.dwUsedBytes = g_cmd.moved;
  msdvInfo.dwResidueLen = residue;
  msdvInfo.MB_Invalid_Cmd_Flg = residue != 0;
  UINT8* p = cmd_buffer();
  put_le32(p, kCswSignature);
  put_le32(p + 4, g_cmd.tag);
  put_le32(p + 8, residue);
  p[12] = msdvInfo.preventflag;
  const bool sent = send_to_host(msdvInfo.Mass_Base_Addr, kCswLength);
  if (!sent) return;
  msdvInfo.Bulk_First_Flag = 0;
  msdvInfo.MB_Invalid_Cmd_Flg = 0;
  msdvInfo.dwUsedBytes = 0;
  if (waiting_packet() == 0) msdvInfo.dwCBW_flag = 0;
}

// The host's data still to come is taken off the bus into the data buffer
// and dropped.
void drop_host_data() {
  while (g_cmd.taken < g_cmd.length && alive()) {
    const UINT32 rest = g_cmd.length - g_cmd.taken;
    const UINT32 piece = rest < msdvInfo.USBD_DMA_LEN ? rest : msdvInfo.USBD_DMA_LEN;
    if (!receive_from_host(msdvInfo.Storage_Base_Addr, piece)) return;
    g_cmd.taken += piece;
  }
}

}  // namespace

bool previous_command_failed() { return g_previous_failed; }

void set_sense(Sense sense) {
  msdvInfo.SenseKey = sense.key;
  msdvInfo.ASC = sense.asc;
  msdvInfo.ASCQ = sense.ascq;
}

void fail(Sense sense) {
  set_sense(sense);
  msdvInfo.preventflag = 1;
}

void phase_error() { msdvInfo.preventflag = 2; }

void refuse_rest() {
  if (g_cmd.dir == Dir::in && g_cmd.moved < g_cmd.length) stall_in();
  if (g_cmd.dir == Dir::out) drop_host_data();
}

void reply(const UINT8* bytes, UINT32 n, UINT32 limit) {
  if (g_cmd.dir != Dir::in) {
    refuse_rest();
    phase_error();
    return;
  }
  UINT32 length = g_cmd.length < limit ? g_cmd.length : limit;
  if (length > msdvInfo.USBD_DMA_LEN) length = msdvInfo.USBD_DMA_LEN;
  const UINT32 kept = n < length ? n : length;
  UINT8* buffer = data_buffer();
  std::memmove(buffer, bytes, kept);
  std::memset(buffer + kept, 0, length - kept);
  if (!send_to_host(msdvInfo.Storage_Base_Addr, length)) return;
  g_cmd.moved = length;
  refuse_rest();
}

bool agree(Dir way, UINT64 expected) {
  if (expected == 0) {
    refuse_rest();
    return false;
  }
  if (g_cmd.dir == way && g_cmd.length >= expected) return true;
  refuse_rest();
  phase_error();
  return false;
}

void finish(UINT64 expected) {
  refuse_rest();
  if (g_cmd.moved == expected && g_cmd.length > expected) fail(kInvalidField);
}

}  // namespace msdv

using namespace msdv;

VOID msdvMassBulk(VOID) {
  if (!msdvInfo.Bulk_First_Flag) {
    if (g_msdv_block_mode)
      while (waiting_packet() == 0 && usbdInfo.USBModeFlag != 0) SYS_SPIN();
    if (waiting_packet() == 0) {
      msdvInfo.dwCBW_flag = 0;
      return;
    }
    if (!receive_cbw()) return;
  } else if (!msdvInfo.bulkonlycmd) {
    // A CSW is owed. A packet before it is a CBW out of turn.
    if (waiting_packet() != 0) {
      msdvInfo.Bulk_First_Flag = 0;
      stall_until_reset();
      return;
    }
    if (!halt_pending()) send_csw();
    return;
  }
  execute_command();
  msdvInfo.bulkonlycmd = 0;
  if (!alive()) return;
  if (!halt_pending()) send_csw();
}
