// The class in the USB device core: its descriptors, the endpoint set-up of
// each speed, the two class requests of Bulk-only, the endpoint events, and
// the DMA transfers and stalls of the bulk endpoints.

#include <array>
#include <cstring>
#include <initializer_list>

#include "msdv_internal.h"
#include "syslib.h"

MSC_INFO_T msdvInfo;

namespace msdv {
namespace {

// ---- Descriptors, bytes as sent ------------------------------------------------------

constexpr UINT8 kDevice[18] = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x16,
                               0x04, 0x93, 0x00, 0x00, 0x11, 0x01, 0x02, 0x03, 0x01};
constexpr UINT8 kQualifier[10] = {0x0A, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x01, 0x00};

// One configuration: one interface (mass storage, SCSI, Bulk-only), bulk IN
// endpoint 1 and bulk OUT endpoint 2 of 'packet' bytes.
constexpr std::array<UINT8, 32> configuration(UINT8 type, UINT16 packet) {
  const UINT8 lo = static_cast<UINT8>(packet), hi = static_cast<UINT8>(packet >> 8);
  return {0x09, type, 0x20, 0x00, 0x01, 0x01, 0x00, 0xC0, 0x32,                           // configuration
          0x09, 0x04, 0x00, 0x00, 0x02, 0x08, 0x06, 0x50, 0x00,                           // interface
          0x07, 0x05, 0x81, 0x02, lo,   hi,   0xFF, 0x07, 0x05, 0x02, 0x02, lo, hi, 0xFF};  // endpoints
}
constexpr auto kHighSpeed = configuration(0x02, 512);
constexpr auto kFullSpeed = configuration(0x02, 64);
constexpr auto kHighSpeedOther = configuration(0x07, 512);  // sent while at full speed
constexpr auto kFullSpeedOther = configuration(0x07, 64);   // sent while at high speed

// A string descriptor of 8-bit text (UTF-16LE).
template <std::size_t N>
constexpr std::array<UINT8, 2 * N> string_descriptor(const char (&text)[N]) {
  std::array<UINT8, 2 * N> d{};
  d[0] = static_cast<UINT8>(2 * N);
  d[1] = 0x03;
  for (std::size_t i = 0; i + 1 < N; ++i) d[2 + 2 * i] = static_cast<UINT8>(text[i]);
  return d;
}
constexpr UINT8 kLanguage[4] = {0x04, 0x03, 0x09, 0x04};
constexpr auto kVendorString = string_descriptor("Halvern");
constexpr auto kProductString = string_descriptor("USB MSC");
constexpr auto kSerialString = string_descriptor("0000000K5T40");

// ---- State -------------------------------------------------------------------------------

alignas(64) UINT8 MSC_CMD_BUFFER[kCmdBufferSize];
alignas(64) UINT8 MSC_DATA_BUFFER[kDataBufferSize];

constexpr UINT32 kDmaInterrupts = 0x12A;
constexpr UINT32 kInEndpoint = 1, kOutEndpoint = 2;   // USB endpoint numbers
constexpr UINT32 kDmaEndpointA = 1, kDmaEndpointB = 2;  // controller endpoints

volatile UINT32 g_resets;  // class and bus resets seen

// ---- Speed set-up and events (the core's interrupt handler) ----------------------------

void set_up_endpoints(UINT32 packet, UINT32 in_start, UINT32 in_end, UINT32 out_start, UINT32 out_end) {
  usbdInfo.usbdMaxPacketSize = packet;
  for (;;) {
    outp32(EPA_MPS, packet);
    if (inp32(EPA_MPS) == packet) break;
    SYS_SPIN();
  }
  outp32(EPA_IRQ_ENB, EP_TX_PK);
  outp32(EPA_RSP_SC, 0);
  outp32(EPA_CFG, kInEndpoint << 4 | EP_CFG_IN | EP_CFG_BULK | EP_CFG_VALID);
  outp32(EPA_START_ADDR, in_start);
  outp32(EPA_END_ADDR, in_end);
  outp32(EPB_IRQ_ENB, EP_RX_PK);
  outp32(EPB_RSP_SC, 0);
  outp32(EPB_MPS, packet);
  outp32(EPB_CFG, kOutEndpoint << 4 | EP_CFG_BULK | EP_CFG_VALID);
  outp32(EPB_START_ADDR, out_start);
  outp32(EPB_END_ADDR, out_end);
}

void high_speed_set_up() { set_up_endpoints(512, 512, 1023, 1024, 1535); }
void full_speed_set_up() { set_up_endpoints(64, 256, 383, 512, 639); }

// Get Max LUN: the highest unit number.
void class_request_in() {
  const USB_CMD_T& r = _usb_cmd_pkt;
  if (r.bmRequestType != 0xA1 || r.bRequest != 0xFE || r.wValue != 0 || r.wIndex != 0 || r.wLength != 1) {
    outp32(CEP_CTRL_STAT, CEP_SEND_STALL);
    return;
  }
  outp8(CEP_DATA_BUF, msdvInfo.Mass_LUN > 0 ? msdvInfo.Mass_LUN - 1 : 0);
  outp32(CEP_IN_XFRCNT, 1);
}

// Both bulk endpoints out of their halts, those held until the reset too.
void lift_halts() {
  usb_halt_ep = 0;
  usbdInfo._usbd_haltep = 0;
  outp32(EPA_RSP_SC, 0);
  outp32(EPB_RSP_SC, 0);
}

// Bulk-Only Mass Storage Reset: the command in hand is dropped and both bulk
// endpoints start over (halts, buffers, data toggles).
void class_request_out() {
  const USB_CMD_T& r = _usb_cmd_pkt;
  if (r.bmRequestType != 0x21 || r.bRequest != 0xFF || r.wValue != 0 || r.wIndex != 0 || r.wLength != 0) {
    outp32(CEP_CTRL_STAT, CEP_SEND_STALL);
    return;
  }
  g_resets = g_resets + 1;
  msdvInfo.preventflag = 0;
  msdvInfo.Bulk_First_Flag = 0;
  msdvInfo.bulkonlycmd = 0;
  msdvInfo.dwCBW_flag = 0;
  lift_halts();
  for (UINT32 rsp : {EPA_RSP_SC, EPB_RSP_SC}) {
    outp32(rsp, EP_BUFF_FLUSH);
    outp32(rsp, EP_TOGGLE);
  }
  outp32(CEP_CTRL_STAT, CEP_NAK_CLEAR);
}

void endpoint_a_event(UINT32, UINT32 status) {
  if (status & EP_TX_PK) msdvInfo.TxedFlag = 1;
}

void endpoint_b_event(UINT32, UINT32 status) {
  if (status & EP_RX_PK) msdvInfo.dwCBW_flag = 1;
}

void bus_reset() {
  g_resets = g_resets + 1;
  msdvInfo.Bulk_First_Flag = 0;
  msdvInfo.bulkonlycmd = 0;
  msdvInfo._usbd_Less_MPS = 0;
}

void dma_done() {}

// ---- Transfers ---------------------------------------------------------------------

UINT32 packet_size() { return usbdInfo.usbdMaxPacketSize != 0 ? usbdInfo.usbdMaxPacketSize : 64; }

bool dma_busy() { return (inp32(DMA_CTRL_STS) & DMA_EN) != 0; }

void wait_in_buffer_empty() {
  while ((inp32(EPA_DATA_CNT) & 0xFFFF) != 0 && alive()) SYS_SPIN();
}

// One DMA between memory and a bulk endpoint. A DMA the wait gave up on is
// stopped, so the next one starts clean.
void dma(UINTPTR address, UINT32 length, bool to_host) {
  msdvInfo._usbd_DMA_Dir = to_host ? DMA_RD : 0;
  const UINT32 control = to_host ? (DMA_RD | kDmaEndpointA) : kDmaEndpointB;
  outp32(USB_IRQ_ENB, kDmaInterrupts);
  outp32(USB_DMA_ADDR, static_cast<UINT32>(address));
  outp32(DMA_CNT, length);
  outp32(DMA_CTRL_STS, control);
  outp32(DMA_CTRL_STS, control | DMA_EN);
  while (dma_busy() && alive()) SYS_SPIN();
  if (dma_busy()) {
    outp32(to_host ? EPA_RSP_SC : EPB_RSP_SC, EP_BUFF_FLUSH);
    return;
  }
  if (to_host && length % usbdInfo.usbdMaxPacketSize != 0) {
    outp32(EPA_RSP_SC, (inp32(EPA_RSP_SC) & 0xB7) | EP_PK_END);
    msdvInfo._usbd_Less_MPS = 1;
    wait_in_buffer_empty();
  }
}

}  // namespace

