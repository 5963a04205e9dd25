// A process killed at any moment of an install must never leave a half-installed theme: the
// helper binary installs and is killed before each file-system step in turn, and at random
// moments of a large install; after each kill a new library on the same folder must list the
// state before or after the install, every listed package must load, and the install must then
// complete.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "core/base/json.h"
#include "distribution/json_record.h"
#include "library_fixture.h"
#include "support/temporary_folder.h"

extern char** environ;

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using Listing = std::map<std::string, InstalledTheme>;
using test::TestThemeArchive;

InstalledTheme recordOf(const TestThemeArchive& archive) {
    const auto theme = archive.theme();
    return {theme.id, theme.archive.sha256, theme.version};
}

// Starts the helper; its output goes to `output`.
pid_t startHelper(const fs::path& root, const fs::path& themeFile, const fs::path& archive, long killAt,
                  const fs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string killText = std::to_string(killAt);
    std::string helper = ZORVIK_CRASH_HELPER;
    std::vector<std::string> args = {helper, root.string(), themeFile.string(), archive.string(), killText};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start the helper");
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

struct Scenario {
    std::string name;
    std::vector<TestThemeArchive> before;  // installed first, in this order
    TestThemeArchive install;
};

class ThemeLibraryCrashTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder{"zorvik-crash", test::TemporaryFolder::memoryBase()};
    int run = 0;

    fs::path themeFile(const TestThemeArchive& archive) {
        const auto file = folder / (archive.file.filename().string() + ".json");
        writeFileAtomically(file, archive.record.dump());
        return file;
    }

    // A new library folder holding the scenario's state before the install.
    fs::path prepare(const Scenario& scenario) {
        const auto root = folder / ("library-" + std::to_string(run++));
        ThemeLibrary library(root, test::loadAsTheme());
        for (const auto& archive : scenario.before) library.installTheme(archive.theme(), archive.file, test::kAppVersion);
        return root;
    }

    TestThemeArchive sea(std::int64_t version) {
        return test::makeThemeArchive(folder / ("sea-" + std::to_string(version) + ".zvstore"), "sea", version,
                                      static_cast<int>(version));
    }
    TestThemeArchive lake() { return test::makeThemeArchive(folder / "lake-1.zvstore", "lake", 1); }

    // Kills the helper before step k = 0, 1, ... until the install has fewer steps and runs to
    // its end, checking the recovery after each.
    void killBeforeEveryStep(const Scenario& scenario) {
        const auto theme = themeFile(scenario.install);
        for (long k = 0;; ++k) {
            SCOPED_TRACE("killed before step " + std::to_string(k));
            const auto root = prepare(scenario);
            const auto output = folder / "out.txt";
            const int status = waitFor(startHelper(root, theme, scenario.install.file, k, output));
            const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            ASSERT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL));
            expectRecovers(root, scenario);
            removeItemQuietly(root);
            if (finished) {
                // The folder, two entries (create, write, flush) and the index at the least.
                EXPECT_GE(k, 8);
                const auto printed = readFileCapped(output, 100);
                EXPECT_EQ(std::string(printed.begin(), printed.end()), "steps " + std::to_string(k) + "\n");
                return;
            }
        }
    }

    Listing listingOf(const std::vector<TestThemeArchive>& archives) {
        Listing listing;
        for (const auto& archive : archives) listing[archive.theme().id] = recordOf(archive);
        return listing;
    }

    // What a library finds after the kill, then the install run to its end.
    void expectRecovers(const fs::path& root, const Scenario& scenario) {
        auto after = scenario.before;
        after.push_back(scenario.install);
        const auto listedBefore = listingOf(scenario.before);
        const auto listedAfter = listingOf(after);

        ThemeLibrary library(root, test::loadAsTheme());
        for (const auto& item : fs::directory_iterator(root)) {
            const auto name = item.path().filename().string();
            EXPECT_FALSE(name.starts_with(".install-")) << name;
            EXPECT_FALSE(name.ends_with(".tmp")) << name;
        }
        const auto listed = library.loadInstalled();
        EXPECT_TRUE(listed == listedBefore || listed == listedAfter);
        for (const auto& [id, theme] : listed) EXPECT_NO_THROW(DesktopTheme::load(library.packageURL(theme), id)) << id;
        if (fs::exists(root / "installed.json")) {
            EXPECT_NO_THROW(parseJSONStrict(bytesAsText(readFileCapped(root / "installed.json", 1'000'000))));
        }

        library.installTheme(scenario.install.theme(), scenario.install.file, test::kAppVersion);
        EXPECT_EQ(library.loadInstalled(), listedAfter);
    }

};

// Each scenario is its own test, so that a parallel test run spreads the helper runs.
TEST_F(ThemeLibraryCrashTest, AKillBeforeAnyStepOfAFreshInstall) {
    killBeforeEveryStep({"fresh", {}, sea(2)});
}

TEST_F(ThemeLibraryCrashTest, AKillBeforeAnyStepOfAnUpgradeBesideAnotherTheme) {
    killBeforeEveryStep({"upgrade", {lake(), sea(2)}, sea(3)});
}

TEST_F(ThemeLibraryCrashTest, AKillBeforeAnyStepOfTheSameVersionAgain) {
    killBeforeEveryStep({"same version again", {sea(2)}, sea(2)});
}

TEST_F(ThemeLibraryCrashTest, KillsAtRandomMomentsOfALargeInstall) {
    const auto v1 = test::makeThemeArchive(folder / "large-1.zvstore", "large", 1, 0, 1);
    const auto v2 = test::makeThemeArchive(folder / "large-2.zvstore", "large", 2, 1, 2);
    const Scenario scenario{"large upgrade", {v1}, v2};
    const auto theme = themeFile(v2);

    // How long an uninterrupted install takes here, so the kills land inside it.
    const auto root = prepare(scenario);
    const auto start = std::chrono::steady_clock::now();
    waitFor(startHelper(root, theme, v2.file, -1, folder / "out.txt"));
    const auto duration = std::chrono::steady_clock::now() - start;
    removeItemQuietly(root);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
    for (int i = 0; i < 5; ++i) {
        const auto delay = std::chrono::microseconds(moment(random));
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
        const auto target = prepare(scenario);
        const pid_t pid = startHelper(target, theme, v2.file, -1, folder / "out.txt");
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        waitFor(pid);
        expectRecovers(target, scenario);
        removeItemQuietly(target);
    }
}

}  // namespace
}  // namespace zorvik
