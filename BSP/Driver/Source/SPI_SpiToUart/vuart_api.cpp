// Virtual UART over the SPI-to-UART bridge library.

#include "vuart_api.h"

#include <cstring>

#include "spi_ctrl.h"
#include "syslib.h"

namespace {

constexpr UINT32 REG_GPAFUN = 0xB0000080, REG_GPDFUN = 0xB000008C;
constexpr UINT32 kBridgeIntPinsGpd = 0x0C000000, kBridgeIntPinsGpa = 0x00000C00;
constexpr INT32 kSpiPort = 0;
constexpr INT32 kSpiEngineMHz = 48, kSpiClockKHz = 8000;
constexpr UINT32 kPorts = 2;
constexpr int kNamedEntries = 9;

const CHAR* const cmdName[kNamedEntries] = {
    "ResetUARTport()",     "ConfigureUARTport()",           "UARTHardwareFlowControl()",
    "UARTNotification()",  "QueryUARTTXbuffer()",           "SendDatatoUARTTXBuffer()",
    "QueryUARTRXbuffer()", "ReceiveDatafromUARTRXBuffer()", "GetNotification()"};

INT FLAG_CLOSE_SPI = 1;  // the SPI port must be opened

// The bridge library writes the entries from its interrupt.
INT status_of(int entry) { return *static_cast<volatile INT*>(&vu[entry].status); }
INT value_of(int entry) { return *static_cast<volatile INT*>(&vu[entry].value); }

// Waits while the entry's command is pending; false when it failed.
bool finished(int entry) {
  while (status_of(entry) == VU_PENDING) SYS_SPIN();
  return status_of(entry) != VU_FAILED;
}

void clear_queues(UINT32 port) {
  for (UINT32 p = 0; p < kPorts; ++p) {
    if (port == p || port == VU_PORT_BOTH) {
      clr_ReadBuffer(p);
      clr_WriteBuffer(p);
    }
  }
}

INT min3(INT a, INT b, INT c) {
  INT m = a < b ? a : b;
  return m < c ? m : c;
}

}  // namespace

