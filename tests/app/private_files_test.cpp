// The application itself, started under the laxest umask in an empty home without XDG variables
// or a runtime folder: whatever it creates there (the XDG base folders, its settings, data,
// autostart and link entries, the single-instance channel) and whatever Qt and the desktop tools
// it runs write for it (the compiled-QML cache, the MIME cache) is writable by no one else.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "platform/system/application_id.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// Everything below `folder` (links themselves, never followed) that its group or others may write to.
std::vector<std::string> writableByOthers(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto item = fs::recursive_directory_iterator(folder, error); item != fs::recursive_directory_iterator();
         item.increment(error)) {
        struct stat info {};
        if (::lstat(item->path().c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            found.push_back(item->path().string() + " " + std::to_string(info.st_mode & 07777));
    }
    return found;
}

TEST(PrivateFiles, NothingTheApplicationCreatesUnderUmask000IsWritableByOthers) {
    if (!TestDesktop::shared().available()) GTEST_SKIP() << "no X server could be started";
    TemporaryFolder folder{"zorvik-umask"};
    const fs::path home = folder / "home";
    fs::create_directory(home);
    fs::permissions(home, fs::perms(0700), fs::perm_options::replace);
    // The defaults under HOME: an empty XDG variable counts as unset.
    std::vector<std::string> environment = {"ZORVIK_RESOURCES=" + TestDesktop::shared().resources->path().string(),
                                            "HOME=" + home.string(),
                                            "XDG_DATA_HOME=",
                                            "XDG_CONFIG_HOME=",
                                            "XDG_CACHE_HOME=",
                                            "XDG_RUNTIME_DIR=",
                                            "LSAN_OPTIONS=suppressions=" ZORVIK_SOURCE_DIR "/tests/app/lsan_app.supp"};
    const mode_t previous = ::umask(0);
    ChildProcess app = TestDesktop::shared().server->run({ZORVIK_APP_PATH}, environment, (folder / "app.log").string());
    ::umask(previous);
    ASSERT_TRUE(app.started());

    // Started: the first run's settings, login item, link entry and metrics are written.
    const std::vector<fs::path> written = {home / ".config" / "zorvik" / "defaults.json",
                                           home / ".config" / "autostart" / desktopEntryName(),
                                           home / ".local" / "share" / "applications" / desktopEntryName(),
                                           home / ".local" / "share" / "zorvik" / "metrics.json",
                                           home / ".local" / "share" / "zorvik" / "Distribution" / "Packages"};
    EXPECT_TRUE(pollUntil(
        [&] {
            for (const auto& file : written)
                if (!fs::exists(file)) return false;
            return true;
        },
        60))
        << [&] {
               std::string missing;
               for (const auto& file : written)
                   if (!fs::exists(file)) missing += file.string() + "\n";
               return missing;
           }();
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30), 0);

    // The folders it made on the way, the XDG base folders included, are private.
    for (const auto& made : {home / ".config", home / ".config" / "autostart", home / ".local",
                             home / ".local" / "share", home / ".local" / "share" / "applications",
                             home / ".local" / "share" / "zorvik",
                             home / ".local" / "share" / "zorvik" / "Distribution", home / ".cache" / "zorvik"}) {
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
    }
    EXPECT_EQ(writableByOthers(home), std::vector<std::string>{});
    // Without a runtime folder the channel lives in the cache folder, and the log says so.
    const auto logBytes = readFileCapped(folder / "app.log", 10'000'000);
    const std::string log(logBytes.begin(), logBytes.end());
    EXPECT_NE(log.find("the single-instance channel is in " + (home / ".cache" / "zorvik").string()), std::string::npos)
        << log;
}

}  // namespace
}  // namespace zorvik::test
