// What the Bulk-only and the CB/CBI devices share: the command in progress,
// its data phase over the SCSI target, and the injected faults.

#include <algorithm>
#include <cstring>

#include "usbh_peers/mass_storage_device.h"

namespace sim::usbh {

// The base is built before config_ exists, so layout_of has to work from its argument alone.
MassStorageDevice::MassStorageDevice(ScsiTarget& target, const MassStorageConfig& config)
    : StandardDevice(layout_of(config)), target_(target), config_(config) {}

DeviceLayout MassStorageDevice::layout_of(const MassStorageConfig& config) {
  DeviceLayout layout;
  layout.vendor = config.vendor;
  layout.product = config.product;
  layout.interface_subclass = config.subclass;
  layout.interface_protocol = config.protocol;
  if (config.bulk_in_endpoint) layout.endpoints.push_back({kBulkIn, USB_ENDPOINT_XFER_BULK, config.bulk_max_packet, 0});
  layout.endpoints.push_back({kBulkOut, USB_ENDPOINT_XFER_BULK, config.bulk_max_packet, 0});
  // The interrupt endpoint needs protocol 0 as well as the flag, so the flag has no effect for
  // other protocols.
  if (config.protocol == 0 && config.interrupt_endpoint)
    layout.endpoints.push_back({kInterruptIn, USB_ENDPOINT_XFER_INT, config.interrupt_max_packet, 1});
  return layout;
}

// Numbers are relative to the commands already opened, and open_command increments before use, so
// first = 1 means the next one. After three commands, first 1 and count 2 arm commands 4 and 5.
void MassStorageDevice::fail(Stage stage, Fault fault, std::uint32_t value, int first, int count) {
  for (int i = 0; i < count; ++i) faults_.push_back({stage, fault, value, commands_seen_ + first + i});
}

const MassStorageDevice::Injected* MassStorageDevice::fault_at(Stage stage) {
  auto found = std::find_if(faults_.begin(), faults_.end(), [&](const Injected& f) {
    return f.command == command_.number && f.stage == stage;
  });
  if (found == faults_.end()) return nullptr;
  // Each fault fires once. It is copied out before the erase, and the returned pointer holds that
  // fault only until the next match overwrites taken_.
  taken_ = *found;
  faults_.erase(found);
  return &taken_;
}

// The fault is looked up once per command and kept in command_, since fault_at consumes it and a
// host may ask for the status again after a stall. A stall value of 0 counts as one stall.
const MassStorageDevice::Injected* MassStorageDevice::status_fault() {
  if (!command_.status_checked) {
    command_.status_checked = true;
    if (const Injected* f = fault_at(Stage::status)) command_.status_fault = *f;
    if (command_.status_fault && command_.status_fault->fault == Fault::stall)
      command_.status_stalls = command_.status_fault->value > 0 ? static_cast<int>(command_.status_fault->value) : 1;
  }
  return command_.status_fault ? &*command_.status_fault : nullptr;
}

void MassStorageDevice::open_command() {
  command_ = Command{};
  command_.number = ++commands_seen_;
}

void MassStorageDevice::begin(int lun, const std::uint8_t* cdb, int length, DataDir dir, std::uint32_t host_length) {
  command_.lun = lun;
  std::copy(cdb, cdb + std::min(length, 16), command_.cdb.begin());
  CommandBlock block;
  block.bytes = command_.cdb;
  block.length = std::min(length, 16);
  block.lun = lun;
  blocks_.push_back(block);
  // A zero host length overrides the direction, so the command runs at once with no data phase.
  command_.dir = host_length == 0 ? DataDir::none : dir;
  command_.host_length = host_length;
  data_checked_ = false;
  switch (command_.dir) {
    case DataDir::in:
      // IN commands run here so their data is ready for the first transfer; OUT commands wait in
      // data_out until the announced bytes have arrived.
      command_.good = target_.execute(lun, command_.cdb.data(), command_.data);
      phase_ = Phase::data_in;
      break;
    case DataDir::out:
      phase_ = Phase::data_out;
      break;
    case DataDir::none:
      command_.good = target_.execute(lun, command_.cdb.data(), command_.data);
      finish_data();
      break;
  }
}

// An empty result tells the caller to carry on. Endpoint 0 is stalled without being halted, and a
// fault kind not handled here is still used up.
std::optional<Answer> MassStorageDevice::command_fault(const char* what, std::uint8_t endpoint) {
  const Injected* f = fault_at(Stage::command);
  if (f == nullptr) return std::nullopt;
  switch (f->fault) {
    case Fault::stall:
      note(std::string("STALL ") + what);
      if (endpoint != 0) halt(endpoint);
      return stall();
    case Fault::no_answer:
      note(std::string("NAK ") + what);
      stuck_ = true;
      return nak();
    case Fault::unplug:
      note("UNPLUG");
      return gone();
    default:
      return std::nullopt;
  }
}

// The faults of the data phase meet its first transfer.
Answer MassStorageDevice::data_fault(std::uint8_t endpoint) {
  // An ack here only means "go on"; the callers look at the handshake and build their own answer.
  if (data_checked_) return ack();
  data_checked_ = true;
  const Injected* f = fault_at(Stage::data);
  if (f == nullptr) return ack();
  switch (f->fault) {
    case Fault::stall:
      note("STALL DATA " + hex2(endpoint));
      halt(endpoint);
      command_.good = false;
      target_.set_sense(command_.lun, Sense{0x04, 0x44, 0x00});
      // The data phase is closed before the stall is returned, so the failed result is already set
      // up when the host asks for status. A stalled OUT command never reaches the target.
      finish_data();
      return stall();
    case Fault::no_answer:
      note("NAK DATA " + hex2(endpoint));
      stuck_ = true;
      return nak();
    case Fault::unplug:
      note("UNPLUG");
      return gone();
    case Fault::short_data:
      // This shortens IN data that begin already fetched; on an OUT command nothing is stored yet,
      // so it changes nothing.
      if (command_.data.size() > f->value) command_.data.resize(f->value);
      return ack();
    default:
      return ack();
  }
}

Answer MassStorageDevice::data_in(std::uint8_t* data, std::size_t length) {
  const Answer fault = data_fault(kBulkIn);
  if (fault.handshake != Handshake::ack) return fault;
  // The inner min keeps the subtraction from going below zero. If the target gave no data, the
  // host gets an empty transfer and the phase ends.
  const std::size_t n = std::min(length, command_.data.size() - std::min(command_.moved, command_.data.size()));
  if (n != 0) memcpy(data, command_.data.data() + command_.moved, n);
  command_.moved += n;
  if (command_.moved >= command_.data.size()) finish_data();
  return ack(n);
}

Answer MassStorageDevice::data_out(const std::uint8_t* data, std::size_t length) {
  const Answer fault = data_fault(kBulkOut);
  if (fault.handshake != Handshake::ack) return fault;
  const std::size_t wanted = command_.host_length - std::min<std::size_t>(command_.moved, command_.host_length);
  // Bytes past the announced length are acknowledged and counted but not stored: with 512
  // announced, a 600-byte transfer stores 512 and sets moved to 600.
  command_.data.insert(command_.data.end(), data, data + std::min(length, wanted));
  command_.moved += length;
  if (command_.moved >= command_.host_length) {
    command_.good = target_.execute(command_.lun, command_.cdb.data(), command_.data);
    finish_data();
  }
  return ack(length);
}

// Armed faults and the command count survive a reset, so scheduled numbers stay valid; command_
// itself is cleared by the next open_command.
void MassStorageDevice::reset_command() {
  phase_ = Phase::idle;
  stuck_ = false;
}

}  // namespace sim::usbh
