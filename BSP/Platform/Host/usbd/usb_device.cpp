// The USB device core stand-in and the device controller model behind it
// (usbd_sim.h): the controller's registers, its two bulk endpoints with
// their buffers and DMA, the control endpoint, and the standard requests the
// core answers itself.

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/bus.h"
#include "sim/failure.h"
#include "usbd/usbd_sim.h"

// Buffer addresses reach the controller as 32-bit register values.
static_assert(sizeof(void*) == 4, "the USB device controller model takes 32-bit addresses");

// Shared with the class: it puts its descriptors and callbacks here and the model reads them at
// the moment of use. attach() clears it, so the class has to fill it in after that.
USBD_INFO_T usbdInfo;
// Holds the setup packet of the latest class request. class_request writes it before calling the
// handler, which takes no arguments and finds the request here.
USB_CMD_T _usb_cmd_pkt;
// One bit per endpoint number, direction left out: bit 2 keeps endpoint 2 halted even when the
// host asks to clear it. A bus reset clears the whole mask.
volatile UINT32 usb_halt_ep;

namespace sim::usbd {
namespace {

using usbh::Answer;
using usbh::ControlRequest;

constexpr std::uint32_t kRange = 0x800;
// Stands in while an endpoint's packet size register reads 0.
constexpr std::uint32_t kDefaultPacket = 64;

// Register offsets within an endpoint's block (from EPx_IRQ_STAT).
constexpr std::uint32_t kIrqStat = 0x00, kIrqEnb = 0x04, kDataCnt = 0x08, kRspSc = 0x0C, kMps = 0x10, kCfg = 0x18,
                        kStart = 0x1C, kEnd = 0x20, kBlock = 0x24;

struct Packet {
  std::vector<std::uint8_t> bytes;
  bool closed = false;  // to the host: complete and ready to go
};

struct Endpoint {
  std::uint32_t base;  // address of EPx_IRQ_STAT
  // A member pointer instead of the callback itself, so that each event uses whatever usbdInfo
  // holds at that moment.
  PFN_USBD_EP_CALLBACK USBD_INFO_T::*callback;
  std::deque<Packet> buffer;
  // The host transfer in hand, carried over NAKs.
  const std::uint8_t* host_buffer = nullptr;
  std::size_t host_length = 0;
  // Bytes of the transfer already moved. After a NAK the host comes back with the same buffer and
  // length, and the transfer goes on from here.
  std::size_t host_done = 0;
};

// memory moves forward and remaining goes down as bytes pass. A DMA may stay active over many host
// transfers, waiting for room or for data.
struct Dma {
  bool active = false;
  bool to_host = false;
  Endpoint* endpoint = nullptr;
  std::uint8_t* memory = nullptr;
  std::size_t remaining = 0;
};

struct State {
  Endpoint a{EPA_IRQ_STAT, &USBD_INFO_T::pfnEPACallBack, {}};
  Endpoint b{EPB_IRQ_STAT, &USBD_INFO_T::pfnEPBCallBack, {}};
  Dma dma;
  bool powered = false;  // usbdInit
  bool cable = false;
  bool configured = false;
  usbh::Speed speed = usbh::Speed::high;
  usbh::Port port = -1;
  std::uint8_t address = 0;
  // The class's answer to the control request in hand.
  std::vector<std::uint8_t> cep_data;
  // -1 means the class has not given a count yet, which answers the host with a NAK; 0 is a
  // complete answer without data.
  int cep_in_count = -1;
  bool cep_stall = false;
  bool cep_status_ok = false;
  std::vector<std::string> log;
  bool task_held = false;  // hold_task
  bus::Claim claim = 0;
};

State g;

std::uint32_t reg(std::uint32_t addr) { return bus::peek(addr); }

// Fills from the right and drops what does not fit: hex(0x81, 2) is "81" and hex(0x6, 4) is
// "0006".
std::string hex(unsigned value, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) s[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return s;
}

// ---- Bulk endpoints ---------------------------------------------------------------------

bool valid(const Endpoint& e) { return (reg(e.base + kCfg) & EP_CFG_VALID) != 0; }
bool to_host(const Endpoint& e) { return (reg(e.base + kCfg) & EP_CFG_IN) != 0; }
// Bits 4 to 7 of the configuration register hold the number: 0x20 there means endpoint 2.
unsigned number(const Endpoint& e) { return (reg(e.base + kCfg) >> 4) & 0x0F; }
bool is_halted(const Endpoint& e) { return (reg(e.base + kRspSc) & EP_HALT) != 0; }

std::size_t packet_size(const Endpoint& e) {
  const std::uint32_t mps = reg(e.base + kMps) & 0x7FF;
  // Never 0, because transfer_out would then cut packets of no bytes and not get any further.
  return mps != 0 ? mps : kDefaultPacket;
}

std::size_t capacity(const Endpoint& e) {
  const std::uint32_t start = reg(e.base + kStart), end = reg(e.base + kEnd);
  // The end address belongs to the buffer: 0x100 to 0x2FF holds 512 bytes. An end below the start
  // leaves no buffer at all.
  return end >= start ? end - start + 1 : 0;
}

std::size_t used(const Endpoint& e) {
  std::size_t n = 0;
  for (const Packet& p : e.buffer) n += p.bytes.size();
  return n;
}

// Number and direction must both fit, so 0x02 and 0x82 are different endpoints. Null when neither
// bulk endpoint is set up for the address.
Endpoint* endpoint_at(std::uint8_t address) {
  for (Endpoint* e : {&g.a, &g.b})
    if (valid(*e) && number(*e) == (address & 0x0Fu) && to_host(*e) == ((address & 0x80) != 0)) return e;
  return nullptr;
}

void forget_host_transfer(Endpoint& e) {
  e.host_buffer = nullptr;
  e.host_length = 0;
  e.host_done = 0;
}

// A packet event of the endpoint: its status bit, and the class's callback
// when the event is enabled.
void packet_event(Endpoint& e, std::uint32_t bit) {
  // The status bit is set even when the event is not enabled, so a class that polls sees it too.
  // It stays until the class writes a one to it.
  bus::poke(e.base + kIrqStat, reg(e.base + kIrqStat) | bit);
  const std::uint32_t enabled = reg(e.base + kIrqEnb);
  PFN_USBD_EP_CALLBACK callback = usbdInfo.*e.callback;
  if ((enabled & bit) != 0 && callback != nullptr) callback(enabled, bit);
}

void finish_dma() {
  // Cleared before the callback, so the completion can start the next DMA straight away; a start
  // is ignored while one is active.
  g.dma.active = false;
  usbdInfo._usbd_DMA_Flag = 1;
  if (usbdInfo.pfnDMACompletion != nullptr) usbdInfo.pfnDMACompletion();
}

// Moves what the DMA can between memory and its endpoint's buffer.
void pump() {
  Dma& d = g.dma;
  if (!d.active) return;
  Endpoint& e = *d.endpoint;
  if (d.to_host) {
    const std::size_t mps = packet_size(e);
    while (d.remaining > 0 && used(e) < capacity(e)) {
      // Bytes join the open packet at the tail until it is full and closes. With packets of 512
      // and room enough, 1100 bytes make two closed packets and an open one of 76, which waits for
      // EP_PK_END or more data.
      if (e.buffer.empty() || e.buffer.back().closed) e.buffer.push_back({});
      Packet& tail = e.buffer.back();
      const std::size_t n = std::min({d.remaining, capacity(e) - used(e), mps - tail.bytes.size()});
      tail.bytes.insert(tail.bytes.end(), d.memory, d.memory + n);
      if (tail.bytes.size() == mps) tail.closed = true;
      d.memory += n;
      d.remaining -= n;
    }
  } else {
    // Packet borders do not matter to the memory side. A DMA of 100 bytes from a 512-byte packet
    // leaves 412 at the front for the next one.
    while (d.remaining > 0 && !e.buffer.empty()) {
      Packet& head = e.buffer.front();
      const std::size_t n = std::min(d.remaining, head.bytes.size());
      std::memcpy(d.memory, head.bytes.data(), n);
      head.bytes.erase(head.bytes.begin(), head.bytes.begin() + static_cast<std::ptrdiff_t>(n));
      if (head.bytes.empty()) e.buffer.pop_front();
      d.memory += n;
      d.remaining -= n;
    }
  }
  // A count of 0 finishes here at once. The completion runs inside whatever called pump, be it a
  // register write or a host transfer.
  if (d.remaining == 0) finish_dma();
}

void flush(Endpoint& e) {
  e.buffer.clear();
  forget_host_transfer(e);
  // A DMA on this endpoint is dropped without its completion callback.
  if (g.dma.active && g.dma.endpoint == &e) g.dma.active = false;
}

void start_dma(std::uint32_t control) {
  Endpoint* e = (control & DMA_EP_MASK) == 1 ? &g.a : (control & DMA_EP_MASK) == 2 ? &g.b : nullptr;
  if (e == nullptr) {
    sim::fail("usbd: DMA started on controller endpoint " + std::to_string(control & DMA_EP_MASK));
    return;
  }
  // Address and count are taken from the registers once, so later writes to them do not disturb
  // the running DMA. DMA_RD selects memory towards the host.
  g.dma = Dma{true, (control & DMA_RD) != 0, e,
              reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(reg(USB_DMA_ADDR))), reg(DMA_CNT)};
  pump();
}

// The host reads from an IN endpoint: closed packets go until the transfer
// is full or a short packet ends it.
Answer transfer_in(Endpoint& e, std::uint8_t* data, std::size_t length) {
  const std::size_t mps = packet_size(e);
  bool ended = false;
  while (!ended && e.host_done < length) {
    // Each packet the host takes makes room, which a waiting DMA can fill at once. One transfer
    // can thus be longer than the endpoint's buffer.
    pump();
    if (e.buffer.empty() || !e.buffer.front().closed) break;
    Packet p = std::move(e.buffer.front());
    e.buffer.pop_front();
    const std::size_t n = std::min(p.bytes.size(), length - e.host_done);
    if (n > 0) std::memcpy(data + e.host_done, p.bytes.data(), n);
    e.host_done += n;
    // A packet shorter than the packet size, an empty one included, ends the transfer early: of
    // 1024 bytes asked for, 512 and then 100 give an acknowledgement of 612.
    ended = p.bytes.size() < mps;
    packet_event(e, EP_TX_PK);
  }
  pump();
  // The NAK leaves host_done in place, so the retry continues behind the bytes already copied.
  if (!ended && e.host_done < length) return usbh::nak();
  const Answer answer = usbh::ack(e.host_done);
  forget_host_transfer(e);
  return answer;
}

// The host writes to an OUT endpoint: packets go in while they fit.
Answer transfer_out(Endpoint& e, const std::uint8_t* data, std::size_t length) {
  const std::size_t mps = packet_size(e);
  while (e.host_done < length) {
    const std::size_t n = std::min(mps, length - e.host_done);
    // A packet goes in whole or not at all: a 1024-byte buffer holding two packets of 512 makes
    // the third wait. The inner min keeps the unsigned difference from wrapping when the buffer
    // was made smaller than what it holds.
    if (capacity(e) - std::min(capacity(e), used(e)) < n) return usbh::nak();
    e.buffer.push_back({std::vector<std::uint8_t>(data + e.host_done, data + e.host_done + n), true});
    e.host_done += n;
    packet_event(e, EP_RX_PK);
    // Serves a DMA that was already running; one started from the callback has pumped by itself.
    pump();
  }
  // A zero-length packet carries nothing the class could take: it is
  // acknowledged and dropped.
  forget_host_transfer(e);
  return usbh::ack(length);
}

// ---- Registers ------------------------------------------------------------------------

Endpoint* endpoint_of_register(std::uint32_t addr) {
  for (Endpoint* e : {&g.a, &g.b})
    if (addr >= e->base && addr < e->base + kBlock) return e;
  return nullptr;
}

std::uint32_t read_register(std::uint32_t addr, std::uint32_t stored) {
  // The enable bit shows whether the DMA is running now, not what was written, so polling code
  // sees it drop at the end.
  if (addr == DMA_CTRL_STS) return (stored & ~DMA_EN) | (g.dma.active ? DMA_EN : 0);
  if (Endpoint* e = endpoint_of_register(addr); e != nullptr && addr == e->base + kDataCnt) {
    // Endpoint A counts everything in its buffer, endpoint B only its oldest packet. With packets
    // of 512 and 31 bytes waiting, A reads 543 and B 512.
    if (e == &g.a) return static_cast<std::uint32_t>(used(*e));
    return e->buffer.empty() ? 0 : static_cast<std::uint32_t>(e->buffer.front().bytes.size());
  }
  return stored;
}

void write_response(Endpoint& e, std::uint32_t value, std::uint32_t& stored) {
  // Flushing comes first, so an EP_PK_END in the same write finds no packet to close. On an empty
  // buffer that bit does nothing.
  if (value & EP_BUFF_FLUSH) flush(e);
  if ((value & EP_PK_END) && !e.buffer.empty()) e.buffer.back().closed = true;
  if ((stored & EP_HALT) && !(value & EP_HALT)) forget_host_transfer(e);  // a new transfer after the halt
  // The one-shot bits act once and are not kept, while EP_HALT stays until a write leaves it out.
  stored = value & ~(EP_BUFF_FLUSH | EP_TOGGLE | EP_PK_END);
}

void write_register(std::uint32_t addr, std::uint32_t value, std::uint32_t mask, std::uint32_t& stored) {
  // Bytes outside the mask keep their stored value, which is how byte and halfword writes work on
  // a 32-bit register.
  const std::uint32_t merged = (stored & ~mask) | (value & mask);
  if (addr == CEP_DATA_BUF) {
    // Each byte lane written joins the answer, lowest first: a word write of 0x04030201 adds 01 02
    // 03 04, a byte write just one.
    for (int lane = 0; lane < 4; ++lane)
      if ((mask >> (8 * lane)) & 0xFF) g.cep_data.push_back(static_cast<std::uint8_t>(value >> (8 * lane)));
    return;
  }
  if (addr == CEP_IN_XFRCNT) {
    g.cep_in_count = static_cast<int>(merged & 0xFFFF);
    stored = merged;
    return;
  }
  if (addr == CEP_CTRL_STAT) {
    if (merged & CEP_SEND_STALL) g.cep_stall = true;
    if (merged & CEP_NAK_CLEAR) g.cep_status_ok = true;
    if (merged & CEP_FLUSH) g.cep_data.clear();
    // These bits are commands that act on the write, so nothing is left to read back.
    stored = 0;
    return;
  }
  if (addr == DMA_CTRL_STS) {
    // Stored before the DMA starts, because start_dma can run through to the class's completion,
    // and that may write this register again.
    stored = merged & ~DMA_EN;
    if ((merged & DMA_EN) && !g.dma.active) start_dma(merged);
    return;
  }
  if (Endpoint* e = endpoint_of_register(addr); e != nullptr) {
    if (addr == e->base + kRspSc) return write_response(*e, merged, stored);
    if (addr == e->base + kIrqStat) {
      stored &= ~(value & mask);  // write one to clear
      return;
    }
    if (addr == e->base + kDataCnt) return;  // read-only
  }
  stored = merged;
}

// ---- The core: reset, descriptors, standard and class requests --------------------------

void note(const std::string& line) { g.log.push_back(line); }

// Data, host transfers and a running DMA are dropped without callbacks. Halts and the address are
// left to device_bus_reset.
void stop_everything() {
  flush(g.a);
  flush(g.b);
  g.dma.active = false;
  g.configured = false;
  usbdInfo.USBModeFlag = 0;
}

void device_bus_reset() {
  stop_everything();
  g.address = 0;
  for (Endpoint* e : {&g.a, &g.b}) bus::poke(e->base + kRspSc, reg(e->base + kRspSc) & ~EP_HALT);
  usb_halt_ep = 0;
  usbdInfo._usbd_haltep = 0;
  note(std::string("BUS_RESET ") + (g.speed == usbh::Speed::high ? "high" : "full"));
  // The class is told only after everything is cleared, so what its reset and speed callbacks set
  // up is not wiped again.
  if (usbdInfo.pfnReset != nullptr) usbdInfo.pfnReset();
  PFN_USBD_CALLBACK init = g.speed == usbh::Speed::high ? usbdInfo.pfnHighSpeedInit : usbdInfo.pfnFullSpeedInit;
  if (init != nullptr) init();
}

Answer send(const std::uint8_t* bytes, std::size_t n, const ControlRequest& setup, std::uint8_t* data) {
  // A descriptor the class has not supplied is answered with a stall.
  if (bytes == nullptr || n == 0) return usbh::stall();
  // The host may ask for less than there is: the first read of a 32-byte configuration asks for 9
  // and gets the first 9.
  n = std::min<std::size_t>(n, setup.length);
  if (n > 0) std::memcpy(data, bytes, n);
  return usbh::ack(n);
}

Answer get_descriptor(const ControlRequest& setup, std::uint8_t* data) {
  // The high byte is the type and the low byte the index: 0x0302 asks for string 2.
  const unsigned type = setup.value >> 8, index = setup.value & 0xFF;
  const bool high = g.speed == usbh::Speed::high;
  const USBD_INFO_T& u = usbdInfo;
  switch (type) {
    case 1: return send(u.pu8DevDescriptor, u.u32DevDescriptorLen, setup, data);
    case 2:
      return high ? send(u.pu8HSConfDescriptor, u.u32HSConfDescriptorLen, setup, data)
                  : send(u.pu8FSConfDescriptor, u.u32FSConfDescriptorLen, setup, data);
    case 3:
      if (index >= USBD_STRING_COUNT) return usbh::stall();
      return send(u.pu8StringDescriptor[index], u.u32StringDescriptorLen[index], setup, data);
    case 6: return send(u.pu8QualDescriptor, u.u32QualDescriptorLen, setup, data);
    case 7:
      // The other-speed descriptor depends on the present speed, so each speed has its own.
      return high ? send(u.pu8HOSConfDescriptor, u.u32HOSConfDescriptorLen, setup, data)
                  : send(u.pu8FOSConfDescriptor, u.u32FOSConfDescriptorLen, setup, data);
    default: return usbh::stall();
  }
}

// The configuration value of the descriptor for the present speed (0: none).
unsigned configuration_value() {
  const UINT8* conf = g.speed == usbh::Speed::high ? usbdInfo.pu8HSConfDescriptor : usbdInfo.pu8FSConfDescriptor;
  return conf != nullptr ? conf[5] : 0;
}

void set_halt(Endpoint& e, bool on) {
  std::uint32_t rsp = reg(e.base + kRspSc);
  bus::poke(e.base + kRspSc, on ? rsp | EP_HALT : rsp & ~EP_HALT);
  // Transfer progress from before the halt must not carry over into the host's next transfer.
  if (!on) forget_host_transfer(e);
}

Answer endpoint_feature(const ControlRequest& setup) {
  // Keeps the direction bit and the endpoint number.
  const std::uint8_t address = static_cast<std::uint8_t>(setup.index & 0x8F);
  if ((address & 0x0F) == 0) return usbh::ack();
  Endpoint* e = endpoint_at(address);
  // Feature 0, the endpoint halt, is the only one an endpoint has here.
  if (e == nullptr || setup.value != 0) return usbh::stall();
  if (setup.request == 3) {  // SET_FEATURE
    note("SET_HALT " + hex(address, 2));
    set_halt(*e, true);
    return usbh::ack();
  }
  // The host gets its acknowledgement but the endpoint stays halted, so its next bulk transfer
  // stalls again while the class keeps the bit set.
  if (usb_halt_ep & (1u << (address & 0x0F))) {
    note("CLEAR_HALT " + hex(address, 2) + " held");
    return usbh::ack();
  }
  note("CLEAR_HALT " + hex(address, 2));
  set_halt(*e, false);
  if (usbdInfo._usbd_haltep == static_cast<INT32>(address & 0x0F)) usbdInfo._usbd_haltep = 0;
  return usbh::ack();
}

Answer standard_request(const ControlRequest& setup, std::uint8_t* data) {
  const unsigned recipient = setup.request_type & 0x1F;
  switch (setup.request) {
    case 6:  // GET_DESCRIPTOR
      note("GET_DESCRIPTOR " + hex(setup.value, 4));
      return get_descriptor(setup, data);
    case 5:  // SET_ADDRESS
      g.address = static_cast<std::uint8_t>(setup.value & 0x7F);
      return usbh::ack();
    case 9:  // SET_CONFIGURATION
      note("SET_CONFIGURATION " + std::to_string(setup.value));
      // Value 0 takes the device out of its configuration, after which bulk transfers stall.
      if (setup.value == 0) {
        g.configured = false;
        usbdInfo.USBModeFlag = 0;
        return usbh::ack();
      }
      if (setup.value != configuration_value()) return usbh::stall();
      // Configuring also ends any halt and forgets half-done transfers, even when the same value
      // is set again.
      set_halt(g.a, false);
      set_halt(g.b, false);
      g.configured = true;
      usbdInfo.USBModeFlag = 1;
      return usbh::ack();
    case 8: {  // GET_CONFIGURATION
      const std::uint8_t value = g.configured ? static_cast<std::uint8_t>(configuration_value()) : 0;
      return send(&value, 1, setup, data);
    }
    case 0: {  // GET_STATUS
      std::uint8_t status[2] = {0, 0};
      if (recipient == 2) {
        Endpoint* e = endpoint_at(static_cast<std::uint8_t>(setup.index & 0x8F));
        // Endpoint 0 has no Endpoint record, so it reports no halt; an unknown bulk endpoint
        // stalls.
        if ((setup.index & 0x0F) != 0 && e == nullptr) return usbh::stall();
        status[0] = e != nullptr && is_halted(*e) ? 1 : 0;
      }
      return send(status, 2, setup, data);
    }
    case 1:  // CLEAR_FEATURE
    case 3:  // SET_FEATURE
      if (recipient != 2) return usbh::stall();
      return endpoint_feature(setup);
    case 10: {  // GET_INTERFACE
      const std::uint8_t alt = 0;
      return send(&alt, 1, setup, data);
    }
    case 11:  // SET_INTERFACE
      return setup.value == 0 ? usbh::ack() : usbh::stall();
    default: return usbh::stall();
  }
}

// A class request goes to the class; its answer is what it wrote to the
// control endpoint. No answer yet is a NAK (the host asks again).
Answer class_request(const ControlRequest& setup, std::uint8_t* data) {
  // Runs again for each retry after a NAK, with the previous answer wiped, so the handler must
  // cope with seeing the same request more than once.
  note("CLASS " + hex(setup.request_type, 2) + " " + hex(setup.request, 2));
  _usb_cmd_pkt = USB_CMD_T{setup.request_type, setup.request, setup.value, setup.index, setup.length};
  g.cep_data.clear();
  g.cep_in_count = -1;
  g.cep_stall = false;
  g.cep_status_ok = false;
  PFN_USBD_CALLBACK handler = setup.in() ? usbdInfo.pfnClassDataINCallBack : usbdInfo.pfnClassDataOUTCallBack;
  if (handler == nullptr) return usbh::stall();
  handler();
  // A stall wins over any data the handler wrote before it.
  if (g.cep_stall) return usbh::stall();
  if (setup.in()) {
    if (g.cep_in_count < 0) return usbh::nak();
    // Bound by the announced count, the bytes really written and what the host asked for, so no
    // copy runs past either buffer.
    const std::size_t n = std::min({static_cast<std::size_t>(g.cep_in_count), g.cep_data.size(),
                                    static_cast<std::size_t>(setup.length)});
    if (n > 0) std::memcpy(data, g.cep_data.data(), n);
    return usbh::ack(n);
  }
  return g.cep_status_ok ? usbh::ack(setup.length) : usbh::nak();
}

// Has no state of its own: all of it is in g, so the single g_controller serves on after attach()
// has replaced that state.
class Controller : public usbh::Peer {
 public:
  Answer control(const ControlRequest& setup, std::uint8_t* data) override {
    // This answer makes the host core take the device off its bus and end its URBs.
    if (!g.cable || !g.powered) return usbh::gone();
    // Bits 5 and 6 give the kind of request: 0 is standard and 0x20 is class. The other kinds
    // stall.
    switch (setup.request_type & 0x60) {
      case 0x00: return standard_request(setup, data);
      case 0x20: return class_request(setup, data);
      default: return usbh::stall();
    }
  }

