// What the SPI NOR tests share: a flash chip on SPI port 0, slave select 0,
// on a board whose boot has run the flash driver's one-time set-up (SPI
// clock on, pins routed, protection cleared), with the FAT library started.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "SpiNorDisk.h"
#include "fat_test_util.h"
#include "sim/sim.h"
#include "spinor_rtos.h"

namespace spinor_test {

using Bytes = std::vector<UINT8>;
using sim::spi::Cut;
using sim::spi::NorFlash;

constexpr UINT32 kAPBCLK = 0xB0000208, kGPDFUN = 0xB000008C;
constexpr UINT32 kMB = 1u << 20;

inline UINT32 address_of(const void* p) { return static_cast<UINT32>(reinterpret_cast<UINTPTR>(p)); }

// 'size' bytes that differ with 'seed'.
inline Bytes pattern(int seed, size_t size) {
  Bytes b(size);
  UINT32 x = 0x9E3779B9u * static_cast<UINT32>(seed + 1);
  for (UINT8& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<UINT8>(x >> 16);
  }
  return b;
}

class OnBoard : public zt::FatTest {
 protected:
  void SetUp() override {
    zt::FatTest::SetUp();
    sim::bus::poke(kAPBCLK, 0x40);
    sim::bus::poke(kGPDFUN, 0xFF000000);
    g_u8Is4ByteMode = 0;
  }
  void TearDown() override {
    SpiClose();
    zt::FatTest::TearDown();
  }
  NorFlash& attach(UINT32 jedec_id, UINT32 size, std::uint8_t status = 0) {
    chip_ = std::make_unique<NorFlash>(jedec_id, size, status);
    sim::spi::connect(0, 0, chip_.get());
    return *chip_;
  }
  Bytes memory(UINT32 addr, size_t n) const { return Bytes(chip_->data() + addr, chip_->data() + addr + n); }

  std::unique_ptr<NorFlash> chip_;
};

}  // namespace spinor_test
