#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/error.h"

namespace zorvik {

// The error an operation ends with when its caller cancelled it.
class CancellationError : public Error {
public:
    CancellationError();
};

// A cancellation flag shared by the caller of an operation and the operation itself. Copies share
// one state: the caller keeps one to cancel, the operation tests it or installs a handler.
class CancellationToken {
public:
    CancellationToken();

    // Sets the flag and runs every installed handler once, on this thread. Later calls do nothing.
    void cancel() const;
    bool isCancelled() const;

    // Installs a one-shot handler: it runs when the token is cancelled, at once (on this thread)
    // when it already is. The id removes it again; removal after it ran does nothing.
    std::uint64_t onCancel(std::function<void()> handler) const;
    void removeHandler(std::uint64_t id) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zorvik
