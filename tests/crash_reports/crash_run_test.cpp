// The crash-report client end to end: the helper crashes, the relaunch sends one event.

#include <signal.h>

#include <fstream>

#include <gtest/gtest.h>

#include "crash_reports/crash_helper_runner.h"
#include "support/temporary_folder.h"

namespace zorvik {
namespace {

using test::readSentBodies;
using test::reportFiles;
using test::runCrashHelper;

struct CrashCase {
    std::string mode;
    int signal;
    std::string type;
    std::string frame;  // a function the reported stack must name
};

class CrashRunTest : public ::testing::TestWithParam<CrashCase> {};

std::vector<std::string> functionNamesOf(const nlohmann::json& exception) {
    std::vector<std::string> names;
    for (const auto& frame : exception["stacktrace"]["frames"])
        if (frame.contains("function")) names.push_back(frame["function"]);
    return names;
}

TEST_P(CrashRunTest, RelaunchSendsOneScrubbedEvent) {
    const CrashCase& c = GetParam();
    test::TemporaryFolder work("zorvik-crash");
    const auto folder = work / "Crashes";
    const auto bodies = work / "bodies.jsonl";

    const auto crashed = runCrashHelper(folder, c.mode, {"--bodies", bodies.string()}, work.path());
    ASSERT_EQ(crashed.signal, c.signal) << "exit " << crashed.exitCode;
    ASSERT_EQ(reportFiles(folder).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(bodies)) << "nothing is sent from the crashing process";

    const auto relaunched = runCrashHelper(folder, "run", {"--bodies", bodies.string()}, work.path());
    ASSERT_TRUE(relaunched.exited);
    std::vector<std::string> texts;
    const auto sent = readSentBodies(bodies, &texts);
    ASSERT_EQ(sent.size(), 1u);
    const nlohmann::json& event = sent[0];

    ASSERT_EQ(event["exception"]["values"].size(), 1u);
    const auto& exception = event["exception"]["values"][0];
    EXPECT_EQ(exception["type"], c.type);
    EXPECT_EQ(exception["value"], "Application exception");
    const auto names = functionNamesOf(exception);
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.find(c.frame) != std::string::npos; }))
        << exception.dump(1).substr(0, 3000);
    bool sawLine = false;
    for (const auto& frame : exception["stacktrace"]["frames"]) {
        for (const char* member : {"filename", "package"})
            if (frame.contains(member)) {
                EXPECT_EQ(frame[member].get<std::string>().find('/'), std::string::npos);
            }
        if (frame.contains("function") && frame["function"].get<std::string>().find(c.frame) != std::string::npos)
            sawLine = sawLine || (frame.contains("lineno") && frame.contains("filename") &&
                                  frame["filename"] == "crash_helper.cpp");
    }
    EXPECT_TRUE(sawLine) << "the helper's own frame has its file and line";
    for (const auto& image : event["debug_meta"]["images"]) {
        EXPECT_EQ(image["code_file"].get<std::string>().find('/'), std::string::npos);
        EXPECT_FALSE(image["code_id"].get<std::string>().empty());
    }

    EXPECT_EQ(event["release"], "zorvik@1.2.3+45");
    EXPECT_EQ(event["environment"], "direct");
    EXPECT_EQ(event["dist"], "direct");
    EXPECT_EQ(event["tags"], (nlohmann::json{{"product", "zorvik"}}));
    const nlohmann::json expectedCrumbs = nlohmann::json::array({
        {{"category", "app"}, {"message", "launched"}},
        {{"category", "theme"}, {"message", "apply"}, {"data", {{"theme", "living_seaside"}}}},
        {{"category", "theme"}, {"message", "apply"}},
    });
    EXPECT_EQ(event["breadcrumbs"]["values"], expectedCrumbs);
    for (const char* member : {"user", "request", "extra", "contexts", "server_name", "message", "logger", "threads"})
        EXPECT_FALSE(event.contains(member)) << member;
    for (const auto& marker : test::plantedMarkers) EXPECT_EQ(texts[0].find(marker), std::string::npos) << marker;

    EXPECT_TRUE(reportFiles(folder).empty()) << "a delivered report is removed";
}

INSTANTIATE_TEST_SUITE_P(Kinds, CrashRunTest,
                         ::testing::Values(CrashCase{"null", SIGSEGV, "SIGSEGV", "crashHere"},
                                           CrashCase{"abort", SIGABRT, "SIGABRT", "crashHere"},
                                           CrashCase{"overflow", SIGSEGV, "SIGSEGV", "overflowStack"},
                                           CrashCase{"exception", SIGABRT, "std::runtime_error", "crashHere"}),
                         [](const auto& info) { return info.param.mode; });

