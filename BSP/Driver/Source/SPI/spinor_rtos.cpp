// The SPI NOR flash driver: serial-flash commands as sequences of SPI
// transfers, each field written to the port's data register and shifted by
// the SPI controller driver.

#include <string.h>

#include "spi_ctrl.h"
#include "spinor_internal.h"
#include "spinor_rtos.h"
#include "syslib.h"

namespace {

constexpr UINT32 REG_APBCLK = 0xB0000208, REG_GPDFUN = 0xB000008C;
constexpr UINT32 kSpiBase = 0xB800C000, kSpiPortStride = 0x400;
constexpr UINT32 kCntrl = 0x0, kSsr = 0x8, kData = 0x10;

constexpr UINT32 kSpiClockMode = 3;
constexpr UINT32 kPage = 256;

enum : UINT8 {
  kWriteEnable = 0x06,
  kWriteDisable = 0x04,
  kReadStatus = 0x05,
  kWriteStatus = 0x01,
  kReadId = 0x90,
  kRead = 0x03,
  kPageProgram = 0x02,
  kSectorErase = 0x20,
  kBlockErase = 0xD8,
  kChipErase = 0xC7,
  kResetEnable = 0x66,
  kReset = 0x99,
  kEnter4Byte = 0xB7,
  kExit4Byte = 0xE9,
};

bool g_ready = false;

using spinor::deselect;
using spinor::select;
using spinor::transfer;

UINT32 spi_reg(INT port, UINT32 offset) { return kSpiBase + kSpiPortStride * static_cast<UINT32>(port) + offset; }

void send_address(INT port, UINT32 addr) { transfer(port, addr, g_u8Is4ByteMode == 1 ? 32 : 24); }

// A command of one byte alone.
void command(INT port, INT ss, UINT8 opcode) {
  select(port, ss);
  transfer(port, opcode, 8);
  deselect(port, ss);
}

// A command of one byte and an address, then the wait for the flash.
INT address_command(INT port, INT ss, UINT8 opcode, UINT32 addr) {
  usiWriteEnable(port, ss);
  select(port, ss);
  transfer(port, opcode, 8);
  send_address(port, addr);
  deselect(port, ss);
  return usiCheckBusy(port, ss);
}

// Moves 'len' bytes of 'out' (null: 0xFF) through the open command, four
// bytes a transfer with byte swapping, the rest a byte each; what came in
// goes to 'in' (null: dropped).
void stream(INT port, const UINT8* out, UINT8* in, UINT32 len) {
  const UINT32 words = len / 4;
  spiSetByteEndin(port, 1);
  for (UINT32 i = 0; i < words; ++i) {
    UINT32 word = 0xFFFFFFFF;
    if (out != nullptr) memcpy(&word, out + 4 * i, 4);
    word = transfer(port, word, 32);
    if (in != nullptr) memcpy(in + 4 * i, &word, 4);
  }
  spiSetByteEndin(port, 0);
  for (UINT32 i = 4 * words; i < len; ++i) {
    const UINT32 byte = transfer(port, out != nullptr ? out[i] : 0xFF, 8);
    if (in != nullptr) in[i] = static_cast<UINT8>(byte);
  }
}

// One page program of bytes that all lie in one page.
INT program_page(INT port, INT ss, UINT32 addr, UINT32 len, const UINT8* buf) {
  usiWriteEnable(port, ss);
  select(port, ss);
  transfer(port, kPageProgram, 8);
  send_address(port, addr);
  stream(port, buf, nullptr, len);
  deselect(port, ss);
  return usiCheckBusy(port, ss);
}

INT erase_units(INT port, INT ss, UINT8 opcode, UINT32 addr, UINT32 count, UINT32 unit) {
  if (addr % unit != 0) return -1;
  for (UINT32 i = 0; i < count; ++i) {
    const INT ret = address_command(port, ss, opcode, addr + i * unit);
    if (ret != 0) return ret;
  }
  return 0;
}

}  // namespace

namespace spinor {

UINT32 transfer(INT port, UINT32 out, INT bits) {
  outp32(spi_reg(port, kData), out);
  spiTxLen(port, 0, bits);
  spiActive(port);
  return inp32(spi_reg(port, kData));
}

void select(INT port, INT ss) { spiSSEnable(port, static_cast<UINT32>(ss), kSpiClockMode); }
void deselect(INT port, INT ss) { spiSSDisable(port, static_cast<UINT32>(ss)); }

}  // namespace spinor

