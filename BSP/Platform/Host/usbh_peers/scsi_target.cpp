/*
 * Answers SCSI command blocks from test disks, one per logical unit, and keeps for each unit the
 * sense data that explains its last failure. A transport can ask plan() for the direction and
 * length a block implies; execute() then passes medium commands through medium_ready() and sends
 * reads and writes through transfer() to the storage driver. Failures on an existing unit go
 * through check(), which stores the sense that a later REQUEST SENSE hands out and clears. The
 * switches at the end change fields of a unit, which the commands that follow read.
 */
#include "usbh_peers/scsi_target.h"

#include <algorithm>
#include <cstring>

namespace sim::usbh {
namespace {

constexpr std::uint8_t kTestUnitReady = 0x00;
constexpr std::uint8_t kRequestSense = 0x03;
constexpr std::uint8_t kRead6 = 0x08;
constexpr std::uint8_t kWrite6 = 0x0A;
constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kModeSelect6 = 0x15;
constexpr std::uint8_t kModeSense6 = 0x1A;
constexpr std::uint8_t kStartStop = 0x1B;
constexpr std::uint8_t kSendDiagnostic = 0x1D;
constexpr std::uint8_t kPreventAllow = 0x1E;
constexpr std::uint8_t kReadCapacity = 0x25;
constexpr std::uint8_t kRead10 = 0x28;
constexpr std::uint8_t kWrite10 = 0x2A;
constexpr std::uint8_t kVerify10 = 0x2F;
constexpr std::uint8_t kSyncCache = 0x35;
constexpr std::uint8_t kModeSelect10 = 0x55;
constexpr std::uint8_t kModeSense10 = 0x5A;

constexpr Sense kNoSense{};
constexpr Sense kInvalidOpcode{0x05, 0x20, 0x00};
constexpr Sense kOutOfRange{0x05, 0x21, 0x00};
constexpr Sense kInvalidField{0x05, 0x24, 0x00};
constexpr Sense kNoLun{0x05, 0x25, 0x00};
constexpr Sense kMediumChanged{0x06, 0x28, 0x00};
constexpr Sense kBecomingReady{0x02, 0x04, 0x01};
constexpr Sense kNoMedium{0x02, 0x3A, 0x00};
constexpr Sense kReadError{0x03, 0x11, 0x00};
constexpr Sense kWriteError{0x03, 0x0C, 0x00};
constexpr Sense kWriteProtected{0x07, 0x27, 0x00};
constexpr std::uint8_t kWriteProtectBit = 0x80;  // mode header's device-specific byte

// The top byte is widened before the shift, because as an int a value of 0x80 or more would reach
// the sign bit.
std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
void put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// A command that needs the medium (and meets unit attentions first).
bool medium_command(std::uint8_t op) {
  // START STOP, PREVENT ALLOW, SEND DIAGNOSTIC and the mode commands are absent, so they succeed
  // without a medium and use up neither the attention nor the becoming-ready count.
  return op == kTestUnitReady || op == kRead6 || op == kWrite6 || op == kReadCapacity || op == kRead10 ||
         op == kWrite10 || op == kVerify10 || op == kSyncCache;
}

// Start block and block count of a READ or WRITE command.
void lba_and_count(const std::uint8_t* cdb, std::uint64_t& lba, std::uint32_t& count) {
  // The six-byte form has a 21-bit address and a count where 0 means 256: 08 01 02 03 00 reads 256
  // blocks from 0x010203. In the ten-byte form a count of 0 stays 0 and moves nothing.
  if (cdb[0] == kRead6 || cdb[0] == kWrite6) {
    lba = static_cast<std::uint32_t>(cdb[1] & 0x1F) << 16 | cdb[2] << 8 | cdb[3];
    count = cdb[4] == 0 ? 256 : cdb[4];
  } else {
    lba = be32(cdb + 2);
    count = be16(cdb + 7);
  }
}

// The mode data: a header and the caching page (page 8), in the six- or the
// ten-byte form.
std::vector<std::uint8_t> mode_data(bool ten, std::uint8_t page, bool write_protected) {
  std::vector<std::uint8_t> body;
  // 0x3F asks for all pages. Any other page gets the header alone, without an error.
  if (page == 0x08 || page == 0x3F) {
    body.assign(20, 0);
    body[0] = 0x08;
    body[1] = 18;
    body[2] = 0x04;  // write cache enabled
  }
  const std::uint8_t device_byte = write_protected ? kWriteProtectBit : 0;
  std::vector<std::uint8_t> out;
  // The length field does not count itself: with the 20-byte page it holds 26 in the ten-byte form
  // and 23 in the six-byte form.
  if (ten) {
    const auto length = static_cast<std::uint16_t>(6 + body.size());
    out = {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0, device_byte, 0, 0, 0, 0};
  } else {
    out = {static_cast<std::uint8_t>(3 + body.size()), 0, device_byte, 0};
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace

int ScsiTarget::add_lun(storage::TestDisk& disk, std::uint32_t block_size) {
  Unit unit;
  unit.disk = &disk;
  unit.block_size = block_size;
  units_.push_back(unit);
  return static_cast<int>(units_.size()) - 1;
}

std::uint32_t ScsiTarget::blocks_of(const Unit& u) const {
  // The product needs 64 bits for disks of 4 GB and more. The division drops a tail shorter than a
  // block: 8195 sectors in 4096-byte blocks give 1024.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(u.disk->sectors()) * 512 / u.block_size);
}

ScsiTarget::Plan ScsiTarget::plan(int lun, const std::uint8_t* cdb) const {
  // A LUN without a unit still gets a plan, counted in 512-byte blocks, so units_ is not indexed
  // out of range.
  const std::uint32_t block = lun >= 0 && lun < luns() ? units_[lun].block_size : 512;
  std::uint64_t lba = 0;
  std::uint32_t count = 0;
  switch (cdb[0]) {
    case kRequestSense:
    case kInquiry:
    case kModeSense6:
      // This is the most the host accepts, not what the unit sends: an INQUIRY asking for 96 bytes
      // is planned as 96, though execute() yields 36.
      return {DataDir::in, cdb[4]};
    case kModeSense10:
      return {DataDir::in, be16(cdb + 7)};
    case kReadCapacity:
      return {DataDir::in, 8};
    case kRead6:
    case kRead10:
      lba_and_count(cdb, lba, count);
      return {DataDir::in, count * block};
    case kWrite6:
    case kWrite10:
      lba_and_count(cdb, lba, count);
      return {DataDir::out, count * block};
    case kModeSelect6:
      return {DataDir::out, cdb[4]};
    case kModeSelect10:
      return {DataDir::out, be16(cdb + 7)};
    default:
      return {DataDir::none, 0};
  }
}

bool ScsiTarget::check(Unit& u, Sense sense) {
  // The result is false in every case, so a caller can store the sense and report the failure in
  // one return statement.
  u.sense = sense;
  return false;
}

bool ScsiTarget::medium_ready(Unit& u) {
  // The order decides which condition the host meets first, and a command uses up one count at
  // most. With attention 1 and becoming_ready 2, three medium commands fail with 06/28/00,
  // 02/04/01 and 02/04/01, and the fourth runs. While the medium is absent, the becoming-ready
  // count stands still.
  if (u.attention > 0) {
    --u.attention;
    return check(u, kMediumChanged);
  }
  if (u.no_medium) return check(u, kNoMedium);
  if (u.becoming_ready > 0) {
    --u.becoming_ready;
    return check(u, kBecomingReady);
  }
  return true;
}

bool ScsiTarget::transfer(Unit& u, std::uint64_t lba, std::uint32_t blocks, std::vector<std::uint8_t>& data,
                          bool write) {
  // The sum is taken in 64 bits, so block 0xFFFFFFFF plus 1 does not wrap to 0 and pass. The limit
  // is the size of the disk, even when report_capacity() makes READ CAPACITY say otherwise.
  if (lba + blocks > blocks_of(u)) return check(u, kOutOfRange);
  const std::uint32_t per_block = u.block_size / 512;
  // The driver counts 512-byte sectors: three 2048-byte blocks from block 10 become 12 sectors
  // from sector 40.
  const auto sector = static_cast<UINT32>(lba * per_block);
  const auto sectors = static_cast<INT>(blocks * per_block);
  const std::size_t bytes = static_cast<std::size_t>(blocks) * u.block_size;
  if (blocks == 0) return true;
  STORAGE_DRIVER_T* driver = storage::TestDisk::driver();
  if (write) {
    if (data.size() < bytes) return check(u, kInvalidField);
    if (u.write_protected) return check(u, kWriteProtected);
    // The driver returns 0 on success; otherwise check() records the sense and supplies the false.
    return driver->write(u.disk->pdisk(), sector, sectors, data.data(), TRUE) == 0 || check(u, kWriteError);
  }
  data.resize(bytes);
  if (driver->read(u.disk->pdisk(), sector, sectors, data.data()) == 0) return true;
  data.clear();
  return check(u, kReadError);
}

bool ScsiTarget::execute(int lun, const std::uint8_t* cdb, std::vector<std::uint8_t>& data) {
  const std::uint8_t op = cdb[0];
  std::vector<std::uint8_t> out;
  // There is no unit to hold a sense here, so none is stored; sense() answers kNoLun for such a
  // LUN.
  if (lun < 0 || lun >= luns()) {
    // A unit that does not exist: INQUIRY says so, the rest fail.
    if (op != kInquiry) return false;
    out.assign(36, 0);
    out[0] = 0x7F;
    data.assign(out.begin(), out.begin() + std::min<std::size_t>(out.size(), cdb[4]));
    return true;
  }
  Unit& u = units_[lun];
  // Logged before the checks, so commands() also lists commands that fail or are unknown.
  u.commands.push_back(op);
  // The four data-out commands bring their bytes in 'data'. For the others old bytes are dropped,
  // so a command that fails returns none.
  if (op != kWrite6 && op != kWrite10 && op != kModeSelect6 && op != kModeSelect10) data.clear();
  if (medium_command(op) && !medium_ready(u)) return false;
  std::uint64_t lba = 0;
  std::uint32_t count = 0;
  switch (op) {
    case kTestUnitReady:
    case kStartStop:
    case kPreventAllow:
    case kSendDiagnostic:
    case kVerify10:
    case kSyncCache:
      break;
    case kRequestSense:
      out.assign(18, 0);
      out[0] = 0x70;
      out[2] = u.sense.key;
      out[7] = 10;
      out[12] = u.sense.asc;
      out[13] = u.sense.ascq;
      // Reading the sense uses it up: a second REQUEST SENSE reports none.
      u.sense = kNoSense;
      data.assign(out.begin(), out.begin() + std::min<std::size_t>(out.size(), cdb[4]));
      return true;
    case kInquiry: {
      out.assign(36, ' ');
      out[0] = 0x00;  // direct-access block device
      out[1] = 0x80;  // removable
      out[2] = 0x00;
      out[3] = 0x01;
      out[4] = 31;
      out[5] = out[6] = out[7] = 0;
      memcpy(&out[8], u.vendor.data(), std::min<std::size_t>(u.vendor.size(), 8));
      memcpy(&out[16], u.product.data(), std::min<std::size_t>(u.product.size(), 16));
      memcpy(&out[32], "1.00", 4);
      data.assign(out.begin(), out.begin() + std::min<std::size_t>(out.size(), cdb[4]));
      // Returning here skips the clearing of the sense below, so an INQUIRY between a failure and
      // its REQUEST SENSE does not lose the cause.
      return true;
    }
    case kReadCapacity:
      data.assign(8, 0);
      // The answer is the address of the last block, not the count: 1024 blocks give 1023.
      put_be32(&data[0], u.capacity_set ? u.last_block : blocks_of(u) - 1);
      put_be32(&data[4], u.capacity_set ? u.block_length : u.block_size);
      break;
    case kModeSense6:
    case kModeSense10: {
      const bool ten = op == kModeSense10;
      out = mode_data(ten, cdb[2] & 0x3F, u.write_protected);
      const std::size_t room = ten ? be16(cdb + 7) : cdb[4];
      data.assign(out.begin(), out.begin() + std::min(out.size(), room));
      break;
    }
    case kModeSelect6:
    case kModeSelect10:
      break;
    case kRead6:
    case kRead10:
    case kWrite6:
    case kWrite10:
      lba_and_count(cdb, lba, count);
      if (!transfer(u, lba, count, data, op == kWrite6 || op == kWrite10)) return false;
      break;
    default:
      return check(u, kInvalidOpcode);
  }
  u.sense = kNoSense;
  return true;
}

Sense ScsiTarget::sense(int lun) const { return lun >= 0 && lun < luns() ? units_[lun].sense : kNoLun; }

void ScsiTarget::set_identity(int lun, const std::string& vendor, const std::string& product) {
  units_.at(lun).vendor = vendor;
  units_.at(lun).product = product;
}

void ScsiTarget::unit_attention(int lun, int commands) { units_.at(lun).attention = commands; }

void ScsiTarget::change_medium(int lun, storage::TestDisk& disk) {
  // Here and in the other switches at() throws for a LUN without a unit. The block size and any
  // numbers set by report_capacity() carry over to the new disk.
  Unit& u = units_.at(lun);
  u.disk = &disk;
  u.no_medium = false;
  u.attention = 1;
}

void ScsiTarget::remove_medium(int lun) { units_.at(lun).no_medium = true; }

void ScsiTarget::write_protect(int lun, bool on) { units_.at(lun).write_protected = on; }

void ScsiTarget::becoming_ready(int lun, int commands) { units_.at(lun).becoming_ready = commands; }

void ScsiTarget::report_capacity(int lun, std::uint32_t last_block, std::uint32_t block_length) {
  Unit& u = units_.at(lun);
  u.capacity_set = true;
  u.last_block = last_block;
  u.block_length = block_length;
}

// A command that ends GOOD, other than INQUIRY, wipes this sense if it runs before the REQUEST
// SENSE.
void ScsiTarget::set_sense(int lun, Sense sense) { units_.at(lun).sense = sense; }

}  // namespace sim::usbh
