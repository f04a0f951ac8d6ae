// UART device table: hands out UART 0's or UART 1's operation table.

#include "qz_uartdev.h"

#include "qz_uart0.h"

extern "C" INT32 register_uart_device(UINT32 u32port, UARTDEV_T* pUartDev) {
  if (pUartDev == nullptr) return -1;
  const UARTDEV_T* source = nullptr;
  if (u32port == 0)
    source = &zeb_uart0;
  else if (u32port == 1)
    source = &zeb_uart1;
  else
    return -1;
  *pUartDev = *source;  // all nine slots
  return 0;
}
