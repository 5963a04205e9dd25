// Where the program runs decides what it registers with the desktop: from a build tree or a
// package unpacked where the desktop does not look, per-user entries naming that copy; installed,
// the login item names the installed program and the package's own entry opens the links.

#include "platform/system/program_location.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "platform/system/application_id.h"
#include "platform/system/desktop_entry.h"
#include "platform/system/login_item.h"
#include "platform/system/url_scheme_handler.h"
#include "tests/helpers/temporary_folder.h"
#include "tests/tools/tool_run.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// The three places a program can run from, under `root`: a build tree (the program one folder
// below the resources folder) and the install layout of a package.
fs::path makeBuildTree(const fs::path& root) {
    fs::create_directories(root / "build" / "main");
    fs::create_directories(root / "build" / "resources");
    return root / "build" / "main" / "zorvik";
}

fs::path makeInstall(const fs::path& root) {
    fs::create_directories(root / "usr" / "bin");
    fs::create_directories(root / "usr" / "share" / "zorvik");
    fs::create_directories(root / "usr" / "libexec" / "zorvik");
    fs::create_directories(root / "usr" / "share" / "applications");
    fs::copy_file(fs::path(ZORVIK_SOURCE_DIR) / "packaging" / "zorvik.desktop.in",
                  root / "usr" / "share" / "applications" / desktopEntryName());
    return root / "usr" / "bin" / "zorvik";
}

TEST(ProgramLocation, InstalledOnlyBesideItsDataAndEntryInAFolderTheDesktopSearches) {
    test::TemporaryFolder folder;
    const fs::path build = makeBuildTree(folder / "tree");
    const fs::path installed = makeInstall(folder / "root");
    const fs::path share = folder / "root" / "usr" / "share";
    const fs::path bare = folder / "bare" / "usr" / "bin" / "zorvik";
    fs::create_directories(folder / "bare" / "usr" / "share" / "zorvik");  // data, but no desktop entry

    struct Case {
        const char* what;
        fs::path executable;
        std::vector<fs::path> dataFolders;
        bool installed;
    };
    const std::vector<Case> cases = {
        {"a build tree", build, {share, "/usr/share"}, false},
        {"an install the desktop searches", installed, {"/usr/local/share", share}, true},
        {"the same, named with a trailing slash", installed, {share.string() + "/"}, true},
        {"an unpacked package the desktop does not search", installed, {"/usr/local/share", "/usr/share"}, false},
        {"an install without its desktop entry", bare, {folder / "bare" / "usr" / "share"}, false},
        {"a tool of the install", folder / "root" / "usr" / "libexec" / "zorvik" / "zv-render", {share}, true},
    };
    for (const auto& c : cases) {
        const auto location = ProgramLocation::of(c.executable, c.dataFolders);
        EXPECT_EQ(location.executable, c.executable) << c.what;
        EXPECT_EQ(location.installed(), c.installed) << c.what;
        if (c.installed) {
            EXPECT_EQ(location.packageEntry, share / "applications" / desktopEntryName()) << c.what;
        }
    }
}

// Runs a copy of the probe at `program` in a home of its own.
test::ToolRun runProbe(const fs::path& program, const fs::path& home, const std::string& dataDirs, bool registerItem) {
    std::vector<std::string> arguments = {"-u",
                                          "ZORVIK_RESOURCES",
                                          "HOME=" + home.string(),
                                          "XDG_CONFIG_HOME=" + (home / "config").string(),
                                          "XDG_DATA_HOME=" + (home / "data").string(),
                                          "XDG_DATA_DIRS=" + dataDirs,
                                          program.string()};
    if (registerItem) arguments.push_back("register");
    return test::runTool("env", arguments);
}

// The program an entry's command runs (without the link's field code).
std::optional<fs::path> entryProgram(const fs::path& entry) {
    const auto values = readDesktopEntry(entry);
    if (!values || !values->contains("Exec")) return std::nullopt;
    std::string exec = values->at("Exec");
    if (exec.ends_with(" %u")) exec.resize(exec.size() - 3);
    const auto arguments = parseDesktopExecValue(exec);
    if (!arguments || arguments->empty()) return std::nullopt;
    return fs::path(arguments->front());
}

TEST(ProgramLocation, LoginItemAndLinkHandlerNameTheProgramWhereItRuns) {
    struct Case {
        const char* what;
        bool install;        // the install layout, else a build tree
        bool desktopLooks;   // the install's share folder is one the desktop searches
        bool userLinkEntry;  // the links need an entry of the user's
    };
    const std::vector<Case> cases = {
        {"build tree", false, false, true},
        {"installed", true, true, false},
        {"unpacked where the desktop does not look", true, false, true},
    };
    for (const auto& c : cases) {
        // A first run registers the login item; a run after the program moved finds the entries an
        // earlier copy left and repairs them.
        for (const bool firstRun : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (firstRun ? ", first run" : ", after a move"));
            test::TemporaryFolder folder;
            const fs::path program = c.install ? makeInstall(folder / "root") : makeBuildTree(folder / "root");
            fs::copy_file(ZORVIK_PROGRAM_LOCATION_PROBE, program);
            const fs::path home = folder / "home";
            const fs::path autostart = home / "config" / "autostart", applications = home / "data" / "applications";
            const fs::path gone = folder / "moved-away" / "main" / "zorvik";
            if (!firstRun) {
                LoginItem(autostart, gone).registerItem();
                URLSchemeHandler(applications, gone).registerHandler();
            }
            const std::string dataDirs =
                c.desktopLooks ? (folder / "root" / "usr" / "share").string() + ":/usr/share" : "/usr/local/share:/usr/share";

            const test::ToolRun run = runProbe(program, home, dataDirs, firstRun);
            ASSERT_EQ(run.status, 0) << run.output;
            const fs::path data = c.install ? folder / "root" / "usr" / "share" / "zorvik" : folder / "root" / "build" / "resources";
            EXPECT_EQ(run.output, "resources " + data.string() + "\n");

            EXPECT_EQ(entryProgram(autostart / desktopEntryName()), program);
            EXPECT_EQ(LoginItem(autostart, program).status(), LoginItemStatus::enabled);
            const fs::path linkEntry = applications / desktopEntryName();
            if (c.userLinkEntry) {
                EXPECT_EQ(entryProgram(linkEntry), program);
            } else {
                EXPECT_FALSE(fs::exists(linkEntry)) << "the package's entry would be hidden by it";
            }
            // GLib finds the handler through the cache: it names the user's entry exactly when
            // there is one.
            if (fs::exists(applications / "mimeinfo.cache")) {
                const Bytes cache = readFileCapped(applications / "mimeinfo.cache", 1 << 16);
                EXPECT_EQ(std::string(cache.begin(), cache.end()).find("x-scheme-handler/zorvik=" + desktopEntryName() + ";") !=
                              std::string::npos,
                          c.userLinkEntry);
            } else {
                EXPECT_FALSE(c.userLinkEntry);
            }
        }
    }
}

}  // namespace
}  // namespace zorvik
