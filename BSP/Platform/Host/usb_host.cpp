// The USB host core on the host: the USB_* calls over a simulated bus of
// peers (sim/usbh.h), with every transfer ended on the virtual clock.
//
// URBs run one at a time on the bus, in submission order: a URB's turn calls
// its peer, and the URB ends after the time its bytes take at the device's
// speed. A NAK puts the URB back one frame later. Interrupt URBs poll every
// 'interval' frames and stay queued after each completion until unlinked.
// Misuse that would corrupt memory on the chip (a URB submitted or freed
// while queued, memory or records given back twice) is reported to the
// simulated chip's failure handler.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/clock.h"
#include "sim/failure.h"
#include "sim/usbh.h"
#include "syslib.h"
#include "usb_host.h"

namespace sim::usbh {
namespace {

constexpr clock::Micros kUrbOverhead = 20;      // per URB: tokens, handshakes
constexpr clock::Micros kFrame = 1000;          // NAK retry and interrupt period unit
// Counted in sysGetTicks ticks, not microseconds. It bounds the transfers of enumeration and those
// USB_SendControlMessage calls whose timeout is zero or negative.
constexpr std::uint32_t kDefaultControlTicks = 500;
constexpr std::uint8_t kNoFill = 0xA5;  // fresh USB_malloc memory: never zero by chance

// Nanoseconds a byte takes on the wire.
std::uint64_t nanos_per_byte(Speed speed) {
  switch (speed) {
    case Speed::low: return 6700;
    case Speed::full: return 850;
    case Speed::high: return 25;
  }
  return 25;
}

// A device record with everything the core allocated for it.
struct DeviceState {
  // Borrowed from the caller of attach, so the peer has to live for as long as the device can be
  // asked for a transfer.
  Peer* peer = nullptr;
  Speed speed = Speed::high;
  bool present = true;     // electrically on the bus
  bool enumerated = false;
  // run_hub drops this reference once a departed device's drivers are disconnected.
  // USB_IncreaseDeviceUser adds one and USB_FreeDevice takes one away; the record is destroyed at
  // zero, so a driver holding a reference can still read dev after the unplug.
  int refs = 1;            // the core's own reference
  USB_DEV_T dev{};
  USB_CONFIG_DESC_T config{};
  // config points into interfaces, those into altsettings, and those into endpoints. None of these
  // vectors may grow once parse_configuration has set the pointers.
  std::vector<USB_IF_T> interfaces;
  std::vector<std::vector<USB_IF_DESC_T>> altsettings;
  std::vector<std::vector<std::vector<USB_EP_DESC_T>>> endpoints;
};

struct Queued {
  // The clock event that moves the URB on: its next turn on the bus or its completion. Taking a
  // URB back means cancelling this event.
  clock::EventId event = 0;
};

struct State {
  // Indexed by port number and not owning: the record belongs to devices and outlives its port
  // while a driver still holds a reference.
  std::vector<DeviceState*> ports;                 // null: free port
  std::vector<std::unique_ptr<DeviceState>> devices;  // every live record
  std::vector<USB_DRIVER_T*> drivers;
  // Submission refuses a URB that is not in this set. The stack URBs of control_transfer are
  // members for the length of that call.
  std::set<URB_T*> urbs;                           // from USB_AllocateUrb or the core
  // Being a key here is what counts as queued, from submission until end_urb erases it, NAK
  // retries included.
  std::map<URB_T*, Queued> queued;
  std::map<void*, std::size_t> blocks;             // USB_malloc
  int next_devnum = 1;
  clock::Micros bus_free_at = 0;
  Counters counters;
  int fail_allocation_in = 0;
  bool refuse_registration = false;
};

// Built on first use, so other files' static initialisers can call in here whatever order they run
// in.
State& state() {
  static State s;
  return s;
}

// Counts each attempt, then counts the armed failure down. fail_allocation(3) lets two allocations
// through, fails the third as the counter reaches 0, and lets later ones succeed again; 0 arms
// nothing.
bool allocation_fails() {
  State& s = state();
  ++s.counters.allocations;
  return s.fail_allocation_in > 0 && --s.fail_allocation_in == 0;
}

// Compares addresses without reading through dev, so a pointer that fits no live record, null
// included, simply gives null.
DeviceState* state_of(const USB_DEV_T* dev) {
  for (auto& d : state().devices)
    if (&d->dev == dev) return d.get();
  return nullptr;
}

// Dropping the last reference destroys the record through its unique_ptr, so a caller must not
// touch d after this call.
void release_reference(DeviceState* d) {
  if (--d->refs > 0) return;
  auto& list = state().devices;
  list.erase(std::find_if(list.begin(), list.end(), [d](const auto& p) { return p.get() == d; }));
}

// ---- URBs on the bus ------------------------------------------------------------------

void schedule_turn(URB_T* urb, clock::Micros when);

bool is_interrupt(const URB_T* urb) { return USB_PIPE_TYPE(urb->pipe) == USB_PIPE_INTERRUPT; }

// Ends a queued URB: status and length first, then the completion. An
// interrupt URB that ended well polls again unless the completion took it
// back or freed it.
void end_urb(URB_T* urb, INT status, INT actual, bool rearm) {
  State& s = state();
  // Out of the queue before the completion runs, so that a completion which submits the URB again
  // does not meet the still-queued check.
  s.queued.erase(urb);
  urb->status = status;
  urb->actual_length = actual;
  if (urb->complete != nullptr) urb->complete(urb);
  if (rearm && is_interrupt(urb) && s.urbs.count(urb) != 0 && s.queued.count(urb) == 0) {
    urb->status = USB_ST_INPROGRESS;
    urb->actual_length = 0;
    s.queued[urb] = Queued{};
    // An interval of 0 or less counts as one frame, which keeps a poll from repeating at the same
    // moment. An interval of 8 waits 8000 microseconds from the completion.
    schedule_turn(urb, clock::now() + kFrame * static_cast<clock::Micros>(std::max(urb->interval, 1)));
  }
}

void end_all_of(DeviceState* d) {
  State& s = state();
  // Collected first because end_urb erases from the map that is being walked.
  std::vector<URB_T*> mine;
  for (auto& [urb, q] : s.queued)
    if (urb->dev == &d->dev) mine.push_back(urb);
  for (URB_T* urb : mine) {
    clock::cancel(s.queued[urb].event);
    end_urb(urb, USB_ST_REMOVED, 0, false);
  }
}

void leave_bus(DeviceState* d) {
  if (!d->present) return;
  // Cleared before the URBs end, so a completion that submits again gets USB_ST_REMOVED. Drivers
  // are not told here: their disconnect waits for the next run_hub.
  d->present = false;
  end_all_of(d);
}

// The 16-bit fields of a setup packet travel low byte first: p[2] = 0x00 and p[3] = 0x01 make the
// value 0x0100.
ControlRequest request_of(const UINT8* p) {
  return ControlRequest{p[0], p[1], static_cast<std::uint16_t>(p[2] | p[3] << 8), static_cast<std::uint16_t>(p[4] | p[5] << 8),
               static_cast<std::uint16_t>(p[6] | p[7] << 8)};
}

// The URB's turn on the bus: the peer answers, and the URB ends when the
// bytes have crossed the wire.
void take_turn(URB_T* urb) {
  State& s = state();
  DeviceState* d = state_of(urb->dev);
  if (d == nullptr || !d->present) {
    end_urb(urb, USB_ST_REMOVED, 0, false);
    return;
  }
  const bool in = USB_PIPE_IS_IN(urb->pipe);
  const UINT32 ep = USB_PIPE_ENDPOINT(urb->pipe);
  auto* buffer = static_cast<std::uint8_t*>(urb->transfer_buffer);
  // A missing buffer or a length of zero or less becomes room for nothing, which also keeps a
  // negative length from turning into a huge size_t.
  std::size_t room =
      buffer != nullptr && urb->transfer_buffer_length > 0 ? static_cast<std::size_t>(urb->transfer_buffer_length) : 0;
  Answer answer;
  if (USB_PIPE_TYPE(urb->pipe) == USB_PIPE_CONTROL) {
    ControlRequest setup = request_of(urb->setup_packet);
    // The data stage is bound by both the buffer and the setup packet, and the peer is shown the
    // smaller. A request for 255 bytes into an 18-byte buffer reaches it as 18.
    room = std::min<std::size_t>(room, setup.length);
    setup.length = static_cast<std::uint16_t>(room);
    answer = d->peer->control(setup, buffer);
  } else {
    // Bit 7 marks the IN direction, as in an endpoint descriptor: endpoint 1 becomes 0x81 for IN
    // and 0x01 for OUT.
    answer = d->peer->transfer(static_cast<std::uint8_t>(ep | (in ? 0x80 : 0)), buffer, room);
  }
  switch (answer.handshake) {
    case Handshake::nak:
      ++s.counters.naks;
      // The URB stays queued under a new event and bus_free_at is left alone, so a NAK does not
      // hold up other URBs. An interrupt URB waits its whole interval again, the other kinds one
      // frame.
      schedule_turn(urb, clock::now() + kFrame * static_cast<clock::Micros>(is_interrupt(urb) ? std::max(urb->interval, 1) : 1));
      return;
    case Handshake::gone:
      // This URB is still in the queue, so leave_bus ends it with USB_ST_REMOVED along with the
      // device's others.
      leave_bus(d);
      return;
    case Handshake::stall: {
      // halted[0] keeps the IN endpoints and halted[1] the OUT ones, one bit each: a stall on
      // endpoint 2 OUT sets bit value 4 in halted[1]. A control endpoint is left out because its
      // stall ends with the next setup packet.
      if (USB_PIPE_TYPE(urb->pipe) != USB_PIPE_CONTROL) urb->dev->halted[in ? 0 : 1] |= 1u << ep;
      // Packets that crossed before the stall stay in the URB's buffer.
      const INT before = static_cast<INT>(std::min(answer.length, room));
      // Ends without rearming, so an interrupt URB that met a stall stops polling until it is
      // submitted again.
      s.queued[urb].event =
          clock::schedule_in(kUrbOverhead, [urb, before] { end_urb(urb, USB_ST_STALL, before, false); });
      return;
    }
    case Handshake::ack:
      break;
  }
  // A peer may claim more than it was given room for; the URB and the counters only take what
  // fits.
  const std::size_t moved = std::min(answer.length, room);
  (in ? s.counters.bytes_in : s.counters.bytes_out) += moved;
  // 512 bytes at high speed take 20 + 512 * 25 / 1000 = 32 microseconds, and 64 bytes at full
  // speed 20 + 54 = 74. The division drops the fraction.
  const clock::Micros wire = kUrbOverhead + moved * nanos_per_byte(d->speed) / 1000;
  s.bus_free_at = clock::now() + wire;
  s.queued[urb].event =
      clock::schedule_at(s.bus_free_at, [urb, moved] { end_urb(urb, 0, static_cast<INT>(moved), true); });
}

void schedule_turn(URB_T* urb, clock::Micros when) {
  State& s = state();
  // A turn asked for while an acknowledged transfer is on the wire is put off to that transfer's
  // end, as known at the moment of scheduling.
  when = std::max(when, s.bus_free_at);
  s.queued[urb].event = clock::schedule_at(when, [urb] { take_turn(urb); });
}

// A control transfer of the core's own or of USB_SendControlMessage: waits
// on the virtual clock, unlinks when the wait runs out.
INT control_transfer(USB_DEV_T* dev, UINT32 pipe, const ControlRequest& setup, void* data, std::uint32_t ticks) {
  UINT8 packet[8] = {setup.request_type,
                     setup.request,
                     static_cast<UINT8>(setup.value),
                     static_cast<UINT8>(setup.value >> 8),
                     static_cast<UINT8>(setup.index),
                     static_cast<UINT8>(setup.index >> 8),
                     static_cast<UINT8>(setup.length),
                     static_cast<UINT8>(setup.length >> 8)};
  URB_T urb{};
  urb.dev = dev;
  urb.pipe = pipe;
  urb.setup_packet = packet;
  urb.transfer_buffer = data;
  urb.transfer_buffer_length = setup.length;
  // Entered by hand because USB_SubmitUrb refuses URBs it does not know. This way past
  // USB_AllocateUrb also means control transfers do not use up a failure armed with
  // fail_allocation.
  state().urbs.insert(&urb);
  INT result = USB_SubmitUrb(&urb);
  if (result == 0) {
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 0x20, or 32 ticks.
    const UINT32 start = sysGetTicks(TIMER0);
    while (urb.status == USB_ST_INPROGRESS && sysGetTicks(TIMER0) - start <= ticks) clock::spin();
    if (urb.status == USB_ST_INPROGRESS) {
      // Unlinking leaves USB_ST_REMOVED in the URB, so the timeout has to be put into the result
      // separately.
      USB_UnlinkUrb(&urb);
      result = USB_ST_TIMEOUT;
    } else {
      result = urb.status < 0 ? urb.status : urb.actual_length;
    }
  }
  state().urbs.erase(&urb);
  return result;
}

// ---- Enumeration --------------------------------------------------------------------------

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Builds the core's records from the configuration descriptor bundle.
// Descriptors are walked by their own lengths; a length that would leave
// the bundle ends the walk.
bool parse_configuration(DeviceState& d, const std::vector<std::uint8_t>& bytes) {
  // The fixed fields up to byte 8 are read below without further checks, so anything shorter is
  // refused here.
  if (bytes.size() < 9 || bytes[1] != USB_DT_CONFIG) return false;
  d.config.bLength = bytes[0];
  d.config.bDescriptorType = bytes[1];
  d.config.wTotalLength = le16(&bytes[2]);
  d.config.bConfigurationValue = bytes[5];
  d.config.iConfiguration = bytes[6];
  d.config.bmAttributes = bytes[7];
  d.config.MaxPower = bytes[8];
  int iface = -1;
  int alt = -1;
  // Starts behind the configuration descriptor by that descriptor's own length. Two bytes must
  // remain, because length and type are read before the length is checked.
  for (std::size_t at = bytes[0]; at + 2 <= bytes.size();) {
    const std::uint8_t length = bytes[at];
    // A length below 2 would not even cover the descriptor's own header, and a length of 0 would
    // keep the walk on one spot for good.
    if (length < 2 || at + length > bytes.size()) break;
    const std::uint8_t* p = &bytes[at];
    if (p[1] == USB_DT_INTERFACE && length >= 9) {
      USB_IF_DESC_T desc{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], nullptr};
      // Alternate setting 0 opens a new interface and other settings join the latest one.
      // Interfaces are thus indexed by their order in the bundle, not by the number in p[2].
      if (p[3] == 0) {
        d.altsettings.emplace_back();
        d.endpoints.emplace_back();
      }
      // A bundle that opens with a nonzero alternate setting has no interface to attach it to.
      if (d.altsettings.empty()) break;
      iface = static_cast<int>(d.altsettings.size()) - 1;
      d.altsettings[iface].push_back(desc);
      d.endpoints[iface].emplace_back();
      alt = static_cast<int>(d.altsettings[iface].size()) - 1;
    } else if (p[1] == USB_DT_ENDPOINT && length >= 7 && iface >= 0) {
      USB_EP_DESC_T ep{p[0], p[1], p[2], p[3], le16(p + 4), p[6]};
      d.endpoints[iface][alt].push_back(ep);
      // The low four bits number the endpoint and bit 7 is its direction, so 0x81 fills
      // epmaxpacketin[1]. All alternate settings write to the same tables, and the last one in the
      // bundle stays.
      const int number = ep.bEndpointAddress & 0x0F;
      (ep.bEndpointAddress & 0x80 ? d.dev.epmaxpacketin : d.dev.epmaxpacketout)[number] = ep.wMaxPacketSize;
    }
    at += length;
  }
  // Pointers are set only after the walk, since each emplace_back or push_back before it could
  // have moved the elements.
  d.interfaces.resize(d.altsettings.size());
  for (std::size_t i = 0; i < d.interfaces.size(); ++i) {
    for (std::size_t a = 0; a < d.altsettings[i].size(); ++a) {
      d.altsettings[i][a].endpoint = d.endpoints[i][a].data();
      // The count of descriptors really parsed replaces the claimed one, so a loop over
      // bNumEndpoints stays within the array.
      d.altsettings[i][a].bNumEndpoints = static_cast<UINT8>(d.endpoints[i][a].size());
    }
    d.interfaces[i] = USB_IF_T{d.altsettings[i].data(), 0, static_cast<INT>(d.altsettings[i].size()), nullptr, nullptr};
  }
  d.config.bNumInterfaces = static_cast<UINT8>(d.interfaces.size());
  d.config.interface = d.interfaces.data();
  return !d.interfaces.empty();
}

// The size of out is the length asked for, and out shrinks to what arrived. A short answer still
// returns true, so callers check the size. The type goes in the high byte of the value: type 2
// asks with 0x0200.
bool get_descriptor(DeviceState& d, std::uint8_t type, std::vector<std::uint8_t>& out) {
  const ControlRequest setup{0x80, USB_REQ_GET_DESCRIPTOR, static_cast<std::uint16_t>(type << 8), 0,
                    static_cast<std::uint16_t>(out.size())};
  const INT got = control_transfer(&d.dev, USB_PIPE_CONTROL_IN(&d.dev, 0), setup, out.data(), kDefaultControlTicks);
  if (got < 0) return false;
  out.resize(static_cast<std::size_t>(got));
  return true;
}

bool enumerate(DeviceState& d) {
  d.dev.slow = d.speed == Speed::low ? 1 : 0;
  // Every control endpoint can take 8-byte packets, so that size holds until the device descriptor
  // names the real one.
  d.dev.epmaxpacketin[0] = d.dev.epmaxpacketout[0] = 8;
  std::vector<std::uint8_t> desc(18);
  if (!get_descriptor(d, USB_DT_DEVICE, desc) || desc.size() < 18 || desc[1] != USB_DT_DEVICE) return false;
  d.dev.descriptor = USB_DEV_DESC_T{desc[0],        desc[1],        le16(&desc[2]),  desc[4],  desc[5],
                                    desc[6],        desc[7],        le16(&desc[8]),  le16(&desc[10]),
                                    le16(&desc[12]), desc[14],      desc[15],        desc[16], desc[17]};
  d.dev.epmaxpacketin[0] = d.dev.epmaxpacketout[0] = desc[7];
  State& s = state();
  const int address = s.next_devnum;
  // Addresses run from 1 to 127 and then start over, because 127 % 127 + 1 is 1. Address 0 belongs
  // to devices not yet addressed.
  s.next_devnum = s.next_devnum % 127 + 1;
  const ControlRequest set_address{0x00, USB_REQ_SET_ADDRESS, static_cast<std::uint16_t>(address), 0, 0};
  if (control_transfer(&d.dev, USB_PIPE_CONTROL_OUT(&d.dev, 0), set_address, nullptr, kDefaultControlTicks) < 0)
    return false;
  // Set only after the device accepted the address: pipes are built from devnum, and SET_ADDRESS
  // itself still has to go to address 0.
  d.dev.devnum = address;
  // The first 9 bytes tell the total length, which sizes the second read. A total below 9 is
  // raised to 9 so that the header still fits.
  std::vector<std::uint8_t> head(9);
  if (!get_descriptor(d, USB_DT_CONFIG, head) || head.size() < 9) return false;
  std::vector<std::uint8_t> whole(std::max<std::size_t>(le16(&head[2]), 9));
  if (!get_descriptor(d, USB_DT_CONFIG, whole) || !parse_configuration(d, whole)) return false;
  const ControlRequest set_config{0x00, USB_REQ_SET_CONFIGURATION, d.config.bConfigurationValue, 0, 0};
  if (control_transfer(&d.dev, USB_PIPE_CONTROL_OUT(&d.dev, 0), set_config, nullptr, kDefaultControlTicks) < 0)
    return false;
  // Set as the last step, so it stays null when enumeration fails at any earlier one.
  d.dev.actconfig = &d.config;
  return true;
}

// Only the fields named in match_flags are compared. The release bounds are inclusive: 0x0100 to
// 0x0200 accepts both ends. No flags at all would match every device, but offer takes such an
// entry as the end of the table.
bool matches(const USB_DEV_ID_T& id, const USB_DEV_T& dev, const USB_IF_DESC_T& alt) {
  const USB_DEV_DESC_T& dd = dev.descriptor;
  const UINT16 f = id.match_flags;
  return !((f & USB_ID_MATCH_VENDOR && id.idVendor != dd.idVendor) ||
           (f & USB_ID_MATCH_PRODUCT && id.idProduct != dd.idProduct) ||
           (f & USB_ID_MATCH_DEV_LO && id.bcdDevice_lo > dd.bcdDevice) ||
           (f & USB_ID_MATCH_DEV_HI && id.bcdDevice_hi < dd.bcdDevice) ||
           (f & USB_ID_MATCH_DEV_CLASS && id.bDeviceClass != dd.bDeviceClass) ||
           (f & USB_ID_MATCH_DEV_SUBCLASS && id.bDeviceSubClass != dd.bDeviceSubClass) ||
           (f & USB_ID_MATCH_DEV_PROTOCOL && id.bDeviceProtocol != dd.bDeviceProtocol) ||
           (f & USB_ID_MATCH_INT_CLASS && id.bInterfaceClass != alt.bInterfaceClass) ||
           (f & USB_ID_MATCH_INT_SUBCLASS && id.bInterfaceSubClass != alt.bInterfaceSubClass) ||
           (f & USB_ID_MATCH_INT_PROTOCOL && id.bInterfaceProtocol != alt.bInterfaceProtocol));
}

// Offers the free interfaces of a configured device to one driver.
void offer(DeviceState& d, USB_DRIVER_T* driver) {
  // present is looked at each time round because a probe can run transfers, and a peer that
  // answers gone takes the device off the bus.
  for (std::size_t i = 0; i < d.interfaces.size() && d.present; ++i) {
    USB_IF_T& iface = d.interfaces[i];
    if (iface.driver != nullptr || driver->id_table == nullptr) continue;
    const USB_IF_DESC_T& alt = iface.altsetting[iface.act_altsetting];
    for (const USB_DEV_ID_T* id = driver->id_table; id->match_flags != 0; ++id) {
      if (!matches(*id, d.dev, alt)) continue;
      void* record = driver->probe(&d.dev, static_cast<UINT32>(i), id);
      if (record != nullptr) {
        iface.driver = driver;
        iface.private_data = record;
      }
      // Only the first matching entry leads to a probe. A null record leaves the interface free
      // for another driver.
      break;
    }
  }
}

void disconnect_drivers(DeviceState& d, USB_DRIVER_T* only) {
  for (USB_IF_T& iface : d.interfaces) {
    if (iface.driver == nullptr || (only != nullptr && iface.driver != only)) continue;
    USB_DRIVER_T* driver = iface.driver;
    void* record = iface.private_data;
    // Cleared before the callback, so the interface already reads as free inside it and a nested
    // call cannot disconnect the same driver twice.
    iface.driver = nullptr;
    iface.private_data = nullptr;
    if (driver->disconnect != nullptr) driver->disconnect(&d.dev, record);
  }
}

}  // namespace

