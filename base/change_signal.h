#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace zorvik {

// The one "something I publish changed" signal of an observable object, which its views re-read
// on. Main thread only: the owner sends after it changed a published field, and observers run at
// once, in the order they connected. An observer lives as long as its token, and a token may
// outlive the signal.
class ChangeSignal {
public:
    using Observer = std::function<void()>;

    class Token {
    public:
        Token() = default;
        ~Token() { reset(); }
        Token(Token&&) noexcept = default;
        Token& operator=(Token&& other) noexcept {
            if (this != &other) {
                reset();
                observers_ = std::move(other.observers_);
                id_ = other.id_;
            }
            return *this;
        }
        void reset() {
            if (auto observers = observers_.lock()) observers->erase(id_);
            observers_.reset();
        }

    private:
        friend class ChangeSignal;
        Token(std::weak_ptr<std::map<std::uint64_t, Observer>> observers, std::uint64_t id)
            : observers_(std::move(observers)), id_(id) {}
        std::weak_ptr<std::map<std::uint64_t, Observer>> observers_;
        std::uint64_t id_ = 0;
    };

    [[nodiscard]] Token observe(Observer observer) {
        const std::uint64_t id = nextID_++;
        observers_->emplace(id, std::move(observer));
        return Token(observers_, id);
    }

    void send() const {
        // By id, so an observer may connect or disconnect observers (itself included) while it runs.
        for (auto it = observers_->begin(); it != observers_->end();) {
            const std::uint64_t id = it->first;
            const Observer observer = it->second;
            observer();
            it = observers_->upper_bound(id);
        }
    }

private:
    std::shared_ptr<std::map<std::uint64_t, Observer>> observers_ =
        std::make_shared<std::map<std::uint64_t, Observer>>();
    std::uint64_t nextID_ = 1;
};

}  // namespace zorvik
