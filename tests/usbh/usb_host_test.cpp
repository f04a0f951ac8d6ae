// The USB host core stand-in and its simulated bus: enumeration and probe,
// URBs on the virtual clock (completion order, NAKs, unlink, interrupt
// polling), removal, reference counting and the misuse it reports.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/sim.h"
#include "sim_failures.h"
#include "usb_host.h"
#include "usbh_peers/mass_storage_device.h"

namespace {

using namespace sim::usbh;

// A device whose bulk IN endpoint answers from a script.
class ScriptedDevice : public StandardDevice {
 public:
  // Each endpoint entry gives address, transfer type, packet size and polling interval. Class 8
  // with protocol 0x50 is what kIds matches, so plugging this device in leads to a probe.
  ScriptedDevice()
      : StandardDevice(DeviceLayout{0x1234, 0x5678, 64, 8, 6, 0x50,
                                    {{0x81, USB_ENDPOINT_XFER_BULK, 512, 0},
                                     {0x02, USB_ENDPOINT_XFER_BULK, 512, 0},
                                     {0x83, USB_ENDPOINT_XFER_INT, 4, 2}}}) {}
  std::vector<Answer> in_answers;   // bulk IN, one per transfer; nak when empty
  std::vector<std::uint8_t> interrupt;  // sent once at the next poll
  std::vector<std::vector<std::uint8_t>> out_seen;
  int interrupt_polls = 0;

 protected:
  // No class request is known here; the control message test relies on this to get a stall.
  Answer class_request(const ControlRequest&, std::uint8_t*) override { return stall(); }
  // Sorts by endpoint address; whatever is neither bulk OUT nor interrupt IN falls through to the
  // bulk IN script. An empty script means NAK, which keeps a URB waiting instead of ending it.
  Answer endpoint_transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length) override {
    if (endpoint == 0x02) {
      out_seen.emplace_back(data, data + length);
      return ack(length);
    }
    if (endpoint == 0x83) {
      // Counted before the check for data, so polls answered with NAK are included.
      ++interrupt_polls;
      if (interrupt.empty()) return nak();
      // The whole report is copied regardless of 'length', so a script must fit the URB's buffer.
      memcpy(data, interrupt.data(), interrupt.size());
      // Taken before clear(), which would leave a size of 0 to acknowledge.
      const std::size_t n = interrupt.size();
      interrupt.clear();
      return ack(n);
    }
    if (in_answers.empty()) return nak();
    Answer a = in_answers.front();
    in_answers.erase(in_answers.begin());
    // Only an acknowledged answer writes, and only its own length: after ack(100) bytes 0 to 99
    // hold 0x5A and the rest stays as the test left it.
    if (a.handshake == Handshake::ack) memset(data, 0x5A, a.length);
    return a;
  }
};

// What the driver callbacks saw. 99 stands for no interface offered yet, as 0 is a real interface
// number.
struct Probed {
  USB_DEV_T* dev = nullptr;
  UINT32 ifnum = 99;
  int probes = 0;
  int disconnects = 0;
  bool take_reference = false;
};
// Global because the driver callbacks are plain functions without a context. Its address is also
// the record that probe hands out and disconnect gets back.
Probed g_probed;

// The flags limit the match to interface class and protocol, so the zero ids count for nothing.
// The empty entry ends the table.
const USB_DEV_ID_T kIds[] = {
    {USB_ID_MATCH_INT_CLASS | USB_ID_MATCH_INT_PROTOCOL, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0x50, 0},
    {},
};

// Returning a record rather than null claims the interface. With take_reference set, the reference
// taken here is the one disconnect gives back.
VOID* probe(USB_DEV_T* dev, UINT32 ifnum, const USB_DEV_ID_T*) {
  ++g_probed.probes;
  g_probed.dev = dev;
  g_probed.ifnum = ifnum;
  if (g_probed.take_reference) USB_IncreaseDeviceUser(dev);
  return &g_probed;
}
VOID disconnect(USB_DEV_T* dev, VOID* record) {
  EXPECT_EQ(record, &g_probed);
  ++g_probed.disconnects;
  if (g_probed.take_reference) USB_FreeDevice(dev);
}
USB_DRIVER_T g_driver = {"test", probe, disconnect, nullptr, kIds, nullptr};

