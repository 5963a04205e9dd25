// The real program starting with a FIFO among the user's desktop entries (a user's mistake, or
// any program of theirs) and no cache of them yet, as on a first start: the desktop's tool that
// makes the cache opens every entry and waits on the FIFO for good. The start goes on regardless:
// the theme plays, a later launch's window shows, the tool is ended at its deadline, which one log
// line says, and SIGTERM ends the program normally with no process of the tool left behind.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>

#include "tests/app/app_windows.h"
#include "tests/helpers/process_table.h"
#include "tests/helpers/program_metrics.h"

namespace zorvik::test {
namespace {

// A digest of the whole screen's pixels.
std::uint64_t screenDigest(Display* display) {
    XWindowAttributes root{};
    XGetWindowAttributes(display, DefaultRootWindow(display), &root);
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, unsigned(root.width), unsigned(root.height),
                              AllPlanes, ZPixmap);
    if (!image) return 0;
    std::uint64_t digest = 1469598103934665603ull;
    for (int y = 0; y < root.height; ++y)
        for (int x = 0; x < root.width; ++x) digest = (digest ^ (XGetPixel(image, x, y) & 0xffffff)) * 1099511628211ull;
    XDestroyImage(image);
    return digest;
}

class DesktopCacheLaunch : public AppWindows {
protected:
    void TearDown() override {
        AppWindows::TearDown();
        // What a failure left running goes with the test.
        for (const pid_t tool : tools) ::kill(tool, SIGKILL);
    }
    std::filesystem::path home() const { return folder.path(); }
    std::string log() const {
        std::ifstream in(home() / "app.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Notes the desktop's tool among the program's children; true once one was seen.
    bool noteTools() {
        for (const pid_t tool : childrenNamed(app.pid(), "update-desktop-database")) tools.insert(tool);
        return !tools.empty();
    }
    bool anyToolRunning() const {
        for (const pid_t tool : tools)
            if (processRunning(tool)) return true;
        return false;
    }

    std::set<pid_t> tools;
};

TEST_F(DesktopCacheLaunch, AFifoAmongTheEntriesHoldsUpNeitherTheStartNorItsEnd) {
    const auto applications = home() / "data" / "applications";
    std::filesystem::create_directories(applications);
    ASSERT_EQ(::mkfifo((applications / "other.desktop").c_str(), 0600), 0);

    app = desktop().server->run({ZORVIK_APP_PATH}, desktop().appEnvironment(home()), (home() / "app.log").string());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(pollUntil([&] { return noteTools(); }, 60)) << "the program refreshes the missing cache";

    // The theme plays: the program says so, and the screen moves.
    ASSERT_TRUE(pollUntil([&] { return playbackStateIn(home() / "data") == "playing"; }, 60))
        << "state: " << playbackStateIn(home() / "data") << "\n"
        << log();
    const std::uint64_t before = screenDigest(desktop().display());
    EXPECT_TRUE(pollUntil([&] { return screenDigest(desktop().display()) != before; }, 10))
        << "the screen shows the same picture for ten seconds while playing";

    ChildProcess later = launch("--settings", "later.log");
    EXPECT_EQ(later.wait(60), 0) << "the later launch's window was not shown";
    EXPECT_FALSE(waitShown("Zorvik Settings", 20).empty());

    // At its deadline the tool is ended, and the log says once that the cache was not made. The
    // tool counts as ended once it is a zombie, a moment before the program has reaped it and
    // written the line: the line is waited for.
    noteTools();
    EXPECT_TRUE(pollUntil([&] { return !anyToolRunning(); }, 30)) << "the tool still runs";
    const std::string notice = (applications / "mimeinfo.cache").string() +
                               " was not refreshed: update-desktop-database did not finish within 5 s";
    EXPECT_TRUE(pollUntil([&] { return log().find("zorvik: " + notice + "\n") != std::string::npos; }, 30))
        << log();
    const std::string written = log();
    EXPECT_EQ(written.find(notice), written.rfind(notice)) << "said once";

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30), 0);
    EXPECT_FALSE(anyToolRunning()) << "a process of the tool outlived the program";
}

}  // namespace
}  // namespace zorvik::test
