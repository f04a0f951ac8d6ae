// The parts of the SG_IO back end that need no SCSI device (and no root).
#include "sg_scsi_device.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace pc::device {
namespace {

// ParseInquiry is fed a hand-made reply and a byte count, and the opener is given paths that are
// not sg nodes, so both run without hardware.
TEST(SgScsiDeviceTest, InquiryTextsAreTakenOnlyFromTheBytesThatCame) {
  uint8_t reply[36] = {0, 0x80};
  std::memcpy(reply + 8, "Halvern USB DEV 2.00", 20);
  // The product field is bytes 16 to 31; these blanks end it and are trimmed from the result.
  std::memcpy(reply + 28, "    ", 4);
  std::memcpy(reply + 32, "2.00", 4);
  StorageDescriptor d;
  ParseInquiry(reply, 36, d);
  EXPECT_TRUE(d.removable);
  EXPECT_EQ(d.vendor, "Halvern");
  EXPECT_EQ(d.product, "USB DEV 2.00");
  EXPECT_EQ(d.revision, "2.00");
  // Twelve bytes reach only four into the vendor field at 8. The descriptor is reused, so the old
  // product and revision must be emptied too.
  ParseInquiry(reply, 12, d);
  EXPECT_EQ(d.vendor, "Halv");
  EXPECT_EQ(d.product, "");
  EXPECT_EQ(d.revision, "");
}

TEST(SgScsiDeviceTest, OpenerRefusesWhatIsNoSgNode) {
  SgDeviceOpener opener;
  int error = 0;
  EXPECT_EQ(opener.Open("/dev/null", error), nullptr);
  EXPECT_EQ(error, ENOTTY);
  EXPECT_EQ(opener.Open("/dev/no-such-sg", error), nullptr);
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace pc::device
