// How the simulated chip reports a misuse it detects (an interrupt storm, an
// unaligned register access, a wait that never ends): one handler, which the
// test support turns into a test failure. The default prints and aborts.
#pragma once

#include <functional>
#include <string>

namespace sim {

using FailureHandler = std::function<void(const std::string& message)>;

// Installs the handler and returns the previous one.
FailureHandler set_failure_handler(FailureHandler handler);

// Reports a misuse through the handler.
void fail(const std::string& message);

}  // namespace sim
