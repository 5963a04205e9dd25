#pragma once

#include <memory>

#include "base/dispatch.h"

namespace zorvik {

// The serial queue of one actor (the catalog repository, the downloader): its operations run on
// it one at a time, so the actor's state needs no lock. Work that waits (a transfer, a pause)
// posts its continuation back instead of blocking the queue.
class ActorQueue {
public:
    ActorQueue();
    // An actor may drop its last reference inside one of its own tasks; the queue's thread is
    // then joined from a short-lived thread instead of from itself.
    ~ActorQueue();
    ActorQueue(const ActorQueue&) = delete;
    ActorQueue& operator=(const ActorQueue&) = delete;

    void post(Task task);

private:
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace zorvik
