#include "base/atomic_write_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "base/files.h"

namespace zorvik {
namespace {

// Deeper than any folder the application makes; a deeper tree is not ours to walk.
constexpr int kMaxDepth = 16;

struct Sweep {
    const LeftoverFolder& folder;
    std::time_t changedBefore;  // seconds since the epoch
    std::vector<std::filesystem::path>& removed;

    // `fd` is the open folder at `path`, owned here.
    void walk(int fd, const std::filesystem::path& path, int depth) {
        DIR* listing = ::fdopendir(fd);
        if (!listing) {
            ::close(fd);
            return;
        }
        std::vector<std::string> subfolders;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat info {};
            if (::fstatat(::dirfd(listing), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(info.st_mode)) {
                if (folder.withSubfolders && depth < kMaxDepth) subfolders.push_back(name);
                continue;
            }
            if (!S_ISREG(info.st_mode) || info.st_mtime >= changedBefore) continue;
            const auto target = atomicWriteTargetName(name);
            if (!target || (folder.ours && !folder.ours(*target))) continue;
            if (::unlinkat(::dirfd(listing), name.c_str(), 0) == 0) removed.push_back(path / name);
        }
        for (const auto& name : subfolders) {
            const int sub =
                ::openat(::dirfd(listing), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (sub >= 0) walk(sub, path / name, depth + 1);
        }
        ::closedir(listing);
    }
};

}  // namespace

std::vector<std::filesystem::path> removeAtomicWriteLeftovers(const std::vector<LeftoverFolder>& folders,
                                                              std::chrono::seconds minimumAge) {
    std::vector<std::filesystem::path> removed;
    const std::time_t changedBefore = std::time(nullptr) - static_cast<std::time_t>(minimumAge.count());
    for (const auto& folder : folders) {
        // The folder itself may be a link (a settings folder kept on another disk); what lies
        // beneath it is not followed.
        const int fd = ::open(folder.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) Sweep{folder, changedBefore, removed}.walk(fd, folder.folder, 0);
    }
    return removed;
}

}  // namespace zorvik
