#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "base/files.h"
#include "platform/system/application_id.h"
#include "platform/system/desktop_database.h"
#include "platform/system/desktop_entry.h"
#include "platform/system/url_scheme_handler.h"
#include "tests/app/links/process_support.h"
#include "tests/helpers/process_table.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

using test::readLines;
using test::waitForLines;

// Every XDG folder of these tests lies in a temporary folder, so no test reads or changes the
// user's handlers.
class SchemeHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"run", "data", "config", "home", "bin dir"})
            std::filesystem::create_directories(folder.path() / name);
        ::chmod((folder.path() / "run").c_str(), 0700);
    }
    std::filesystem::path applications() const { return folder.path() / "data" / "applications"; }
    std::map<std::string, std::string> environment() const {
        return {{"XDG_RUNTIME_DIR", (folder.path() / "run").string()},
                {"XDG_DATA_HOME", (folder.path() / "data").string()},
                {"XDG_CONFIG_HOME", (folder.path() / "config").string()},
                {"HOME", (folder.path() / "home").string()},
                {"ZORVIK_PROBE_RECORD", (folder.path() / "record").string()},
                {"ZORVIK_PROBE_ARGV", (folder.path() / "argv").string()}};
    }

    test::TemporaryFolder folder;
    test::Processes processes;
};

TEST_F(SchemeHandlerTest, EntryIsWrittenOnlyWhenItDiffersAndTheCacheKnowsIt) {
    const std::filesystem::path program = "/opt/Zor vik/bin/zorvik";
    URLSchemeHandler handler(applications(), program);
    EXPECT_TRUE(handler.registerHandler());
    const Bytes entry = readFileCapped(handler.entryFile(), 4096);
    EXPECT_EQ(std::string(entry.begin(), entry.end()),
              "[Desktop Entry]\nType=Application\nName=Zorvik\nNoDisplay=true\n"
              "MimeType=x-scheme-handler/zorvik;\nStartupWMClass=zorvik\nExec=\"/opt/Zor vik/bin/zorvik\" %u\n");
    const auto values = readDesktopEntry(handler.entryFile());
    ASSERT_TRUE(values);
    // The "%u" field code is the launcher's; our part of the command reads back as the path.
    const auto exec = values->at("Exec");
    EXPECT_EQ(parseDesktopExecValue(exec.substr(0, exec.size() - 3)), std::vector<std::string>{program.string()});
    ASSERT_TRUE(finishDesktopDatabaseRefreshes(30));
    const auto cache = readLines(applications() / "mimeinfo.cache");
    EXPECT_NE(std::find(cache.begin(), cache.end(), "x-scheme-handler/zorvik=" + desktopEntryName() + ";"),
              cache.end());

    const auto written = std::filesystem::last_write_time(handler.entryFile());
    EXPECT_FALSE(handler.registerHandler());
    EXPECT_EQ(std::filesystem::last_write_time(handler.entryFile()), written);
    EXPECT_TRUE(URLSchemeHandler(applications(), "/usr/bin/zorvik").registerHandler());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "config" / "mimeapps.list"));
    EXPECT_FALSE(std::filesystem::exists(applications() / "mimeapps.list"));
}

// Installed, the package's entry opens the links: nothing is written for the user, and an entry
// of ours left by a build tree goes (it has the package entry's name and would hide it from the
// menu); an entry the user wrote or changed stays.
TEST_F(SchemeHandlerTest, InstalledTheUsersFolderHoldsNoEntryOfOurs) {
    const URLSchemeHandler installed(applications(), "/usr/bin/zorvik", true);
    EXPECT_FALSE(installed.registerHandler());
    EXPECT_FALSE(std::filesystem::exists(installed.entryFile()));
    EXPECT_FALSE(std::filesystem::exists(applications())) << "a folder we never wrote to stays absent";

    URLSchemeHandler(applications(), "/home/me/src/zorvik build/main/zorvik").registerHandler();
    EXPECT_FALSE(installed.registerHandler());
    EXPECT_FALSE(std::filesystem::exists(installed.entryFile()));
    ASSERT_TRUE(finishDesktopDatabaseRefreshes(30));
    const auto cache = readLines(applications() / "mimeinfo.cache");
    EXPECT_EQ(std::find(cache.begin(), cache.end(), "x-scheme-handler/zorvik=" + desktopEntryName() + ";"),
              cache.end());

    for (const std::string& changed :
         {URLSchemeHandler(applications(), "/opt/zorvik").entryText() + "Icon=leaf\n",
          std::string("[Desktop Entry]\nType=Application\nName=My Zorvik\nExec=zorvik %u\n")}) {
        writeFileAtomically(installed.entryFile(), changed);
        installed.registerHandler();
        const Bytes kept = readFileCapped(installed.entryFile(), 4096);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), changed);
    }
}

