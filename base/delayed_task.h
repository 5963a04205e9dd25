#pragma once

#include "base/dispatch.h"

namespace zorvik {

// Runs `task` on the shared timer thread once `seconds` have passed on the monotonic clock. The
// task should only post work to its owner's queue: every delayed task of the process shares the
// one thread. Nothing blocks the caller's queue while the time passes.
void runAfter(double seconds, Task task);

}  // namespace zorvik
