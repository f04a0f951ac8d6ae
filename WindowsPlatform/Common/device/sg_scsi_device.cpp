/*
 * Carries pass-through blocks to a drive through the Linux SG_IO ioctl and writes the outcome back
 * into the same block. The opener checks that a path answers as an sg node, then gives the
 * descriptor to a device object that closes it on destruction. The storage query goes through the
 * same Execute with an INQUIRY command, takes the texts from the reply and looks in sysfs for the
 * bus.
 */
#include "sg_scsi_device.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace pc::device {

namespace {

constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kInquiryLength = 36;
constexpr unsigned kInquiryTimeoutMs = 5000;
// The driver status bit that only says sense data came back.
constexpr unsigned kDriverSense = 0x08;

std::string TrimmedText(const uint8_t* from, size_t n) {
  std::string text(reinterpret_cast<const char*>(from), n);
  // The text ends at the first NUL, and only then are trailing blanks cut; leading blanks stay.
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The part of a fixed INQUIRY field that `received` bytes reached.
std::string Field(const uint8_t* reply, size_t received, size_t at, size_t n) {
  // This test also keeps the unsigned subtraction below from wrapping. With 20 bytes received, the
  // product field at 16 yields its first 4 bytes.
  if (received <= at) return {};
  return TrimmedText(reply + at, std::min(n, received - at));
}

}  // namespace

void ParseInquiry(const uint8_t* reply, size_t received, StorageDescriptor& descriptor) {
  descriptor.removable = received > 1 && (reply[1] & 0x80) != 0;
  descriptor.vendor = Field(reply, received, 8, 8);
  descriptor.product = Field(reply, received, 16, 16);
  descriptor.revision = Field(reply, received, 32, 4);
}

SgScsiDevice::SgScsiDevice(int fd, std::string name, std::filesystem::path sysfs_root)
    : fd_(fd), name_(std::move(name)), sysfs_root_(std::move(sysfs_root)) {}

SgScsiDevice::~SgScsiDevice() { ::close(fd_); }

int SgScsiDevice::Execute(PassThroughBlock& block, uint8_t* data) {
  const uint32_t length = block.DataTransferLength();
  uint8_t sense[PassThroughBlock::kSenseRoom] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.dxfer_direction = length == 0 ? SG_DXFER_NONE : block.DataIn() ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
  io.cmd_len = std::min<uint8_t>(block.CdbLength(), PassThroughBlock::kCdbRoom);
  io.cmdp = block.Cdb();
  io.dxfer_len = length;
  io.dxferp = data;
  io.mx_sb_len = std::min<uint8_t>(block.SenseInfoLength(), sizeof sense);
  io.sbp = sense;
  // The block counts seconds and SG_IO milliseconds: 5 becomes 5000.
  io.timeout = block.TimeOutValue() * 1000u;
  if (::ioctl(fd_, SG_IO, &io) < 0) return errno;
  // A command the host adapter or driver could not deliver did not reach the
  // board; a sense report alone is the board's own answer.
  if (io.host_status != 0 || (io.driver_status & ~kDriverSense) != 0) return EIO;

  // The driver's residual is bounded by the length asked for.
  const uint32_t residual = std::min<uint32_t>(static_cast<uint32_t>(std::max(io.resid, 0)), length);
  // Bounded by the room offered to the driver, so the copy below fits both the local buffer and
  // the 32 sense bytes of the block.
  const uint8_t sense_length = std::min<uint8_t>(io.sb_len_wr, io.mx_sb_len);
  block.SetScsiStatus(io.status);
  // From here the field means bytes moved: 36 asked for with a residual of 4 leaves 32.
  block.SetDataTransferLength(length - residual);
  block.SetSenseInfoLength(sense_length);
  std::copy_n(sense, sense_length, block.bytes.begin() + PassThroughBlock::kSenseOffset);
  return 0;
}

int SgScsiDevice::QueryStorageDescriptor(StorageDescriptor& descriptor) {
  PassThroughBlock block;
  block.SetLength(PassThroughBlock::kRecordSize);
  block.SetCdbLength(6);
  block.SetDataIn(true);
  block.SetDataTransferLength(kInquiryLength);
  block.SetTimeOutValue(kInquiryTimeoutMs / 1000);
  block.SetSenseInfoLength(24);
  block.SetSenseInfoOffset(PassThroughBlock::kSenseOffset);
  block.Cdb()[0] = kInquiry;
  block.Cdb()[4] = kInquiryLength;
  uint8_t reply[kInquiryLength] = {};
  if (int error = Execute(block, reply)) return error;
  // Execute returns 0 even for a command the drive refused, so the status has to be checked before
  // the reply is parsed.
  if (block.ScsiStatus() != 0) return EIO;
  descriptor = {};
  // The length is now the count that arrived, not the 36 asked for, so a short reply leaves the
  // later fields empty.
  ParseInquiry(reply, block.DataTransferLength(), descriptor);
  descriptor.bus_type = SgNodeIsOnUsb(sysfs_root_, name_) ? kBusTypeUsb : 0;
  return 0;
}

bool SgNodeIsOnUsb(const std::filesystem::path& sysfs_root, const std::string& name) {
  std::error_code error;
  const auto root = std::filesystem::canonical(sysfs_root, error);
  // The class entry is reached through links; only the resolved path has the USB device among its
  // parents. For a path such as .../1-2/1-2:1.0/host4/target4:0:0/4:0:0:0 the walk finds idVendor
  // in 1-2.
  auto p = std::filesystem::canonical(sysfs_root / "class" / "scsi_generic" / name / "device", error);
  if (error) return false;
  // A USB device folder holds idVendor; walk up from the SCSI device.
  for (; p != root && p != p.parent_path(); p = p.parent_path()) {
    if (std::filesystem::exists(p / "idVendor", error)) return true;
  }
  return false;
}

std::unique_ptr<ScsiDevice> SgDeviceOpener::Open(const std::string& path, int& error) {
  error = 0;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  int version = 0;
  // The request header Execute uses came with version 3 of the sg driver, which reports 30000 or
  // more. On failure the descriptor is closed here, as no device object owns it yet.
  if (::ioctl(fd, SG_GET_VERSION_NUM, &version) < 0 || version < 30000) {
    error = ENOTTY;
    ::close(fd);
    return nullptr;
  }
  // The last path component is the sysfs name: "/dev/sg2" gives "sg2".
  return std::make_unique<SgScsiDevice>(fd, std::filesystem::path(path).filename().string(), sysfs_root_);
}

}  // namespace pc::device
