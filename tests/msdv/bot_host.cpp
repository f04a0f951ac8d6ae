/*
 * Plays the host's side of USB mass storage against a simulated device. A command is wrapped in a
 * CBW and sent through bulk, then comes its data phase, and read_csw closes it; the results land
 * in an Outcome, whose tag ties the CSW to its CBW. Transfers find the device through port_, so a
 * plug must come first. Integers in the CBW and CSW are little-endian, those inside the SCSI
 * command blocks big-endian.
 */
#include "bot_host.h"

#include <cstring>

#include "sim/clock.h"
#include "usbd/usbd_sim.h"

namespace msdv_test {
namespace {

// Bit 7 marks IN and the low bits are the endpoint number; bulk names the same endpoints as 1 and
// 2, so both places change together.
constexpr std::uint8_t kBulkIn = 0x81, kBulkOut = 0x02;

void put_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

void BotHost::plug(sim::usbh::Speed speed) { port_ = sim::usbd::plug(speed); }

void BotHost::unplug() {
  sim::usbd::unplug();
  port_ = -1;
}

USB_DEV_T* BotHost::device() const { return sim::usbh::device(port_); }

Transfer BotHost::bulk(bool in, std::uint8_t* buffer, std::size_t length, std::uint32_t ms) {
  Transfer t;
  USB_DEV_T* dev = device();
  URB_T* urb = USB_AllocateUrb(0);
  if (dev == nullptr || urb == nullptr) {
    t.status = USB_ST_REMOVED;
    if (urb != nullptr) USB_FreeUrb(urb);
    return t;
  }
  urb->dev = dev;
  urb->pipe = in ? USB_PIPE_BULK_IN(dev, 1) : USB_PIPE_BULK_OUT(dev, 2);
  urb->transfer_buffer = buffer;
  urb->transfer_buffer_length = static_cast<INT>(length);
  t.status = USB_SubmitUrb(urb);
  if (t.status == 0) {
    const sim::clock::Micros deadline = sim::clock::now() + sim::clock::Micros{ms} * 1000;
    while (urb->status == USB_ST_INPROGRESS && sim::clock::now() < deadline) sim::clock::spin();
    if (urb->status == USB_ST_INPROGRESS) {
      // The URB is withdrawn before its count is read and it is freed, since a pending one still
      // refers to the caller's buffer. A timed-out transfer can report a partial count.
      USB_UnlinkUrb(urb);
      t.status = USB_ST_TIMEOUT;
    } else {
      t.status = urb->status;
    }
    t.actual = urb->actual_length;
  }
  USB_FreeUrb(urb);
  return t;
}

Transfer BotHost::bulk_in(std::size_t length, std::uint32_t ms) {
  Bytes buffer(length);
  Transfer t = bulk(true, buffer.data(), length, ms);
  buffer.resize(static_cast<std::size_t>(t.actual > 0 ? t.actual : 0));
  t.data = std::move(buffer);
  return t;
}

Transfer BotHost::bulk_out(const Bytes& bytes, std::uint32_t ms) {
  Bytes copy = bytes;
  return bulk(false, copy.data(), copy.size(), ms);
}

INT BotHost::control(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index, Bytes& data) {
  USB_DEV_T* dev = device();
  const UINT32 pipe = (type & 0x80) ? USB_PIPE_CONTROL_IN(dev, 0) : USB_PIPE_CONTROL_OUT(dev, 0);
  return USB_SendControlMessage(dev, pipe, request, type, value, index, data.empty() ? nullptr : data.data(),
                                static_cast<UINT16>(data.size()), 0);
}

INT BotHost::clear_halt(std::uint8_t endpoint) {
  Bytes none;
  const INT result = control(0x02, USB_REQ_CLEAR_FEATURE, USB_FEATURE_ENDPOINT_HALT, endpoint, none);
  // The host core keeps its own halt bits, IN in halted[0] and OUT in halted[1]: 0x81 clears bit 1
  // of the first, 0x02 bit 2 of the second. They stay set when the request fails.
  if (result >= 0) device()->halted[(endpoint & 0x80) ? 0 : 1] &= ~(1u << (endpoint & 0x0F));
  return result;
}

INT BotHost::get_max_lun() {
  Bytes answer(1);
  const INT got = control(0xA1, 0xFE, 0, 0, answer);
  return got == 1 ? answer[0] : (got < 0 ? got : -1000);
}

INT BotHost::mass_storage_reset() {
  Bytes none;
  return control(0x21, 0xFF, 0, 0, none);
}

void BotHost::reset_recovery() {
  // The class reset goes first: after an invalid CBW the device keeps stalling through a
  // CLEAR_FEATURE until it has had the reset.
  mass_storage_reset();
  clear_halt(kBulkIn);
  clear_halt(kBulkOut);
}

void BotHost::before_device_runs(const std::function<void()>& requests) {
  // The requests must not need an answer from the held task: such a transfer would run into its
  // timeout.
  sim::usbd::hold_task(true);
  requests();
  sim::usbd::hold_task(false);
}

Bytes BotHost::descriptor(std::uint16_t value, std::uint16_t length) {
  Bytes data(length);
  // Strings need a language: 0x0302 asks with index 0x0409 (US English), while string 0, the
  // language list, and the other types use 0.
  const INT got = control(0x80, USB_REQ_GET_DESCRIPTOR, value, value >> 8 == 3 && (value & 0xFF) ? 0x0409 : 0, data);
  data.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return data;
}

Bytes BotHost::cbw(std::uint32_t tag, std::uint8_t lun, const Bytes& cb, Dir dir, std::uint32_t length) const {
  Bytes w(31, 0);
  put_le32(&w[0], 0x43425355);
  put_le32(&w[4], tag);
  put_le32(&w[8], length);
  w[12] = dir == Dir::in ? 0x80 : 0x00;
  w[13] = lun;
  w[14] = static_cast<std::uint8_t>(cb.size());
  // Byte 14 takes the block's own size, even 17, while at most 16 bytes are copied, the room from
  // 15 to 30; a shorter block leaves zeros.
  std::memcpy(&w[15], cb.data(), cb.size() < 16 ? cb.size() : 16);
  return w;
}

Csw BotHost::read_csw(Outcome& outcome) {
  Transfer t = bulk_in(13);
  if (t.status == USB_ST_STALL) {
    outcome.csw_stalled = true;
    clear_halt(kBulkIn);
    t = bulk_in(13);
  }
  Csw csw;
  // A second stall, or a length other than 13, returns the default Csw; its valid is false, which
  // makes command recover.
  if (t.status != 0 || t.data.size() != 13) return csw;
  csw.received = true;
  csw.signature = le32(&t.data[0]);
  csw.tag = le32(&t.data[4]);
  csw.residue = le32(&t.data[8]);
  csw.status = t.data[12];
  csw.valid = csw.signature == 0x53425355 && csw.tag == outcome.tag;
  return csw;
}

void BotHost::recover(Outcome& outcome) {
  reset_recovery();
  outcome.reset = true;
}

Outcome BotHost::command(std::uint8_t lun, const Bytes& cb, Dir dir, std::uint32_t length, const Bytes& out_data) {
  Outcome o;
  o.tag = next_tag();
  o.cbw = bulk_out(cbw(o.tag, lun, cb, dir, length));
  if (o.cbw.status != 0) {
    recover(o);
    return o;
  }
  if (dir != Dir::none && length > 0) {
    Bytes bytes = out_data;
    bytes.resize(length);
    o.data = dir == Dir::in ? bulk_in(length) : bulk_out(bytes);
    // A short IN with status 0 counts as success and goes on to the CSW, as a stall does once
    // cleared. Another failure, such as a timeout, recovers without asking for the CSW.
    if (o.data.status == USB_ST_STALL) {
      o.data_stalled = true;
      clear_halt(dir == Dir::in ? kBulkIn : kBulkOut);
    } else if (o.data.status != 0) {
      recover(o);
      return o;
    }
  }
  o.csw = read_csw(o);
  // A meaningful CSW: passed or failed with a residue within the length.
  const bool meaningful = o.csw.status <= 1 && o.csw.residue <= length;
  if (!o.csw.valid || !meaningful) recover(o);
  return o;
}

Bytes read10(std::uint32_t lba, std::uint16_t blocks) {
  // LBA 0x492 and 9 blocks give 00 00 04 92 in bytes 2 to 5 and 00 09 in bytes 7 and 8.
  return {0x28, 0, static_cast<std::uint8_t>(lba >> 24), static_cast<std::uint8_t>(lba >> 16),
          static_cast<std::uint8_t>(lba >> 8), static_cast<std::uint8_t>(lba), 0,
          static_cast<std::uint8_t>(blocks >> 8), static_cast<std::uint8_t>(blocks), 0};
}

Bytes write10(std::uint32_t lba, std::uint16_t blocks) {
  Bytes b = read10(lba, blocks);
  b[0] = 0x2A;
  return b;
}

Bytes read12(std::uint32_t lba, std::uint32_t blocks) {
  Bytes b(12, 0);
  b[0] = 0xA8;
  for (int i = 0; i < 4; ++i) {
    b[2 + i] = static_cast<std::uint8_t>(lba >> (24 - 8 * i));
    b[6 + i] = static_cast<std::uint8_t>(blocks >> (24 - 8 * i));
  }
  return b;
}

Bytes write12(std::uint32_t lba, std::uint32_t blocks) {
  Bytes b = read12(lba, blocks);
  b[0] = 0xAA;
  return b;
}

Bytes cdb(std::initializer_list<std::uint8_t> bytes) { return Bytes(bytes); }

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

Bytes pattern(int seed, std::size_t size) {
  Bytes b(size);
  // The state of a xorshift generator: one seed gives the same bytes each time. A zero state would
  // stay zero for good, so the start must not come out as 0.
  std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(seed) * 7919u;
  for (auto& c : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<std::uint8_t>(x);
  }
  return b;
}

}  // namespace msdv_test
