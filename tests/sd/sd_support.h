// What the SD tests share: cards of RAM test disks in the simulated slots,
// with the FAT library started for each test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "fat_test_util.h"
#include "sd/sd_slots.h"
#include "storage/test_disk.h"

namespace sd_test {

using sim::storage::TestDisk;

class SdSlots : public zt::FatTest {
 protected:
  void SetUp() override {
    zt::FatTest::SetUp();
    sim::sd::attach();
  }
  // A card of 'sectors' zero sectors in 'slot'.
  TestDisk& insert(unsigned slot, UINT32 sectors, UINT32 type = FMI_TYPE_SD_HIGH) {
    cards_[slot] = TestDisk::ram(sectors);
    sim::sd::Card card;
    card.medium = cards_[slot]->pdisk();
    card.type = type;
    card.product = "CARD" + std::to_string(slot);
    card.serial = "SN" + std::to_string(slot);
    sim::sd::insert(slot, card);
    return *cards_[slot];
  }

 public:
  TestDisk& card(unsigned slot) { return *cards_[slot]; }

 protected:
  std::array<std::unique_ptr<TestDisk>, sim::sd::kSlots> cards_;
};

}  // namespace sd_test
