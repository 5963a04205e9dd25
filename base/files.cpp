/*
 * Reads and writes whole files with POSIX calls and makes folders, turning every failure into a
 * FileError that carries errno's code. writeFileAtomically names its temporary with
 * atomicWriteTemporaryName, writes it through writeFully and keeps the descriptor in a
 * FileDescriptor, so an early throw still closes it; atomicWriteTargetName maps such a temporary
 * name back to its target. readFileCapped grows its buffer only up to a cap.
 * createPrivateDirectory runs createDirectories first, then checks each folder's owner and mode
 * with writableOnlyByUser.
 */
#include "base/files.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "base/private_folder.h"
#include "base/uuid.h"

namespace zorvik {

void throwFileErrorFromErrno(const std::filesystem::path& path, const char* what) {
    // errno is read before the strings are built, because building them could change it.
    const int code = errno;
    throw FileError(path.string(), std::string(what) + " (" + std::strerror(code) + ")", code);
}

void writeFully(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same remainder is
            // tried again.
            if (errno == EINTR) continue;
            throwFileErrorFromErrno(path, "Could not write file");
        }
        // A short write moves the offset by what the kernel took, and the loop sends the rest.
        done += static_cast<std::size_t>(n);
    }
}

void FileDescriptor::reset() {
    // Setting -1 afterwards makes a second reset, or the destructor, do nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         unsigned mode) {
    // A bare file name has no parent, so "." keeps both the temporary and the later folder fsync
    // in the current folder.
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const auto temp = dir / atomicWriteTemporaryName(path.filename().string());
    // O_EXCL refuses any file already at the fresh name, and O_NOFOLLOW refuses a link planted
    // there.
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0) throwFileErrorFromErrno(temp, "Could not create file");
    // Any failure from here on removes the temporary before rethrowing; the target stays untouched
    // until the rename succeeds.
    try {
        // The mode given to open is narrowed by the umask, so fchmod sets it exactly.
        if (::fchmod(fd.get(), mode) != 0) throwFileErrorFromErrno(temp, "Could not set file mode");
        writeFully(fd.get(), bytes, temp);
        if (::fsync(fd.get()) != 0) throwFileErrorFromErrno(temp, "Could not flush file");
        // release hands the descriptor to close, so FileDescriptor cannot close it a second time
        // after a failed close.
        if (::close(fd.release()) != 0) throwFileErrorFromErrno(temp, "Could not close file");
        if (::rename(temp.c_str(), path.c_str()) != 0) throwFileErrorFromErrno(path, "Could not replace file");
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // Make the rename itself durable.
    FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened or synced is not reported, because the new file is already in
    // place.
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
}

void writeFileAtomically(const std::filesystem::path& path, const std::string& text, unsigned mode) {
    writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                        mode);
}

std::string atomicWriteTemporaryName(const std::string& targetName) {
    return "." + targetName + "." + makeUUIDString() + ".tmp";
}

std::optional<std::string> atomicWriteTargetName(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    constexpr std::size_t uuidLength = 36;
    // "." + at least one character + "." + UUID + ".tmp"
    if (name.size() < 3 + uuidLength + suffix.size() || name.front() != '.' || !name.ends_with(suffix))
        return std::nullopt;
    // The UUID takes the 36 characters just before ".tmp".
    const std::size_t uuidStart = name.size() - suffix.size() - uuidLength;
    // A dot must separate the target name from the UUID.
    if (name[uuidStart - 1] != '.') return std::nullopt;
    for (std::size_t i = 0; i < uuidLength; ++i) {
        const char c = name[uuidStart + i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Dashes sit at positions 8, 13, 18 and 23; only digits and upper-case A to F pass
        // elsewhere.
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return std::nullopt;
    }
    // For ".config.json.<UUID>.tmp" this drops the leading dot and the dot before the UUID, giving
    // "config.json".
    return std::string(name.substr(1, uuidStart - 2));
}

Bytes readFileCapped(const std::filesystem::path& path, std::size_t maxBytes, SymlinkPolicy links) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer before fstat could refuse it.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == SymlinkPolicy::refuse ? O_NOFOLLOW : 0);
    FileDescriptor fd(::open(path.c_str(), flags));
    if (fd.get() < 0) throwFileErrorFromErrno(path, "Could not open file");
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throwFileErrorFromErrno(path, "Could not read file attributes");
    // Folders, devices and the FIFOs that O_NONBLOCK let through are refused here.
    if (!S_ISREG(info.st_mode)) throw FileError(path.string(), "Not a regular file", EINVAL);
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
        throw FileError(path.string(), "File is too large", EFBIG);
    // The buffer starts at the size fstat reported; a file reporting 0 starts empty and grows in
    // the loop.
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
            // It at least doubles, with 4096 as the floor: a 0-byte report with a cap of 1 MiB
            // grows to 4096, then 8192, and never past the cap.
            bytes.resize(std::min(maxBytes, std::max<std::size_t>(bytes.size() * 2, 4096)));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwFileErrorFromErrno(path, "Could not read file");
        }
        // End of file: the loop stops, and the resize below trims any unread room.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

void removeItemQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    // The error_code overload keeps remove_all from throwing.
    std::filesystem::remove_all(path, ignored);
}

namespace {

// "a/b/" names the folder "a/b"; its parent is "a". No path at all is the current folder.
std::filesystem::path folderPath(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    if (normal.empty()) return ".";
    // Lexically "a/b/" has an empty file name, so its parent "a/b" is returned; "/" has no
    // relative part and is kept as it is.
    return normal.has_filename() || !normal.has_relative_path() ? normal : normal.parent_path();
}

// Whether only this user can write to the folder. A folder writable by its group passes when the
// group is this user's private group (named after the user, no other members): that is what the
// usual umask 002 of such systems leaves, and no one else is in that group.
bool writableOnlyByUser(const struct stat& info) {
    // Another owner, or a write bit for everyone, fails at once.
    if (info.st_uid != ::geteuid() || (info.st_mode & S_IWOTH) != 0) return false;
    if ((info.st_mode & S_IWGRP) == 0) return true;
    if (info.st_gid != ::getegid()) return false;
    // The reentrant look-ups: this runs on background queues too.
    std::vector<char> buffer(64 * 1024);
    passwd user {};
    passwd* foundUser = nullptr;
    // The 64 KiB buffer is split into two halves, one for each look-up.
    if (::getpwuid_r(info.st_uid, &user, buffer.data(), buffer.size() / 2, &foundUser) != 0 || !foundUser) return false;
    group owners {};
    group* foundGroup = nullptr;
    char* groupBuffer = buffer.data() + buffer.size() / 2;
    if (::getgrgid_r(info.st_gid, &owners, groupBuffer, buffer.size() / 2, &foundGroup) != 0 || !foundGroup)
        return false;
    const std::string userName = user.pw_name;
    if (userName != owners.gr_name) return false;
    // Any member other than the user fails the check; an empty list passes.
    for (char** member = owners.gr_mem; *member; ++member)
        if (userName != *member) return false;
    return true;
}

}  // namespace

void createDirectories(const std::filesystem::path& path) {
    const auto directory = folderPath(path);
    // Walks down from the deepest folder that exists; mkdir with 0700 cannot come out wider than
    // that under any umask.
    std::vector<std::filesystem::path> missing;
    // This walks up until a folder exists: for "a/b/c" with only "a" present, missing holds
    // "a/b/c" then "a/b", and they are made in reverse order.
    for (auto folder = directory; !folder.empty(); folder = folder.parent_path()) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0) break;
        if (errno != ENOENT) throwFileErrorFromErrno(folder, "Could not create folder");
        missing.push_back(folder);
        // A root is its own parent, so the walk ends there.
        if (folder == folder.parent_path()) break;
    }
    for (auto made = missing.rbegin(); made != missing.rend(); ++made)
        if (::mkdir(made->c_str(), 0700) != 0 && errno != EEXIST) throwFileErrorFromErrno(*made, "Could not create folder");
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) throwFileErrorFromErrno(directory, "Could not create folder");
    // Something that exists but is not a folder still fails.
    if (!S_ISDIR(info.st_mode)) throw FileError(directory.string(), "Could not create folder (Not a directory)", ENOTDIR);
}

void createPrivateDirectory(const std::filesystem::path& directory, const std::filesystem::path& privateRoot) {
    createDirectories(directory);
    // With no privateRoot, only the directory itself is checked.
    const auto root = folderPath(privateRoot.empty() ? directory : privateRoot);
    for (auto folder = folderPath(directory);; folder = folder.parent_path()) {
        // stat, not lstat: a private folder may be a link the user made to another disk; what
        // counts is the folder it leads to.
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0) throwFileErrorFromErrno(folder, "Could not inspect folder");
        if (info.st_uid != ::geteuid())
            throw PrivateFolderError(folder.string(), "Refusing a private folder that belongs to another user");
        if (!writableOnlyByUser(info))
            throw PrivateFolderError(folder.string(),
                                     "Refusing a private folder that other users may write to (make it private with chmod 700)");
        // The walk stops at the root, at the top of a relative path or at the file-system root.
        if (folder == root || !folder.has_relative_path() || folder == folder.parent_path()) break;
    }
}

}  // namespace zorvik
