#pragma once

// Runs the crash helper (crash_helper.cpp) as a child process with a planted environment, and
// reads what it sent.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace zorvik::test {

// Texts planted where a careless client would pick them up: none may reach a sent body.
inline const std::vector<std::string> plantedMarkers = {"homemarkq7", "usermarkq7", "cwdmarkq7", "argvmarkq7",
                                                        "envmarkq7"};

struct HelperRun {
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
};

// Runs `crash_helper <folder> <mode> <arguments>` in `workFolder` with HOME, USER and one more
// variable holding markers; ASan's own fatal-signal handling is turned off so ours runs, and
// leaks are looked for only in the runs that end normally. The
// helper's standard error is appended to workFolder/stderr.txt.
inline HelperRun runCrashHelper(const std::filesystem::path& folder, const std::string& mode,
                                const std::vector<std::string>& arguments, const std::filesystem::path& workFolder,
                                const std::map<std::string, std::string>& extraEnvironment = {}) {
    std::vector<std::string> args = {ZORVIK_CRASH_HELPER_PATH, folder.string(), mode};
    args.insert(args.end(), arguments.begin(), arguments.end());
    args.push_back("--planted");
    args.push_back("argvmarkq7");

    std::map<std::string, std::string> variables;
    for (char** item = environ; *item != nullptr; ++item) {
        const std::string entry = *item;
        const auto equals = entry.find('=');
        if (equals != std::string::npos) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    variables["HOME"] = (workFolder / "homemarkq7").string();
    variables["USER"] = "usermarkq7";
    variables["ZORVIK_PLANTED"] = "envmarkq7";
    variables["ASAN_OPTIONS"] =
        "handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:"
        "detect_stack_use_after_return=0:allow_user_segv_handler=1:detect_leaks=" +
        std::string(mode == "run" || mode == "hang" ? "1" : "0");
    for (const auto& [name, value] : extraEnvironment) variables[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);

    std::vector<char*> argv, envp;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const std::filesystem::path cwd = workFolder / "cwdmarkq7";
    std::filesystem::create_directories(cwd);
    std::filesystem::create_directories(workFolder / "homemarkq7");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const std::string errors = (workFolder / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    HelperRun run;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    run.exited = WIFEXITED(status);
    run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

inline std::string readWholeText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::filesystem::path> reportFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error))
        if (item.path().extension() == ".crash") files.push_back(item.path());
    return files;
}

}  // namespace zorvik::test
