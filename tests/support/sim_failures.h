// Collects the misuses the simulated chip reports while it is alive, in place
// of failing the test: for tests that provoke them on purpose.
#pragma once

#include <string>
#include <vector>

#include "sim/failure.h"

class SimFailures {
 public:
  SimFailures() {
    previous_ = sim::set_failure_handler([this](const std::string& message) { messages_.push_back(message); });
  }
  ~SimFailures() { sim::set_failure_handler(previous_); }
  SimFailures(const SimFailures&) = delete;
  SimFailures& operator=(const SimFailures&) = delete;

  const std::vector<std::string>& messages() const { return messages_; }

 private:
  std::vector<std::string> messages_;
  sim::FailureHandler previous_;
};
