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

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "base/json.h"
#include "distribution/json_record.h"
#include "library_fixture.h"
#include "helpers/temporary_folder.h"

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

// The helper process, started once per test; every run is a fork inside it.
class Helper {
public:
    struct Outcome {
        bool killed = false;
        int exitCode = -1;
        std::optional<long> steps;  // printed by a run that finished
    };

    Helper() {
        int toHelper[2], fromHelper[2];
        if (::pipe2(toHelper, O_CLOEXEC) != 0 || ::pipe2(fromHelper, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipes");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toHelper[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromHelper[1], 1);
        std::string path = ZORVIK_CRASH_HELPER;
        char* argv[] = {path.data(), nullptr};
        const int error = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toHelper[0]);
        ::close(fromHelper[1]);
        if (error != 0) throw std::runtime_error("cannot start the helper");
        in_ = ::fdopen(toHelper[1], "w");
        out_ = ::fdopen(fromHelper[0], "r");
    }
    ~Helper() {
        std::fclose(in_);  // end of input ends the helper
        std::fclose(out_);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    Outcome install(const fs::path& root, const fs::path& themeFile, const fs::path& archive, long killAtStep,
                    long killAfterMicroseconds = -1) {
        std::fprintf(in_, "%s\t%s\t%s\t%ld\t%ld\n", root.c_str(), themeFile.c_str(), archive.c_str(), killAtStep,
                     killAfterMicroseconds);
        std::fflush(in_);
        Outcome outcome;
        char line[256];
        while (std::fgets(line, sizeof line, out_)) {
            long value = 0;
            int code = 0;
            if (std::sscanf(line, "steps %ld", &value) == 1) {
                outcome.steps = value;
            } else if (std::sscanf(line, "killed %d", &code) == 1) {
                outcome.killed = code == SIGKILL;
                return outcome;
            } else if (std::sscanf(line, "exited %d", &code) == 1) {
                outcome.exitCode = code;
                return outcome;
            }
        }
        throw std::runtime_error("the helper ended");
    }

private:
    pid_t pid_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

struct Scenario {
    std::string name;
    std::vector<TestThemeArchive> before;  // installed first, in this order
    TestThemeArchive install;
};

class ThemeLibraryCrashTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder{"zorvik-crash", test::TemporaryFolder::memoryBase()};
    Helper helper;
    int run = 0;

    fs::path themeFile(const TestThemeArchive& archive) {
        const auto file = folder / (archive.file.filename().string() + ".json");
        writeFileAtomically(file, archive.record.dump());
        return file;
    }

    // A new library folder holding the scenario's state before the install: installed once into
    // a template, then copied for every run.
    fs::path prepare(const Scenario& scenario) {
        const auto origin = folder / ("before-" + scenario.name);
        if (!fs::exists(origin)) {
            ThemeLibrary library(origin, test::loadAsTheme());
            for (const auto& archive : scenario.before)
                library.installTheme(archive.theme(), archive.file, test::kAppVersion);
        }
        const auto root = folder / ("library-" + std::to_string(run++));
        fs::copy(origin, root, fs::copy_options::recursive);
        return root;
    }

    TestThemeArchive sea(std::int64_t version) {
        return test::makeThemeArchive(folder / ("sea-" + std::to_string(version) + ".zvstore"), "sea", version,
                                      static_cast<int>(version));
    }

    // Kills the helper before step k = 0, 1, ... until the install has fewer steps and runs to
    // its end, checking the recovery after each.
    void killBeforeEveryStep(const Scenario& scenario) {
        const auto theme = themeFile(scenario.install);
        for (long k = 0;; ++k) {
            SCOPED_TRACE("killed before step " + std::to_string(k));
            const auto root = prepare(scenario);
            const auto outcome = helper.install(root, theme, scenario.install.file, k);
            const bool finished = outcome.exitCode == 0;
            ASSERT_TRUE(finished || outcome.killed);
            expectRecovers(root, scenario);
            removeItemQuietly(root);
            if (finished) {
                // The folder, two entries (create, write, flush) and the index at the least.
                EXPECT_GE(k, 8);
                EXPECT_EQ(outcome.steps, k);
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
        // A package moved into place but never listed is gone, not kept for good.
        std::set<std::string> listedFolders;
        for (const auto& [id, theme] : listed) listedFolders.insert(library.packageURL(theme).filename().string());
        for (const auto& item : fs::directory_iterator(root)) {
            const auto name = item.path().filename().string();
            if (name.ends_with(".zvdesktop")) {
                EXPECT_TRUE(listedFolders.contains(name)) << name;
            }
        }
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

TEST_F(ThemeLibraryCrashTest, AKillBeforeAnyStepOfAnUpgrade) {
    killBeforeEveryStep({"upgrade", {sea(2)}, sea(3)});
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
    ASSERT_EQ(helper.install(root, theme, v2.file, -1).exitCode, 0);
    const auto duration = std::chrono::steady_clock::now() - start;
    removeItemQuietly(root);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
    for (int i = 0; i < 4; ++i) {
        const long delay = moment(random);
        SCOPED_TRACE("killed after " + std::to_string(delay) + " us");
        const auto target = prepare(scenario);
        const auto outcome = helper.install(target, theme, v2.file, -1, delay);
        EXPECT_TRUE(outcome.killed || outcome.exitCode == 0);
        expectRecovers(target, scenario);
        removeItemQuietly(target);
    }
}

}  // namespace
}  // namespace zorvik
