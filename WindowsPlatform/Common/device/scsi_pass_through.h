// SCSI pass-through to a drive: the request block the writer programs fill
// for every vendor command, and the narrow device interface that carries it.
// Back ends: SgScsiDevice (Linux SG_IO, sg_scsi_device.h), FakeScsiDevice
// (recording, fake_scsi_device.h) and the simulated board.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace pc::device {

// The 80-byte pass-through block: the system's direct pass-through record
// (44 bytes) followed by room for sense data. It is both the request and the
// reply: a back end writes the SCSI status, the number of bytes actually
// moved and the sense bytes back into it. The data buffer travels beside the
// block (a 64-bit pointer does not fit the record's 4-byte field, which stays
// 0).
class PassThroughBlock {
 public:
  static constexpr size_t kSize = 80;
  static constexpr size_t kRecordSize = 44;
  static constexpr size_t kCdbOffset = 28;
  static constexpr size_t kCdbRoom = 16;
  static constexpr size_t kSenseOffset = 48;
  static constexpr size_t kSenseRoom = kSize - kSenseOffset;

  std::array<uint8_t, kSize> bytes{};

  uint16_t Length() const { return Get16(0); }
  uint8_t ScsiStatus() const { return bytes[2]; }
  uint8_t CdbLength() const { return bytes[6]; }
  uint8_t SenseInfoLength() const { return bytes[7]; }
  bool DataIn() const { return bytes[8] != 0; }
  uint32_t DataTransferLength() const { return Get32(12); }
  uint32_t TimeOutValue() const { return Get32(16); }
  uint32_t SenseInfoOffset() const { return Get32(24); }
  const uint8_t* Cdb() const { return &bytes[kCdbOffset]; }
  uint8_t* Cdb() { return &bytes[kCdbOffset]; }

  void SetLength(uint16_t v) { Put(0, v, 2); }
  void SetScsiStatus(uint8_t v) { bytes[2] = v; }
  void SetTargetId(uint8_t v) { bytes[4] = v; }
  void SetCdbLength(uint8_t v) { bytes[6] = v; }
  void SetSenseInfoLength(uint8_t v) { bytes[7] = v; }
  void SetDataIn(bool in) { bytes[8] = in ? 1 : 0; }
  void SetDataTransferLength(uint32_t v) { Put(12, v, 4); }
  void SetTimeOutValue(uint32_t v) { Put(16, v, 4); }
  void SetSenseInfoOffset(uint32_t v) { Put(24, v, 4); }

 private:
  uint16_t Get16(size_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
  uint32_t Get32(size_t at) const {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
  }
  void Put(size_t at, uint32_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

// SCSI status of a command the device refused.
constexpr uint8_t kScsiCheckCondition = 0x02;

// What the storage-property query tells of a drive.
constexpr uint32_t kBusTypeUsb = 7;
struct StorageDescriptor {
  uint32_t bus_type = 0;
  bool removable = false;
  std::string vendor, product, revision;
};

// The texts of a standard INQUIRY reply of which `received` bytes arrived:
// vendor (bytes 8-15), product (16-31) and revision (32-35), trailing blanks
// cut. Fields the reply did not reach stay empty.
void ParseInquiry(const uint8_t* reply, size_t received, StorageDescriptor& descriptor);

class ScsiDevice {
 public:
  virtual ~ScsiDevice() = default;
  // Runs the command of `block` with `data` (DataTransferLength bytes, in the
  // direction of DataIn). 0 when the command reached the device and came
  // back, whatever its status, else an errno value. On 0 the block holds the
  // SCSI status, the bytes moved in DataTransferLength and the sense bytes
  // (SenseInfoLength of them at SenseInfoOffset).
  virtual int Execute(PassThroughBlock& block, uint8_t* data) = 0;
  // The storage descriptor of the drive; 0 or an errno value.
  virtual int QueryStorageDescriptor(StorageDescriptor& descriptor) = 0;
};

// Opens a drive by its path for pass-through.
class ScsiDeviceOpener {
 public:
  virtual ~ScsiDeviceOpener() = default;
  // The open device, or null with `error` set to an errno value.
  virtual std::unique_ptr<ScsiDevice> Open(const std::string& path, int& error) = 0;
};

}  // namespace pc::device
