// A scripted USB host for the device class's tests: plain transfers through
// the USB host core stand-in (no class driver), and the Bulk-only procedure
// as a host written from the transport's standard follows it: CBW, data
// phase, CSW; a halt met in the data phase is cleared and the CSW read; a
// halt met on the CSW is cleared and the CSW read once more; a CBW refused,
// a CSW that is not valid or not meaningful, or a phase error ends in reset
// recovery. It clears no halt it did not meet. Everything it saw is kept for
// the test to judge.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "sim/usbh.h"
#include "usb_host.h"

namespace msdv_test {

using Bytes = std::vector<std::uint8_t>;

struct Transfer {
  INT status = 0;  // 0, USB_ST_STALL, USB_ST_TIMEOUT, ...
  Bytes data;      // IN: what came; OUT: nothing
  INT actual = 0;
};

enum class Dir : std::uint8_t { none, in, out };

struct Csw {
  bool received = false;  // 13 bytes came
  bool valid = false;     // and carried the signature and the CBW's tag
  std::uint32_t signature = 0;
  std::uint32_t tag = 0;
  std::uint32_t residue = 0;
  std::uint8_t status = 0xFF;
};

struct Outcome {
  Transfer cbw;
  Transfer data;
  bool data_stalled = false;  // the data phase met a stall (its halt was cleared)
  bool csw_stalled = false;   // the first CSW read met a stall
  bool reset = false;         // the host ended the command with reset recovery
  Csw csw;
  std::uint32_t tag = 0;  // of the CBW sent
};

class BotHost {
 public:
  // Plugs the device into the bus (the host core enumerates it).
  void plug(sim::usbh::Speed speed = sim::usbh::Speed::high);
  void unplug();
  USB_DEV_T* device() const;

  // One bulk transfer; waits up to 'ms' of virtual time, then unlinks.
  Transfer bulk_in(std::size_t length, std::uint32_t ms = 2000);
  Transfer bulk_out(const Bytes& bytes, std::uint32_t ms = 2000);
  // A control transfer: the result of USB_SendControlMessage; IN data into
  // 'data' (sized to the length asked).
  INT control(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index, Bytes& data);
  INT clear_halt(std::uint8_t endpoint);
  INT get_max_lun();
  INT mass_storage_reset();
  // The class reset and clearing both halts.
  void reset_recovery();
  // Runs 'requests' (this host's transfers) with the device board's task
  // held where it stands (sim::usbd::hold_task): every one of them reaches
  // the device, answered by its controller and interrupt work, before the
  // class's loop runs on. Forces an order of host and device steps that
  // the two free-running boards leave to timing.
  void before_device_runs(const std::function<void()>& requests);
  // GET_DESCRIPTOR of (type << 8 | index), 'length' bytes asked.
  Bytes descriptor(std::uint16_t value, std::uint16_t length = 255);

  // A CBW of 'length' bytes in direction 'dir' ('out_data' for OUT, padded
  // or cut to 'length'), then the data phase and the CSW as a host does them.
  Outcome command(std::uint8_t lun, const Bytes& cb, Dir dir, std::uint32_t length, const Bytes& out_data = {});
  // The 31 bytes of a CBW.
  Bytes cbw(std::uint32_t tag, std::uint8_t lun, const Bytes& cb, Dir dir, std::uint32_t length) const;
  std::uint32_t next_tag() { return ++tag_; }

 private:
  Transfer bulk(bool in, std::uint8_t* buffer, std::size_t length, std::uint32_t ms);
  Csw read_csw(Outcome& outcome);
  // Ends a command the host cannot trust with reset recovery.
  void recover(Outcome& outcome);
  sim::usbh::Port port_ = -1;
  std::uint32_t tag_ = 0x1000;
};

// Command blocks.
Bytes read10(std::uint32_t lba, std::uint16_t blocks);
Bytes write10(std::uint32_t lba, std::uint16_t blocks);
Bytes read12(std::uint32_t lba, std::uint32_t blocks);
Bytes write12(std::uint32_t lba, std::uint32_t blocks);
Bytes cdb(std::initializer_list<std::uint8_t> bytes);

std::uint32_t be32(const std::uint8_t* p);
// 'size' bytes that differ from seed to seed.
Bytes pattern(int seed, std::size_t size);

}  // namespace msdv_test
