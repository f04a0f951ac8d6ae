/*
 * USB host core: the records and calls a USB host class driver uses.
 *
 * The core lies outside this package (on the host its stand-in runs a
 * simulated bus, see BSP/Platform/Host/usb_host.cpp). A class driver
 * registers a USB_DRIVER_T whose id table names the interfaces it wants; the
 * core offers each matching interface of a configured device to its probe
 * and calls its disconnect when the device goes. Transfers are URBs: filled
 * by the driver, submitted, and ended by the core, which sets 'status' and
 * 'actual_length' and then calls 'complete'.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_USB_HOST_H
#define K5T40_USB_HOST_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

/* ---- Status values of URBs and results of the calls --------------------- */

#define USB_ST_INPROGRESS (-115) /* the URB is queued or moving */
#define USB_ST_TIMEOUT (-110)    /* no answer within the wait */
#define USB_ST_STALL (-32)       /* the endpoint answered with a stall */
#define USB_ST_REMOVED (-2)      /* the device is gone or the URB was unlinked */
#define USB_ST_NOMEM (-12)       /* out of memory */
#define USB_ST_INVALID (-22)     /* a request the core cannot take */

/* ---- Pipes ----------------------------------------------------------------
 * A pipe word: low-speed flag << 26 | address << 8 | endpoint << 15 | 0x80
 * for IN | transfer type in bits 30-31. */

#define USB_PIPE_INTERRUPT 0x40000000u
#define USB_PIPE_CONTROL 0x80000000u
#define USB_PIPE_BULK 0xC0000000u
#define USB_PIPE_TYPE_MASK 0xC0000000u
#define USB_PIPE_DIR_IN 0x80u

#define USB_PIPE_OF(dev, ep) \
  (((UINT32)(dev)->slow << 26) | ((UINT32)(dev)->devnum << 8) | (((UINT32)(ep) & 0x0Fu) << 15))
#define USB_PIPE_CONTROL_OUT(dev, ep) (USB_PIPE_CONTROL | USB_PIPE_OF(dev, ep))
#define USB_PIPE_CONTROL_IN(dev, ep) (USB_PIPE_CONTROL | USB_PIPE_OF(dev, ep) | USB_PIPE_DIR_IN)
#define USB_PIPE_BULK_OUT(dev, ep) (USB_PIPE_BULK | USB_PIPE_OF(dev, ep))
#define USB_PIPE_BULK_IN(dev, ep) (USB_PIPE_BULK | USB_PIPE_OF(dev, ep) | USB_PIPE_DIR_IN)
#define USB_PIPE_INT_IN(dev, ep) (USB_PIPE_INTERRUPT | USB_PIPE_OF(dev, ep) | USB_PIPE_DIR_IN)

#define USB_PIPE_ENDPOINT(pipe) (((pipe) >> 15) & 0x0Fu)
#define USB_PIPE_DEVNUM(pipe) (((pipe) >> 8) & 0x7Fu)
#define USB_PIPE_IS_IN(pipe) (((pipe) & USB_PIPE_DIR_IN) != 0)
#define USB_PIPE_TYPE(pipe) ((pipe) & USB_PIPE_TYPE_MASK)

/* Transfer flag the mass-storage driver sets on its bulk URBs: the URB may
   queue behind others of its endpoint. The stand-in runs every URB of an
   endpoint in order anyway. */
#define USB_QUEUE_BULK 0x0008u

/* ---- Standard requests ---------------------------------------------------- */

#define USB_REQ_GET_STATUS 0x00
#define USB_REQ_CLEAR_FEATURE 0x01
#define USB_REQ_SET_FEATURE 0x03
#define USB_REQ_SET_ADDRESS 0x05
#define USB_REQ_GET_DESCRIPTOR 0x06
#define USB_REQ_SET_CONFIGURATION 0x09

#define USB_RECIP_ENDPOINT 0x02
#define USB_FEATURE_ENDPOINT_HALT 0x00

