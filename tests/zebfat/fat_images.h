// Small FAT volumes built by hand in a test disk, for cases no outside tool
// makes (cluster-count limits, odd sector sizes, broken tables).
#pragma once

#include <cstring>
#include <vector>

#include "storage/test_disk.h"

namespace zt {

struct Bpb {
  UINT32 clusters = 5000;
  UINT32 sec_per_clus = 1;
  UINT32 reserved = 1;
  UINT32 fats = 2;
  UINT32 root_entries = 512;
  UINT32 fat_size = 0;  // 0: enough for the clusters as FAT32
  UINT32 bytes_per_sec = 512;
  bool fat32_layout = false;

  UINT32 fat_sectors() const { return fat_size != 0 ? fat_size : ((clusters + 2) * 4 + 511) / 512; }
  UINT32 root_sectors() const { return fat32_layout ? 0 : (root_entries * 32 + 511) / 512; }
  UINT32 total() const { return clusters * sec_per_clus + reserved + fats * fat_sectors() + root_sectors(); }
};

// Writes a boot sector (and zeroed FATs with their first entries) at
// 'sector' of the disk.
inline void write_volume(sim::storage::TestDisk& disk, UINT32 sector, const Bpb& b) {
  std::vector<UINT8> s(512, 0);
  s[0] = 0xEB;
  s[1] = 0x3C;
  s[2] = 0x90;
  memcpy(&s[3], "MSWIN4.1", 8);
  s[11] = (UINT8)b.bytes_per_sec;
  s[12] = (UINT8)(b.bytes_per_sec >> 8);
  s[13] = (UINT8)b.sec_per_clus;
  s[14] = (UINT8)b.reserved;
  s[16] = (UINT8)b.fats;
  UINT32 root = b.fat32_layout ? 0 : b.root_entries;
  s[17] = (UINT8)root;
  s[18] = (UINT8)(root >> 8);
  s[21] = 0xF8;
  UINT32 total = b.total();
  s[32] = (UINT8)total;
  s[33] = (UINT8)(total >> 8);
  s[34] = (UINT8)(total >> 16);
  s[35] = (UINT8)(total >> 24);
  UINT32 fat = b.fat_sectors();
  if (b.fat32_layout) {
    s[36] = (UINT8)fat;
    s[37] = (UINT8)(fat >> 8);
    s[38] = (UINT8)(fat >> 16);
    s[44] = 2;
    s[48] = 1;
  } else {
    s[22] = (UINT8)fat;
    s[23] = (UINT8)(fat >> 8);
  }
  s[510] = 0x55;
  s[511] = 0xAA;
  disk.store(sector, 1, s.data());
  if (b.fat32_layout) {
    // The FAT32 root directory is cluster 2: its chain ends there.
    std::vector<UINT8> f(512, 0);
    const UINT8 start[12] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
    memcpy(f.data(), start, sizeof start);
    for (UINT32 copy = 0; copy < b.fats; ++copy) disk.store(sector + b.reserved + copy * fat, 1, f.data());
  }
}

// A partition-table sector with up to four entries.
struct PtEntry {
  UINT8 state;
  UINT8 type;
  UINT32 first;
  UINT32 count;
};

inline void write_table(sim::storage::TestDisk& disk, UINT32 sector, const std::vector<PtEntry>& entries) {
  std::vector<UINT8> s(512, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    UINT8* e = &s[446 + 16 * i];
    e[0] = entries[i].state;
    e[4] = entries[i].type;
    for (int k = 0; k < 4; ++k) {
      e[8 + k] = (UINT8)(entries[i].first >> (8 * k));
      e[12 + k] = (UINT8)(entries[i].count >> (8 * k));
    }
  }
  s[510] = 0x55;
  s[511] = 0xAA;
  disk.store(sector, 1, s.data());
}

}  // namespace zt
