#include "base/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/xdg_folders.h"

namespace zorvik {

namespace {

[[noreturn]] void throwErrno(int code, const std::string& what) {
    throw std::system_error(code, std::generic_category(), what);
}

struct Base {
    std::filesystem::path path;
    std::string userFolder;
    bool inCache = false;
};

// Without a runtime folder of the session's the folder lies in the user's home, where no one
// else can create anything. It is named after the host, because a home shared between machines
// must not share what one machine's processes keep there (a socket, a lock, files being made).
Base temporaryBase() {
    if (auto runtime = trustedRuntimeFolder()) return {std::move(*runtime), "zorvik"};
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0' || std::strchr(host, '/'))
        std::strcpy(host, "host");
    return {xdgCacheHome() / "zorvik", std::string("runtime-") + host, true};
}

}  // namespace

// A runtime folder is only trusted when it is really this user's and closed to others.
std::optional<std::filesystem::path> trustedRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return std::nullopt;
    struct stat info {};
    if (::lstat(runtime, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return std::nullopt;
    return std::filesystem::path(runtime);
}

std::optional<std::string> runtimeFolderProblem() {
    if (trustedRuntimeFolder()) return std::nullopt;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return "XDG_RUNTIME_DIR is not set";
    return std::string("XDG_RUNTIME_DIR=") + runtime + " is not a private folder of this user";
}

std::filesystem::path userTemporaryFolder() {
    const Base base = temporaryBase();
    return base.path / base.userFolder;
}

FileDescriptor openUserTemporaryFolder(bool create) {
    const Base base = temporaryBase();
    if (base.inCache && create) createPrivateDirectory(base.path);
    FileDescriptor root(::open(base.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) throwErrno(errno, "could not open " + base.path.string());
    return openPrivateFolderAt(root.get(), base.userFolder, create);
}

// Opens `name` in `parent` as a folder of this user, without following a link; a folder of ours
// that others may enter is closed first.
FileDescriptor openPrivateFolderAt(int parent, const std::string& name, bool create) {
    if (create && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
        throwErrno(errno, "could not create " + name);
    FileDescriptor fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) throwErrno(errno, "could not open " + name);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throwErrno(errno, "could not inspect " + name);
    if (info.st_uid != ::geteuid()) throwErrno(EPERM, name + " belongs to another user");
    if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) throwErrno(errno, "could not close " + name);
    return fd;
}

void removeTreeAt(int parent, const std::string& name) {
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlinkat(parent, name.c_str(), 0);
        return;
    }
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..") entries.push_back(child);
    }
    for (const auto& child : entries) removeTreeAt(::dirfd(dir), child);
    ::closedir(dir);
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace zorvik
