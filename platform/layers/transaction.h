#pragma once

#include <cstdint>
#include <functional>

namespace zorvik {

// Groups layer writes. Layer writes take effect at once and there are no implicit animations,
// so a transaction records nesting and the actions switch that callers set, and publishes:
// when the outermost transaction commits, or flush() runs outside any transaction, the commit
// observers of the thread are told, so a compositor host schedules a frame for what changed.
// Renders happen between transactions on the same (main) thread and therefore never see half
// of one.
class Transaction {
public:
    static void begin();
    // Commits the innermost transaction; an unmatched commit is ignored. The outermost commit
    // tells the commit observers.
    static void commit();
    // Publishes the writes made outside any transaction: tells the commit observers. Inside an
    // open transaction it does nothing; the outermost commit publishes.
    static void flush();
    static void setDisableActions(bool disable);
    static bool disableActions();
    static int depth();

    // How many commits (and flushes) this thread has published.
    static std::uint64_t commitCount();
    // Observers run on the committing thread, after the commit, in the order they were added.
    // An observer may add or remove observers; those take effect from the next commit.
    using CommitObserver = std::function<void()>;
    static std::uint64_t addCommitObserver(CommitObserver observer);
    static void removeCommitObserver(std::uint64_t token);

    // begin() on construction and commit() on destruction, with actions disabled.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
};

}  // namespace zorvik
