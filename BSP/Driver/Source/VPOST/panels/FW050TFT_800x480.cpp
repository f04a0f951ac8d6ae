// LCD panel FW050TFT, 800x480, on a parallel 24-bit sync bus.
#include "sync_panel.h"
#include "vpost_panel.h"

using namespace vpost_regs;

namespace {

constexpr SyncPanel kPanel = {
    .reset_settle = 0,
    .pixel_khz = 30000,
    .half_rate = false,
    .pins = eDRVVPOST_DATA_24BITS,
    .type = eDRVVPOST_HIGH_RESOLUTINO_SYNC,
    .serial = false,
    .mode = eDRVVPOST_PRGB_24BITS,
    .window = {800, 480, 800},
    .htiming = {10, 46, 210},
    .vtiming = {10, 23, 22},
    .polarity = {1, 1, 0, 0},
};

}  // namespace

extern "C" {

INT vpostLCMInit_FW050TFT_800x480(PLCDFORMATEX plcdformatex, UINT32* pFramebuf) {
  return sync_panel_init(kPanel, plcdformatex, pFramebuf);
}

INT vpostLCMDeinit_FW050TFT_800x480(void) { return panel_deinit(); }

void vpostEnaBacklight(void) { /* this panel has no backlight line */
}

}  // extern "C"