// A FIFO among the entries (a user's mistake, or another program's) stalls the desktop's tool for
// good, which opens every entry: the handler is registered at once all the same, the tool is
// ended at its deadline, which one log line says, and no process of it is left.
TEST_F(SchemeHandlerTest, AFifoAmongTheEntriesHoldsUpNothingAndLeavesNoProcess) {
    std::filesystem::create_directories(applications());
    const auto fifo = applications() / "other.desktop";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::testing::internal::CaptureStderr();
    auto registered = std::async(std::launch::async,
                                 [&] { return URLSchemeHandler(applications(), "/opt/zorvik").registerHandler(); });
    const bool returned = registered.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // A reader still waiting is let go by a writer that opens and closes the FIFO.
    if (!returned) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    EXPECT_TRUE(returned) << "registering waited for the desktop's tool";
    EXPECT_TRUE(registered.get());

    EXPECT_TRUE(finishDesktopDatabaseRefreshes(60)) << "the refresh ended at its deadline";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "zorvik: " + (applications() / "mimeinfo.cache").string() +
                  " was not refreshed: update-desktop-database did not finish within 5 s\n");
    EXPECT_EQ(test::childrenNamed(::getpid(), "update-desktop-database"), std::vector<pid_t>{});

    // The cache is still missing, so the next start refreshes it again; quitting then ends the
    // tool at once.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(URLSchemeHandler(applications(), "/opt/zorvik").registerHandler());
    for (int i = 0; i < 200 && test::childrenNamed(::getpid(), "update-desktop-database").empty(); ++i) usleep(100000);
    EXPECT_FALSE(finishDesktopDatabaseRefreshes(0));
    EXPECT_EQ(test::childrenNamed(::getpid(), "update-desktop-database"), std::vector<pid_t>{});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "zorvik: " + (applications() / "mimeinfo.cache").string() +
                  " was not refreshed: update-desktop-database was stopped before it finished\n");
}

// The desktop's own launcher runs the registered program, whose path holds a space, with the link
// as its one argument; that launch hands the link to the running primary, which handles it.
TEST_F(SchemeHandlerTest, OpeningALinkReachesTheRunningInstance) {
    const auto program = folder.path() / "bin dir" / "zorvik probe";
    std::filesystem::copy_file(ZORVIK_INSTANCE_PROBE, program);
    URLSchemeHandler(applications(), program).registerHandler();
    ASSERT_TRUE(finishDesktopDatabaseRefreshes(30));

    const auto record = folder.path() / "record";
    const pid_t primary = processes.start(ZORVIK_INSTANCE_PROBE, {}, environment());
    ASSERT_TRUE(waitForLines(record, [](const auto& lines) { return lines.size() == 1; }));
    const pid_t opener =
        processes.start("gio", {"open", "zorvik://v1/apply?theme=x"}, environment(), folder.path() / "gio-errors");
    EXPECT_EQ(processes.wait(opener, 20), 0);
    ASSERT_TRUE(waitForLines(record, [](const auto& lines) { return lines.size() == 2; }));
    EXPECT_EQ(readLines(record)[1], "url zorvik://v1/apply?theme=x apply x");

    // The primary noted its own start; the launched program noted its path and its one argument.
    const auto noted = readLines(folder.path() / "argv");
    EXPECT_EQ(noted, (std::vector<std::string>{"exe " + std::string(ZORVIK_INSTANCE_PROBE), "exe " + program.string(),
                                               "arg zorvik://v1/apply?theme=x"}));
    processes.kill(primary);
}

}  // namespace
}  // namespace zorvik
