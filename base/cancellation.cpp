/*
 * Keeps the flag, the next handler id and the handlers in one State behind a shared pointer, so
 * every copy of a token reads and changes the same state under one mutex. cancel() empties the
 * handler map under the lock and runs what it took once the lock is released; onCancel() runs its
 * handler at once when the flag is already set, so a handler installed late still runs.
 */
#include "base/cancellation.h"

#include <map>
#include <mutex>
#include <vector>

namespace zorvik {

CancellationError::CancellationError() : Error("The operation was cancelled.") {}

struct CancellationToken::State {
    std::mutex mutex;
    bool cancelled = false;
    std::uint64_t nextID = 1;
    std::map<std::uint64_t, std::function<void()>> handlers;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
    std::map<std::uint64_t, std::function<void()>> handlers;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) return;
        state_->cancelled = true;
        handlers.swap(state_->handlers);
    }
    // Outside the lock: a handler may test or install on this very token.
    for (auto& [id, handler] : handlers) handler();
}

bool CancellationToken::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

std::uint64_t CancellationToken::onCancel(std::function<void()> handler) const {
    std::uint64_t id;
    {
        std::lock_guard lock(state_->mutex);
        // An id is drawn even for a handler that runs at once, so removeHandler() with it finds
        // nothing.
        id = state_->nextID++;
        if (!state_->cancelled) {
            state_->handlers.emplace(id, std::move(handler));
            return id;
        }
    }
    handler();
    return id;
}

void CancellationToken::removeHandler(std::uint64_t id) const {
    std::function<void()> removed;  // destroyed outside the lock
    std::lock_guard lock(state_->mutex);
    auto it = state_->handlers.find(id);
    if (it == state_->handlers.end()) return;
    removed = std::move(it->second);
    state_->handlers.erase(it);
}

}  // namespace zorvik
