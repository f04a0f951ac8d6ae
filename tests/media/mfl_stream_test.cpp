// Streams: one table of read-side operations (big-endian values, raw reads,
// seeks, peeks, skips and bits, also across the end) gives the same results
// over the memory, file and application back ends; then writes, the memory
// block's growth and bounds, copies, and what a failed open leaves.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "media_test_util.h"

namespace {

using media_test::Backend;
using Trace = std::vector<long long>;

const std::vector<UINT8> kBytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0xA5};
constexpr long long END = MFL_ERR_END_OF_STREAM, SEEK = MFL_ERR_SEEK;

// What one operation returned, with the value it read.
Trace byte(STREAM_T* s) {
  // v starts at 0 here and in the wider reads, so an expected {END, 0} also pins that a failed
  // read hands out no partial value.
  UINT8 v = 0;
  INT r = mfl_read_stream_byte(s, &v);
  return {r, v};
}
Trace be16(STREAM_T* s) {
  UINT16 v = 0;
  INT r = mfl_read_stream16(s, &v);
  return {r, v};
}
Trace be24(STREAM_T* s) {
  UINT32 v = 0;
  INT r = mfl_read_stream24(s, &v);
  return {r, v};
}
Trace be32(STREAM_T* s) {
  UINT32 v = 0;
  INT r = mfl_read_stream32(s, &v);
  return {r, v};
}
// Returns the result and then all n bytes of the zeroed buffer, not just those read. Five bytes
// asked at position 7 give {3, 0xF0, 0x0F, 0xA5, 0, 0}: three came and the last two stayed 0.
Trace raw(STREAM_T* s, INT n) {
  std::vector<UINT8> buf(n, 0);
  Trace t = {mfl_read_stream_raw(s, buf.data(), n, FALSE)};
  t.insert(t.end(), buf.begin(), buf.end());
  return t;
}
// The position comes last in the trace. At position 8 a peek of 4 gives {END, 0x0F, 0xA5, 0, 0,
// 8}: the two bytes left are delivered although the result is the error.
Trace peek(STREAM_T* s, INT n) {
  std::vector<UINT8> buf(n, 0);
  Trace t = {mfl_peek_stream_raw(s, buf.data(), n)};
  t.insert(t.end(), buf.begin(), buf.end());
  t.push_back(mfl_strm_pos(s));
  return t;
}
// With TRUE the call stores nothing, so the buffer can be null. A braced list is evaluated left to
// right, so the position is the one after the call; seek relies on this too.
Trace skip(STREAM_T* s, INT n) { return {mfl_read_stream_raw(s, nullptr, n, TRUE), mfl_strm_pos(s)}; }
Trace seek(STREAM_T* s, INT offset, INT whence) { return {mfl_seek_stream(s, offset, whence), mfl_strm_pos(s)}; }
// Bits arrive right-aligned, and read counts the bytes fetched from the stream. 12 bits of 0x12
// 0x34 give 0x01 0x23 with read 2; the nibble 4 stays pending, so the next 4 bits give 0x04 with
// result 0 and read 0. buf has room for 32 bits; a count of 33 returns 0 and fetches nothing.
Trace bits(STREAM_T* s, INT count) {
  UINT8 buf[4] = {};
  INT read = 0;
  INT r = mfl_read_stream_bits(s, buf, count, &read);
  return {r, buf[0], buf[1], buf[2], buf[3], read};
}
Trace align(STREAM_T* s) { return {mfl_read_stream_force_byte_align(s)}; }

// The steps of one case share a stream, so expected depends on the position and pending bits left
// by the steps before; inserting or moving a step changes what follows.
struct Step {
  std::function<Trace(STREAM_T*)> run;
  Trace expected;
};

struct ReadCase {
  std::string name;
  std::vector<Step> steps;
};