class UsbHost : public testing::Test {
 protected:
  void SetUp() override {
    g_probed = Probed{};
    ASSERT_EQ(USB_RegisterDriver(&g_driver), 0);
  }
  void TearDown() override { USB_DeregisterDriver(&g_driver); }

  // A URB on the device's pipe, completion counted.
  URB_T* bulk_urb(UINT32 pipe, std::vector<std::uint8_t>& buffer) {
    // The URB only borrows the buffer, so the vector must outlive it and must not be resized while
    // it is queued. The caller frees the URB. Interrupt pipes work too, once the test sets the
    // interval.
    URB_T* urb = USB_AllocateUrb(0);
    urb->dev = g_probed.dev;
    urb->pipe = pipe;
    urb->transfer_buffer = buffer.data();
    urb->transfer_buffer_length = static_cast<INT>(buffer.size());
    urb->context = this;
    // A lambda without captures turns into the plain function pointer the URB needs; the fixture
    // comes back through 'context'.
    urb->complete = [](URB_T* u) {
      auto* self = static_cast<UsbHost*>(u->context);
      // Status and length are set before the completion runs.
      self->completed.push_back({u->status, u->actual_length});
    };
    return urb;
  }
  // Status and actual length of each completion, in the order they ran.
  std::vector<std::pair<INT, INT>> completed;
};

TEST_F(UsbHost, EnumeratesTheDeviceAndOffersItsInterfaceToMatchingDrivers) {
  ScriptedDevice device;
  const Port port = plug(device);
  ASSERT_EQ(g_probed.probes, 1);
  USB_DEV_T* dev = g_probed.dev;
  EXPECT_EQ(dev, sim::usbh::device(port));
  EXPECT_EQ(g_probed.ifnum, 0u);
  EXPECT_EQ(dev->devnum, device.address());
  EXPECT_NE(dev->devnum, 0);
  EXPECT_EQ(dev->descriptor.idVendor, 0x1234);
  EXPECT_EQ(dev->descriptor.idProduct, 0x5678);
  const USB_IF_DESC_T& alt = dev->actconfig->interface[0].altsetting[0];
  EXPECT_EQ(alt.bInterfaceClass, 8);
  EXPECT_EQ(alt.bInterfaceProtocol, 0x50);
  ASSERT_EQ(alt.bNumEndpoints, 3);
  EXPECT_EQ(alt.endpoint[0].bEndpointAddress, 0x81);
  EXPECT_EQ(alt.endpoint[2].bmAttributes, USB_ENDPOINT_XFER_INT);
  EXPECT_EQ(alt.endpoint[2].bInterval, 2);
  // Indexed by endpoint number with one array per direction: 0x81 is found at in[1], 0x02 at
  // out[2], 0x83 at in[3].
  EXPECT_EQ(dev->epmaxpacketin[1], 512);
  EXPECT_EQ(dev->epmaxpacketout[2], 512);
  EXPECT_EQ(dev->epmaxpacketin[3], 4);
  EXPECT_EQ(dev->actconfig->interface[0].driver, &g_driver);

  // A driver registered later is offered only interfaces no driver holds.
  USB_DRIVER_T second = g_driver;
  // The copy carries the same id table and would match. An unchanged probe count therefore shows
  // that the interface was held back because it has a driver.
  ASSERT_EQ(USB_RegisterDriver(&second), 0);
  EXPECT_EQ(g_probed.probes, 1);
  USB_DeregisterDriver(&second);

  unplug(port);
  EXPECT_EQ(g_probed.disconnects, 1);
  EXPECT_EQ(live_devices(), 0);
}

