// LCD panel FW043TFT, 480x272, on a parallel 24-bit sync bus.
#include "sync_panel.h"
#include "vpost_panel.h"

using namespace vpost_regs;

namespace {

// Binds one constant timing table to the shared sync-panel code: the init passes kPanel with the
// caller's format and frame buffer pointer and returns the result, while the backlight is a
// separate call that drives GPD pin 1 high.
constexpr SyncPanel kPanel = {
    .reset_settle = 0,
    .pixel_khz = 9000,
    .half_rate = false,
    .pins = eDRVVPOST_DATA_24BITS,
    .type = eDRVVPOST_HIGH_RESOLUTINO_SYNC,
    .serial = false,
    .mode = eDRVVPOST_PRGB_24BITS,
    .window = {480, 272, 480},
    .htiming = {41, 30, 5},
    .vtiming = {10, 2, 27},
    .polarity = {1, 1, 0, 0},
};

}  // namespace

extern "C" {

INT vpostLCMInit_FW043TFT_480x272(PLCDFORMATEX plcdformatex, UINT32* pFramebuf) {
  return sync_panel_init(kPanel, plcdformatex, pFramebuf);
}

INT vpostLCMDeinit_FW043TFT_480x272(void) { return panel_deinit(); }

void vpostEnaBacklight(void) { drive_line(GPD, 1, true); }

}  // extern "C"
