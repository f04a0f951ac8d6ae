// I2C master driver.

#include "I2cHostDrv.h"

#include "syslib.h"

namespace {

// Drives an I2C master by polling, one byte per command, with an optional interrupt callback.
// I2cHostDrv_Open must run first, as it turns on the block's clock and sets the bus speed. Byte
// transfers load the data, issue one command word and then wait in I2cHostDrv_WaitReady, which
// turns the status bits into a result. The control register mixes settings, status and a
// write-one-to-clear interrupt flag, so most changes to it go through csr_update.
constexpr UINT32 kI2cBase = 0xB8004000;
constexpr UINT32 REG_I2C_CSR = kI2cBase + 0x00;
constexpr UINT32 REG_I2C_DIVIDER = kI2cBase + 0x04;
constexpr UINT32 REG_I2C_CMDR = kI2cBase + 0x08;
constexpr UINT32 REG_I2C_RxR = kI2cBase + 0x10;
constexpr UINT32 REG_I2C_TxR = kI2cBase + 0x14;
constexpr UINT32 REG_APBCLK = 0xB0000208;
constexpr UINT32 REG_APBIPRST = 0xB0000018;
constexpr UINT32 I2C_CKE = 1u << 1;
constexpr UINT32 I2CRST = 1u << 8;

// CSR fields.
constexpr UINT32 I2C_EN = 1u << 0;
constexpr UINT32 IE = 1u << 1;
constexpr UINT32 IF = 1u << 2;  // write one to clear
constexpr unsigned TX_NUM_SHIFT = 4;
constexpr UINT32 TX_NUM = 3u << TX_NUM_SHIFT;
constexpr UINT32 I2C_TIP = 1u << 8;
constexpr UINT32 I2C_AL = 1u << 9;
constexpr UINT32 I2C_BUSY = 1u << 10;
constexpr UINT32 I2C_RXACK = 1u << 11;  // set: no acknowledge received

// Bounds the wait by a number of register reads, not by time.
constexpr unsigned kReadyPolls = 500;

PFN_I2C_CALLBACK g_callback;

INT32 error(UINT32 code) { return static_cast<INT32>(code); }

// Changes CSR bits without writing the interrupt flag back, which would clear it.
void csr_update(UINT32 clear, UINT32 set) { outp32(REG_I2C_CSR, ((inp32(REG_I2C_CSR) & ~clear) | set) & ~IF); }

bool csr_has(UINT32 bit) { return (inp32(REG_I2C_CSR) & bit) != 0; }

void reset_pulse() {
  outp32(REG_APBIPRST, inp32(REG_APBIPRST) | I2CRST);
  outp32(REG_APBIPRST, inp32(REG_APBIPRST) & ~I2CRST);
}

// Ignores the interrupt unless it is both enabled and pending. The callback runs before the flag
// is cleared, so it can still see it through I2cHostDrv_PollInt. The flag is cleared even without
// a callback; otherwise it would stay pending.
void isr() {
  UINT32 csr = inp32(REG_I2C_CSR);
  if ((csr & IE) == 0 || (csr & IF) == 0) return;
  if (g_callback != nullptr) g_callback(0, 0);
  outp32(REG_I2C_CSR, (inp32(REG_I2C_CSR) & ~IF) | IF);
}

// Start and stop join the read or write in one command word, so a single wait covers them all.
UINT32 command(BOOL bStart, BOOL bStop) { return (bStart ? I2C_CMD_START : 0) | (bStop ? I2C_CMD_STOP : 0); }

}  // namespace

