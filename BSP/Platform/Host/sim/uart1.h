// The UART 1 driver stand-in (zeb_uart1 in uart_table.h) as tests see it.
#pragma once

#include <string>

namespace sim::uart1 {

// The slot name of the last zeb_uart1 function called ("UartPort", ...).
std::string last_call();
void reset();

}  // namespace sim::uart1
