// The real program removes, when it starts, the temporary files that writes cut short by a kill
// left in the folders it writes (two days old here, as a crash or a power cut leaves them), and
// nothing else: not another program's file in a folder shared with it, not a file of a similar
// name, nothing in a folder it does not write (that a fresh one stays is the sweep's own test's).
// A later launch that only hands its arguments over removes nothing.

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "base/files.h"
#include "platform/system/application_id.h"
#include "tests/app/app_windows.h"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

class LeftoverFilesLaunch : public AppWindows {
protected:
    // A file of `name` under the home, last changed `age` seconds ago.
    fs::path plant(const fs::path& name, std::time_t age) const {
        const fs::path file = folder.path() / name;
        fs::create_directories(file.parent_path());
        writeFileAtomically(file, std::string("{\"half\": "));
        const timespec changed{std::time(nullptr) - age, 0};
        const timespec times[2] = {changed, changed};
        EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
        return file;
    }
};

TEST_F(LeftoverFilesLaunch, OnlyTheFirstInstanceRemovesOnlyOldLeftoversOfItsWrites) {
    constexpr std::time_t kTwoDays = 2 * 24 * 3600;
    const auto temporary = [](const std::string& name) { return atomicWriteTemporaryName(name); };
    struct Planted {
        fs::path name;
        std::time_t age;
        bool removed;
    };
    const std::vector<Planted> planted = {
        {fs::path("config/zorvik") / temporary("defaults.json"), kTwoDays, true},
        {fs::path("data/zorvik") / temporary("metrics.json"), kTwoDays, true},
        {fs::path("data/zorvik/Support") / temporary("feedback.json"), kTwoDays, true},
        {fs::path("cache/zorvik/Updates") / temporary("zorvik.resume"), kTwoDays, true},
        {fs::path("config/autostart") / temporary(desktopEntryName()), kTwoDays, true},
        {fs::path("data/applications") / temporary(desktopEntryName()), kTwoDays, true},
        {fs::path("config") / temporary("mimeapps.list"), kTwoDays, true},
        // Other programs' files in the folders shared with them, and names that only look alike.
        {fs::path("config") / temporary("notes.txt"), kTwoDays, false},
        {fs::path("data/applications") / temporary("other.desktop"), kTwoDays, false},
        {fs::path("config/zorvik") / ".defaults.json.tmp", kTwoDays, false},
        {fs::path("data/zorvik") / ("metrics.json" + temporary("").substr(1)), kTwoDays, false},
        // A folder the program does not write.
        {fs::path("documents") / temporary("report.txt"), kTwoDays, false},
    };
    std::vector<fs::path> files;
    for (const auto& p : planted) files.push_back(plant(p.name, p.age));
    const auto settled = [&] {
        for (std::size_t i = 0; i < planted.size(); ++i)
            if (planted[i].removed && fs::exists(files[i])) return false;
        return true;
    };

    app = launch("--settings");
    ASSERT_FALSE(waitShown("Zorvik Settings", 60).empty());
    EXPECT_TRUE(pollUntil(settled, 30));
    for (std::size_t i = 0; i < planted.size(); ++i)
        EXPECT_EQ(fs::exists(files[i]), !planted[i].removed) << planted[i].name;

    // Left by a write of this instance, say: a later launch hands over and touches nothing.
    const fs::path later = plant(fs::path("data/zorvik") / temporary("metrics.json"), kTwoDays);
    ChildProcess second = launch("--gallery", "later.log");
    EXPECT_EQ(second.wait(60), 0);
    EXPECT_TRUE(fs::exists(later));
}

}  // namespace
}  // namespace zorvik::test
