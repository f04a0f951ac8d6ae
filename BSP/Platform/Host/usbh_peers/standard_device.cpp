/*
 * Plays the part of a USB device that is common to all device classes: it builds the descriptors
 * once from a layout, then answers standard control requests from them and from its stored state.
 * control() splits requests by type and hands class requests to the derived class. transfer() does
 * the same for endpoint traffic, but only once the host has set a configuration and while the
 * endpoint is not halted. The halt set ties the two paths together, since control requests change
 * it and transfer() obeys it.
 */
#include "usbh_peers/standard_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim::usbh {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

Answer give(const std::vector<std::uint8_t>& bytes, const ControlRequest& setup, std::uint8_t* data) {
  // The host may ask for less than there is, as when it reads the first 9 bytes of a configuration
  // to learn the total; it then gets just that much.
  const std::size_t n = std::min<std::size_t>(bytes.size(), setup.length);
  if (n != 0) memcpy(data, bytes.data(), n);
  return ack(n);
}

}  // namespace

std::string hex2(unsigned value) {
  char text[8];
  snprintf(text, sizeof text, "%02x", value & 0xFF);
  return text;
}

StandardDevice::StandardDevice(const DeviceLayout& layout) : endpoints_(layout.endpoints) {
  // The first byte of a descriptor is its own length, so the pieces appended below must add up to
  // 18.
  device_descriptor_ = {18, USB_DT_DEVICE};
  put16(device_descriptor_, 0x0200);
  device_descriptor_.insert(device_descriptor_.end(), {0, 0, 0, layout.max_packet0});
  put16(device_descriptor_, layout.vendor);
  put16(device_descriptor_, layout.product);
  put16(device_descriptor_, 0x0100);
  device_descriptor_.insert(device_descriptor_.end(), {0, 0, 0, 1});

  // The total covers the configuration and interface descriptors (9 bytes each) and 7 bytes per
  // endpoint: 32 for two endpoints, 39 for three. The host reads the whole block by this number.
  const auto total = static_cast<std::uint16_t>(9 + 9 + 7 * endpoints_.size());
  config_descriptor_ = {9, USB_DT_CONFIG};
  put16(config_descriptor_, total);
  config_descriptor_.insert(config_descriptor_.end(), {1, 1, 0, 0x80, 50});
  config_descriptor_.insert(config_descriptor_.end(),
                            {9, USB_DT_INTERFACE, 0, 0, static_cast<std::uint8_t>(endpoints_.size()),
                             layout.interface_class, layout.interface_subclass, layout.interface_protocol, 0});
  for (const EndpointLayout& ep : endpoints_) {
    config_descriptor_.insert(config_descriptor_.end(), {7, USB_DT_ENDPOINT, ep.address, ep.attributes});
    put16(config_descriptor_, ep.max_packet);
    config_descriptor_.push_back(ep.interval);
  }
}

int StandardDevice::count(const std::string& prefix) const {
  // rfind() from position 0 can match only at the start of the line, which makes it a prefix test.
  // An empty prefix counts every line.
  return static_cast<int>(
      std::count_if(log_.begin(), log_.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

bool StandardDevice::has_endpoint(std::uint8_t endpoint) const {
  // Endpoint 0 exists in both directions without being in the layout. The others must match with
  // their direction bit, so 0x01 is not found when the layout has 0x81.
  if ((endpoint & 0x0F) == 0) return true;
  return std::any_of(endpoints_.begin(), endpoints_.end(),
                     [endpoint](const EndpointLayout& ep) { return ep.address == endpoint; });
}

Answer StandardDevice::control(const ControlRequest& setup, std::uint8_t* data) {
  // Bits 5 and 6 hold the request type, and 0 is standard. Vendor requests therefore reach
  // class_request() too.
  if ((setup.request_type & 0x60) != 0) return class_request(setup, data);
  return standard_request(setup, data);
}

Answer StandardDevice::standard_request(const ControlRequest& setup, std::uint8_t* data) {
  const auto endpoint = static_cast<std::uint8_t>(setup.index);
  switch (setup.request) {
    case USB_REQ_GET_DESCRIPTOR:
      if (setup.value >> 8 == USB_DT_DEVICE) return give(device_descriptor_, setup, data);
      if (setup.value >> 8 == USB_DT_CONFIG) return give(config_descriptor_, setup, data);
      return stall();
    case USB_REQ_SET_ADDRESS:
      address_ = static_cast<std::uint8_t>(setup.value);
      return ack();
    case USB_REQ_SET_CONFIGURATION:
      configuration_ = static_cast<std::uint8_t>(setup.value);
      return ack();
    case USB_REQ_CLEAR_FEATURE:
      if ((setup.request_type & 0x1F) != USB_RECIP_ENDPOINT || setup.value != USB_FEATURE_ENDPOINT_HALT ||
          !has_endpoint(endpoint))
        return stall();
      // Noted before the refusal, so that tests can also count the attempts that
      // refuse_clear_halt() turns down.
      note("CLEAR_HALT " + hex2(endpoint));
      if (refuse_clear_halt_) return stall();
      halted_.erase(endpoint);
      return ack();
    case USB_REQ_SET_FEATURE:
      if ((setup.request_type & 0x1F) != USB_RECIP_ENDPOINT || !has_endpoint(endpoint)) return stall();
      halted_.insert(endpoint);
      return ack();
    case USB_REQ_GET_STATUS: {
      std::vector<std::uint8_t> status = {static_cast<std::uint8_t>(halted(endpoint) ? 1 : 0), 0};
      return give(status, setup, data);
    }
    default:
      return stall();
  }
}

Answer StandardDevice::transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length) {
  // A stall here keeps the transfer from the derived class, so its command state does not move on.
  if (configuration_ == 0 || !has_endpoint(endpoint)) return stall();
  if (halted(endpoint)) return stall();
  return endpoint_transfer(endpoint, data, length);
}

}  // namespace sim::usbh
