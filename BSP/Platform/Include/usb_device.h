/*
 * USB device core: the records, globals and calls a USB device class uses,
 * and the register map of the chip's USB device controller.
 *
 * The core lies outside this package (on the host its stand-in drives a
 * controller model on the simulated USB bus, see BSP/Platform/Host/usbd). A
 * class installs its descriptors and callbacks into usbdInfo; the core
 * answers the standard requests from those descriptors, hands class requests
 * to the class (the request in _usb_cmd_pkt), tells the class the bus speed
 * after every bus reset, and calls the endpoint callbacks from its interrupt
 * handler. The class moves bulk data itself through the controller's
 * registers and its DMA.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_USB_DEVICE_H
#define K5T40_USB_DEVICE_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

/* ---- Controller registers (base 0xB1008000) -------------------------------- */

#define USBD_BASE 0xB1008000u
#define USB_IRQ_ENB (USBD_BASE + 0x14)   /* interrupt enables of the controller */
#define CEP_DATA_BUF (USBD_BASE + 0x28)  /* control endpoint: byte writes fill the IN data */
#define CEP_CTRL_STAT (USBD_BASE + 0x2C) /* control endpoint: stage control (CEP_ bits) */
#define CEP_IRQ_ENB (USBD_BASE + 0x30)
#define CEP_IRQ_STAT (USBD_BASE + 0x34)
#define CEP_IN_XFRCNT (USBD_BASE + 0x38) /* control endpoint: writing n sends the n bytes filled */
#define DMA_CTRL_STS (USBD_BASE + 0x5C)  /* DMA: endpoint, direction, start (DMA_ bits) */
#define DMA_CNT (USBD_BASE + 0x60)       /* DMA: bytes to move */
#define EPA_IRQ_STAT (USBD_BASE + 0x68)
#define EPA_IRQ_ENB (USBD_BASE + 0x6C)
#define EPA_DATA_CNT (USBD_BASE + 0x70) /* bits 0-15: bytes in the endpoint's buffer */
#define EPA_RSP_SC (USBD_BASE + 0x74)   /* response control (EP_RSP_ bits) */
#define EPA_MPS (USBD_BASE + 0x78)      /* packet size */
#define EPA_CFG (USBD_BASE + 0x80)      /* EP_CFG_ bits */
#define EPA_START_ADDR (USBD_BASE + 0x84) /* the endpoint's buffer in the controller's RAM */
#define EPA_END_ADDR (USBD_BASE + 0x88)
#define EPB_IRQ_STAT (USBD_BASE + 0x90)
#define EPB_IRQ_ENB (USBD_BASE + 0x94)
#define EPB_DATA_CNT (USBD_BASE + 0x98) /* OUT: bits 0-15, bytes of the oldest packet received */
#define EPB_RSP_SC (USBD_BASE + 0x9C)
#define EPB_MPS (USBD_BASE + 0xA0)
#define EPB_CFG (USBD_BASE + 0xA8)
#define EPB_START_ADDR (USBD_BASE + 0xAC)
#define EPB_END_ADDR (USBD_BASE + 0xB0)
#define USB_DMA_ADDR (USBD_BASE + 0x700) /* DMA: memory address */

/* CEP_CTRL_STAT */
#define CEP_NAK_CLEAR 0x01u /* the data or status stage may go ahead */
#define CEP_SEND_STALL 0x02u
#define CEP_ZEROLEN 0x04u
#define CEP_FLUSH 0x08u

/* DMA_CTRL_STS: bits 0-3 the controller endpoint (1 = A, 2 = B) */
#define DMA_EP_MASK 0x0Fu
#define DMA_RD 0x10u /* memory to endpoint (to the host) */
#define DMA_EN 0x20u /* start; reads 1 until the DMA is over */

/* EPx_RSP_SC */
#define EP_BUFF_FLUSH 0x01u /* empties the buffer and stops the endpoint's DMA; reads 0 */
#define EP_TOGGLE 0x08u     /* data toggle back to DATA0; reads 0 */
#define EP_HALT 0x10u       /* the endpoint answers with a stall */
#define EP_PK_END 0x40u     /* the buffer's last, short packet may go; reads 0 once it went */

/* EPx_IRQ_STAT / EPx_IRQ_ENB */
#define EP_TX_PK 0x08u /* a packet went to the host */
#define EP_RX_PK 0x10u /* a packet came from the host */

