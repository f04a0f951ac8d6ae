// The simulated USB bus behind the USB host core stand-in (usb_host.h), as
// tests and device models see it.
//
// A device on the bus is a Peer: it answers control requests on endpoint 0
// and bulk and interrupt transfers on its other endpoints, nothing more. The
// core calls it when a URB's turn comes on the virtual clock and ends the URB
// after the time the bytes take on the wire. Any device can stand behind this
// interface: the scripted mass-storage devices of the tests, or a device
// built on the firmware's own USB device class, bridged to it.
//
// Plugging is two steps, as on a real bus: attach/detach are electrical (a
// detached device's queued URBs end at once with USB_ST_REMOVED), run_hub is
// the core's hub work (enumeration and driver probe of new devices,
// disconnect of gone ones), which runs in the caller: on the chip it runs in
// the core's own task, never inside a transfer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "usb_host.h"

namespace sim::usbh {

// The eight bytes of a control request.
struct ControlRequest {
  std::uint8_t request_type;  // bit 7: data stage IN
  std::uint8_t request;
  std::uint16_t value;
  std::uint16_t index;
  std::uint16_t length;
  bool in() const { return (request_type & 0x80) != 0; }
};

enum class Handshake : std::uint8_t {
  ack,    // the transfer ends, 'length' bytes moved
  stall,  // the endpoint is halted (control: the request is refused); 'length'
          // bytes crossed before it
  nak,    // not now: the core asks again one frame (1 ms) later
  gone,   // the device left the bus during the transfer (cable pulled out)
};

struct Answer {
  Handshake handshake = Handshake::ack;
  std::size_t length = 0;  // IN: bytes placed in the buffer; OUT: bytes taken
};

inline Answer ack(std::size_t length = 0) { return {Handshake::ack, length}; }
inline Answer stall(std::size_t before = 0) { return {Handshake::stall, before}; }
inline Answer nak() { return {Handshake::nak, 0}; }
inline Answer gone() { return {Handshake::gone, 0}; }

// A device on the simulated bus.
class Peer {
 public:
  virtual ~Peer() = default;
  // A control transfer on endpoint 0: 'data' holds setup.length bytes, what
  // the host sends (OUT) or room for the answer (IN).
  virtual Answer control(const ControlRequest& setup, std::uint8_t* data) = 0;
  // A bulk or interrupt transfer on 'endpoint' (bit 7 set for IN): OUT
  // 'data' holds 'length' bytes from the host; IN has room for 'length'.
  // One call per URB; an IN answer shorter than 'length' ends it short.
  virtual Answer transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length) = 0;
};

enum class Speed : std::uint8_t { low, full, high };

using Port = int;

// Connects 'peer' to a free port (the peer must outlive its time on the bus).
Port attach(Peer& peer, Speed speed = Speed::high);
// The device at 'port' leaves the bus at once; its drivers hear of it at the
// next run_hub().
void detach(Port port);
// The core's hub work: enumerates newly attached devices (descriptors,
// address, configuration) and offers their interfaces to the registered
// drivers; disconnects the drivers of detached devices and drops the core's
// reference to their records.
void run_hub();
// attach + run_hub, detach + run_hub.
Port plug(Peer& peer, Speed speed = Speed::high);
void unplug(Port port);

// The core's record of the device at 'port' (null when none or not yet
// enumerated).
USB_DEV_T* device(Port port);

struct Counters {
  std::uint64_t urbs_submitted = 0;  // URBs of drivers and of the core's control messages
  std::uint64_t bytes_in = 0;
  std::uint64_t bytes_out = 0;
  std::uint64_t naks = 0;
  std::uint64_t allocations = 0;  // calls of USB_malloc and USB_AllocateUrb
};
const Counters& counters();

// What the core handed out and has not had back: USB_malloc blocks, URBs
// from USB_AllocateUrb, device records.
int live_allocations();
int live_urbs();
int live_devices();

// ---- Failure switches of the core
// The n-th USB_malloc or USB_AllocateUrb from now (1 = the next) gives null.
void fail_allocation(int n);
// USB_RegisterDriver fails while on.
void refuse_registration(bool on);

// Everything back to power-on: no devices, no drivers, every block freed.
void reset();

}  // namespace sim::usbh
