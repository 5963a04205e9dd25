/*
 * Checks writeMetrics, which writes a MetricsSnapshot to a JSON file. The file holds a fixed set
 * of 25 keys, with empty texts and arrays standing in for unset values, and invalid UTF-8 is
 * replaced. A failed write leaves the directory as it was, and a reader in a forked process only
 * ever finds a complete document.
 */
#include "app/metrics_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.h"
#include "base/json.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

// Reads at most 1 MiB (1 << 20 = 1,048,576 bytes) and parses it strictly; the fork test relies on
// a partial document failing here with an exception.
nlohmann::json readBack(const std::filesystem::path& file) {
    const Bytes bytes = readFileCapped(file, 1 << 20);
    return parseJSONStrict(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TEST(MetricsFile, HoldsExactlyItsKeysWithTextsNeverNull) {
    test::TemporaryFolder folder;
    const auto file = folder.path() / "zorvik" / "metrics.json";
    MetricsSnapshot snapshot;
    snapshot.state = "pausedByUser";
    snapshot.userPaused = true;
    writeMetrics(file, snapshot);
    const nlohmann::json metrics = readBack(file);
    EXPECT_EQ(metrics.size(), 25u);
    // Unset texts are written as empty strings rather than null.
    for (const char* key : {"selected", "applied", "error"}) EXPECT_EQ(metrics[key], "") << key;
    EXPECT_EQ(metrics["displays"], nlohmann::json::array());
    EXPECT_EQ(metrics["windows"], nlohmann::json::array());
    EXPECT_EQ(metrics["frameRates"], nlohmann::json::array());
    EXPECT_EQ(metrics["state"], "pausedByUser");
    EXPECT_EQ(metrics["userPaused"], true);
    // An untouched snapshot reports legacy framing.
    EXPECT_EQ(metrics["framing"], "legacy");
    EXPECT_EQ(metrics["pid"], ::getpid());
    // The user's own, like every file the application keeps.
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(MetricsFile, ATextThatIsNotUTF8IsWrittenWithReplacementCharacters) {
    test::TemporaryFolder folder;
    const auto file = folder.path() / "metrics.json";
    MetricsSnapshot snapshot;
    // The lone byte \xe9 is not valid UTF-8, and it comes back as EF BF BD, the UTF-8 encoding of
    // U+FFFD.
    snapshot.error = "Cannot read /themes/caf\xe9/manifest.json";
    writeMetrics(file, snapshot);
    EXPECT_EQ(readBack(file)["error"], "Cannot read /themes/caf\xef\xbf\xbd/manifest.json");
}

// Root ignores folder modes, so the failure comes from a folder standing where the file should
// go: the write fails quietly, leaves it as it was and leaves no temporary file behind.
TEST(MetricsFile, AFailedWriteLeavesWhatWasThere) {
    test::TemporaryFolder folder;
    const auto file = folder.path() / "zorvik" / "metrics.json";
    MetricsSnapshot snapshot;
    snapshot.selected = "first";
    writeMetrics(file, snapshot);
    // A directory at the target path makes this second write fail.
    std::filesystem::create_directories(folder.path() / "blocked" / "metrics.json");
    snapshot.selected = "second";
    writeMetrics(folder.path() / "blocked" / "metrics.json", snapshot);
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "blocked" / "metrics.json"));
    // The blocked folder holds only that directory, so no temporary file was left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() / "blocked"),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(readBack(file)["selected"], "first");
}

TEST(MetricsFile, AReaderNeverSeesHalfAFile) {
    test::TemporaryFolder folder;
    const auto file = folder.path() / "metrics.json";
    MetricsSnapshot snapshot;
    snapshot.displays = nlohmann::json::array();
    // 40 entries of 200 padding characters make a file of more than 8,000 bytes, so a write that
    // was not atomic would more likely be caught mid-way.
    for (int i = 0; i < 40; ++i) snapshot.displays.push_back({{"index", i}, {"padding", std::string(200, 'x')}});
    writeMetrics(file, snapshot);
    const pid_t reader = ::fork();
    // The child's exit codes: 0 after at least one good parse, 1 on any failed parse, 2 if the
    // writer finished before a single read.
    if (reader == 0) {
        // Parses the file in a loop until the writer is done; any invalid read fails the child.
        int parsed = 0;
        while (!std::filesystem::exists(folder.path() / "done")) {
            try {
                readBack(file);
                ++parsed;
            } catch (...) {
                ::_exit(1);
            }
        }
        ::_exit(parsed > 0 ? 0 : 2);
    }
    // Each rewrite changes the timestamp, so every write replaces the file with new content.
    for (int i = 0; i < 500; ++i) {
        snapshot.timestamp = i;
        writeMetrics(file, snapshot);
    }
    // The done marker is written atomically too, so the child stops only after all 500 writes.
    writeFileAtomically(folder.path() / "done", std::string("1"));
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zorvik
