#pragma once

#include <exception>
#include <functional>
#include <utility>
#include <variant>

namespace zorvik {

// The result of an asynchronous operation: a value or the error it failed with. Operations that
// finish on another thread hand one to a `Completion` exactly once.
template <typename T>
class Outcome {
public:
    Outcome(T value) : result_(std::move(value)) {}
    Outcome(std::exception_ptr error) : result_(std::move(error)) {}

    bool ok() const { return result_.index() == 0; }
    // The value; a failure is rethrown as the error it carries.
    const T& value() const {
        if (!ok()) std::rethrow_exception(std::get<1>(result_));
        return std::get<0>(result_);
    }
    T& value() {
        if (!ok()) std::rethrow_exception(std::get<1>(result_));
        return std::get<0>(result_);
    }
    std::exception_ptr error() const { return ok() ? nullptr : std::get<1>(result_); }

private:
    std::variant<T, std::exception_ptr> result_;
};

template <typename T>
using Completion = std::function<void(Outcome<T>)>;

}  // namespace zorvik