#define USB_DT_DEVICE 0x01
#define USB_DT_CONFIG 0x02
#define USB_DT_STRING 0x03
#define USB_DT_INTERFACE 0x04
#define USB_DT_ENDPOINT 0x05

#define USB_ENDPOINT_XFER_MASK 0x03
#define USB_ENDPOINT_XFER_CONTROL 0
#define USB_ENDPOINT_XFER_ISOC 1
#define USB_ENDPOINT_XFER_BULK 2
#define USB_ENDPOINT_XFER_INT 3

/* ---- Descriptors as the core keeps them ------------------------------------ */

typedef struct {
  UINT8 bLength;
  UINT8 bDescriptorType;
  UINT16 bcdUSB;
  UINT8 bDeviceClass;
  UINT8 bDeviceSubClass;
  UINT8 bDeviceProtocol;
  UINT8 bMaxPacketSize0;
  UINT16 idVendor;
  UINT16 idProduct;
  UINT16 bcdDevice;
  UINT8 iManufacturer;
  UINT8 iProduct;
  UINT8 iSerialNumber;
  UINT8 bNumConfigurations;
} USB_DEV_DESC_T;

typedef struct {
  UINT8 bLength;
  UINT8 bDescriptorType;
  UINT8 bEndpointAddress; /* bit 7 set: IN */
  UINT8 bmAttributes;     /* bits 0-1: transfer type */
  UINT16 wMaxPacketSize;
  UINT8 bInterval;
} USB_EP_DESC_T;

/* One alternate setting of an interface with its endpoints. */
typedef struct {
  UINT8 bLength;
  UINT8 bDescriptorType;
  UINT8 bInterfaceNumber;
  UINT8 bAlternateSetting;
  UINT8 bNumEndpoints;
  UINT8 bInterfaceClass;
  UINT8 bInterfaceSubClass;
  UINT8 bInterfaceProtocol;
  UINT8 iInterface;
  USB_EP_DESC_T *endpoint;
} USB_IF_DESC_T;

struct USB_DRIVER_T;

/* An interface: its alternate settings, the active one, and the driver that
   took it with the driver's record. */
typedef struct {
  USB_IF_DESC_T *altsetting;
  INT act_altsetting;
  INT num_altsetting;
  struct USB_DRIVER_T *driver;
  VOID *private_data;
} USB_IF_T;

typedef struct {
  UINT8 bLength;
  UINT8 bDescriptorType;
  UINT16 wTotalLength;
  UINT8 bNumInterfaces;
  UINT8 bConfigurationValue;
  UINT8 iConfiguration;
  UINT8 bmAttributes;
  UINT8 MaxPower;
  USB_IF_T *interface;
} USB_CONFIG_DESC_T;

/* A device on the bus. toggle[] and halted[] hold one bit per endpoint,
   index 0 for IN endpoints and 1 for OUT endpoints. */
typedef struct USB_DEV_T {
  INT devnum; /* address, 1..127 */
  INT slow;   /* 1: low speed */
  UINT32 toggle[2];
  UINT32 halted[2];
  INT epmaxpacketin[16];
  INT epmaxpacketout[16];
  USB_DEV_DESC_T descriptor;
  USB_CONFIG_DESC_T *actconfig;
  VOID *hcpriv; /* the core's own */
} USB_DEV_T;

/* ---- URBs ------------------------------------------------------------------ */

struct URB_T;
typedef VOID (*USB_COMPLETE_T)(struct URB_T *urb);

typedef struct URB_T {
  USB_DEV_T *dev;
  UINT32 pipe;
  INT status;
  UINT32 transfer_flags;
  VOID *transfer_buffer;
  INT transfer_buffer_length;
  INT actual_length;
  UINT8 *setup_packet; /* control URBs: 8 bytes */
  INT start_frame;
  INT interval; /* interrupt URBs: polling period in frames (1 ms) */
  INT error_count;
  VOID *context;
  USB_COMPLETE_T complete;
  VOID *hcpriv; /* the core's own */
} URB_T;