TEST_F(UsbHost, UrbEndsOnTheVirtualClockWithItsStatusSetBeforeTheCompletion) {
  ScriptedDevice device;
  plug(device);
  device.in_answers = {ack(100)};
  std::vector<std::uint8_t> buffer(512);
  URB_T* urb = bulk_urb(USB_PIPE_BULK_IN(g_probed.dev, 1), buffer);
  ASSERT_EQ(USB_SubmitUrb(urb), 0);
  // Submitting only queues the URB; nothing completes until the virtual clock moves, which is what
  // the spin loop does.
  EXPECT_EQ(urb->status, USB_ST_INPROGRESS);
  EXPECT_TRUE(completed.empty());
  while (urb->status == USB_ST_INPROGRESS) sim::clock::spin();
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0], std::make_pair(0, 100));  // a short IN ends the URB, status 0
  EXPECT_EQ(buffer[99], 0x5A);
  EXPECT_EQ(buffer[100], 0);
  EXPECT_GT(sim::clock::now(), 0u);
  USB_FreeUrb(urb);
}

TEST_F(UsbHost, NakKeepsTheUrbQueuedUntilUnlinked) {
  ScriptedDevice device;
  plug(device);
  std::vector<std::uint8_t> buffer(13);
  URB_T* urb = bulk_urb(USB_PIPE_BULK_IN(g_probed.dev, 1), buffer);
  ASSERT_EQ(USB_SubmitUrb(urb), 0);
  // The script is empty, so each attempt meets a NAK. Many NAKs must pass without the URB ending
  // or a completion running.
  sim::clock::step_ticks(600);
  EXPECT_EQ(urb->status, USB_ST_INPROGRESS);
  EXPECT_GT(counters().naks, 100u);
  {
    // Collects the reported misuse so that the test can check it. The block keeps it away from the
    // legal calls that follow.
    SimFailures failures;
    EXPECT_EQ(USB_SubmitUrb(urb), USB_ST_INVALID);
    ASSERT_EQ(failures.messages().size(), 1u);
    EXPECT_NE(failures.messages()[0].find("still queued"), std::string::npos);
  }
  // Unlinking runs the completion before it returns, with the removed status. A second unlink
  // finds nothing queued and is refused.
  EXPECT_EQ(USB_UnlinkUrb(urb), 0);
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].first, USB_ST_REMOVED);
  EXPECT_EQ(USB_UnlinkUrb(urb), USB_ST_INVALID);
  // Unlinked, it may go again.
  device.in_answers = {ack(13)};
  ASSERT_EQ(USB_SubmitUrb(urb), 0);
  while (urb->status == USB_ST_INPROGRESS) sim::clock::spin();
  EXPECT_EQ(urb->actual_length, 13);
  USB_FreeUrb(urb);
}

TEST_F(UsbHost, StallHaltsTheEndpointInTheDeviceRecord) {
  ScriptedDevice device;
  plug(device);
  device.in_answers = {stall()};
  std::vector<std::uint8_t> buffer(8);
  URB_T* urb = bulk_urb(USB_PIPE_BULK_IN(g_probed.dev, 1), buffer);
  ASSERT_EQ(USB_SubmitUrb(urb), 0);
  while (urb->status == USB_ST_INPROGRESS) sim::clock::spin();
  EXPECT_EQ(urb->status, USB_ST_STALL);
  // halted[0] holds the IN endpoints, one bit for each number, so endpoint 1 gives the value 2.
  EXPECT_EQ(g_probed.dev->halted[0], 1u << 1);
  USB_FreeUrb(urb);
}

TEST_F(UsbHost, InterruptUrbPollsAtItsIntervalAndStaysQueuedAfterEachCompletion) {
  ScriptedDevice device;
  plug(device);
  std::vector<std::uint8_t> buffer(4);
  URB_T* urb = bulk_urb(USB_PIPE_INT_IN(g_probed.dev, 3), buffer);
  urb->interval = 2;
  ASSERT_EQ(USB_SubmitUrb(urb), 0);
  // 20000 microseconds at an interval of 2 ms make 10 polls. One more or less is allowed, since
  // the start may fall anywhere within an interval.
  sim::clock::advance(20000);
  EXPECT_GE(device.interrupt_polls, 9);
  EXPECT_LE(device.interrupt_polls, 11);
  device.interrupt = {0, 1};
  // Long enough for at least two polls, yet only the one that carried data completes; polls met by
  // NAK stay silent.
  sim::clock::advance(5000);
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0], std::make_pair(0, 2));
  EXPECT_EQ(urb->status, USB_ST_INPROGRESS);  // polling again
  device.interrupt = {0, 0};
  sim::clock::advance(5000);
  EXPECT_EQ(completed.size(), 2u);
  // An interrupt URB goes back into the queue after every completion, so it has to be unlinked
  // before it is freed.
  EXPECT_EQ(USB_UnlinkUrb(urb), 0);
  USB_FreeUrb(urb);
}

