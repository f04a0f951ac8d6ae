// UART 0 driver: port selection, set-up, polled and interrupt-driven
// transmission, receive callbacks, and the board console on top.

#include "qz_uart0.h"

#include <cstdarg>

#include "irq_guard.h"
#include "qz_format.h"
#include "syslib.h"

namespace {

// Registers of port 0; port 1 sits kPortStride higher.
constexpr UINT32 UART_BA = 0xB8008000;
constexpr UINT32 kPortStride = 0x100;
constexpr UINT32 REG_UART_RBR = 0x00, REG_UART_THR = 0x00, REG_UART_IER = 0x04, REG_UART_FCR = 0x08,
                 REG_UART_LCR = 0x0C, REG_UART_FSR = 0x18, REG_UART_ISR = 0x1C, REG_UART_TOR = 0x20,
                 REG_UART_BAUD = 0x24;
constexpr UINT32 REG_CLKDIV3 = 0xB0000218, REG_APBCLK = 0xB0000208, REG_GPAFUN = 0xB0000080, REG_GPDFUN = 0xB000008C;

constexpr UINT32 IER_RDA = 0x01, IER_THRE = 0x02, IER_RX_TIMEOUT = 0x810;  // time-out flag and its counter
constexpr UINT32 ISR_RDA = 0x01, ISR_THRE = 0x02, ISR_TOUT = 0x10;
constexpr UINT32 FSR_RX_COUNT_SHIFT = 8, FSR_RX_COUNT_MASK = 0x3F, FSR_RX_FULL = 1u << 14, FSR_TX_EMPTY = 1u << 22,
                 FSR_TX_FULL = 1u << 23;
constexpr UINT32 FCR_RESET_FIFOS = 7, FCR_FIFO_ON = 1;
constexpr UINT32 BAUD_MODE = 0x30000000;
constexpr UINT32 TOR_AT_SET_UP = 0xA0, TOR_RUNNING = 0x7F;
constexpr UINT32 kFifoSize = 64;
constexpr UINT32 kMinBaudRate = 1200;
constexpr UINT32 kBytesPerTxInterrupt = 8;  // the FIFO is empty when the interrupt asks
constexpr UINT32 kConsoleBaudRate = 115200;

constexpr UINT32 kTxRingSize = 256;  // one slot stays free: head == tail is empty
constexpr UINT32 kRxBufferSize = 100;
constexpr UINT32 kCallbackKinds = 3;

UINT32 g_port;    // 0 or 1
UINT32 g_offset;  // of the port's registers from UART_BA
UINT8 g_tx_ring[kTxRingSize];
volatile UINT32 g_tx_head;  // written only by the interrupt handler
volatile UINT32 g_tx_tail;  // written only by the producers
UINT8 g_rx_buffer[kRxBufferSize];
UINT32 g_rx_count;
PFN_SYS_UART_CALLBACK g_callbacks[2][kCallbackKinds];
PVOID g_previous_isr;
bool g_set_up;
bool g_fifos_reset;
bool g_console_on_interrupt;
bool g_console_set_up_by_board;  // the polled console had the board library set the UART up
UINT32 g_uart_clock;

UINT32 reg(UINT32 offset) { return UART_BA + g_offset + offset; }

UINT32 rx_fifo_count() {
  UINT32 fsr = inp32(reg(REG_UART_FSR));
  if (fsr & FSR_RX_FULL) return kFifoSize;
  return (fsr >> FSR_RX_COUNT_SHIFT) & FSR_RX_COUNT_MASK;
}

// Turns off the given interrupt enables and returns those that were on;
// ier_give turns them on again. The handler changes IER too (the transmit
// enable), so each update holds interrupts off.
UINT32 ier_take(UINT32 bits) {
  SysIrqGuard ier_held;
  const UINT32 ier = inp32(reg(REG_UART_IER));
  if (ier & bits) outp32(reg(REG_UART_IER), ier & ~bits);
  return ier & bits;
}

void ier_give(UINT32 bits) {
  if (bits == 0) return;
  SysIrqGuard ier_held;
  outp32(reg(REG_UART_IER), inp32(reg(REG_UART_IER)) | bits);
}

bool tx_ring_full() { return (g_tx_tail + 1) % kTxRingSize == g_tx_head; }

void enable_tx_interrupt() {
  UINT32 ier = inp32(reg(REG_UART_IER));
  if (!(ier & IER_THRE)) outp32(reg(REG_UART_IER), ier | IER_THRE);
}

// Waits for a free slot with the transmit interrupt on, so that a ring
// filled by a long transfer drains while the producer waits.
void put_in_ring(UINT8 ch) {
  while (tx_ring_full()) {
    enable_tx_interrupt();
    SYS_SPIN();
  }
  g_tx_ring[g_tx_tail] = ch;
  g_tx_tail = (g_tx_tail + 1) % kTxRingSize;
}

void send_from_ring() {
  if (g_tx_head == g_tx_tail) {
    outp32(reg(REG_UART_IER), inp32(reg(REG_UART_IER)) & ~IER_THRE);
    if (PFN_SYS_UART_CALLBACK done = g_callbacks[g_port][UART_CALLBACK_TX_DONE]) done(g_tx_ring, 0);
    return;
  }
  for (UINT32 i = 0; i < kBytesPerTxInterrupt && g_tx_head != g_tx_tail; ++i) {
    outp32(reg(REG_UART_THR), g_tx_ring[g_tx_head]);
    g_tx_head = (g_tx_head + 1) % kTxRingSize;
  }
}

// Empties the receive FIFO into the buffer and hands it to the callback of
// 'kind' when one is installed. The FIFO is emptied either way, which is
// what lowers the interrupt.
void receive(UINT32 kind) {
  for (UINT32 n = rx_fifo_count(); n > 0; --n) {
    g_rx_buffer[g_rx_count] = static_cast<UINT8>(inp32(reg(REG_UART_RBR)));
    g_rx_count = (g_rx_count + 1) % kRxBufferSize;
  }
  if (PFN_SYS_UART_CALLBACK callback = g_callbacks[g_port][kind]) callback(g_rx_buffer, g_rx_count);
  g_rx_count = 0;
}

void put_polled(UINT8 ch) {
  while (!(inp32(reg(REG_UART_FSR)) & FSR_TX_EMPTY)) SYS_SPIN();
  outp32(reg(REG_UART_THR), ch);
}

// One console character; "\n" is followed by "\r".
void _PutChar_f0(CHAR ch) {
  if (g_console_on_interrupt) {
    put_in_ring(static_cast<UINT8>(ch));
    if (ch == '\n') put_in_ring('\r');
    enable_tx_interrupt();
  } else {
    put_polled(static_cast<UINT8>(ch));
    if (ch == '\n') put_polled('\r');
  }
}

QZ_UART_T console_set_up() {
  return QZ_UART_T{
      0, sysGetExternalClock() * 1000, kConsoleBaudRate, QZ_DATA_BITS_8, QZ_STOP_BITS_1, QZ_PARITY_NONE, LEVEL_1_BYTE};
}

void console_on_interrupt() {
  g_console_on_interrupt = true;
  if (g_set_up) return;
  QZ_UART_T uart = console_set_up();
  sysUartPort0(0);
  sysInitializeUART0(&uart);
}

void console_polled() {
  g_console_on_interrupt = false;
  if (g_set_up || g_console_set_up_by_board) return;
  QZ_UART_T uart = console_set_up();
  sysUartPort0(0);
  sysInitializeUART(&uart);
  g_console_set_up_by_board = true;
}

}  // namespace

