// UmasCore: registration with the USB host core, the device-id table, probe
// and disconnect, and the list of device records.
//
// A record is released in one place, whatever ends it (a refused probe, a
// disconnect, the driver's removal): its disks go back to the FAT library,
// its URBs are unlinked before they are freed, and each block is freed once.

#include <stdlib.h>
#include <string.h>

#include "syslib.h"
#include "umas_internal.h"

namespace {

// The rows match on the three interface fields alone, so vendor, product and device class can stay
// zero in them.
constexpr UINT16 kMatchInterface = USB_ID_MATCH_INT_CLASS | USB_ID_MATCH_INT_SUBCLASS | USB_ID_MATCH_INT_PROTOCOL;
constexpr UINT8 kMassStorageClass = 8;
// Counts the real rows of both tables. Each table has one zero row more, which ends it.
constexpr int kIdRows = 18;
constexpr UINT32 kIrqBufferSize = 4;  // room for what the interrupt URB may bring

constexpr USB_DEV_ID_T row(UINT8 subclass, UINT8 protocol) {
  return USB_DEV_ID_T{kMatchInterface, 0, 0, 0, 0, 0, 0, 0, kMassStorageClass, subclass, protocol, 0};
}

// The subclass lands in useProtocol and the interface protocol in useTransport. With no names, no
// init function and no flags, new_record falls back to "Unknown" and skips the init call.
constexpr UMAS_UUDEV_T uurow(UINT8 subclass, UINT8 protocol) {
  return UMAS_UUDEV_T{nullptr, nullptr, subclass, protocol, nullptr, 0};
}

// Subclasses 1-6 with transport CBI, then CB, then Bulk-only.
const USB_DEV_ID_T _UmasDeviceIDs[kIdRows + 1] = {
    row(1, 1),    row(2, 1),    row(3, 1),    row(4, 1),    row(5, 1),    row(6, 1),    row(1, 0),
    row(2, 0),    row(3, 0),    row(4, 0),    row(5, 0),    row(6, 0),    row(1, 0x50), row(2, 0x50),
    row(3, 0x50), row(4, 0x50), row(5, 0x50), row(6, 0x50), USB_DEV_ID_T{},
};

// Runs parallel to _UmasDeviceIDs: storage_probe takes the index of the matched id row and reads
// the same index here. Index 12, for example, is subclass 1 with protocol 0x50 in both tables, so
// a row added or moved in one must be added or moved in the other.
const UMAS_UUDEV_T _UmasUUDevList[kIdRows + 1] = {
    uurow(1, 1),    uurow(2, 1),    uurow(3, 1),    uurow(4, 1),    uurow(5, 1),    uurow(6, 1),    uurow(1, 0),
    uurow(2, 0),    uurow(3, 0),    uurow(4, 0),    uurow(5, 0),    uurow(6, 0),    uurow(1, 0x50), uurow(2, 0x50),
    uurow(3, 0x50), uurow(4, 0x50), uurow(5, 0x50), uurow(6, 0x50), UMAS_UUDEV_T{},
};

USB_DRIVER_T _UsbMassStorageDriver = {"UMAS", storage_probe, storage_disconnect, nullptr, _UmasDeviceIDs, nullptr};

// Head of the singly linked list of records. new_record puts a finished record in front and
// release_record takes it out.
UMAS_DATA_T* _UmasDeviceList;
// There is one slot for each event, so a later registration replaces the earlier one. Null means
// nobody is told.
UMAS_CALLBACK_T pfnMsConnectTable;
UMAS_CALLBACK_T pfnMsDisconnectTable;

struct Transport {
  UINT8 protocol;
  const CHAR* name;
  UMAS_TRANSPORT_T transport;
  UMAS_RESET_T reset;
};

constexpr Transport kTransports[] = {
    {UMAS_PR_CBI, "Control/Bulk/Interrupt", UMAS_CbiTransport, UMAS_CbReset},
    {UMAS_PR_CB, "Control/Bulk", UMAS_CbTransport, UMAS_CbReset},
    {UMAS_PR_BULK, "Bulk-only", UMAS_BulkTransport, UMAS_BulkReset},
};

// one_lun marks command sets that are driven as a single unit: new_record then sets max_lun to 0,
// whatever the transport step had put there.
struct CommandSet {
  UINT8 subclass;
  const CHAR* name;
  UMAS_PROTOCOL_T handler;
  bool one_lun;
};

constexpr CommandSet kCommandSets[] = {
    {UMAS_SC_RBC, "Reduced Block Commands (RBC)", UMAS_TransparentScsiCommand, false},
    {UMAS_SC_8020, "8020i", UMAS_AtapiCommand, true},
    {UMAS_SC_QIC, "QIC-157", UMAS_Qic157Command, true},
    {UMAS_SC_UFI, "Uniform Floppy Interface (UFI)", UMAS_UfiCommand, false},
    {UMAS_SC_8070, "8070i", UMAS_AtapiCommand, true},
    {UMAS_SC_SCSI, "Transparent SCSI", UMAS_TransparentScsiCommand, false},
};

// Null for a protocol without a row, which makes new_record refuse the device.
const Transport* transport_of(UINT8 protocol) {
  for (const Transport& t : kTransports)
    if (t.protocol == protocol) return &t;
  return nullptr;
}

const CommandSet* command_set_of(UINT8 subclass) {
  for (const CommandSet& c : kCommandSets)
    if (c.subclass == subclass) return &c;
  return nullptr;
}

// Walks the links rather than the records, so the head and a middle record come out the same way.
// A record that is not listed changes nothing, which new_record relies on when it gives up before
// linking.
VOID unlink_from_list(UMAS_DATA_T* umas) {
  for (UMAS_DATA_T** p = &_UmasDeviceList; *p != nullptr; p = &(*p)->next) {
    if (*p == umas) {
      *p = umas->next;
      return;
    }
  }
}

// Gives a LUN's disk back. The running library frees the record as it takes
// the disk back, also when it fails to write back what it still held for
// the disk (a stick pulled with data in the caches) and says so: the record
// is never freed here after that. A library closed first has let the disk
// go already, touches nothing and leaves the record here.
VOID release_disk(PDISK_T* disk) {
  if (disk != nullptr && fsPhysicalDiskDisconnected(disk) == FAT_ERR_NOT_INITIALIZED) free(disk);
}

// The URB may still be submitted, so it is unlinked before it is freed. A failed unlink is only
// reported, and the URB is freed all the same.
VOID release_urb(URB_T* urb, const CHAR* what, bool disconnecting) {
  if (urb == nullptr) return;
  if (disconnecting) sysprintf("%s", what);
  const INT result = USB_UnlinkUrb(urb);
  if (disconnecting) sysprintf("storage_disconnect -- usb_unlink_urb() returned %d\n", result);
  USB_FreeUrb(urb);
}

// Everything a record holds, released once: the disks of its LUNs, its
// URBs, its device reference, its blocks and itself. Only a disconnect says
// so on the console.
VOID release_record(UMAS_DATA_T* umas, bool disconnecting = false) {
  // Works on a half-built record too, since new_record clears it first and fields not yet reached
  // are null. Leaving the list comes first, so a walk from the head no longer finds a record that
  // is being taken apart.
  unlink_from_list(umas);
  for (UMAS_DRIVE_T* drive = umas->drive_list; drive != nullptr;) {
    UMAS_DRIVE_T* next = drive->next;
    // The library may still write back data it holds for this disk, and that write runs through
    // umas_disk_write and this drive. So the disk goes back before the drive is freed, and before
    // the URBs, the device reference and the command block below are gone.
    release_disk(drive->client);
    free(drive);
    drive = next;
  }
  umas->drive_list = nullptr;
  release_urb(umas->irq_urb, "storage_disconnect -- releasing irq URB\n", disconnecting);
  umas->irq_urb = nullptr;
  release_urb(umas->current_urb, "storage_disconnect -- releasing main URB\n", disconnecting);
  umas->current_urb = nullptr;
  if (umas->pusb_dev != nullptr) USB_FreeDevice(umas->pusb_dev);
  umas->pusb_dev = nullptr;
  // The data buffer hangs on the command block, so it has to go first.
  if (umas->srb != nullptr) {
    USB_free(umas->srb->request_buff);
    USB_free(umas->srb);
  }
  USB_free(umas->irqbuf);
  USB_free(umas);
}

// GUID of a device: vendor and product, then the serial text read as hex.
VOID make_guid(UINT32* guid, const USB_DEV_T* dev, const CHAR* serial) {
  // Vendor 0x1234 with product 0x5678 gives 0x12345678.
  guid[0] = (UINT32)dev->descriptor.idVendor << 16 | dev->descriptor.idProduct;
  // Each hex digit shifts the number up by four bits and other characters are skipped: "1A-2f"
  // gives 0x1A2F, so guid[1] is 0 and guid[2] is 0x1A2F. Past 16 significant digits the earliest
  // ones are shifted out.
  UINT64 number = 0;
  for (const CHAR* p = serial; *p != 0; ++p) {
    CHAR c = *p;
    if (c >= 'a' && c <= 'z') c = (CHAR)(c - 'a' + 'A');
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) continue;
    number = number << 4 | (UINT64)digit;
  }
  guid[1] = (UINT32)(number >> 32);
  guid[2] = (UINT32)number;
}

