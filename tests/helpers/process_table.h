#pragma once

// The system's process table as /proc shows it, for tests that must prove a program left no
// process behind: which processes a parent has, and whether a process still runs.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zorvik::test {

struct ProcessStatus {
    std::string command;  // the kernel's name for it, cut to 15 characters
    char state = '?';     // 'R', 'S', 'D', 'Z' (ended, not yet reaped), ...
    pid_t parent = 0;
};

// None when there is no such process.
inline std::optional<ProcessStatus> processStatus(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    // "pid (command) state parent ...", where the command may hold spaces and parentheses.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ProcessStatus status;
    status.command = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    rest >> status.state >> status.parent;
    return status;
}

// Whether the process exists and has not ended (an unreaped one has).
inline bool processRunning(pid_t pid) {
    const auto status = processStatus(pid);
    return status && status->state != 'Z' && status->state != 'X';
}

// The running processes whose parent is `parent` and whose kernel name is `command` (cut to 15
// characters as the kernel cuts it).
inline std::vector<pid_t> childrenNamed(pid_t parent, const std::string& command) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const auto status = processStatus(pid);
        if (status && status->parent == parent && status->command == command.substr(0, 15) && processRunning(pid))
            found.push_back(pid);
    }
    return found;
}

}  // namespace zorvik::test