Command g_cmd;

bool alive() { return usbdInfo.USBModeFlag != 0 && g_resets == g_cmd.epoch; }
UINT32 resets() { return g_resets; }

bool send_to_host(UINTPTR address, UINT32 length) {
  if (length > msdvInfo.USBD_DMA_LEN) return false;
  const UINT32 packet = packet_size();
  if (length == 0) return alive();
  if (length < packet) {
    wait_in_buffer_empty();
    if (alive()) dma(address, length, true);
    return alive();
  }
  const UINT32 whole = length - length % packet;
  dma(address, whole, true);
  if (length != whole && alive()) {
    wait_in_buffer_empty();
    if (alive()) dma(address + whole, length - whole, true);
  }
  return alive();
}

bool receive_from_host(UINTPTR address, UINT32 length) {
  while (length > 0 && alive()) {
    const UINT32 piece = length < msdvInfo.USBD_DMA_LEN ? length : msdvInfo.USBD_DMA_LEN;
    dma(address, piece, false);
    address += piece;
    length -= piece;
  }
  return alive();
}

UINT32 waiting_packet() { return inp32(EPB_DATA_CNT) & 0xFFFF; }

// Bulk-IN halts once the host has taken every packet queued before: one
// still in the buffer would reach the host after its clear, where it
// expects the CSW. A reset meanwhile ends the wait and drops the command,
// and every halt the command still meant to raise goes with it: the host's
// reset recovery may be over when this runs on, and a halt raised after its
// clears would meet the next command. The reset comes by interrupt, so it
// is looked for once more after the halt is up.
void stall_in() {
  wait_in_buffer_empty();
  if (alive()) {
    outp32(EPA_RSP_SC, EP_HALT);
    usbdInfo._usbd_haltep = kInEndpoint;
  }
  if (!alive()) lift_halts();
}