  Answer transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length) override {
    if (!g.cable || !g.powered) return usbh::gone();
    Endpoint* e = g.configured ? endpoint_at(endpoint) : nullptr;
    if (e == nullptr) return usbh::stall();
    // The same buffer and length mean a retry after a NAK, which continues; a different pair
    // starts a new transfer from 0.
    if (e->host_buffer != data || e->host_length != length) {
      e->host_buffer = data;
      e->host_length = length;
      e->host_done = 0;
    }
    if (is_halted(*e)) {
      // Reports the bytes that crossed before the halt, so the host core can leave them in the
      // URB's length: a halt after one 512-byte packet gives 512.
      const Answer answer = usbh::stall(e->host_done);
      forget_host_transfer(*e);
      return answer;
    }
    return (endpoint & 0x80) ? transfer_in(*e, data, length) : transfer_out(*e, data, length);
  }
};

Controller g_controller;

}  // namespace

void attach() {
  // Released before State is replaced, since the claim number is kept there. The new claim comes
  // last, when the hooks can only find fresh state.
  bus::release(g.claim);
  g = State{};
  usbdInfo = USBD_INFO_T{};
  _usb_cmd_pkt = USB_CMD_T{};
  usb_halt_ep = 0;
  g.claim = bus::claim(USBD_BASE, kRange, "usbd", bus::Hooks{read_register, write_register});
}

