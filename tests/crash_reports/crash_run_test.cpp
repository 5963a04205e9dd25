// The crash-report client end to end: the helper crashes, the relaunch posts one event to a local
// TLS server.

#include <signal.h>

#include <fstream>

#include <gtest/gtest.h>

#include "crash_reports/crash_helper_runner.h"
#include "helpers/https_test_servers.h"
#include "helpers/temporary_folder.h"

namespace zorvik {
namespace {

using test::readWholeText;
using test::reportFiles;
using test::runCrashHelper;

// A work folder, a server whose "/crash" answers as scripted, and the helper pointed at both.
class CrashRunFixture : public ::testing::Test {
protected:
    // Declaration order matters: data is built from work and crashes from data, so each must
    // follow the member it reads. crashes is where the helper's client keeps reports, under the
    // support root the helper gives its services.
    test::TemporaryFolder work{"zorvik-crash"};
    testing::FaultServer server;
    std::filesystem::path data = work / "data";
    std::filesystem::path crashes = data / "zorvik" / "Support" / "Crashes";

    // The user part of the URL, crashkeyq7, is the key; the run test checks that it reaches the
    // server only as a header.
    std::string endpoint() const { return "https://crashkeyq7@127.0.0.1:" + std::to_string(server.port()) + "/crash"; }
    // Replaces the script for /crash with one reply per status, each with an empty JSON object as
    // its body.
    void answerWith(const std::vector<int>& statuses) {
        auto replies = nlohmann::json::array();
        for (int status : statuses) replies.push_back({{"status", status}, {"body", "{}"}});
        std::ofstream(server.root() / "crash.replies.json") << replies.dump();
    }
    // Always passes the test CA, adds this fixture's endpoint unless the caller gave --endpoint or
    // --no-endpoint, then appends the caller's arguments. For example, run("null",
    // {"--no-endpoint"}) starts the helper with --ca FILE --no-endpoint.
    test::HelperRun run(const std::string& mode, std::vector<std::string> arguments = {}) {
        std::vector<std::string> all = {"--ca", testing::TestCertificates::shared().caFile.string()};
        bool endpointGiven = false;
        for (const auto& argument : arguments) endpointGiven = endpointGiven || argument == "--endpoint" || argument == "--no-endpoint";
        if (!endpointGiven) all.insert(all.end(), {"--endpoint", endpoint()});
        all.insert(all.end(), arguments.begin(), arguments.end());
        return runCrashHelper(data, mode, all, work.path());
    }
    // The bodies posted to "/crash", oldest first.
    std::vector<nlohmann::json> sent(std::vector<std::string>* texts = nullptr) const {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : server.requests()) {
            // Only POSTs to /crash count. The raw body text is kept before parsing, so callers can
            // search the exact bytes that were sent.
            if (request.value("method", "") != "POST" || request["path"] != "/crash") continue;
            if (texts) texts->push_back(request["body"]);
            bodies.push_back(nlohmann::json::parse(request["body"].get<std::string>()));
        }
        return bodies;
    }
};

std::vector<std::string> functionNamesOf(const nlohmann::json& exception) {
    std::vector<std::string> names;
    // Frames without a function member add nothing, so the list can be shorter than the stack.
    for (const auto& frame : exception["stacktrace"]["frames"])
        if (frame.contains("function")) names.push_back(frame["function"]);
    return names;
}

bool namesFunction(const nlohmann::json& exception, const std::string& name) {
    const auto names = functionNamesOf(exception);
    // This is a substring match, so a name like crashHere is also found inside a longer, decorated
    // function name.
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.find(name) != std::string::npos; });
}

struct CrashCase {
    std::string mode;
    int signal;
    std::string type;
    std::string frame;  // a function the reported stack must name
};

// Lets gtest print a case by its mode alone.
void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.mode; }

class CrashRunTest : public CrashRunFixture, public ::testing::WithParamInterface<CrashCase> {};

