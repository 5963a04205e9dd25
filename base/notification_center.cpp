/*
 * Keeps observers in an id-ordered map under one mutex, and hands each registration a Token
 * holding the centre and its id, which erases that id when dropped or reset. post() delivers at
 * once on the main thread; otherwise it queues a delivery guarded by a weak flag that the
 * destructor clears.
 */
#include "base/notification_center.h"

#include <utility>
#include <vector>

#include "base/dispatch.h"

namespace zorvik {

NotificationCenter::Token::Token(Token&& other) noexcept
    : center_(std::exchange(other.center_, nullptr)), id_(other.id_) {}

NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& other) noexcept {
    if (this != &other) {
        // The token's own observation is dropped before it takes over the other's, so assigning
        // over a live token leaves no stray registration.
        reset();
        center_ = std::exchange(other.center_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

void NotificationCenter::Token::reset() {
    // Clearing center_ before remove() makes a later reset or the destructor do nothing.
    if (center_ != nullptr) std::exchange(center_, nullptr)->remove(id_);
}

NotificationCenter::~NotificationCenter() { *alive_ = false; }

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* const center = new NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Observer observer) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextID_++;
    // Shared ownership lets deliver() keep the callable alive after releasing the lock, even if
    // the observer removes itself while running.
    observers_.emplace(id, Entry{name, std::make_shared<const Observer>(std::move(observer))});
    return Token(this, id);
}

void NotificationCenter::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

void NotificationCenter::post(const std::string& name, nlohmann::json userInfo) {
    Notification notification{name, std::move(userInfo)};
    if (MainQueue::shared().isMainThread()) {
        deliver(notification);
    } else {
        dispatchMain([this, alive = std::weak_ptr<bool>(alive_), notification = std::move(notification)] {
            // The lock fails once the flag is freed, and the flag reads false once the destructor
            // has run; either way the queued delivery is dropped.
            if (const auto living = alive.lock(); living && *living) deliver(notification);
        });
    }
}

void NotificationCenter::deliver(const Notification& notification) {
    // The list is copied by id so an observer may add or remove observers, itself included; one
    // removed meanwhile is skipped.
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : observers_) {
            if (entry.name == notification.name) ids.push_back(id);
        }
    }
    for (const std::uint64_t id : ids) {
        std::shared_ptr<const Observer> observer;
        {
            std::lock_guard lock(mutex_);
            const auto found = observers_.find(id);
            if (found == observers_.end()) continue;
            observer = found->second.observer;
        }
        (*observer)(notification);
    }
}

}  // namespace zorvik
