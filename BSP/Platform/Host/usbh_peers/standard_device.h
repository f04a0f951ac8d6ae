// A device on the simulated USB bus that answers the standard requests
// itself: its descriptors (one configuration, one interface), its address
// and configuration, and the halt state of its endpoints. Class requests and
// the transfers of its endpoints go to the device class above; a halted
// endpoint stalls until the host clears it. Every request and every event the
// class notes lands in a log that tests read.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim/usbh.h"

namespace sim::usbh {

struct EndpointLayout {
  std::uint8_t address;      // bit 7: IN
  std::uint8_t attributes;   // USB_ENDPOINT_XFER_BULK or _INT
  std::uint16_t max_packet;
  std::uint8_t interval;     // interrupt endpoints: frames between polls
};

struct DeviceLayout {
  std::uint16_t vendor = 0x0416;
  std::uint16_t product = 0x0001;
  std::uint8_t max_packet0 = 64;
  std::uint8_t interface_class = 8;
  std::uint8_t interface_subclass = 6;
  std::uint8_t interface_protocol = 0x50;
  std::vector<EndpointLayout> endpoints;
};

class StandardDevice : public Peer {
 public:
  explicit StandardDevice(const DeviceLayout& layout);

  Answer control(const ControlRequest& setup, std::uint8_t* data) override;
  Answer transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length) override;

  std::uint8_t address() const { return address_; }
  bool halted(std::uint8_t endpoint) const { return halted_.count(endpoint) != 0; }
  // The device halts an endpoint: it stalls until the host clears it.
  void halt(std::uint8_t endpoint) { halted_.insert(endpoint); }

  // Lines such as "CLEAR_HALT 81", "GET_MAX_LUN", "RESET", "CBW 28 lun 0 len 512".
  const std::vector<std::string>& log() const { return log_; }
  void clear_log() { log_.clear(); }
  // How many lines begin with 'prefix'.
  int count(const std::string& prefix) const;
  void note(const std::string& line) { log_.push_back(line); }

  // Failure switch: CLEAR_FEATURE(ENDPOINT_HALT) is refused with a stall.
  void refuse_clear_halt(bool on) { refuse_clear_halt_ = on; }

 protected:
  virtual Answer class_request(const ControlRequest& setup, std::uint8_t* data) = 0;
  virtual Answer endpoint_transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length) = 0;

 private:
  Answer standard_request(const ControlRequest& setup, std::uint8_t* data);
  bool has_endpoint(std::uint8_t endpoint) const;

  std::vector<std::uint8_t> device_descriptor_;
  std::vector<std::uint8_t> config_descriptor_;
  std::vector<EndpointLayout> endpoints_;
  std::set<std::uint8_t> halted_;
  std::vector<std::string> log_;
  std::uint8_t address_ = 0;
  std::uint8_t configuration_ = 0;
  bool refuse_clear_halt_ = false;
};

// "81" for endpoint 0x81: how the log names endpoints and operation codes.
std::string hex2(unsigned value);

}  // namespace sim::usbh