// There are two launches. The first crashes and must leave exactly one report unsent. The second,
// in run mode, must deliver that report as one event and then delete the file.
TEST_P(CrashRunTest, RelaunchSendsOneScrubbedEvent) {
    const CrashCase& c = GetParam();
    answerWith({200});
    const auto crashed = run(c.mode);
    ASSERT_EQ(crashed.signal, c.signal) << "exit " << crashed.exitCode;
    ASSERT_EQ(reportFiles(crashes).size(), 1u);
    EXPECT_TRUE(sent().empty()) << "nothing is sent from the crashing process";

    ASSERT_EQ(run("run").exitCode, 0);
    std::vector<std::string> texts;
    const auto bodies = sent(&texts);
    ASSERT_EQ(bodies.size(), 1u);
    const nlohmann::json& event = bodies[0];

    ASSERT_EQ(event["exception"]["values"].size(), 1u);
    const auto& exception = event["exception"]["values"][0];
    EXPECT_EQ(exception["type"], c.type);
    EXPECT_EQ(exception["value"], "Application exception");
    EXPECT_TRUE(namesFunction(exception, c.frame)) << exception.dump(1).substr(0, 3000);
    bool sawLine = false;
    // Every filename and package must be a bare name without a slash, so no folder path leaves the
    // machine. The loop also looks for a frame of the expected function that carries a line number
    // and has crash_helper.cpp as its file.
    for (const auto& frame : exception["stacktrace"]["frames"]) {
        for (const char* member : {"filename", "package"})
            if (frame.contains(member)) {
                EXPECT_EQ(frame[member].get<std::string>().find('/'), std::string::npos);
            }
        if (frame.contains("function") && frame["function"].get<std::string>().find(c.frame) != std::string::npos)
            sawLine = sawLine || (frame.contains("lineno") && frame.value("filename", "") == "crash_helper.cpp");
    }
    EXPECT_TRUE(sawLine) << "the helper's own frame has its file and line";
    ASSERT_FALSE(event["debug_meta"]["images"].empty());
    // Each image likewise keeps only a bare file name and must have a code ID.
    for (const auto& image : event["debug_meta"]["images"]) {
        EXPECT_EQ(image["code_file"].get<std::string>().find('/'), std::string::npos);
        EXPECT_FALSE(image["code_id"].get<std::string>().empty());
    }

    EXPECT_EQ(event["release"], "zorvik@1.2.3+45");
    EXPECT_EQ(event["environment"], "direct");
    EXPECT_EQ(event["dist"], "direct");
    EXPECT_EQ(event["tags"], (nlohmann::json{{"product", "zorvik"}}));
    // The helper adds three crumbs. The event keeps the first theme crumb with its data and the
    // Not-A-Theme crumb without data, and drops the ui crumb. All of these follow an app launched
    // crumb that the helper never adds itself.
    const nlohmann::json expectedCrumbs = nlohmann::json::array({
        {{"category", "app"}, {"message", "launched"}},
        {{"category", "theme"}, {"message", "apply"}, {"data", {{"theme", "living_seaside"}}}},
        {{"category", "theme"}, {"message", "apply"}},
    });
    EXPECT_EQ(event["breadcrumbs"]["values"], expectedCrumbs);
    // None of these members may appear. No planted marker from HOME, USER, the working folder,
    // argv or the environment may occur anywhere in the raw body.
    for (const char* member : {"user", "request", "extra", "contexts", "server_name", "message", "logger", "threads"})
        EXPECT_FALSE(event.contains(member)) << member;
    for (const auto& marker : test::plantedMarkers) EXPECT_EQ(texts[0].find(marker), std::string::npos) << marker;

    // The key travels in its header only, and is never written out.
    const auto requests = server.requests();
    EXPECT_EQ(requests.back()["headers"].value("X-Zorvik-Crash-Key", ""), "crashkeyq7");
    EXPECT_EQ(requests.back()["headers"].value("Content-Type", ""), "application/json");
    EXPECT_EQ(texts[0].find("crashkeyq7"), std::string::npos);
    // Neither the helper's standard error nor its written log ring may contain the key.
    EXPECT_EQ(readWholeText(work / "stderr.txt").find("crashkeyq7"), std::string::npos);
    EXPECT_EQ(readWholeText(data / "ring.txt").find("crashkeyq7"), std::string::npos);

    EXPECT_TRUE(reportFiles(crashes).empty()) << "a delivered report is removed";
}

// The exception case dies by SIGABRT yet reports the C++ exception's type. The thread case crashes
// in crashHere on a second thread. The overflow case must name overflowStack. The name generator
// uses the mode as each test's suffix.
INSTANTIATE_TEST_SUITE_P(Kinds, CrashRunTest,
                         ::testing::Values(CrashCase{"null", SIGSEGV, "SIGSEGV", "crashHere"},
                                           CrashCase{"abort", SIGABRT, "SIGABRT", "crashHere"},
                                           CrashCase{"overflow", SIGSEGV, "SIGSEGV", "overflowStack"},
                                           CrashCase{"exception", SIGABRT, "std::runtime_error", "crashHere"},
                                           CrashCase{"thread", SIGSEGV, "SIGSEGV", "crashHere"}),
                         [](const auto& info) { return info.param.mode; });