// Needs pusb_dev and ep_int set. Returns 0 with the URB submitted, 1 when memory is short and 2
// when the submit fails. After a failure irq_urb is null, so release_record does not free it
// again, while a buffer already obtained stays with the record.
INT usb_stor_allocate_irq(UMAS_DATA_T* umas) {
  sysprintf("Allocating IRQ for CBI transport\n");
  umas->irq_urb = USB_AllocateUrb(0);
  if (umas->irq_urb == nullptr) {
    sysprintf("couldn't allocate interrupt URB");
    return 1;
  }
  if (umas->irqbuf == nullptr) umas->irqbuf = (UINT8*)USB_malloc(kIrqBufferSize, 4);
  if (umas->irqbuf == nullptr) {
    USB_FreeUrb(umas->irq_urb);
    umas->irq_urb = nullptr;
    return 1;
  }
  memset(umas->irqbuf, 0, kIrqBufferSize);
  // The low four bits of the address are the endpoint number; bit 7 is the direction.
  const UINT32 endpoint = umas->ep_int->bEndpointAddress & 0x0F;
  INT max_packet = umas->pusb_dev->epmaxpacketin[endpoint];
  // The transfer must not outgrow irqbuf: an endpoint with 64-byte packets is still asked for only
  // 4 bytes.
  if (max_packet > (INT)kIrqBufferSize) max_packet = (INT)kIrqBufferSize;
  URB_T* urb = umas->irq_urb;
  urb->dev = umas->pusb_dev;
  urb->pipe = USB_PIPE_INT_IN(umas->pusb_dev, endpoint);
  urb->transfer_buffer = umas->irqbuf;
  urb->transfer_buffer_length = max_packet;
  urb->interval = umas->ep_int->bInterval;
  urb->start_frame = -1;
  urb->complete = UMAS_CbiIrq;
  urb->context = umas;
  // Set before the submit, because UMAS_CbiIrq may run as soon as the URB is on its way.
  umas->ip_wanted = 1;
  if (USB_SubmitUrb(urb) != 0) {
    USB_FreeUrb(urb);
    umas->irq_urb = nullptr;
    return 2;
  }
  return 0;
}

