#include "distribution/actor_queue.h"

#include <thread>

namespace zorvik {

namespace {
thread_local const ActorQueue* runningQueue = nullptr;
}

ActorQueue::ActorQueue() : queue_(std::make_unique<SerialQueue>()) {}

ActorQueue::~ActorQueue() {
    if (runningQueue == this) std::thread([queue = std::move(queue_)] {}).detach();
}

void ActorQueue::post(Task task) {
    queue_->post([this, task = std::move(task)] {
        runningQueue = this;
        task();
        runningQueue = nullptr;  // `this` may be gone by now; only the marker is reset
    });
}

}  // namespace zorvik
