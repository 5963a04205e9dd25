// The feedback queue: what it refuses, how it flushes and backs off, and how it treats its file.

#include <gtest/gtest.h>

#include <fstream>

#include "base/json.h"
#include "distribution/distribution_error.h"
#include "distribution/json_record.h"
#include "support_fixture.h"

namespace zorvik::testing {
namespace {

// Builds a payload with no email and no system info, under a fixed installation id; subject and
// type default to values the queue accepts.
FeedbackPayload feedbackNamed(const std::string& body, const std::string& subject = "Subject",
                              const std::string& type = "bug") {
    return makeFeedbackPayload(type, subject, body, std::nullopt, "INSTALL-ID", std::nullopt);
}

// Repeats the piece; tests use it with a multi-byte piece to build text whose byte length differs
// from its character count.
std::string repeated(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// Runs the queue's operations to completion on the main queue.
class FeedbackQueueTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder{"zorvik-feedback"};
    std::filesystem::path file = folder / "Support" / "feedback.json";

    // Adopting the test thread as the main queue lets runUntil on this thread run the callbacks
    // the queue posts there.
    FeedbackQueueTest() { MainQueue::shared().adoptCurrentThread(); }

    // Waits up to 30 seconds for the completion; a null error means the row was accepted. On
    // timeout the expectation fails and nullptr is returned.
    std::exception_ptr enqueue(FeedbackQueue& queue, FeedbackPayload payload) {
        std::optional<std::exception_ptr> result;
        queue.enqueue(std::move(payload), [&](std::exception_ptr error) { result = error; });
        EXPECT_TRUE(MainQueue::shared().runUntil([&] { return result.has_value(); }, 30));
        return result.value_or(nullptr);
    }
    // Same waiting pattern for count; a timeout returns zero after the expectation fails.
    std::size_t count(FeedbackQueue& queue) {
        std::optional<std::size_t> result;
        queue.count([&](std::size_t n) { result = n; });
        EXPECT_TRUE(MainQueue::shared().runUntil([&] { return result.has_value(); }, 30));
        return result.value_or(0);
    }
    void flush(FeedbackQueue& queue, SystemTime now, FeedbackQueue::Send send) {
        bool done = false;
        queue.flush(now, std::move(send), [&] { done = true; });
        EXPECT_TRUE(MainQueue::shared().runUntil([&] { return done; }, 30));
    }
    // True only for a DistributionError of kind integrity; a null pointer, another exception type
    // or another kind all give false.
    static bool refusedAsIntegrity(std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const DistributionError& e) {
            return e.kind() == DistributionError::Kind::integrity;
        } catch (...) {
        }
        return false;
    }
    std::string fileText() const {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// A send that answers at once: delivered, or failed.
FeedbackQueue::Send answering(bool delivered, std::vector<std::string>* sent = nullptr) {
    // Records the body before answering, so `sent` counts every attempt, failed ones included.
    return [delivered, sent](const FeedbackPayload& payload, Completion<std::string> done) {
        if (sent) sent->push_back(payload.body);
        if (delivered)
            done(std::string("T-1"));
        else
            done(std::make_exception_ptr(std::runtime_error("offline")));
    };
}

// Length limits count characters, not bytes: the accent sequence is three bytes yet counts as one,
// so 10,000 of them (30,000 bytes) pass while 10,001 fail. A body of whitespace only is refused,
// an empty subject is allowed, and the type must match in exact case.
TEST_F(FeedbackQueueTest, EnqueueChecks) {
    const std::string accent = "e\xCC\x81";  // "e" + a combining acute accent: one character
    struct Case {
        const char* name;
        FeedbackPayload payload;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"blank body", feedbackNamed(" \n\t\r\xE2\x80\x83"), false},
        {"10,000 characters", feedbackNamed(repeated(accent, 10000)), true},
        {"10,001 characters", feedbackNamed(repeated(accent, 10001)), false},
        {"subject of 200", feedbackNamed("x", repeated(accent, 200)), true},
        {"subject of 201", feedbackNamed("x", repeated(accent, 201)), false},
        {"empty subject", feedbackNamed("x", ""), true},
        {"type in another case", feedbackNamed("x", "s", "Bug"), false},
        {"type feature", feedbackNamed("x", "s", "feature"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file makes each case start from an empty queue.
        std::filesystem::remove(file);
        auto queue = FeedbackQueue::open(file);
        const auto error = enqueue(*queue, c.payload);
        // Acceptance is shown by a null error. Every refusal must be of the integrity kind, and
        // the count confirms that a refused row was not kept.
        EXPECT_EQ(error == nullptr, c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(refusedAsIntegrity(error));
        }
        EXPECT_EQ(count(*queue), c.accepted ? 1u : 0u);
    }
}

// Twenty rows fit. The twenty-first is refused as integrity and leaves the file byte for byte as
// it was, and reopening the file shows that all twenty were saved.
TEST_F(FeedbackQueueTest, HoldsAtMostTwentyRows) {
    auto queue = FeedbackQueue::open(file);
    for (int i = 0; i < 19; ++i) ASSERT_EQ(enqueue(*queue, feedbackNamed("row " + std::to_string(i))), nullptr);
    EXPECT_EQ(enqueue(*queue, feedbackNamed("twentieth")), nullptr);
    const std::string before = fileText();
    EXPECT_TRUE(refusedAsIntegrity(enqueue(*queue, feedbackNamed("one too many"))));
    EXPECT_EQ(fileText(), before);
    EXPECT_EQ(count(*FeedbackQueue::open(file)), 20u);
}

TEST_F(FeedbackQueueTest, FileFormAndPrivacy) {
    auto queue = FeedbackQueue::open(file);
    auto payload = feedbackNamed("hello");
    ASSERT_EQ(enqueue(*queue, payload), nullptr);
    const auto rows = parseJSONStrict(fileText());
    ASSERT_EQ(rows.size(), 1u);
    // With email and system info unset, the stored payload omits those keys rather than writing
    // them as null.
    EXPECT_FALSE(rows[0]["payload"].contains("email"));
    EXPECT_FALSE(rows[0]["payload"].contains("systemInfo"));
    // A new row has zero attempts and a nextAttempt earlier than the epoch on the queue's time
    // scale, so it is due at any flush.
    EXPECT_EQ(rows[0]["attempts"], 0);
    EXPECT_LT(rows[0]["nextAttempt"].get<double>(), referenceDateSeconds(utcMoment("1970-01-01T00:00:00Z")));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Once set, email, system info and a different submission id must all survive a save and
    // reopen unchanged.
    payload.email = "me@example.org";
    payload.systemInfo = DiagnosticSnapshot{"1.0", "1", "Linux", "direct", 1, "4k", "playing", {"sea"}, "normal", {"l"}};
    payload.submissionID = "OTHER";
    ASSERT_EQ(enqueue(*queue, payload), nullptr);
    const auto reread = FeedbackQueue::open(file)->rowsForTesting();
    ASSERT_EQ(reread.size(), 2u);
    EXPECT_EQ(reread[1].payload, payload);
}

// Each failure doubles the delay, starting at 120 s. A failure at t makes the row due at t+120; a
// failure at t+120 makes it due at t+360, so t+359 sends nothing; a failure at t+360 makes it due
// at t+840. The delivery at t+840 removes the row, giving four sends in all.
TEST_F(FeedbackQueueTest, FlushSendsDueRowsAndBacksOff) {
    auto queue = FeedbackQueue::open(file);
    ASSERT_EQ(enqueue(*queue, feedbackNamed("first")), nullptr);
    const SystemTime t = utcMoment("2026-05-01T12:00:00Z");
    const double tSeconds = referenceDateSeconds(t);
    std::vector<std::string> sent;
    flush(*queue, t, answering(false, &sent));
    flush(*queue, t + std::chrono::seconds(120), answering(false, &sent));
    flush(*queue, t + std::chrono::seconds(119 + 240), answering(false, &sent));  // not yet due
    EXPECT_EQ(sent.size(), 2u);
    flush(*queue, t + std::chrono::seconds(360), answering(false, &sent));
    auto rows = queue->rowsForTesting();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].attempts, 3);
    EXPECT_DOUBLE_EQ(rows[0].nextAttempt, tSeconds + 360 + 480);
    // The file holds the same state.
    EXPECT_EQ(FeedbackQueue::open(file)->rowsForTesting()[0].attempts, 3);

    flush(*queue, t + std::chrono::seconds(840), answering(true, &sent));
    EXPECT_EQ(count(*queue), 0u);
    EXPECT_EQ(sent.size(), 4u);
}

// The delay after the nth failure is 60·2^n seconds, and it stops at 61440 (the tenth). The
// flushes a day apart are always past that delay, so each one sends, and after twelve failures the
// delay is still 61440.
TEST_F(FeedbackQueueTest, BackOffStopsGrowingAfterTheTenthFailure) {
    auto queue = FeedbackQueue::open(file);
    ASSERT_EQ(enqueue(*queue, feedbackNamed("stubborn")), nullptr);
    SystemTime now = utcMoment("2026-05-01T12:00:00Z");
    for (int i = 0; i < 12; ++i) {
        flush(*queue, now, answering(false));
        now += std::chrono::hours(24);
    }
    const auto row = queue->rowsForTesting().at(0);
    EXPECT_EQ(row.attempts, 12);
    EXPECT_DOUBLE_EQ(row.nextAttempt, referenceDateSeconds(now - std::chrono::hours(24)) + 61440);
}

// The first flush keeps its send pending. A second flush meanwhile must finish without sending
// anything, and a row added meanwhile is not sent by the first flush either, even though it is
// already due.
TEST_F(FeedbackQueueTest, OneFlushAtATimeAndRowsAddedMeanwhileWait) {
    auto queue = FeedbackQueue::open(file);
    ASSERT_EQ(enqueue(*queue, feedbackNamed("first")), nullptr);
    std::vector<Completion<std::string>> held;
    bool firstDone = false;
    queue->flush(utcMoment("2026-05-01T12:00:00Z"),
                 [&](const FeedbackPayload&, Completion<std::string> done) { held.push_back(std::move(done)); },
                 [&] { firstDone = true; });
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return !held.empty(); }, 30));

    std::vector<std::string> secondSent;
    flush(*queue, utcMoment("2026-05-01T12:00:00Z"), answering(true, &secondSent));
    EXPECT_TRUE(secondSent.empty());
    ASSERT_EQ(enqueue(*queue, feedbackNamed("meanwhile")), nullptr);

    // Delivering the held send removes only "first"; held staying at one entry shows that
    // "meanwhile" was never handed to a send.
    held[0](std::string("T-1"));
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return firstDone; }, 30));
    EXPECT_EQ(held.size(), 1u);
    const auto rows = queue->rowsForTesting();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].payload.body, "meanwhile");
}