using CrashRunRetries = CrashRunFixture;

// Every send is answered with 503. Each launch tries once, so sent() grows by one per launch. The
// report survives launches 1 and 2 and is gone after launch 3, although it was never accepted.
TEST_F(CrashRunRetries, KeptAfterFailuresAndDroppedAfterTheThirdLaunch) {
    answerWith({503});
    ASSERT_EQ(run("null").signal, SIGSEGV);
    for (int launch = 1; launch <= 3; ++launch) {
        ASSERT_EQ(run("run").exitCode, 0);
        EXPECT_EQ(sent().size(), static_cast<std::size_t>(launch));
        EXPECT_EQ(reportFiles(crashes).size(), launch < 3 ? 1u : 0u) << "after launch " << launch;
    }
}

TEST_F(CrashRunRetries, AtMostTenReportsAreKept) {
    answerWith({500});
    // Reports without images: what is kept matters here, not how frames are named.
    std::filesystem::create_directories(crashes);
    // Twelve reports are timed 1000 through 1011. With every send failing, the two oldest (1000
    // and 1001) are deleted, ten bodies are posted, and ten files remain.
    for (int i = 0; i < 12; ++i)
        std::ofstream(crashes / (std::to_string(1000 + i) + "-COPY" + std::to_string(i) + ".crash"))
            << "zorvik-crash 1\nkind crash\nsignal 6 0\ntime " << 1000 + i << "\nend\n";
    ASSERT_EQ(run("run").exitCode, 0);
    const auto bodies = sent();
    EXPECT_EQ(bodies.size(), 10u);
    for (const auto& body : bodies) EXPECT_EQ(body["exception"]["values"][0]["type"], "SIGABRT");
    EXPECT_FALSE(std::filesystem::exists(crashes / "1000-COPY0.crash")) << "the oldest go first";
    EXPECT_FALSE(std::filesystem::exists(crashes / "1001-COPY1.crash"));
    EXPECT_EQ(reportFiles(crashes).size(), 10u);
}

TEST_F(CrashRunRetries, CleanExitAndKillLeaveNothingToSend) {
    answerWith({200});
    ASSERT_EQ(run("run").exitCode, 0);
    EXPECT_TRUE(reportFiles(crashes).empty()) << "closing removes the file opened in advance";
    // A killed run leaves its empty file; the next start removes it and sends nothing.
    std::ofstream(crashes / "1700000000-KILLED.crash").close();
    // A file whose text is not a report is handled like the empty one: it is removed at the next
    // start and nothing is sent.
    std::ofstream(crashes / "1700000001-GARBAGE.crash") << "not a report\n";
    ASSERT_EQ(run("run").exitCode, 0);
    EXPECT_TRUE(reportFiles(crashes).empty());
    EXPECT_TRUE(sent().empty());
}

TEST_F(CrashRunRetries, RedirectsStayInTheEndpointsOrigin) {
    const std::string port = std::to_string(server.port());
    std::ofstream(server.root() / "moved.replies.json") << R"([{"status": 200, "body": "{}"}])";
    struct Case {
        const char* name;
        std::string location;
        bool delivered;
    };
    // A redirect to the server's own address is followed, so /moved gets one request and the
    // report is removed. localhost reaches the same server under another host name, so that
    // redirect is refused, /moved gets nothing, and the report stays.
    for (const Case& c : {Case{"same origin", "https://127.0.0.1:" + port + "/moved", true},
                          Case{"another host name", "https://localhost:" + port + "/moved", false}}) {
        SCOPED_TRACE(c.name);
        std::ofstream(server.root() / "crash.replies.json")
            << nlohmann::json::array({{{"status", 307}, {"headers", {{"Location", c.location}}}}}).dump();
        ASSERT_EQ(run("null").signal, SIGSEGV);
        const auto before = server.requestCount("moved");
        ASSERT_EQ(run("run").exitCode, 0);
        EXPECT_EQ(server.requestCount("moved") - before, c.delivered ? 1u : 0u);
        EXPECT_EQ(reportFiles(crashes).size(), c.delivered ? 0u : 1u);
        // Clears any leftover report so the next case starts with an empty folder.
        for (const auto& file : reportFiles(crashes)) std::filesystem::remove(file);
    }
}

