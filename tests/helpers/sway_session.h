#pragma once

// A private Wayland compositor for tests: sway, headless (wlroots' headless backend, pixman
// renderer, no input devices), with the outputs asked for, a configuration written by the test
// and a runtime folder of its own. sway refuses to run as root, so as root it runs as an
// unprivileged user (nobody) in a runtime folder that user owns; our process connects as root
// through the socket's absolute path. swaymsg drives it (outputs added, rescaled; windows made
// fullscreen) and grim takes its screenshots. Headless outputs cannot be taken away (sway 1.7 fails
// to commit a disabled one), so a test whose outputs go away runs the nested form: sway on a host
// sway, whose outputs are the host's windows. Stopped with the test.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/graphics/image.h"
#include "platform/graphics/image_decoder.h"
#include "tests/helpers/x_server.h"

namespace zorvik::test {

class SwaySession {
public:
    // Starts sway with `outputs` headless outputs (and the configuration lines given, after our
    // own); skipReason() says why when it cannot be had.
    explicit SwaySession(int outputs = 2, const std::vector<std::string>& configuration = {}) {
        launch(configuration, {"WLR_BACKENDS=headless", "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs)});
    }

    // The nested form, for outputs that go away: sway on sway. This sway's outputs ("WL-1", …,
    // each `width` x `height`) are windows of a host sway (headless, one output, owned by this
    // session), so closing one (unplug()) takes the output away, which sway headless cannot do;
    // swaymsg("create_output") adds one, named by a counter (WL-3 after WL-1 and WL-2: names
    // never come back). Their make and model are "wayland" and they tell no serial.
    struct Nested {
        int outputs = 2;
        int width = 640, height = 360;
    };
    SwaySession(Nested nested, const std::vector<std::string>& configuration = {}) : nested_(nested) {
        // The host tiles nothing: every output window floats at the size asked for.
        host_ = std::make_unique<SwaySession>(
            1, std::vector<std::string>{"output HEADLESS-1 mode " + std::to_string(nested.width * (nested.outputs + 2)) +
                                            "x" + std::to_string(nested.height * 2),
                                        "floating_maximum_size " + std::to_string(nested.width) + " x " +
                                            std::to_string(nested.height),
                                        "for_window [title=\"^wlroots - \"] floating enable"});
        if (!host_->available()) {
            skipReason_ = "no host compositor: " + host_->skipReason();
            return;
        }
        launch(configuration, {"WLR_BACKENDS=wayland", "WLR_WL_OUTPUTS=" + std::to_string(nested.outputs),
                               "WAYLAND_DISPLAY=" + host_->socketPath()},
               "WL-1");
        if (!available()) return;
        if (!waitForOutputs(nested.outputs)) {
            skipReason_ = "the nested outputs did not take their size: " + swaymsg("-t get_outputs");
            stop();
        }
    }
    ~SwaySession() {
        stop();
        host_.reset();
        if (!runtime_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(runtime_, ignored);
            std::filesystem::remove(runtime_ + ".log", ignored);
        }
    }
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    bool available() const { return skipReason_.empty(); }
    const std::string& skipReason() const { return skipReason_; }
    // The compositor's socket, absolute: WAYLAND_DISPLAY for our clients.
    const std::string& socketPath() const { return socket_; }
    const std::string& runtimeFolder() const { return runtime_; }
    std::string log() const { return commandOutput("cat " + runtime_ + ".log"); }
    // sway's process (setpriv runs it in its own place), for its CPU time.
    pid_t pid() const { return pid_; }
    // Stops the compositor where it stands (SIGSTOP) and lets it go on (SIGCONT), as a machine too
    // busy to run it would: meanwhile it renders nothing and its frame callbacks wait.
    void freeze() const {
        if (pid_ > 0) kill(pid_, SIGSTOP);
    }
    void thaw() const {
        if (pid_ > 0) kill(pid_, SIGCONT);
    }

    // The environment entries that put a program on this compositor, and off any X server.
    std::vector<std::string> clientEnvironment() const {
        return {"WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + runtime_, "SWAYSOCK=" + swaysock_};
    }

    // swaymsg with `arguments` (shell words); its output.
    std::string swaymsg(const std::string& arguments) const {
        return commandOutput("SWAYSOCK=" + swaysock_ + " swaymsg " + arguments + " 2>&1");
    }

    // The output's pixels now, as grim captures them (at the output's own scale); none when grim fails.
    ImageRef screenshot(const std::string& output) const {
        const std::string png = commandOutput("WAYLAND_DISPLAY=" + socket_ + " XDG_RUNTIME_DIR=" + runtime_ +
                                              " grim -t png -o " + output + " - 2>/dev/null");
        if (png.empty()) return nullptr;
        try {
            const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
            return ImageSource::open(bytes).createImage();
        } catch (const std::exception&) {
            return nullptr;
        }
    }

    // The nested form: takes `output` away, as unplugging its cable would (the host closes the
    // window that shows it). False when there is no such output.
    bool unplug(const std::string& output) const {
        if (!host_) return false;
        const std::string answer = host_->swaymsg("'[title=\"^wlroots - " + output + "$\"] kill'");
        return answer.find("\"success\": true") != std::string::npos;
    }
    // The nested form's host compositor; none otherwise.
    const SwaySession* host() const { return host_.get(); }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        thaw();  // a frozen one, to hear it
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    static constexpr unsigned kUser = 65534;  // nobody
    static constexpr auto kStartTimeout = std::chrono::seconds(30);

    // Whether sway's process still runs; one that exited on its own is reaped here.
    bool running() {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
        return pid_ > 0;
    }

    // Starts sway on the backend `backend` names (environment entries), with our configuration
    // and the lines given; up once its sockets exist and it lists `firstOutput`.
    void launch(const std::vector<std::string>& configuration, const std::vector<std::string>& backend,
                const std::string& firstOutput = "HEADLESS-1") {
        const std::string missing =
            commandOutput("for p in sway grim swaymsg setpriv; do command -v $p >/dev/null || printf '%s ' $p; done");
        if (!missing.empty()) {
            skipReason_ = "missing " + missing + "(scripts/setup installs them)";
            return;
        }
        char folder[] = "/tmp/zorvik-sway-XXXXXX";
        if (!mkdtemp(folder)) {
            skipReason_ = "no runtime folder for sway";
            return;
        }
        runtime_ = folder;
        std::vector<std::string> command;
        if (getuid() == 0) {
            // The runtime folder is the compositor's user's, as a session's is.
            if (chown(folder, kUser, kUser) != 0) {
                skipReason_ = "the runtime folder cannot be given to the compositor's user";
                return;
            }
            command = {"setpriv", "--reuid=" + std::to_string(kUser), "--regid=" + std::to_string(kUser),
                       "--clear-groups", "--"};
        }
        chmod(folder, 0700);
        const std::string config = runtime_ + "/config";
        {
            std::ofstream out(config);
            out << "xwayland disable\n"
                << "default_border none\n"
                << "focus_follows_mouse no\n";
            for (const auto& line : configuration) out << line << "\n";
        }
        chmod(config.c_str(), 0644);
        command.insert(command.end(), {"sway", "-c", config});
        std::vector<std::string> environment = currentEnvironment({});
        std::erase_if(environment, [](const std::string& e) {
            return e.rfind("WAYLAND_DISPLAY=", 0) == 0 || e.rfind("DISPLAY=", 0) == 0 || e.rfind("SWAYSOCK=", 0) == 0;
        });
        for (const std::string& entry :
             {"XDG_RUNTIME_DIR=" + runtime_, "HOME=" + runtime_, std::string("WLR_RENDERER=pixman"),
              std::string("WLR_LIBINPUT_NO_DEVICES=1")})
            environment.push_back(entry);
        environment.insert(environment.end(), backend.begin(), backend.end());
        pid_ = spawnChild(command, environment, runtime_ + ".log");
        // Up once both its sockets exist and it lists its first output. A machine busy with other
        // tests (two cores, sanitizers) can take many seconds to start it: the wait is generous,
        // and ends early only when sway has gone.
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        bool listed = false;
        while (!listed && std::chrono::steady_clock::now() < deadline && running()) {
            if (socket_.empty() || swaysock_.empty()) findSockets();
            listed = !socket_.empty() && !swaysock_.empty() &&
                     swaymsg("-t get_outputs").find(firstOutput) != std::string::npos;
            if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (!listed) {
            skipReason_ = "sway did not come up: " + commandOutput("tail -5 " + runtime_ + ".log");
            stop();
        }
    }

    // The nested form: waits (as long as a start may take) until sway lists `count` outputs, each
    // of the nested size. A window the host mapped (tiled, at the host's size) before its floating
    // rule took hold, or before it had its title, is given the size again until every one has it.
    bool waitForOutputs(int count) const {
        const std::string size = std::to_string(nested_.width) + " " + std::to_string(nested_.height);
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
            if (round % 20 == 0)
                host_->swaymsg("'[title=\"^wlroots - \"] floating enable, resize set " + size + "'");
            const auto outputs = nlohmann::json::parse(swaymsg("-r -t get_outputs"), nullptr, false);
            int sized = 0;
            if (outputs.is_array())
                for (const auto& output : outputs) {
                    const auto& mode = output.value("current_mode", nlohmann::json::object());
                    sized += mode.value("width", 0) == nested_.width && mode.value("height", 0) == nested_.height;
                }
            if (sized == count && outputs.size() == std::size_t(count)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    void findSockets() {
        DIR* dir = opendir(runtime_.c_str());
        if (!dir) return;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) socket_ = runtime_ + "/" + name;
            if (name.rfind("sway-ipc.", 0) == 0) swaysock_ = runtime_ + "/" + name;
        }
        closedir(dir);
    }

    std::string runtime_;
    std::string socket_;
    std::string swaysock_;
    std::string skipReason_;
    pid_t pid_ = -1;
    Nested nested_;
    std::unique_ptr<SwaySession> host_;
};

}  // namespace zorvik::test
