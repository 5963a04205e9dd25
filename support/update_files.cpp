#include "support/update_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "base/sha256.h"
#include "base/uuid.h"
#include "distribution/distribution_error.h"

namespace zorvik {

namespace {

constexpr int kMaxNameAttempts = 1000;
constexpr std::size_t kMaxNameBytes = 128;

bool isPlainNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '+';
}

// Opens the cached file without following a link and checks it; the open descriptor is what was
// checked, so what is moved or copied afterwards is that same file.
FileDescriptor openVerified(const std::filesystem::path& file, const UpdateItem& item) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return FileDescriptor();
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != item.size) return FileDescriptor();
    try {
        if (hexLower(sha256OfDescriptor(fd.get(), file)) != item.sha256) return FileDescriptor();
    } catch (const Error&) {
        return FileDescriptor();
    }
    return fd;
}

// Copies the verified descriptor into a new private file in `folder` (for a downloads folder on
// another file system, where the cache file cannot simply be renamed).
std::filesystem::path copyIntoFolder(int source, const std::filesystem::path& folder) {
    const auto temporary = folder / (".zorvik-update-" + makeUUIDString() + ".part");
    FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) throwFileErrorFromErrno(temporary, "Could not create the file");
    try {
        if (::lseek(source, 0, SEEK_SET) != 0) throwFileErrorFromErrno(temporary, "Could not read the update");
        std::vector<std::uint8_t> buffer(1 << 20);
        for (;;) {
            const ssize_t count = ::read(source, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) throwFileErrorFromErrno(temporary, "Could not read the update");
            if (count == 0) break;
            writeFully(out.get(), std::span(buffer.data(), static_cast<std::size_t>(count)), temporary);
        }
        if (::fsync(out.get()) != 0) throwFileErrorFromErrno(temporary, "Could not write the file");
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    return temporary;
}

}  // namespace

void UpdateFiles::preparePrivateFolder(const std::filesystem::path& folder) {
    createPrivateDirectory(folder);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) throwFileErrorFromErrno(folder, "Could not open the folder");
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        errno = ENOTDIR;
        throwFileErrorFromErrno(folder, "Not a private folder");
    }
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        throwFileErrorFromErrno(folder, "Could not protect the folder");
}

std::filesystem::path UpdateFiles::cachedFile(const std::filesystem::path& cacheFolder, const UpdateItem& item) {
    return cacheFolder / (item.sha256 + ".download");
}

std::filesystem::path UpdateFiles::resumeFile(const std::filesystem::path& cacheFolder, const UpdateItem& item) {
    return cacheFolder / (item.sha256 + ".resume");
}

bool UpdateFiles::isVerified(const std::filesystem::path& file, const UpdateItem& item) {
    return static_cast<bool>(openVerified(file, item));
}

std::string UpdateFiles::downloadName(const UpdateItem& item) {
    std::string_view path = item.url;
    if (const auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
    const std::string segment(path.substr(path.rfind('/') + 1));
    const bool plain = !segment.empty() && segment.size() <= kMaxNameBytes && segment.front() != '.' &&
                       segment.front() != '-' && std::all_of(segment.begin(), segment.end(), isPlainNameCharacter);
    if (plain) return segment;
    std::string version;
    for (const char c : item.version)
        if (isPlainNameCharacter(c) && version.size() < kMaxNameBytes) version += c;
    return "Zorvik-" + version;
}

std::string UpdateFiles::numberedName(const std::string& name, int n) {
    if (n <= 1) return name;
    // The number goes before the extension, a two-part archive extension counting as one.
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        if (const auto tar = name.rfind(".tar.", dot); tar != std::string::npos && tar > 0 && tar + 4 == dot) dot = tar;
    } else {
        dot = name.size();
    }
    return name.substr(0, dot) + " " + std::to_string(n) + name.substr(dot);
}

std::filesystem::path UpdateFiles::moveToDownloads(const std::filesystem::path& cached, const UpdateItem& item,
                                                   const std::filesystem::path& downloadsFolder) {
    const FileDescriptor verified = openVerified(cached, item);
    if (!verified) {
        removeItemQuietly(cached);
        throw DistributionError(DistributionError::Kind::integrity);
    }
    ::fchmod(verified.get(), 0600);  // whatever the server or a stray process meant, never executable

    try {
        createDirectories(downloadsFolder);
    } catch (const FileError&) {
        // The moves below report what is wrong with the folder.
    }
    const std::string name = downloadName(item);

    // Same file system: renamed under the first free name; the kernel refuses to replace.
    for (int n = 1; n <= kMaxNameAttempts; ++n) {
        const auto target = downloadsFolder / numberedName(name, n);
        if (::renameat2(AT_FDCWD, cached.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS) break;
        throwFileErrorFromErrno(target, "Could not move the update");
    }

    // Another file system (or one without no-replace renames): a private copy is linked under
    // the first free name, which never replaces either.
    const auto temporary = copyIntoFolder(verified.get(), downloadsFolder);
    for (int n = 1; n <= kMaxNameAttempts; ++n) {
        const auto target = downloadsFolder / numberedName(name, n);
        if (::link(temporary.c_str(), target.c_str()) == 0) {
            ::unlink(temporary.c_str());
            removeItemQuietly(cached);
            return target;
        }
        if (errno == EEXIST) continue;
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        throwFileErrorFromErrno(target, "Could not move the update");
    }
    ::unlink(temporary.c_str());
    errno = EEXIST;
    throwFileErrorFromErrno(downloadsFolder / name, "No free name for the update");
}

}  // namespace zorvik
