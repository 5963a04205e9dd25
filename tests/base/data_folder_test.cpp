// The one-time move of the earlier versions' data folder ("ZorvikMac") to the application's
// ("zorvik"): every state a start can meet, including one left by a crash during the move, ends
// with the user's files in exactly one place and nothing lost.

#include "base/data_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders first, so a case can place a file deep inside a folder that
// does not exist yet.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A missing file opens as a failed stream that yields no bytes, so this returns an empty string,
// which the cases read as "absent".
std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DataFolderTest, TheApplicationsFolderIsNamedForItsIdUnderTheDataHome) {
    // The caller's value is saved so it can be restored afterwards, or the variable unset if it
    // was not set, leaving the environment as other tests found it.
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string before = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    // With the data home at /srv/data, the application's folder is that path plus its id, zorvik.
    EXPECT_EQ(applicationDataFolder(), fs::path("/srv/data/zorvik"));
    if (saved)
        ::setenv("XDG_DATA_HOME", before.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST(DataFolderTest, EveryStartingStateEndsWithTheDataInOnePlace) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& home)> prepare;
        // The result moveEarlierDataFolder must report for the state prepare built.
        DataFolderMove outcome;
        // What "zorvik/metrics.json" and "ZorvikMac/metrics.json" hold afterwards ("" = absent).
        const char* current;
        const char* earlier;
    };
    // Gives the earlier folder a top-level file and a nested package, so a move can be checked for
    // both.
    const auto earlierData = [](const fs::path& home) {
        write(home / "ZorvikMac" / "metrics.json", "old");
        write(home / "ZorvikMac" / "Distribution" / "Packages" / "a.zvdesktop", "package");
    };
    const std::vector<Case> cases{
        {"a first start: neither folder", [](const fs::path&) {}, DataFolderMove::nothingToMove, "", ""},
        {"an earlier version's folder (or a crash before its move)", earlierData, DataFolderMove::moved, "old", ""},
        {"already moved (or a crash right after the move)",
         [](const fs::path& home) { write(home / "zorvik" / "metrics.json", "new"); }, DataFolderMove::nothingToMove,
         "new", ""},
        {"both, the new one in use",
         [&](const fs::path& home) {
             // Both folders hold data: nothing is overwritten, the earlier folder stays beside the
             // new one and the outcome is keptBoth.
             earlierData(home);
             write(home / "zorvik" / "metrics.json", "new");
         },
         DataFolderMove::keptBoth, "new", "old"},
        {"both, the new one empty",
         [&](const fs::path& home) {
             // An empty new folder counts as unused, so the earlier folder still moves into its
             // place.
             earlierData(home);
             fs::create_directories(home / "zorvik");
         },
         DataFolderMove::moved, "old", ""},
        {"a file where the new folder belongs",
         [&](const fs::path& home) {
             // A plain file named zorvik blocks the move: the outcome is failed and the earlier
             // data stays where it was.
             earlierData(home);
             write(home / "zorvik", "in the way");
         },
         DataFolderMove::failed, "", "old"},
        {"a file where the earlier folder was",
         [](const fs::path& home) { write(home / "ZorvikMac", "not a folder"); }, DataFolderMove::failed, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder home("zorvik-data-folder");
        c.prepare(home.path());
        // Each case gets a fresh temporary home, so no state carries over from the case before.
        const DataFolderMoveResult result = moveEarlierDataFolder(home.path());
        EXPECT_EQ(result.outcome, c.outcome) << result.message;
        // Every outcome except nothingToMove must come with a message for the log, and
        // nothingToMove must come with none.
        EXPECT_EQ(result.message.empty(), c.outcome == DataFolderMove::nothingToMove) << result.message;
        EXPECT_EQ(read(home / "zorvik" / "metrics.json"), c.current);
        EXPECT_EQ(read(home / "ZorvikMac" / "metrics.json"), c.earlier);
        if (c.outcome == DataFolderMove::moved) {
            EXPECT_EQ(read(home / "zorvik" / "Distribution" / "Packages" / "a.zvdesktop"), "package");
        }
        if (c.outcome == DataFolderMove::keptBoth) {
            EXPECT_NE(result.message.find("leaving"), std::string::npos) << "the log says what was left";
            EXPECT_EQ(read(home / "ZorvikMac" / "Distribution" / "Packages" / "a.zvdesktop"), "package");
        }
        // A second start finds nothing more to do and changes nothing.
        const DataFolderMoveResult again = moveEarlierDataFolder(home.path());
        // Only a moved case is sure to report nothingToMove on the second run, while keptBoth and
        // failed may report the same again; the file checks below still require that nothing
        // changed.
        if (c.outcome == DataFolderMove::moved) {
            EXPECT_EQ(again.outcome, DataFolderMove::nothingToMove);
        }
        EXPECT_EQ(read(home / "zorvik" / "metrics.json"), c.current);
        EXPECT_EQ(read(home / "ZorvikMac" / "metrics.json"), c.earlier);
    }
}

// A forked child runs the move and is killed with SIGKILL after 0 to 1900 microseconds, in steps
// of 100, so the kill lands at different points of the move.
TEST(DataFolderTest, AProcessKilledDuringTheMoveLeavesOneWholeFolderThatTheNextStartUses) {
    // The move killed at different moments: each leaves either folder whole, and the next start
    // ends with the data in the new one.
    for (int delay = 0; delay < 2000; delay += 100) {
        SCOPED_TRACE(delay);
        test::TemporaryFolder home("zorvik-data-crash");
        for (int i = 0; i < 50; ++i)
            write(home / "ZorvikMac" / "Support" / ("file" + std::to_string(i)), std::to_string(i));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves with _exit so it skips the exit handling it inherited through fork and
        // reports nothing to the test framework.
        if (child == 0) {
            moveEarlierDataFolder(home.path());
            ::_exit(0);
        }
        ::usleep(static_cast<useconds_t>(delay));
        ::kill(child, SIGKILL);
        // waitpid reaps the killed child, so its move has surely stopped before the folders are
        // inspected.
        int status = 0;
        ::waitpid(child, &status, 0);
        // Comparing the two existence results: exactly one folder exists, so a kill never leaves
        // both or neither.
        EXPECT_NE(fs::exists(home / "ZorvikMac"), fs::exists(home / "zorvik")) << "exactly one of them";
        // The next start finishes whatever the kill interrupted; afterwards the earlier folder is
        // gone and each of the 50 files reads back as its own number.
        moveEarlierDataFolder(home.path());
        EXPECT_FALSE(fs::exists(home / "ZorvikMac"));
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(read(home / "zorvik" / "Support" / ("file" + std::to_string(i))), std::to_string(i));
    }
}

}  // namespace
}  // namespace zorvik