// Whence 0 counts from the start, 1 from the current position and 2 from the end. A value read
// that fails still uses up the stream: seek(-3, 2) lands on 7, be32 finds three bytes and returns
// END, and the position is then 10. For 17 bits, 0xBC 0xDE 0xF0 give 0x01 0x79 0xBD and leave 7
// bits pending.
const std::vector<ReadCase>& read_cases() {
  static const std::vector<ReadCase> cases = {
      {"big-endian values to the end",
       {{byte, {1, 0x12}},
        {be16, {2, 0x3456}},
        {be24, {3, 0x789ABC}},
        {be32, {4, 0xDEF00FA5}},
        {byte, {END, 0}},
        {be16, {END, 0}}}},
      {"a value across the end is end of stream",
       {{[](STREAM_T* s) { return seek(s, -3, 2); }, {0, 7}},
        {be32, {END, 0}},
        {[](STREAM_T* s) { return Trace{mfl_strm_pos(s)}; }, {10}},
        {[](STREAM_T* s) { return seek(s, 9, 0); }, {0, 9}},
        {be16, {END, 0}}}},
      {"raw reads stop at the end",
       {{[](STREAM_T* s) { return seek(s, 7, 0); }, {0, 7}},
        {[](STREAM_T* s) { return raw(s, 5); }, {3, 0xF0, 0x0F, 0xA5, 0, 0}},
        {[](STREAM_T* s) { return raw(s, 1); }, {END, 0}},
        {[](STREAM_T* s) { return raw(s, 0); }, {END}}}},
      {"seeks within the stream and to its exact end",
       {{[](STREAM_T* s) { return seek(s, 10, 0); }, {0, 10}},
        {[](STREAM_T* s) { return seek(s, 11, 0); }, {SEEK, 10}},
        {[](STREAM_T* s) { return seek(s, -1, 0); }, {SEEK, 10}},
        {[](STREAM_T* s) { return seek(s, -2, 1); }, {0, 8}},
        {[](STREAM_T* s) { return seek(s, 3, 1); }, {SEEK, 8}},
        {[](STREAM_T* s) { return seek(s, -11, 2); }, {SEEK, 8}},
        {[](STREAM_T* s) { return seek(s, -10, 2); }, {0, 0}},
        {[](STREAM_T* s) { return seek(s, 0, 3); }, {SEEK, 0}}}},
      {"peeks leave the position, and across the end are end of stream",
       {{[](STREAM_T* s) { return seek(s, 2, 0); }, {0, 2}},
        {[](STREAM_T* s) { return peek(s, 4); }, {0, 0x56, 0x78, 0x9A, 0xBC, 2}},
        {[](STREAM_T* s) { return seek(s, 8, 0); }, {0, 8}},
        {[](STREAM_T* s) { return peek(s, 4); }, {END, 0x0F, 0xA5, 0, 0, 8}},
        {[](STREAM_T* s) { return seek(s, 0, 2); }, {0, 10}},
        {[](STREAM_T* s) { return peek(s, 1); }, {END, 0, 10}}}},
      {"skips stop at the end",
       {{[](STREAM_T* s) { return skip(s, 4); }, {4, 4}},
        {[](STREAM_T* s) { return skip(s, 100); }, {6, 10}},
        {[](STREAM_T* s) { return skip(s, 1); }, {END, 10}}}},
      {"bits: pending bits first, whole bytes after",
       {{[](STREAM_T* s) { return bits(s, 12); }, {1, 0x01, 0x23, 0, 0, 2}},
        {[](STREAM_T* s) { return bits(s, 4); }, {0, 0x04, 0, 0, 0, 0}},
        {[](STREAM_T* s) { return bits(s, 12); }, {1, 0x05, 0x67, 0, 0, 2}},
        {align, {0}},
        {[](STREAM_T* s) { return bits(s, 8); }, {1, 0x9A, 0, 0, 0, 1}},
        {[](STREAM_T* s) { return bits(s, 17); }, {1, 0x01, 0x79, 0xBD, 0, 3}},
        {[](STREAM_T* s) { return bits(s, 32); }, {END, 0, 0, 0, 0, 2}}}},
      {"bits: an alignment or a seek drops the pending bits",
       {{[](STREAM_T* s) { return bits(s, 12); }, {1, 0x01, 0x23, 0, 0, 2}},
        {align, {0}},
        {[](STREAM_T* s) { return bits(s, 4); }, {1, 0x05, 0, 0, 0, 1}},
        {[](STREAM_T* s) { return seek(s, 0, 1); }, {0, 3}},
        {[](STREAM_T* s) { return bits(s, 4); }, {1, 0x07, 0, 0, 0, 1}},
        {[](STREAM_T* s) { return seek(s, 0, 0); }, {0, 0}},
        {[](STREAM_T* s) { return bits(s, 32); }, {1, 0x12, 0x34, 0x56, 0x78, 4}},
        {[](STREAM_T* s) { return bits(s, 0); }, {0, 0, 0, 0, 0, 0}},
        {[](STREAM_T* s) { return bits(s, 33); }, {0, 0, 0, 0, 0, 0}}}},
  };
  return cases;
}

