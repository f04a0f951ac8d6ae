// A Bulk-only mass-storage device: a 31-byte command wrapper on bulk OUT,
// the data phase, a 13-byte status wrapper on bulk IN; Get Max LUN and the
// class reset on endpoint 0.

#include <algorithm>
#include <cstring>
#include <string>

#include "usbh_peers/mass_storage_device.h"

namespace sim::usbh {
namespace {

// Both values are the standard Bulk-only signatures held low byte first, so on the wire they read
// as the letters USBC and USBS.
constexpr std::uint32_t kCbwSignature = 0x43425355;
constexpr std::uint32_t kCswSignature = 0x53425355;
constexpr std::size_t kCbwLength = 31;
constexpr std::size_t kCswLength = 13;

// The top byte is widened to unsigned before its shift, because a promoted int would overflow into
// the sign bit from 0x80 up.
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void put_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// The comma expression sets the protocol in the by-value copy before the base class reads it, so
// the endpoint layout is built for Bulk-only whatever the caller passed.
BulkOnlyDevice::BulkOnlyDevice(ScsiTarget& target, MassStorageConfig config)
    : MassStorageDevice(target, (config.protocol = 0x50, config)) {}

Answer BulkOnlyDevice::class_request(const ControlRequest& setup, std::uint8_t* data) {
  if (setup.request_type == 0xA1 && setup.request == 0xFE) {
    note("GET_MAX_LUN");
    if (stall_max_lun_ || setup.length < 1) return stall();
    // The answer is the highest unit number, not a count: two units give 1. A non-negative
    // max_lun_answer_ replaces it.
    data[0] = static_cast<std::uint8_t>(max_lun_answer_ >= 0 ? max_lun_answer_ : target_.luns() - 1);
    return ack(1);
  }
  if (setup.request_type == 0x21 && setup.request == 0xFF) {
    note("RESET");
    if (refuse_reset_) return stall();
    // This ends the wait state and returns to idle, but does not itself touch endpoint halts.
    reset_command();
    return ack();
  }
  return stall();
}

Answer BulkOnlyDevice::endpoint_transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length) {
  if (stuck_) return nak();
  if (endpoint == kBulkOut && phase_ == Phase::idle) return command_wrapper(data, length);
  if (endpoint == kBulkOut && phase_ == Phase::data_out) return data_out(data, length);
  if (endpoint == kBulkIn && phase_ == Phase::data_in) return data_in(data, length);
  if (endpoint == kBulkIn && phase_ == Phase::status) return status_wrapper(data, length);
  // Out of step with the host: the endpoint halts.
  note("STALL " + hex2(endpoint));
  halt(endpoint);
  return stall();
}

Answer BulkOnlyDevice::command_wrapper(const std::uint8_t* data, std::size_t length) {
  // Opening the command before the checks means that even a refused or invalid wrapper uses up a
  // command number, which matters when faults are scheduled by number.
  open_command();
  if (const std::optional<Answer> refused = command_fault("CBW", kBulkOut)) return *refused;
  // The length is tested first, so a short transfer is never read as a signature. The phase stays
  // idle afterwards.
  if (length != kCbwLength || le32(data) != kCbwSignature) {
    note("CBW invalid");
    halt(kBulkIn);
    halt(kBulkOut);
    return stall();
  }
  tag_ = le32(data + 4);
  const std::uint32_t host_length = le32(data + 8);
  const int lun = data[13] & 0x0F;
  const int cb_length = std::min<int>(data[14], 16);
  note("CBW " + hex2(data[15]) + " lun " + std::to_string(lun) + " len " + std::to_string(host_length));
  begin(lun, data + 15, cb_length, (data[12] & 0x80) != 0 ? DataDir::in : DataDir::out, host_length);
  return ack(kCbwLength);
}

Answer BulkOnlyDevice::status_wrapper(std::uint8_t* data, std::size_t length) {
  const Injected* f = status_fault();
  const auto has = [f](Fault fault) { return f != nullptr && f->fault == fault; };
  if (has(Fault::no_answer)) {
    note("NAK CSW");
    stuck_ = true;
    return nak();
  }
  if (has(Fault::unplug)) {
    note("UNPLUG");
    return gone();
  }
  // The phase stays at status, so each retry comes back here: a count of 2 stalls twice, then the
  // third read gets the wrapper.
  if (command_.status_stalls > 0) {
    --command_.status_stalls;
    note("STALL CSW");
    halt(kBulkIn);
    return stall();
  }
  std::uint8_t csw[kCswLength];
  put_le32(csw, has(Fault::bad_signature) ? 0x55534253 : kCswSignature);
  put_le32(csw + 4, has(Fault::bad_tag) ? tag_ + 1 : tag_);
  // Surplus OUT bytes count as moved, so the clamp keeps the residue from wrapping below zero.
  // With 512 bytes announced and 36 moved, the residue is 476.
  const std::size_t moved = std::min<std::size_t>(command_.moved, command_.host_length);
  put_le32(csw + 8, has(Fault::residue) ? f->value : command_.host_length - static_cast<std::uint32_t>(moved));
  csw[12] = has(Fault::phase_error) ? 2 : has(Fault::bad_status) ? 3 : command_.good ? 0 : 1;
  note("CSW " + std::to_string(csw[12]));
  // Only a delivered status wrapper reopens bulk OUT for the next command.
  phase_ = Phase::idle;
  const std::size_t n = std::min(has(Fault::bad_length) ? kCswLength - 1 : kCswLength, length);
  memcpy(data, csw, n);
  return ack(n);
}

}  // namespace sim::usbh
