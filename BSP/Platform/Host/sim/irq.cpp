/*
 * Keeps a record for each interrupt source and decides which handler the simulated CPU runs next.
 * set_line records levels and latches edges but runs nothing; deliver takes asserted sources by
 * priority until none is left. enable and set_cpu_enabled call deliver themselves, so handlers may
 * run inside those calls. Source 0 does not exist, which lets next_to_take use 0 for nothing to
 * take.
 */
#include "sim/irq.h"

#include <array>
#include <string>

#include "sim/failure.h"
#include "syslib.h"

namespace sim::irq {
namespace {

struct Source {
  Handler handler = nullptr;
  unsigned level = IRQ_LEVEL_7;
  unsigned type = HIGH_LEVEL_SENSITIVE;
  bool enabled = false;
  bool line = false;
  bool latched = false;  // an edge seen on an edge-triggered source
  std::uint64_t deliveries = 0;
};

std::array<Source, kSources> g_sources;
bool g_cpu_enabled = true;
bool g_in_handler = false;
unsigned g_storm_limit = kDefaultStormLimit;

bool valid(unsigned source, const char* what) {
  if (source >= 1 && source < kSources) return true;
  fail(std::string(what) + ": interrupt source " + std::to_string(source) + " does not exist");
  return false;
}

bool is_edge(unsigned type) { return type == NEGATIVE_EDGE_TRIGGER || type == POSITIVE_EDGE_TRIGGER; }

// Lines start low, so a source switched to low-level sensitive is asserted at once until its
// device raises the line.
bool asserted(const Source& s) {
  switch (s.type) {
    case LOW_LEVEL_SENSITIVE:
      return !s.line;
    case HIGH_LEVEL_SENSITIVE:
      return s.line;
    default:
      return s.latched;
  }
}

// The most urgent source that is unmasked and asserted, or 0.
unsigned next_to_take() {
  unsigned best = 0;
  for (unsigned i = 1; i < kSources; ++i) {
    const Source& s = g_sources[i];
    // The strict comparison keeps the lower number on a tie: with sources 5 and 9 both at level 3,
    // 5 is taken first.
    if (s.enabled && asserted(s) && (best == 0 || s.level < g_sources[best].level)) best = i;
  }
  return best;
}

}  // namespace

void set_line(unsigned source, bool high) {
  if (!valid(source, "set_line")) return;
  Source& s = g_sources[source];
  bool rising = !s.line && high;
  bool falling = s.line && !high;
  s.line = high;
  // The latch is a single flag, so several edges before a delivery lead to one handler call.
  if ((s.type == POSITIVE_EDGE_TRIGGER && rising) || (s.type == NEGATIVE_EDGE_TRIGGER && falling)) s.latched = true;
}

void raise(unsigned source) { set_line(source, true); }
void lower(unsigned source) { set_line(source, false); }

// No delivery happens between the two steps, so a high-level sensitive source has nothing pending
// afterwards; only edge modes remember the pulse.
void pulse(unsigned source) {
  set_line(source, true);
  set_line(source, false);
}

void deliver() {
  if (!g_cpu_enabled || g_in_handler) return;
  // Counts each source within this one call and is not reset when another source is taken in
  // between.
  std::array<unsigned, kSources> streak{};
  while (unsigned source = next_to_take()) {
    Source& s = g_sources[source];
    // Cleared before the handler runs, so an edge that arrives during it latches again and is
    // taken on a later pass.
    if (is_edge(s.type)) s.latched = false;
    if (s.handler == nullptr) {
      fail("interrupt source " + std::to_string(source) + " is unmasked and asserted but has no handler");
      // Masked because the failure handler may return; the source would otherwise be picked again
      // and the loop would not end.
      s.enabled = false;
      continue;
    }
    if (++streak[source] > g_storm_limit) {
      fail("interrupt storm: source " + std::to_string(source) + " taken " + std::to_string(g_storm_limit) +
           " times in a row; its handler does not clear it");
      s.enabled = false;
      continue;
    }
    ++s.deliveries;
    // The CPU enters the handler with interrupts off and returns to the mask
    // it had, whatever the handler did with it.
    bool cpu_before = g_cpu_enabled;
    g_cpu_enabled = false;
    // Makes a nested deliver return at once, even if the handler unmasks the CPU; whatever became
    // pending is taken by this loop afterwards.
    g_in_handler = true;
    s.handler();
    g_in_handler = false;
    g_cpu_enabled = cpu_before;
  }
}

bool line(unsigned source) { return valid(source, "line") && g_sources[source].line; }
bool pending(unsigned source) { return valid(source, "pending") && asserted(g_sources[source]); }
bool enabled(unsigned source) { return valid(source, "enabled") && g_sources[source].enabled; }
bool cpu_enabled() { return g_cpu_enabled; }
bool in_handler() { return g_in_handler; }
unsigned type(unsigned source) { return valid(source, "type") ? g_sources[source].type : 0; }
unsigned level(unsigned source) { return valid(source, "level") ? g_sources[source].level : 0; }
Handler handler(unsigned source) { return valid(source, "handler") ? g_sources[source].handler : nullptr; }
std::uint64_t deliveries(unsigned source) { return valid(source, "deliveries") ? g_sources[source].deliveries : 0; }

// A limit of 0 becomes 1, since with 0 the first take would already count as a storm.
void set_storm_limit(unsigned limit) { g_storm_limit = limit ? limit : 1; }

// Leaves the mask and any latched edge alone. A null result means either that no handler was
// installed before or that an argument was refused.
Handler install(unsigned level, unsigned source, Handler handler) {
  if (!valid(source, "sysInstallISR")) return nullptr;
  if (level > IRQ_LEVEL_7) {
    fail("sysInstallISR: priority level " + std::to_string(level) + " does not exist");
    return nullptr;
  }
  Source& s = g_sources[source];
  Handler previous = s.handler;
  s.handler = handler;
  s.level = level;
  return previous;
}

void set_type(unsigned source, unsigned type) {
  if (!valid(source, "sysSetInterruptType")) return;
  if (type > POSITIVE_EDGE_TRIGGER) {
    fail("sysSetInterruptType: trigger type " + std::to_string(type) + " does not exist");
    return;
  }
  g_sources[source].type = type;
  // An edge caught under the old mode must not fire under the new one.
  g_sources[source].latched = false;
}

void enable(unsigned source) {
  if (!valid(source, "sysEnableInterrupt")) return;
  g_sources[source].enabled = true;
  deliver();
}

// Edges still latch while the source is masked and are delivered once it is enabled again.
void disable(unsigned source) {
  if (valid(source, "sysDisableInterrupt")) g_sources[source].enabled = false;
}

void set_cpu_enabled(bool on) {
  g_cpu_enabled = on;
  deliver();
}

void reset() {
  g_sources = {};
  g_cpu_enabled = true;
  g_in_handler = false;
  g_storm_limit = kDefaultStormLimit;
}

}  // namespace sim::irq

extern "C" BOOL simCpuIrqEnabled(void) { return sim::irq::cpu_enabled() ? TRUE : FALSE; }
