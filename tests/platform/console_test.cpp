// The board console keeps what sysprintf prints, with the conversions the
// firmware uses.

#include <gtest/gtest.h>

#include <string>

#include "sim/sim.h"
#include "syslib.h"

namespace {

// Text printed with sysprintf is read back from sim::console: text leaves the buffer alone, take
// returns it and empties it.
TEST(Console, PrintsTheConversionsTheFirmwareUses) {
  int local = 0;
  char pointer_text[32];
  // The form of %p is up to the C library, so the expected text is made with the same conversion.
  std::snprintf(pointer_text, sizeof pointer_text, "%p", static_cast<void*>(&local));

  sysprintf("%d|%d|%x|%02x|%08x|%02X|%02d|%05d|%s|%c|%p\n", -42, 2147483647, 0xBEEFu, 0x7u, 0xABCu, 0xAu, 7, 1234,
            "NAND", 'Z', static_cast<void*>(&local));
  EXPECT_EQ(sim::console::take(),
            std::string("-42|2147483647|beef|07|00000abc|0A|07|01234|NAND|Z|") + pointer_text + "\n");
}

TEST(Console, KeepsLongLinesWholeAndTakeEmptiesIt) {
  std::string long_text(1000, 'x');
  sysprintf("[%s]", long_text.c_str());
  sysprintf("tail");
  EXPECT_EQ(sim::console::text(), "[" + long_text + "]tail");
  // 1000 letters, two brackets and the four of "tail" make 1006.
  EXPECT_EQ(sim::console::take().size(), 1006u);
  EXPECT_EQ(sim::console::text(), "");
}

}  // namespace
