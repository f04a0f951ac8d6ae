/*
 * The least a bare-metal program needs of the outside drivers that the
 * peripheral libraries call, to link them: the UART 1 driver's table, the SPI
 * controller driver, the SPI-to-UART bridge library and the GUI kit's
 * encoding interface. On the 'arm926' build the real ones come
 * with the application. Never run.
 */
#include "gui_uc.h"
#include "spi_ctrl.h"
#include "spi_to_uart.h"
#include "uart_table.h"
#include "usb_host.h"

static void uart1_port(UINT32 u32Port) { (void)u32Port; }
static void uart1_install_callback(UINT32 u32IntType, PFN_SYS_UART_CALLBACK pfnCallback) {
  (void)u32IntType;
  (void)pfnCallback;
}
static INT32 uart1_initialize(QZ_UART_T *uart) {
  (void)uart;
  return 0;
}
static void uart1_enable_int(INT32 eIntType) { (void)eIntType; }
static void uart1_transfer(CHAR *pu8buf, UINT32 u32Len) {
  (void)pu8buf;
  (void)u32Len;
}
static void uart1_put_char(UINT8 ucCh) { (void)ucCh; }
/* The blocking read returns 0 at once instead of waiting, while the non-blocking one below returns
   -1. */
static INT8 uart1_get_char(void) { return 0; }
/* Reports the full length as sent, so a caller that compares the result with its request sees no
   shortfall. */
static INT32 uart1_transfer_int(CHAR *pu8buf, UINT32 u32Len) {
  (void)pu8buf;
  return (INT32)u32Len;
}
static INT8 uart1_get_char_no_blocking(void) { return -1; }

/* The entries are matched by position, so their order must follow the members of UARTDEV_T. */
UARTDEV_T zeb_uart1 = {uart1_port,       uart1_install_callback, uart1_initialize,
                       uart1_enable_int, uart1_transfer,         uart1_put_char,
                       uart1_get_char,   uart1_transfer_int,     uart1_get_char_no_blocking};

/* The cast to an unsigned byte keeps values from 0x80 up from being sign-extended where CHAR is
   signed: 0xE9 gives 0x00E9, not 0xFFE9. */
static UINT16 one_byte_code(const CHAR *s) { return (UINT8)*s; }
/* The size is 1 for the terminating zero too, so a caller that walks a string must stop on code 0
   itself. */
static INT one_byte_size(const CHAR *s) {
  (void)s;
  return 1;
}
static INT one_byte_size_of(UINT16 Char) {
  (void)Char;
  return 1;
}
/* Keeps only the low byte of the code, so 0x20AC is stored as 0xAC. One byte of room is enough,
   and no terminator is added. */
static INT one_byte_encode(CHAR *s, UINT16 Char) {
  *s = (CHAR)Char;
  return 1;
}
/* Filled by position: read a code, size at a pointer, size of a code, then write a code. */
static const GUI_UC_ENC_APILIST s_one_byte = {one_byte_code, one_byte_size, one_byte_size_of, one_byte_encode};
/* The table is constant but the pointer is not, so another encoding can be put in its place. */
const GUI_UC_ENC_APILIST *GUI_pUC_API = &s_one_byte;

INT GUI_UC_EnableBIDI(INT OnOff) {
  (void)OnOff;
  return 0;
}

/* Reads the code before moving the pointer, and takes both code and size from the current table,
   so it follows a change of encoding. At the end of a string it returns 0 and still steps past the
   terminator. */
UINT16 GUI_UC__GetCharCodeInc(const CHAR **ps) {
  UINT16 code = GUI_pUC_API->pfGetCharCode(*ps);
  *ps += GUI_pUC_API->pfGetCharSize(*ps);
  return code;
}

/* The SPI calls report 0 and touch neither hardware nor their arguments. */
INT32 spiOpen(SPI_INFO_T *pInfo) {
  (void)pInfo;
  return 0;
}
INT32 spiSetClock(INT32 port, INT32 clock_by_MHz, INT32 output_by_kHz) {
  (void)port;
  (void)clock_by_MHz;
  (void)output_by_kHz;
  return 0;
}
INT32 spiEnable(INT32 port) {
  (void)port;
  return 0;
}
INT32 spiDisable(INT32 port) {
  (void)port;
  return 0;
}

