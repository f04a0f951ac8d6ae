/*
 * An atomic flag that only ever goes from closed to open gates standard output: text printed
 * before that is dropped, not kept.
 */
#include "trace_console.h"

#include <cstdio>

namespace pc {

bool TraceConsole::Open() { return !open_.exchange(true); }

void TraceConsole::Print(std::string_view text) const {
  if (!open_) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace pc
