// UmasCmdSet: the command-set adapters. Each reshapes a SCSI command block
// for the device's subclass (transparent SCSI and RBC, ATAPI 8020i/8070i,
// QIC-157, UFI), runs it through the transport and mends the answer: mode
// parameter headers between their six- and ten-byte forms, and the ANSI
// version of INQUIRY answers.

#include <string.h>

#include "syslib.h"
#include "umas_internal.h"

namespace {

// The command's data as one run of bytes, flat or over its scatter entries.
class ByteRun {
 public:
  explicit ByteRun(SCSI_CMD_T* srb) : srb_(srb) {
    if (srb->use_sg == 0) {
      size_ = srb->request_bufflen;
    } else {
      for (UINT16 i = 0; i < srb->use_sg; ++i) size_ += entries()[i].length;
    }
  }
  UINT32 size() const { return size_; }
  // The byte at 'i', or null past the end.
  UINT8* at(UINT32 i) const {
    if (i >= size_) return nullptr;
    if (srb_->use_sg == 0) return srb_->request_buff + i;
    for (UINT16 e = 0; e < srb_->use_sg; ++e) {
      if (i < entries()[e].length) return entries()[e].address + i;
      i -= entries()[e].length;
    }
    return nullptr;
  }

 private:
  SCATTER_LIST_T* entries() const { return reinterpret_cast<SCATTER_LIST_T*>(srb_->request_buff); }
  SCSI_CMD_T* srb_;
  UINT32 size_ = 0;
};

// Copies byte 'from' to byte 'to' of the run; false (and the message) when
// either lies past the run.
bool move_byte(const ByteRun& run, UINT32 to, UINT32 from, const CHAR* overrun_text) {
  UINT8* dst = run.at(to);
  const UINT8* src = run.at(from);
  if (dst == nullptr || src == nullptr) {
    sysprintf("%s", overrun_text);
    return false;
  }
  *dst = *src;
  return true;
}

VOID set_byte(const ByteRun& run, UINT32 i, UINT8 value) {
  if (UINT8* p = run.at(i)) *p = value;
}

UINT8 get_byte(const ByteRun& run, UINT32 i) {
  const UINT8* p = run.at(i);
  return p != nullptr ? *p : 0;
}

// READ(6)/WRITE(6) as READ(10)/WRITE(10), the ATAPI and UFI way.
VOID rw6_to_rw10(UINT8* c) {
  UINT8 old[6];
  memcpy(old, c, sizeof old);
  c[0] = (UINT8)(old[0] | 0x20);
  c[1] = (UINT8)(old[1] & 0xE0);
  c[2] = 0;
  c[3] = (UINT8)(old[1] & 0x1F);
  c[4] = old[2];
  c[5] = old[3];
  c[6] = 0;
  c[7] = 0;
  c[8] = old[4];
  c[9] = 0;
  c[10] = 0;
  c[11] = 0;
}

// MODE SELECT(6)/MODE SENSE(6) as their ten-byte forms.
VOID mode6_to_mode10(UINT8* c) {
  const UINT8 length = c[4];
  c[0] |= 0x40;
  for (int i = 3; i <= 11; ++i) c[i] = 0;
  c[8] = length;
}

VOID pad_to_12(SCSI_CMD_T* srb) {
  for (int i = srb->cmd_len; i < 12; ++i) srb->cmnd[i] = 0;
  srb->cmd_len = 12;
}

// Every adapter's last step: INQUIRY answers claim ANSI version 2.
VOID fix_inquiry(SCSI_CMD_T* srb) {
  if (srb->cmnd[0] != kInquiry) return;
  UINT8* data = srb->request_buff;
  UINT32 length = srb->request_bufflen;
  if (srb->use_sg != 0) {
    const SCATTER_LIST_T* sg = reinterpret_cast<const SCATTER_LIST_T*>(srb->request_buff);
    data = sg[0].address;
    length = sg[0].length;
  }
  if (data == nullptr || length < 3) return;
  sysprintf("Fixing INQUIRY data to show SCSI rev 2\n");
  data[2] |= 0x02;
}

// MODE SENSE(10) answers back in the six-byte form, when the command went
// out as a converted MODE SENSE(6) and came back good.
VOID finish_mode_sense(SCSI_CMD_T* srb, bool converted) {
  if (converted && (srb->result & 0x3E) == 0) usb_stor_scsiSense10to6(srb);
}

}  // namespace