/* Every bridge command answers at once. */
static VIRTUAL_UART_STRUCT *s_vu;
/* Writes the status into the caller's table, so code that waits for an answer finds it as soon as
   the call returns. The last table passed is remembered for commands that come without one; until
   a table has been seen, nothing is written. The table must therefore outlive later close and
   clear calls. */
static void answer(VIRTUAL_UART_STRUCT *vu, int entry, INT status) {
  if (vu) s_vu = vu;
  if (s_vu) s_vu[entry].status = status;
}
void UARTNotification(INT enable, VIRTUAL_UART_STRUCT *vu) {
  (void)enable;
  answer(vu, VU_NOTIFICATION, VU_DONE);
}
void OpenUARTPort(UINT32 port, VIRTUAL_UART_STRUCT *vu) {
  (void)port;
  answer(vu, VU_OPEN, VU_DONE);
}
void ResetUARTPort(UINT32 port, VIRTUAL_UART_STRUCT *vu) {
  (void)port;
  answer(vu, VU_RESET, VU_DONE);
}
void ConfigureUARTPort(UINT32 port, UINT32 baudrate, UINT32 u32DataBits, UINT32 u32Parity, UINT32 u32StopBits,
                       VIRTUAL_UART_STRUCT *vu) {
  (void)port;
  (void)baudrate;
  (void)u32DataBits;
  (void)u32Parity;
  (void)u32StopBits;
  answer(vu, VU_CONFIGURE, VU_DONE);
}
void CloseUARTPort(UINT32 port) {
  (void)port;
  /* This command has no table argument, so the answer goes to the remembered one. */
  answer(0, VU_CLOSE, VU_DONE);
}
void ClearBuf(UINT32 port) {
  (void)port;
  answer(0, VU_CLEAR, VU_DONE);
}
void QueryUARTTXBuffer(UINT32 port, VIRTUAL_UART_STRUCT *vu) {
  (void)port;
  /* Querying and sending leave their entries at VU_IDLE, while the setup commands end at VU_DONE. */
  answer(vu, VU_QUERY_TX, VU_IDLE);
}
void SendDatatoUARTTXBuffer(UINT32 port, UINT32 len, UINT32 flag, VIRTUAL_UART_STRUCT *vu) {
  (void)port;
  (void)len;
  (void)flag;
  answer(vu, VU_SEND, VU_IDLE);
}
CHAR GetNotification(void) { return 0; }
/* Always empty, in step with deleteq_ReadBuffer, which returns -1. */
INT ByteOfDataRxbuf(UINT32 port) {
  (void)port;
  return 0;
}
/* Reports no room for sending, so a caller that waits here for space would not get on. */
INT AvailableByteTxbuf(UINT32 port) {
  (void)port;
  return 0;
}
void clr_ReadBuffer(UINT32 port) { (void)port; }
void clr_WriteBuffer(UINT32 port) { (void)port; }
/* The byte is dropped and 0 is returned. */
INT addq_WriteBuffer(UINT32 port, UINT8 data) {
  (void)port;
  (void)data;
  return 0;
}
INT deleteq_ReadBuffer(UINT32 port) {
  (void)port;
  return -1;
}
void _mainbsy(INT busy) { (void)busy; }

/* The audio unit's convenience layer. */
#include "spu_layer.h"

void SPU_SET_SAMPLE_RATE(UINT32 u32SystemClock, UINT32 u32SampleRate) {
  (void)u32SystemClock;
  (void)u32SampleRate;
}
void SPU_MONO(void) {}
void SPU_STEREO(void) {}
void SPU_SET_BASE_ADDRESS(UINT32 u32Address) { (void)u32Address; }
void SPU_SET_TH1_ADDRESS(UINT32 u32Address) { (void)u32Address; }
void SPU_SET_TH2_ADDRESS(UINT32 u32Address) { (void)u32Address; }
void SPU_SET_VOLUME(UINT32 u32Right, UINT32 u32Left) {
  (void)u32Right;
  (void)u32Left;
}
/* SPI controller driver: transfers of the SPI NOR flash driver. SD host
   driver: no card answers. */
