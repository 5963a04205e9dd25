#include "core/base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/error.h"
#include "core/base/uuid.h"

namespace zorvik {

void throwFileErrorFromErrno(const std::filesystem::path& path, const char* what) {
    const int code = errno;
    throw FileError(path.string(), std::string(what) + " (" + std::strerror(code) + ")", code);
}

void writeFully(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwFileErrorFromErrno(path, "Could not write file");
        }
        done += static_cast<std::size_t>(n);
    }
}

void FileDescriptor::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         unsigned mode) {
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const auto temp = dir / ("." + path.filename().string() + "." + makeUUIDString() + ".tmp");
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0) throwFileErrorFromErrno(temp, "Could not create file");
    try {
        if (::fchmod(fd.get(), mode) != 0) throwFileErrorFromErrno(temp, "Could not set file mode");
        writeFully(fd.get(), bytes, temp);
        if (::fsync(fd.get()) != 0) throwFileErrorFromErrno(temp, "Could not flush file");
        if (::close(fd.release()) != 0) throwFileErrorFromErrno(temp, "Could not close file");
        if (::rename(temp.c_str(), path.c_str()) != 0) throwFileErrorFromErrno(path, "Could not replace file");
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // Make the rename itself durable.
    FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
}

void writeFileAtomically(const std::filesystem::path& path, const std::string& text, unsigned mode) {
    writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                        mode);
}

Bytes readFileCapped(const std::filesystem::path& path, std::size_t maxBytes, SymlinkPolicy links) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer before fstat could refuse it.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == SymlinkPolicy::refuse ? O_NOFOLLOW : 0);
    FileDescriptor fd(::open(path.c_str(), flags));
    if (fd.get() < 0) throwFileErrorFromErrno(path, "Could not open file");
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throwFileErrorFromErrno(path, "Could not read file attributes");
    if (!S_ISREG(info.st_mode)) throw FileError(path.string(), "Not a regular file", EINVAL);
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
        throw FileError(path.string(), "File is too large", EFBIG);
    Bytes bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // The file may have grown since fstat: one more byte proves it did.
            if (bytes.size() >= maxBytes) {
                std::uint8_t probe;
                ssize_t n;
                do n = ::read(fd.get(), &probe, 1);
                while (n < 0 && errno == EINTR);
                if (n < 0) throwFileErrorFromErrno(path, "Could not read file");
                if (n > 0) throw FileError(path.string(), "File is too large", EFBIG);
                break;
            }
            bytes.resize(std::min(maxBytes, std::max<std::size_t>(bytes.size() * 2, 4096)));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwFileErrorFromErrno(path, "Could not read file");
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

void removeItemQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void createPrivateDirectory(const std::filesystem::path& directory) {
    std::error_code error;
    const bool made = std::filesystem::create_directories(directory, error);
    if (error) throw FileError(directory.string(), "Could not create folder (" + error.message() + ")", error.value());
    if (made) ::chmod(directory.c_str(), 0700);
}

}  // namespace zorvik
