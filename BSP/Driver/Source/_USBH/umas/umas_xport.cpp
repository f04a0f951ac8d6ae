// UmasXport: the three transports (Bulk-only, Control/Bulk,
// Control/Bulk/Interrupt), their class resets, the blocking transfers under
// them and the dispatcher with automatic REQUEST SENSE.
//
// One transfer runs at a time in the whole driver: the completion of the
// main URB sets one module flag that the waiting loop polls. Every wait is
// bounded; a transfer that runs out of time is unlinked before its URB, its
// buffers or its setup packet are used again.

#include <string.h>

#include "syslib.h"
#include "umas_internal.h"

namespace {

// Stored with the low byte first, this value becomes 55 53 42 43 on the wire, which reads "USBC".
constexpr UINT32 kCbwSignature = 0x43425355;  // "USBC"
constexpr UINT32 kCswSignature = 0x53425355;  // "USBS"
// Fifteen bytes of header followed by a field of sixteen command bytes.
constexpr UINT32 kCbwLength = 31;
// Signature, tag and residue of four bytes each, then one status byte.
constexpr UINT32 kCswLength = 13;
constexpr UINT32 kWrapperBuffer = 32;

// Shared by all blocking transfers: submit_main_urb clears it, blocking_completion sets it and
// wait_urb polls it. It is volatile because it changes outside the polling loop. A second transfer
// started meanwhile would clear or satisfy the wait of the first.
volatile INT g_transfer_done;

VOID blocking_completion(URB_T*) { g_transfer_done = 1; }

// Waits for the main URB; a URB still moving after 'ticks' is unlinked, so
// the core gives up its buffers before anyone reuses them.
INT wait_urb(URB_T* urb, UINT32 ticks, const CHAR* timeout_text) {
  // The elapsed time is an unsigned difference, so it survives a wrap of the counter: from
  // 0xFFFFFFF0 to 0x10 it comes out as 0x20 ticks.
  const UINT32 start = sysGetTicks(TIMER0);
  while (urb->status == USB_ST_INPROGRESS && !g_transfer_done) {
    if (sysGetTicks(TIMER0) - start > ticks) {
      sysprintf("%s", timeout_text);
      USB_UnlinkUrb(urb);
      return USB_ST_TIMEOUT;
    }
    SYS_SPIN();
  }
  // Zero says that the wait ended in time, not that the transfer worked. The callers read
  // urb->status for that.
  return 0;
}

// Fills the device's main URB and submits it: 0, or why the core refused it.
INT submit_main_urb(UMAS_DATA_T* umas, UINT32 pipe, UINT8* setup, VOID* data, UINT32 length, UINT32 flags) {
  URB_T* urb = umas->current_urb;
  urb->dev = umas->pusb_dev;
  urb->pipe = pipe;
  urb->setup_packet = setup;
  urb->transfer_buffer = data;
  urb->transfer_buffer_length = (INT)length;
  urb->complete = blocking_completion;
  urb->transfer_flags = flags;
  urb->context = NULL;
  urb->actual_length = 0;
  // The flag has to drop before the submission. Left at 1 from the previous transfer it would end
  // the next wait at once, and cleared afterwards it could wipe out a quick completion.
  g_transfer_done = 0;
  return USB_SubmitUrb(urb);
}

// Built byte by byte, so neither the alignment of p nor the byte order of the processor matters.
// The cast on the top byte keeps a set bit 7 from being shifted into the sign of an int.
UINT32 get_le32(const UINT8* p) { return p[0] | p[1] << 8 | p[2] << 16 | (UINT32)p[3] << 24; }

VOID put_le32(UINT8* p, UINT32 v) {
  p[0] = (UINT8)v;
  p[1] = (UINT8)(v >> 8);
  p[2] = (UINT8)(v >> 16);
  p[3] = (UINT8)(v >> 24);
}

// The transfer length of each operation code, one character per code: a
// digit is the length, a letter names the bytes of the command block that
// hold it (see transfer_length_of), B and Z the buffer length.
constexpr char kLengthTable[] =
    "00XLZ6XZBXBBXXXB00LBBLG0R0L0GG0XXXXXT8XXB4B0BBBBZZZ0B00HCSSZTBHH"
    "M0HHB0X000H0HH0XXHH0HHXX0TH0H0XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"
    "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX0XXX00XB0BXBXBBZZZ0XUIDU000XHBX"
    "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXDXXXXXXXXXXXXXXXXW00HXXXXXXXXXX";
// 256 characters and the closing zero. With this size an operation code of one byte can index the
// table without a range check.
static_assert(sizeof kLengthTable == 257, "one character per operation code");

// For a scatter list the sum of the segment lengths counts, and request_bufflen is not consulted.
UINT32 buffer_length(SCSI_CMD_T* srb) {
  if (srb->use_sg == 0) return srb->request_bufflen;
  const SCATTER_LIST_T* sg = (const SCATTER_LIST_T*)srb->request_buff;
  UINT32 total = 0;
  for (UINT16 i = 0; i < srb->use_sg; ++i) total += sg[i].length;
  return total;
}

// Big-endian number in command bytes first..last.
UINT32 command_bytes(const UINT8* c, int first, int last) {
  // The first byte ends up highest: bytes 02 00 give 512. At most four bytes fit the result, which
  // is the widest range asked for here.
  UINT32 v = 0;
  for (int i = first; i <= last; ++i) v = v << 8 | c[i];
  return v;
}

// One bulk transfer of the data phase.
INT transfer_one(UMAS_DATA_T* umas, UINT32 pipe, UINT8* buf, UINT32 length) {
  UINT32 actual = 0;
  INT result = usb_stor_bulk_msg(umas, buf, pipe, length, &actual);
  // The halt is cleared so that the pipe works again for what follows, normally the status phase.
  // The transfer itself is not repeated.
  if (result == USB_ST_STALL) {
    sysprintf("usb_stor_transfer_partial - clearing endpoint halt for pipe 0x%x\n", (unsigned)pipe);
    clear_halt(umas->pusb_dev, pipe);
  }
  // The byte count is judged before the URB status. If 100 of 512 bytes arrive with status 0 the
  // result is SHORT; the same count with a stall falls through to FAILED.
  if (actual == length) return UMAS_XFER_GOOD;
  if (result == 0) return UMAS_XFER_SHORT;
  if (result == USB_ST_TIMEOUT) {
    sysprintf("usb_stor_transfer_partial - device NAKed\n");
    return UMAS_XFER_FAILED;
  }
  if (result == USB_ST_REMOVED) {
    sysprintf("usb_stor_transfer_partial - transfer aborted\n");
    return UMAS_XFER_ABORTED;
  }
  sysprintf("usb_stor_transfer_partial - unknown error\n");
  return UMAS_XFER_FAILED;
}

// Sends the command block over endpoint 0 (CB and CBI): a stall clears the
// control pipe and says the command failed.
INT send_command_block(SCSI_CMD_T* srb, UMAS_DATA_T* umas) {
  // Request type 0x21 is a class request to the interface, with the command block as its data. The
  // return value is a byte count on success, which is why only negative values are errors further
  // down.
  INT result = usb_stor_control_msg(umas, USB_PIPE_CONTROL_OUT(umas->pusb_dev, 0), 0, 0x21, 0, umas->ifnum,
                                    srb->cmnd, srb->cmd_len);
  if (result == USB_ST_REMOVED) return UMAS_TRANSPORT_ABORTED;
  if (result == USB_ST_STALL) {
    sysprintf("UMAS_CbTransport - Stall on control pipe. Clearing\n");
    result = clear_halt(umas->pusb_dev, USB_PIPE_CONTROL_OUT(umas->pusb_dev, 0));
    sysprintf("UMAS_CbTransport - clear_halt() returns %d\n", result);
    // FAILED rather than ERROR: the device refused the command but still answers, so
    // UMAS_InvokeTransport asks for sense data instead of resetting it.
    return UMAS_TRANSPORT_FAILED;
  }
  if (result < 0) return UMAS_TRANSPORT_ERROR;
  return UMAS_TRANSPORT_GOOD;
}

// The data phase of a CB or CBI command, when it has one.
INT cb_data_phase(SCSI_CMD_T* srb, UMAS_DATA_T* umas) {
  // A command without data must skip the bulk pipes and go straight on to its status.
  if (usb_stor_transfer_length(srb) == 0) return UMAS_TRANSPORT_GOOD;
  us_transfer(srb, umas);
  // Only an abort ends the command here. A short or failed data phase stays in srb->result, where
  // UMAS_InvokeTransport weighs it once the transport has finished.
  return srb->result == UMAS_XFER_ABORTED ? UMAS_TRANSPORT_ABORTED : UMAS_TRANSPORT_GOOD;
}

// These commands name the room the host offers, and a device may have less to say. A short answer
// to them is normal and must not become a check condition.
bool exempt_from_short_sense(UINT8 op) {
  return op == kRequestSense || op == kInquiry || op == kModeSense6 || op == kLogSense || op == kModeSense10;
}

}  // namespace

