// The service loop: one command cycle while the device is connected, then
// the SD card's presence (its detect pin, or the host's eject) turned into
// the SD unit's state: present, removed or ejected.

#include "msdv_internal.h"
#include "syslib.h"

volatile UINT8 card_eject_flag;
volatile UINT8 card_insert_flag;
UINT8 g_ShowCardDetectFlag = 1;
UINT8 g_ShowWriteProtectFlag = 1;
UINT8 g_msdv_block_mode = 1;

namespace msdv {
namespace {

// The card is gone from the unit: closed, and commands see no medium.
void mark_removed() {
  sd_close();
  msdvInfo.card_remove_flag = 1;
  msdvInfo.no_card_flag = 1;
}

void watch_sd_card() {
  if (msdvInfo.F_SD_LUN == MSDV_NO_UNIT) return;
  const bool present = sd_detect_pin_present();
  if (card_eject_flag == 1) {
    mark_removed();
    card_eject_flag = 2;
    return;
  }
  if (present && msdvInfo.card_remove_flag && card_eject_flag != 2) {
    sysprintf("SD Insert\n");
    g_ShowWriteProtectFlag = 1;
    card_insert_flag = 1;
    // A card that cannot be used stays out of the unit until it is taken
    // out, as an ejected one: the pin would otherwise bring it back every
    // pass.
    card_eject_flag = sd_identify() ? 0 : 2;
    return;
  }
  if ((!present && !msdvInfo.card_remove_flag) || (!present && card_eject_flag == 2)) {
    sysprintf("SD Remove\n");
    card_insert_flag = 0;
    g_ShowWriteProtectFlag = 0;
    mark_removed();
    card_eject_flag = 0;
  }
}

}  // namespace
}  // namespace msdv

using namespace msdv;

VOID msdvMassEvent(PFN_USBD_EXIT_CALLBACK func) {
  if (g_msdv_block_mode && func == nullptr) return;
  for (;;) {
    if (usbdInfo.USBModeFlag) msdvMassBulk();
    if (g_ShowCardDetectFlag) {
      sysprintf("MSC - SD Card detect pin is in use\n");
      g_ShowCardDetectFlag = 0;
    }
    watch_sd_card();
    if (!g_msdv_block_mode || func() == 0) return;
    SYS_SPIN();
  }
}

VOID msdvBlcokModeEnable(BOOL bEnable) { g_msdv_block_mode = bEnable ? 1 : 0; }
