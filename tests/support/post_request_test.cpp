// Data requests of the network session: a POST with its body in memory, redirects asked of the
// delegate, a capped reply; and the session's thread, which sleeps while nothing transfers.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "platform/net/http_session.h"
#include "helpers/https_test_servers.h"

namespace zorvik {
namespace {

using testing::FaultServer;
using testing::TestCertificates;

// Records each redirect question as status and target, and answers every one with the same fixed
// choice. The mutex guards the list because the session may call this from its own thread.
class RecordingRedirects : public HttpSessionDelegate {
public:
    explicit RecordingRedirects(bool follow) : follow_(follow) {}
    bool willPerformRedirect(SessionTask&, const HttpResponse& response, const std::string& target) override {
        std::lock_guard lock(mutex);
        asked.emplace_back(response.statusCode, target);
        return follow_;
    }
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> asked;

private:
    bool follow_;
};

// Scripts the server's answers for a path by writing the replies array as JSON in a file named
// after that path under the server's root.
void writeReplies(const FaultServer& server, const std::string& path, const nlohmann::json& replies) {
    std::filesystem::create_directories((server.root() / path).parent_path());
    testing::writeBytes(server.root() / (path + ".replies.json"),
                        [&] {
                            const auto text = replies.dump();
                            return Bytes(text.begin(), text.end());
                        }());
}

// Sends a JSON POST with a 20-second timeout and a reply cap, then blocks for up to 60 seconds.
// The promise is shared so the completion keeps it alive even if the wait gives up and throws.
Outcome<DataReply> postAndWait(HttpSession& session, const std::string& url, const std::string& body,
                               std::size_t cap = 1 << 20) {
    HttpRequest request;
    request.url = url;
    request.httpMethod = "POST";
    request.body = body;
    request.setValue("Content-Type", "application/json");
    request.timeoutInterval = 20;
    auto promise = std::make_shared<std::promise<Outcome<DataReply>>>();
    auto future = promise->get_future();
    session.dataTask(request, [promise](Outcome<DataReply> outcome) { promise->set_value(outcome); }, cap)->resume();
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) throw std::runtime_error("no reply");
    return future.get();
}

SessionConfiguration postTestConfiguration() {
    SessionConfiguration configuration;
    // Trusting the test certificate authority lets HTTPS to the local test servers verify.
    configuration.caFile = TestCertificates::shared().caFile;
    return configuration;
}

TEST(PostRequest, SendsTheBodyAndCollectsTheReply) {
    FaultServer server;
    writeReplies(server, "api/echo", nlohmann::json::array({{{"status", 200}, {"body", "{\"ok\":true}"}}}));
    HttpSession session(postTestConfiguration(), std::make_shared<RecordingRedirects>(true));
    const std::string body = std::string(3000, 'x');  // past the size that used to ask "Expect: 100-continue"
    const auto outcome = postAndWait(session, server.url("api/echo"), body);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value().response.statusCode, 200);
    EXPECT_EQ(outcome.value().body, "{\"ok\":true}");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["body"], body);
    EXPECT_EQ(requests[0]["headers"]["Content-Type"], "application/json");
    // The session adds no Cookie header of its own.
    EXPECT_FALSE(requests[0]["headers"].contains("Cookie"));
}

// 307 and 308 repeat the POST, which the scripted replies answer with "posted". 301, 302 and 303
// turn it into a GET, which gets the plain file's "got". In every case the delegate is asked
// exactly once and the server sees two requests.
TEST(PostRequest, RedirectsKeepOrDropTheMethodByStatus) {
    struct Case {
        int status;
        const char* method;
    };
    for (const Case& c : {Case{307, "POST"}, Case{308, "POST"}, Case{301, "GET"}, Case{302, "GET"}, Case{303, "GET"}}) {
        SCOPED_TRACE(c.status);
        FaultServer server;
        writeReplies(server, "api/moved",
                     nlohmann::json::array({{{"status", c.status}, {"headers", {{"Location", "/api/target"}}}}}));
        writeReplies(server, "api/target", nlohmann::json::array({{{"status", 200}, {"body", "posted"}}}));
        testing::writeBytes(server.root() / "api" / "target", Bytes{'g', 'o', 't'});
        auto delegate = std::make_shared<RecordingRedirects>(true);
        HttpSession session(postTestConfiguration(), delegate);
        const auto outcome = postAndWait(session, server.url("api/moved"), "{}");
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(outcome.value().body, std::string(c.method) == "POST" ? "posted" : "got");
        ASSERT_EQ(delegate->asked.size(), 1u);
        EXPECT_EQ(delegate->asked[0].first, c.status);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        // A recorded request without a "method" key counts as GET.
        EXPECT_EQ(requests[1].value("method", "GET"), c.method);
    }
}

