// What a launch shows, and how soon SIGTERM ends the program: the application itself (the
// `zorvik` executable) started as users start it, a returning user's home playing the built-in
// default theme, on a private Xvfb of two 1920x1080 displays (one server split into two RandR
// monitors) with openbox, `kRuns` times. Each run times, from the fork of the process: its
// single-instance channel (the first thing the program makes, once the dynamic loader is done),
// both displays lit with the theme's still, and the program reporting playing (every display has
// presented a living frame). Then SIGTERM ends it: every other run while it plays, the others at
// once when both displays are lit, while the theme still loads and its scene is built. Each
// figure's median, shortest and longest over the runs; the still and each end against two
// seconds, timed from the program's channel and from the signal. The tests only check that
// these happen, and in which order: their times are measured here.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/ratio_reporter.h"
#include "bench/running_application.h"
#include "helpers/x_monitors.h"
#include "helpers/x_server.h"

namespace {

using namespace zorvik;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 10;
constexpr int kWidth = 1920, kHeight = 1080;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Whether both displays are lit: more than half of each display's pixels (every fourth in each
// direction) not black.
bool bothLit(Display* display) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, 2 * kWidth, kHeight, AllPlanes, ZPixmap);
    if (!image) return false;
    bool lit = true;
    for (int side = 0; side < 2 && lit; ++side) {
        long bright = 0, all = 0;
        for (int y = 0; y < kHeight; y += 4)
            for (int x = side * kWidth; x < (side + 1) * kWidth; x += 4) {
                const unsigned long p = XGetPixel(image, x, y);
                bright += ((p >> 16) & 0xff) > 12 || ((p >> 8) & 0xff) > 12 || (p & 0xff) > 12;
                ++all;
            }
        lit = bright * 2 > all;
    }
    XDestroyImage(image);
    return lit;
}

// One figure over the runs.
struct Figure {
    std::vector<double> seconds;
    void add(std::optional<double> value) {
        if (value) seconds.push_back(*value);
    }
    double median() const { return seconds[seconds.size() / 2]; }
    void print(const char* what) {
        if (seconds.empty()) {
            std::printf("%s: no run reached it\n", what);
            return;
        }
        std::sort(seconds.begin(), seconds.end());
        std::printf("%s: median %.2f s, shortest %.2f s, longest %.2f s (%zu runs)\n", what, median(), seconds.front(),
                    seconds.back(), seconds.size());
    }
};

}  // namespace

int main() {
    test::PrivateXServer server(std::to_string(2 * kWidth) + "x" + std::to_string(kHeight) + "x24", true);
    Display* display = server.display();
    if (!display) {
        std::printf("application launch: no X server could be started (Xvfb missing)\n");
        return 0;
    }
    // A black root (not the server's weave), so that only the program's windows light the screen.
    XSetWindowBackground(display, DefaultRootWindow(display), BlackPixel(display, DefaultScreen(display)));
    XClearWindow(display, DefaultRootWindow(display));
    test::setMonitor(display, "LEFT", 0, kWidth, kHeight, test::firstOutput(display));
    test::setMonitor(display, "RIGHT", kWidth, kWidth, kHeight, None);
    XSync(display, False);
    auto windowManager = server.run({"openbox", "--sm-disable"});
    test::waitForWindowManager(display);

    Figure channel, still, stillAfterChannel, living, livingAfterChannel, endPlaying, endLoading;
    int failed = 0;
    for (int run = 0; run < kRuns; ++run) {
        const bool whilePlaying = run % 2 == 0;
        const auto started = Clock::now();
        bench::RunningApplication app(server, ZORVIK_APP_PATH, ZORVIK_BUILT_RESOURCES, "");
        std::optional<double> made, lit, played;
        while (secondsSince(started) < 120 && !(lit && (played || !whilePlaying))) {
            if (!made && std::filesystem::exists(app.channel())) made = secondsSince(started);
            if (!lit && bothLit(display)) lit = secondsSince(started);
            if (lit && whilePlaying && app.metrics().value("state", std::string()) == "playing")
                played = secondsSince(started);
            usleep(5000);
        }
        if (!made || !lit || (whilePlaying && !played)) {
            const char* missed = !made ? "never made its channel" : !lit ? "never lit both displays" : "never played";
            std::printf("run %d: the program %s\n%s\n", run + 1, missed, app.log().c_str());
            ++failed;
            continue;
        }
        channel.add(made);
        still.add(lit);
        stillAfterChannel.add(*lit - *made);
        if (played) {
            living.add(played);
            livingAfterChannel.add(*played - *made);
        }
        const auto signalled = Clock::now();
        const int status = app.quit();
        const double ended = secondsSince(signalled);
        if (status != 0) {
            std::printf("run %d: SIGTERM %s\n", run + 1,
                        status < 0 ? "did not end the program within 10 s" : "ended it with a non-zero status");
            ++failed;
            continue;
        }
        (whilePlaying ? endPlaying : endLoading).add(ended);
        // Nothing of this run on screen when the next starts.
        for (const auto gone = Clock::now(); bothLit(display) && secondsSince(gone) < 10;) usleep(20000);
    }

    std::printf("application launch: %d runs on two %dx%d displays, %d failed\n", kRuns, kWidth, kHeight, failed);
    channel.print("single-instance channel made (from the fork)");
    still.print("both displays lit with the still (from the fork)");
    stillAfterChannel.print("both displays lit with the still (from the channel)");
    living.print("playing: a living frame on every display (from the fork)");
    livingAfterChannel.print("playing: a living frame on every display (from the channel)");
    endPlaying.print("SIGTERM to exit while playing");
    endLoading.print("SIGTERM to exit while loading (the still shown, the scene not yet playing)");
    if (!stillAfterChannel.seconds.empty())
        printRatio("both displays lit with the still, longest, from the channel / 2 s",
                   stillAfterChannel.seconds.back() / 2, 1);
    if (!endPlaying.seconds.empty())
        printRatio("SIGTERM to exit while playing, longest / 2 s", endPlaying.seconds.back() / 2, 1);
    if (!endLoading.seconds.empty())
        printRatio("SIGTERM to exit while loading, longest / 2 s", endLoading.seconds.back() / 2, 1);
    windowManager.stop(SIGTERM);
    return failed == 0 ? 0 : 1;
}