/* EPx_CFG: bit 0 valid, bits 1-2 type, bit 3 IN, bits 4-7 the USB endpoint number */
#define EP_CFG_VALID 0x01u
#define EP_CFG_BULK 0x02u
#define EP_CFG_IN 0x08u

/* ---- Records ------------------------------------------------------------------ */

/* The setup packet of the control request being handled. */
typedef struct {
  UINT8 bmRequestType;
  UINT8 bRequest;
  UINT16 wValue;
  UINT16 wIndex;
  UINT16 wLength;
} USB_CMD_T;

typedef VOID (*PFN_USBD_CALLBACK)(VOID);
/* An endpoint event: the endpoint's interrupt enables and the status bits
   that fired. */
typedef VOID (*PFN_USBD_EP_CALLBACK)(UINT32 u32IntEn, UINT32 u32IntStatus);
/* The application's answer to "go on?" in a class's service loop: non-zero
   runs the loop again. */
typedef INT (*PFN_USBD_EXIT_CALLBACK)(VOID);

#define USBD_STRING_COUNT 4

typedef struct {
  /* Descriptors, bytes as sent, and their lengths. The other-speed
     configurations go out as descriptor type 7: the first while at high
     speed, the second while at full speed. */
  const UINT8 *pu8DevDescriptor;
  UINT32 u32DevDescriptorLen;
  const UINT8 *pu8QualDescriptor;
  UINT32 u32QualDescriptorLen;
  const UINT8 *pu8HSConfDescriptor;
  UINT32 u32HSConfDescriptorLen;
  const UINT8 *pu8FSConfDescriptor;
  UINT32 u32FSConfDescriptorLen;
  const UINT8 *pu8HOSConfDescriptor;
  UINT32 u32HOSConfDescriptorLen;
  const UINT8 *pu8FOSConfDescriptor;
  UINT32 u32FOSConfDescriptorLen;
  const UINT8 *pu8StringDescriptor[USBD_STRING_COUNT];
  UINT32 u32StringDescriptorLen[USBD_STRING_COUNT];

  /* The USB endpoint number of the controller's endpoints A to D; -1: unused. */
  INT32 i32EPA_Num;
  INT32 i32EPB_Num;
  INT32 i32EPC_Num;
  INT32 i32EPD_Num;

  /* The class's hooks, called from the core's interrupt handler. */
  PFN_USBD_CALLBACK pfnHighSpeedInit; /* after a bus reset at high speed: set up the endpoints */
  PFN_USBD_CALLBACK pfnFullSpeedInit; /* likewise at full speed */
  PFN_USBD_EP_CALLBACK pfnEPACallBack;
  PFN_USBD_EP_CALLBACK pfnEPBCallBack;
  PFN_USBD_EP_CALLBACK pfnEPCCallBack;
  PFN_USBD_EP_CALLBACK pfnEPDCallBack;
  PFN_USBD_CALLBACK pfnClassDataINCallBack;  /* a class request with data to the host */
  PFN_USBD_CALLBACK pfnClassDataOUTCallBack; /* a class request without data or with data from the host */
  PFN_USBD_CALLBACK pfnReset;                /* a bus reset */
  PFN_USBD_CALLBACK pfnDMACompletion;        /* a DMA ended */

  UINT32 usbdMaxPacketSize;     /* bulk packet size at the present speed (set by the class) */
  volatile UINT32 _usbd_DMA_Flag; /* set by the core when a DMA ends */
  volatile UINT32 USBModeFlag;    /* non-zero while connected and configured */
  /* The USB endpoint number of the bulk endpoint the class halted (0:
     none); the core sets 0 when the host clears that halt. */
  volatile INT32 _usbd_haltep;
} USBD_INFO_T;

extern USBD_INFO_T usbdInfo;
extern USB_CMD_T _usb_cmd_pkt;
/* Endpoints whose halt a CLEAR_FEATURE does not lift (bit n: USB endpoint
   n), until the class clears the bit and the halt itself (a class reset). */
extern volatile UINT32 usb_halt_ep;

/* ---- Calls -------------------------------------------------------------------- */

/* Starts the controller and its interrupt handler and shows the device on
   the bus: a host sees it once the cable is in. Call it after the class has
   installed itself into usbdInfo. */
VOID usbdInit(VOID);
/* Takes the device off the bus and stops the controller. */
VOID usbdDeinit(VOID);

K5T40_EXTERN_C_END

#endif /* K5T40_USB_DEVICE_H */
