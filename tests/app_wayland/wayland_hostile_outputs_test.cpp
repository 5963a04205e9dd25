// The program on a compositor that lies about one of its outputs: a proxy in front of sway (two
// 640x360 outputs) rewrites what HEADLESS-1 says of itself (absurd modes, scales and configured
// sizes, a viewporter withheld) or takes it away between its surface's configure and first
// commit. Whatever it says, the compositor never ends the program's connection for a protocol
// error, the program's memory stays bounded, HEADLESS-2 keeps playing, and SIGTERM ends the
// program whatever it is doing, without waiting for a scene being built.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "base/user_defaults.h"
#include "platform/system/single_instance.h"
#include "tests/helpers/pixel_difference.h"
#include "tests/helpers/program_metrics.h"
#include "tests/helpers/sway_session.h"
#include "tests/helpers/temporary_folder.h"
#include "tests/helpers/wayland_rewriting_proxy.h"

namespace zorvik::test::hostile_outputs {
namespace {

using Clock = std::chrono::steady_clock;
using Rules = WaylandRewritingProxy::Rules;
using OutputRule = WaylandRewritingProxy::OutputRule;
using Size = WaylandRewritingProxy::Size;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The peak resident memory the kernel counted for a process (VmHWM), in MiB; -1 when unknown.
double peakResidentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return -1;
}

// A whole theme drawn at the bound (3840x2160 pixels, or as many on a square) holds well under a
// gigabyte with the sanitizers' own memory; one drawn at the 16384 or 20000 pixels a side asked
// for would hold several, and ask the compositor for pools it must refuse.
constexpr double kMemoryBoundMiB = 1536;

// The real program, a returning user's, on the proxy's socket.
class HostileCompositor {
public:
    explicit HostileCompositor(const Rules& rules)
        : sway(2, {"output HEADLESS-1 mode 640x360 position 0 0", "output HEADLESS-2 mode 640x360 position 640 0"}) {
        if (!sway.available()) return;
        proxy = std::make_unique<WaylandRewritingProxy>(sway.socketPath(), rules);
        UserDefaults defaults(home.path() / "config" / "zorvik" / "defaults.json");
        defaults.set("onboarding.completedVersion", 1);
        defaults.set("distribution.galleryShown", true);
        defaults.flush();
    }
    // A program still there has failed its test already; it is not given the time to go.
    ~HostileCompositor() { app.stop(SIGKILL); }
    HostileCompositor(const HostileCompositor&) = delete;
    HostileCompositor& operator=(const HostileCompositor&) = delete;

    bool available() const { return sway.available() && proxy && proxy->listening(); }
    std::string skipReason() const { return sway.available() ? "the proxy cannot listen" : sway.skipReason(); }

    // Starts the program on `renderer`; false (with the log in `why`) when it never makes its
    // channel.
    bool launch(std::string* why, const std::string& renderer = "cpu") {
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        app = ChildProcess({ZORVIK_APP_PATH},
                           {"WAYLAND_DISPLAY=" + proxy->socketPath(), "DISPLAY=", "ZORVIK_RENDERER=" + renderer,
                            "ZORVIK_RESOURCES=" ZORVIK_BUILT_RESOURCES, "HOME=" + home.path().string(),
                            "XDG_DATA_HOME=" + (home.path() / "data").string(),
                            "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
                            "XDG_CACHE_HOME=" + (home.path() / "cache").string(),
                            "XDG_RUNTIME_DIR=" + home.path().string(),
                            "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0"},
                           log());
        started = Clock::now();
        const auto socket = home.path() / "zorvik" / InstanceChannel::socketName;
        while (app.started() && !std::filesystem::exists(socket) && secondsSince(started) < 60) usleep(5000);
        if (std::filesystem::exists(socket)) return true;
        *why = "the program never started\n" + said();
        return false;
    }
    std::string log() const { return (home.path() / "app.log").string(); }
    std::string said() const { return commandOutput("cat " + log()); }

    // Whether, within `seconds`, the program says it plays and then the output's picture
    // changes: its scene lives. A program whose memory has passed the bound fails at once (it
    // would only take more of the machine).
    bool plays(const std::string& output, double seconds) const {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        const auto inTime = [&] { return Clock::now() < until && peakResidentMiB(app.pid()) < kMemoryBoundMiB; };
        while (inTime() && playbackStateIn(home.path() / "data") != "playing") usleep(100000);
        ImageRef before = sway.screenshot(output);
        while (inTime()) {
            usleep(200000);
            const ImageRef now = sway.screenshot(output);
            if (before && now && maxChannelDifference(*before, *now) > 0) return true;
            if (!before) before = now;
        }
        return false;
    }

    // SIGTERM; the seconds until the program has gone (its status in `status`), or -1 when it
    // has not within a minute (it is killed then): on two loaded cores a sanitized process of
    // gigabytes took 17 s from the signal to its exit, its watcher having said it was ending.
    double terminate(int* status) {
        const auto signalled = Clock::now();
        app.signal(SIGTERM);
        *status = app.wait(60);
        if (*status >= 0) return secondsSince(signalled);
        app.stop(SIGKILL);
        return -1;
    }