extern "C" {

// For data going out the buffer decides. Otherwise the table entry does: '8' means eight bytes,
// and 'H' with command bytes 7 and 8 holding 01 00 means 256. Zero means that there is no data
// phase.
UINT32 usb_stor_transfer_length(SCSI_CMD_T* srb) {
  if (srb->sc_data_direction == UMAS_DIR_OUT) return buffer_length(srb);
  const UINT8* c = srb->cmnd;
  const char how = kLengthTable[c[0]];
  if (how >= '0' && how <= '9') return (UINT32)(how - '0');
  switch (how) {
    case 'L': return c[4];
    case 'M': return c[8];
    case 'G': return command_bytes(c, 3, 4);
    case 'H': return command_bytes(c, 7, 8);
    case 'I': return command_bytes(c, 8, 9);
    case 'R': return command_bytes(c, 2, 4);
    case 'S': return command_bytes(c, 3, 5);
    case 'T': return command_bytes(c, 6, 8);
    case 'U': return command_bytes(c, 7, 9);
    case 'C': return command_bytes(c, 2, 5);
    case 'D': return command_bytes(c, 6, 9);
    case 'V': return 20;
    case 'W': return 24;
    case 'B':
    case 'Z': return buffer_length(srb);
    case 'X':
      // An operation code without a known length is logged but still carried out, with the size of
      // the buffer as its length.
      sysprintf("Error: UNSUPPORTED COMMAND %02X\n", c[0]);
      return buffer_length(srb);
    default:
      sysprintf("Error: COMMAND %02X out of range or table inconsistent (%c).\n", c[0], how);
      return buffer_length(srb);
  }
}

VOID umas_wait_ticks(UINT32 ticks) {
  const UINT32 start = sysGetTicks(TIMER0);
  while (sysGetTicks(TIMER0) - start < ticks) SYS_SPIN();
}

INT usb_stor_bulk_msg(UMAS_DATA_T* umas, VOID* data, UINT32 pipe, UINT32 length, UINT32* actual) {
  *actual = 0;
  // The count was set to 0 first, so a refused or timed out transfer reports no bytes moved. After
  // a stall the count can be above zero together with an error status.
  const INT result = submit_main_urb(umas, pipe, NULL, data, length, USB_QUEUE_BULK);
  if (result != 0) return result;
  URB_T* urb = umas->current_urb;
  if (wait_urb(urb, kBulkWaitTicks, "usb_stor_bulk_msg time-out failed!\n") != 0) return USB_ST_TIMEOUT;
  *actual = (UINT32)urb->actual_length;
  return urb->status;
}

INT usb_stor_control_msg(UMAS_DATA_T* umas, UINT32 pipe, UINT8 request, UINT8 requesttype, UINT16 value,
                         UINT16 index, VOID* data, UINT16 size) {
  // The core reads the setup packet while the transfer runs, so it has its own allocation that
  // lives until the wait has ended or the URB has been unlinked.
  UINT8* setup = (UINT8*)USB_malloc(8, 4);
  if (setup == NULL) return USB_ST_NOMEM;
  // The eight bytes follow the USB setup layout, with 16-bit fields low byte first: a size of
  // 0x0112 is stored as 12 01.
  setup[0] = requesttype;
  setup[1] = request;
  setup[2] = (UINT8)value;
  setup[3] = (UINT8)(value >> 8);
  setup[4] = (UINT8)index;
  setup[5] = (UINT8)(index >> 8);
  setup[6] = (UINT8)size;
  setup[7] = (UINT8)(size >> 8);
  INT result = submit_main_urb(umas, pipe, setup, data, size, 0);
  URB_T* urb = umas->current_urb;
  if (result == 0) {
    if (wait_urb(urb, kControlWaitTicks, "usb_stor_control_msg time-out failed!\n") != 0)
      result = USB_ST_TIMEOUT;
    else
      result = urb->status < 0 ? urb->status : urb->actual_length;
  }
  // The main URB outlives this call, so its pointer is dropped before the packet is freed.
  urb->setup_packet = NULL;
  USB_free(setup);
  return result;
}

INT clear_halt(USB_DEV_T* dev, UINT32 pipe) {
  const UINT32 endpoint = USB_PIPE_ENDPOINT(pipe);
  const int in = USB_PIPE_IS_IN(pipe) ? 1 : 0;
  sysprintf("clear_halt!\n");
  // The endpoint address carries the direction in bit 7: endpoint 1 is 0x81 for IN and 0x01 for
  // OUT. If the request fails, the host's own halt and toggle records below stay untouched.
  INT result = USB_SendControlMessage(dev, USB_PIPE_CONTROL_OUT(dev, 0), USB_REQ_CLEAR_FEATURE, USB_RECIP_ENDPOINT,
                                      USB_FEATURE_ENDPOINT_HALT, (UINT16)(endpoint | (in ? 0x80 : 0)), NULL, 0, 0);
  if (result < 0) {
    sysprintf("clear_halt failed!!\n");
    return result;
  }
  // In these two arrays index 0 is IN and index 1 is OUT, the reverse of the variable above.
  const int dir = in ? 0 : 1;
  dev->halted[dir] &= ~(1u << endpoint);
  // Clearing a halt puts the device's endpoint back to DATA0, so the host's toggle bit must go
  // back too, or the next packet would be out of step.
  dev->toggle[dir] &= ~(1u << endpoint);
  dev->toggle[dir] |= 1u << (12 + endpoint);
  return 0;
}

// The direction comes from umas->srb, so the current command must be set there before the call.
// Any direction other than UMAS_DIR_IN uses the OUT pipe.
INT usb_stor_transfer_partial(UMAS_DATA_T* umas, UINT8* buf, UINT32 length) {
  SCSI_CMD_T* srb = umas->srb;
  const UINT32 pipe = srb->sc_data_direction == UMAS_DIR_IN ? USB_PIPE_BULK_IN(umas->pusb_dev, umas->ep_in)
                                                            : USB_PIPE_BULK_OUT(umas->pusb_dev, umas->ep_out);
  return transfer_one(umas, pipe, buf, length);
}

VOID us_transfer(SCSI_CMD_T* srb, UMAS_DATA_T* umas) {
  UINT32 length = usb_stor_transfer_length(srb);
  const UINT32 room = buffer_length(srb);
  // The length taken from the command block may exceed what the caller provided; the smaller value
  // keeps the transfer inside the buffer.
  if (length > room) length = room;
  const UINT32 pipe = srb->sc_data_direction == UMAS_DIR_IN ? USB_PIPE_BULK_IN(umas->pusb_dev, umas->ep_in)
                                                            : USB_PIPE_BULK_OUT(umas->pusb_dev, umas->ep_out);
  INT result = UMAS_XFER_GOOD;
  if (srb->use_sg == 0) {
    result = transfer_one(umas, pipe, srb->request_buff, length);
  } else {
    SCATTER_LIST_T* sg = (SCATTER_LIST_T*)srb->request_buff;
    // The length is spread over the segments in order: 700 bytes over two segments of 512 move 512
    // and then 188. Any result other than GOOD, a short piece included, ends the loop so that
    // later data cannot land at the wrong offset.
    for (UINT16 i = 0; i < srb->use_sg && length > 0 && result == UMAS_XFER_GOOD; ++i) {
      const UINT32 piece = sg[i].length < length ? sg[i].length : length;
      result = transfer_one(umas, pipe, sg[i].address, piece);
      length -= piece;
    }
  }
  srb->result = result;
}

INT UMAS_BulkTransport(SCSI_CMD_T* srb, UMAS_DATA_T* umas) {
  if (umas->pusb_dev == NULL) return UMAS_RESET_SUCCESS;
  UINT8* cbw = (UINT8*)USB_malloc(kWrapperBuffer, 4);
  UINT8* csw = (UINT8*)USB_malloc(kWrapperBuffer, 4);
  INT status = UMAS_TRANSPORT_ERROR;
  if (cbw == NULL || csw == NULL) {
    sysprintf("UMAS_BulkTransport - Memory not enough!\n");
    status = UMAS_TRANSPORT_FAILED;
  } else {
    const UINT32 length = usb_stor_transfer_length(srb);
    // Each wrapper gets a new tag, the one for an automatic REQUEST SENSE too. An old status
    // wrapper therefore fails the tag comparison below.
    const UINT32 tag = ++srb->serial_number;
    memset(cbw, 0, kWrapperBuffer);
    put_le32(cbw, kCbwSignature);
    put_le32(cbw + 4, tag);
    put_le32(cbw + 8, length);
    cbw[12] = srb->sc_data_direction == UMAS_DIR_IN ? 0x80 : 0;
    // The LUN sits in the top three bits of command byte 1, so 0x40 gives LUN 2. For multi-target
    // devices the target joins it in the upper half: target 3 with LUN 1 gives 0x31.
    cbw[13] = (UINT8)(srb->cmnd[1] >> 5);
    if (umas->flags & UMAS_FL_MULTI_TARGET) cbw[13] |= (UINT8)(srb->target << 4);
    cbw[14] = srb->cmd_len;
    memcpy(cbw + 15, srb->cmnd, srb->cmd_len <= 12 ? srb->cmd_len : 12);

    const UINT32 out_pipe = USB_PIPE_BULK_OUT(umas->pusb_dev, umas->ep_out);
    const UINT32 in_pipe = USB_PIPE_BULK_IN(umas->pusb_dev, umas->ep_in);
    UINT32 actual = 0;
    INT result = usb_stor_bulk_msg(umas, cbw, out_pipe, kCbwLength, &actual);
    status = UMAS_TRANSPORT_GOOD;
    if (result == USB_ST_REMOVED) {
      status = UMAS_TRANSPORT_ABORTED;
    } else if (result == USB_ST_STALL) {
      sysprintf("UMAS_BulkTransport - 1 clearing endpoint halt for pipe 0x%x\n", (unsigned)out_pipe);
      // The status stays GOOD after this, so the data phase is skipped but the status wrapper is
      // still read.
      clear_halt(umas->pusb_dev, out_pipe);
    } else if (result != 0) {
      status = UMAS_TRANSPORT_ERROR;
    } else if (length != 0) {
      us_transfer(srb, umas);
      // After short or failed data the device still owes its status wrapper, so only an abort
      // keeps it from being read.
      if (srb->result == UMAS_XFER_ABORTED) status = UMAS_TRANSPORT_ABORTED;
    }

    if (status == UMAS_TRANSPORT_GOOD) {
      memset(csw, 0, kWrapperBuffer);
      result = usb_stor_bulk_msg(umas, csw, in_pipe, kCswLength, &actual);
      // A stall in place of the status wrapper gets one more attempt after the halt is cleared.
      // The result of whichever attempt came last is judged below.
      if (result == USB_ST_STALL) {
        sysprintf("get CSW failed - clearing endpoint halt for pipe 0x%x\n", (unsigned)in_pipe);
        clear_halt(umas->pusb_dev, in_pipe);
        sysprintf("Attempting to get CSW (2nd try)...\n");
        result = usb_stor_bulk_msg(umas, csw, in_pipe, kCswLength, &actual);
        if (result == USB_ST_REMOVED) {
          sysprintf("get CSW Command was aborted!\n");
        } else if (result == USB_ST_STALL) {
          sysprintf("get CSW command 2nd try failed - clearing halt for pipe 0x%x\n", (unsigned)in_pipe);
          clear_halt(umas->pusb_dev, in_pipe);
        }
      }
      if (result == USB_ST_REMOVED) {
        status = UMAS_TRANSPORT_ABORTED;
      } else if (result != 0) {
        status = UMAS_TRANSPORT_ERROR;
      } else {
        const UINT32 signature = get_le32(csw);
        const UINT32 csw_tag = get_le32(csw + 4);
        const UINT32 residue = get_le32(csw + 8);
        const UINT8 csw_status = csw[12];
        // The wrapper counts only if it is complete, carries the right signature, echoes this
        // command's tag and has a status of 0 to 2. Anything else becomes ERROR, which leads to a
        // reset.
        if (signature != kCswSignature || csw_tag != tag || csw_status > 2 || actual < kCswLength) {
          sysprintf("Bulk status Sig 0x%x T 0x%x R %d Stat 0x%x\n", (unsigned)__builtin_bswap32(signature),
                    (unsigned)csw_tag, (int)residue, csw_status);
          status = UMAS_TRANSPORT_ERROR;
        } else {
          // The device's status byte is passed on as the transport code, so the UMAS_TRANSPORT
          // values have to keep the numbering of the wrapper.
          status = csw_status;
        }
      }
    }
  }
  USB_free(cbw);
  USB_free(csw);
  return status;
}

// This transport has no status phase. GOOD means that the block was accepted and the data phase
// was not aborted, so UMAS_InvokeTransport has to ask for sense to learn the outcome.
INT UMAS_CbTransport(SCSI_CMD_T* srb, UMAS_DATA_T* umas) {
  INT status = send_command_block(srb, umas);
  if (status != UMAS_TRANSPORT_GOOD) return status;
  return cb_data_phase(srb, umas);
}

INT UMAS_CbiTransport(SCSI_CMD_T* srb, UMAS_DATA_T* umas) {
  // Raised before the command goes out, since the interrupt could otherwise arrive before anyone
  // expects it. UMAS_CbiIrq lowers it again.
  umas->ip_wanted = 1;
  INT status = send_command_block(srb, umas);
  if (status != UMAS_TRANSPORT_GOOD) return status;
  status = cb_data_phase(srb, umas);
  if (status != UMAS_TRANSPORT_GOOD) return status;
  // The status interrupt comes after the command and its data: it is
  // awaited as long as a bulk transfer would be.
  const UINT32 start = sysGetTicks(TIMER0);
  while (umas->ip_wanted && sysGetTicks(TIMER0) - start <= kBulkWaitTicks) SYS_SPIN();
  if (umas->ip_wanted) {
    sysprintf("Did not get interrupt on CBI\n");
    umas->ip_wanted = 0;
    return UMAS_TRANSPORT_ABORTED;
  }
  // For UFI devices the two interrupt bytes are the additional sense codes, so a nonzero first
  // byte means failure. INQUIRY and REQUEST SENSE are taken as good whatever these bytes hold.
  if (umas->subclass == UMAS_SC_UFI) {
    if (srb->cmnd[0] == kInquiry || srb->cmnd[0] == kRequestSense) return UMAS_TRANSPORT_GOOD;
    return umas->irqdata[0] != 0 ? UMAS_TRANSPORT_FAILED : UMAS_TRANSPORT_GOOD;
  }
  if (umas->irqdata[0] != 0) return UMAS_TRANSPORT_ERROR;
  // For other devices the low four bits of the second byte hold the outcome: 0 is good, 1 leads to
  // a sense request, and higher values such as 2 lead to a reset.
  switch (umas->irqdata[1] & 0x0F) {
    case 0: return UMAS_TRANSPORT_GOOD;
    case 1: return UMAS_TRANSPORT_FAILED;
    default: return UMAS_TRANSPORT_ERROR;
  }
}

// Completion of the interrupt URB. A removed device, a wrong length or a foreign interrupt leaves
// ip_wanted raised, and UMAS_CbiTransport then runs into its time limit.
VOID UMAS_CbiIrq(URB_T* urb) {
  UMAS_DATA_T* umas = (UMAS_DATA_T*)urb->context;
  if (urb->status == USB_ST_REMOVED) {
    sysprintf("-- device has been removed\n");
    return;
  }
  if (urb->actual_length != 2) {
    sysprintf("-- IRQ too short\n");
    return;
  }
  if (umas->irqbuf[0] != 0 && umas->subclass != UMAS_SC_UFI) {
    sysprintf("-- not a command-completion IRQ\n");
    return;
  }
  // Both bytes are copied before ip_wanted drops, because the waiting transport reads irqdata as
  // soon as it sees the flag at 0.
  umas->irqdata[0] = umas->irqbuf[0];
  umas->irqdata[1] = umas->irqbuf[1];
  umas->ip_wanted = 0;
}

// Gives the highest LUN, not the number of units. Every failure ends in 0, so a device with a
// single unit that does not know the request still works.
INT UMAS_BulkMaxLun(UMAS_DATA_T* umas) {
  UINT8* answer = (UINT8*)USB_malloc(4, 4);
  if (answer == NULL) return 0;
  answer[0] = 0;
  const UINT32 pipe = USB_PIPE_CONTROL_IN(umas->pusb_dev, 0);
  INT result = USB_SendControlMessage(umas->pusb_dev, pipe, 0xFE, 0xA1, 0, umas->ifnum, answer, 1, 0);
  sysprintf("GetMaxLUN command result is %d, data is %d\n", result, answer[0]);
  INT max_lun = 0;
  // Exactly one byte must have arrived. An answer of 3 stays 3, 9 is cut to 7, and 200 is outside
  // the standard and counts as 0.
  if (result == 1) {
    // The standard allows 0..15; a command block names LUNs 0..7.
    max_lun = answer[0] > 15 ? 0 : answer[0] > kHighestLun ? kHighestLun : answer[0];
  } else if (result == USB_ST_STALL) {
    sysprintf("clearing endpoint halt for pipe 0x%x\n", (unsigned)pipe);
    clear_halt(umas->pusb_dev, pipe);
  }
  USB_free(answer);
  return max_lun;
}

INT UMAS_BulkReset(UMAS_DATA_T* umas) {
  sysprintf("UMAS_BulkReset!\n");
  if (umas->pusb_dev == NULL) return UMAS_RESET_SUCCESS;
  INT result = USB_SendControlMessage(umas->pusb_dev, USB_PIPE_CONTROL_OUT(umas->pusb_dev, 0), 0xFF, 0x21, 0,
                                      umas->ifnum, NULL, 0, 0);
  if (result < 0) {
    sysprintf("Bulk soft reset failed %d\n", result);
    return UMAS_RESET_FAILED;
  }
  umas_wait_ticks(10);
  // Both bulk pipes are cleared after the class reset, which by itself does not reset halts and
  // toggles.
  clear_halt(umas->pusb_dev, USB_PIPE_BULK_IN(umas->pusb_dev, umas->ep_in));
  clear_halt(umas->pusb_dev, USB_PIPE_BULK_OUT(umas->pusb_dev, umas->ep_out));
  return UMAS_RESET_SUCCESS;
}

// There is no reset request of its own for this protocol: a twelve-byte command block sent over
// endpoint 0 does the work, and the bulk pipes are cleared after it.
INT UMAS_CbReset(UMAS_DATA_T* umas) {
  if (umas->pusb_dev == NULL) return UMAS_RESET_SUCCESS;
  UINT8* command = (UINT8*)USB_malloc(12, 4);
  if (command == NULL) return UMAS_RESET_FAILED;
  memset(command, 0xFF, 12);
  command[0] = 0x1D;  // SEND DIAGNOSTIC, self-test
  command[1] = 0x04;
  INT result = USB_SendControlMessage(umas->pusb_dev, USB_PIPE_CONTROL_OUT(umas->pusb_dev, 0), 0, 0x21, 0,
                                      umas->ifnum, command, 12, 0);
  USB_free(command);
  if (result < 0) {
    sysprintf("UMAS_CbReset - CB[I] soft reset failed %d\n", result);
    return UMAS_RESET_FAILED;
  }
  clear_halt(umas->pusb_dev, USB_PIPE_BULK_IN(umas->pusb_dev, umas->ep_in));
  clear_halt(umas->pusb_dev, USB_PIPE_BULK_OUT(umas->pusb_dev, umas->ep_out));
  return UMAS_RESET_SUCCESS;
}

VOID UMAS_InvokeTransport(SCSI_CMD_T* srb, UMAS_DATA_T* umas) {
  // A command without a data phase leaves this value alone, so it must start as GOOD for the
  // checks after the transport.
  srb->result = UMAS_XFER_GOOD;
  const INT status = umas->transport(srb, umas);
  if (status == UMAS_TRANSPORT_ABORTED) {
    sysprintf("UMAS_InvokeTransport - transport indicates command was aborted\n");
    srb->result = UMAS_RESULT_ABORTED;
    return;
  }
  if (status == UMAS_TRANSPORT_ERROR) {
    umas->transport_reset(umas);
    sysprintf("UMAS_InvokeTransport - transport indicates transport error\n");
    srb->result = UMAS_RESULT_ERROR;
    return;
  }

  const UINT8 op = srb->cmnd[0];
  const bool ufi_special = umas->subclass == UMAS_SC_UFI && (op == kInquiry || op == kRequestSense);
  bool need_sense = status == UMAS_TRANSPORT_FAILED;
  // These protocols give no usable status, so sense is fetched even after GOOD. The two UFI
  // commands are left out here, though lost data can still ask for it below.
  if (umas->protocol == UMAS_PR_CB || umas->protocol == 0xF0) {
    if (ufi_special)
      sysprintf("UMAS_InvokeTransport - no auto-sense for a special command\n");
    else
      need_sense = true;
  }
  // Data that did not all arrive is never good data: a short transfer
  // (where the length is not the command's own choice) and a failed data
  // phase end in a check condition, whatever the sense says.
  bool data_lost = srb->result == UMAS_XFER_FAILED;
  if (srb->result == UMAS_XFER_SHORT && !exempt_from_short_sense(op)) {
    sysprintf("UMAS_InvokeTransport - unexpectedly short transfer\n");
    data_lost = true;
  }
  if (data_lost) need_sense = true;

  if (!need_sense) {
    srb->result = UMAS_RESULT_GOOD;
    return;
  }

  // The sense request borrows the same command structure, so everything it changes is put aside
  // first.
  UINT8 saved_cmnd[12];
  memcpy(saved_cmnd, srb->cmnd, sizeof saved_cmnd);
  UINT8* saved_buff = srb->request_buff;
  const UINT32 saved_bufflen = srb->request_bufflen;
  const UINT16 saved_use_sg = srb->use_sg;
  const UINT8 saved_direction = srb->sc_data_direction;

  srb->cmnd[0] = kRequestSense;
  // The LUN bits survive, so the sense comes from the unit that failed: 0x45 becomes 0x40.
  srb->cmnd[1] &= 0xE0;
  srb->cmnd[2] = 0;
  srb->cmnd[3] = 0;
  srb->cmnd[4] = 18;
  srb->cmnd[5] = 0;
  memset(srb->sense_buffer, 0, 18);
  srb->request_buff = srb->sense_buffer;
  srb->request_bufflen = 18;
  srb->use_sg = 0;
  srb->sc_data_direction = UMAS_DIR_IN;
  // The transport is called directly, so a failing sense request cannot trigger another one. The
  // call may overwrite srb->result, which is why data_lost was worked out beforehand.
  const INT sense_status = umas->transport(umas->srb, umas);

  // Restored before the outcome is examined, so the caller gets its own command back on the error
  // path as well.
  memcpy(srb->cmnd, saved_cmnd, sizeof saved_cmnd);
  srb->request_buff = saved_buff;
  srb->request_bufflen = saved_bufflen;
  srb->use_sg = saved_use_sg;
  srb->sc_data_direction = saved_direction;

  if (sense_status != UMAS_TRANSPORT_GOOD) {
    sysprintf("-- auto-sense failure\n");
    if (!(umas->flags & UMAS_FL_MULTI_TARGET)) umas->transport_reset(umas);
    srb->result = UMAS_RESULT_ERROR;
    return;
  }
  // The sense key is the low half of byte 2. Key 0 allows a good result only if no data was lost.
  const bool no_sense = (srb->sense_buffer[2] & 0x0F) == 0;
  srb->result = no_sense && !data_lost ? UMAS_RESULT_GOOD : UMAS_RESULT_CHECK_CONDITION;
  if ((umas->protocol == UMAS_PR_CB || umas->protocol == 0xF0) && status == UMAS_TRANSPORT_GOOD && no_sense)
    srb->sense_buffer[0] = 0;
  // A failure reported by the transport outranks an empty sense key, so such a command still ends
  // in a check condition.
  if (status == UMAS_TRANSPORT_FAILED) srb->result = UMAS_RESULT_CHECK_CONDITION;
}

}  // extern "C"
