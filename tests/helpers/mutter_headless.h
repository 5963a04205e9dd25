#pragma once

// GNOME's compositor for tests of the GNOME road: mutter, headless, with one virtual monitor, in a
// D-Bus session of its own (dbus-run-session), a private runtime folder and home, stopped with
// the test. It has no layer-shell; unless `x11` is false it runs Xwayland, whose display and
// authority file it names once it is up. It runs as root here (it refuses nothing), unlike sway.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/helpers/temporary_folder.h"
#include "tests/helpers/x_server.h"

namespace zorvik::test {

class MutterHeadless {
public:
    explicit MutterHeadless(bool x11 = true, const std::string& monitor = "1280x720") {
        const auto& folder = folder_.path();
        runtime_ = folder / "run";
        std::filesystem::create_directory(runtime_);
        chmod(runtime_.c_str(), 0700);
        std::vector<std::string> argv{"dbus-run-session",  "--",   "mutter", "--headless", "--wayland",
                                      "--virtual-monitor", monitor};
        if (!x11) argv.push_back("--no-x11");
        process_ = ChildProcess(argv,
                                {"XDG_RUNTIME_DIR=" + runtime_.string(), "HOME=" + folder.string(),
                                 "XDG_CONFIG_HOME=" + (folder / "config").string(),
                                 "WAYLAND_DISPLAY=", "DISPLAY=", "XAUTHORITY=", "DBUS_SESSION_BUS_ADDRESS="},
                                (folder / "mutter.log").string());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = log();
            std::smatch found;
            const bool wayland = std::filesystem::exists(runtime_ / "wayland-0");
            if (x11 && std::regex_search(text, found, std::regex(R"(Using public X11 display (:\d+))")))
                display_ = found[1];
            if (wayland && (!x11 || !display_.empty())) {
                if (x11)
                    for (const auto& entry : std::filesystem::directory_iterator(runtime_))
                        if (entry.path().filename().string().rfind(".mutter-Xwaylandauth", 0) == 0)
                            authority_ = entry.path();
                ready_ = !x11 || !authority_.empty();
                if (ready_) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // dbus-run-session leaves its child running when it is stopped: mutter goes first (taking its
    // Xwayland with it), then the session.
    ~MutterHeadless() {
        for (const pid_t child : childrenOf(process_.pid())) kill(child, SIGTERM);
        process_.wait(5);
        process_.stop(SIGTERM);
    }
    MutterHeadless(const MutterHeadless&) = delete;
    MutterHeadless& operator=(const MutterHeadless&) = delete;

    bool running() const { return ready_; }
    // The Wayland socket's absolute path, for WAYLAND_DISPLAY.
    std::string waylandSocket() const { return (runtime_ / "wayland-0").string(); }
    // Xwayland's display (":N") and its authority file; empty without X11.
    const std::string& x11Display() const { return display_; }
    std::string authority() const { return authority_.string(); }
    std::string log() const {
        std::ifstream in(folder_.path() / "mutter.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    static std::vector<pid_t> childrenOf(pid_t parent) {
        std::vector<pid_t> children;
        if (parent <= 0) return children;
        std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
        for (pid_t child; in >> child;) children.push_back(child);
        return children;
    }

    TemporaryFolder folder_{"zorvik-mutter"};
    std::filesystem::path runtime_, authority_;
    std::string display_;
    bool ready_ = false;
    ChildProcess process_;
};

}  // namespace zorvik::test