extern "C" {

VIRTUAL_UART_STRUCT vu[VU_ENTRIES];

void vu_OpenUART(UINT32 UART_port) {
  sysprintf("\nInitialize SPI...");
  if (FLAG_CLOSE_SPI == 1) {
    SPI_INFO_T info;
    std::memset(&info, 0, sizeof info);
    spiOpen(&info);
    spiSetClock(kSpiPort, kSpiEngineMHz, kSpiClockKHz);
  } else {
    spiEnable(kSpiPort);
  }
  FLAG_CLOSE_SPI = 0;
  std::memset(vu, 0, sizeof vu);

  outp32(REG_GPDFUN, inp32(REG_GPDFUN) & ~kBridgeIntPinsGpd);
  outp32(REG_GPAFUN, inp32(REG_GPAFUN) | kBridgeIntPinsGpa);
  UARTNotification(1, vu);
  sysprintf(finished(VU_NOTIFICATION) ? "\nGPIO_INT_EABLE:OK\n" : "\nGPIO_INT_EABLE:FAIL\n");

  clear_queues(UART_port);
  OpenUARTPort(UART_port, vu);
  sysprintf(finished(VU_OPEN) ? "\nOpenUARTPort(%d):OK\n" : "\nOpenUARTPort(%d):FAIL\n", (int)UART_port);
}

void vu_ResetUART(UINT32 UART_port) {
  ResetUARTPort(UART_port, vu);
  bool ok = finished(VU_RESET);
  if (UART_port == VU_PORT_SPI) {
    spiDisable(kSpiPort);
    spiEnable(kSpiPort);
  } else {
    clear_queues(UART_port);
  }
  sysprintf(ok ? "ResetUARTport(%d):OK\n" : "ResetUARTport(%d):FAIL\n", (int)UART_port);
}

void vu_SetBaudRate(UINT32 UART_port, UINT32 baudrate) {
  ConfigureUARTPort(UART_port, baudrate, 0, 0, 0, vu);
  sysprintf(finished(VU_CONFIGURE) ? "SetBaudRate(%d,%d):OK\n" : "SetBaudRate(%d,%d):FAIL\n", (int)UART_port,
            (int)baudrate);
}

INT vu_UARTRead(UINT32 UART_port, INT Max, UINT8* pDst) {
  if (UART_port >= kPorts || Max < 1) return 0;
  finished(VU_RECEIVE);
  INT taken = 0;
  while (taken < Max) {
    INT byte = deleteq_ReadBuffer(UART_port);
    if (byte < 0) break;
    pDst[taken++] = static_cast<UINT8>(byte);
  }
  _mainbsy(0);
  return taken;
}

// Each piece is limited by the bridge's free transmit space F, by the room
// in the library's write queue and by what remains. F counts down with every
// piece and is asked again only when it is used up, so the bridge is never
// sent more than it has room for; a bridge that stays full, or a failed
// command, ends the write instead of looping for ever.
INT vu_UARTWrite(UINT32 UART_port, const UINT8* pSrc, INT len) {
  if (len <= 0) return 0;
  if (UART_port >= kPorts) return -1;
  _mainbsy(1);
  INT result = 0;
  INT remaining = len;
  INT free_space = 0;
  UINT32 last_progress = sysGetTicks(TIMER0);
  while (remaining > 0) {
    if (sysGetTicks(TIMER0) - last_progress > VU_TX_STALL_TICKS) {
      result = -1;
      break;
    }
    if (free_space < 1) {
      QueryUARTTXBuffer(UART_port, vu);
      if (!finished(VU_QUERY_TX)) {
        result = -1;
        break;
      }
      free_space = value_of(VU_QUERY_TX);
      continue;
    }
    finished(VU_SEND);  // an earlier write's failure is not this one's
    INT piece = min3(remaining, free_space, VU_WRITE_QUEUE_SIZE - value_of(VU_SEND));
    INT queued = 0;
    while (queued < piece && addq_WriteBuffer(UART_port, pSrc[queued]) == 0) ++queued;
    if (queued == 0) {  // the write queue is still full: let it drain
      SYS_SPIN();
      continue;
    }
    SendDatatoUARTTXBuffer(UART_port, static_cast<UINT32>(queued), 0, vu);
    if (!finished(VU_SEND)) {
      result = -1;
      break;
    }
    pSrc += queued;
    remaining -= queued;
    free_space -= queued;
    last_progress = sysGetTicks(TIMER0);
  }
  if (result != 0) clr_WriteBuffer(UART_port);
  _mainbsy(0);
  return result;
}

void vu_ClearBuf(UINT32 UART_port) {
  ClearBuf(UART_port);
  bool ok = finished(VU_CLEAR);
  clear_queues(UART_port);
  sysprintf(ok ? "ClearBuf(%d):OK\n" : "ClearBuf(%d):FAIL\n", (int)UART_port);
}

void vu_CloseUART(UINT32 UART_port) {
  CloseUARTPort(UART_port);
  bool ok = finished(VU_CLOSE);
  if (UART_port == VU_PORT_SPI) {
    spiDisable(kSpiPort);
    FLAG_CLOSE_SPI = 1;
    sysprintf("SPI(%d) CLOSE:OK\n", (int)kSpiPort);
  }
  sysprintf(ok ? "CloseUARTPort(%d):OK\n" : "CloseUARTPort(%d):FAIL\n", (int)UART_port);
}

INT vu_GetStatus(void) { return status_of(VU_SEND) != VU_IDLE || status_of(VU_RECEIVE) != VU_IDLE; }

CHAR vu_GetNotification(void) { return GetNotification(); }

INT vu_GetRXAvailLen(UINT32 UART_port) { return ByteOfDataRxbuf(UART_port); }

INT vu_GetTXFreeLen(UINT32 UART_port) { return AvailableByteTxbuf(UART_port); }

INT VU_FLAG(VIRTUAL_UART_STRUCT* entries) {
  for (int i = 0; i < kNamedEntries; ++i) {
    INT status = entries[i].status;
    if (status == VU_FAILED) {
      sysprintf("%s:%d\n", cmdName[i], (int)status);
      return 1;
    }
    if (status == VU_DONE) {
      sysprintf("%s:OK\n", cmdName[i]);
      entries[i].status = VU_IDLE;
      return 0;
    }
    if (status == VU_PENDING) {
      sysprintf("%s:WAIT\n", cmdName[i]);
      return 0;
    }
  }
  return 0;
}

}  // extern "C"
