#pragma once

// The folder of crash reports ("…/zorvik/Support/Crashes", 0700). Each run of the client opens
// one empty report file in advance (0600, created exclusively) and holds a lock on it, so the
// next run knows a file still locked belongs to a live process. A report keeps its send attempts
// in its name: "<time>-<id>.crash", then "<time>-<id>.1.crash", "….2.crash".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"

namespace zorvik {

class CrashReportStore {
public:
    static constexpr int maxAttempts = 3;
    static constexpr std::size_t maxReports = 10;

    explicit CrashReportStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
    const std::filesystem::path& folder() const { return folder_; }

    // Creates the folder and a new empty report file, locked; throws FileError when it cannot.
    struct OpenReport {
        FileDescriptor fd;
        std::filesystem::path path;
    };
    OpenReport openNewReport() const;

    // The reports left by earlier runs, oldest first: empty files (a clean exit, a kill) are
    // removed, files locked by a live process skipped, and beyond the newest `maxReports` the
    // older ones removed.
    struct Pending {
        std::filesystem::path path;
        int attempts = 0;
        std::string text;
    };
    std::vector<Pending> takePending(std::size_t maxBytes = 4 << 20) const;

    // After a failed send: one more attempt recorded, or the report removed at `maxAttempts`.
    void recordFailedAttempt(const Pending& report) const;
    // Removes every report not held by a live process.
    void discardAll() const;

private:
    std::filesystem::path folder_;
};

}  // namespace zorvik
