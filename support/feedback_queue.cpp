/*
 * Keeps the feedback messages not yet delivered, each with its count of failed attempts and the
 * reference-date second before which it is not retried, in a JSON array file. Every read or change
 * of rows_ and flushing_ runs on the serial queue_, and results reach the caller through
 * dispatchMain. A flush copies the rows, hands each due message to the caller's send function on
 * the main thread and applies its outcome on the queue before taking the next, saving the file
 * after every change.
 */
#include "support/feedback_queue.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <future>

#include "base/error.h"
#include "base/files.h"
#include "base/json.h"
#include "distribution/distribution_error.h"
#include "distribution/grapheme_count.h"
#include "distribution/json_record.h"

namespace zorvik {

namespace {

constexpr std::string_view kFeedbackTypes[] = {"bug", "feature", "question", "other"};

FeedbackQueue::Pending pendingFromJSON(const nlohmann::json& value, const std::string& path) {
    const JSONRecord record(value, path);
    FeedbackQueue::Pending row;
    row.payload = record.record("payload", [](const nlohmann::json& payload, const std::string& at) {
        return feedbackPayloadFromJSON(payload, at);
    });
    row.attempts = record.integer("attempts");
    row.nextAttempt = record.number("nextAttempt");
    return row;
}

// 120 s after the first failure, doubling up to 61,440 s from the tenth on.
double backOffSeconds(std::int64_t attempts) {
    // ldexp(1, n) is 2 to the n: three failures give 60 × 8 = 480 s; with the clamp the largest
    // value is 61,440 s, below the 86,400 s bound.
    return std::min(60.0 * std::ldexp(1.0, static_cast<int>(std::clamp<std::int64_t>(attempts, 0, 10))), 86400.0);
}

}  // namespace

// The state of one flush, shared by the closures that hop between the queue and the main thread:
// the copied rows, the index of the next one to look at, the flush's start time and the two
// callbacks.
struct FeedbackQueue::FlushRun {
    std::vector<Pending> snapshot;
    std::size_t next = 0;
    double now = 0;
    Send send;
    std::function<void()> then;
};

std::shared_ptr<FeedbackQueue> FeedbackQueue::open(const std::filesystem::path& file) {
    createPrivateDirectory(file.parent_path());
    // A shared_ptr must own the queue before any method runs, since each one posts work capturing
    // shared_from_this().
    std::shared_ptr<FeedbackQueue> queue(new FeedbackQueue(file));
    queue->load();
    return queue;
}

FeedbackQueue::FeedbackQueue(std::filesystem::path file) : file_(std::move(file)) {}

FeedbackQueue::~FeedbackQueue() = default;

void FeedbackQueue::load() {
    Bytes bytes;
    try {
        bytes = readFileCapped(file_, kMaxFileBytes);
    } catch (const FileError& error) {
        // Missing or unreadable: nothing to lose. Too large: kept aside like an undecodable file.
        if (error.code() != EFBIG) return;
    }
    try {
        // A too-large file arrives here with no bytes but is a regular file, so it goes on to the
        // parse, which rejects empty text, and is renamed below.
        if (bytes.empty() && !std::filesystem::is_regular_file(file_)) return;
        const auto document = parseJSONStrict(bytesAsText(bytes));
        if (!document.is_array()) throw JSONDecodeError("document: expected an array of rows");
        std::vector<Pending> rows;
        for (std::size_t i = 0; i < document.size(); ++i)
            rows.push_back(pendingFromJSON(document[i], "[" + std::to_string(i) + "]"));
        // rows_ changes only once every row has decoded, so a single bad row keeps none of them
        // and the whole file is set aside.
        rows_ = std::move(rows);
        return;
    } catch (const std::exception&) {
    }
    // The next save would replace the file and lose every message in it; keep it aside first.
    const auto bad = file_.parent_path() / (file_.filename().string() + ".bad");
    std::rename(file_.c_str(), bad.c_str());
}

void FeedbackQueue::save() const {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : rows_)
        rows.push_back({{"payload", toJSON(row.payload)}, {"attempts", row.attempts}, {"nextAttempt", row.nextAttempt}});
    // The file holds e-mail addresses: readable by the user alone.
    writeFileAtomically(file_, rows.dump(), 0600);
}

void FeedbackQueue::count(std::function<void(std::size_t)> then) {
    queue_.post([self = shared_from_this(), then = std::move(then)] {
        // The count is read on the queue and only the number travels to the main thread.
        dispatchMain([then, count = self->rows_.size()] { then(count); });
    });
}

void FeedbackQueue::contains(const std::string& submissionID, std::function<void(bool)> then) {
    queue_.post([self = shared_from_this(), submissionID, then = std::move(then)] {
        const bool found = std::ranges::any_of(
            self->rows_, [&](const Pending& row) { return row.payload.submissionID == submissionID; });
        dispatchMain([then, found] { then(found); });
    });
}

