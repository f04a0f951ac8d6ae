/*
 * Base definitions of the K5T40 board-support package: the scalar types every
 * public header uses, register access, the uncached alias of DMA buffers, the
 * spin of unbounded waits, the chip-only address check and the CPU's
 * interrupt state.
 *
 * Two worlds share this header. On the chip (no K5T40_HOST) registers are
 * volatile memory and a spin is nothing. On the host (K5T40_HOST defined by
 * the build) registers live on the simulated register bus and a spin moves
 * virtual time forward, delivering the interrupts that fall due.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_BASE_H
#define K5T40_BASE_H

#include <stddef.h>
#include <stdint.h>

/* ---- Scalar types ------------------------------------------------------- */

typedef void VOID;
typedef void *PVOID;

typedef char CHAR; /* unsigned on the chip's ABI, signed on x86-64 */
typedef char *PCHAR;

typedef int8_t INT8;
typedef uint8_t UINT8;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;
typedef uint64_t UINT64;

typedef int INT;
typedef unsigned int UINT;

typedef INT8 *PINT8;
typedef UINT8 *PUINT8;
typedef INT16 *PINT16;
typedef UINT16 *PUINT16;
typedef INT32 *PINT32;
typedef UINT32 *PUINT32;

typedef INT32 BOOL;

/* An integer as wide as a pointer (32 bits on the chip). */
typedef uintptr_t UINTPTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define Successful 0

#ifdef __cplusplus
#define K5T40_EXTERN_C_BEGIN extern "C" {
#define K5T40_EXTERN_C_END }
#else
#define K5T40_EXTERN_C_BEGIN
#define K5T40_EXTERN_C_END
#endif

/* ---- Register access ---------------------------------------------------- */

#if defined(K5T40_HOST)

K5T40_EXTERN_C_BEGIN
UINT32 simBusRead32(UINT32 uAddr);
UINT16 simBusRead16(UINT32 uAddr);
UINT8 simBusRead8(UINT32 uAddr);
void simBusWrite32(UINT32 uAddr, UINT32 uValue);
void simBusWrite16(UINT32 uAddr, UINT16 usValue);
void simBusWrite8(UINT32 uAddr, UINT8 ucValue);
void simSpin(void);
void simBusyLoop(UINT32 uRounds);
K5T40_EXTERN_C_END

#define inp32(port) simBusRead32((UINT32)(UINTPTR)(port))
#define inp16(port) simBusRead16((UINT32)(UINTPTR)(port))
#define inp8(port) simBusRead8((UINT32)(UINTPTR)(port))
#define outp32(port, value) simBusWrite32((UINT32)(UINTPTR)(port), (UINT32)(value))
#define outp16(port, value) simBusWrite16((UINT32)(UINTPTR)(port), (UINT16)(value))
#define outp8(port, value) simBusWrite8((UINT32)(UINTPTR)(port), (UINT8)(value))

/* Every unbounded wait (register poll, flag set by an interrupt) calls this
   once per round. */
#define SYS_SPIN() simSpin()

#else /* on the chip */

#define inp32(port) (*((volatile UINT32 *)(UINTPTR)(port)))
#define inp16(port) (*((volatile UINT16 *)(UINTPTR)(port)))
#define inp8(port) (*((volatile UINT8 *)(UINTPTR)(port)))
#define outp32(port, value) (*((volatile UINT32 *)(UINTPTR)(port)) = (UINT32)(value))
#define outp16(port, value) (*((volatile UINT16 *)(UINTPTR)(port)) = (UINT16)(value))
#define outp8(port, value) (*((volatile UINT8 *)(UINTPTR)(port)) = (UINT8)(value))

#define SYS_SPIN() \
  do {             \
  } while (0)

#endif

/* ---- Short busy loops --------------------------------------------------- */

/* A bounded wait of 'rounds' empty loop rounds: the settling delays of
   bit-banged buses and panel resets. The counter is volatile so the compiler
   keeps the loop. On the host the rounds also move virtual time by what they
   take on the chip (simBusyLoop), so device models see the pause. */
#if defined(K5T40_HOST)
#define SYS_BUSY_TIME(rounds) simBusyLoop((UINT32)(rounds))
#else
#define SYS_BUSY_TIME(rounds) \
  do {                        \
  } while (0)
#endif
#define SYS_BUSY_LOOP(rounds)             \
  do {                                    \
    volatile UINT32 busyRound_ = 0;       \
    while (busyRound_ < (UINT32)(rounds)) { \
      busyRound_ = busyRound_ + 1;        \
    }                                     \
    SYS_BUSY_TIME(rounds);                \
  } while (0)

/* ---- Uncached alias ----------------------------------------------------- */

/* A buffer that hardware moves by DMA is addressed with bit 31 set, which
   bypasses the data cache. On the host memory has no cache and device models
   take addresses as they are, so the alias is the address itself. */
#define SYS_UNCACHED_BIT 0x80000000u
#if defined(K5T40_HOST)
#define SYS_UNCACHED(ptr) ((void *)(UINTPTR)(ptr))
#define SYS_CACHED(ptr) ((void *)(UINTPTR)(ptr))
#else
#define SYS_UNCACHED(ptr) ((void *)((UINTPTR)(ptr) | SYS_UNCACHED_BIT))
/* The cached address of a buffer given by its uncached alias. */
#define SYS_CACHED(ptr) ((void *)((UINTPTR)(ptr) & ~(UINTPTR)SYS_UNCACHED_BIT))
#endif

/* ---- Chip-only address checks ------------------------------------------ */

/* TRUE when the address lies above 'limit'. Such checks guard against records
   outside the chip's SDRAM; on the host any address a test hands in is real
   memory, so the check never fires there. */
#if defined(K5T40_HOST)
#define SYS_CHIP_ADDR_ABOVE(ptr, limit) ((void)(ptr), (BOOL)FALSE)
#else
#define SYS_CHIP_ADDR_ABOVE(ptr, limit) ((BOOL)((UINTPTR)(ptr) > (UINTPTR)(limit)))
#endif

/* ---- CPU interrupt state ------------------------------------------------ */

/* TRUE while the CPU takes interrupts (the I bit of CPSR clear). A short
   critical section reads it first, so that it hands its caller back the
   state it had: interrupts stay off for a caller that runs in a handler or
   in a critical section of its own. */
#if defined(K5T40_HOST)
K5T40_EXTERN_C_BEGIN
BOOL simCpuIrqEnabled(void);
K5T40_EXTERN_C_END
#define SYS_CPU_IRQ_ENABLED() simCpuIrqEnabled()
#else
static inline BOOL sysCpuIrqEnabledFromCpsr(void) {
  UINT32 cpsr;
  __asm__ volatile("mrs %0, cpsr" : "=r"(cpsr));
  return (cpsr & 0x80u) == 0 ? TRUE : FALSE;
}
#define SYS_CPU_IRQ_ENABLED() sysCpuIrqEnabledFromCpsr()
#endif

#endif /* K5T40_BASE_H */
