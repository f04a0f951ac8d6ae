// Top level of a one-panel build, the part every build links: the frame
// buffer the controller scans (the driver fills the pointers) and the short
// delay the panel code shares. The panel forwarders are in vpost_top.cpp, so
// a build with another panel links this file without the built-in panel.

#include "vpost.h"

extern "C" {

UINT32* g_VAFrameBuf;
UINT32* g_VAOrigFrameBuf;

UINT32* vpostGetFrameBuffer(void) { return g_VAFrameBuf; }

void vpostSetFrameBuffer(UINT32 pFramebuf) { vpostAllocVABufferFromAP((UINT32*)(UINTPTR)pFramebuf); }

void LCDDelay(UINT32 nCount) {
  for (UINT32 round = 0; round < nCount; ++round) SYS_BUSY_LOOP(10);
}

}  // extern "C"
