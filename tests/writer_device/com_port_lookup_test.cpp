// The board's COM port among the ports of the driver's class, and the whole
// search over a fake sysfs folder.
#include "com_port_lookup.h"

#include <gtest/gtest.h>

#include "fake_sysfs.h"
#include "temp_dir.h"

namespace writer {
namespace {

using pc::device::ComPortRecord;
using pc::device::FixedDeviceSource;

// A lone ":" passes once colons are allowed, so the check looks at which characters occur and does
// not require a digit. Empty text is refused all the same.
TEST(ComPortLookupTest, NumericText) {
  struct Case {
    const char* text;
    bool allow_colon, expected;
  };
  const Case cases[] = {{"", false, false},    {"0", false, true},  {"123", false, true}, {"12a", false, false},
                        {"1:2", false, false}, {"1:2", true, true}, {":", true, true},    {" 1", false, false}};
  for (const auto& c : cases) EXPECT_EQ(IsNumericText(c.text, c.allow_colon), c.expected) << c.text;
}

TEST(ComPortLookupTest, OnlyComAndDigitsOfTheClassAreListed) {
  FixedDeviceSource source;
  // The tree is optional: it has to be filled before its members are set, and the reset near the
  // end stands for a source that has none.
  source.tree.emplace();
  source.tree->device_classes = {"Ports", kBoardPortClass};
  auto port = [](const char* cls, const char* name, const char* desc) {
    return ComPortRecord{cls, name, desc, std::string("/dev/") + name};
  };
  // Only "com12" and "COM7" survive: the prefix is matched in either case, digits must follow it
  // directly to the end, and 99999999999 does not fit a 32-bit int.
  source.tree->ports = {port(kBoardPortClass, "COM", "bare"),
                        port(kBoardPortClass, "COM4x", "letters"),
                        port(kBoardPortClass, "COM 5", "blank"),
                        port(kBoardPortClass, "LPT1", "printer"),
                        port("Ports", "COM1", "other class"),
                        port(kBoardPortClass, "com12", "lower case"),
                        port(kBoardPortClass, "COM99999999999", "too big"),
                        port(kBoardPortClass, "COM7", "seven")};
  // The 42 is a leftover that must be gone afterwards. The three lists run in parallel and keep
  // the source's order, so 12 stays ahead of 7.
  std::vector<int> ports{42};
  std::vector<std::string> names, paths;
  ASSERT_TRUE(EnumerateComPorts(source, ports, names, paths));
  EXPECT_EQ(ports, (std::vector<int>{12, 7}));
  EXPECT_EQ(names, (std::vector<std::string>{"lower case", "seven"}));
  EXPECT_EQ(paths, (std::vector<std::string>{"/dev/com12", "/dev/COM7"}));

  // The port records still carry the board's class, but the class itself is no longer registered.
  // That alone makes the call fail, and the ports found before are cleared.
  source.tree->device_classes = {"Ports"};
  EXPECT_FALSE(EnumerateComPorts(source, ports, names, paths));
  EXPECT_TRUE(ports.empty());
  source.tree.reset();
  EXPECT_FALSE(EnumerateComPorts(source, ports, names, paths));
}

TEST(ComPortLookupTest, FindsTheBoardsPortByItsDescription) {
  FixedDeviceSource source;
  source.tree.emplace();
  source.tree->device_classes = {kBoardPortClass};
  // COM5 and COM6 both match, and the earlier one wins; COM5's unusual capitals do not rule it
  // out.
  source.tree->ports = {{kBoardPortClass, "COM3", "Other MCU Ports", "/dev/ttyACM3"},
                        {kBoardPortClass, "COM5", "HALVERN arm 926-based mcu ports", "/dev/ttyACM5"},
                        {kBoardPortClass, "COM6", kBoardPortDescription, "/dev/ttyACM6"}};
  pc::TraceConsole console;
  std::string path, status;
  ASSERT_TRUE(FindBoardComPort(source, console, path, status));
  EXPECT_EQ(status, " COM5 Connected");
  EXPECT_EQ(path, "/dev/ttyACM5");

  // Only COM3 with its foreign description remains. Path is emptied first because the successful
  // search above filled it.
  source.tree->ports.resize(1);
  path = status = "";
  EXPECT_FALSE(FindBoardComPort(source, console, path, status));
  EXPECT_EQ(path, "");
}

TEST(ComPortLookupTest, FindsTheBoardsPortInASysfsFolder) {
  TempDir dir;
  FakeSysfs sysfs(dir.path());
  auto modem = sysfs.UsbDevice("1-1", "1234", "5678", "", "Modem");
  sysfs.AcmPort(modem, 0, "Modem Ports");
  // The 4 given here comes back both in the device path and as the COM number.
  sysfs.AcmPort(sysfs.UsbDevice("1-2", "0416", "5593", "A1", "Writer"), 4, kBoardPortDescription);

  pc::device::SysfsDeviceSource source(dir.path());
  pc::TraceConsole console;
  std::string path, status;
  ASSERT_TRUE(FindBoardComPort(source, console, path, status));
  EXPECT_EQ(path, "/dev/ttyACM4");
  EXPECT_EQ(status, " COM4 Connected");
}

}  // namespace
}  // namespace writer