#include "sd_host.h"

/* Returns 0 for every command, including any whose result the caller would take as data. */
INT32 spiIoctl(INT32 port, INT32 cmd, INT32 arg0, INT32 arg1) {
  (void)port;
  (void)cmd;
  (void)arg0;
  (void)arg1;
  return 0;
}
INT32 spiSSEnable(INT32 port, UINT32 SSPin, UINT32 mode) {
  (void)port;
  (void)SSPin;
  (void)mode;
  return 0;
}
INT32 spiSSDisable(INT32 port, UINT32 SSPin) {
  (void)port;
  (void)SSPin;
  return 0;
}
INT32 spiTxLen(INT32 port, INT32 count, INT32 bitLen) {
  (void)port;
  (void)count;
  (void)bitLen;
  return 0;
}
INT32 spiActive(INT32 port) {
  (void)port;
  return 0;
}
INT32 spiSetByteEndin(INT32 port, INT32 eEndin) {
  (void)port;
  (void)eEndin;
  return 0;
}

UINT32 _fmi_uFMIReferenceClock = 192000;
INT fmiSD_Init(fmi_sd_info_t *pSD) {
  (void)pSD;
  return FMI_ERR_NO_CARD;
}
/* Leaves the caller's structure as it was, so its fields hold only what the caller put there. */
VOID fmiGet_SD_info(fmi_sd_info_t *pSD, DISK_DATA_T *pInfo) {
  (void)pSD;
  (void)pInfo;
}
INT fmiSelectCard(fmi_sd_info_t *pSD) {
  (void)pSD;
  return 1;
}
/* Fails before any transfer: the memory at uDAddr keeps its old contents. */
INT fmiSD_Read_in(fmi_sd_info_t *pSD, UINT32 uSector, UINT32 uBufcnt, UINT32 uDAddr) {
  (void)pSD;
  (void)uSector;
  (void)uBufcnt;
  (void)uDAddr;
  return FMI_ERR_NO_CARD;
}
INT fmiSD_Write_in(fmi_sd_info_t *pSD, UINT32 uSector, UINT32 uBufcnt, UINT32 uSAddr) {
  (void)pSD;
  (void)uSector;
  (void)uBufcnt;
  (void)uSAddr;
  return FMI_ERR_NO_CARD;
}
/* One common answer for the six sicSd entry points, so reads and writes on each of them fail
   alike. */
static INT no_card_transfer(UINT32 uSector, UINT32 uBufcnt, UINT32 uAddr) {
  (void)uSector;
  (void)uBufcnt;
  (void)uAddr;
  return FMI_ERR_NO_CARD;
}
INT sicSdRead0(UINT32 uSector, UINT32 uBufcnt, UINT32 uDAddr) { return no_card_transfer(uSector, uBufcnt, uDAddr); }
INT sicSdRead1(UINT32 uSector, UINT32 uBufcnt, UINT32 uDAddr) { return no_card_transfer(uSector, uBufcnt, uDAddr); }
INT sicSdRead2(UINT32 uSector, UINT32 uBufcnt, UINT32 uDAddr) { return no_card_transfer(uSector, uBufcnt, uDAddr); }
INT sicSdWrite0(UINT32 uSector, UINT32 uBufcnt, UINT32 uSAddr) { return no_card_transfer(uSector, uBufcnt, uSAddr); }
INT sicSdWrite1(UINT32 uSector, UINT32 uBufcnt, UINT32 uSAddr) { return no_card_transfer(uSector, uBufcnt, uSAddr); }
INT sicSdWrite2(UINT32 uSector, UINT32 uBufcnt, UINT32 uSAddr) { return no_card_transfer(uSector, uBufcnt, uSAddr); }
/* The USB host core: no devices ever come, so no driver is ever probed. */
INT USB_RegisterDriver(USB_DRIVER_T *driver) {
  (void)driver;
  return 0;
}
VOID USB_DeregisterDriver(USB_DRIVER_T *driver) { (void)driver; }
URB_T *USB_AllocateUrb(INT iso_packets) {
  (void)iso_packets;
  /* No request block is ever handed out, so callers have to take the null path. */
  return 0;
}
VOID USB_FreeUrb(URB_T *urb) { (void)urb; }
INT USB_SubmitUrb(URB_T *urb) {
  (void)urb;
  /* The request is refused at once and its completion routine is not called, so a caller must not
     wait for one. */
  return USB_ST_REMOVED;
}
INT USB_UnlinkUrb(URB_T *urb) {
  (void)urb;
  return USB_ST_INVALID;
}
INT USB_SendControlMessage(USB_DEV_T *dev, UINT32 pipe, UINT8 request, UINT8 requesttype, UINT16 value,
                           UINT16 index, VOID *data, UINT16 size, INT timeout) {
  (void)dev;
  (void)pipe;
  (void)request;
  (void)requesttype;
  (void)value;
  (void)index;
  (void)data;
  (void)size;
  (void)timeout;
  /* Fails without filling data, so a caller must check the result before it reads the buffer. */
  return USB_ST_REMOVED;
}
VOID *USB_malloc(INT size, INT boundary) {
  (void)size;
  (void)boundary;
  /* Every allocation fails, which is why USB_free has nothing to release. */
  return 0;
}
VOID USB_free(VOID *p) { (void)p; }
VOID USB_IncreaseDeviceUser(USB_DEV_T *dev) { (void)dev; }
VOID USB_FreeDevice(USB_DEV_T *dev) { (void)dev; }
/* The USB device core: the records the class fills, and a core that never
   shows the device to a host. */
