// What the display tests share: the simulated chip with the display
// controller attached and a 240 MHz UPLL, register snapshots, frame formats
// and LCM descriptions.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "vpost.h"
#include "vpost/display.h"
#include "vpost_lcm.h"

namespace vpost_test {

constexpr std::uint32_t kUPLLCON = 0xB0000224, kAHBCLK = 0xB0000204, kCLKDIV1 = 0xB0000210, kAHBIPRST = 0xB0000014;
constexpr std::uint32_t kGPBFUN = 0xB0000084, kGPCFUN = 0xB0000088, kGPDFUN = 0xB000008C, kGPEFUN = 0xB0000090;
constexpr std::uint32_t kUpll240MHz = 38;  // FB_DV 38, IN_DV 0, OUT_DV 0: 12 MHz x 40 / 2

inline std::uint32_t vpost_reg(std::uint32_t offset) { return sim::bus::peek(sim::vpost::kBase + offset); }

// The registers a bring-up sets, by name, leaving out those that read 0
// and the frame-buffer addresses (tests check those against their buffer).
using Snapshot = std::map<std::string, std::uint32_t>;
inline Snapshot snapshot() {
  static const std::pair<const char*, std::uint32_t> kRegisters[] = {{"LCDCCtl", sim::vpost::kBase + 0x00},
                                                                     {"LCDCPrm", sim::vpost::kBase + 0x04},
                                                                     {"LCDCInt", sim::vpost::kBase + 0x08},
                                                                     {"TCON1", sim::vpost::kBase + 0x10},
                                                                     {"TCON2", sim::vpost::kBase + 0x14},
                                                                     {"TCON3", sim::vpost::kBase + 0x18},
                                                                     {"TCON4", sim::vpost::kBase + 0x1C},
                                                                     {"MPUCMD", sim::vpost::kBase + 0x20},
                                                                     {"MPUTS", sim::vpost::kBase + 0x24},
                                                                     {"OSD_CTL", sim::vpost::kBase + 0x28},
                                                                     {"TVCtl", sim::vpost::kBase + 0x40},
                                                                     {"GPAFUN", 0xB0000080},
                                                                     {"GPBFUN", kGPBFUN},
                                                                     {"GPCFUN", kGPCFUN},
                                                                     {"GPDFUN", kGPDFUN},
                                                                     {"GPEFUN", kGPEFUN},
                                                                     {"AHBCLK", kAHBCLK},
                                                                     {"CLKDIV1", kCLKDIV1},
                                                                     {"AHBIPRST", kAHBIPRST}};
  Snapshot values;
  for (const auto& [name, addr] : kRegisters)
    if (std::uint32_t value = sim::bus::peek(addr); value != 0) values[name] = value;
  return values;
}

inline LCDFORMATEX format(UINT32 width, UINT32 height, UINT32 type = eDRVVPOST_FRAME_RGB565) {
  UINT32 bytes = type == eDRVVPOST_FRAME_RGBx888 || type == eDRVVPOST_FRAME_RGB888x ? 4 : 2;
  return LCDFORMATEX{type, width, height, width * height * bytes, 0};
}

// An LCM description: 53 words and two per register entry.
class Description {
 public:
  explicit Description(std::uint32_t type) : words_(53, 0) { words_[0] = type; }
  Description& set(std::uint32_t offset, std::uint32_t value) {
    words_.at(offset) = value;
    return *this;
  }
  // Bytes packed little-endian from word 'offset' on.
  Description& bytes(std::uint32_t offset, std::vector<std::uint8_t> values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::uint32_t& word = words_.at(offset + i / 4);
      unsigned shift = 8 * (i % 4);
      word = (word & ~(0xFFu << shift)) | std::uint32_t{values[i]} << shift;
    }
    return *this;
  }
  Description& reg(std::uint32_t index, std::uint32_t data) {
    words_.push_back(index);
    words_.push_back(data);
    words_[52] = static_cast<std::uint32_t>((words_.size() - 53) / 2);
    return *this;
  }
  // Zero words up to 'words' in all.
  Description& pad_to(std::size_t words) {
    words_.resize(std::max(words_.size(), words));
    return *this;
  }
  UINT8* data() { return reinterpret_cast<UINT8*>(words_.data()); }
  UINT32 size_bytes() const { return static_cast<UINT32>(4 * words_.size()); }
  std::uint32_t word(std::uint32_t offset) const { return words_.at(offset); }

 private:
  std::vector<std::uint32_t> words_;
};

// A sync LCD's description: size, pixel clock, RGB565 frames, horizontal
// and vertical pulse, back and front porch, interface, polarity bytes (H, V,
// DE, pixel clock), no register interface.
inline Description sync_description(std::uint32_t width, std::uint32_t height, std::uint32_t khz,
                                    std::vector<std::uint8_t> h, std::vector<std::uint8_t> v, std::uint32_t interface,
                                    std::vector<std::uint8_t> polarity) {
  Description lcm(1);
  lcm.set(eDRVVPOST_RESOLUTION_OFFSET, width)
      .set(eDRVVPOST_RESOLUTION_OFFSET + 1, height)
      .set(eDRVVPOST_CLOCK_FREQ_OFFSET, khz)
      .set(eDRVVPOST_DATA_TYPE_OFFSET, eDRVVPOST_FRAME_RGB565);
  for (std::uint32_t i = 0; i < 3; ++i) lcm.set(eDRVVPOST_HTIMING_OFFSET + i, h.at(i));
  lcm.bytes(eDRVVPOST_VTIMING_OFFSET, v)
      .set(eDRVVPOST_SYNC_INTERFACE_OFFSET, interface)
      .bytes(eDRVVPOST_POLARITY_OFFSET, polarity)
      .set(eDRVVPOST_CONFIG_INTERFACE_OFFSET, eDRVVPOST_NONE);
  return lcm;
}

class VpostTest : public testing::Test {
 protected:
  void SetUp() override {
    sim::vpost::attach();
    sim::bus::poke(kUPLLCON, kUpll240MHz);
  }
  // A caller's frame buffer, large enough for any panel here.
  std::vector<UINT32> frame_ = std::vector<UINT32>(800 * 480);
};

}  // namespace vpost_test
