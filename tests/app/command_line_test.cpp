// The program's own command line, run as a user runs it: "--help" and "--version" answer on
// standard output without a display and without touching the home folder; a launch that finds
// no display says that Zorvik needs a desktop session and fails, instead of Qt's abort.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "helpers/temporary_folder.h"
#include "helpers/x_server.h"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs the program in a home of its own with no display variables but those of `environment`
// ("NAME=value"), its standard output and error read apart.
Outcome runProgram(const fs::path& home, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {}) {
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u ZORVIK_RESOURCES -u ZORVIK_PROPERTIES";
    for (const auto& entry :
         std::vector<std::string>{"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                  "XDG_CONFIG_HOME=" + (home / "config").string(),
                                  "XDG_CACHE_HOME=" + (home / "cache").string(), "XDG_RUNTIME_DIR=" + home.string(),
                                  "LSAN_OPTIONS=suppressions=" ZORVIK_SOURCE_DIR "/tests/app/lsan_app.supp"})
        command += " '" + entry + "'";
    for (const auto& entry : environment) command += " '" + entry + "'";
    command += " timeout 60 " ZORVIK_APP_PATH;
    for (const auto& argument : arguments) command += " '" + argument + "'";
    const fs::path out = home.parent_path() / "stdout", err = home.parent_path() / "stderr";
    command += " >" + out.string() + " 2>" + err.string() + "; echo $?";
    Outcome run;
    run.status = std::stoi(commandOutput(command));
    run.out = readText(out);
    run.err = readText(err);
    return run;
}

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        // A private runtime folder, as a session's is: the channel goes there without a notice.
        fs::create_directory(home);
        fs::permissions(home, fs::perms(0700), fs::perm_options::replace);
    }
    bool homeIsEmpty() const { return fs::is_empty(home); }
    TemporaryFolder folder{"zorvik-command-line"};
    const fs::path home = folder / "home";
};

TEST_F(CommandLine, HelpListsTheArgumentsLinksAndEnvironmentWithoutADisplay) {
    const Outcome run = runProgram(home, {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("Usage: zorvik ", 0), 0u) << run.out;
    for (const char* named : {"--gallery", "--settings", "--welcome", "--help", "--version", "zorvik://v1/apply?theme=",
                              "WAYLAND_DISPLAY", "DISPLAY", "ZORVIK_DESKTOP", "ZORVIK_RENDERER", "ZORVIK_RESOURCES", "ZORVIK_PROPERTIES", "XDG_DATA_HOME",
                              "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        EXPECT_NE(run.out.find(named), std::string::npos) << named;
    // Asked for help, the program starts nothing: no channel, no settings, no data folder.
    EXPECT_TRUE(homeIsEmpty());
    // Whatever else the line holds, a link included: nothing is handed to a running instance.
    const Outcome withLink = runProgram(home, {"--gallery", "zorvik://v1/apply?theme=a", "--help"});
    EXPECT_EQ(withLink.status, 0);
    EXPECT_EQ(withLink.out, run.out);
    EXPECT_TRUE(homeIsEmpty());
}

TEST_F(CommandLine, VersionIsTheApplicationPropertiesOne) {
    // The build writes the project's version into the properties beside the program.
    const auto installed =
        parseJSONStrict(readText(fs::path(ZORVIK_APP_PATH).parent_path().parent_path() / "resources" / "properties.json"));
    const Outcome run = runProgram(home, {"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "Zorvik " + installed["CFBundleShortVersionString"].get<std::string>() + "\n");

    const fs::path properties = folder / "properties.json";
    writeFileAtomically(properties, std::string(R"({"CFBundleShortVersionString": "7.8.9"})"));
    const Outcome other = runProgram(home, {"--version"}, {"ZORVIK_PROPERTIES=" + properties.string()});
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.out, "Zorvik 7.8.9\n");
    EXPECT_TRUE(homeIsEmpty());
}

TEST_F(CommandLine, WithoutADisplayItSaysSoAndFails) {
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"no display at all", {}, "(DISPLAY is not set)"},
        {"an empty DISPLAY", {"DISPLAY="}, "(DISPLAY is not set)"},
        // A Wayland socket no compositor answers at, and no X server.
        {"only a Wayland socket", {"WAYLAND_DISPLAY=wayland-0"}, "(DISPLAY is not set)"},
        {"a display no server answers", {"DISPLAY=:59999"}, "(no X server lets us in at DISPLAY=:59999)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = runProgram(home, {}, c.environment);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string("zorvik: Zorvik needs a graphical desktop session and found no display ") +
                               c.reason + ".\n");
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace zorvik::test