    SwaySession sway;
    std::unique_ptr<WaylandRewritingProxy> proxy;
    TemporaryFolder home{"zorvik-hostile"};
    ChildProcess app;
    Clock::time_point started;
};

struct HostileCase {
    const char* name;
    Rules rules;
    const char* said = nullptr;  // a line the log holds once
    const char* renderer = "cpu";
    // HEADLESS-1 shows its still alone: no scene is built for it (one at its size held HEADLESS-2's
    // first frame for minutes), so the displays the program draws are HEADLESS-2 alone.
    bool stillAlone = false;
};
void PrintTo(const HostileCase& hostile, std::ostream* out) { *out << hostile.name; }

// Rules for HEADLESS-1 alone, set by `rule`, with the globals `hidden` from the registry.
Rules headless1(const std::function<void(OutputRule&)>& rule, std::set<std::string> hidden = {}) {
    Rules rules;
    rule(rules.outputs[0]);
    rules.hiddenGlobals = std::move(hidden);
    return rules;
}
// The whole output (its mode, logical size and configured size) said to be `size`.
Rules sized(Size size, std::set<std::string> hidden = {}) {
    return headless1([size](OutputRule& r) { r.mode = r.logicalSize = r.configure = size; }, std::move(hidden));
}

const HostileCase kCases[] = {
    // An output of 16384x16384: drawn at the bound and stretched over it.
    {"Mode16384", sized({16384, 16384}),
     "zorvik: the display HEADLESS-1 (16384x16384 pixels) is larger than Zorvik draws (8192 a side, 8.3 "
     "megapixels): drawn at 2880x2880 and stretched over it"},
    // The GL backend's surface (an EGL window) is stretched the same way.
    {"Mode16384OnGl", sized({16384, 16384}),
     "zorvik: the display HEADLESS-1 (16384x16384 pixels) is larger than Zorvik draws (8192 a side, 8.3 "
     "megapixels): drawn at 2880x2880 and stretched over it",
     "gl"},
    // A mode with nothing in it, and a negative one: no screen to draw.
    {"ModeZero", headless1([](OutputRule& r) { r.mode = Size{0, 0}; })},
    {"ModeNegative", headless1([](OutputRule& r) { r.mode = r.logicalSize = Size{-640, -360}; })},
    // Scales: absurd, zero and negative, with and without a viewporter to stretch by.
    {"ScaleHugeWithoutViewporter", headless1([](OutputRule& r) { r.scale = INT32_MAX; }, {"wp_viewporter"})},
    {"ScaleHugeNoLogicalSize",
     headless1([](OutputRule& r) { r.scale = INT32_MAX; }, {"wp_viewporter", "zxdg_output_manager_v1"})},
    {"ScaleZero", headless1([](OutputRule& r) { r.scale = 0; })},
    {"ScaleNegative", headless1([](OutputRule& r) { r.scale = -2; }, {"wp_viewporter"})},
    // Configured sizes: none (0x0, the screen's), the largest a size can be, and beyond it.
    {"ConfigureZero", headless1([](OutputRule& r) { r.configure = Size{0, 0}; })},
    {"ConfigureLargest", headless1([](OutputRule& r) { r.configure = Size{INT32_MAX, INT32_MAX}; })},
    {"ConfigureLargestWithoutViewporter",
     headless1([](OutputRule& r) { r.configure = Size{INT32_MAX, INT32_MAX}; }, {"wp_viewporter"})},
    {"ConfigureBeyondLargest", headless1([](OutputRule& r) { r.configure = Size{-1, -1}; })},
    // A display larger than Zorvik draws where nothing can stretch it: its still alone.
    {"Mode16384WithoutViewporter", sized({16384, 16384}, {"wp_viewporter"}),
     "zorvik: the display HEADLESS-1 (16384x16384 pixels) is larger than Zorvik draws (8192 a side, 33.2 "
     "megapixels): shows its still alone, at 5760x5760 (this desktop cannot stretch it)",
     "cpu", true},
    // Gone between the configure of the program's own surface (the launch's still made the
    // first) and its first commit.
    {"RemovedBeforeFirstCommit", headless1([](OutputRule& r) { r.removedAtSurface = 2; })},
};

class HostileOutput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileOutput, NoProtocolErrorBoundedMemoryTheOtherPlaysAndSigtermEndsIt) {
    HostileCompositor compositor(GetParam().rules);
    if (!compositor.available()) GTEST_SKIP() << compositor.skipReason();
    std::string why;
    ASSERT_TRUE(compositor.launch(&why, GetParam().renderer)) << why;
    // A scene drawn at the bound takes a minute or two to build with the sanitizers on a loaded
    // machine, and the other output's with it.
    EXPECT_TRUE(compositor.plays("HEADLESS-2", 300)) << "HEADLESS-2 does not play\n" << compositor.said();
    if (GetParam().stillAlone) {
        const auto displays = metricsIn(compositor.home.path() / "data").value("displays", nlohmann::json::array());
        EXPECT_EQ(displays.size(), 1u) << "the program draws " << displays.size() << " displays";
    }
    // Playing for a while longer: the memory of a runaway size grows over the first seconds.
    compositor.plays("HEADLESS-1", 5);
    const double peak = peakResidentMiB(compositor.app.pid());
    RecordProperty("peakResidentMiB", std::to_string(peak));
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, kMemoryBoundMiB) << "the program held " << peak << " MiB at its peak";
    EXPECT_TRUE(compositor.proxy->protocolErrors().empty())
        << "the compositor ended the connection: " << compositor.proxy->protocolErrors().front();
    int status = -1;
    const double took = compositor.terminate(&status);
    RecordProperty("sigtermSeconds", std::to_string(took));
    EXPECT_GE(took, 0) << "SIGTERM did not end the program\n" << compositor.said();
    EXPECT_EQ(status, 0) << compositor.said();
    const std::string said = compositor.said();
    EXPECT_EQ(said.find("ended our connection"), std::string::npos) << said;
    // A rule that takes the output away has done so.
    if (GetParam().rules.outputs.at(0).removedAtSurface) {
        EXPECT_TRUE(compositor.proxy->removed(0));
    }
    // Nor does the theme fail for it: the other output's playing is the theme applied.
    EXPECT_EQ(said.find(" failed ["), std::string::npos) << said;
    if (const char* line = GetParam().said) {
        const auto first = said.find(line);
        EXPECT_NE(first, std::string::npos) << said;
        EXPECT_EQ(said.find(line, first + 1), std::string::npos) << "said more than once:\n" << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, HostileOutput, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// SIGTERM at each stage of a launch on an output of the largest size drawn at its own pixels
// (7680x4320, no viewporter): as the program starts, while it prepares the theme's stills off the
// main thread, and while it builds HEADLESS-1's scene on the main thread, which takes seconds even
// on a fast machine. The stages are told by the surfaces the program makes: the launch's still
// makes one on each output, then the scene's windows come one per output, HEADLESS-1's first, each
// made before its scene is built. Each signal ends the program with status 0 without waiting for
// the work it came in: a program signalled before its scene began never begins it, and one
// signalled while HEADLESS-1's scene is built never makes HEADLESS-2's window, the next step of
// that work, and says that the main thread was still busy when it ended. The seconds each end
// took are recorded (sigtermSeconds<stage>): how fast it ends is a figure, not a pass mark.
TEST(HostileOutputTermination, SigtermEndsTheProgramAtEveryStageWithoutWaitingForItsWork) {
    enum class Stage { starting, preparing, building };
    const struct {
        const char* name;
        Stage stage;
    } stages[] = {{"Starting", Stage::starting}, {"Preparing", Stage::preparing}, {"Building", Stage::building}};
    for (const auto& stage : stages) {
        SCOPED_TRACE(std::string("SIGTERM while ") + stage.name);
        HostileCompositor compositor(sized({7680, 4320}, {"wp_viewporter"}));
        if (!compositor.available()) GTEST_SKIP() << compositor.skipReason();
        std::string why;
        ASSERT_TRUE(compositor.launch(&why)) << why;
        const auto& proxy = *compositor.proxy;
        // Whether the program is at the stage now: the still's surfaces on both outputs and no
        // scene yet, or HEADLESS-1's scene window alone.
        const auto atStage = [&] {
            if (stage.stage == Stage::preparing) return proxy.surfacesOn(0) == 1 && proxy.surfacesOn(1) == 1;
            if (stage.stage == Stage::building) return proxy.surfacesOn(0) == 2 && proxy.surfacesOn(1) == 1;
            return true;
        };
        // A generous bound on the stage coming at all: the stills and a theme at the largest size
        // take a minute with the sanitizers on a loaded machine.
        const auto waited = Clock::now();
        while (!atStage() && secondsSince(waited) < 300 && compositor.app.wait(0) < 0) usleep(2000);
        ASSERT_TRUE(atStage()) << "the program never reached the stage: " << proxy.surfacesOn(0) << " and "
                               << proxy.surfacesOn(1) << " surfaces\n"
                               << compositor.said();
        int status = -1;
        const double took = compositor.terminate(&status);
        RecordProperty(std::string("sigtermSeconds") + stage.name, std::to_string(took));
        EXPECT_GE(took, 0) << "the program did not end\n" << compositor.said();
        EXPECT_EQ(status, 0) << compositor.said();
        const std::string said = compositor.said();
        if (stage.stage == Stage::building) {
            EXPECT_EQ(proxy.surfacesOn(1), 1) << "the program finished building HEADLESS-1's scene before it ended\n"
                                              << said;
            EXPECT_NE(said.find("still busy"), std::string::npos) << said;
        } else {
            EXPECT_LE(proxy.surfacesOn(0), 1) << "the program began the scene after the signal\n" << said;
        }
    }
}

}  // namespace
}  // namespace zorvik::test::hostile_outputs