// ---- The bus as tests see it -------------------------------------------------------------

Port attach(Peer& peer, Speed speed) {
  State& s = state();
  auto d = std::make_unique<DeviceState>();
  d->peer = &peer;
  d->speed = speed;
  d->dev.hcpriv = d.get();
  auto free_port = std::find(s.ports.begin(), s.ports.end(), nullptr);
  // Worked out before push_back, which can invalidate the iterator. With no free slot the index
  // equals the old size, which is where the new slot lands; otherwise the lowest free port is used
  // again.
  Port port = static_cast<Port>(free_port - s.ports.begin());
  if (free_port == s.ports.end()) s.ports.push_back(nullptr);
  s.ports[port] = d.get();
  s.devices.push_back(std::move(d));
  return port;
}

// Ends the device's URBs at once but keeps the port taken until run_hub has told the drivers.
// Unknown or empty ports are ignored.
void detach(Port port) {
  State& s = state();
  if (port < 0 || port >= static_cast<Port>(s.ports.size()) || s.ports[port] == nullptr) return;
  leave_bus(s.ports[port]);
}

void run_hub() {
  State& s = state();
  for (std::size_t port = 0; port < s.ports.size(); ++port) {
    DeviceState* d = s.ports[port];
    if (d == nullptr) continue;
    if (d->present && !d->enumerated) {
      // Set before the attempt, so a device that fails to enumerate is reported once and not tried
      // again by later runs.
      d->enumerated = true;
      if (!enumerate(*d)) {
        sim::fail("usbh: a device on port " + std::to_string(port) + " could not be enumerated");
        continue;
      }
      // Walks a copy, because a probe may register or deregister drivers and so change the list.
      for (USB_DRIVER_T* driver : std::vector<USB_DRIVER_T*>(s.drivers)) offer(*d, driver);
    } else if (!d->present) {
      // The port is given up first, then the drivers let go, then the core does. That order keeps
      // the record alive through the disconnect callbacks.
      s.ports[port] = nullptr;
      disconnect_drivers(*d, nullptr);
      release_reference(d);
    }
  }
}

