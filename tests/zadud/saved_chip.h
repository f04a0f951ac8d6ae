// What the saved chip under tests/fixtures/zadud holds: its geometry and the
// writes that made it, in order.
#pragma once

#include "zadud_support.h"

namespace zadud_test {

inline Geometry saved_chip_geometry() { return geometry(1, 16, 8, 512, 6); }

struct SavedWrite {
  UINT32 sector;
  int count;
  int version;
};

// Four writes of one block move it three times and switch the map once;
// the rest leave records in the new log.
inline constexpr SavedWrite kSavedWrites[] = {
    {8, 2, 1}, {8, 2, 2}, {8, 2, 3}, {8, 2, 4}, {16, 3, 1}, {41, 1, 1},
};

}  // namespace zadud_test