#include "usb_device.h"

/* These objects have static storage and start as zeros; the empty init below leaves them so. */
USBD_INFO_T usbdInfo;
USB_CMD_T _usb_cmd_pkt;
volatile UINT32 usb_halt_ep;
VOID usbdInit(VOID) {}
VOID usbdDeinit(VOID) {}

/* The JPEG codec driver: every decode fails at once. */
#include "jpeg_codec.h"

/* Opening reports 0, so a failure first shows when the caller waits for a decode. */
INT jpegOpen(void) { return 0; }
void jpegClose(void) {}
void jpegInit(void) {}
INT jpegIoctl(UINT32 uCommand, UINTPTR uArg0, UINTPTR uArg1) {
  (void)uCommand;
  (void)uArg0;
  (void)uArg1;
  return 0;
}
/* FALSE reports the failed decode, while jpegIsReady returns TRUE so that a loop polling for the
   codec ends. */
BOOL jpegWait(void) { return FALSE; }
BOOL jpegIsReady(void) { return TRUE; }
void jpegGetInfo(JPEG_INFO_T *ptInfo) {
  /* The whole structure is overwritten with zeros, so a caller that ignores the failure reads an
     image of no size and not stale memory. */
  JPEG_INFO_T none = {0, 0, 0, 0, 0, 0, 0, {0, 0}};
  *ptInfo = none;
}
/* Returns 0 for each plane, so the result must not be used as a buffer. */
UINTPTR jpegGetPlaneAddress(INT nPlane) {
  (void)nPlane;
  return 0;
}

/* The IMA ADPCM block decoder: decodes nothing. */
#include "ima_adpcm.h"

/* Setup fails for every format, and the two size queries below return 0, so a caller must check
   this result before dividing by either. */
INT imaadpcmInit(INT nChannels, INT nSampleRate, INT nBlockAlign) {
  (void)nChannels;
  (void)nSampleRate;
  (void)nBlockAlign;
  return -1;
}
INT imaadpcmSamplePerBlock(void) { return 0; }
INT imaadpcmWavBlockAlign(void) { return 0; }
/* The byte count is set to 0 before the failure is returned, so a caller that adds it up gains
   nothing. pnPcmBytes must point to a valid INT; psOutput is left untouched. */
INT imaadpcmBlockDec(UINT8 *pucBlock, INT nBlockSize, INT16 *psOutput, INT *pnPcmBytes) {
  (void)pucBlock;
  (void)nBlockSize;
  (void)psOutput;
  *pnPcmBytes = 0;
  return -1;
}
