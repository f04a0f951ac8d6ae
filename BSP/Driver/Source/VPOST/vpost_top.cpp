// Top level of the build for the built-in panel, the 480x480 D395T9375V0.

#include "vpost.h"
#include "vpost_panel.h"

extern "C" {

INT32 vpostLCMInit(PLCDFORMATEX plcdformatex, UINT32* pFramebuf) {
  return vpostLCMInit_D395T9375V0_480x480(plcdformatex, pFramebuf);
}

INT32 vpostLCMDeinit(void) { return vpostLCMDeinit_D395T9375V0_480x480(); }

}  // extern "C"