// A file of exactly 2,000,000 bytes loads; one byte more is refused and moved whole to ".bad". A
// row missing "attempts" makes the whole file damaged: it also moves aside, replacing the earlier
// ".bad".
TEST_F(FeedbackQueueTest, FileLimitsAndDamagedFiles) {
    std::filesystem::create_directories(file.parent_path());
    auto rowJSON = nlohmann::json::array(
        {{{"payload", toJSON(feedbackNamed("kept"))}, {"attempts", 0}, {"nextAttempt", 0.5}}}).dump();
    const auto writeSized = [&](std::size_t size) {
        // Padding with trailing spaces leaves the JSON valid, so only the file size differs
        // between the two cases.
        std::string text = rowJSON + std::string(size - rowJSON.size(), ' ');
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    };
    const auto bad = std::filesystem::path(file.string() + ".bad");

    writeSized(2'000'000);
    EXPECT_EQ(count(*FeedbackQueue::open(file)), 1u);
    EXPECT_FALSE(std::filesystem::exists(bad));

    writeSized(2'000'001);
    EXPECT_EQ(count(*FeedbackQueue::open(file)), 0u);
    EXPECT_EQ(std::filesystem::file_size(bad), 2'000'001u);

    auto missingAttempts = parseJSONStrict(rowJSON);
    missingAttempts[0].erase("attempts");
    std::ofstream(file, std::ios::trunc) << missingAttempts.dump();
    auto queue = FeedbackQueue::open(file);
    EXPECT_EQ(count(*queue), 0u);
    // The ".bad" file now holds the row without "attempts", so the later damaged file replaced the
    // oversized one.
    EXPECT_EQ(parseJSONStrict(bytesAsText(readFileCapped(bad, 1 << 20))), missingAttempts);
    // The next save writes a fresh file; the damaged one stays aside.
    ASSERT_EQ(enqueue(*queue, feedbackNamed("new")), nullptr);
    EXPECT_TRUE(std::filesystem::exists(bad));
}

