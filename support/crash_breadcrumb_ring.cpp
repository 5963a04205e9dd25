/*
 * A fixed ring of 100 slots, each guarded by a sequence counter: add() makes the slot's counter
 * odd, writes the fields, makes it even again and only then advances count_. forEach() copies a
 * slot and keeps the copy only when the counter was even before the copy and unchanged after it.
 */
#include "support/crash_breadcrumb_ring.h"

namespace zorvik {

namespace {

template <std::size_t N>
void storeField(char (&field)[N], std::string_view text) {
    std::size_t length = 0;
    for (; length < text.size() && length + 1 < N; ++length) {
        const auto c = static_cast<unsigned char>(text[length]);
        // Control bytes and DEL become '?'; bytes from 0x80 up pass unchanged.
        field[length] = (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
    field[length] = '\0';
}

}  // namespace

void CrashBreadcrumbRing::add(std::string_view category, std::string_view message, std::string_view theme) {
    // Relaxed loads suffice because there is one writer, which alone changes count_.
    const std::uint64_t index = count_.load(std::memory_order_relaxed);
    Slot& slot = slots_[index % capacity];
    const std::uint64_t sequence = slot.sequence.load(std::memory_order_relaxed);
    slot.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    storeField(slot.entry.category, category);
    storeField(slot.entry.message, message);
    storeField(slot.entry.theme, theme);
    slot.sequence.store(sequence + 2, std::memory_order_release);
    count_.store(index + 1, std::memory_order_release);
}

// Only hides the slots; their text stays until it is overwritten.
void CrashBreadcrumbRing::clear() { count_.store(0, std::memory_order_release); }

void CrashBreadcrumbRing::copyEntry(Entry& to, const volatile Entry& from) {
    for (std::size_t i = 0; i < categoryBytes; ++i) to.category[i] = from.category[i];
    for (std::size_t i = 0; i < messageBytes; ++i) to.message[i] = from.message[i];
    for (std::size_t i = 0; i < themeBytes; ++i) to.theme[i] = from.theme[i];
    // A torn copy is discarded by the caller, but it must still end inside its fields.
    to.category[categoryBytes - 1] = to.message[messageBytes - 1] = to.theme[themeBytes - 1] = '\0';
}

}  // namespace zorvik
