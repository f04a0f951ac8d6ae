// The USB device controller of the simulated chip with the USB device core
// stand-in on it (usb_device.h), seen from the cable: a peer of the simulated
// USB bus (sim/usbh.h), so the host core stand-in, a scripted host built on
// it or the USB host mass-storage driver can talk to a device class of the
// firmware on one virtual clock.
//
// The core answers the standard requests from the descriptors in usbdInfo,
// hands class requests to the class's callbacks and takes its answer from the
// control endpoint's registers (CEP_DATA_BUF, CEP_IN_XFRCNT, CEP_CTRL_STAT),
// keeps the address, the configuration (USBModeFlag) and the endpoint halts.
// A CLEAR_FEATURE lifts a halt unless usb_halt_ep holds the endpoint.
//
// Bulk endpoints A and B take their USB number, direction and packet size
// from EPx_CFG and EPx_MPS and their buffer size from EPx_START_ADDR and
// EPx_END_ADDR. The buffer holds packets: to the host, full packets go as
// they fill and a short last packet once EP_PK_END is written; from the
// host, a packet is taken while it fits (else NAK) and EPB_DATA_CNT gives
// the oldest packet's size. A DMA (DMA_CTRL_STS, DMA_CNT, USB_DMA_ADDR)
// streams between memory and the buffer as room and packets allow while the
// host transfers, as the controller does without the CPU, and DMA_EN reads 1
// until its last byte moved. EP_BUFF_FLUSH empties the buffer and stops its
// DMA. Packet events call the class's endpoint callbacks (EP_RX_PK, EP_TX_PK
// as enabled in EPx_IRQ_ENB).
//
// A host transfer longer than what the device has ready keeps its progress
// and is NAKed (the host core asks again a frame later with the same buffer),
// as a real controller NAKs the packets it cannot take or give yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/clock.h"
#include "sim/usbh.h"
#include "usb_device.h"

namespace sim::usbd {

// Claims the controller's registers and puts the controller and the core to
// power-on: no cable, nothing configured, usbdInfo, _usb_cmd_pkt and
// usb_halt_ep zero. Every test that uses the device controller calls it
// first (before the class installs itself).
void attach();

// The device as the bus sees it.
sim::usbh::Peer& peer();

// The cable goes in: a bus reset at 'speed' (the class's reset and speed
// set-up run), then the host side enumerates the device (usbh::plug). Needs
// usbdInit. Returns the host port.
sim::usbh::Port plug(sim::usbh::Speed speed = sim::usbh::Speed::high);
// The cable goes out: the device is no longer connected (USBModeFlag 0, a
// DMA in progress stops), and the host side hears of it (usbh::unplug).
void unplug();
// The host resets the bus while the cable is in.
void bus_reset();
bool connected();
sim::usbh::Speed speed();

// The halt state of a USB endpoint number with direction (0x81, 0x02).
bool halted(std::uint8_t endpoint);
// Bytes waiting in that endpoint's buffer.
std::size_t queued(std::uint8_t endpoint);

// What the core saw: one line a request or event, e.g. "GET_DESCRIPTOR 0100",
// "CLASS a1 fe", "CLEAR_HALT 81", "CLEAR_HALT 81 held", "BUS_RESET high".
const std::vector<std::string>& log();
void clear_log();

// The device board's application task, beside the test or the host
// board's firmware that drives the clock: 'pass' (one call of the device's
// service loop, or a whole loop in block mode) runs again and again on a
// thread of its own. Only one side runs at a time: the task gets the chip
// every 'period' of virtual time as an event of the shared clock and runs
// until it spins (its SYS_SPIN hands the chip back) or its pass ends. So
// either side may wait on the other, as two boards joined by a cable do.
//
// Destroying the task lets a pass in progress run to its end (the cable
// should be out, or the loop told to stop, so that its waits end).
class Task {
 public:
  explicit Task(std::function<void()> pass, sim::clock::Micros period = 125);
  ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  // Passes finished so far.
  std::uint64_t passes() const;

 private:
  struct Shared;
  void schedule();
  std::shared_ptr<Shared> shared_;
  sim::clock::Micros period_;
  sim::clock::EventId event_ = 0;
};

// While held, the device board's task gets no turn, as when the board's CPU
// is busy elsewhere; the controller and the core's interrupt work (requests,
// packet events, the class's callbacks) answer the bus as before. So a host
// can have its requests land while the task is parked in a wait. attach()
// releases the hold.
void hold_task(bool held);

}  // namespace sim::usbd