// Both halt (what came in on bulk-OUT goes with it) and stay halted through
// CLEAR_FEATURE until the Bulk-Only reset. All but the bulk-IN halt go up
// before stall_in's wait, so that a reset during it takes them back too.
void stall_until_reset() {
  msdvInfo.preventflag = 1;
  usb_halt_ep = usb_halt_ep | (1u << kInEndpoint) | (1u << kOutEndpoint);
  outp32(EPB_RSP_SC, EP_BUFF_FLUSH);
  outp32(EPB_RSP_SC, EP_HALT);
  stall_in();
}

}  // namespace msdv

using namespace msdv;

VOID msdvInit(VOID) {
  sysprintf("K5T40 MSC Library (%s)\n", "20170606");
  USBD_INFO_T& u = usbdInfo;
  u.pu8DevDescriptor = kDevice;
  u.u32DevDescriptorLen = sizeof kDevice;
  u.pu8QualDescriptor = kQualifier;
  u.u32QualDescriptorLen = sizeof kQualifier;
  u.pu8HSConfDescriptor = kHighSpeed.data();
  u.u32HSConfDescriptorLen = kHighSpeed.size();
  u.pu8FSConfDescriptor = kFullSpeed.data();
  u.u32FSConfDescriptorLen = kFullSpeed.size();
  u.pu8HOSConfDescriptor = kFullSpeedOther.data();
  u.u32HOSConfDescriptorLen = kFullSpeedOther.size();
  u.pu8FOSConfDescriptor = kHighSpeedOther.data();
  u.u32FOSConfDescriptorLen = kHighSpeedOther.size();
  const UINT8* strings[USBD_STRING_COUNT] = {kLanguage, kVendorString.data(), kProductString.data(),
                                             kSerialString.data()};
  const UINT32 lengths[USBD_STRING_COUNT] = {sizeof kLanguage, kVendorString.size(), kProductString.size(),
                                             kSerialString.size()};
  for (int i = 0; i < USBD_STRING_COUNT; ++i) {
    u.pu8StringDescriptor[i] = strings[i];
    u.u32StringDescriptorLen[i] = lengths[i];
  }
  u.i32EPA_Num = kInEndpoint;
  u.i32EPB_Num = kOutEndpoint;
  u.i32EPC_Num = -1;
  u.i32EPD_Num = -1;
  u.pfnHighSpeedInit = high_speed_set_up;
  u.pfnFullSpeedInit = full_speed_set_up;
  u.pfnEPACallBack = endpoint_a_event;
  u.pfnEPBCallBack = endpoint_b_event;
  u.pfnEPCCallBack = nullptr;
  u.pfnEPDCallBack = nullptr;
  u.pfnClassDataINCallBack = class_request_in;
  u.pfnClassDataOUTCallBack = class_request_out;
  u.pfnReset = bus_reset;
  u.pfnDMACompletion = dma_done;

  msdvInfo = MSC_INFO_T{};
  msdvInfo.Mass_Base_Addr = reinterpret_cast<UINTPTR>(SYS_UNCACHED(MSC_CMD_BUFFER));
  msdvInfo.Storage_Base_Addr = reinterpret_cast<UINTPTR>(SYS_UNCACHED(MSC_DATA_BUFFER));
  msdvInfo.SizePerSector = kSector;
  msdvInfo.USBD_DMA_LEN = kDataBufferSize;
  msdvInfo.F_RAM_LUN = msdvInfo.F_SD_LUN = msdvInfo.F_SM_LUN = msdvInfo.F_SPI_LUN = msdvInfo.F_CDROM_LUN =
      MSDV_NO_UNIT;
  g_cmd = Command{};
  g_cmd.epoch = g_resets;
}