using CrashRunHang = CrashRunFixture;

// The helper blocks its main queue for 6 seconds, longer than the 5-second hang timeout seen in
// the options test. One App Hang event is therefore sent within that same run, and no report file
// remains.
TEST_F(CrashRunHang, BlockedMainThreadSendsOneHangEvent) {
    answerWith({200});
    ASSERT_EQ(run("hang").exitCode, 0);
    const auto bodies = sent();
    ASSERT_EQ(bodies.size(), 1u);
    const auto& exception = bodies[0]["exception"]["values"][0];
    EXPECT_EQ(exception["type"], "App Hang");
    EXPECT_EQ(exception["value"], "Application exception");
    EXPECT_TRUE(namesFunction(exception, "blockMainQueue")) << exception.dump(1).substr(0, 3000);
    EXPECT_TRUE(reportFiles(crashes).empty());
}

// The helper posts the menu-tracking notification before blocking, and a hang during menu tracking
// yields no event.
TEST_F(CrashRunHang, HangWhileAMenuIsOpenIsNotSent) {
    answerWith({200});
    ASSERT_EQ(run("hang", {"--menu"}).exitCode, 0);
    EXPECT_TRUE(sent().empty());
}

using CrashRunConsent = CrashRunFixture;

// With crash reports off before start, the process still dies by SIGSEGV, but no report is
// written.
TEST_F(CrashRunConsent, SwitchedOffNoReportIsWritten) {
    answerWith({200});
    EXPECT_EQ(run("null", {"--crash-reports", "off"}).signal, SIGSEGV);
    EXPECT_TRUE(reportFiles(crashes).empty());
}

// The crashed launch's report is deleted, not sent, once the next launch starts with crash reports
// off.
TEST_F(CrashRunConsent, OffAtTheRelaunchDeletesTheReportUnsent) {
    answerWith({200});
    ASSERT_EQ(run("abort").signal, SIGABRT);
    ASSERT_EQ(reportFiles(crashes).size(), 1u);
    ASSERT_EQ(run("run", {"--crash-reports", "off"}).exitCode, 0);
    EXPECT_TRUE(reportFiles(crashes).empty());
    EXPECT_TRUE(sent().empty());
}

// A plain http URL, an empty URL and no endpoint at all each leave the crash with no report file.
TEST_F(CrashRunConsent, EndpointMustBeANonEmptyHttpsURL) {
    answerWith({200});
    const std::string plain = "http://127.0.0.1:" + std::to_string(server.port()) + "/crash";
    for (const std::vector<std::string>& endpoint :
         {std::vector<std::string>{"--endpoint", plain}, {"--endpoint", ""}, {"--no-endpoint"}}) {
        SCOPED_TRACE(endpoint.back());
        EXPECT_EQ(run("null", endpoint).signal, SIGSEGV);
        EXPECT_TRUE(reportFiles(crashes).empty()) << "the client was not started";
    }
}

TEST_F(CrashRunConsent, OffThenOnAgainRestartsTheClient) {
    // A report an earlier run left is deleted the moment the user switches crash reports off.
    answerWith({503});
    ASSERT_EQ(run("abort").signal, SIGABRT);
    const auto earlier = reportFiles(crashes);
    ASSERT_EQ(earlier.size(), 1u);
    ASSERT_EQ(run("toggle").signal, SIGSEGV);
    EXPECT_FALSE(std::filesystem::exists(earlier[0]));
    const auto written = reportFiles(crashes);
    ASSERT_EQ(written.size(), 1u) << "the client started again and caught the crash";
    // While off, the breadcrumb went to the ring only.
    EXPECT_NE(readWholeText(data / "ring.txt").find("display:changed"), std::string::npos);
    answerWith({200});
    ASSERT_EQ(run("run").exitCode, 0);
    const auto bodies = sent();
    ASSERT_FALSE(bodies.empty());
    // Only the catalog crumb, added after switching back on, reaches the event; the theme and
    // display crumbs were recorded before the restart.
    EXPECT_EQ(bodies.back()["exception"]["values"][0]["type"], "SIGSEGV");
    EXPECT_EQ(bodies.back()["breadcrumbs"]["values"],
              nlohmann::json::array({{{"category", "catalog"}, {"message", "refreshed"}}}));
    EXPECT_TRUE(reportFiles(crashes).empty());
}

}  // namespace
}  // namespace zorvik
