/*
 * Samples this process's resource use from the kernel: CPU time from getrusage, a monotonic clock,
 * the memory footprint from /proc/self/smaps_rollup, GPU engine time from the fdinfo of open
 * /dev/dri descriptors, and a one-line machine description. The /proc texts share forEachField and
 * leadingNumber. The parsers take text separately from the readers, so the text can be supplied
 * directly. Failures give 0 or none.
 */
#include "platform/system/process_usage.h"

#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

namespace zorvik {
namespace {

// A missing or unreadable file yields empty text, which the parsers treat as having no fields.
std::string readSmallFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Calls `line(key, value)` for every "key: value" line.
template <typename F>
void forEachField(std::string_view text, F&& line) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view current = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto colon = current.find(':');
        // Lines without a colon are skipped.
        if (colon == std::string_view::npos) continue;
        line(trim(current.substr(0, colon)), trim(current.substr(colon + 1)));
    }
}

// The leading whole number of a value such as "1234 kB" or "98765 ns"; none when it has none.
std::optional<std::uint64_t> leadingNumber(std::string_view value) {
    std::uint64_t number = 0;
    // Example: "1234 kB" gives 1234; text starting with a non-digit, or a number beyond 64 bits,
    // gives none.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end == value.data()) return std::nullopt;
    return number;
}

std::vector<std::filesystem::path> drmDescriptors() {
    std::vector<std::filesystem::path> fdinfo;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(entry.path(), linkError);
        // Only descriptors open on a DRM device count; their fdinfo file carries the same number.
        if (!linkError && target.string().rfind("/dev/dri/", 0) == 0)
            fdinfo.push_back(std::filesystem::path("/proc/self/fdinfo") / entry.path().filename());
    }
    return fdinfo;
}

}  // namespace

std::uint64_t processCPUTime() {
    rusage usage{};
    // 0 when getrusage fails.
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    const auto nanoseconds = [](const timeval& t) {
        // Example: 2 s and 250000 µs become 2,250,000,000 ns; user and system time are then added.
        return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(t.tv_usec) * 1000ULL;
    };
    return nanoseconds(usage.ru_utime) + nanoseconds(usage.ru_stime);
}

std::uint64_t monotonicTime() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

// Proportional anonymous, shared-memory and swapped sizes are summed in kB. Example: Pss_Anon
// 1000, Pss_Shmem 24, SwapPss 0 give 1024 kB, returned as 1,048,576 bytes. None when none of the
// three keys holds a number.
std::optional<std::uint64_t> footprintFromSmapsRollup(std::string_view text) {
    std::optional<std::uint64_t> kilobytes;
    forEachField(text, [&](std::string_view key, std::string_view value) {
        if (key != "Pss_Anon" && key != "Pss_Shmem" && key != "SwapPss") return;
        if (const auto number = leadingNumber(value)) kilobytes = kilobytes.value_or(0) + *number;
    });
    if (!kilobytes) return std::nullopt;
    return *kilobytes * 1024;
}

std::uint64_t processFootprint() {
    return footprintFromSmapsRollup(readSmallFile("/proc/self/smaps_rollup")).value_or(0);
}

std::optional<std::uint64_t> drmEngineTimeFromFdinfo(const std::vector<std::string>& fdinfoTexts) {
    // Descriptors duplicated from one open share their client and its counters.
    std::map<std::string, std::uint64_t> byClient;
    for (std::size_t index = 0; index < fdinfoTexts.size(); ++index) {
        const std::string& text = fdinfoTexts[index];
        std::string client;
        std::uint64_t sum = 0;
        bool engines = false;
        forEachField(text, [&](std::string_view key, std::string_view value) {
            if (key == "drm-client-id") client = std::string(value);
            // Keys starting drm-engine-capacity- are excluded from the sum; all other drm-engine-
            // values are added.
            if (key.rfind("drm-engine-", 0) == 0 && key.rfind("drm-engine-capacity-", 0) != 0) {
                if (const auto number = leadingNumber(value)) {
                    sum += *number;
                    engines = true;
                }
            }
        });
        // A descriptor that names no client is a client of its own.
        if (engines) byClient[client.empty() ? "#" + std::to_string(index) : client] = sum;
    }
    if (byClient.empty()) return std::nullopt;
    std::uint64_t total = 0;
    for (const auto& [client, sum] : byClient) total += sum;
    return total;
}

std::optional<std::uint64_t> drmEngineTime() {
    // The descriptor list is built once, on the first call; descriptors opened later are not
    // sampled.
    static const std::vector<std::filesystem::path> descriptors = drmDescriptors();
    if (descriptors.empty()) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& path : descriptors) texts.push_back(readSmallFile(path));
    return drmEngineTimeFromFdinfo(texts);
}

const std::string& machineName() {
    // Computed once, on the first call, and kept for the life of the process.
    static const std::string name = [] {
        std::string model;
        forEachField(readSmallFile("/proc/cpuinfo"), [&](std::string_view key, std::string_view value) {
            // The first "model name" line wins; when cpuinfo has no such key the model stays
            // empty.
            if (model.empty() && key == "model name") model = std::string(value);
        });
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        const std::uint64_t bytes =
            pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
        // Shifting by 30 gives whole gibibytes rounded down: 17,000,000,000 bytes shows as 15.
        return model + " \u00b7 " + std::to_string(bytes >> 30) + " GB";
    }();
    return name;
}

}  // namespace zorvik
