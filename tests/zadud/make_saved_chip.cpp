// Writes the saved chip of tests/fixtures/zadud: a small chip formatted by
// ZADUD with data, a map switch behind it and records in its log. The saved
// chip tests that a chip written by one build mounts in the next.
//
//   make_saved_chip <output file>

#include <cstdio>

#include "saved_chip.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_saved_chip <output file>\n");
    return 2;
  }
  zadud_test::Flash flash(zadud_test::saved_chip_geometry());
  if (flash.mount(TRUE) != 0) return 1;
  for (const zadud_test::SavedWrite& w : zadud_test::kSavedWrites) {
    if (flash.write(w.sector, zadud_test::pattern(w.sector, w.count, w.version)) != 0) return 1;
  }
  return flash.chip().save(argv[1]) ? 0 : 1;
}
