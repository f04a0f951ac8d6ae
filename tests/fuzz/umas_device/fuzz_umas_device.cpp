// Fuzzes what a USB disk answers the host mass-storage driver: a scripted
// device (Bulk-only, CB or CBI, of any subclass) whose class requests and
// endpoint transfers the input stalls, cuts short, corrupts or ends by
// pulling the device out. The driver brings the device up, reads, writes
// and rescans, and must neither touch memory it does not own nor leave
// anything behind when the device goes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "sim/sim.h"
#include "umas.h"
#include "usbh_peers/mass_storage_device.h"

namespace {

using namespace sim::usbh;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A device whose answers the input bends. Standard requests pass untouched,
// so every device is enumerated.
class FuzzedPeer : public Peer {
 public:
  FuzzedPeer(Peer& inner, Input& input) : inner_(inner), input_(input) {}
  Answer control(const ControlRequest& setup, std::uint8_t* data) override {
    if ((setup.request_type & 0x60) == 0) return inner_.control(setup, data);
    return bend([&] { return inner_.control(setup, data); }, data, setup.length);
  }
  Answer transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length) override {
    return bend([&] { return inner_.transfer(endpoint, data, length); }, data, length);
  }

 private:
  template <typename F>
  Answer bend(F&& pass, std::uint8_t* data, std::size_t room) {
    if (input_.empty()) return pass();
    const std::uint8_t action = input_.next();
    switch (action % 8) {
      case 5:
        return stall();
      case 6: {
        Answer a = pass();
        const std::size_t cut = input_.next();
        if (a.handshake == Handshake::ack && cut < a.length) a.length = cut;
        return a;
      }
      case 7: {
        Answer a = pass();
        const std::size_t at = input_.next();
        for (std::size_t i = 0; i < 4 && data != nullptr && at + i < room; ++i) data[at + i] ^= input_.next();
        if (a.handshake == Handshake::ack && (action & 0x80) != 0) a.length = room;
        return a;
      }
      default:
        return action == 0xF8 ? gone() : pass();
    }
  }
  Peer& inner_;
  Input& input_;
};

void leak_check() {
  if (live_allocations() != 0 || live_urbs() != 0 || live_devices() != 0) {
    fprintf(stderr, "umas fuzz: the driver left %d blocks, %d URBs, %d device records\n", live_allocations(),
            live_urbs(), live_devices());
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  Input input(data, size);
  sim::reset();
  sim::clock::set_spin_quantum(10000);              // waits that run out cost few rounds
  sim::clock::set_watchdog(3600ull * 1000 * 1000);  // a wait that never ends stops the run with its message
  fsInitFileSystem();
  UMAS_InitUmasCore();

  static const std::uint8_t kProtocols[] = {0x00, 0x01, 0x50};
  MassStorageConfig config;
  config.subclass = static_cast<std::uint8_t>(1 + input.next() % 6);
  config.protocol = kProtocols[input.next() % 3];
  const std::uint8_t shape = input.next();
  config.interrupt_max_packet = (shape & 1) ? 4 : 2;
  auto medium = sim::storage::TestDisk::ram(64);
  auto second = sim::storage::TestDisk::ram(32);
  ScsiTarget target;
  target.add_lun(*medium, (shape & 2) ? 2048 : 512);
  if (shape & 4) target.add_lun(*second);
  std::unique_ptr<MassStorageDevice> device;
  if (config.protocol == 0x50)
    device = std::make_unique<BulkOnlyDevice>(target, config);
  else
    device = std::make_unique<CbiDevice>(target, config);
  FuzzedPeer peer(*device, input);

  const Port port = plug(peer);
  std::uint8_t buffer[2 * 512];
  PDISK_T* disks = fsGetFullDiskInfomation();
  for (PDISK_T* copy = disks; copy != nullptr; copy = copy->ptPDiskAllLink) {
    PDISK_T* disk = copy->ptSelf;
    umas_disk_read(disk, 0, 2, buffer);
    umas_disk_write(disk, 1, 1, buffer, FALSE);
  }
  fsReleaseDiskInformation(disks);
  UMAS_ScanAllDevice();
  unplug(port);
  UMAS_RemoveUmasCore();
  fsCloseFileSystem();
  leak_check();
  return 0;
}
