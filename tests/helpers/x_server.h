#pragma once

// A private X server for tests that open real windows: an Xvfb on a display number it picks
// itself (-displayfd), with RandR, stopped with the test; and helper processes (a window manager,
// a tray) started on it and stopped with it.

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zorvik::test {


// Starts argv[0] (looked up in PATH) with the environment, its standard output and error going
// to `output`, and `keepFD` (if not -1) left open; every other descriptor of ours is closed.
// The child gets SIGTERM when the test process dies, so a crashed or killed test leaves no
// server or helper behind.
inline pid_t spawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                        const std::string& output, int keepFD = -1) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The child: only async-signal-safe calls until exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    if (in >= 0) dup2(in, 0);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFD) close(fd);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

inline std::vector<std::string> currentEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    for (const auto& entry : extra) {
        const auto name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        environment.push_back(entry);
    }
    return environment;
}

// Runs a program with extra environment entries ("NAME=value"); stdout and stderr go to
// /dev/null unless `output` names a file. Killed (SIGTERM, then waited for) on destruction.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {},
                 const std::string& output = "/dev/null") {
        pid_ = spawnChild(argv, currentEnvironment(extraEnvironment), output);
    }
    ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        std::swap(pid_, other.pid_);
        return *this;
    }
    ~ChildProcess() { stop(SIGTERM); }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int number) const {
        if (pid_ > 0) kill(pid_, number);
    }
    // Waits up to `seconds` for the process to exit; its exit status, or -1 when it did not.
    int wait(double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (pid_ > 0) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    void stop(int number) {
        if (pid_ <= 0) return;
        kill(pid_, number);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Runs a shell command and answers its standard output (and error).
inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Waits (up to 5 s) until a window manager announces itself through _NET_SUPPORTING_WM_CHECK on
// the root window, as openbox does once it manages windows, and then until it has managed a
// window of ours. Openbox announces itself before its start-up is over, and a map request that
// arrives in that time may wait in its queue until some other event wakes it: a test that maps
// its first window at once would wait for ever. The probe is poked (a property on the root,
// which the manager watches) until the manager has taken it.
inline void waitForWindowManager(Display* display) {
    const Window root = DefaultRootWindow(display);
    const auto hasProperty = [display](Window window, Atom property) {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        if (data) XFree(data);
        return count > 0;
    };
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    int waited = 0;
    for (; waited < 200 && !hasProperty(root, check); ++waited) usleep(25000);
    if (waited == 200) return;
    const Window probe = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, probe, StructureNotifyMask);
    XMapWindow(display, probe);
    const Atom state = XInternAtom(display, "WM_STATE", False);
    const Atom poke = XInternAtom(display, "ZORVIK_TEST_WINDOW_MANAGER_PROBE", False);
    for (int i = 0; i < 200 && !hasProperty(probe, state); ++i) {
        const long value = i;
        XChangeProperty(display, root, poke, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(display, False);
        usleep(25000);
    }
    XDeleteProperty(display, root, poke);
    XDestroyWindow(display, probe);
    XSync(display, False);
}

class PrivateXServer {
public:
    // `launcher` goes before the server's command line (e.g. `unshare --ipc`, to start it in a
    // namespace of its own).
    explicit PrivateXServer(const std::string& screenSize = "320x240x24", bool noReset = false,
                            const std::vector<std::string>& launcher = {}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> argv = launcher;
        argv.insert(argv.end(), {"Xvfb", "-displayfd", fd, "-screen", "0", screenSize, "-nolisten", "tcp",
                                 "+extension", "RANDR"});
        // Without -noreset the server resets (dropping every property) when its last client
        // leaves, which a test that starts and stops programs on it must avoid.
        if (noReset) argv.push_back("-noreset");
        pid_ = spawnChild(argv, currentEnvironment({}), "/dev/null", fds[1]);
        close(fds[1]);
        std::string number;
        pollfd readable{fds[0], POLLIN, 0};
        while (pid_ > 0 && poll(&readable, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) {
            name_ = ":" + number;
            display_ = XOpenDisplay(name_.c_str());
        }
    }
    ~PrivateXServer() {
        if (display_) XCloseDisplay(display_);
        terminate();
    }
    // Stops the server now (clients still connected see it go).
    void terminate() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    Display* display() const { return display_; }
    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }
    pid_t pid() const { return pid_; }
    // Starts a program on this display.
    ChildProcess run(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
                     const std::string& output = "/dev/null") const {
        std::vector<std::string> env = environment;
        env.push_back("DISPLAY=" + name_);
        return ChildProcess(argv, env, output);
    }

private:
    pid_t pid_ = -1;
    Display* display_ = nullptr;
    std::string name_;
};

}  // namespace zorvik::test
