// The program's own command line, run as a user runs it: "--help" and "--version" answer on
// standard output without a display and without touching the home folder; what it cannot take is
// refused as a usage error; a launch that finds no display says that Zorvik needs a desktop
// session and fails, instead of Qt's abort, leaving nothing behind.

#include <gtest/gtest.h>
#include <unistd.h>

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
// ("NAME=value" sets a variable, a bare "NAME" unsets one), its standard output and error read apart.
Outcome runProgram(const fs::path& home, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {}) {
    std::vector<std::string> unset = {"DISPLAY", "WAYLAND_DISPLAY", "ZORVIK_RESOURCES", "ZORVIK_PROPERTIES"};
    std::vector<std::string> assignments = {"HOME=" + home.string(),
                                            "XDG_DATA_HOME=" + (home / "data").string(),
                                            "XDG_CONFIG_HOME=" + (home / "config").string(),
                                            "XDG_CACHE_HOME=" + (home / "cache").string(),
                                            "XDG_RUNTIME_DIR=" + home.string(),
                                            "LSAN_OPTIONS=suppressions=" ZORVIK_SOURCE_DIR "/tests/app/lsan_app.supp"};
    for (const auto& entry : environment) {
        const auto name = entry.substr(0, entry.find('='));
        std::erase_if(assignments, [&](const std::string& set) { return set.starts_with(name + "="); });
        if (entry.find('=') == std::string::npos)
            unset.push_back(entry);
        else
            assignments.push_back(entry);
    }
    std::string command = "env";
    for (const auto& name : unset) command += " -u " + name;
    for (const auto& entry : assignments) command += " '" + entry + "'";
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

// Everything under `folder`, as paths relative to it.
std::vector<std::string> treeOf(const fs::path& folder) {
    std::vector<std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        tree.push_back(fs::relative(entry.path(), folder).string());
    return tree;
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

// Every setting that could have given a display is named with what it lacks, and a start that
// ends there leaves the home as it found it: no channel folder, no data, settings or caches.
TEST_F(CommandLine, WithoutADisplayItSaysSoAndFailsLeavingNothingBehind) {
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::string noRuntimeFolder = "zorvik: XDG_RUNTIME_DIR is not set; the single-instance channel is in " +
                                        (home / "cache" / "zorvik" / (std::string("runtime-") + host)).string() + "\n";
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        const char* reason;
        std::string before = "";  // a line said first
    };
    const std::vector<Case> cases = {
        {"no display at all", {}, "DISPLAY is not set"},
        {"an empty DISPLAY", {"DISPLAY="}, "DISPLAY is not set"},
        // A Wayland socket no compositor answers at, and no X server.
        {"only a Wayland socket",
         {"WAYLAND_DISPLAY=wayland-0"},
         "no Wayland compositor answers at WAYLAND_DISPLAY=wayland-0 (No such file or directory), and DISPLAY is not "
         "set"},
        {"a display no server answers", {"DISPLAY=:59999"}, "no X server lets us in at DISPLAY=:59999"},
        {"no runtime folder", {"XDG_RUNTIME_DIR"}, "DISPLAY is not set", noRuntimeFolder},
        // Said in the program's words only: the Wayland library is not asked to look for its socket.
        {"a Wayland socket without a runtime folder",
         {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY=wayland-0"},
         "no Wayland compositor answers at WAYLAND_DISPLAY=wayland-0 (XDG_RUNTIME_DIR is not set), and DISPLAY is "
         "not set",
         noRuntimeFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = runProgram(home, {}, c.environment);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.before + "zorvik: Zorvik needs a graphical desktop session and found no display: " +
                               c.reason + ".\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(treeOf(home), std::vector<std::string>{});
    }
}

// A mistyped option, a stray word or text that is not UTF-8 is refused with one line naming it,
// before anything starts: no channel, no display, no folder.
TEST_F(CommandLine, WhatTheProgramCannotTakeIsRefusedAsAUsageError) {
    struct Case {
        std::vector<std::string> arguments;
        const char* line;
    };
    const std::vector<Case> cases = {
        {{"--setings"}, "zorvik: unknown option '--setings' (zorvik --help lists the arguments)"},
        {{"--gallery", "-h"}, "zorvik: unknown option '-h' (zorvik --help lists the arguments)"},
        {{"--help", "--gallery=yes"}, "zorvik: unknown option '--gallery=yes' (zorvik --help lists the arguments)"},
        {{"-display=:1"}, "zorvik: unknown option '-display=:1' (zorvik --help lists the arguments)"},
        {{"--gallery", "-style"}, "zorvik: the option '-style' needs a value (zorvik --help lists the arguments)"},
        {{"wallpaper"}, "zorvik: 'wallpaper' is neither an option nor a link (zorvik --help lists the arguments)"},
        {{"\x1b[2J"}, "zorvik: '\\x1b[2J' is neither an option nor a link (zorvik --help lists the arguments)"},
        {{"--gallery", "\xff"}, "zorvik: an argument is not UTF-8 text: '\\xff'"},
        {{"zorvik://v1/apply?theme=caf\xe9"},
         "zorvik: an argument is not UTF-8 text: 'zorvik://v1/apply?theme=caf\\xe9'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // With a display named, so that only the refusal can end the launch early.
        const Outcome run = runProgram(home, c.arguments, {"DISPLAY=:59999"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string(c.line) + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(homeIsEmpty());
    }
}

// The toolkit's options a user may give pass the command line and reach Qt; -display names the
// display the desktop layer looks for too.
TEST_F(CommandLine, TheToolkitsOptionsPassTheCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {{"-style", "fusion", "--reverse", "--gallery"}, "DISPLAY is not set"},
        {{"--style=fusion", "-stylesheet", "/nowhere.qss", "-name", "wall"}, "DISPLAY is not set"},
        {{"-platformtheme", "gtk3", "-session", "1234_5", "zorvik://v1/gallery"}, "DISPLAY is not set"},
        {{"-display", ":59998"}, "no X server lets us in at DISPLAY=:59998"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const Outcome run = runProgram(home, c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string("zorvik: Zorvik needs a graphical desktop session and found no display: ") +
                               c.reason + ".\n");
    }
}

}  // namespace
}  // namespace zorvik::test
