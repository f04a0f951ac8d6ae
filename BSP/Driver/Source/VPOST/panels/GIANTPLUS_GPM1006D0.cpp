// LCD panel GiantPlus GPM1006D0, 320x240 serial RGB (three clocks a pixel).
// The init leaves the panel's own controller at its defaults; two exported
// tables set it up over a 16-bit serial bus on GPIO when the application
// asks.
#include "sync_panel.h"
#include "vpost_panel.h"

using namespace vpost_regs;

namespace {

constexpr SyncPanel kPanel = {
    .reset_settle = 200,
    .pixel_khz = 24000,
    .half_rate = false,
    .pins = eDRVVPOST_DATA_8BITS,
    .type = eDRVVPOST_SYNC,
    .serial = true,
    .mode = eDRVVPOST_SRGB_RGBTHROUGH,
    .window = {960, 240, 320},
    .htiming = {2, 202, 60},
    .vtiming = {17, 18, 2},
    .polarity = {0, 0, 0, 1},
};

// The serial bus: CS on GPD2, CLK on GPB13, DATA on GPB14.
constexpr UINT32 kCsPort = GPD, kCsPin = 2, kClkPort = GPB, kClkPin = 13, kDataPort = GPB, kDataPin = 14;

// One register write of a table; kPause marks a pause of 200 x 200 rounds.
struct RegWrite {
  UINT8 addr;
  UINT8 data;
};
constexpr UINT8 kPause = 0xFF;

constexpr RegWrite kRgbDummy[] = {
    {7, 0xEE},  {kPause, 0}, {7, 0xEF},  {kPause, 0}, {4, 0x00},  {kPause, 0}, {4, 0x01},
    {3, 0x09},  {2, 0x32},   {1, 0x12},  {6, 0x23},   {10, 0x78}, {16, 0xA7},  {17, 0x57},
    {18, 0x73}, {19, 0x72},  {20, 0x73}, {21, 0x55},  {22, 0x17}, {23, 0x62},
};
constexpr RegWrite kRgbThrough[] = {
    {7, 0xEF},  {3, 0x09},  {2, 0x32},  {1, 0x12},  {6, 0x03},  {10, 0x78}, {16, 0xA7},
    {17, 0x57}, {18, 0x73}, {19, 0x72}, {20, 0x73}, {21, 0x55}, {22, 0x17}, {23, 0x62},
};

void pause() {
  for (int round = 0; round < 200; ++round) SYS_BUSY_LOOP(200);
}

template <size_t N>
void write_table(const RegWrite (&table)[N]) {
  ILI_RdWtRegInit();
  for (const RegWrite& write : table) {
    if (write.addr == kPause)
      pause();
    else
      ILITek_WtReg(write.addr, write.data);
  }
}

}  // namespace

extern "C" {

INT vpostLCMInit_GIANTPLUS_GPM1006D0(PLCDFORMATEX plcdformatex, UINT32* pFramebuf) {
  return sync_panel_init(kPanel, plcdformatex, pFramebuf);
}

INT vpostLCMDeinit_GIANTPLUS_GPM1006D0(void) { return panel_deinit(); }

void vpostEnaBacklight(void) { /* this panel has no backlight line */
}

void ILI_RdWtRegInit(void) {
  // Chip select first: the panel must not take the clock's first rise as a bit.
  pin_setup_output(kCsPort, kCsPin, true);
  pin_setup_output(kClkPort, kClkPin, true);
  pin_setup_output(kDataPort, kDataPin, false);
}

void SpiInit(void) { ILI_RdWtRegInit(); }

void SpiDelay(UINT32 nRounds) { SYS_BUSY_LOOP(nRounds); }

void ILITek_WtReg(UINT32 nRegAddr, UINT32 nData) {
  // 16 bits: a leading 0 (write), 7 address bits, 8 data bits.
  UINT32 frame = (nRegAddr & 0x7F) << 8 | (nData & 0xFF);
  pin_write(kCsPort, kCsPin, false);
  for (int bit = 15; bit >= 0; --bit) {
    pin_write(kClkPort, kClkPin, false);
    pin_write(kDataPort, kDataPin, (frame >> bit) & 1u);
    pin_write(kClkPort, kClkPin, true);
  }
  pin_write(kCsPort, kCsPin, true);
}

void ILI_I9322_RGBDummy_NTSC_INIT(void) { write_table(kRgbDummy); }

void ILI_I9322_RGBThrough_NTSC_INIT(void) { write_table(kRgbThrough); }

}  // extern "C"
