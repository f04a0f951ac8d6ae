// What tests may ask of the kernel stand-in's mutexes.
#pragma once

#include "rtos.h"

namespace sim::kernel {

// Mutexes created and not yet deleted.
int mutexes_alive();
// How often the calling thread holds 'mutex' (0 when it does not).
int depth_held_here(SemaphoreHandle_t mutex);
// Whether any thread holds 'mutex'.
bool held(SemaphoreHandle_t mutex);
// Threads blocked in an unbounded take of any mutex.
int tasks_waiting();

}  // namespace sim::kernel
