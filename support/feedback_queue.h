#pragma once

// The persistent queue feedback waits in until the support server takes it ("feedback.json").
// An actor: its operations run one at a time on its own serial queue, and every result is
// delivered on the main queue. A flush waits for each send without holding the queue, so other
// operations (and a second flush, which returns at once) run meanwhile.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/completion.h"
#include "base/dispatch.h"
#include "distribution/actor_queue.h"
#include "base/iso8601.h"
#include "support/feedback_payload.h"

namespace zorvik {

class FeedbackQueue : public std::enable_shared_from_this<FeedbackQueue> {
public:
    static constexpr std::size_t kMaxRows = 20;
    static constexpr std::size_t kMaxFileBytes = 2'000'000;
    static constexpr std::size_t kMaxBodyCharacters = 10'000;
    static constexpr std::size_t kMaxSubjectCharacters = 200;

    struct Pending {
        FeedbackPayload payload;
        std::int64_t attempts = 0;
        // Reference-date seconds; a new row holds a moment before any real time.
        double nextAttempt = kDistantPast;
    };
    static constexpr double kDistantPast = -63'113'904'000.0;  // year 0001, as a JSON number

    // The send operation: called on the main thread with one message; it reports delivery (the
    // server's ticket identifier, unused here) or failure through the completion, from any
    // thread.
    using Send = std::function<void(const FeedbackPayload&, Completion<std::string>)>;
    using Done = std::function<void(std::exception_ptr)>;

    // Creates the file's folder (private) and loads the file. A file that is too large or does
    // not decode is renamed "<name>.bad" first, so the messages in it are never overwritten.
    // Throws FileError when the folder cannot be made.
    static std::shared_ptr<FeedbackQueue> open(const std::filesystem::path& file);
    ~FeedbackQueue();
    FeedbackQueue(const FeedbackQueue&) = delete;
    FeedbackQueue& operator=(const FeedbackQueue&) = delete;

    void count(std::function<void(std::size_t)> then);
    void contains(const std::string& submissionID, std::function<void(bool)> then);
    // Validates and stores the message. Fails with DistributionError integrity when refused, or
    // with the file error when it cannot be saved (the row is withdrawn again).
    void enqueue(FeedbackPayload payload, Done then);
    // Sends every due row one after another; failures back off (120 s doubling up to 61,440 s).
    // `then` runs when the flush is over (at once when another flush is running).
    void flush(SystemTime now, Send send, std::function<void()> then);

    // The rows as they are now (for tests and diagnostics); blocks on the queue.
    std::vector<Pending> rowsForTesting();
    const std::filesystem::path& file() const { return file_; }

private:
    struct FlushRun;
    explicit FeedbackQueue(std::filesystem::path file);
    void load();
    void save() const;
    void sendNext(std::shared_ptr<FlushRun> run);
    void applyOutcome(const std::string& submissionID, bool delivered, double now);
    void refuseUnlessValid(const FeedbackPayload& payload) const;

    std::filesystem::path file_;
    std::vector<Pending> rows_;
    bool flushing_ = false;
    ActorQueue queue_;
};

}  // namespace zorvik
