// A Control/Bulk or Control/Bulk/Interrupt mass-storage device: the command
// block comes as a class request on endpoint 0, the data on the bulk
// endpoints, and (CBI) the status as two bytes on the interrupt endpoint:
// type 0 and the status for most command sets, ASC and ASCQ for UFI.

#include <algorithm>
#include <cstring>
#include <string>

#include "usbh_peers/mass_storage_device.h"

namespace sim::usbh {
namespace {

constexpr std::uint8_t kUfi = 4;

// The self-test SEND DIAGNOSTIC that CB and CBI hosts send as a reset.
bool is_reset(const std::uint8_t* cdb, std::size_t length) { return length >= 2 && cdb[0] == 0x1D && cdb[1] == 0x04; }

}  // namespace

CbiDevice::CbiDevice(ScsiTarget& target, MassStorageConfig config) : MassStorageDevice(target, config) {}

Answer CbiDevice::class_request(const ControlRequest& setup, std::uint8_t* data) {
  if (setup.request_type != 0x21 || setup.request != 0x00) return stall();
  if (is_reset(data, setup.length)) {
    note("RESET");
    reset_command();
    interrupt_.clear();
    return ack(setup.length);
  }
  if (stuck_) return nak();
  open_command();
  if (const std::optional<Answer> refused = command_fault("ADSC", 0)) return *refused;
  const int lun = setup.length > 1 ? data[1] >> 5 : 0;
  const ScsiTarget::Plan plan = target_.plan(lun, data);
  note("ADSC " + hex2(data[0]) + " lun " + std::to_string(lun) + " len " + std::to_string(plan.length));
  interrupt_.clear();
  begin(lun, data, setup.length, plan.dir, plan.length);
  return ack(setup.length);
}

Answer CbiDevice::endpoint_transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length) {
  if (endpoint == kInterruptIn) return interrupt(data, length);
  if (stuck_) return nak();
  if (endpoint == kBulkIn && phase_ == Phase::data_in) return data_in(data, length);
  if (endpoint == kBulkOut && phase_ == Phase::data_out) return data_out(data, length);
  note("STALL " + hex2(endpoint));
  halt(endpoint);
  return stall();
}

// The command is over: a CBI device says how it went on the interrupt
// endpoint.
void CbiDevice::finish_data() {
  phase_ = Phase::idle;
  if (config_.protocol != 0) return;
  const Injected* f = status_fault();
  const auto has = [f](Fault fault) { return f != nullptr && f->fault == fault; };
  if (has(Fault::no_answer)) {
    note("NO INTERRUPT");
    return;
  }
  if (has(Fault::stall)) {
    note("STALL " + hex2(kInterruptIn));
    halt(kInterruptIn);
    return;
  }
  if (config_.subclass == kUfi) {
    const Sense sense = target_.sense(command_.lun);
    interrupt_ = {command_.good ? std::uint8_t{0} : sense.asc, command_.good ? std::uint8_t{0} : sense.ascq};
    if (!command_.good && interrupt_[0] == 0) interrupt_[0] = 0xFF;
  } else {
    interrupt_ = {0, static_cast<std::uint8_t>(command_.good ? 0 : 1)};
  }
  if (has(Fault::phase_error)) interrupt_[1] = 2;
  if (has(Fault::bad_signature)) interrupt_[0] = 1;
  if (has(Fault::bad_length)) interrupt_.resize(4, 0);
  if (has(Fault::unplug)) unplug_at_interrupt_ = true;
}

Answer CbiDevice::interrupt(std::uint8_t* data, std::size_t length) {
  if (unplug_at_interrupt_) {
    unplug_at_interrupt_ = false;
    note("UNPLUG");
    return gone();
  }
  if (interrupt_.empty()) return nak();
  const std::size_t n = std::min(length, interrupt_.size());
  memcpy(data, interrupt_.data(), n);
  note("INT " + hex2(interrupt_[0]) + " " + hex2(interrupt_[1]));
  interrupt_.clear();
  return ack(n);
}

}  // namespace sim::usbh
