/*
 * Manages the report folder. openNewReport creates a uniquely named file for the current run and
 * locks it. takePending reads back the files of earlier runs. recordFailedAttempt and discardAll
 * rename or remove those files. A lock marks a file as held by a live process: openUnlocked
 * succeeds only when it can take the exclusive lock itself, so a report still held by its writer
 * is neither read nor deleted here. The attempt count lives in the file name, parsed by
 * attemptsInName and raised by renaming.
 */
#include "support/crash_report_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "base/uuid.h"

namespace zorvik {

namespace {

constexpr std::string_view reportExtension = ".crash";

// "<time>-<id>[.<attempts>].crash" -> attempts; none for other names.
std::optional<int> attemptsInName(const std::string& name) {
    // Examples: "123-abc.crash" gives 0, "123-abc.2.crash" gives 2, "123-abc.10.crash" gives none
    // because the count has two digits, and "x-abc.crash" gives none.
    if (!name.ends_with(reportExtension) || name.size() <= reportExtension.size()) return std::nullopt;
    const auto dash = name.find('-');
    // The time prefix must be 1 to 18 digits, which keeps std::stoll in the sort within range for
    // every name that passes here.
    if (dash == 0 || dash == std::string::npos || dash > 18 ||
        !std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dash), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::string stem = name.substr(0, name.size() - reportExtension.size());
    const auto dot = stem.find('.');
    if (dot == std::string::npos) return 0;
    const std::string count = stem.substr(dot + 1);
    if (count.size() != 1 || count[0] < '1' || count[0] > '9') return std::nullopt;
    return count[0] - '0';
}

// Keeps everything before the first dot, so "123-abc.2.crash" becomes "123-abc", ready for a new
// count to be appended.
std::string baseName(const std::string& name) { return name.substr(0, name.find('.')); }

// Opens a report without following links; -1 when it cannot be opened or a live process holds it.
int openUnlocked(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting for the other process to
    // release it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string readAll(int fd, std::size_t maxBytes) {
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
        // Once more than maxBytes have been read, returns empty, which the caller treats like an
        // empty file and removes.
        if (text.size() > maxBytes) return {};
    }
    return text;
}

}  // namespace

CrashReportStore::OpenReport CrashReportStore::openNewReport() const {
    createPrivateDirectory(folder_);
    const std::string name = std::to_string(static_cast<long long>(std::time(nullptr))) + "-" + makeUUIDString() +
                             std::string(reportExtension);
    const std::filesystem::path path = folder_ / name;
    // O_EXCL fails instead of reusing an existing file, and the mode limits access to the owner.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) throwFileErrorFromErrno(path, "Could not create the crash report file");
    ::flock(fd.get(), LOCK_EX | LOCK_NB);
    return {std::move(fd), path};
}

std::vector<CrashReportStore::Pending> CrashReportStore::takePending(std::size_t maxBytes) const {
    std::vector<Pending> reports;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder_, error)) {
        const std::string name = item.path().filename().string();
        const auto attempts = attemptsInName(name);
        // Skips names this store did not make, files that are not regular, and links.
        if (!attempts || !item.is_regular_file(error) || item.is_symlink(error)) continue;
        const FileDescriptor fd(openUnlocked(item.path()));
        if (!fd) continue;
        Pending report{item.path(), *attempts, readAll(fd.get(), maxBytes)};
        // Empty: the run ended without a crash. Too large to be ours: not a report.
        if (report.text.empty()) {
            ::unlink(item.path().c_str());
            continue;
        }
        reports.push_back(std::move(report));
    }
    // Names start with the time in seconds, so the newest sort last.
    std::sort(reports.begin(), reports.end(), [](const Pending& a, const Pending& b) {
        const std::string aName = a.path.filename().string(), bName = b.path.filename().string();
        // Compares the leading numbers, because as strings "99-…" would sort after "100-…". Equal
        // times fall back to comparing the whole names.
        const auto aTime = std::stoll(aName.substr(0, aName.find('-'))), bTime = std::stoll(bName.substr(0, bName.find('-')));
        return aTime != bTime ? aTime < bTime : aName < bName;
    });
    // Removes from the oldest end: with 12 pending reports, the first two in time order are
    // unlinked and 10 remain.
    while (reports.size() > maxReports) {
        ::unlink(reports.front().path.c_str());
        reports.erase(reports.begin());
    }
    return reports;
}

void CrashReportStore::recordFailedAttempt(const Pending& report) const {
    const int attempts = report.attempts + 1;
    // With maxAttempts at 3, a report named with 2 attempts is removed on its next failure.
    // Otherwise "123-abc.crash" is renamed to "123-abc.1.crash".
    if (attempts >= maxAttempts) {
        ::unlink(report.path.c_str());
        return;
    }
    const std::string name = baseName(report.path.filename().string()) + "." + std::to_string(attempts) +
                             std::string(reportExtension);
    std::error_code error;
    std::filesystem::rename(report.path, folder_ / name, error);
}

void CrashReportStore::discardAll() const {
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder_, error)) {
        if (!attemptsInName(item.path().filename().string())) continue;
        const FileDescriptor fd(openUnlocked(item.path()));
        // Only files whose lock could be taken are unlinked; each descriptor is closed after its
        // unlink.
        if (fd) ::unlink(item.path().c_str());
    }
}

}  // namespace zorvik
