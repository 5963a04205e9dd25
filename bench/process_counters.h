#pragma once

// Another process's counters from /proc, for the benchmarks that measure a child or a server.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::bench {

inline std::string fileText(const std::string& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Settles what the allocator left for later before an idle measurement: glibc merges the small
// blocks a teardown freed only at the next large request, which would bill a window's close
// (milliseconds of merging after a QML scene went) to whatever idles after it.
inline void settleAllocator() { malloc_trim(0); }

// User plus system time of this process (all its threads), seconds.
inline double ownCPU() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Page faults this process took that needed no disk (all its threads): a buffer handed back to
// the system and touched again, zeroed, shows here.
inline long ownMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// User plus system time of a process (all its threads), seconds.
inline double processCPU(pid_t pid) {
    const std::string text = fileText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Voluntary and involuntary context switches of one thread, by its task status text.
inline long long taskSwitches(const std::string& status) {
    std::istringstream lines(status);
    std::string line;
    long long total = 0;
    while (std::getline(lines, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::stoll(line.substr(line.find(':') + 1));
    return total;
}

// Each thread of a process now, by thread id: its name and its context switches so far.
struct ThreadSwitches {
    std::string name;
    long long switches = 0;
};
inline std::map<pid_t, ThreadSwitches> threadSwitches(pid_t pid) {
    std::map<pid_t, ThreadSwitches> threads;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string status = fileText(it->path() / "status");
        std::string name = status.substr(0, status.find('\n'));
        name = name.rfind("Name:", 0) == 0 && name.find_first_not_of(" \t", 5) != std::string::npos
                   ? name.substr(name.find_first_not_of(" \t", 5))
                   : "?";
        threads[pid_t(std::stol(it->path().filename().string()))] = {name, taskSwitches(status)};
    }
    return threads;
}

// Voluntary and involuntary context switches of every thread of a process: how often it woke.
inline long long contextSwitches(pid_t pid) {
    long long total = 0;
    for (const auto& [tid, thread] : threadSwitches(pid)) total += thread.switches;
    return total;
}

// A thread's context switches between two readings; one that started in between counts from
// zero (one that ended in between is not counted).
inline long long switchesSince(const std::map<pid_t, ThreadSwitches>& before, pid_t tid, const ThreadSwitches& now) {
    const auto earlier = before.find(tid);
    return now.switches - (earlier != before.end() ? earlier->second.switches : 0);
}

// All threads' context switches between two readings.
inline long long switchesBetween(const std::map<pid_t, ThreadSwitches>& before,
                                 const std::map<pid_t, ThreadSwitches>& after) {
    long long total = 0;
    for (const auto& [tid, thread] : after) total += switchesSince(before, tid, thread);
    return total;
}

// Which threads of process `pid` woke between two readings, most first ("name/main count" for
// the main thread, "name/tid count" for the others; threads seldom have names of their own).
inline std::string threadsThatWoke(pid_t pid, const std::map<pid_t, ThreadSwitches>& before,
                                   const std::map<pid_t, ThreadSwitches>& after) {
    std::vector<std::pair<long long, std::string>> woke;
    for (const auto& [tid, thread] : after)
        if (const long long count = switchesSince(before, tid, thread); count > 0)
            woke.emplace_back(count, thread.name + "/" + (tid == pid ? std::string("main") : std::to_string(tid)));
    std::sort(woke.begin(), woke.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string text;
    for (const auto& [count, name] : woke) text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
    return text.empty() ? "none" : text;
}

// A "Name:" line of /proc/<pid>/status in kB (VmRSS:, VmHWM:); 0 when it is missing.
inline long long statusKiB(pid_t pid, const std::string& name) {
    std::istringstream status(fileText("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0) return std::stoll(line.substr(name.size()));
    return 0;
}

}  // namespace zorvik::bench
