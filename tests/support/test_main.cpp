// main() of every test program: the simulated chip starts each test from its
// power-on state, and a misuse it detects fails the running test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/sim.h"

namespace {

class PowerOnEachTest : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { sim::reset(); }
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
