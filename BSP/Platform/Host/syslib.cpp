// The board system library on the simulated chip.

#include "syslib.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "sim/sim.h"

extern "C" {

// Formats into a 256-byte stack buffer and goes to the heap only when the text does not fit.
// vsnprintf returns the length the whole text needs, so 256 or more means it was cut, the
// terminating zero taking one byte as well.
void sysprintf(const CHAR* pcStr, ...) {
  va_list args;
  va_start(args, pcStr);
  va_list again;
  // The first vsnprintf spends args, so the second pass needs a copy taken beforehand. Each way
  // out of the function has to end that copy.
  va_copy(again, args);
  char small[256];
  int length = std::vsnprintf(small, sizeof small, pcStr, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(length) < sizeof small) {
    sim::console::write({small, static_cast<size_t>(length)});
  } else {
    // The extra byte takes the zero vsnprintf writes, and pop_back drops it again: a 300-character
    // text gets 301 bytes and 300 reach the console.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), pcStr, again);
    text.pop_back();
    sim::console::write(text);
  }
  va_end(again);
}

UINT32 sysGetTicks(INT32 nTimeNo) {
  (void)nTimeNo;  // both timers count at the same rate
  return sim::clock::ticks();
}

void sysDelay(UINT32 uCount) {
  sim::clock::Micros end = sim::clock::now() + sim::clock::Micros{uCount} * sim::clock::kMicrosPerBoardTick;
  while (sim::clock::now() < end) sim::clock::spin();
}

INT32 sysGetCurrentTime(DateTime_T* curTime) {
  *curTime = sim::board::calendar();
  return Successful;
}

UINT32 sysGetAPBClock(void) { return sim::board::clock_tree().apb_hz; }

// The clock tree holds the crystal in Hz and this call answers in kHz, so 12000000 gives 12000;
// sysGetAPBClock answers in Hz.
UINT32 sysGetExternalClock(void) { return sim::board::clock_tree().crystal_hz / 1000; }

UINT32 sysGetPLLOutputKhz(E_SYS_SRC_CLK eSysPll, UINT32 u32FinKHz) {
  sim::board::ClockTree tree = sim::board::clock_tree();
  switch (eSysPll) {
    case eSYS_APLL:
      return tree.apll_khz;
    case eSYS_UPLL:
      return tree.upll_khz;
    case eSYS_X32K:
      return 32;
    default:
      return u32FinKHz;
  }
}

PVOID sysInstallISR(INT32 nIntTypeLevel, INT_SOURCE_E eIntNo, PVOID pvNewISR) {
  auto previous = sim::irq::install(static_cast<unsigned>(nIntTypeLevel), static_cast<unsigned>(eIntNo),
                                    reinterpret_cast<sim::irq::Handler>(pvNewISR));
  return reinterpret_cast<PVOID>(previous);
}

INT32 sysSetInterruptType(INT_SOURCE_E eIntNo, UINT32 uIntSourceType) {
  sim::irq::set_type(static_cast<unsigned>(eIntNo), uIntSourceType);
  return Successful;
}

INT32 sysEnableInterrupt(INT_SOURCE_E eIntNo) {
  sim::irq::enable(static_cast<unsigned>(eIntNo));
  return Successful;
}

INT32 sysDisableInterrupt(INT_SOURCE_E eIntNo) {
  sim::irq::disable(static_cast<unsigned>(eIntNo));
  return Successful;
}

INT32 sysSetLocalInterrupt(INT32 nIntState) {
  if (nIntState == DISABLE_IRQ) {
    sim::irq::set_cpu_enabled(false);
  } else if (nIntState == ENABLE_IRQ) {
    sim::irq::set_cpu_enabled(true);
  } else {
    // Any other value is reported and leaves the interrupt state as it was.
    sim::fail("sysSetLocalInterrupt: " + std::to_string(nIntState) + " is neither DISABLE_IRQ nor ENABLE_IRQ");
  }
  return Successful;
}

INT32 sysInitializeUART(UART_INIT_STRUCT* uart) {
  sim::board::set_console_uart(*uart);
  return Successful;
}

}  // extern "C"