void FeedbackQueue::refuseUnlessValid(const FeedbackPayload& payload) const {
    // A queue already holding kMaxRows refuses a new message just as it refuses an invalid one;
    // lengths are counted in graphemes, not bytes.
    const bool valid = rows_.size() < kMaxRows && !isBlankText(payload.body) &&
                       hasAtMostGraphemes(payload.body, kMaxBodyCharacters) &&
                       hasAtMostGraphemes(payload.subject, kMaxSubjectCharacters) &&
                       std::ranges::find(kFeedbackTypes, payload.type) != std::end(kFeedbackTypes);
    if (!valid) throw DistributionError(DistributionError::Kind::integrity);
}

void FeedbackQueue::enqueue(FeedbackPayload payload, Done then) {
    queue_.post([self = shared_from_this(), payload = std::move(payload), then = std::move(then)] {
        std::exception_ptr error;
        try {
            self->refuseUnlessValid(payload);
            // kDistantPast as the next attempt makes the message due at the very next flush.
            self->rows_.push_back(Pending{payload, 0, kDistantPast});
            try {
                self->save();
            } catch (...) {
                // Taking the row back keeps memory and file alike, so a message reported as failed
                // is never sent later.
                self->rows_.pop_back();
                throw;
            }
        } catch (...) {
            error = std::current_exception();
        }
        // A null exception_ptr tells the caller the message was stored.
        dispatchMain([then, error] { then(error); });
    });
}

void FeedbackQueue::flush(SystemTime now, Send send, std::function<void()> then) {
    queue_.post([self = shared_from_this(), now, send = std::move(send), then = std::move(then)] {
        // A flush already running keeps its own snapshot; this request only reports completion,
        // and its send function is never called.
        if (self->flushing_) {
            dispatchMain([then] {
                if (then) then();
            });
            return;
        }
        self->flushing_ = true;
        auto run = std::make_shared<FlushRun>();
        // Rows enqueued after this copy wait for a later flush.
        run->snapshot = self->rows_;
        run->now = referenceDateSeconds(now);
        run->send = send;
        run->then = then;
        self->sendNext(run);
    });
}

// On the queue. Sends the next due row of the snapshot, or ends the flush.
void FeedbackQueue::sendNext(std::shared_ptr<FlushRun> run) {
    while (run->next < run->snapshot.size() && !(run->snapshot[run->next].nextAttempt <= run->now)) ++run->next;
    // A row counts as due when nextAttempt <= now, so with now at 1000 a row due at 1100 is passed
    // over. Once no due row is left, flushing_ is cleared on the queue before the caller hears of
    // the end.
    if (run->next == run->snapshot.size()) {
        flushing_ = false;
        dispatchMain([run] {
            if (run->then) run->then();
        });
        return;
    }
    const FeedbackPayload payload = run->snapshot[run->next++].payload;
    dispatchMain([self = shared_from_this(), run, payload] {
        // send runs on the main thread and may answer from any thread; the answer is posted back
        // to the queue so rows_ is only touched there, and the next row goes out only after this
        // one's outcome is saved.
        run->send(payload, [self, run, id = payload.submissionID](Outcome<std::string> outcome) {
            const bool delivered = outcome.ok();
            self->queue_.post([self, run, id, delivered] {
                self->applyOutcome(id, delivered, run->now);
                self->sendNext(run);
            });
        });
    });
}

void FeedbackQueue::applyOutcome(const std::string& submissionID, bool delivered, double now) {
    const auto matches = [&](const Pending& row) { return row.payload.submissionID == submissionID; };
    // Every row with this identifier is removed; a row that is gone already matches nothing, and
    // the file is saved all the same.
    if (delivered) {
        std::erase_if(rows_, matches);
    } else if (const auto row = std::ranges::find_if(rows_, matches); row != rows_.end()) {
        ++row->attempts;
        // The back-off counts from the flush's start, not the failure: a first failure in a flush
        // begun at 1000 makes the row due at 1120.
        row->nextAttempt = now + backOffSeconds(row->attempts);
    }
    try {
        save();
    } catch (const std::exception&) {
        // The rows in memory stay as they are; the file keeps its previous content.
    }
}

std::vector<FeedbackQueue::Pending> FeedbackQueue::rowsForTesting() {
    std::promise<std::vector<Pending>> rows;
    // Capturing by reference holds because get() blocks until the queue has run this; called from
    // the queue itself it would wait forever.
    queue_.post([this, &rows] { rows.set_value(rows_); });
    return rows.get_future().get();
}

}  // namespace zorvik