extern "C" {

// The UART interrupt: the enabled causes that are pending.
void sysHUartISR(void) {
  UINT32 pending = inp32(reg(REG_UART_ISR)) & inp32(reg(REG_UART_IER));
  if (pending & ISR_THRE) send_from_ring();
  if (pending & ISR_RDA)
    receive(UART_CALLBACK_RX_DATA);
  else if (pending & ISR_TOUT)
    receive(UART_CALLBACK_RX_TIMEOUT);
}

void sysUartPort0(UINT32 u32Port) {
  g_port = u32Port & 1;
  g_offset = g_port * kPortStride;
  if (g_port == 0) {
    outp32(REG_CLKDIV3, inp32(REG_CLKDIV3) & ~0x000000FFu);
    outp32(REG_GPDFUN, (inp32(REG_GPDFUN) & ~0x0000003Cu) | 0x14);
    outp32(REG_APBCLK, inp32(REG_APBCLK) | 0x08);
  } else {
    outp32(REG_CLKDIV3, inp32(REG_CLKDIV3) & ~0x0000FF00u);
    outp32(REG_GPAFUN, inp32(REG_GPAFUN) | 0x00F00000);
    outp32(REG_APBCLK, inp32(REG_APBCLK) | 0x10);
  }
}

void sysUartInstallcallback0(UINT32 u32IntType, PFN_SYS_UART_CALLBACK pfnCallback) {
  if (u32IntType < kCallbackKinds) g_callbacks[g_port][u32IntType] = pfnCallback;
}

INT32 sysInitializeUART0(QZ_UART_T* uart) {
  if (uart->uiParity != QZ_PARITY_NONE && uart->uiParity != QZ_PARITY_ODD && uart->uiParity != QZ_PARITY_EVEN)
    return QZ_UART_ERR_PARITY;
  if (uart->uiDataBits > QZ_DATA_BITS_8) return QZ_UART_ERR_DATA_BITS;
  if (uart->uiStopBits != QZ_STOP_BITS_1 && uart->uiStopBits != QZ_STOP_BITS_2) return QZ_UART_ERR_STOP_BITS;
  if (uart->uiBaudrate < kMinBaudRate) return QZ_UART_ERR_BAUD_RATE;
  // The divisor is the clock over the rate less 2: a clock below twice the
  // rate would wrap it into the mode bits.
  if (uart->uiFreq / uart->uiBaudrate < 2) return QZ_UART_ERR_BAUD_RATE;
  // A level above the last would spill into the other FIFO-control bits.
  if (uart->uiRxTriggerLevel > LEVEL_62_BYTES) return QZ_UART_ERR_RX_TRIGGER;

  if (!g_fifos_reset) {
    outp32(reg(REG_UART_FCR), FCR_RESET_FIFOS);
    g_fifos_reset = true;
  }
  g_uart_clock = uart->uiFreq;
  outp32(reg(REG_UART_BAUD), (uart->uiFreq / uart->uiBaudrate - 2) | BAUD_MODE);
  outp32(reg(REG_UART_LCR), uart->uiParity | uart->uiDataBits | uart->uiStopBits);
  outp32(reg(REG_UART_TOR), TOR_AT_SET_UP);
  outp32(reg(REG_UART_FCR), uart->uiRxTriggerLevel * 16 + FCR_FIFO_ON);
  outp32(reg(REG_UART_TOR), TOR_RUNNING);
  g_tx_head = 0;
  g_tx_tail = 0;

  PVOID previous = sysInstallISR(IRQ_LEVEL_1, IRQ_HUART, reinterpret_cast<PVOID>(sysHUartISR));
  if (previous != reinterpret_cast<PVOID>(sysHUartISR)) g_previous_isr = previous;
  sysEnableInterrupt(IRQ_HUART);
  g_set_up = true;
  return 0;
}

void sysUartEnableInt0(INT32 eIntType) {
  UINT32 ier = inp32(reg(REG_UART_IER));
  if (eIntType == UART_INT_RX_DATA)
    outp32(reg(REG_UART_IER), ier | IER_RDA);
  else if (eIntType == UART_INT_RX_TIMEOUT)
    outp32(reg(REG_UART_IER), ier | IER_RX_TIMEOUT);
  else if (eIntType == UART_INT_NONE)
    outp32(reg(REG_UART_IER), 0);
}

void sysUartTransfer0(CHAR* pu8buf, UINT32 u32Len) {
  for (UINT32 i = 0; i < u32Len; ++i) {
    while (inp32(reg(REG_UART_FSR)) & FSR_TX_FULL) SYS_SPIN();
    outp32(reg(REG_UART_THR), static_cast<UINT8>(pu8buf[i]));
  }
}

void sysUartPutChar0(UINT8 ucCh) { put_polled(ucCh); }

// The receive interrupts are off while the byte is awaited: their handler
// empties the FIFO into the callbacks, so with them on this wait would never
// see a byte. What arrives after it goes to the callbacks again.
INT8 sysUartGetChar0(void) {
  const UINT32 receive_irqs = ier_take(IER_RDA | IER_RX_TIMEOUT);
  while (rx_fifo_count() == 0) SYS_SPIN();
  const INT8 ch = static_cast<INT8>(inp32(reg(REG_UART_RBR)));
  ier_give(receive_irqs);
  return ch;
}

INT32 sysUartTransferInt0(CHAR* pu8buf, UINT32 u32Len) {
  for (UINT32 i = 0; i < u32Len; ++i) put_in_ring(static_cast<UINT8>(pu8buf[i]));
  enable_tx_interrupt();
  return static_cast<INT32>(u32Len);
}

INT8 sysUartGetChar0_NoBlocking(void) {
  if (rx_fifo_count() == 0) return -1;
  return static_cast<INT8>(inp32(reg(REG_UART_RBR)));
}

void sysPutString0(const CHAR* string) {
  console_on_interrupt();
  while (*string != 0) _PutChar_f0(*string++);
}

void sysPrintf0(const CHAR* pcStr, ...) {
  console_on_interrupt();
  va_list args;
  va_start(args, pcStr);
  qz::FormatText(_PutChar_f0, pcStr, args);
  va_end(args);
}

void sysprintf0(const CHAR* pcStr, ...) {
  console_polled();
  va_list args;
  va_start(args, pcStr);
  qz::FormatText(_PutChar_f0, pcStr, args);
  va_end(args);
}

UARTDEV_T zeb_uart0 = {sysUartPort0,      sysUartInstallcallback0, sysInitializeUART0,
                       sysUartEnableInt0, sysUartTransfer0,        sysUartPutChar0,
                       sysUartGetChar0,   sysUartTransferInt0,     sysUartGetChar0_NoBlocking};

}  // extern "C"
