// Uploads and feedback delivery against a local TLS server that logs bodies and scripts replies.

#include <gtest/gtest.h>

#include "base/json.h"
#include "distribution/distribution_error.h"
#include "helpers/https_test_servers.h"
#include "support_fixture.h"

namespace zorvik::testing {
namespace {

// Pairs the services with a local TLS fault server. Replies for each path are scripted in a JSON
// file under the server root, and the server's request log is read back to count and inspect
// posts.
class SupportUploads : public SupportFixture {
protected:
    FaultServer server;

    // The origin names the server by IP, which the redirect cases rely on when they try localhost
    // instead.
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(server.port()); }
    // Writes the reply list to <path>.replies.json under the server root, making the parent
    // folders first.
    void script(const std::string& path, const nlohmann::json& replies) {
        std::filesystem::create_directories((server.root() / path).parent_path());
        const auto text = replies.dump();
        writeBytes(server.root() / (path + ".replies.json"), Bytes(text.begin(), text.end()));
    }
    // Starts with support on, version 2.3.0, one view, the usage switch as given, and the test CA
    // so the session trusts the local server. Assigning `services` replaces any earlier instance.
    void startSupport(bool usage = true) {
        controller->viewList = {{"sea", false}};
        defaults->set(SupportServices::usageStatsKey, usage);
        SessionConfiguration session;
        session.caFile = TestCertificates::shared().caFile;
        startServices({{"ZorvikSupportEnabled", "YES"}, {"CFBundleShortVersionString", "2.3.0"}}, origin(), session);
    }
    // Keeps only POSTs to the given path; a request logged without a method is not counted.
    std::vector<nlohmann::json> posts(const std::string& path) const {
        std::vector<nlohmann::json> out;
        for (const auto& request : server.requests())
            if (request["path"] == path && request.value("method", "") == "POST") out.push_back(request);
        return out;
    }
    // Drains the main queue until no upload is in flight.
    void waitForUpload() {
        waitFor([&] { return !services->uploadRunning(); });
    }
    // Days pending in the ledger before the first upload: one per given day key.
    void recordDays(const std::vector<std::string>& days) {
        for (const auto& day : days) {
            clocks->wall = utcMoment(day + "T12:00:00Z");
            services->recordActivity(UsageEvent::themeApply);
            clocks->advance(1);
        }
    }
};

// With four days pending, the first gate after start sends only the three oldest, keeps the newest
// pending and saves that acknowledgement to the activity file.
TEST_F(SupportUploads, TheHourlyGateSendsTheThreeOldestDays) {
    script("api/app-activity", nlohmann::json::array({{{"status", 200}, {"body", "{\"ok\":true}"}}}));
    defaults->set(SupportServices::usageStatsKey, true);
    startSupport();
    // Support off while the days are made, so no gate opens yet: use a second instance later.
    services = nullptr;
    auto env = environment({}, origin());
    services = SupportServices::make(env);
    services->start(controller);
    recordDays({"2026-04-28", "2026-04-29", "2026-04-30", "2026-05-01"});
    services->saveLedger();
    startSupport();
    // A step without an event is enough to open the gate on a fresh start.
    services->recordActivity(std::nullopt);
    ASSERT_TRUE(services->uploadRunning());
    waitForUpload();
    const auto sent = posts("/api/app-activity");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["headers"]["Content-Type"], "application/json");
    const auto body = parseJSONStrict(sent[0]["body"].get<std::string>());
    EXPECT_EQ(body["product"], "zorvik");
    EXPECT_EQ(body["appVersion"], "2.3.0");
    EXPECT_EQ(body["channel"], "direct");
    EXPECT_EQ(body["osVersion"], "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(body["installationID"], services->installationID());
    // Three of the four days go out, oldest first, in one request.
    ASSERT_EQ(body["days"].size(), 3u);
    EXPECT_EQ(body["days"][0]["day"], "2026-04-28");
    EXPECT_EQ(body["days"][2]["day"], "2026-04-30");
    EXPECT_EQ(services->ledger().pending, (std::set<std::string>{"2026-05-01"}));
    services->waitForFileWrites();
    // Waits for pending writes, then reads the activity file, capped at 1 MiB, to check that one
    // day is still pending on disk.
    EXPECT_EQ(activityLedgerFromJSON(parseJSONStrict(bytesAsText(readFileCapped(services->activityFile(), 1 << 20))))
                  .pending.size(),
              1u)
        << "the acknowledgement is saved";
}

// Acknowledgement needs status 200 and a JSON object whose ok is the boolean true. Any other
// status, or an empty, non-JSON or array body, or ok set to false or to 1, leaves the day pending.
// Each case still sends exactly one request.
TEST_F(SupportUploads, OnlyA200WithOkTrueAcknowledges) {
    struct Case {
        int status;
        std::string body;
        bool acknowledged;
    };
    const std::vector<Case> cases = {
        {200, "{\"ok\":true}", true}, {200, "{\"ok\":false}", false}, {200, "", false},
        {200, "[true]", false},       {201, "{\"ok\":true}", false},  {500, "{\"ok\":true}", false},
        {200, "ok", false},           {200, "{\"ok\":1}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        // Clearing the request log lets each case count only its own post.
        std::filesystem::remove(server.root() / "requests.log");
        script("api/app-activity", nlohmann::json::array({{{"status", c.status}, {"body", c.body}}}));
        startSupport();
        clocks->advance(1);
        services->recordActivity(UsageEvent::galleryOpen);  // pending, but the gate opened at start
        // An hour later the gate opens again and sends the pending day.
        clocks->advance(3600);
        services->recordActivity(std::nullopt);
        waitForUpload();
        EXPECT_EQ(posts("/api/app-activity").size(), 1u);
        EXPECT_EQ(services->ledger().pending.empty(), c.acknowledged);
        // Usage goes off before the next case's startSupport replaces this instance.
        setUsage(false);
    }
}

TEST_F(SupportUploads, RedirectsStayOnTheSupportOrigin) {
    const std::string port = std::to_string(server.port());
    struct Case {
        const char* name;
        std::string location;
        bool acknowledged;
    };
    for (const Case& c : {Case{"same origin", "/api/elsewhere", true},
                          Case{"localhost for 127.0.0.1", "https://localhost:" + port + "/api/elsewhere", false},
                          Case{"plain http", "http://127.0.0.1:" + port + "/api/elsewhere", false}}) {
        SCOPED_TRACE(c.name);
        // Each case scripts the redirect and its target anew.
        script("api/app-activity",
               nlohmann::json::array({{{"status", 307}, {"headers", {{"Location", c.location}}}}}));
        script("api/elsewhere", nlohmann::json::array({{{"status", 200}, {"body", "{\"ok\":true}"}}}));
        startSupport();
        clocks->advance(1);
        services->recordActivity(UsageEvent::galleryOpen);
        clocks->advance(3600);
        services->recordActivity(std::nullopt);
        waitForUpload();
        EXPECT_EQ(services->ledger().pending.empty(), c.acknowledged);
        setUsage(false);
    }
    EXPECT_EQ(posts("/api/elsewhere").size(), 1u);
}

// The server holds its reply until held.open appears. Turning usage off meanwhile ends the upload
// and removes the activity file. Turning it straight back on gives a new, empty ledger, and the
// held reply must leave that ledger alone when it finally arrives.
TEST_F(SupportUploads, UsageOffWhileTheServerHoldsTheRequest) {
    script("api/app-activity", nlohmann::json::array({{{"status", 200}, {"body", "{\"ok\":true}"}, {"gate", "held"}}}));
    startSupport();
    clocks->advance(1);
    services->recordActivity(UsageEvent::download);
    clocks->advance(3600);
    services->recordActivity(std::nullopt);
    ASSERT_TRUE(services->uploadRunning());
    waitFor([&] { return posts("/api/app-activity").size() == 1; });
    setUsage(false);
    EXPECT_FALSE(services->uploadRunning());
    services->waitForFileWrites();
    EXPECT_FALSE(std::filesystem::exists(services->activityFile()));
    // On again at once, with a day equal to the one in flight: the late reply must not touch it.
    setUsage(true);
    // Creating the marker releases the held reply. The queue then runs for half a second, so a
    // late completion has time to land.
    writeBytes(server.root() / "held.open", {});
    MainQueue::shared().runUntil([] { return false; }, 0.5);
    EXPECT_TRUE(services->ledger().days.empty());
    EXPECT_FALSE(std::filesystem::exists(services->activityFile()));
}

// A day that gains time while its upload is in flight stays pending after the 200 acknowledgement,
// so its added seconds can be sent later.
TEST_F(SupportUploads, ADayThatGrewInFlightStaysPending) {
    script("api/app-activity", nlohmann::json::array({{{"status", 200}, {"body", "{\"ok\":true}"}, {"gate", "grow"}}}));
    startSupport();
    clocks->advance(1);
    services->recordActivity(UsageEvent::download);
    clocks->advance(3600);
    services->recordActivity(std::nullopt);
    // Waiting for the server to log the post makes sure the request left before the day grows.
    waitFor([&] { return posts("/api/app-activity").size() == 1; });
    clocks->advance(15);
    services->recordActivity(std::nullopt);  // 15 more seconds on the day being uploaded
    // Releases the reply held by the grow gate.
    writeBytes(server.root() / "grow.open", {});
    waitForUpload();
    EXPECT_EQ(services->ledger().pending.size(), 1u);
}

// The hourly gate counts on the boot clock, not the wall clock. After the first request, 1800 +
// 1799 seconds is not enough, even with the wall clock set back two days, and one more second
// opens it for the second request. The 500 reply keeps the day pending, so there is something to
// send.
TEST_F(SupportUploads, OneRequestAnHourEvenWhenTheClockGoesBack) {
    script("api/app-activity", nlohmann::json::array({{{"status", 500}, {"body", ""}}}));
    startSupport();
    clocks->advance(1);
    services->recordActivity(UsageEvent::download);  // the first step opens the gate
    waitForUpload();
    ASSERT_EQ(posts("/api/app-activity").size(), 1u);
    clocks->advance(1800);
    services->recordActivity(std::nullopt);
    clocks->wall -= std::chrono::hours(48);  // set back: a wall-clock gate would wait two days
    clocks->advance(1799);
    services->recordActivity(std::nullopt);
    EXPECT_FALSE(services->uploadRunning());
    clocks->advance(1);
    services->recordActivity(std::nullopt);
    waitForUpload();
    EXPECT_EQ(posts("/api/app-activity").size(), 2u);
}

// Feedback queued before start is posted even with usage statistics off, while no activity is
// posted and no activity file is written. The test then waits until the queue counts zero entries.
TEST_F(SupportUploads, FeedbackIsPostedEvenWithUsageOff) {
    script("api/feedback", nlohmann::json::array({{{"status", 200}, {"body", "{\"ticketID\":\"T-9\"}"}}}));
    auto queue = FeedbackQueue::open(folder / "data" / "zorvik" / "Support" / "feedback.json");
    bool queued = false;
    // Enqueues through a queue opened on the same file the services will use, then closes it
    // before they start.
    queue->enqueue(makeFeedbackPayload("question", "", "waiting", {}, "ID", {}), [&](auto) { queued = true; });
    waitFor([&] { return queued; });
    queue.reset();
    startSupport(false);
    services->recordActivity(std::nullopt);
    waitFor([&] { return posts("/api/feedback").size() == 1; });
    EXPECT_TRUE(posts("/api/app-activity").empty());
    EXPECT_FALSE(std::filesystem::exists(services->activityFile()));
    std::optional<std::size_t> left;
    // The count is asked afresh each round, since removal from the queue may finish after the
    // server has logged the post.
    while (left != 0u) {
        left.reset();
        services->queue()->count([&](std::size_t n) { left = n; });
        waitFor([&] { return left.has_value(); });
    }
}

// postFeedback succeeds only on a 200 whose ticketID is text, even empty text. A numeric ticketID
// fails as an HTTP error carrying status 200. A non-JSON body fails with a JSON decode error, and
// a 201 fails as HTTP with status 201.
TEST_F(SupportUploads, PostFeedbackReadsTheTicket) {
    struct Case {
        std::string body;
        int status;
        std::optional<std::string> ticket;
        bool parseError;
    };
    const std::vector<Case> cases = {
        {"{\"ticketID\":\"T-42\"}", 200, "T-42", false}, {"{\"ticketID\":\"\"}", 200, "", false},
        {"{\"ticketID\":42}", 200, std::nullopt, false}, {"not json", 200, std::nullopt, true},
        {"{\"ticketID\":\"T-1\"}", 201, std::nullopt, false},
    };
    // One instance serves every case; only the scripted reply changes.
    startSupport(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        script("api/feedback", nlohmann::json::array({{{"status", c.status}, {"body", c.body}}}));
        std::optional<Outcome<std::string>> result;
        services->postFeedback(makeFeedbackPayload("bug", "s", "b", {}, "ID", {}),
                               [&](Outcome<std::string> outcome) { result = outcome; });
        waitFor([&] { return result.has_value(); });
        if (c.ticket) {
            ASSERT_TRUE(result->ok());
            EXPECT_EQ(result->value(), *c.ticket);
            continue;
        }
        ASSERT_FALSE(result->ok());
        try {
            std::rethrow_exception(result->error());
        } catch (const DistributionError& error) {
            EXPECT_FALSE(c.parseError);
            EXPECT_EQ(error.kind(), DistributionError::Kind::http);
            EXPECT_EQ(error.status(), c.status);
        } catch (const JSONDecodeError&) {
            EXPECT_TRUE(c.parseError);
        }
    }
}

// submit yields nullopt when support is off, false when the post was delivered, and true when the
// payload was kept for later, here after a 503.
TEST_F(SupportUploads, SubmitTellsSentFromWaiting) {
    struct Case {
        const char* name;
        nlohmann::json properties;
        int status;
        std::optional<bool> result;
    };
    const std::vector<Case> cases = {
        {"support off", nlohmann::json::object(), 200, std::nullopt},
        {"delivered", {{"ZorvikSupportEnabled", "YES"}}, 200, false},
        {"server busy", {{"ZorvikSupportEnabled", "YES"}}, 503, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script("api/feedback", nlohmann::json::array({{{"status", c.status}, {"body", "{\"ticketID\":\"T\"}"}}}));
        SessionConfiguration session;
        session.caFile = TestCertificates::shared().caFile;
        startServices(c.properties, origin(), session);
        std::optional<Outcome<std::optional<bool>>> result;
        auto payload = makeFeedbackPayload("bug", "s", c.name, {}, services->installationID(), services->diagnosticSnapshot());
        services->submit(payload, [&](Outcome<std::optional<bool>> outcome) { result = outcome; });
        waitFor([&] { return result.has_value(); });
        ASSERT_TRUE(result->ok());
        EXPECT_EQ(result->value(), c.result);
        std::optional<bool> stored;
        services->queue()->contains(payload.submissionID, [&](bool found) { stored = found; });
        waitFor([&] { return stored.has_value(); });
        // The payload is stored unless it was delivered: both the nullopt and the true results
        // leave it in the queue.
        EXPECT_EQ(*stored, c.result != false);
        // Removing the feedback file lets the next case's queue start empty.
        std::filesystem::remove(services->feedbackFile());
    }
    const auto delivered = posts("/api/feedback");
    ASSERT_FALSE(delivered.empty());
    const auto body = parseJSONStrict(delivered[0]["body"].get<std::string>());
    EXPECT_EQ(body["body"], "delivered");
    // Skipping the 20-character UTC timestamp leaves the space and the launch line.
    EXPECT_EQ(body["systemInfo"]["logs"][0].get<std::string>().substr(20), " app:launched");
}

// A plain file where the data folder should be keeps the feedback queue from opening, so submit
// fails as unconfigured rather than storing or sending.
TEST_F(SupportUploads, SubmitWithoutAQueueIsUnconfigured) {
    auto env = environment();
    writeBytes(folder / "data", {});  // a file where the folders should go
    services = SupportServices::make(env);
    services->start(controller);
    std::optional<Outcome<std::optional<bool>>> result;
    services->submit(makeFeedbackPayload("bug", "", "b", {}, "ID", {}), [&](auto outcome) { result = outcome; });
    waitFor([&] { return result.has_value(); });
    ASSERT_FALSE(result->ok());
    try {
        std::rethrow_exception(result->error());
    } catch (const DistributionError& error) {
        EXPECT_EQ(error.kind(), DistributionError::Kind::unconfigured);
    }
}

}  // namespace
}  // namespace zorvik::testing