usbh::Peer& peer() { return g_controller; }

usbh::Port plug(usbh::Speed speed) {
  if (!g.powered) sim::fail("usbd: the cable went in before usbdInit");
  g.cable = true;
  g.speed = speed;
  // The class has to know the speed and have its descriptors ready first, because usbh::plug
  // enumerates the device before it returns.
  device_bus_reset();
  g.port = usbh::plug(g_controller, speed);
  return g.port;
}

void unplug() {
  // Cleared first, so a transfer made while the host core handles the unplug is answered as gone.
  g.cable = false;
  stop_everything();
  note("UNPLUG");
  if (g.port >= 0) usbh::unplug(g.port);
  // Keeps a second unplug from touching a port that may by then belong to another device.
  g.port = -1;
}

void bus_reset() {
  if (g.cable) device_bus_reset();
}

bool connected() { return g.cable; }
usbh::Speed speed() { return g.speed; }

bool halted(std::uint8_t endpoint) {
  const Endpoint* e = endpoint_at(endpoint);
  return e != nullptr && is_halted(*e);
}

std::size_t queued(std::uint8_t endpoint) {
  const Endpoint* e = endpoint_at(endpoint);
  return e != nullptr ? used(*e) : 0;
}

// While held, the task's event keeps firing each period but gives no turn. A pass stopped in a
// busy wait stays where it is.
void hold_task(bool held) { g.task_held = held; }

