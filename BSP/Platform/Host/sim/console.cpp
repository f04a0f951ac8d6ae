/*
 * Appends console output to one string that tests copy or take, with a lock around every access so
 * that each write stays whole when several threads print.
 */
#include "sim/console.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace sim::console {
namespace {

std::mutex g_lock;
std::string g_text;
bool g_echo = std::getenv("K5T40_CONSOLE_ECHO") != nullptr;

}  // namespace

void write(std::string_view text) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_text.append(text);
  if (g_echo) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

std::string text() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_text;
}

std::string take() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::string taken;
  // Swapping empties the buffer under the same lock, so no text written in between is lost.
  taken.swap(g_text);
  return taken;
}

void clear() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_text.clear();
}

void set_echo(bool on) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_echo = on;
}

}  // namespace sim::console
