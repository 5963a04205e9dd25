#pragma once

// sway, headless, for the tests of the Wayland desktop: started as an unprivileged user (it will
// not run as root) with a runtime folder of that user's, `outputs` headless outputs and the
// pixman renderer, stopped with the test. Our clients connect to socket(), an absolute path.

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/helpers/temporary_folder.h"
#include "tests/helpers/x_server.h"

namespace zorvik::test {

class SwayHeadless {
public:
    explicit SwayHeadless(int outputs = 2) {
        const passwd* user = getpwnam("nobody");
        if (!user) return;
        folder_ = std::filesystem::path(folderHolder_.path());
        chmod(folder_.c_str(), 0755);
        runtime_ = folder_ / "run";
        std::filesystem::create_directory(runtime_);
        chmod(runtime_.c_str(), 0700);
        if (chown(runtime_.c_str(), user->pw_uid, user->pw_gid) != 0) return;
        std::ofstream(folder_ / "config") << "xwayland disable\noutput * bg #000000 solid_color\n";
        chmod((folder_ / "config").c_str(), 0644);
        process_ = ChildProcess({"setpriv", "--reuid=" + std::to_string(user->pw_uid),
                                 "--regid=" + std::to_string(user->pw_gid), "--clear-groups", "sway", "-c",
                                 (folder_ / "config").string()},
                                {"XDG_RUNTIME_DIR=" + runtime_.string(), "HOME=" + folder_.string(),
                                 "WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                                 "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs), "WAYLAND_DISPLAY=",
                                 "DISPLAY="},
                                (folder_ / "sway.log").string());
        for (int i = 0; i < 250 && ipc_.empty(); ++i) {
            usleep(20000);
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(runtime_, error))
                if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) ipc_ = entry.path();
        }
        if (!std::filesystem::exists(runtime_ / "wayland-1")) ipc_.clear();
    }
    bool running() const { return !ipc_.empty(); }
    std::string socket() const { return (runtime_ / "wayland-1").string(); }
    // swaymsg's answer to `command`.
    std::string message(const std::string& command) const {
        return commandOutput("SWAYSOCK='" + ipc_.string() + "' swaymsg " + command + " 2>&1");
    }
    std::string log() const {
        std::ifstream in(folder_ / "sway.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    TemporaryFolder folderHolder_;
    std::filesystem::path folder_, runtime_, ipc_;
    ChildProcess process_;
};

}  // namespace zorvik::test