// Declining turns the 307 itself into a successful outcome, and the server sees no second request.
TEST(PostRequest, ADeclinedRedirectIsTheFinalAnswer) {
    FaultServer server;
    writeReplies(server, "api/moved",
                 nlohmann::json::array({{{"status", 307}, {"headers", {{"Location", "https://localhost/x"}}}}}));
    HttpSession session(postTestConfiguration(), std::make_shared<RecordingRedirects>(false));
    const auto outcome = postAndWait(session, server.url("api/moved"), "{}");
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value().response.statusCode, 307);
    EXPECT_EQ(server.requests().size(), 1u);
}

// The cap includes its limit: a 1001-byte body passes with a cap of 1001 but fails as
// badServerResponse with a cap of 1000.
TEST(PostRequest, AReplyPastTheCapFails) {
    FaultServer server;
    writeReplies(server, "api/big", nlohmann::json::array({{{"status", 200}, {"body", std::string(1001, 'b')}}}));
    HttpSession session(postTestConfiguration(), std::make_shared<RecordingRedirects>(true));
    EXPECT_TRUE(postAndWait(session, server.url("api/big"), "{}", 1001).ok());
    const auto refused = postAndWait(session, server.url("api/big"), "{}", 1000);
    ASSERT_FALSE(refused.ok());
    try {
        std::rethrow_exception(refused.error());
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.code(), NetworkError::Code::badServerResponse);
    }
}

TEST(PostRequest, InvalidateAndCancelEndsARequestInFlight) {
    FaultServer server;
    // The "never" gate makes the server hold the reply, so the request stays in flight until it is
    // cancelled.
    writeReplies(server, "api/held", nlohmann::json::array({{{"status", 200}, {"gate", "never"}}}));
    auto session = std::make_unique<HttpSession>(postTestConfiguration(), std::make_shared<RecordingRedirects>(true));
    HttpRequest request;
    request.url = server.url("api/held");
    request.httpMethod = "POST";
    auto promise = std::make_shared<std::promise<Outcome<DataReply>>>();
    auto future = promise->get_future();
    session->dataTask(request, [promise](Outcome<DataReply> outcome) { promise->set_value(outcome); })->resume();
    while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    session->invalidateAndCancel();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto outcome = future.get();
    ASSERT_FALSE(outcome.ok());
    try {
        std::rethrow_exception(outcome.error());
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.code(), NetworkError::Code::cancelled);
    }
    // The session is destroyed only after its completion has run.
    session.reset();
}

// The ids of this process's threads.
std::set<pid_t> threadIds() {
    std::set<pid_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    return ids;
}

// How often the thread has gone to sleep of its own accord: each wake-up after a wait counts one.
long voluntarySwitches(pid_t thread) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

// A session with nothing to transfer sleeps until it is asked for something: over three idle
// seconds its thread does not wake, before its first request as after one (libcurl's state and a
// kept connection then in place), and a request made after the idle stretch is answered at once.
TEST(SessionThread, SleepsWhileNothingTransfersAndWakesForTheNextRequest) {
    FaultServer server;
    writeReplies(server, "api/ping", nlohmann::json::array({{{"status", 200}, {"body", "pong"}}}));
    // Any thread id that appears after the session is built, and was not there before, is taken as
    // the session's thread.
    const std::set<pid_t> before = threadIds();
    HttpSession session(postTestConfiguration(), std::make_shared<RecordingRedirects>(true));
    std::vector<pid_t> started;
    for (const pid_t id : threadIds())
        if (!before.count(id)) started.push_back(id);
    ASSERT_EQ(started.size(), 1u) << "the session starts one thread";
    const pid_t thread = started.front();
    for (const bool afterARequest : {false, true}) {
        SCOPED_TRACE(afterARequest ? "after a request" : "before any request");
        if (afterARequest) {
            const auto reply = postAndWait(session, server.url("api/ping"), "{}");
            ASSERT_TRUE(reply.ok());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the thread settles into its wait
        const long asleep = voluntarySwitches(thread);
        ASSERT_GE(asleep, 0);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // At most one wake-up is allowed over the idle three seconds.
        EXPECT_LE(voluntarySwitches(thread) - asleep, 1) << "wake-ups of the idle session's thread in 3 s";
    }
    // A request after the idle stretches must still be answered, showing the sleeping thread wakes
    // for new work.
    const auto reply = postAndWait(session, server.url("api/ping"), "{}");
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value().body, "pong");
}

}  // namespace
}  // namespace zorvik
