// CVcomPort over a pseudo-terminal pair: the test holds the master side as
// the board, the port opens the slave. Time-outs are real poll deadlines,
// kept to tens of milliseconds; no test asserts how long a call took.
#include "vcom_port.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <numeric>

#include "fake_ui_services.h"
#include "termios_serial_port.h"
#include "updatepmp.h"
#include "vcom_transfers.h"

namespace writer {
namespace {

constexpr uint32_t kShortMs = 30;

class PtyPair {
 public:
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) slave_ = ::ptsname(master_);
  }
  ~PtyPair() { CloseMaster(); }
  const std::string& slave() const { return slave_; }
  void Send(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the port sent, up to n bytes, waiting at most a second for them.
  std::vector<uint8_t> Receive(size_t n) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < n) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) break;
      uint8_t chunk[512];
      ssize_t r = ::read(master_, chunk, std::min(sizeof chunk, n - bytes.size()));
      if (r <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + r);
    }
    return bytes;
  }
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

class VcomPortTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty_.slave().empty());
    ASSERT_EQ(port_.Open(pty_.slave(), 2048, 2048), 0u);
  }

  PtyPair pty_;
  pc::FakeUiServices ui_;
  pc::device::FakeFlashMethod method_;
  CVcomPort port_{&ui_, nullptr, &method_};
};

TEST_F(VcomPortTest, EveryByteValuePassesBothWays) {
  std::vector<uint8_t> all(256);
  std::iota(all.begin(), all.end(), 0);

  pty_.Send(all);
  std::vector<uint8_t> got(256);
  uint32_t done = 0;
  ASSERT_EQ(port_.Read(got.data(), 256, done, kInfinite), 0u);
  EXPECT_EQ(done, 256u);
  EXPECT_EQ(got, all);

  ASSERT_EQ(port_.Write(all.data(), 256, done, kInfinite), 0u);
  EXPECT_EQ(done, 256u);
  EXPECT_EQ(pty_.Receive(256), all);

  ASSERT_EQ(port_.WriteString("ab\r\n", done, kInfinite), 0u);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(pty_.Receive(4), (std::vector<uint8_t>{'a', 'b', '\r', '\n'}));
}

TEST_F(VcomPortTest, SilentPeerTimesOutWhenTheWaitEndsFirst) {
  uint8_t buffer[4];
  uint32_t done = 9;
  // The port's own time-out equal to the wait: the wait wins.
  ASSERT_EQ(port_.SetTimeouts(1, kShortMs), 0u);
  EXPECT_EQ(port_.Read(buffer, 4, done, kShortMs), kErrorTimeout);
  EXPECT_EQ(port_.LastError(), kErrorTimeout);
  EXPECT_EQ(done, 0u);

  // Without a port time-out the wait alone ends it, even with some bytes in.
  ASSERT_EQ(port_.SetTimeouts(1, 0), 0u);
  pty_.Send({1, 2});
  EXPECT_EQ(port_.Read(buffer, 4, done, kShortMs), kErrorTimeout);
  EXPECT_EQ(done, 0u);
  pty_.Send({3});
  EXPECT_EQ(port_.WaitEvent(1000), 0u);  // the port is still usable afterwards
}

TEST_F(VcomPortTest, PortTimeOutEndsAReadWithTheBytesThatCame) {
  ASSERT_EQ(port_.SetTimeouts(1, kShortMs), 0u);
  pty_.Send({0xAA, 0x00, 0x55});
  uint8_t buffer[8] = {};
  uint32_t done = 0;
  EXPECT_EQ(port_.Read(buffer, 8, done, kInfinite), 0u);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(buffer[0], 0xAA);
  EXPECT_EQ(buffer[2], 0x55);

  // Nothing at all: still a completed read, of no bytes.
  EXPECT_EQ(port_.Read(buffer, 8, done, kInfinite), 0u);
  EXPECT_EQ(done, 0u);
}

TEST_F(VcomPortTest, ModeZeroReadsReturnAtOnceAndWaitEventSeesReceivedBytes) {
  ASSERT_EQ(port_.SetTimeouts(0, 0), 0u);
  uint8_t buffer[4];
  uint32_t done = 7;
  EXPECT_EQ(port_.Read(buffer, 4, done, kShortMs), 0u);
  EXPECT_EQ(done, 0u);

  EXPECT_EQ(port_.WaitEvent(kShortMs), kErrorTimeout);
  pty_.Send({0x42});
  ASSERT_EQ(port_.WaitEvent(1000), 0u);
  EXPECT_EQ(port_.EventMask(), kEvRxChar);
  EXPECT_EQ(port_.Read(buffer, 4, done, kShortMs), 0u);
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(buffer[0], 0x42);
}

