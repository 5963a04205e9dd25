#pragma once

// What an atomic write leaves when its process is killed between making its temporary file and
// renaming it (files.h): a ".<name>.<UUID>.tmp" beside the file, for good. The application's first
// instance removes them from the folders it writes when it starts. A write lasts milliseconds, so
// a temporary file last changed a minute ago belongs to no write still going on. Nothing else is
// touched: only regular files named exactly as the atomic write names them, never through a link.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace zorvik {

struct LeftoverFolder {
    std::filesystem::path folder;
    // Also the folders beneath it, never through a link: for a folder that is the application's own.
    bool withSubfolders = false;
    // Which files' temporary files are the application's here, by the name of the file (in a
    // folder other programs write too); every one when empty.
    std::function<bool(std::string_view fileName)> ours;
};

inline constexpr std::chrono::seconds kLeftoverMinimumAge{60};

// Removes from each folder the temporary files of atomic writes that are ours there and were last
// changed at least `minimumAge` ago; the files removed. A folder that is missing or cannot be read
// is passed over, and so is a file that cannot be removed.
std::vector<std::filesystem::path> removeAtomicWriteLeftovers(const std::vector<LeftoverFolder>& folders,
                                                              std::chrono::seconds minimumAge = kLeftoverMinimumAge);

}  // namespace zorvik