extern "C" {

INT32 I2cHostDrv_Open(UINT32 u32I2cClock) {
  if (u32I2cClock == 0) return error(I2C_ERR_ARGUMENT);
  // The clock must run before the reset and the register writes that follow.
  outp32(REG_APBCLK, inp32(REG_APBCLK) | I2C_CKE);
  reset_pulse();
  // The register takes the divider less one, and at least 1. With both clocks in the same unit,
  // 48000 / (5 * 100) = 96 writes 95.
  UINT32 divider = sysGetAPBClock() / (5 * u32I2cClock);
  outp32(REG_I2C_DIVIDER, divider > 1 ? divider - 1 : 1);
  csr_update(0, I2C_EN | TX_NUM);
  return 0;
}

INT32 I2cHostDrv_Close(void) {
  reset_pulse();
  outp32(REG_APBCLK, inp32(REG_APBCLK) & ~I2C_CKE);
  return 0;
}

INT32 I2cHostDrv_InstallCallBack(PFN_I2C_CALLBACK pfnCallback, PFN_I2C_CALLBACK* pfnOldCallback) {
  if (pfnOldCallback != nullptr) *pfnOldCallback = g_callback;
  // Stored before the interrupt is enabled, so the first interrupt already finds the new callback.
  g_callback = pfnCallback;
  sysInstallISR(IRQ_LEVEL_1, IRQ_I2C, reinterpret_cast<PVOID>(isr));
  sysEnableInterrupt(IRQ_I2C);
  return 0;
}

// Switches the core off and on again, which also leaves the burst field at 0, a single byte. The
// second write enables the interrupt and clears a pending flag.
INT32 I2cHostDrv_InitSDASCK(void) {
  csr_update(I2C_EN | TX_NUM, 0);
  outp32(REG_I2C_CSR, (inp32(REG_I2C_CSR) & ~IF) | I2C_EN | IE | IF);
  return 0;
}

INT32 I2cHostDrv_IsBusy(void) { return csr_has(I2C_TIP); }
INT32 I2cHostDrv_IsBusBusy(void) { return csr_has(I2C_BUSY); }
INT32 I2cHostDrv_IsACK(void) { return !csr_has(I2C_RXACK); }
INT32 I2cHostDrv_IsIntEnabled(void) { return csr_has(IE); }
INT32 I2cHostDrv_PollInt(void) { return csr_has(IF); }
UINT8 I2cHostDrv_GetRxData(void) { return static_cast<UINT8>(inp32(REG_I2C_RxR) & 0xFF); }

// Not a pure query: when arbitration was lost it also sends a start and a stop, ignoring their
// results, before returning 1.
INT32 I2cHostDrv_IsArbitLost(void) {
  if (!csr_has(I2C_AL)) return 0;
  I2cHostDrv_SendStart();
  I2cHostDrv_SendStop();
  return 1;
}

INT32 I2cHostDrv_SetBurstCnt(UINT32 u32Count) {
  if (u32Count < 1 || u32Count > 4) return error(I2C_ERR_ARGUMENT);
  // The field holds the count less one: 4 bytes are stored as 3, giving 0x30 in the register.
  csr_update(TX_NUM, (u32Count - 1) << TX_NUM_SHIFT);
  return 0;
}

INT32 I2cHostDrv_SetTxData(UINT8 u8Data) {
  outp32(REG_I2C_TxR, u8Data);
  return 0;
}

INT32 I2cHostDrv_SendCmd(UINT32 u32Cmd) {
  outp32(REG_I2C_CMDR, u32Cmd);
  return 0;
}

INT32 I2cHostDrv_EnableInt(void) {
  csr_update(0, IE);
  return 0;
}

INT32 I2cHostDrv_DisableInt(void) {
  csr_update(IE, 0);
  return 0;
}

// Writes the register directly, since csr_update masks out the very bit that has to be written
// here.
INT32 I2cHostDrv_ClearInt(void) {
  outp32(REG_I2C_CSR, inp32(REG_I2C_CSR) | IF);
  return 0;
}

// Arbitration can also be lost during the transfer: a byte that never went
// out is not reported as sent.
INT32 I2cHostDrv_WaitReady(void) {
  for (unsigned poll = 0; poll < kReadyPolls; ++poll) {
    UINT32 csr = inp32(REG_I2C_CSR);
    // Tested before the in-progress bit, so a lost bus is never reported as a finished transfer.
    if (csr & I2C_AL) return error(I2C_ERR_ARBITLOST);
    if ((csr & I2C_TIP) == 0) return 0;
    SYS_SPIN();
  }
  return error(I2C_ERR_BUSY);
}

INT32 I2cHostDrv_SendStart(void) {
  I2cHostDrv_SendCmd(I2C_CMD_START);
  return I2cHostDrv_WaitReady();
}

INT32 I2cHostDrv_SendStop(void) {
  I2cHostDrv_SendCmd(I2C_CMD_STOP);
  return I2cHostDrv_WaitReady();
}

// Refuses to start while the arbitration-lost bit is set. The data must be in the transmit
// register before the command goes out. Without bCheckAck a missing acknowledge still returns 0.
INT32 I2cHostDrv_WriteByte(BOOL bStart, UINT8 u8Data, BOOL bCheckAck, BOOL bStop) {
  if (csr_has(I2C_AL)) return error(I2C_ERR_ARBITLOST);
  I2cHostDrv_SetBurstCnt(1);
  I2cHostDrv_SetTxData(u8Data);
  I2cHostDrv_SendCmd(I2C_CMD_WRITE | command(bStart, bStop));
  INT32 result = I2cHostDrv_WaitReady();
  if (result != 0) return result;
  if (bCheckAck && !I2cHostDrv_IsACK()) return error(I2C_ERR_NACK);
  return 0;
}

// With bSendAck false the byte is answered with NACK, which tells an I2C slave to stop sending.
// The target is written only on success and may be null to discard the byte.
INT32 I2cHostDrv_ReadByte(BOOL bStart, PUINT8 pu8ReadData, BOOL bSendAck, BOOL bStop) {
  I2cHostDrv_SendCmd(I2C_CMD_READ | command(bStart, bStop) | (bSendAck ? 0 : I2C_CMD_NACK));
  INT32 result = I2cHostDrv_WaitReady();
  if (result == 0 && pu8ReadData != nullptr) *pu8ReadData = I2cHostDrv_GetRxData();
  return result;
}

}  // extern "C"
