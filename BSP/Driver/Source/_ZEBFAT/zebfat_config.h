// Compile-time variation points of the FAT library.
//
// The library is built twice: for the board (the default) and for the PC
// disk-image maker (ZEBFAT_PC_BUILD=1, the zebfat_pc libraries). Everything
// that differs between the two lives here or in the PC-only files under pc/,
// so the rest of the code reads the same in both builds.
#pragma once

#ifndef ZEBFAT_PC_BUILD
#define ZEBFAT_PC_BUILD 0
#endif

#if ZEBFAT_PC_BUILD
#include <cstdio>
// Single-threaded: the library lock does nothing.
#define ZEBFAT_USE_LOCK 0
// I/O cache geometry: 8 blocks of 8 sectors.
#define ZEBFAT_IOC_BLOCKS 8
#define ZEBFAT_IOC_BLOCK_SECTORS 8
// I/O cache victim stamps ('now' is the cache's use count, see below) that
// ignore it: a taken block has 0, a block read whole 1, and using a block
// changes nothing; so blocks never read whole are taken first.
#define ZEBFAT_IOC_STAMP_TAKEN(now) 0u
#define ZEBFAT_IOC_STAMP_READ(now) 1u
#define ZEBFAT_IOC_STAMP_USED(old, now) (old)
// No clock: entries get the fixed date 2010-01-01, time 0.
#define ZEBFAT_FIXED_TIME_STAMPS 1
// Short names: a base of at most 8 characters keeps no tail (unless that
// short name is taken in the directory).
#define ZEBFAT_PC_SHORT_NAMES 1
// A new entry without an 8-bit name is not named after the tick count.
#define ZEBFAT_TICK_NAMES 0
// Bytes of 0x80 and above are double-byte leads when widened.
#define ZEBFAT_DOUBLE_BYTE_WIDENING 1
// Every formatted volume carries the same volume ID.
#define ZEBFAT_FIXED_VOLUME_ID 1
// The driver's first slot pre-fills buffers (fsPrefillBuffer, pc/prefill.cpp).
#define ZEBFAT_PREFILL_HOOK 1
// Diagnostics go to standard output.
#define ZEBFAT_DIAG(...) std::printf(__VA_ARGS__)
#else
#define ZEBFAT_USE_LOCK 1
#define ZEBFAT_IOC_BLOCKS 16
#define ZEBFAT_IOC_BLOCK_SECTORS 16
// Victim stamps: the use count, which grows with every use of a block, so
// the block of the oldest use is taken first.
#define ZEBFAT_IOC_STAMP_TAKEN(now) (now)
#define ZEBFAT_IOC_STAMP_READ(now) (now)
#define ZEBFAT_IOC_STAMP_USED(old, now) (now)
#define ZEBFAT_FIXED_TIME_STAMPS 0
#define ZEBFAT_PC_SHORT_NAMES 0
#define ZEBFAT_TICK_NAMES 1
#define ZEBFAT_DOUBLE_BYTE_WIDENING 0
#define ZEBFAT_FIXED_VOLUME_ID 0
#define ZEBFAT_PREFILL_HOOK 0
#define ZEBFAT_DIAG(...) ((void)0)
#endif

// The fixed date of PC-built entries: 2010-01-01.
#define ZEBFAT_FIXED_DATE 0x3C21

// Formatting is linked in one of two variants (separate libraries): with a
// partition table (0) or a whole disk as one volume from sector 0 (1).
#ifndef ZEBFAT_FORMAT_NO_MBR
#define ZEBFAT_FORMAT_NO_MBR 0
#endif
