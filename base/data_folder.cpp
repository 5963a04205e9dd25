/*
 * Finds the data folder under the XDG data home and moves the folder kept under the earlier name
 * to it with a single rename, turning each outcome into a result with a message for the log.
 */
#include "base/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/xdg_folders.h"

namespace zorvik {

namespace {

constexpr const char* earlierName = "ZorvikMac";
constexpr const char* currentName = "zorvik";

// The rename is only durable once the folder holding both names is on disk.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::filesystem::path applicationDataFolder() {
    return xdgDataHome() / currentName;
}

DataFolderMoveResult moveEarlierDataFolder(const std::filesystem::path& dataHome) {
    const std::filesystem::path earlier = dataHome / earlierName, current = dataHome / currentName;
    struct stat info {};
    // lstat() rather than stat(): a link at the earlier name is not followed, so it fails the
    // folder test below and is left alone.
    if (::lstat(earlier.c_str(), &info) != 0) {
        // No earlier folder, or a part of dataHome is not a folder: nothing to move and no
        // message.
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return {DataFolderMove::failed, "the earlier data folder " + earlier.string() +
                                            " cannot be read (" + std::strerror(errno) + "); it is left in place"};
    }
    if (!S_ISDIR(info.st_mode))
        return {DataFolderMove::failed, earlier.string() + " is not a folder; it is left in place"};
    if (::rename(earlier.c_str(), current.c_str()) == 0) {
        syncFolder(dataHome);
        return {DataFolderMove::moved, "moved the data folder " + earlier.string() + " to " + current.string()};
    }
    // rename() will not replace a non-empty folder and reports this as ENOTEMPTY or EEXIST, so the
    // new folder already holds data.
    if (errno == ENOTEMPTY || errno == EEXIST)
        return {DataFolderMove::keptBoth, "both " + earlier.string() + " and " + current.string() +
                                              " exist; using " + current.string() + " and leaving " +
                                              earlier.string() + " in place"};
    return {DataFolderMove::failed, "the data folder " + earlier.string() + " cannot be moved to " +
                                        current.string() + " (" + std::strerror(errno) + "); it is left in place"};
}

}  // namespace zorvik
