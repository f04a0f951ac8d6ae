// LCD panel GoWorld GW8973, 480x272, on a parallel 18-bit sync bus. Its pixel
// clock is the UPLL halved and divided by UPLL / 18000: just below 9 MHz.
#include "sync_panel.h"
#include "vpost_panel.h"

using namespace vpost_regs;

namespace {

constexpr SyncPanel kPanel = {
    .reset_settle = 0,
    .pixel_khz = 18000,
    .half_rate = true,
    .pins = eDRVVPOST_DATA_18BITS,
    .type = eDRVVPOST_HIGH_RESOLUTINO_SYNC,
    .serial = false,
    .mode = eDRVVPOST_PRGB_18BITS,
    .window = {480, 272, 480},
    .htiming = {2, 39, 7},
    .vtiming = {2, 8, 9},
    .polarity = {1, 1, 0, 0},
};

}  // namespace

extern "C" {

INT vpostLCMInit_GOWORLD_GW8973(PLCDFORMATEX plcdformatex, UINT32* pFramebuf) {
  return sync_panel_init(kPanel, plcdformatex, pFramebuf);
}

INT vpostLCMDeinit_GOWORLD_GW8973(void) { return panel_deinit(); }

void vpostEnaBacklight(void) {
  drive_line(GPE, 1, true);
  drive_line(GPD, 0, false);
}

}  // extern "C"
