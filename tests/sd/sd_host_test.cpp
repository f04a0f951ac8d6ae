// The SD controller model and the SD host driver stand-in: reset bits, card
// detect, routing to a slot, what a transfer needs, and the per-port calls
// the USB device class uses.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "sd_support.h"
#include "sim/sim.h"

namespace sd_test {
namespace {

// Drives simulated registers and the driver calls side by side, so a test can break one condition
// at register level and see what the driver then returns. The usual path is to insert a card, let
// open_card enable DMA, SD function and clock, route the port, identify and select, then transfer
// by sector. Registers, slots and routing are state shared by all ports: the port opened last
// stays routed until something routes again. Identification has to come after the card is
// inserted, and a replaced card needs it anew.
constexpr UINT32 kDMACCSR = 0xB1006400, kDMACISR = 0xB1006414;
constexpr UINT32 kFMICR = 0xB1006800, kFMIIER = 0xB1006804, kFMIISR = 0xB1006808;
constexpr UINT32 kSDCR = 0xB1006820, kSDISR = 0xB100682C;
constexpr UINT32 kGPBFUN = 0xB0000084, kGPDFUN = 0xB000008C, kGPEFUN = 0xB0000090;
constexpr UINT32 kCLKDIV2 = 0xB0000214;

// Each row holds a pin register, the mask of the port's bits and their value; port must be 0 to 2,
// as it indexes the table. Other bits are kept, so pins routed earlier for another port stay
// routed and the field at bit 29 picks the port: port 1 puts 0xAAA into GPBFUN and 0x20000000 into
// SDCR.
void route(unsigned port) {
  const UINT32 pins[][3] = {{kGPEFUN, 0xFFF0, 0xAAA0}, {kGPBFUN, 0xFFF, 0xAAA}, {kGPDFUN, 0x3FC00, 0x15400}};
  sim::bus::write32(pins[port][0], (sim::bus::read32(pins[port][0]) & ~pins[port][1]) | pins[port][2]);
  // Port 2 also needs pins in GPEFUN, in bits apart from those port 0 uses there.
  if (port == 2) sim::bus::write32(kGPEFUN, (sim::bus::read32(kGPEFUN) & ~0xF0000u) | 0x50000);
  sim::bus::write32(kSDCR, (sim::bus::read32(kSDCR) & ~0x60000000u) | (port << 29));
}

// Controller ready for transfers at 24 MHz, routed to 'port'.
void set_up_controller(unsigned port) {
  sim::bus::write32(kDMACCSR, 1);
  sim::bus::write32(kFMICR, 2);
  // A smaller value in the field at bit 24 gives a faster clock; 2 is already too fast for the
  // card in the transfer test.
  sim::bus::write32(kCLKDIV2, 3u << 19 | 1u << 16 | 3u << 24);
  route(port);
}

// Identifies and selects the card of 'port'.
fmi_sd_info_t open_card(unsigned port) {
  set_up_controller(port);
  fmi_sd_info_t info{};
  // fmiSD_Init reports FMI_ERR_NO_CARD while this flag is FALSE, even with a card in the slot.
  info.bIsCardInsert = TRUE;
  EXPECT_EQ(fmiSD_Init(&info), 0) << port;
  EXPECT_EQ(fmiSelectCard(&info), 0) << port;
  return info;
}

std::vector<UINT8> sector_of(UINT8 fill) { return std::vector<UINT8>(512, fill); }

// Driver calls take buffers as 32-bit addresses. The result points into the vector's storage, so
// the vector must outlive the transfer and not be resized before it.
UINT32 address(std::vector<UINT8>& buffer) { return static_cast<UINT32>(reinterpret_cast<UINTPTR>(buffer.data())); }

class SdHost : public SdSlots {};

TEST_F(SdHost, ResetBitsClearThemselvesAndWhatTheyReset) {
  sim::bus::write32(kFMIIER, 1);
  sim::bus::write32(kFMICR, 2);
  sim::bus::write32(kFMICR, 1);
  EXPECT_EQ(sim::bus::read32(kFMICR), 0u) << "engine reset done, SD function off";
  EXPECT_EQ(sim::bus::read32(kFMIIER), 0u);

  sim::bus::write32(kDMACCSR, 1);
  sim::bus::write32(kDMACCSR, 3);
  EXPECT_EQ(sim::bus::read32(kDMACCSR), 0u) << "a DMA reset leaves the controller disabled";

  sim::bus::write32(kSDCR, 0x20000000 | 1u << 14 | 0x5);
  EXPECT_EQ(sim::bus::read32(kSDCR), 0x20000005u) << "SD reset keeps the port bits";

  // Status bits clear where a 1 is written, so poke has to set them: 3 in FMIISR with 1 written
  // leaves 2. Bit 16 of SDISR survives a write of all ones because it mirrors the slot.
  sim::bus::poke(kFMIISR, 3);
  sim::bus::poke(kDMACISR, 3);
  sim::bus::poke(kSDISR, 0x3);
  sim::bus::write32(kFMIISR, 1);
  sim::bus::write32(kDMACISR, 3);
  sim::bus::write32(kSDISR, 0xFFFFFFFF);
  EXPECT_EQ(sim::bus::read32(kFMIISR), 2u);
  EXPECT_EQ(sim::bus::read32(kDMACISR), 0u);
  EXPECT_EQ(sim::bus::read32(kSDISR), 1u << 16) << "slot 0 is empty";
}

TEST_F(SdHost, CardDetectFollowsTheSlots) {
  struct Line {
    unsigned slot, port, pin;
  };
  // The detect line is high for an empty slot and low with a card in it.
  for (const Line& l : {Line{0, sim::gpio::A, 0}, Line{2, sim::gpio::E, 11}}) {
    EXPECT_TRUE(sim::gpio::level(l.port, l.pin)) << "empty slot " << l.slot;
    insert(l.slot, 64);
    EXPECT_FALSE(sim::gpio::level(l.port, l.pin)) << "card in slot " << l.slot;
  }
  EXPECT_EQ(sim::bus::read32(kSDISR) & (1u << 16), 0u);
  // Slot 2 still holds its card here, so bit 16 coming back shows that it follows slot 0 alone.
  sim::sd::remove(0);
  EXPECT_TRUE(sim::gpio::level(sim::gpio::A, 0));
  EXPECT_EQ(sim::bus::read32(kSDISR) & (1u << 16), 1u << 16);
}

TEST_F(SdHost, AControllerLeftOnAnotherPortReachesTheOtherCard) {
  insert(0, 64).store(5, 1, sector_of(0x00).data());
  insert(1, 64).store(5, 1, sector_of(0x11).data());
  fmi_sd_info_t card0 = open_card(0);
  fmi_sd_info_t card1 = open_card(1);
  EXPECT_EQ(card0.uCardType, static_cast<UINT32>(FMI_TYPE_SD_HIGH));
  EXPECT_NE(card0.uRCA, card1.uRCA);

  std::vector<UINT8> got(512);
  // Routing, not the info passed in, decides which card answers: card0's info reads 0x11 from port
  // 1, and that transfer counts for slot 1.
  ASSERT_EQ(fmiSD_Read_in(&card0, 5, 1, address(got)), 0);
  EXPECT_EQ(got, sector_of(0x11)) << "still routed to port 1";
  route(0);
  ASSERT_EQ(fmiSD_Read_in(&card0, 5, 1, address(got)), 0);
  EXPECT_EQ(got, sector_of(0x00));
  EXPECT_EQ(sim::sd::transfers(0), 1u);
  EXPECT_EQ(sim::sd::transfers(1), 1u);
}

TEST_F(SdHost, TransfersNeedTheControllerAndTheCardReady) {
  struct Case {
    const char* name;
    // Runs after the card is opened, so identification has succeeded and only the transfer can
    // fail.
    std::function<void()> spoil;
    INT result;
  };
  const std::vector<Case> cases = {
      {"ready", [] {}, 0},
      {"SD function off", [] { sim::bus::write32(kFMICR, 8); }, FMI_ERR_NOT_READY},
      {"DMA disabled", [] { sim::bus::write32(kDMACCSR, 0); }, FMI_ERR_NOT_READY},
      {"no bus clock", [] { sim::bus::write32(kCLKDIV2, 0); }, FMI_ERR_NOT_READY},
      {"clock above the card's", [] { sim::bus::write32(kCLKDIV2, 3u << 19 | 1u << 16 | 2u << 24); },
       FMI_ERR_NOT_READY},
      {"pins not routed", [] { sim::bus::write32(kGPEFUN, 0); }, FMI_ERR_NO_CARD},
      {"card taken out", [] { sim::sd::remove(0); }, FMI_ERR_NO_CARD},
  };
  for (const Case& c : cases) {
    // A fresh simulator for each case keeps one spoiled register from causing the next result.
    sim::reset();
    sim::sd::attach();
    insert(0, 64);
    fmi_sd_info_t info = open_card(0);
    c.spoil();
    std::vector<UINT8> buffer(1024);
    // Sectors 62 and 63 are the last two of 64, so the ready case also covers a transfer ending
    // exactly at the card's end.
    EXPECT_EQ(fmiSD_Read_in(&info, 62, 2, address(buffer)), c.result) << c.name;
  }
  sim::reset();
  sim::sd::attach();
  insert(0, 64);
  fmi_sd_info_t info = open_card(0);
  std::vector<UINT8> buffer(1024);
  // Starting one sector later, 63 + 2 = 65 passes the end of 64 and is refused.
  EXPECT_EQ(fmiSD_Read_in(&info, 63, 2, address(buffer)), FMI_ERR_RANGE);
  EXPECT_EQ(fmiSD_Write_in(&info, 64, 1, address(buffer)), FMI_ERR_RANGE);
  card(0).fail_sector(sim::storage::Op::Write, 3);
  // The write covers sectors 2 and 3, so a failure on its second sector fails the whole call.
  EXPECT_EQ(fmiSD_Write_in(&info, 2, 2, address(buffer)), FMI_ERR_IO);

  sim::sd::remove(0);
  insert(0, 64);
  EXPECT_EQ(fmiSD_Read_in(&info, 0, 1, address(buffer)), FMI_ERR_NOT_READY) << "a new card is not identified";
  EXPECT_NE(fmiSelectCard(&info), 0);
}

TEST_F(SdHost, CardInfoAndFailureSwitches) {
  sim::sd::Card card;
  auto disk = TestDisk::ram(4096);
  card.medium = disk->pdisk();
  card.type = FMI_TYPE_MMC;
  card.product = "MMC 2M";
  card.serial = "12345678";
  card.fail_select = true;
  sim::sd::insert(2, card);
  set_up_controller(2);
  fmi_sd_info_t info{};
  info.bIsCardInsert = TRUE;
  ASSERT_EQ(fmiSD_Init(&info), 0);
  EXPECT_EQ(info.uCardType, static_cast<UINT32>(FMI_TYPE_MMC));
  DISK_DATA_T data;
  fmiGet_SD_info(&info, &data);
  EXPECT_EQ(data.totalSectorN, 4096u);
  // Size is in KB: 4096 sectors of 512 bytes make 2048.
  EXPECT_EQ(data.diskSize, 2048u);
  EXPECT_EQ(data.sectorSize, 512);
  EXPECT_STREQ(data.product, "MMC 2M");
  EXPECT_STREQ(data.serial, "12345678");
  EXPECT_NE(fmiSelectCard(&info), 0);

  card.fail_select = false;
  card.fail_init = true;
  sim::sd::insert(2, card);
  EXPECT_EQ(fmiSD_Init(&info), FMI_ERR_NOT_READY);
  info.bIsCardInsert = FALSE;
  // fail_init is still set, yet the result is FMI_ERR_NO_CARD, so the insert flag is tested first.
  EXPECT_EQ(fmiSD_Init(&info), FMI_ERR_NO_CARD);
}

TEST_F(SdHost, PerPortCallsRouteTheControllerThemselves) {
  insert(0, 64);
  insert(1, 64);
  insert(2, 64);
  for (unsigned port = 0; port < 3; ++port) open_card(port);
  // Port 2 is routed and the SD function is off at this point, a state in which fmiSD_Read_in
  // gives FMI_ERR_NOT_READY; the per-port calls have to restore both.
  sim::bus::write32(kFMICR, 8);  // another user of the engine
  using Transfer = INT (*)(UINT32, UINT32, UINT32);
  const Transfer writes[] = {sicSdWrite0, sicSdWrite1, sicSdWrite2};
  const Transfer reads[] = {sicSdRead0, sicSdRead1, sicSdRead2};
  // All writes come before the first read: had they landed on one card, port 0 would read back
  // 0xA2 instead of 0xA0.
  for (unsigned port = 0; port < 3; ++port) {
    std::vector<UINT8> data = sector_of(static_cast<UINT8>(0xA0 + port));
    ASSERT_EQ(writes[port](7, 1, address(data)), 0) << port;
  }
  for (unsigned port = 0; port < 3; ++port) {
    std::vector<UINT8> got(512);
    ASSERT_EQ(reads[port](7, 1, address(got)), 0) << port;
    EXPECT_EQ(got, sector_of(static_cast<UINT8>(0xA0 + port))) << port;
    // One write and one read: the per-port calls add no other access to the card's medium.
    EXPECT_EQ(card(port).calls().size(), 2u) << port;
  }
}

}  // namespace
}  // namespace sd_test
