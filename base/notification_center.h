#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace zorvik {

// What an observer receives: the name it was posted under and an optional user-info object.
struct Notification {
    std::string name;
    nlohmann::json userInfo;
};

// Process-wide notifications by text name. Observers always run on the main queue: a post from
// the main thread reaches them before post() returns, a post from any other thread is handed to
// the main queue. An observer lives as long as its token; dropping the token removes it, and an
// observer removed before a queued delivery runs never sees it. A token must not outlive its
// centre (the default centre lives for the whole process).
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    // Holds one observation; removing happens on destruction or reset().
    class Token {
    public:
        Token() = default;
        ~Token() { reset(); }
        Token(Token&& other) noexcept;
        Token& operator=(Token&& other) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        void reset();
        explicit operator bool() const { return center_ != nullptr; }

    private:
        friend class NotificationCenter;
        Token(NotificationCenter* center, std::uint64_t id) : center_(center), id_(id) {}
        NotificationCenter* center_ = nullptr;
        std::uint64_t id_ = 0;
    };

    // The centre the application's parts share; never destroyed, so late threads may still post.
    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    [[nodiscard]] Token addObserver(const std::string& name, Observer observer);
    void post(const std::string& name, nlohmann::json userInfo = nullptr);

private:
    struct Entry {
        std::string name;
        std::shared_ptr<const Observer> observer;
    };
    void remove(std::uint64_t id);
    void deliver(const Notification& notification);

    std::mutex mutex_;
    std::map<std::uint64_t, Entry> observers_;  // by id, so delivery follows registration order
    std::uint64_t nextID_ = 1;
    // Deliveries queued from other threads check it, so a centre that goes first drops them.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zorvik
