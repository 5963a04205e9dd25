#include "base/file_queue.h"

namespace zorvik {

namespace {

SerialQueue& fileQueue() {
    // Never destroyed, like the main queue: a task may still post here while statics are
    // destroyed, and the libraries its work used (the random source of temporary names) keep
    // per-thread state that must not outlive their own clean-up. A program drains before it
    // exits; a write cut short by the exit leaves the old file whole.
    static SerialQueue* const queue = new SerialQueue;
    return *queue;
}

}  // namespace

void dispatchFileWork(Task task) { fileQueue().post(std::move(task)); }

void drainFileWork() { fileQueue().drain(); }

}  // namespace zorvik