extern "C" {

UINT8 g_u8Is4ByteMode = 0;

INT usiCheckBusy(INT spiPort, INT SSPin) {
  select(spiPort, SSPin);
  transfer(spiPort, kReadStatus, 8);
  while (transfer(spiPort, 0xFF, 8) & 0x01) SYS_SPIN();
  deselect(spiPort, SSPin);
  return 0;
}

INT16 usiReadID(INT spiPort, INT SSPin) {
  select(spiPort, SSPin);
  transfer(spiPort, kReadId, 8);
  transfer(spiPort, 0, 24);
  const UINT32 id = transfer(spiPort, 0xFFFF, 16);
  deselect(spiPort, SSPin);
  return static_cast<INT16>(id & 0xFFFF);
}

INT usiWriteEnable(INT spiPort, INT SSPin) {
  command(spiPort, SSPin, kWriteEnable);
  return 0;
}

INT usiWriteDisable(INT spiPort, INT SSPin) {
  command(spiPort, SSPin, kWriteDisable);
  return 0;
}

INT usiStatusWrite(INT spiPort, INT SSPin, UINT8 data) {
  usiWriteEnable(spiPort, SSPin);
  select(spiPort, SSPin);
  transfer(spiPort, kWriteStatus, 8);
  transfer(spiPort, data, 8);
  deselect(spiPort, SSPin);
  return 0;
}

INT spiFlashInit(INT spiPort, INT SSPin) {
  if (g_ready) return 0;
  outp32(REG_APBCLK, inp32(REG_APBCLK) | 0x40);
  SYS_BUSY_LOOP(500);
  spiIoctl(spiPort, SPI_IOC_SET_SPEED, static_cast<INT32>(sysGetAPBClock() / 1000), 10000);
  outp32(REG_GPDFUN, inp32(REG_GPDFUN) | 0xFF000000);
  outp32(spi_reg(spiPort, kSsr), 0);
  outp32(spi_reg(spiPort, kCntrl), 4);
  const UINT16 id = static_cast<UINT16>(usiReadID(spiPort, SSPin));
  if (id == 0xFFFF) {
    sysprintf("read id error !! [0x%x]\n", id);
    return -1;
  }
  sysprintf("SPI flash id [0x%x]\n", id);
  usiStatusWrite(spiPort, SSPin, 0);
  usiCheckBusy(spiPort, SSPin);
  g_ready = true;
  return 0;
}

INT spiFlashReset(INT spiPort, INT SSPin) {
  usiCheckBusy(spiPort, SSPin);
  command(spiPort, SSPin, kResetEnable);
  command(spiPort, SSPin, kReset);
  sysDelay(5);
  // The reset puts the flash back to 3-byte addresses: the driver's mode
  // holds until it is told otherwise.
  if (g_u8Is4ByteMode == 1) command(spiPort, SSPin, kEnter4Byte);
  usiStatusWrite(spiPort, SSPin, 0);
  return usiCheckBusy(spiPort, SSPin);
}

INT spiFlashEraseSector(INT spiPort, INT SSPin, UINT32 addr, UINT32 secCount) {
  return erase_units(spiPort, SSPin, kSectorErase, addr, secCount, 4096);
}

INT spiFlashEraseBlock(INT spiPort, INT SSPin, UINT32 addr, UINT32 blockCount) {
  return erase_units(spiPort, SSPin, kBlockErase, addr, blockCount, 65536);
}

INT spiFlashEraseAll(INT spiPort, INT SSPin) {
  usiWriteEnable(spiPort, SSPin);
  command(spiPort, SSPin, kChipErase);
  return usiCheckBusy(spiPort, SSPin);
}

INT spiFlashWrite(INT spiPort, INT SSPin, UINT32 addr, UINT32 len, UINT8* buf) {
  // A page program wraps at its page's end: a run never crosses one.
  while (len > 0) {
    const UINT32 room = kPage - addr % kPage;
    const UINT32 n = len < room ? len : room;
    const INT ret = program_page(spiPort, SSPin, addr, n, buf);
    if (ret != 0) return ret;
    addr += n;
    buf += n;
    len -= n;
  }
  return 0;
}

INT spiFlashRead(INT spiPort, INT SSPin, UINT32 addr, UINT32 len, UINT8* buf) {
  select(spiPort, SSPin);
  transfer(spiPort, kRead, 8);
  send_address(spiPort, addr);
  stream(spiPort, nullptr, buf, len);
  deselect(spiPort, SSPin);
  return 0;
}

INT spiFlashEnter4ByteMode(INT spiPort, INT SSPin) {
  command(spiPort, SSPin, kEnter4Byte);
  g_u8Is4ByteMode = 1;
  return 0;
}

INT spiFlashExit4ByteMode(INT spiPort, INT SSPin) {
  command(spiPort, SSPin, kExit4Byte);
  g_u8Is4ByteMode = 0;
  return 0;
}

}  // extern "C"