// The endpoints of the interface's active setting.
VOID find_endpoints(const USB_IF_DESC_T* alt, USB_EP_DESC_T** in, USB_EP_DESC_T** out, USB_EP_DESC_T** irq) {
  *in = *out = *irq = nullptr;
  // When a kind occurs twice the last endpoint wins, and a missing kind stays null for
  // storage_probe to check. Interrupt endpoints are taken without looking at their direction.
  for (int i = 0; i < alt->bNumEndpoints; ++i) {
    USB_EP_DESC_T* ep = &alt->endpoint[i];
    const int type = ep->bmAttributes & USB_ENDPOINT_XFER_MASK;
    if (type == USB_ENDPOINT_XFER_BULK) {
      if (ep->bEndpointAddress & 0x80)
        *in = ep;
      else
        *out = ep;
    } else if (type == USB_ENDPOINT_XFER_INT) {
      *irq = ep;
    }
  }
}

// A new record for a device seen for the first time; null (and the device
// released) when it cannot be had or the device cannot be driven.
UMAS_DATA_T* new_record(USB_DEV_T* dev, UINT32 ifnum, const UMAS_UUDEV_T* unusual, const USB_EP_DESC_T* in,
                        const USB_EP_DESC_T* out, USB_EP_DESC_T* irq, const UINT32* guid) {
  // Takes over the caller's device reference. Until the record holds it, a failure gives it back
  // directly; after that release_record does.
  UMAS_DATA_T* umas = (UMAS_DATA_T*)USB_malloc(sizeof(UMAS_DATA_T), 4);
  if (umas == nullptr) {
    sysprintf("Out of memory\n");
    USB_FreeDevice(dev);
    return nullptr;
  }
  memset(umas, 0, sizeof *umas);
  umas->pusb_dev = dev;
  umas->srb = (SCSI_CMD_T*)USB_malloc(sizeof(SCSI_CMD_T), 4);
  umas->current_urb = USB_AllocateUrb(0);
  if (umas->srb == nullptr || umas->current_urb == nullptr) {
    sysprintf("Out of memory\n");
    // The command block has not been cleared yet, so its buffer pointer holds garbage that
    // release_record would otherwise free.
    if (umas->srb != nullptr) umas->srb->request_buff = nullptr;
    release_record(umas);
    return nullptr;
  }
  memset(umas->srb, 0, sizeof *umas->srb);
  umas->subclass = unusual->useProtocol;
  umas->protocol = unusual->useTransport;
  umas->flags = unusual->flags;
  umas->unusual_dev = unusual;
  umas->ifnum = (UINT8)ifnum;
  umas->ep_in = (UINT8)(in->bEndpointAddress & 0x0F);
  umas->ep_out = (UINT8)(out->bEndpointAddress & 0x0F);
  umas->ep_int = irq;
  strcpy(umas->vendor, unusual->vendorName != nullptr ? unusual->vendorName : "Unknown");
  strcpy(umas->product, unusual->productName != nullptr ? unusual->productName : "Unknown");
  strcpy(umas->serial, "None");
  memcpy(umas->guid, guid, sizeof umas->guid);

  const Transport* transport = transport_of(umas->protocol);
  if (transport == nullptr) {
    release_record(umas);
    return nullptr;
  }
  umas->transport_name = transport->name;
  umas->transport = transport->transport;
  umas->transport_reset = transport->reset;
  // max_lun is the highest LUN number, not a count: UMAS_InitUmasDevice runs from it down to 0, so
  // 0 means one unit. The single-LUN flag and the command set can only lower it afterwards.
  if (umas->protocol == UMAS_PR_BULK) {
    umas->max_lun = (UINT8)UMAS_BulkMaxLun(umas);
    sysprintf("Bulk max logical unit number: %d\n", umas->max_lun);
  } else {
    umas->max_lun = kHighestLun;
  }
  sysprintf("Mass storage transport: %s\n", umas->transport_name);
  if (umas->flags & UMAS_FL_SINGLE_LUN) umas->max_lun = 0;

  const CommandSet* set = command_set_of(umas->subclass);
  if (set == nullptr) {
    release_record(umas);
    return nullptr;
  }
  umas->protocol_name = set->name;
  umas->proto_handler = set->handler;
  if (set->one_lun) umas->max_lun = 0;
  sysprintf("Mass storage protocol: %s\n", umas->protocol_name);

  // Only CBI uses the interrupt URB. It is started after the transport and command set are
  // settled, so a device refused for those never has one in flight.
  if (umas->protocol == UMAS_PR_CBI && usb_stor_allocate_irq(umas) != 0) {
    release_record(umas);
    return nullptr;
  }
  if (unusual->initFunction != nullptr) unusual->initFunction(umas);
  // Linked only once nothing here can fail any more, so the list does not hold half-built records.
  umas->next = _UmasDeviceList;
  _UmasDeviceList = umas;
  return umas;
}