class Streams : public media_test::MediaTest {};

TEST_F(Streams, ReadSideOperationsAgreeOnEveryBackend) {
  for (const ReadCase& c : read_cases()) {
    for (Backend b : media_test::kBackends) {
      SCOPED_TRACE(c.name + " on " + media_test::name(b));
      STREAM_T s;
      ASSERT_EQ(open_over(b, &s, kBytes), 0);
      EXPECT_TRUE(mfl_is_stream_opened(&s));
      // A mismatch does not stop the loop, and a step that moves the stream wrongly can make later
      // ones fail too; the lowest step number reported is the one to look at first.
      for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(c.steps[i].run(&s), c.steps[i].expected) << "step " << i;
      EXPECT_EQ(mfl_close_stream(&s), 0);
      EXPECT_FALSE(mfl_is_stream_opened(&s));
      EXPECT_EQ(mfl_read_stream_raw(&s, nullptr, 1, TRUE), MFL_ERR_STREAM_NOT_OPENED) << "a closed stream";
      EXPECT_EQ(mfl_close_stream(&s), 0) << "closing twice";
    }
  }
}

// Writes through the stream calls, then the bytes the back end holds.
std::vector<UINT8> written_bytes(STREAM_T* s) {
  // The 3 bits 101 and the 9 bits 0 0101 0101, right-aligned in {0x00, 0x55}, join to 1010 0101
  // 0101. That gives the full byte 0xA5, and the alignment fills the remaining 0101 with zeros to
  // 0x50.
  EXPECT_EQ(mfl_write_stream_bits(s, std::vector<UINT8>{0x05}.data(), 3), 0);
  EXPECT_EQ(mfl_write_stream_bits(s, std::vector<UINT8>{0x00, 0x55}.data(), 9), 0);
  EXPECT_EQ(mfl_write_stream_force_byte_align(s), 0);
  EXPECT_EQ(mfl_write_stream_force_byte_align(s), 0) << "nothing pending";
  EXPECT_EQ(mfl_write_stream16(s, 0xBEEF), 0);
  EXPECT_EQ(mfl_write_stream24(s, 0x123456), 0);
  EXPECT_EQ(mfl_write_stream32(s, 0x89ABCDEF), 0);
  EXPECT_EQ(mfl_write_stream_byte(s, 0x7E), 0);
  EXPECT_EQ(mfl_seek_stream(s, 0, 0), 0);
  std::vector<UINT8> out(16, 0);
  INT n = mfl_read_stream_raw(s, out.data(), (INT)out.size(), FALSE);
  // A negative result must not reach resize, where it would become a huge size; the empty vector
  // fails the caller's comparison.
  out.resize(n > 0 ? n : 0);
  return out;
}

