// The console's own printf formatting (see qz_uart0.h for how it differs
// from the C library's), writing one character at a time through 'put'.
#pragma once

#include <cstdarg>

#include "k5t40_base.h"

namespace qz {

using PutChar = void (*)(CHAR ch);

// Prints the "%" item that starts at 'item' (just after the "%") with its
// argument from 'args'; returns where the format goes on. Every item takes
// one argument but "%%" and an item cut off by the end of the text.
const CHAR* FormatItem(const CHAR* item, va_list* args, PutChar put);

// Prints the whole format.
void FormatText(PutChar put, const CHAR* format, va_list args);

}  // namespace qz