// A known device back again: it gets its device, endpoints and URBs anew.
UMAS_DATA_T* take_back(UMAS_DATA_T* umas, USB_DEV_T* dev, UINT32 ifnum, const USB_EP_DESC_T* in,
                       const USB_EP_DESC_T* out, USB_EP_DESC_T* irq) {
  sysprintf("Found existing GUID %08x%08x%08x\n", (unsigned)umas->guid[0], (unsigned)umas->guid[1],
            (unsigned)umas->guid[2]);
  umas->ifnum = (UINT8)ifnum;
  umas->pusb_dev = dev;
  umas->ep_in = (UINT8)(in->bEndpointAddress & 0x0F);
  umas->ep_out = (UINT8)(out->bEndpointAddress & 0x0F);
  umas->ep_int = irq;
  // A CBI record gets a fresh interrupt URB, while the main URB is allocated only if it is
  // missing.
  bool ok = umas->protocol != UMAS_PR_CBI || usb_stor_allocate_irq(umas) == 0;
  if (ok && umas->current_urb == nullptr) umas->current_urb = USB_AllocateUrb(0);
  if (!ok || umas->current_urb == nullptr) {
    // Frees the whole record, its list entry and the new device reference, so the caller must not
    // touch it or walk on from it.
    release_record(umas);
    return nullptr;
  }
  return umas;
}

}  // namespace

