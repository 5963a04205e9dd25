#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "distribution/distribution_error.h"

namespace zorvik {

// Called before every change an operation makes to the file system, with a short name of the
// step. Empty in the product; the crash test uses it to stop a process between any two steps.
using FileStepHook = std::function<void(std::string_view step)>;

// The theme archive, our own container read by hand so that it can never name anything but flat
// files inside one new folder:
//   "ZVSTORE1" | table length N (u64 little-endian, 1..100,000) | N bytes of JSON table |
//   the entries' bytes back to back, nothing after the last.
// Nothing is compressed, entry names admit no folder, dot-dot, absolute path, link or device,
// and the caps (25 entries, 100,000,000 bytes) bound the work. The system never writes archives.
namespace ThemeArchive {

inline constexpr std::string_view magic = "ZVSTORE1";
inline constexpr std::uint64_t maxTableBytes = 100'000;
inline constexpr std::size_t maxEntries = 25;
inline constexpr std::int64_t maxTotalBytes = 100'000'000;
inline constexpr std::size_t maxPathLength = 150;

// One object of the table; other keys are ignored.
struct Entry {
    std::string path;
    std::int64_t bytes = 0;
    std::string sha256;

    // JSONDecodeError on a missing key, a wrong type or a fractional byte count.
    static Entry fromJSON(const nlohmann::json& value, const std::string& path = {});
    bool operator==(const Entry&) const = default;
};

// Validates the header and the whole table, then extracts every entry into `destination`, a
// folder this call creates (0700, its parent must exist), hashing each entry while it is copied.
// Entry files are 0600 and flushed to stable storage before their digest is accepted. Throws
// DistributionError unsafeArchive or integrity, JSONDecodeError for a malformed table, FileError
// for the file system; every failure after the folder was created removes it again. Anything at
// `destination` beforehand (a dangling link included) is refused and left alone.
// The archive at the path is opened as openArchive does, refusing anything but a regular file
// with unsafeArchive.
void extractArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                    const FileStepHook& step = {});
// The same from an archive already open for reading, from the descriptor's current offset; the
// caller keeps the descriptor. Lets a caller that checked and hashed one open file extract that
// very file. `archiveName` only names it in errors.
void extractArchive(int archiveFD, const std::filesystem::path& archiveName, const std::filesystem::path& destination,
                    const FileStepHook& step = {});

// Opens the archive file for reading: a symbolic link at the path is not followed and a FIFO or a
// device does not block the open; either, a folder, or anything else but a regular file throws
// DistributionError of `refusal`. Other failures to open throw FileError.
FileDescriptor openArchive(const std::filesystem::path& archive, DistributionError::Kind refusal);

// Exactly `count` bytes from the descriptor, or DistributionError unsafeArchive when the file
// ends first; read errors throw FileError.
Bytes readExactly(std::size_t count, int fd);

}  // namespace ThemeArchive

}  // namespace zorvik
