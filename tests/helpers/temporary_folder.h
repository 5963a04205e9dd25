#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "base/files.h"

namespace zorvik::test {

// A private folder under $TMPDIR (or /tmp), removed with everything in it when the object goes.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix = "zorvik-test") : TemporaryFolder(prefix, defaultBase()) {}
    TemporaryFolder(const std::string& prefix, const std::filesystem::path& base) {
        std::string pattern = (base / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
        path_ = pattern;
    }
    ~TemporaryFolder() { removeItemQuietly(path_); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    static std::filesystem::path defaultBase() {
        const char* base = std::getenv("TMPDIR");
        return base && *base ? base : "/tmp";
    }
    // Memory-backed where the machine has it, for tests whose many flushes would otherwise wait
    // on a disk and that do not need the data to survive the machine.
    static std::filesystem::path memoryBase() {
        std::error_code error;
        return std::filesystem::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                                                                  : defaultBase();
    }

private:
    std::filesystem::path path_;
};

}  // namespace zorvik::test
