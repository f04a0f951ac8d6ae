// UmasTrace: command blocks, buffers and sense data as text on the board
// console. Only the console is used; nothing of the USB host core.

#include "syslib.h"
#include "umas_internal.h"

namespace {

// One row of the operation name table. The text is a string literal that op_name hands out by
// pointer, so callers must neither change nor free it.
struct OpName {
  UINT8 code;
  const CHAR* name;
};

// op_name walks these rows from the top and stops at the first match. The ascending order is
// therefore for the reader alone, but a second row with the same code would never be reached. A
// code without a row, such as 0x42, prints as "(unknown command)".
constexpr OpName kOpNames[] = {
    {0x00, "TEST_UNIT_READY"},
    {0x01, "REZERO_UNIT"},
    {0x03, "REQUEST_SENSE"},
    {0x04, "FORMAT_UNIT"},
    {0x05, "READ_BLOCK_LIMITS"},
    {0x07, "REASSIGN_BLOCKS"},
    {0x08, "READ_6"},
    {0x0A, "WRITE_6"},
    {0x0B, "SEEK_6"},
    {0x0F, "READ_REVERSE"},
    {0x10, "WRITE_FILEMARKS"},
    {0x11, "SPACE"},
    {0x12, "INQUIRY"},
    {0x14, "RECOVER_BUFFERED_DATA"},
    {0x15, "MODE_SELECT"},
    {0x16, "RESERVE"},
    {0x17, "RELEASE"},
    {0x18, "COPY"},
    {0x19, "ERASE"},
    {0x1A, "MODE_SENSE"},
    {0x1B, "START_STOP"},
    {0x1C, "RECEIVE_DIAGNOSTIC"},
    {0x1D, "SEND_DIAGNOSTIC"},
    {0x1E, "ALLOW_MEDIUM_REMOVAL"},
    {0x24, "SET_WINDOW"},
    {0x25, "READ_CAPACITY"},
    {0x28, "READ_10"},
    {0x2A, "WRITE_10"},
    {0x2B, "SEEK_10"},
    {0x2E, "WRITE_VERIFY"},
    {0x2F, "VERIFY"},
    {0x30, "SEARCH_HIGH"},
    {0x31, "SEARCH_EQUAL"},
    {0x32, "SEARCH_LOW"},
    {0x33, "SET_LIMITS"},
    {0x34, "READ_POSITION"},
    {0x35, "SYNCHRONIZE_CACHE"},
    {0x36, "LOCK_UNLOCK_CACHE"},
    {0x37, "READ_DEFECT_DATA"},
    {0x38, "MEDIUM_SCAN"},
    {0x39, "COMPARE"},
    {0x3A, "COPY_VERIFY"},
    {0x3B, "WRITE_BUFFER"},
    {0x3C, "READ_BUFFER"},
    {0x3D, "UPDATE_BLOCK"},
    {0x3E, "READ_LONG"},
    {0x3F, "WRITE_LONG"},
    {0x40, "CHANGE_DEFINITION"},
    {0x41, "WRITE_SAME"},
    {0x43, "READ_TOC"},
    {0x4C, "LOG_SELECT"},
    {0x4D, "LOG_SENSE"},
    {0x55, "MODE_SELECT_10"},
    {0x59, "READ MASTER CUE"},
    {0x5A, "MODE_SENSE_10"},
    {0x5C, "READ BUFFER CAPACITY"},
    {0x5D, "SEND CUE SHEET"},
    {0xA5, "MOVE_MEDIUM or PLAY AUDIO (12)"},
    {0xA8, "READ_12"},
    {0xAA, "WRITE_12"},
    {0xAE, "WRITE_VERIFY_12"},
    {0xB0, "SEARCH_HIGH_12"},
    {0xB1, "SEARCH_EQUAL_12"},
    {0xB2, "SEARCH_LOW_12"},
    {0xB6, "SEND_VOLUME_TAG"},
    {0xB8, "READ_ELEMENT_STATUS"},
    {0xE1, "WRITE CONTINUE"},
    {0xEA, "WRITE_LONG_2"},
};

// The position is the sense key itself: "Not Ready" stands at index 2 because its key is 2. An
// entry inserted or dropped in the middle would shift the names of all later keys. The list ends
// at 14, and UMAS_DEBUG_ShowSense gives larger keys a fallback text.
constexpr const CHAR* kSenseKeys[] = {
    "No Sense",      "Recovered Error", "Not Ready",    "Medium Error", "Hardware Error",
    "Illegal Request", "Unit Attention", "Data Protect", "Blank Check",  "Vendor Specific",
    "Copy Aborted",  "Aborted Command", "(Obsolete)",   "Volume Overflow", "Miscompare",
};

// One row of the additional sense table. Both codes have to match, since the same asc appears in
// several rows with a different ascq.
struct SenseText {
  UINT8 asc;
  UINT8 ascq;
  const CHAR* text;
};

// ASC 0x40 and 0x70 have no rows here. For those two the ascq is a number to be printed rather
// than a choice of text, so UMAS_DEBUG_ShowSense formats them after this search has failed. A row
// added for either code would win over that formatting for its pair.
constexpr SenseText kSenseTexts[] = {
    {0x00, 0x00, "no additional sense information"},
    {0x00, 0x01, "filemark detected"},
    {0x00, 0x02, "end-of-partition/medium detected"},
    {0x00, 0x03, "setmark detected"},
    {0x00, 0x04, "beginning-of-partition/medium detected"},
    {0x00, 0x05, "end-of-data detected"},
    {0x00, 0x06, "I/O process terminated"},
    {0x00, 0x11, "audio play operation in progress"},
    {0x00, 0x12, "audio play operation paused"},
    {0x00, 0x13, "audio play operation successfully completed"},
    {0x00, 0x14, "audio play operation stopped due to error"},
    {0x00, 0x15, "no current audio status to return"},
    {0x00, 0x16, "operation in progress"},
    {0x00, 0x17, "cleaning requested"},
    {0x01, 0x00, "no index/sector signal"},
    {0x02, 0x00, "no seek complete"},
    {0x03, 0x00, "peripheral device write fault"},
    {0x03, 0x01, "no write current"},
    {0x03, 0x02, "excessive write errors"},
    {0x04, 0x00, "logical unit not ready, cause not reportable"},
    {0x04, 0x01, "logical unit is in process of becoming ready"},
    {0x04, 0x02, "logical unit not ready, initializing cmd. required"},
    {0x04, 0x03, "logical unit not ready, manual intervention required"},
    {0x04, 0x04, "logical unit not ready, format in progress"},
    {0x04, 0x05, "logical unit not ready, rebuild in progress"},
    {0x04, 0x06, "logical unit not ready, recalculation in progress"},
    {0x04, 0x07, "logical unit not ready, operation in progress"},
    {0x04, 0x08, "logical unit not ready, long write in progress"},
    {0x05, 0x00, "logical unit does not respond to selection"},
    {0x0A, 0x00, "error log overflow"},
    {0x0C, 0x04, "compression check miscompare error"},
    {0x0C, 0x05, "data expansion occurred during compression"},
    {0x0C, 0x06, "block not compressible"},
    {0x11, 0x02, "error too long to correct"},
    {0x11, 0x06, "CIRC unrecovered error"},
    {0x11, 0x07, "data re-synchronization error"},
    {0x11, 0x0D, "de-compression CRC error"},
    {0x11, 0x0E, "cannot decompress using declared algorithm"},
    {0x11, 0x0F, "error reading UPC/EAN number"},
    {0x11, 0x10, "error reading ISRC number"},
    {0x12, 0x00, "address mark not found for ID field"},
    {0x13, 0x00, "address mark not found for data field"},
    {0x14, 0x03, "end-of-data not found"},
    {0x14, 0x04, "block sequence error"},
    {0x16, 0x00, "data synchronization mark error"},
    {0x16, 0x01, "data sync error - data rewritten"},
    {0x16, 0x02, "data sync error - recommend rewrite"},
    {0x16, 0x03, "data sync error - data auto-reallocated"},
    {0x16, 0x04, "data sync error - recommend reassignment"},
    {0x19, 0x00, "defect list error"},
    {0x19, 0x01, "defect list not available"},
    {0x19, 0x02, "defect list error in primary list"},
    {0x19, 0x03, "defect list error in grown list"},
    {0x1C, 0x00, "defect list not found"},
    {0x24, 0x00, "invalid field in CDB"},
    {0x27, 0x03, "associated write protect"},
    {0x29, 0x03, "bus device reset function occurred"},
    {0x29, 0x04, "device internal reset"},
    {0x2B, 0x00, "copy cannot execute since host cannot disconnect"},
    {0x2C, 0x00, "command sequence error"},
    {0x2C, 0x03, "current program area is not empty"},
    {0x2C, 0x04, "current program area is empty"},
    {0x2F, 0x00, "commands cleared by another initiator"},
    {0x30, 0x01, "cannot read medium - unknown format"},
    {0x30, 0x02, "cannot read medium - incompatible format"},
    {0x30, 0x03, "cleaning cartridge installed"},
    {0x30, 0x04, "cannot write medium - unknown format"},
    {0x30, 0x05, "cannot write medium - incompatible format"},
    {0x30, 0x06, "cannot format medium - incompatible medium"},
    {0x30, 0x07, "cleaning failure"},
    {0x30, 0x08, "cannot write - application code mismatch"},
    {0x30, 0x09, "current session not fixated for append"},
    {0x32, 0x01, "defect list update failure"},
    {0x34, 0x00, "enclosure failure"},
    {0x35, 0x00, "enclosure services failure"},
    {0x35, 0x02, "enclosure services unavailable"},
    {0x35, 0x03, "enclosure services transfer failure"},
    {0x35, 0x04, "enclosure services transfer refused"},
    {0x3B, 0x0F, "end of medium reached"},
    {0x3F, 0x02, "changed operating definition"},
    {0x41, 0x00, "data path failure (should use 40 nn)"},
    {0x4A, 0x00, "command phase error"},
    {0x4B, 0x00, "data phase error"},
    {0x51, 0x00, "erase failure"},
    {0x52, 0x00, "cartridge fault"},
    {0x63, 0x00, "end of user area encountered on this track"},
    {0x66, 0x00, "automatic document feeder cover up"},
    {0x66, 0x01, "automatic document feeder lift up"},
    {0x66, 0x02, "document jam in automatic document feeder"},
    {0x66, 0x03, "document miss feed automatic in document feeder"},
    {0x67, 0x00, "configuration failure"},
    {0x67, 0x01, "configuration of incapable logical units failed"},
    {0x67, 0x02, "add logical unit failed"},
    {0x67, 0x06, "attachment of logical unit failed"},
    {0x67, 0x07, "creation of logical unit failed"},
    {0x69, 0x00, "data loss on logical unit"},
    {0x6E, 0x00, "command to logical unit failed"},
    {0x71, 0x00, "decompression exception long algorithm ID"},
    {0x72, 0x04, "empty or partially written reserved track"},
    {0x73, 0x00, "CD control error"},
};
// The row count is fixed at build time, so adding or removing a text means changing this number
// too; an accidentally lost row stops the build.
static_assert(sizeof kSenseTexts / sizeof kSenseTexts[0] == 100, "one text per ASC/ASCQ pair");

// A linear search is enough because it runs just for console output.
const CHAR* op_name(UINT8 code) {
  for (const OpName& op : kOpNames)
    if (op.code == code) return op.name;
  // Falling back to a text instead of a null pointer lets the result go straight into a %s.
  return "(unknown command)";
}

// Sixteen bytes as the two dump lines.
VOID dump16(const UINT8* b, bool both_spaced) {
  // The flag changes the first line only: with it, a gap separates bytes 3 and 4, while the second
  // line has its gap either way. The caller must supply sixteen readable bytes, as no length is
  // passed in.
  if (both_spaced)
    sysprintf("%02x %02x %02x %02x    %02x %02x %02x %02x\n", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
  else
    sysprintf("%02x %02x %02x %02x %02x %02x %02x %02x\n", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
  sysprintf("%02x %02x %02x %02x    %02x %02x %02x %02x\n", b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

}  // namespace

extern "C" {

// Prints the name, the stated length and the leading command bytes of a request. It reads cmnd[0]
// before looking at cmd_len, so the name appears even when the length is 0.
VOID UMAS_DEBUG_ShowCommand(SCSI_CMD_T* srb) {
  sysprintf("Command:[%s], (%d bytes)\n", op_name(srb->cmnd[0]), srb->cmd_len);
  // The dump stops at twelve bytes while the line above prints cmd_len unchanged. A length of 16
  // is thus reported as 16 bytes and followed by twelve values; a length of 6 gives six.
  const int length = srb->cmd_len <= 12 ? srb->cmd_len : 12;
  for (int i = 0; i < length; ++i) sysprintf("%02x ", srb->cmnd[i]);
  sysprintf("\n");
}

// Describes a request and the start of its data. What request_buff points at depends on use_sg, so
// the function splits into a plain buffer path that returns early and a scatter list path.
VOID UMAS_DEBUG_PrintScsiCommand(SCSI_CMD_T* srb) {
  sysprintf("Dumping information about %p.\n", (void*)srb);
  // The operation code is printed in decimal here, and the next line gives the two mode sense
  // codes in decimal as well, 26 and 90, so that the numbers can be compared directly.
  sysprintf("cmd->cmnd[0] value is %d.\n", srb->cmnd[0]);
  sysprintf("(MODE_SENSE is %d and MODE_SENSE_10 is %d)\n", kModeSense6, kModeSense10);
  sysprintf("buffer is %p with length %d.\n", (void*)srb->request_buff, (int)srb->request_bufflen);
  // With no scatter list, request_buff is the data itself. A buffer of 40 bytes gives two dumps,
  // at offsets 0 and 16; at offset 32 the test 48 <= 40 fails and the last 8 bytes stay unprinted.
  // A null buffer prints nothing beyond the lines above.
  if (srb->use_sg == 0) {
    // Whole groups of sixteen only: nothing past the buffer is read.
    for (UINT32 i = 0; srb->request_buff != nullptr && i + 16 <= srb->request_bufflen; i += 16)
      dump16(srb->request_buff + i, false);
    return;
  }
  sysprintf("Buffer has %d scatterlists.\n", srb->use_sg);
  // With use_sg above zero, the same pointer leads to an array of use_sg segment descriptors, not
  // to data, hence the cast.
  const SCATTER_LIST_T* sg = reinterpret_cast<const SCATTER_LIST_T*>(srb->request_buff);
  for (UINT16 i = 0; i < srb->use_sg; ++i) {
    sysprintf("Length of scatterlist %d is %d.\n", i, (int)sg[i].length);
    // One dump per segment, covering its first sixteen bytes however long it is. A shorter segment
    // gets its length line and no dump, because dump16 would read past its end.
    if (sg[i].length >= 16) dump16(sg[i].address, true);
  }
}

// Turns a sense key and its two additional codes into one console line. Exact pairs are tried
// first, then the two codes whose ascq is a parameter, then a general text. Key 2 with asc 0x3A
// and ascq 0 finds no row and prints "Not Ready:" followed by "(unknown ASC/ASCQ)".
VOID UMAS_DEBUG_ShowSense(UINT32 key, UINT32 asc, UINT32 ascq) {
  // The bound is taken from the array, so key 14 still gives "Miscompare" and key 15 gives
  // "(Unknown Key)" without reading beyond the table.
  const CHAR* key_name = key < sizeof kSenseKeys / sizeof kSenseKeys[0] ? kSenseKeys[key] : "(Unknown Key)";
  for (const SenseText& t : kSenseTexts) {
    if (t.asc == asc && t.ascq == ascq) {
      sysprintf("%s:    %s\n", key_name, t.text);
      return;
    }
  }
  // Here the ascq goes into the text as a hexadecimal number: asc 0x40 with ascq 0x80 reports a
  // failure on component 80.
  if (asc == 0x40)
    sysprintf("%s:  diagnostic failure on component %02X\n", key_name, (unsigned)ascq);
  else if (asc == 0x70)
    sysprintf("%s:  decompression exception short algorithm ID of %02X\n", key_name, (unsigned)ascq);
  else
    sysprintf("%s:    %s\n", key_name, "(unknown ASC/ASCQ)");
}

}  // extern "C"
