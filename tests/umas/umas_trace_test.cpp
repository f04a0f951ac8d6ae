// The console texts: operation names of command dumps, sense keys and
// ASC/ASCQ texts, and the dump of a command block and its buffer.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "sim/console.h"
#include "umas.h"

namespace {

// The whole console text is compared, so the name, the byte count and the spacing of the hex dump
// are all fixed.
TEST(UmasTrace, ShowCommandNamesTheOperationAndDumpsTheBlock) {
  struct Case {
    UINT8 code;
    UINT8 length;
    const char* text;
  };
  // 0xEA still has a name and 0xEB has none, which checks both sides of that limit. Unknown codes
  // are dumped all the same.
  const Case cases[] = {
      {0x28, 10, "Command:[READ_10], (10 bytes)\n28 01 02 03 04 05 06 07 08 09 \n"},
      {0x00, 6, "Command:[TEST_UNIT_READY], (6 bytes)\n00 01 02 03 04 05 \n"},
      {0x59, 2, "Command:[READ MASTER CUE], (2 bytes)\n59 01 \n"},
      {0xA5, 1, "Command:[MOVE_MEDIUM or PLAY AUDIO (12)], (1 bytes)\na5 \n"},
      {0xEA, 1, "Command:[WRITE_LONG_2], (1 bytes)\nea \n"},
      {0x02, 1, "Command:[(unknown command)], (1 bytes)\n02 \n"},
      {0xEB, 1, "Command:[(unknown command)], (1 bytes)\neb \n"},
      {0xFF, 1, "Command:[(unknown command)], (1 bytes)\nff \n"},
  };
  for (const Case& c : cases) {
    SCSI_CMD_T srb{};
    // Byte i holds i, then byte 0 takes the operation code. With code 0x59 and length 2 the dump
    // must be 59 01; a dump running past cmd_len would show 02 as well.
    for (int i = 0; i < 12; ++i) srb.cmnd[i] = static_cast<UINT8>(i);
    srb.cmnd[0] = c.code;
    srb.cmd_len = c.length;
    sim::console::clear();
    UMAS_DEBUG_ShowCommand(&srb);
    EXPECT_EQ(sim::console::take(), c.text);
  }
}

TEST(UmasTrace, ShowSenseNamesTheKeyAndTheAscAscqPair) {
  struct Case {
    UINT32 key, asc, ascq;
    const char* text;
  };
  // The key and the ASC/ASCQ pair are looked up separately: key 15 is unknown but keeps its pair's
  // text, key 6 is known while its pair is not. For 0x40/0x81 and 0x70/0x0A the ASCQ itself
  // appears in the text as two hex digits.
  const Case cases[] = {
      {0, 0x00, 0x00, "No Sense:    no additional sense information\n"},
      {2, 0x01, 0x00, "Not Ready:    no index/sector signal\n"},
      {14, 0x73, 0x00, "Miscompare:    CD control error\n"},
      {6, 0x28, 0x00, "Unit Attention:    (unknown ASC/ASCQ)\n"},
      {4, 0x40, 0x81, "Hardware Error:  diagnostic failure on component 81\n"},
      {3, 0x70, 0x0A, "Medium Error:  decompression exception short algorithm ID of 0A\n"},
      {15, 0x00, 0x00, "(Unknown Key):    no additional sense information\n"},
      {0x80, 0x24, 0x00, "(Unknown Key):    invalid field in CDB\n"},
  };
  for (const Case& c : cases) {
    sim::console::clear();
    UMAS_DEBUG_ShowSense(c.key, c.asc, c.ascq);
    EXPECT_EQ(sim::console::take(), c.text);
  }
}

TEST(UmasTrace, PrintScsiCommandDumpsTheBufferSixteenBytesAtATime) {
  UINT8 data[40];
  for (int i = 0; i < 40; ++i) data[i] = static_cast<UINT8>(i);
  SCSI_CMD_T srb{};
  srb.cmnd[0] = 0x1A;
  srb.request_buff = data;
  srb.request_bufflen = 40;
  sim::console::clear();
  UMAS_DEBUG_PrintScsiCommand(&srb);
  char head[200];
  // The addresses differ from run to run, so the head is formatted here. 0x1A comes out in
  // decimal, as 26.
  snprintf(head, sizeof head,
           "Dumping information about %p.\ncmd->cmnd[0] value is 26.\n(MODE_SENSE is 26 and MODE_SENSE_10 is 90)\n"
           "buffer is %p with length 40.\n",
           static_cast<void*>(&srb), static_cast<void*>(data));
  // Of the 40 bytes only two full groups of 16 are expected; the last 8 (0x20 to 0x27) are not
  // printed.
  EXPECT_EQ(sim::console::take(), std::string(head) +
                                      "00 01 02 03 04 05 06 07\n"
                                      "08 09 0a 0b    0c 0d 0e 0f\n"
                                      "10 11 12 13 14 15 16 17\n"
                                      "18 19 1a 1b    1c 1d 1e 1f\n");

  // With use_sg set, request_buff points at the entries instead of the data. The 20-byte entry
  // shows 16 bytes and leaves out its last 4.
  SCATTER_LIST_T sg[2] = {{data, 20}, {data + 20, 8}};
  srb.request_buff = reinterpret_cast<UINT8*>(sg);
  srb.use_sg = 2;
  UMAS_DEBUG_PrintScsiCommand(&srb);
  const std::string text = sim::console::take();
  EXPECT_NE(text.find("Buffer has 2 scatterlists.\n"
                      "Length of scatterlist 0 is 20.\n"
                      "00 01 02 03    04 05 06 07\n"
                      "08 09 0a 0b    0c 0d 0e 0f\n"
                      "Length of scatterlist 1 is 8.\n"),
            std::string::npos)
      << text;
}

}  // namespace