// A folder at the file's path makes the save fail with an error that is not integrity. The row is
// withdrawn from memory, and the folder is left in place.
TEST_F(FeedbackQueueTest, AFolderInTheFilesPlaceWithdrawsTheRow) {
    std::filesystem::create_directories(file);
    auto queue = FeedbackQueue::open(file);
    const auto error = enqueue(*queue, feedbackNamed("nowhere to go"));
    EXPECT_NE(error, nullptr);
    EXPECT_FALSE(refusedAsIntegrity(error));
    EXPECT_EQ(count(*queue), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST(FeedbackPayloadForm, DecodesWhatItWritesAndRequiresItsStrings) {
    auto payload = makeFeedbackPayload("other", "s", "b", "a@b.c", "ID", std::nullopt);
    // The product is fixed, and each call makes a new 36-character submission id.
    EXPECT_EQ(payload.product, "zorvik");
    EXPECT_EQ(payload.submissionID.size(), 36u);
    EXPECT_NE(makeFeedbackPayload("other", "s", "b", {}, "ID", {}).submissionID, payload.submissionID);
    EXPECT_EQ(feedbackPayloadFromJSON(toJSON(payload)), payload);
    auto withNulls = toJSON(payload);
    // Null for either optional member decodes as absent.
    withNulls["email"] = nullptr;
    withNulls["systemInfo"] = nullptr;
    EXPECT_EQ(feedbackPayloadFromJSON(withNulls).email, std::nullopt);
    // Each of these six string members is required; without any one of them decoding throws.
    for (const char* member : {"product", "submissionID", "type", "subject", "body", "anonymousInstallationID"}) {
        auto broken = toJSON(payload);
        broken.erase(member);
        EXPECT_THROW(feedbackPayloadFromJSON(broken), JSONDecodeError) << member;
    }
}

}  // namespace
}  // namespace zorvik::testing
