#include "core/package/manifest_v2_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/base/error.h"

namespace zorvik {

namespace {

[[noreturn]] void throwErrno(const std::filesystem::path& path, const char* what) {
    const int code = errno;
    throw FileError(path.string(), std::string(what) + " (" + std::strerror(code) + ")", code);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::set<std::string> listFolderNames(const std::filesystem::path& directory) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
    if (!dir) throwErrno(directory, "Could not list folder");
    std::set<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) throwErrno(directory, "Could not list folder");
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    return names;
}

std::optional<Bytes> readDeclaredFile(const std::filesystem::path& path, std::uint64_t bytes) {
    // Look at the entry itself first, so a device or FIFO is never opened.
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) throwErrno(path, "Could not read file attributes");
    if (!S_ISREG(entry.st_mode) || static_cast<std::uint64_t>(entry.st_size) != bytes) return std::nullopt;
    // One byte beyond the declared size is let in, so a file that grew is seen as the wrong size.
    Bytes contents = readFileCapped(path, static_cast<std::size_t>(bytes) + 1, SymlinkPolicy::refuse);
    if (contents.size() != bytes) return std::nullopt;
    return contents;
}

}  // namespace zorvik
