// The UART 1 driver's table on the host: each slot records that it was
// called, which is all the UART device table needs of it.

#include "sim/uart1.h"
#include "uart_table.h"

namespace {

std::string g_last_call;

void port(UINT32) { g_last_call = "UartPort"; }
void install_callback(UINT32, PFN_SYS_UART_CALLBACK) { g_last_call = "UartInstallcallback"; }
INT32 initialize(QZ_UART_T*) {
  g_last_call = "UartInitialize";
  return 0;
}
void enable_int(INT32) { g_last_call = "UartEnableInt"; }
void transfer(CHAR*, UINT32) { g_last_call = "UartTransfer"; }
void put_char(UINT8) { g_last_call = "UartPutChar"; }
INT8 get_char() {
  g_last_call = "UartGetChar";
  return 0;
}
INT32 transfer_int(CHAR*, UINT32 len) {
  g_last_call = "UartTransferInt";
  return static_cast<INT32>(len);
}
INT8 get_char_no_blocking() {
  g_last_call = "UartGetChar_NoBlocking";
  return -1;
}

}  // namespace

UARTDEV_T zeb_uart1 = {port,     install_callback, initialize,   enable_int,          transfer,
                       put_char, get_char,         transfer_int, get_char_no_blocking};

namespace sim::uart1 {

std::string last_call() { return g_last_call; }
void reset() { g_last_call.clear(); }

}  // namespace sim::uart1
