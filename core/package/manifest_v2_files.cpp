#include "core/package/manifest_v2_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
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

    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ELOOP) return std::nullopt;  // swapped for a link since the look
        throwErrno(path, "Could not open file");
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) throwErrno(path, "Could not read file attributes");
    if (!S_ISREG(opened.st_mode) || opened.st_ino != entry.st_ino || opened.st_dev != entry.st_dev ||
        static_cast<std::uint64_t>(opened.st_size) != bytes)
        return std::nullopt;

    Bytes contents(bytes);
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::read(fd.get(), contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(path, "Could not read file");
        }
        if (n == 0) return std::nullopt;  // shrank while being read
        done += static_cast<std::size_t>(n);
    }
    std::uint8_t extra;
    for (;;) {
        const ssize_t n = ::read(fd.get(), &extra, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwErrno(path, "Could not read file");
        if (n > 0) return std::nullopt;  // grew while being read
        break;
    }
    return contents;
}

}  // namespace zorvik