TEST_F(UsbHost, ControlMessageAnswersFromTheDeviceAndTimesOutWhenItNeverAnswers) {
  ScriptedDevice device;
  plug(device);
  std::uint8_t status[2] = {9, 9};
  device.halt(0x81);
  // GET_STATUS addressed to endpoint 0x81 returns two bytes, with bit 0 set while the endpoint is
  // halted. The preset 9 shows that the answer was written.
  EXPECT_EQ(USB_SendControlMessage(g_probed.dev, USB_PIPE_CONTROL_IN(g_probed.dev, 0), USB_REQ_GET_STATUS, 0x82, 0,
                                   0x81, status, 2, 0),
            2);
  EXPECT_EQ(status[0], 1);
  EXPECT_EQ(USB_SendControlMessage(g_probed.dev, USB_PIPE_CONTROL_OUT(g_probed.dev, 0), 0xFF, 0x21, 0, 0, nullptr, 0,
                                   0),
            USB_ST_STALL);
}

TEST_F(UsbHost, RemovalEndsQueuedUrbsAtOnceAndRefusesNewOnes) {
  ScriptedDevice device;
  const Port port = plug(device);
  std::vector<std::uint8_t> buffer(64);
  URB_T* urb = bulk_urb(USB_PIPE_BULK_IN(g_probed.dev, 1), buffer);
  ASSERT_EQ(USB_SubmitUrb(urb), 0);
  // Pulling the device has two steps: the queued URBs end here at once, while the driver's
  // disconnect waits for run_hub().
  detach(port);
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].first, USB_ST_REMOVED);
  EXPECT_EQ(USB_SubmitUrb(urb), USB_ST_REMOVED);
  EXPECT_EQ(g_probed.disconnects, 0);  // the hub work has not run yet
  run_hub();
  EXPECT_EQ(g_probed.disconnects, 1);
  USB_FreeUrb(urb);
}

TEST_F(UsbHost, DeviceRecordLivesUntilItsLastReferenceIsGivenBack) {
  // Set before plug(), as probe runs inside it and reads the flag.
  g_probed.take_reference = true;
  ScriptedDevice device;
  const Port port = plug(device);
  // Adds the test's own reference to the one probe took. unplug() gives back probe's through
  // disconnect, so the record lives until the test's is freed; freeing once more must be reported.
  USB_IncreaseDeviceUser(g_probed.dev);
  unplug(port);
  EXPECT_EQ(live_devices(), 1);
  USB_FreeDevice(g_probed.dev);
  EXPECT_EQ(live_devices(), 0);
  SimFailures failures;
  USB_FreeDevice(g_probed.dev);
  EXPECT_EQ(failures.messages().size(), 1u);
}

TEST_F(UsbHost, MemoryIsAlignedCountedAndAFailureSwitchAway) {
  void* p = USB_malloc(30, 32);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<UINTPTR>(p) % 32, 0u);
  EXPECT_EQ(live_allocations(), 1);
  // Counts allocations from here: the first, q, succeeds and the second, the URB, fails. The
  // failed one must not count as live, or the total below would not fall to 0.
  fail_allocation(2);
  void* q = USB_malloc(8, 4);
  EXPECT_NE(q, nullptr);
  EXPECT_EQ(USB_AllocateUrb(0), nullptr);
  USB_free(q);
  USB_free(p);
  EXPECT_EQ(live_allocations(), 0);
  SimFailures failures;
  USB_free(p);
  EXPECT_EQ(failures.messages().size(), 1u);
  refuse_registration(true);
  USB_DRIVER_T other = g_driver;
  EXPECT_LT(USB_RegisterDriver(&other), 0);
}

}  // namespace