TEST_F(VcomPortTest, OpenOnAnOpenPortFailsAndLeavesItWorking) {
  EXPECT_EQ(port_.Open(pty_.slave(), 2048, 2048), kErrorAlreadyInitialized);
  EXPECT_EQ(port_.Open("/dev/none-such-port", 2048, 2048), kErrorAlreadyInitialized);
  EXPECT_TRUE(port_.IsOpen());
  uint32_t done = 0;
  const uint8_t byte = 0x7E;
  EXPECT_EQ(port_.Write(&byte, 1, done, kInfinite), 0u);
  EXPECT_EQ(pty_.Receive(1), (std::vector<uint8_t>{0x7E}));
}

TEST_F(VcomPortTest, OpenSetsTheDefaultsAndSettingsReadBack) {
  EXPECT_EQ(port_.GetBaudRate(), 9600);
  EXPECT_EQ(port_.GetByteSize(), 8);
  EXPECT_EQ(port_.GetParity(), 0);
  EXPECT_EQ(port_.GetStopBits(), 0);
  EXPECT_EQ(port_.GetHandshaking(), 0);
  EXPECT_EQ(port_.GetMask(), 0xC1u);

  for (int mode : {1, 2, 0}) {
    ASSERT_EQ(port_.SetHandshaking(mode), 0u);
    EXPECT_EQ(port_.GetHandshaking(), mode);
  }
  EXPECT_EQ(port_.SetHandshaking(3), kErrorInvalidArgument);
  EXPECT_EQ(port_.SetTimeouts(2, 10), kErrorInvalidArgument);

  ASSERT_EQ(port_.SetEventChar('\n', true), 0u);
  EXPECT_EQ(port_.GetEventChar(), '\n');
  EXPECT_EQ(port_.GetMask(), 0xC1u | kEvRxFlag);

  // Last, as a pseudo-terminal drops parity and refuses it once it is the
  // only change left.
  ASSERT_EQ(port_.SetState(115200, 7, 2, 2), 0u);
  EXPECT_EQ(port_.GetBaudRate(), 115200);
  EXPECT_EQ(port_.GetByteSize(), 7);
  EXPECT_EQ(port_.GetParity(), 2);
  EXPECT_EQ(port_.GetStopBits(), 2);
  EXPECT_EQ(port_.SetState(12345, 8, 0, 0), static_cast<uint32_t>(EINVAL));
  EXPECT_EQ(port_.GetBaudRate(), 115200);
}

TEST_F(VcomPortTest, CallsOnAClosedPortFailWithInvalidHandle) {
  ASSERT_EQ(port_.Close(), 0u);
  uint8_t buffer[4] = {};
  uint32_t done = 5;
  const uint32_t results[] = {port_.Close(),
                              port_.SetState(9600, 8, 0, 0),
                              port_.SetEventChar('x', false),
                              port_.SetMask(1),
                              port_.WaitEvent(kShortMs),
                              port_.SetHandshaking(0),
                              port_.SetTimeouts(1, 10),
                              port_.Write(buffer, 4, done, kShortMs),
                              port_.Read(buffer, 4, done, kShortMs),
                              port_.WriteString("x", done, kShortMs)};
  for (uint32_t result : results) EXPECT_EQ(result, kErrorInvalidHandle);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(port_.GetBaudRate(), -1);
  EXPECT_EQ(port_.GetByteSize(), -1);
  EXPECT_EQ(port_.GetParity(), -1);
  EXPECT_EQ(port_.GetStopBits(), -1);
  EXPECT_EQ(port_.GetHandshaking(), -1);
  EXPECT_EQ(port_.GetMask(), 0u);
  EXPECT_EQ(port_.GetEventChar(), 0);
  EXPECT_EQ(port_.LastError(), kErrorInvalidHandle);
  EXPECT_EQ(port_.ChooseMethod(kTargetNandImage), 0);
  EXPECT_EQ(port_.LastError(), kErrorInvalidHandle);
  EXPECT_TRUE(method_.requests.empty());

  // Opened again, it works again.
  ASSERT_EQ(port_.Open(pty_.slave(), 2048, 2048), 0u);
  EXPECT_EQ(port_.GetBaudRate(), 9600);
}

TEST_F(VcomPortTest, PeerGoneIsTheSystemsError) {
  pty_.CloseMaster();
  uint8_t buffer[4];
  uint32_t done = 0;
  EXPECT_EQ(port_.Read(buffer, 4, done, kShortMs), static_cast<uint32_t>(EIO));
}

