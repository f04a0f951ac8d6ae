// main() of every test program: the simulated chip starts each test from its
// power-on state, a misuse it detects fails the running test, and a test
// stuck in a wait that never ends is stopped by the watchdog.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/sim.h"

namespace {

// The virtual time a test's waits may spin through before the watchdog takes
// it for stuck: a few of ours spin through tens of seconds, and a wait that
// never ends reaches this in well under a minute under qemu-arm. A test that
// waits longer sets its own.
constexpr sim::clock::Micros kTestWaitLimit = 10ull * 60 * 1000 * 1000;  // ten virtual minutes

class PowerOnEachTest : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    sim::reset();
    sim::clock::set_watchdog(kTestWaitLimit);
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  // Death tests fork without re-executing: under qemu-arm the program
  // cannot be started again as a host process.
  GTEST_FLAG_SET(death_test_style, "fast");
  sim::set_failure_handler([](const std::string& message) { ADD_FAILURE() << "simulated chip: " << message; });
  testing::UnitTest::GetInstance()->listeners().Append(new PowerOnEachTest);
  return RUN_ALL_TESTS();
}
