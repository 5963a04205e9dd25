#pragma once

// The breadcrumbs a crash report carries, kept in memory allocated once, so the crash handler can
// read them without allocating. Added on the main thread; read by the handler on any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorvik {

class CrashBreadcrumbRing {
public:
    static constexpr std::size_t capacity = 100;
    static constexpr std::size_t categoryBytes = 32, messageBytes = 32, themeBytes = 104;

    struct Entry {
        char category[categoryBytes];
        char message[messageBytes];
        char theme[themeBytes];  // empty: no theme
    };

    // Keeps the last `capacity` breadcrumbs. Texts are cut to their field and control characters
    // become '?', so a report line never breaks. One writer at a time.
    void add(std::string_view category, std::string_view message, std::string_view theme);
    void clear();

    // Calls visit(const Entry&) for each breadcrumb held, oldest first, skipping one that is
    // being rewritten at that moment. Safe in a signal handler.
    template <typename Visit>
    void forEach(Visit&& visit) const {
        const std::uint64_t total = count_.load(std::memory_order_acquire);
        const std::uint64_t first = total > capacity ? total - capacity : 0;
        for (std::uint64_t index = first; index < total; ++index) {
            const Slot& slot = slots_[index % capacity];
            const std::uint64_t before = slot.sequence.load(std::memory_order_acquire);
            if (before % 2 != 0) continue;
            Entry copy;
            copyEntry(copy, slot.entry);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (slot.sequence.load(std::memory_order_relaxed) != before) continue;
            visit(static_cast<const Entry&>(copy));
        }
    }

private:
    struct Slot {
        std::atomic<std::uint64_t> sequence{0};  // odd while the entry is being written
        Entry entry{};
    };
    static void copyEntry(Entry& to, const volatile Entry& from);

    Slot slots_[capacity];
    std::atomic<std::uint64_t> count_{0};
};

}  // namespace zorvik