TEST_F(VcomPortTest, ChooseMethodReturnsTheSecondByteOfTheMatchingReply) {
  method_.answers.push_back({0, {0x83, 0x05}});  // a late answer to an earlier request
  method_.answers.push_back({0, {0x84, 0x02}});
  EXPECT_EQ(port_.ChooseMethod(kTargetNandRom), 0x02);
  EXPECT_EQ(port_.LastError(), 0u);
  ASSERT_EQ(method_.requests.size(), 2u);
  EXPECT_EQ(method_.requests[0], (std::array<uint8_t, 2>{0xB0, 0x84}));
  EXPECT_TRUE(ui_.MessageBoxes().empty());
}

TEST_F(VcomPortTest, ChooseMethodFailuresShowTheMessageAndKeepAnError) {
  method_.answers.push_back({EPIPE, {}});
  EXPECT_EQ(port_.ChooseMethod(kTargetRawNor), 0);
  EXPECT_EQ(port_.LastError(), static_cast<uint32_t>(EPIPE));

  for (int i = 0; i < 100; ++i) method_.answers.push_back({0, {0x80, 0x09}});  // never the method asked for
  EXPECT_EQ(port_.ChooseMethod(kTargetRawNor), 0);
  EXPECT_EQ(port_.LastError(), kErrorTimeout);
  EXPECT_LT(method_.requests.size(), 100u);

  CVcomPort plain(&ui_);  // a serial driver without the request
  PtyPair other;
  ASSERT_EQ(plain.Open(other.slave(), 2048, 2048), 0u);
  EXPECT_EQ(plain.ChooseMethod(kTargetSdram), 0);
  EXPECT_EQ(plain.LastError(), static_cast<uint32_t>(ENOTTY));

  ASSERT_EQ(ui_.MessageBoxes().size(), 3u);
  for (const auto& box : ui_.MessageBoxes()) {
    EXPECT_EQ(box.text, "ChooseMethod - Unable to set flash method");
    EXPECT_EQ(box.caption, "Brantwick");
  }
}

// A termios port whose line settings fail as scripted.
class FailingPort : public pc::device::TermiosSerialPort {
 public:
  std::vector<int> set_state_errors;  // per SetState call, in order
  int SetState(const pc::device::SerialState& state) override {
    if (calls_ < set_state_errors.size() && set_state_errors[calls_++]) return set_state_errors[calls_ - 1];
    return TermiosSerialPort::SetState(state);
  }

 private:
  size_t calls_ = 0;
};

TEST(VcomPortOpenTest, FirstSetUpFailureIsReportedAndThePortClosed) {
  PtyPair pty;
  auto failing = std::make_unique<FailingPort>();
  failing->set_state_errors = {EIO, EINVAL};  // line settings, then handshaking
  CVcomPort port(nullptr, std::move(failing));
  EXPECT_EQ(port.Open(pty.slave(), 2048, 2048), static_cast<uint32_t>(EIO));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Open(pty.slave(), 2048, 2048), 0u);  // nothing left half open

  CVcomPort missing;
  EXPECT_EQ(missing.Open("/dev/none-such-port", 2048, 2048), static_cast<uint32_t>(ENOENT));
  EXPECT_FALSE(missing.IsOpen());
}

// An image table over the port: the count the board sends is bounded before
// it sizes the read (one 64 KB transfer's worth of records); a table that
// comes short, or no count, is told apart.
TEST_F(VcomPortTest, ImageTableCountIsBoundedBeforeItSizesTheRead) {
  ASSERT_EQ(port_.SetTimeouts(1, kShortMs), 0u);
  std::vector<NORBOOT_NAND_HEAD> table;
  NORBOOT_NAND_HEAD record;
  record.number = 7;
  auto two = record.ToBytes(true);
  two.insert(two.end(), two.begin(), two.end());

  pty_.Send({2, 0, 0, 0});
  pty_.Send(two);
  EXPECT_EQ(ReadImageTableVcom(port_, table), VcomTableRead::kOk);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1].number, 7u);

  pty_.Send({0xFF, 0xFF, 0xFF, 0x7F});
  pty_.Send(two);
  EXPECT_EQ(ReadImageTableVcom(port_, table), VcomTableRead::kShortTable);
  EXPECT_TRUE(table.empty());

  pty_.Send({0xFF, 0xFF, 0xFF, 0xFF});  // -1: no table
  EXPECT_EQ(ReadImageTableVcom(port_, table), VcomTableRead::kOk);
  EXPECT_TRUE(table.empty());
  pty_.Send({1, 0});
  EXPECT_EQ(ReadImageTableVcom(port_, table), VcomTableRead::kNoCount);
}

}  // namespace
}  // namespace writer
