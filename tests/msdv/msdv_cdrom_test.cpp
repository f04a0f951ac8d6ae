// The CD-ROM unit: its set-up, readiness, blocks from the application's
// callback, and its canned replies byte for byte.

#include <gtest/gtest.h>

#include <cstring>

#include "msdv_support.h"

namespace msdv_test {
namespace {

using Sense3 = std::array<UINT8, 3>;
constexpr UINT32 kImageSize = 1 << 20;  // 512 blocks of 2048

// One call of the block callback, in bytes. The defaulted comparison lets a test check a whole
// call sequence with a single EXPECT_EQ.
struct Asked {
  UINT32 offset, length;
  bool operator==(const Asked&) const = default;
};
// Shared with image_blocks, which gets no context argument and so can only reach its image and its
// log at file scope. SetUp refills the image and empties the log, so no test sees the calls of the
// one before.
std::vector<Asked> g_asked;
Bytes g_image;

// Logs the request, then hands back the address of the asked bytes inside g_image instead of
// copying them. The image must therefore keep its storage while a transfer is running.
void image_blocks(UINT32* address, UINT32 offset, UINT32 length) {
  g_asked.push_back({offset, length});
  *address = static_cast<UINT32>(reinterpret_cast<UINTPTR>(g_image.data() + offset));
}

class Cdrom : public MsdvTest {
 protected:
  // The image exists before the class learns of the callback, and the unit is registered before
  // the host is plugged in, so enumeration already sees it. The unit is left not ready; tests that
  // need readiness call make_ready.
  void SetUp() override {
    MsdvTest::SetUp();
    g_image = pattern(9, kImageSize);
    g_asked.clear();
    ASSERT_EQ(msdvFlashInitCDROM(nullptr, 0, image_blocks, kImageSize), 1);
    run_loop();
    host.plug();
  }
  // Here length is what the CBW announces. The allocation length inside cb is separate, and each
  // test has to keep the two in step itself.
  Outcome ask(const Bytes& cb, std::uint32_t length) { return command(kCdromLun, cb, Dir::in, length); }
  // Sets bFirstCMD by hand in place of an application's command, then sends the TEST UNIT READY
  // that turns it into readiness. GET CONFIGURATION needs this first; the capacity, read and
  // canned-reply tests run without it.
  void make_ready() {
    bFirstCMD = 0x25;
    ASSERT_EQ(command(kCdromLun, cdb({0x00, 0, 0, 0, 0, 0}), Dir::none, 0).csw.status, 0);
  }
};

TEST_F(Cdrom, SetUpAddsUnit3AndNeedsTheCallback) {
  // GET MAX LUN reports the highest unit number, not a count, so 3 means units 0 to 3.
  EXPECT_EQ(host.get_max_lun(), 3);
  EXPECT_EQ(msdvInfo.gTotalSectors_CDROM, 512u);
  // A second set-up without a callback must fail and also take the unit away again, which is why
  // the highest LUN drops back to 2.
  EXPECT_EQ(msdvFlashInitCDROM(nullptr, 0, nullptr, kImageSize), -1);
  EXPECT_EQ(host.get_max_lun(), 2);
}

TEST_F(Cdrom, BecomesReadyThroughTheApplicationsFirstCommand) {
  EXPECT_EQ(command(kCdromLun, cdb({0x00, 0, 0, 0, 0, 0}), Dir::none, 0).csw.status, 1);
  // The three bytes are sense key, ASC and ASCQ: not ready, medium not present.
  EXPECT_EQ(sense(kCdromLun), (Sense3{0x02, 0x3A, 0x00}));
  EXPECT_EQ(ask(cdb({0x46, 0x01, 0, 0, 0, 0, 0, 0, 8, 0}), 8).csw.status, 1);  // not ready: no configuration
  bFirstCMD = 0x25;
  EXPECT_EQ(command(kCdromLun, cdb({0x00, 0, 0, 0, 0, 0}), Dir::none, 0).csw.status, 0);
  EXPECT_EQ(bIsDeviceReady, 1);
}

TEST_F(Cdrom, CapacityAndBlocksComeInUnitsOf2048FromTheCallback) {
  const Outcome cap = ask(cdb({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 8);
  ASSERT_EQ(cap.data.data.size(), 8u);
  // READ CAPACITY returns the address of the last block, not the number of blocks: 512 - 1 = 511.
  EXPECT_EQ(be32(&cap.data.data[0]), 511u);
  EXPECT_EQ(be32(&cap.data.data[4]), 2048u);

  const Outcome r = ask(read10(10, 100), 100 * 2048);  // two pieces of at most 128 KB
  EXPECT_EQ(r.csw.status, 0);
  EXPECT_EQ(r.data.data, Bytes(g_image.begin() + 10 * 2048, g_image.begin() + 110 * 2048));
  // The callback gets byte offsets and lengths. 128 KB is 64 blocks, so 100 blocks from 10 split
  // into 64 from block 10 and the remaining 36 from block 74.
  EXPECT_EQ(g_asked, (std::vector<Asked>{{10 * 2048, 64 * 2048}, {74 * 2048, 36 * 2048}}));

  // 500 + 13 = 513, one block past the end, so the whole read fails with "address out of range"
  // although 12 of its blocks exist.
  EXPECT_EQ(ask(read10(500, 13), 13 * 2048).csw.status, 1);
  EXPECT_EQ(sense(kCdromLun), (Sense3{0x05, 0x21, 0x00}));
  EXPECT_EQ(command(kCdromLun, write10(0, 1), Dir::out, 2048).csw.status, 1);
  // Data protect, write protected: the unit refuses writes even at a valid address.
  EXPECT_EQ(sense(kCdromLun), (Sense3{0x07, 0x27, 0x00}));
}

// ---- Canned replies -------------------------------------------------------------------

struct Canned {
  // Becomes the suffix of the generated test's name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  Bytes cb;
  std::uint32_t length;  // the CBW's
  Bytes reply;           // what the host gets
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of dumping
// its bytes.
void PrintTo(const Canned& c, std::ostream* os) { *os << c.name; }

const Bytes kTocLba = {0x00, 0x12, 0x01, 0x01, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00,
                       0x00, 0x00, 0x00, 0x14, 0xAA, 0x00, 0x00, 0x00, 0x01, 0x2E};
const Bytes kTocMsf = {0x00, 0x12, 0x01, 0x01, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00,
                       0x02, 0x00, 0x00, 0x14, 0xAA, 0x00, 0x00, 0x00, 0x06, 0x02};
const Bytes kPage2A = {0x00, 0x36, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2A, 0x2E, 0x3F, 0x37, 0xF5, 0x73,
                       0x29, 0x23, 0x1B, 0x90, 0x01, 0x00, 0x05, 0x8B, 0x1B, 0x90, 0x00, 0x00, 0x1B, 0x90,
                       0x1B, 0x90, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x1B, 0x90, 0x00, 0x04};

// n must not exceed b.size(), as nothing here checks it.
Bytes first(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }
Bytes padded(Bytes b, std::size_t n) {
  b.resize(n, 0);
  return b;
}

class CannedReply : public Cdrom, public testing::WithParamInterface<Canned> {};

TEST_P(CannedReply, IsByteExact) {
  const Canned& c = GetParam();
  const Outcome o = ask(c.cb, c.length);
  EXPECT_EQ(o.csw.status, 0);
  EXPECT_EQ(o.data.data, c.reply);
  // The residue is what the CBW announced less what arrived. With toc_msf_longer_asked that is 64
  // - 20 = 44; the mode pages are filled with zeros to the full length, so theirs is 0.
  EXPECT_EQ(o.csw.residue, c.length - c.reply.size());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CannedReply,
    testing::Values(
        Canned{"toc_lba", cdb({0x43, 0, 0, 0, 0, 0, 0, 0, 20, 0}), 20, kTocLba},
        Canned{"toc_msf_first_12", cdb({0x43, 0x02, 0, 0, 0, 0, 0, 0, 12, 0}), 12, first(kTocMsf, 12)},
        Canned{"toc_msf_longer_asked", cdb({0x43, 0x02, 0, 0, 0, 0, 0, 0, 64, 0}), 64, kTocMsf},
        Canned{"session_information", cdb({0x43, 0, 0x01, 0, 0, 0, 0, 0, 12, 0}), 12,
               {0x00, 0x0A, 0x01, 0x01, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
        Canned{"event_status", cdb({0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8, 0}), 8,
               {0x00, 0x02, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00}},
        Canned{"disc_information_short", cdb({0x51, 0, 0, 0, 0, 0, 0, 0, 4, 0}), 4, {0x00, 0x20, 0x01, 0x01}},
        Canned{"disc_information_long", cdb({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}), 34,
               {0x00, 0x20, 0x01, 0x01, 0x02, 0x02, 0x02, 0x80}},
        Canned{"report_key", cdb({0xA4, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}), 8,
               {0x00, 0x06, 0x00, 0x00, 0x64, 0xFE, 0x01, 0x00}},
        Canned{"mode_page_1A", cdb({0x5A, 0, 0x1A, 0, 0, 0, 0, 0, 32, 0}), 32,
               padded({0x00, 0x12, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A, 0x0A, 0x00, 0x03}, 32)},
        Canned{"mode_page_2A", cdb({0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x00, 0}), 256, padded(kPage2A, 256)}),
    [](const testing::TestParamInfo<Canned>& info) { return std::string(info.param.name); });

TEST_F(Cdrom, UnknownFormatsAndPagesFailWithInvalidField) {
  EXPECT_EQ(ask(cdb({0x43, 0, 0x02, 0, 0, 0, 0, 0, 20, 0}), 20).csw.status, 1);  // TOC format 2
  EXPECT_EQ(sense(kCdromLun), (Sense3{0x05, 0x24, 0x00}));
  EXPECT_EQ(ask(cdb({0x43, 0x01, 0, 0, 0, 0, 0, 0, 20, 0}), 20).csw.status, 1);
  const Outcome page = ask(cdb({0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 16, 0}), 16);
  EXPECT_EQ(page.csw.status, 1);
  // The failed command still delivers its 16 bytes, all zero; the error shows only in the status
  // and the sense data.
  EXPECT_EQ(page.data.data, Bytes(16, 0));
  EXPECT_EQ(sense(kCdromLun), (Sense3{0x05, 0x24, 0x00}));
}

// ---- GET CONFIGURATION ----------------------------------------------------------------

struct FeatureEntry {
  std::uint16_t code;
  std::uint8_t version, length;
};

// Walks a feature list after its 8-byte header up to 'end'.
std::vector<FeatureEntry> walk(const Bytes& list, std::size_t end) {
  std::vector<FeatureEntry> features;
  // Ends when no 4-byte entry header fits, or when code and length are all zero, which marks
  // padding. Feature 0x0000 survives this test through its length of 52, and 0x0023 with length 0
  // through its code.
  for (std::size_t at = 8; at + 4 <= end && (list[at] | list[at + 1] | list[at + 3]) != 0;) {
    features.push_back({static_cast<std::uint16_t>(list[at] << 8 | list[at + 1]), list[at + 2], list[at + 3]});
    at += 4u + list[at + 3];
  }
  return features;
}

bool operator==(const FeatureEntry& a, const FeatureEntry& b) {
  return a.code == b.code && a.version == b.version && a.length == b.length;
}
void PrintTo(const FeatureEntry& f, std::ostream* os) {
  *os << std::hex << f.code << "/" << int(f.version) << "/" << std::dec << int(f.length);
}

const Bytes kProfiles = {0x00, 0x2B, 0, 0, 0x00, 0x1B, 0, 0, 0x00, 0x1A, 0, 0, 0x00, 0x15, 0, 0, 0x00, 0x14, 0, 0,
                         0x00, 0x13, 0, 0, 0x00, 0x12, 0, 0, 0x00, 0x11, 0, 0, 0x00, 0x10, 0, 0, 0x00, 0x0A, 0, 0,
                         0x00, 0x09, 1, 0, 0x00, 0x08, 1, 0, 0x00, 0x02, 0, 0};

TEST_F(Cdrom, TheFullAndCurrentFeatureListsHoldTheirFeaturesInOrder) {
  make_ready();
  const Outcome full = ask(cdb({0x46, 0x00, 0, 0, 0, 0, 0, 0x02, 0x00, 0}), 512);
  ASSERT_EQ(full.data.data.size(), 328u);
  EXPECT_EQ(full.csw.residue, 512u - 328);
  const Bytes& f = full.data.data;
  // The length field does not count its own four bytes: 0x0144 = 324 = 328 - 4.
  EXPECT_EQ(first(f, 8), (Bytes{0x00, 0x00, 0x01, 0x44, 0x00, 0x00, 0x00, 0x09}));
  // The first feature's data starts after the 8-byte list header and its own 4-byte header, at 12,
  // and its 52 bytes end at 64.
  EXPECT_EQ(Bytes(f.begin() + 12, f.begin() + 64), kProfiles);
  EXPECT_EQ(walk(f, f.size()),
            (std::vector<FeatureEntry>{{0x0000, 3, 52}, {0x0001, 3, 4},  {0x0002, 3, 4},  {0x0003, 3, 4},
                                       {0x0004, 4, 4},  {0x0010, 1, 8},  {0x001D, 1, 0},  {0x001E, 5, 4},
                                       {0x001F, 4, 4},  {0x0020, 4, 12}, {0x0021, 13, 8}, {0x0023, 0, 0},
                                       {0x0024, 4, 4},  {0x0026, 0, 0},  {0x0028, 0, 4},  {0x002A, 0, 4},
                                       {0x002B, 0, 4},  {0x002C, 0, 4},  {0x002D, 9, 4},  {0x002E, 5, 4},
                                       {0x002F, 8, 4},  {0x0037, 0, 4},  {0x003B, 0, 4},  {0x0100, 3, 0},
                                       {0x0101, 0, 4}}));
  // The 25 entries end at byte 256, and the reply is zero from there to 328. walk stops on this
  // padding.
  EXPECT_EQ(Bytes(f.begin() + 256, f.end()), Bytes(72, 0));

  const Outcome current = ask(cdb({0x46, 0x01, 0, 0, 0, 0, 0, 0x02, 0x00, 0}), 512);
  ASSERT_EQ(current.data.data.size(), 176u);
  const Bytes& c = current.data.data;
  // 0xAC = 172 = 176 - 4. The current list has no padding, so its last entry ends exactly at 176.
  EXPECT_EQ(first(c, 8), (Bytes{0x00, 0x00, 0x00, 0xAC, 0x00, 0x00, 0x00, 0x09}));
  EXPECT_EQ(walk(c, c.size()),
            (std::vector<FeatureEntry>{{0x0000, 3, 52},
                                       {0x0001, 3, 4},
                                       {0x0002, 3, 4},
                                       {0x0003, 3, 4},
                                       {0x0010, 1, 8},
                                       {0x001D, 1, 0},
                                       {0x001E, 5, 4},
                                       {0x0021, 13, 8},
                                       {0x002D, 9, 4},
                                       {0x002E, 5, 4},
                                       {0x0100, 3, 0},
                                       {0x0105, 7, 4},
                                       {0x0107, 13, 4},
                                       {0x0108, 3, 12}}));
  // The data of the last entry, feature 0x0108: its 12 bytes fill 164 to 176.
  EXPECT_EQ(std::string(c.begin() + 164, c.end()), "0000000K5T40");

  const Outcome header = ask(cdb({0x46, 0x01, 0, 0, 0, 0, 0, 0, 8, 0}), 8);
  // A short request cuts the reply but not the length field, so a host can read 8 bytes first to
  // learn how much to ask for.
  EXPECT_EQ(header.data.data, (Bytes{0x00, 0x00, 0x00, 0xAC, 0x00, 0x00, 0x00, 0x09}));
}

TEST_F(Cdrom, ASingleFeatureFollowsTheFullListsHeader) {
  make_ready();
  const std::vector<Bytes> singles = {
      {0x00, 0x1E, 0x05, 0x04, 0x03, 0x00, 0x00, 0x00},
      {0x00, 0x1F, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00},
      {0x00, 0x20, 0x04, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x01, 0x01, 0x00},
      {0x00, 0x21, 0x0D, 0x08, 0x3D, 0x01, 0x01, 0x01, 0x07, 0x00, 0x00, 0x00},
      {0x00, 0x23, 0x00, 0x00},
      {0x00, 0x24, 0x04, 0x04, 0x80, 0x00, 0x00, 0x00},
      {0x00, 0x26, 0x00, 0x00},
      {0x00, 0x2A, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00},
      {0x00, 0x2B, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00},
      {0x00, 0x2D, 0x09, 0x04, 0x46, 0x00, 0x3D, 0x01},
      {0x00, 0x2E, 0x05, 0x04, 0x66, 0x00, 0x24, 0x00},
      {0x00, 0x2F, 0x08, 0x04, 0x4E, 0x00, 0x00, 0x00},
      {0x00, 0x3B, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00},
  };
  for (const Bytes& feature : singles) {
    // Byte 1 = 0x02 asks for one feature, whose code goes in bytes 2 and 3. The reply keeps the
    // full list's size and header, with the wanted feature moved up to byte 8.
    const Outcome o = ask(cdb({0x46, 0x02, feature[0], feature[1], 0, 0, 0, 0x01, 0x48, 0}), 0x148);
    EXPECT_EQ(o.csw.status, 0);
    ASSERT_EQ(o.data.data.size(), 328u);
    EXPECT_EQ(first(o.data.data, 8), (Bytes{0x00, 0x00, 0x01, 0x44, 0x00, 0x00, 0x00, 0x09}));
    EXPECT_EQ(Bytes(o.data.data.begin() + 8, o.data.data.begin() + 8 + static_cast<std::ptrdiff_t>(feature.size())),
              feature);
    // The byte after the feature is zero, so no second entry's data follows directly.
    EXPECT_EQ(o.data.data[8 + feature.size()], 0);
  }
  // The first three codes are in the full list yet cannot be asked for singly; 0x3C is not in that
  // list at all.
  for (std::uint8_t refused : {0x01, 0x1D, 0x28, 0x3C}) {
    EXPECT_EQ(ask(cdb({0x46, 0x02, 0x00, refused, 0, 0, 0, 0x01, 0x48, 0}), 0x148).csw.status, 1) << int(refused);
    EXPECT_EQ(sense(kCdromLun), (Sense3{0x05, 0x24, 0x00}));
  }
  // The request type in byte 1 knows only 0, 1 and 2; 3 is refused even on a ready unit.
  EXPECT_EQ(ask(cdb({0x46, 0x03, 0, 0, 0, 0, 0, 0x01, 0x48, 0}), 0x148).csw.status, 1);
}

}  // namespace
}  // namespace msdv_test
