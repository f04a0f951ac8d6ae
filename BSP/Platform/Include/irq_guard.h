/*
 * A short critical section against interrupt handlers, for the C++ firmware
 * libraries: CPU interrupts are off while a SysIrqGuard lives, then back as
 * its caller had them, so a caller that already runs with them off (in a
 * handler, or in a critical section of its own) keeps them off.
 *
 * Keep what it guards short: every other interrupt waits for it too.
 *
 * Valid C99 (it declares nothing there) and C++.
 */
#ifndef K5T40_IRQ_GUARD_H
#define K5T40_IRQ_GUARD_H

#include "syslib.h"

#ifdef __cplusplus
class SysIrqGuard {
 public:
  SysIrqGuard() : was_on_(SYS_CPU_IRQ_ENABLED()) { sysSetLocalInterrupt(DISABLE_IRQ); }
  ~SysIrqGuard() {
    if (was_on_) sysSetLocalInterrupt(ENABLE_IRQ);
  }
  SysIrqGuard(const SysIrqGuard &) = delete;
  SysIrqGuard &operator=(const SysIrqGuard &) = delete;

 private:
  BOOL was_on_;
};
#endif

#endif /* K5T40_IRQ_GUARD_H */