TEST_F(Streams, WritesOfValuesAndBitsReadBackOnEveryBackend) {
  const std::vector<UINT8> expected = {0xA5, 0x50, 0xBE, 0xEF, 0x12, 0x34, 0x56, 0x89, 0xAB, 0xCD, 0xEF, 0x7E};
  STREAM_T mem{}, file{}, user{};
  ASSERT_EQ(mfl_open_stream(&mem, &_mfl_tMemStrmFun, nullptr, nullptr, nullptr, 0, MFL_ACCESS_WRITE), 0);
  EXPECT_EQ(written_bytes(&mem), expected);
  ASSERT_EQ(mfl_open_stream(&file, &_mfl_tFileStrmFun, zt::Wide("C:\\out.bin"), nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(written_bytes(&file), expected);
  ASSERT_EQ(mfl_open_stream(&user, &media_test::user_table, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(written_bytes(&user), expected);
  for (STREAM_T* s : {&mem, &file, &user}) EXPECT_EQ(mfl_close_stream(s), 0);
  // Read by path after the close, so it shows that the bytes reached the file, not only that the
  // stream reads back its own writes.
  EXPECT_EQ(media_test::file_content("C:\\out.bin"), std::string(expected.begin(), expected.end()));
}

// 4000 bytes fit the first 4096; 200 more make 4200, so the block grows by one more step to 8192,
// while uMemValidSize counts only the bytes written.
TEST_F(Streams, AGrowableMemoryStreamGrowsInWholeStepsAndKeepsItsContent) {
  STREAM_T s{};
  ASSERT_EQ(mfl_open_stream(&s, &_mfl_tMemStrmFun, nullptr, nullptr, nullptr, 0, MFL_ACCESS_WRITE), 0);
  EXPECT_TRUE(s.bIsRealocable);
  EXPECT_EQ(s.pucMemEnd - s.pucMemBase, 4096);
  std::vector<UINT8> first(4000), second(200, 0xEE);
  for (size_t i = 0; i < first.size(); ++i) first[i] = (UINT8)i;
  ASSERT_EQ(mfl_write_stream_raw(&s, first.data(), 4000), 0);
  ASSERT_EQ(mfl_write_stream_raw(&s, second.data(), 200), 0);
  EXPECT_EQ(s.pucMemEnd - s.pucMemBase, 8192);
  EXPECT_EQ(s.uMemValidSize, 4200u);
  // Growing may move the block, so the content is looked up through pucMemBase anew, not through
  // an earlier pointer.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), s.pucMemBase));
  EXPECT_EQ(s.pucMemBase[4199], 0xEE);
  // Writing in the middle keeps the valid size.
  ASSERT_EQ(mfl_seek_stream(&s, 10, 0), 0);
  ASSERT_EQ(mfl_write_stream32(&s, 0), 0);
  EXPECT_EQ(s.uMemValidSize, 4200u);
  EXPECT_EQ(mfl_close_stream(&s), 0);
  EXPECT_EQ(s.pucMemBase, nullptr);
  EXPECT_EQ(s.ptStrmFun, nullptr);
}

// The caller owns the block: its size caps the writes, and uMemValidSize starts at 0 and counts
// what was written, not the capacity of 6.
TEST_F(Streams, AFixedBlockTakesWritesUpToItsEndAndRefusesBeyond) {
  std::vector<UINT8> block(6, 0);
  STREAM_T s{};
  ASSERT_EQ(mfl_open_stream(&s, &_mfl_tMemStrmFun, nullptr, nullptr, block.data(), 6, MFL_ACCESS_WRITE), 0);
  EXPECT_FALSE(s.bIsRealocable);
  EXPECT_EQ(s.uMemValidSize, 0u);
  EXPECT_EQ(mfl_write_stream32(&s, 0x01020304), 0);
  EXPECT_EQ(mfl_write_stream16(&s, 0x0506), 0) << "the write that fills the block exactly";
  EXPECT_EQ(mfl_write_stream_byte(&s, 7), MFL_ERR_MEMORY_BLOCK_FULL);
  UINT8 nine_bits[2] = {0x01, 0xFF};
  EXPECT_EQ(mfl_write_stream_bits(&s, nine_bits, 9), MFL_ERR_MEMORY_BLOCK_FULL) << "a failed byte is reported";
  // An alignment with nothing pending returns 0, so this error shows that a bit was still waiting
  // after the failed write.
  EXPECT_EQ(mfl_write_stream_force_byte_align(&s), MFL_ERR_MEMORY_BLOCK_FULL);
  EXPECT_EQ(block, (std::vector<UINT8>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(s.uMemValidSize, 6u);
  EXPECT_EQ(mfl_close_stream(&s), 0);
}

TEST_F(Streams, CopiesWriteWhatWasReadAndStopAtTheEnd) {
  std::vector<UINT8> source(130);
  for (size_t i = 0; i < source.size(); ++i) source[i] = (UINT8)(i * 3);
  struct CopyCase {
    UINT32 source_size;
    INT count, result;
  };
  // Above 32 bytes in one piece, else in pieces of 32; a short source gives
  // what it had.
  const std::vector<CopyCase> cases = {{130, 100, 100}, {130, 20, 20}, {130, 0, 0}, {130, -5, 0},
                                       {130, 200, 130}, {10, 30, 10}};
  for (const CopyCase& c : cases) {
    SCOPED_TRACE("copy of " + std::to_string(c.count) + " from " + std::to_string(c.source_size));
    STREAM_T in{}, out{};
    ASSERT_EQ(mfl_open_stream(&in, &_mfl_tMemStrmFun, nullptr, nullptr, source.data(), c.source_size, 1), 0);
    ASSERT_EQ(mfl_open_stream(&out, &_mfl_tFileStrmFun, zt::Wide("C:\\copy.bin"), nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(mfl_copy_stream(&in, &out, c.count), c.result);
    mfl_close_stream(&in);
    mfl_close_stream(&out);
    EXPECT_EQ(media_test::file_content("C:\\copy.bin"), std::string(source.begin(), source.begin() + c.result));
    // Without the delete, a shorter copy such as 20 after 100 could show bytes left over from the
    // earlier case.
    ASSERT_EQ(fsDeleteFile(zt::Wide("C:\\copy.bin"), nullptr), 0);
  }
  // A copy into a full block, and from a source at its end.
  STREAM_T in{}, out{};
  std::vector<UINT8> small(4, 0);
  ASSERT_EQ(mfl_open_stream(&in, &_mfl_tMemStrmFun, nullptr, nullptr, source.data(), 40, 1), 0);
  ASSERT_EQ(mfl_open_stream(&out, &_mfl_tMemStrmFun, nullptr, nullptr, small.data(), 4, 0), 0);
  // 40 is above 32, so the copy is a single write of 40 bytes; the block refuses it whole, and not
  // even the four bytes that would fit are stored.
  EXPECT_EQ(mfl_copy_stream(&in, &out, 40), MFL_ERR_MEMORY_BLOCK_FULL);
  EXPECT_EQ(small, (std::vector<UINT8>{0, 0, 0, 0})) << "nothing written past the block";
  // A failed copy still uses up what it read. A source at its end gives an error, unlike a count
  // of 0.
  EXPECT_EQ(mfl_copy_stream(&in, &out, 8), MFL_ERR_END_OF_STREAM) << "the source was read to its end";
}

TEST_F(Streams, AFailedOpenLeavesNothingBehind) {
  STREAM_T s;
  // Filled with garbage so the later comparison with a zeroed struct proves that the failed open
  // cleared it.
  memset(&s, 0xA5, sizeof(s));
  EXPECT_EQ(mfl_open_stream(&s, &_mfl_tFileStrmFun, zt::Wide("C:\\missing.bin"), nullptr, nullptr, 0, 1),
            FAT_ERR_FILE_NOT_FOUND);
  STREAM_T empty{};
  EXPECT_EQ(memcmp(&s, &empty, sizeof(s)), 0);
  EXPECT_EQ(mfl_close_stream(&s), 0);
  EXPECT_FALSE(mfl_is_stream_opened(&s));
  memset(&s, 0xA5, sizeof(s));
  EXPECT_EQ(mfl_open_stream(&s, nullptr, nullptr, nullptr, nullptr, 0, 1), MFL_ERR_NO_STREAM_TABLE);
  EXPECT_EQ(memcmp(&s, &empty, sizeof(s)), 0);
  // A back end called without its table refuses, as when opened directly.
  STREAM_T bare{};
  EXPECT_EQ(_mfl_tMemStrmFun.open(&bare, nullptr, nullptr, nullptr, 0, 0), MFL_ERR_NO_STREAM_TABLE);
  EXPECT_EQ(_mfl_tFileStrmFun.open(&bare, zt::Wide("C:\\x.bin"), nullptr, nullptr, 0, 0), MFL_ERR_NO_STREAM_TABLE);
  // Access 0 would create the file, so its absence shows that the refusal comes before any file is
  // made.
  EXPECT_FALSE(media_test::file_exists("C:\\x.bin"));
}

}  // namespace