const std::vector<std::string>& log() { return g.log; }
void clear_log() { g.log.clear(); }

// ---- The device board's task ------------------------------------------------------------

// The baton between the thread that drives the clock and the task's thread.
struct Task::Shared {
  std::function<void()> pass;
  std::mutex lock;
  std::condition_variable changed;
  // Passed back and forth so that the two threads take turns on the simulated chip. That is why g
  // has no lock of its own.
  bool task_turn = false;  // the task's thread holds the chip
  bool stopping = false;
  // Stays true while a pass waits inside a spin, which is how the destructor tells an unfinished
  // pass from an idle thread.
  bool in_pass = false;
  std::uint64_t passes = 0;
  std::thread thread;

  // The clock's thread: the task runs until it spins or its pass ends.
  void give_turn() {
    // Blocks the caller until the task hands the chip back. Called from the task's own thread it
    // would wait for itself.
    std::unique_lock<std::mutex> guard(lock);
    task_turn = true;
    changed.notify_all();
    changed.wait(guard, [this] { return !task_turn; });
  }
  // The task's thread: the chip goes back; wait for the next turn.
  void take_back(std::unique_lock<std::mutex>& guard) {
    task_turn = false;
    changed.notify_all();
    // The wait lets go of the mutex, which give_turn needs to hand out the next turn; the caller
    // has to hold it on entry.
    changed.wait(guard, [this] { return task_turn; });
  }
  void body() {
    // A busy wait inside a pass comes here and gives the chip back, so the other thread can move
    // the clock the wait depends on.
    clock::set_thread_spin([this] {
      std::unique_lock<std::mutex> guard(lock);
      take_back(guard);
    });
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return task_turn; });
    while (!stopping) {
      in_pass = true;
      // The spin hook takes this same mutex from within the pass, so holding it here would lock
      // the thread against itself.
      guard.unlock();
      pass();
      guard.lock();
      in_pass = false;
      ++passes;
      take_back(guard);
    }
    // The last handover releases the destructor from give_turn, so it can go on to join.
    task_turn = false;
    changed.notify_all();
  }
};

