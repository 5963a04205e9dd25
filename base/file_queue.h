#pragma once

#include "base/dispatch.h"

namespace zorvik {

// The file queue: one thread that takes the main thread's file work (reads of the kernel's
// accounting files, writes flushed to disk) in the order it was posted, so a later write of a
// file never lands before an earlier one. Such work takes from a millisecond to tens of
// milliseconds, which the main thread cannot spare while it presents frames; a task hands its
// result back with dispatchMain, where results then arrive in the same order.
void dispatchFileWork(Task task);
// Blocks until every file task posted so far, and any it posted, has finished. A program calls
// it before it exits, so the last write it asked for is on disk (the queue is never torn down,
// so nothing else waits for it). Never from the file queue.
void drainFileWork();

}  // namespace zorvik