Port plug(Peer& peer, Speed speed) {
  Port port = attach(peer, speed);
  run_hub();
  return port;
}

void unplug(Port port) {
  detach(port);
  run_hub();
}

USB_DEV_T* device(Port port) {
  State& s = state();
  if (port < 0 || port >= static_cast<Port>(s.ports.size()) || s.ports[port] == nullptr) return nullptr;
  return s.ports[port]->enumerated ? &s.ports[port]->dev : nullptr;
}

const Counters& counters() { return state().counters; }
int live_allocations() { return static_cast<int>(state().blocks.size()); }
int live_urbs() { return static_cast<int>(state().urbs.size()); }
int live_devices() { return static_cast<int>(state().devices.size()); }
void fail_allocation(int n) { state().fail_allocation_in = n; }
void refuse_registration(bool on) { state().refuse_registration = on; }

void reset() {
  State& s = state();
  // These blocks came from posix_memalign, which free takes back. The device records go when the
  // old State is replaced below.
  for (auto& [block, size] : s.blocks) free(block);
  for (URB_T* urb : s.urbs) free(urb);
  s = State{};
}

}  // namespace sim::usbh

// ---- The core's calls ------------------------------------------------------------------------

using namespace sim::usbh;

extern "C" {

INT USB_RegisterDriver(USB_DRIVER_T* driver) {
  State& s = state();
  if (driver == nullptr || s.refuse_registration) return -1;
  if (std::find(s.drivers.begin(), s.drivers.end(), driver) != s.drivers.end()) return -1;
  s.drivers.push_back(driver);
  // run_hub offers a device only once, right after enumeration, so devices already present have to
  // be offered to a late driver here.
  for (std::size_t port = 0; port < s.ports.size(); ++port) {
    DeviceState* d = s.ports[port];
    if (d != nullptr && d->present && d->enumerated) offer(*d, driver);
  }
  return 0;
}

VOID USB_DeregisterDriver(USB_DRIVER_T* driver) {
  State& s = state();
  auto found = std::find(s.drivers.begin(), s.drivers.end(), driver);
  if (found == s.drivers.end()) return;
  // Off the list before its disconnects run, so a device enumerated from then on is not offered to
  // it.
  s.drivers.erase(found);
  for (DeviceState* d : std::vector<DeviceState*>(s.ports))
    if (d != nullptr) disconnect_drivers(*d, driver);
}

URB_T* USB_AllocateUrb(INT iso_packets) {
  // Isochronous URBs are turned away before allocation_fails, so they neither count as allocations
  // nor advance an armed failure.
  if (iso_packets != 0 || allocation_fails()) return nullptr;
  auto* urb = static_cast<URB_T*>(calloc(1, sizeof(URB_T)));
  if (urb != nullptr) state().urbs.insert(urb);
  return urb;
}

VOID USB_FreeUrb(URB_T* urb) {
  State& s = state();
  if (urb == nullptr) return;
  if (s.urbs.count(urb) == 0) {
    sim::fail("usbh: USB_FreeUrb of a URB the core did not hand out (freed twice?)");
    return;
  }
  if (s.queued.count(urb) != 0) {
    sim::fail("usbh: USB_FreeUrb of a URB still queued");
    // When the failure handler returns, the URB still has to leave the queue, or its clock event
    // would use freed memory.
    USB_UnlinkUrb(urb);
  }
  s.urbs.erase(urb);
  free(urb);
}

INT USB_SubmitUrb(URB_T* urb) {
  State& s = state();
  if (urb == nullptr || s.urbs.count(urb) == 0) {
    sim::fail("usbh: USB_SubmitUrb of a URB the core did not hand out");
    return USB_ST_INVALID;
  }
  if (s.queued.count(urb) != 0) {
    sim::fail("usbh: USB_SubmitUrb of a URB still queued");
    return USB_ST_INVALID;
  }
  DeviceState* d = state_of(urb->dev);
  // A device that has left is an ordinary result for the driver to handle, unlike the two kinds of
  // misuse above, which go to the failure handler.
  if (d == nullptr || !d->present) return USB_ST_REMOVED;
  if (USB_PIPE_TYPE(urb->pipe) == USB_PIPE_CONTROL && urb->setup_packet == nullptr) return USB_ST_INVALID;
  // Catches a pipe built before the device had its address: one made for 0 is refused once devnum
  // is 5.
  if (USB_PIPE_DEVNUM(urb->pipe) != static_cast<UINT32>(urb->dev->devnum)) return USB_ST_INVALID;
  ++s.counters.urbs_submitted;
  urb->status = USB_ST_INPROGRESS;
  urb->actual_length = 0;
  s.queued[urb] = Queued{};
  schedule_turn(urb, sim::clock::now());
  return 0;
}

// The completion runs inside this call, with USB_ST_REMOVED as status, and the URB is not rearmed.
// A URB that is not queued gives USB_ST_INVALID and no completion.
INT USB_UnlinkUrb(URB_T* urb) {
  State& s = state();
  auto found = s.queued.find(urb);
  if (found == s.queued.end()) return USB_ST_INVALID;
  sim::clock::cancel(found->second.event);
  end_urb(urb, USB_ST_REMOVED, 0, false);
  return 0;
}

INT USB_SendControlMessage(USB_DEV_T* dev, UINT32 pipe, UINT8 request, UINT8 requesttype, UINT16 value, UINT16 index,
                           VOID* data, UINT16 size, INT timeout) {
  if (dev == nullptr) return USB_ST_INVALID;
  // The setup packet begins with the request type while this call takes the request first, hence
  // the swapped order.
  const ControlRequest setup{requesttype, request, value, index, size};
  return control_transfer(dev, pipe, setup, data, timeout > 0 ? static_cast<std::uint32_t>(timeout) : kDefaultControlTicks);
}

VOID* USB_malloc(INT size, INT boundary) {
  if (size <= 0 || allocation_fails()) return nullptr;
  // posix_memalign takes no alignment below the size of a pointer, so smaller boundaries, 0
  // included, are raised to it. A boundary that is not a power of two makes it fail, and the
  // caller gets null.
  const std::size_t align = boundary >= static_cast<INT>(sizeof(void*)) ? static_cast<std::size_t>(boundary) : sizeof(void*);
  void* p = nullptr;
  if (posix_memalign(&p, align, static_cast<std::size_t>(size)) != 0) return nullptr;
  memset(p, kNoFill, static_cast<std::size_t>(size));
  state().blocks[p] = static_cast<std::size_t>(size);
  return p;
}

VOID USB_free(VOID* p) {
  if (p == nullptr) return;
  State& s = state();
  auto found = s.blocks.find(p);
  // Looked up before free, so a pointer given back twice is reported and never reaches the heap.
  if (found == s.blocks.end()) {
    sim::fail("usbh: USB_free of memory USB_malloc did not hand out (freed twice?)");
    return;
  }
  s.blocks.erase(found);
  free(p);
}

// Each call needs a USB_FreeDevice to match it, or the record stays among the live devices after
// the unplug.
VOID USB_IncreaseDeviceUser(USB_DEV_T* dev) {
  DeviceState* d = state_of(dev);
  if (d == nullptr) {
    sim::fail("usbh: USB_IncreaseDeviceUser of a record the core does not hold");
    return;
  }
  ++d->refs;
}

VOID USB_FreeDevice(USB_DEV_T* dev) {
  DeviceState* d = state_of(dev);
  if (d == nullptr) {
    sim::fail("usbh: USB_FreeDevice of a record the core does not hold (released twice?)");
    return;
  }
  release_reference(d);
}

}  // extern "C"
