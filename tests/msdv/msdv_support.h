// What the device class's tests share: the class installed on the simulated
// device controller with its service loop running as the device board's task,
// the FAT library started (the SD unit's port opens through it), and a
// scripted host on the other end of the cable.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "bot_host.h"
#include "msdv.h"
#include "msdv_internal.h"
#include "sdPortDisk.h"
#include "sd/sd_slots.h"
#include "sim/sim.h"
#include "storage/test_disk.h"
#include "usbd/usbd_sim.h"
#include "zebfat.h"

namespace msdv_test {

using sim::storage::TestDisk;

constexpr std::uint8_t kNandLun = 0, kSdLun = 1, kRamLun = 2, kCdromLun = 3;
constexpr UINT32 kRamSectors = 2000;

class MsdvTest : public testing::Test {
 protected:
  void SetUp() override {
    sim::usbd::attach();
    sim::sd::attach();
    ASSERT_EQ(fsInitFileSystem(), 0);
    msdvInit();
    usbdInit();
    msdvBlcokModeEnable(FALSE);
  }
  void TearDown() override {
    // The cable out first: a pass in progress then ends its waits.
    if (sim::usbd::connected()) host.unplug();
    task_.reset();
    msdvDeinit();
    usbdDeinit();
    fsCloseFileSystem();
    bIsDeviceReady = 0;
    bFirstCMD = 0xFF;
    card_eject_flag = 0;
    card_insert_flag = 0;
    g_ShowCardDetectFlag = 1;
    g_ShowWriteProtectFlag = 1;
    g_msdv_block_mode = 1;
    msdvSdPortSelect(0);
  }

  // The device board's loop, one pass a turn (every 125 us of virtual time).
  void run_loop() {
    task_ = std::make_unique<sim::usbd::Task>([] { msdvMassEvent(nullptr); });
  }
  // The disk units (NAND 'nand', an SD card of 'sd' sectors opened on port
  // 0 when above 0), the loop, and the host on the cable.
  INT start(ndisk_t* nand = nullptr, INT sd = 0, sim::usbh::Speed speed = sim::usbh::Speed::high) {
    const INT result = msdvFlashInit(nand, sd);
    run_loop();
    host.plug(speed);
    return result;
  }
  // A card of 'sectors' sectors in slot 'slot'.
  TestDisk& insert_card(unsigned slot, UINT32 sectors) {
    card_ = TestDisk::ram(sectors);
    sim::sd::Card card;
    card.medium = card_->pdisk();
    sim::sd::insert(slot, card);
    return *card_;
  }

  static UINT8* ram() { return reinterpret_cast<UINT8*>(msdvInfo.Storage_Base_Addr_RAMDISK); }
  Outcome command(std::uint8_t lun, const Bytes& cb, Dir dir, std::uint32_t length, const Bytes& out = {}) {
    return host.command(lun, cb, dir, length, out);
  }
  // REQUEST SENSE's key, ASC and ASCQ.
  std::array<UINT8, 3> sense(std::uint8_t lun) {
    const Outcome o = command(lun, cdb({0x03, 0, 0, 0, 18, 0}), Dir::in, 18);
    if (o.data.data.size() < 14) return {0xFF, 0xFF, 0xFF};
    return {static_cast<UINT8>(o.data.data[2] & 0x0F), o.data.data[12], o.data.data[13]};
  }

  BotHost host;
  std::unique_ptr<sim::usbd::Task> task_;
  std::unique_ptr<TestDisk> card_;
};

}  // namespace msdv_test
