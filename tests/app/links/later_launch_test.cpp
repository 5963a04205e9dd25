// The application as a later launch, against a running primary (the instance probe, which
// records what it is handed): a command line it cannot take never reaches the primary, and a
// link the primary refuses is handed over, so that the primary tells the user, and fails the
// launch with the same words on its standard error.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/app/links/process_support.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik::test {
namespace {

class LaterLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(folder.path() / "run");
        ::chmod((folder.path() / "run").c_str(), 0700);
    }
    std::map<std::string, std::string> environment() const {
        return {{"XDG_RUNTIME_DIR", (folder.path() / "run").string()},
                {"XDG_CACHE_HOME", (folder.path() / "cache").string()},
                {"XDG_CONFIG_HOME", (folder.path() / "config").string()},
                {"XDG_DATA_HOME", (folder.path() / "data").string()},
                {"HOME", (folder.path() / "home").string()},
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""},
                {"ZORVIK_PROBE_RECORD", record().string()},
                {"LSAN_OPTIONS", "suppressions=" ZORVIK_SOURCE_DIR "/tests/app/lsan_app.supp"}};
    }
    std::filesystem::path record() const { return folder.path() / "record"; }

    TemporaryFolder folder;
    Processes processes;
};

TEST_F(LaterLaunch, RefusesWhatItCannotTakeAndFailsForLinksThePrimaryRefuses) {
    const pid_t primary = processes.start(ZORVIK_INSTANCE_PROBE, {}, environment());
    ASSERT_TRUE(waitForLines(record(), [](const auto& lines) { return countPrefix(lines, "primary ") == 1; }));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> errors;
        const char* handedOver;  // what the primary recorded of it; none: it heard nothing
    };
    const std::vector<Case> cases = {
        {{"--setings"}, 2, {"zorvik: unknown option '--setings' (zorvik --help lists the arguments)"}, nullptr},
        {{"--gallery", "\xff"}, 2, {"zorvik: an argument is not UTF-8 text: '\\xff'"}, nullptr},
        {{"zorvik://v1/apply?theme=a b"},
         1,
         {"zorvik: The link is not a well-formed URL (\u201czorvik://v1/apply?theme=a b\u201d)."},
         "url zorvik://v1/apply?theme=a b malformed"},
        {{"--gallery", "zorvik://v1/apply?theme=Bad"},
         1,
         {"zorvik: The link names no theme Zorvik can open (\u201cBad\u201d)."},
         "gallery | url zorvik://v1/apply?theme=Bad refuse Bad"},
        {{"-style", "fusion", "--gallery", "zorvik://v1/apply?theme=good"},
         0,
         {},
         "gallery | url zorvik://v1/apply?theme=good apply good"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const auto errors = folder.path() / "errors";
        std::filesystem::remove(errors);
        const std::size_t recorded = readLines(record()).size();
        EXPECT_EQ(processes.wait(processes.start(ZORVIK_APP_PATH, c.arguments, environment(), errors), 60), c.status);
        EXPECT_EQ(readLines(errors), c.errors);
        // The primary answers before the launch ends: its record is complete by now.
        const auto lines = readLines(record());
        if (c.handedOver) {
            ASSERT_EQ(lines.size(), recorded + 1);
            EXPECT_EQ(lines.back(), c.handedOver);
        } else {
            EXPECT_EQ(lines.size(), recorded);
        }
    }
    EXPECT_EQ(processes.wait(processes.start(ZORVIK_INSTANCE_PROBE, {"--probe-quit"}, environment()), 10), 0);
    EXPECT_EQ(processes.wait(primary, 10), 0);
}

}  // namespace
}  // namespace zorvik::test