extern "C" {

VOID usb_stor_scsiSense6to10(SCSI_CMD_T* srb) {
  static const CHAR kOverrun[] = "Buffer overrun averted, this shouldn't happen!\n";
  srb->cmnd[0] |= 0x40;
  const ByteRun run(srb);
  const UINT32 size = run.size();
  if (size < 8) {
    sysprintf("Buffer length smaller than header!!\n");
    return;
  }
  const UINT8 length = get_byte(run, 0);
  const UINT8 medium = get_byte(run, 1);
  const UINT8 device = get_byte(run, 2);
  const UINT8 descriptors = get_byte(run, 3);
  if (size < (UINT32)length + 8) {
    sysprintf("Had to truncate MODE_SENSE into MODE_SENSE_10 buffer.\n");
    sysprintf("outputBufferSize is %d and length is %d.\n", (int)size, length + 8);
  }
  for (UINT32 i = size - 1; i >= 8; --i)
    if (!move_byte(run, i, i - 4, kOverrun)) break;
  const UINT8 header[8] = {0, length, medium, device, 0, 0, 0, descriptors};
  for (UINT32 i = 0; i < 8; ++i) set_byte(run, i, header[i]);
}

VOID usb_stor_scsiSense10to6(SCSI_CMD_T* srb) {
  static const CHAR kOverrun[] = "usb_stor_scsiSense10to6 - Buffer overrun averted, this shouldn't happen!\n";
  static const CHAR kTruncated[] = "usb_stor_scsiSense10to6 - Command will be truncated to fit in SENSE6 buffer.\n";
  srb->cmnd[0] &= (UINT8)~0x40;
  const ByteRun run(srb);
  const UINT32 size = run.size();
  if (size < 8) {
    sysprintf("Buffer length smaller than header!!\n");
    return;
  }
  if (size < (UINT32)get_byte(run, 1) + 4) {
    sysprintf("usb_stor_scsiSense10to6 - Had to truncate MODE_SENSE_10 buffer into MODE_SENSE.\n");
    sysprintf("outputBufferSize is %d and length is %d.\n", (int)size, get_byte(run, 1) + 4);
  }
  UINT8 length = get_byte(run, 1);
  if (get_byte(run, 0) != 0) {
    sysprintf("%s", kTruncated);
    length = 0xFF;
  }
  const UINT8 medium = get_byte(run, 2);
  const UINT8 device = get_byte(run, 3);
  UINT8 descriptors = get_byte(run, 7);
  if (get_byte(run, 6) != 0) {
    sysprintf("%s", kTruncated);
    descriptors = 0xFF;
  }
  for (UINT32 i = 4; i + 4 < size; ++i)
    if (!move_byte(run, i, i + 4, kOverrun)) break;
  for (UINT32 i = size - 4; i < size; ++i) set_byte(run, i, 0);
  const UINT8 header[4] = {length, medium, device, descriptors};
  for (UINT32 i = 0; i < 4; ++i) set_byte(run, i, header[i]);
}

VOID UMAS_TransparentScsiCommand(SCSI_CMD_T* srb, UMAS_DATA_T* umas) {
  UINT8* c = srb->cmnd;
  if ((umas->flags & UMAS_FL_MODE_XLATE) && (c[0] == kRead6 || c[0] == kWrite6)) {
    const bool read = c[0] == kRead6;
    UINT8 old[6];
    memcpy(old, c, sizeof old);
    c[0] = read ? kRead10 : kWrite10;
    c[9] = old[5];
    c[8] = old[4];
    c[7] = 0;
    c[6] = 0;
    c[5] = old[3];
    c[4] = old[2];
    c[3] = 0;
    c[2] = 0;
    srb->cmd_len = 10;
    sysprintf(read ? "Changing READ_6 to READ_10\n" : "Changing WRITE_6 to WRITE_10\n");
    UMAS_DEBUG_ShowCommand(srb);
  }
  UMAS_InvokeTransport(srb, umas);
  fix_inquiry(srb);
}

VOID UMAS_AtapiCommand(SCSI_CMD_T* srb, UMAS_DATA_T* umas) {
  pad_to_12(srb);
  bool converted = false;
  switch (srb->cmnd[0]) {
    case kRead6:
    case kWrite6:
      rw6_to_rw10(srb->cmnd);
      break;
    case kModeSelect6:
      mode6_to_mode10(srb->cmnd);
      usb_stor_scsiSense6to10(srb);
      break;
    case kModeSense6:
      mode6_to_mode10(srb->cmnd);
      converted = true;
      break;
    default:
      break;
  }
  UMAS_InvokeTransport(srb, umas);
  finish_mode_sense(srb, converted);
  fix_inquiry(srb);
}

VOID UMAS_Qic157Command(SCSI_CMD_T* srb, UMAS_DATA_T* umas) {
  pad_to_12(srb);
  UMAS_InvokeTransport(srb, umas);
  fix_inquiry(srb);
}

VOID UMAS_UfiCommand(SCSI_CMD_T* srb, UMAS_DATA_T* umas) {
  UINT8* c = srb->cmnd;
  srb->cmd_len = 12;
  bool converted = false;
  switch (c[0]) {
    case kRequestSense:
      c[4] = 18;
      break;
    case kInquiry:
      c[4] = 36;
      break;
    case kRead6:
    case kWrite6:
      rw6_to_rw10(c);
      break;
    case kModeSelect6:
      mode6_to_mode10(c);
      usb_stor_scsiSense6to10(srb);
      break;
    case kModeSense6:
      mode6_to_mode10(c);
      c[7] = 0;
      c[8] = 8;
      converted = true;
      break;
    case kModeSense10:
      c[7] = 0;
      c[8] = 8;
      break;
    default:
      break;
  }
  UMAS_InvokeTransport(srb, umas);
  finish_mode_sense(srb, converted);
  fix_inquiry(srb);
}

}  // extern "C"