/* ---- Drivers ---------------------------------------------------------------- */

#define USB_ID_MATCH_VENDOR 0x0001
#define USB_ID_MATCH_PRODUCT 0x0002
#define USB_ID_MATCH_DEV_LO 0x0004
#define USB_ID_MATCH_DEV_HI 0x0008
#define USB_ID_MATCH_DEV_CLASS 0x0010
#define USB_ID_MATCH_DEV_SUBCLASS 0x0020
#define USB_ID_MATCH_DEV_PROTOCOL 0x0040
#define USB_ID_MATCH_INT_CLASS 0x0080
#define USB_ID_MATCH_INT_SUBCLASS 0x0100
#define USB_ID_MATCH_INT_PROTOCOL 0x0200

/* A row of a driver's id table; a row with match_flags 0 ends the table. */
typedef struct {
  UINT16 match_flags;
  UINT16 idVendor;
  UINT16 idProduct;
  UINT16 bcdDevice_lo;
  UINT16 bcdDevice_hi;
  UINT8 bDeviceClass;
  UINT8 bDeviceSubClass;
  UINT8 bDeviceProtocol;
  UINT8 bInterfaceClass;
  UINT8 bInterfaceSubClass;
  UINT8 bInterfaceProtocol;
  UINT32 driver_info;
} USB_DEV_ID_T;

typedef struct USB_DRIVER_T {
  const CHAR *name;
  /* Offered an interface that matched row 'id'; returns the driver's record
     for it, or null to refuse it. */
  VOID *(*probe)(USB_DEV_T *dev, UINT32 ifnum, const USB_DEV_ID_T *id);
  /* The device is gone; 'ptr' is what probe returned. */
  VOID (*disconnect)(USB_DEV_T *dev, VOID *ptr);
  INT (*ioctl)(USB_DEV_T *dev, UINT32 code, VOID *buf);
  const USB_DEV_ID_T *id_table;
  VOID *hcpriv; /* the core's own */
} USB_DRIVER_T;

/* ---- Calls -------------------------------------------------------------------- */

/* Registers a driver and offers it the interfaces no driver holds; negative
   on failure. Deregistering disconnects the driver from its interfaces. */
INT USB_RegisterDriver(USB_DRIVER_T *driver);
VOID USB_DeregisterDriver(USB_DRIVER_T *driver);

/* A zeroed URB, or null. 'iso_packets' must be 0 (no isochronous transfers). */
URB_T *USB_AllocateUrb(INT iso_packets);
VOID USB_FreeUrb(URB_T *urb);

/* 0 when queued: 'status' reads USB_ST_INPROGRESS until the URB ends, then
   'complete' runs with 'status' and 'actual_length' set. An interrupt URB
   stays queued after each completion and polls again until unlinked. */
INT USB_SubmitUrb(URB_T *urb);
/* Takes a queued URB back: it ends with USB_ST_REMOVED and 'complete' runs.
   0, or USB_ST_INVALID when the URB was not queued. */
INT USB_UnlinkUrb(URB_T *urb);

/* A blocking control transfer. 'timeout' in ticks (0: the core's default).
   Bytes transferred, or a negative status. */
INT USB_SendControlMessage(USB_DEV_T *dev, UINT32 pipe, UINT8 request, UINT8 requesttype, UINT16 value,
                           UINT16 index, VOID *data, UINT16 size, INT timeout);

/* Memory the controller can reach, aligned to 'boundary' bytes. */
VOID *USB_malloc(INT size, INT boundary);
VOID USB_free(VOID *p);

/* Reference counting of a device record: a driver that keeps the record
   takes a reference; the record goes when the last one is given back. */
VOID USB_IncreaseDeviceUser(USB_DEV_T *dev);
VOID USB_FreeDevice(USB_DEV_T *dev);

K5T40_EXTERN_C_END

#endif /* K5T40_USB_HOST_H */