extern "C" {

VOID umass_register_connect(UMAS_CALLBACK_T callback) { pfnMsConnectTable = callback; }
VOID umass_register_disconnect(UMAS_CALLBACK_T callback) { pfnMsDisconnectTable = callback; }

// The list and the disk driver are made ready before registering, since storage_probe uses both
// and may be called from then on. Returns -1 when the driver cannot be registered.
INT UMAS_InitUmasCore(VOID) {
  _UmasDeviceList = nullptr;
  UMAS_InitUsbDiskDriver();
  if (USB_RegisterDriver(&_UsbMassStorageDriver) < 0) return -1;
  sysprintf("USB Mass Storage support registered.\n");
  return 0;
}

VOID UMAS_RemoveUmasCore(VOID) {
  // The core disconnects the driver from its devices; any record still
  // listed after that is released here the same way.
  USB_DeregisterDriver(&_UsbMassStorageDriver);
  // release_record unlinks the head on each pass, which is what ends this loop.
  while (_UmasDeviceList != nullptr) {
    UMAS_DATA_T* umas = _UmasDeviceList;
    if (umas->extra != nullptr) {
      sysprintf("-- calling extra_destructor()\n");
      // The destructor may release what the block refers to but not the block itself, which is
      // freed just below.
      if (umas->extra_destructor != nullptr) umas->extra_destructor(umas->extra);
      sysprintf("-- freeing the data structure\n");
      free(umas->extra);
      umas->extra = nullptr;
    }
    release_record(umas);
  }
}

// Gives LUNs that have no disk yet, such as a reader slot that was empty at probe time, another
// chance to come up.
VOID UMAS_ScanAllDevice(VOID) {
  for (UMAS_DATA_T* umas = _UmasDeviceList; umas != nullptr; umas = umas->next) UMAS_ScanDeviceLun(umas);
}

// Returns the record, which storage_disconnect expects back as its pointer, or null when the
// device is refused.
VOID* storage_probe(USB_DEV_T* dev, UINT32 ifnum, const USB_DEV_ID_T* id) {
  USB_IF_T* iface = &dev->actconfig->interface[ifnum];
  const USB_IF_DESC_T* alt = &iface->altsetting[iface->act_altsetting];
  // A pointer difference, so id must point into _UmasDeviceIDs itself and not at a copy of a row.
  const int id_index = (int)(id - _UmasDeviceIDs);
  sysprintf("act_altsettting is %d\n", iface->act_altsetting);
  sysprintf("id_index calculated to be: %d\n", id_index);
  sysprintf("Array length appears to be: %d\n", kIdRows + 1);
  // Index 18 is the closing zero row and is refused too.
  if (id_index < 0 || id_index >= kIdRows) return nullptr;
  const UMAS_UUDEV_T* unusual = &_UmasUUDevList[id_index];
  if (unusual->vendorName != nullptr) sysprintf("Vendor: %s\n", unusual->vendorName);
  if (unusual->productName != nullptr) sysprintf("Product: %s\n", unusual->productName);
  sysprintf("USB Mass Storage device detected\n");

  USB_EP_DESC_T *in, *out, *irq;
  find_endpoints(alt, &in, &out, &irq);
  sysprintf("Endpoints: In: 0x%x Out: 0x%x Int: 0x%x (Period %d)\n", in ? in->bEndpointAddress : 0,
            out ? out->bEndpointAddress : 0, irq ? irq->bEndpointAddress : 0, irq ? irq->bInterval : 0);
  // Bulk in and out are needed by every transport, the interrupt endpoint only by CBI.
  if (in == nullptr || out == nullptr || (unusual->useTransport == UMAS_PR_CBI && irq == nullptr)) {
    sysprintf("Endpoint sanity check failed! Rejecting dev.\n");
    return nullptr;
  }

  // Taken after the refusals above, which return without giving anything back. From here each
  // failure path releases the reference.
  USB_IncreaseDeviceUser(dev);
  UINT32 guid[3];
  make_guid(guid, dev, "0");  // no serial string is read

  UMAS_DATA_T* umas = nullptr;
  for (UMAS_DATA_T* known = _UmasDeviceList; known != nullptr; known = known->next) {
    // With the fixed serial text, two sticks of the same model get equal GUIDs. Asking for a
    // record without a device keeps the second stick from taking over the record of the first
    // while that is in use.
    if (known->pusb_dev == nullptr && memcmp(known->guid, guid, sizeof guid) == 0) {
      umas = take_back(known, dev, ifnum, in, out, irq);
      if (umas == nullptr) return nullptr;
      break;
    }
  }
  if (umas == nullptr) {
    sysprintf("New GUID %08x%08x%08x\n", (unsigned)guid[0], (unsigned)guid[1], (unsigned)guid[2]);
    umas = new_record(dev, ifnum, unusual, in, out, irq, guid);
    if (umas == nullptr) return nullptr;
  }

  sysprintf("WARNING: USB Mass Storage data integrity not assured\n");
  sysprintf("USB Mass Storage device found at %d\n", dev->devnum);
  // Fails only when the data buffer cannot be had. A LUN that does not become ready is no failure:
  // the record stays and UMAS_ScanAllDevice can bring the unit up later.
  if (UMAS_InitUmasDevice(umas) != 0) {
    release_record(umas);
    return nullptr;
  }
  if (pfnMsConnectTable != nullptr) pfnMsConnectTable(umas);
  return umas;
}

VOID storage_disconnect(USB_DEV_T* dev, VOID* ptr) {
  (void)dev;
  sysprintf("storage_disconnect called\n");
  UMAS_DATA_T* umas = (UMAS_DATA_T*)ptr;
  if (umas == nullptr) {
    sysprintf("storage_disconnect -- device was not in use\n");
    return;
  }
  // Called while the record is still whole, so the callback can read it; it must not keep the
  // pointer, as the record is freed next.
  if (pfnMsDisconnectTable != nullptr) pfnMsDisconnectTable(umas);
  release_record(umas, true);
}

}  // extern "C"