TEST(CrashRunRetries, KeptAfterFailuresAndDroppedAfterTheThirdLaunch) {
    test::TemporaryFolder work("zorvik-crash");
    const auto folder = work / "Crashes";
    const auto bodies = work / "bodies.jsonl";
    ASSERT_EQ(runCrashHelper(folder, "null", {"--bodies", bodies.string()}, work.path()).signal, SIGSEGV);
    for (int launch = 1; launch <= 3; ++launch) {
        ASSERT_TRUE(runCrashHelper(folder, "run", {"--bodies", bodies.string(), "--status", "503"}, work.path()).exited);
        EXPECT_EQ(readSentBodies(bodies).size(), static_cast<std::size_t>(launch));
        EXPECT_EQ(reportFiles(folder).size(), launch < 3 ? 1u : 0u) << "after launch " << launch;
    }
}

TEST(CrashRunRetries, AtMostTenReportsAreKept) {
    test::TemporaryFolder work("zorvik-crash");
    const auto folder = work / "Crashes";
    const auto bodies = work / "bodies.jsonl";
    ASSERT_EQ(runCrashHelper(folder, "abort", {"--bodies", bodies.string()}, work.path()).signal, SIGABRT);
    const auto files = reportFiles(folder);
    ASSERT_EQ(files.size(), 1u);
    for (int i = 0; i < 12; ++i)
        std::filesystem::copy_file(files[0], folder / (std::to_string(1000 + i) + "-COPY" + std::to_string(i) + ".crash"));
    std::filesystem::remove(files[0]);
    ASSERT_TRUE(runCrashHelper(folder, "run", {"--bodies", bodies.string(), "--status", "500"}, work.path()).exited);
    EXPECT_EQ(readSentBodies(bodies).size(), 10u);
    EXPECT_FALSE(std::filesystem::exists(folder / "1000-COPY0.crash")) << "the oldest go first";
    EXPECT_FALSE(std::filesystem::exists(folder / "1001-COPY1.crash"));
    EXPECT_EQ(reportFiles(folder).size(), 10u);
}

TEST(CrashRunFiles, CleanExitAndKillLeaveNothingToSend) {
    test::TemporaryFolder work("zorvik-crash");
    const auto folder = work / "Crashes";
    const auto bodies = work / "bodies.jsonl";
    ASSERT_TRUE(runCrashHelper(folder, "run", {"--bodies", bodies.string()}, work.path()).exited);
    EXPECT_TRUE(reportFiles(folder).empty()) << "closing removes the file opened in advance";
    // A killed run leaves its empty file; the next start removes it and sends nothing.
    std::ofstream(folder / "1700000000-KILLED.crash").close();
    std::ofstream(folder / "1700000001-GARBAGE.crash") << "not a report\n";
    ASSERT_TRUE(runCrashHelper(folder, "run", {"--bodies", bodies.string()}, work.path()).exited);
    EXPECT_TRUE(reportFiles(folder).empty());
    EXPECT_FALSE(std::filesystem::exists(bodies));
}

TEST(CrashRunHang, BlockedMainThreadSendsOneHangEvent) {
    test::TemporaryFolder work("zorvik-crash");
    const auto folder = work / "Crashes";
    const auto bodies = work / "bodies.jsonl";
    ASSERT_TRUE(runCrashHelper(folder, "hang", {"--bodies", bodies.string()}, work.path()).exited);
    const auto sent = readSentBodies(bodies);
    ASSERT_EQ(sent.size(), 1u);
    const auto& exception = sent[0]["exception"]["values"][0];
    EXPECT_EQ(exception["type"], "App Hang");
    const auto names = functionNamesOf(exception);
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.find("blockMainQueue") != std::string::npos; }))
        << exception.dump(1).substr(0, 3000);
    EXPECT_TRUE(reportFiles(folder).empty());
}

TEST(CrashRunHang, HangWhileAMenuIsOpenIsNotSent) {
    test::TemporaryFolder work("zorvik-crash");
    const auto folder = work / "Crashes";
    const auto bodies = work / "bodies.jsonl";
    ASSERT_TRUE(runCrashHelper(folder, "hang", {"--bodies", bodies.string(), "--menu"}, work.path()).exited);
    EXPECT_TRUE(readSentBodies(bodies).empty());
}

}  // namespace
}  // namespace zorvik