Task::Task(std::function<void()> pass, clock::Micros period) : shared_(std::make_shared<Shared>()), period_(period) {
  shared_->pass = std::move(pass);
  // The thread keeps its own share of the state, so Shared outlives the Task if the destructor has
  // to detach a stuck thread.
  std::shared_ptr<Shared> shared = shared_;
  shared_->thread = std::thread([shared] { shared->body(); });
  schedule();
}

Task::~Task() {
  // No more turns from the clock from here on: the destructor gives the remaining ones itself.
  if (event_ != 0) clock::cancel(event_);
  // A pass in progress runs on to its end, the clock moving meanwhile.
  constexpr int kMaxTurns = 100000;
  for (int turn = 0; turn < kMaxTurns; ++turn) {
    {
      std::lock_guard<std::mutex> guard(shared_->lock);
      if (!shared_->in_pass) break;
    }
    shared_->give_turn();
    // A pass waiting for time to go by can only end if the clock moves between its turns.
    clock::advance(period_);
  }
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    if (shared_->in_pass) {
      sim::fail("usbd: the device task's pass did not end");
      // Joining would wait forever for a pass that does not end.
      shared_->thread.detach();
      return;
    }
    // Set while the task's thread is waiting; the turn given next lets it see the flag and leave
    // its loop.
    shared_->stopping = true;
  }
  shared_->give_turn();
  shared_->thread.join();
}

std::uint64_t Task::passes() const {
  std::lock_guard<std::mutex> guard(shared_->lock);
  return shared_->passes;
}

void Task::schedule() {
  event_ = clock::schedule_in(period_, [this] {
    event_ = 0;
    // Time moved by the task itself (a busy loop) does not turn to it again.
    if (!g.task_held && std::this_thread::get_id() != shared_->thread.get_id()) shared_->give_turn();
    // Planned after the turn, so the period counts from the moment the task gave the chip back.
    schedule();
  });
}

}  // namespace sim::usbd

VOID usbdInit(VOID) { sim::usbd::g.powered = true; }

VOID usbdDeinit(VOID) {
  using sim::usbd::g;
  g.powered = false;
  // Pulling the cable also disconnects the host's drivers. With powered already false, any
  // transfer they try is answered as gone.
  if (g.cable) sim::usbd::unplug();
}
