/*
 * Hands a misuse message to one replaceable handler kept under a mutex, or prints it to stderr and
 * aborts when none is installed.
 */
#include "sim/failure.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace sim {
namespace {

std::mutex g_lock;
FailureHandler g_handler;

}  // namespace

FailureHandler set_failure_handler(FailureHandler handler) {
  std::lock_guard<std::mutex> guard(g_lock);
  FailureHandler previous = std::move(g_handler);
  g_handler = std::move(handler);
  return previous;
}

void fail(const std::string& message) {
  FailureHandler handler;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Copied so the handler runs unlocked and may install another.
    handler = g_handler;
  }
  if (handler) {
    handler(message);
    return;
  }
  std::fprintf(stderr, "sim: %s\n", message.c_str());
  std::abort();
}

}  // namespace sim
