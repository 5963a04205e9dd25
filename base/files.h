#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

using Bytes = std::vector<std::uint8_t>;

// Throws FileError for `path` with errno's text and code: "<what> (<strerror>)".
[[noreturn]] void throwFileErrorFromErrno(const std::filesystem::path& path, const char* what);

// Writes every byte to the descriptor, resuming short writes; FileError for `path` on failure.
void writeFully(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path);

// Owns an open file descriptor and closes it on every exit; -1 owns nothing.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

private:
    int fd_;
};

// Writes the whole file or nothing: a temporary file beside the target is written, flushed to
// disk and renamed over it, so a reader never sees half a file and a crash loses no old data.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         unsigned mode = 0644);
void writeFileAtomically(const std::filesystem::path& path, const std::string& text, unsigned mode = 0644);

// The name of the temporary file writeFileAtomically writes `targetName`'s bytes to, beside it:
// ".<targetName>.<UUID>.tmp", with a new upper-case UUID each time.
std::string atomicWriteTemporaryName(const std::string& targetName);
// The name a temporary file of exactly that form was to become; none for any other name.
std::optional<std::string> atomicWriteTargetName(std::string_view name);

// Whether a read may follow a symbolic link standing at the path itself.
enum class SymlinkPolicy { follow, refuse };

// Reads a whole regular file that must not exceed maxBytes; a larger file (or one that grows
// while it is read), or anything but a regular file (a FIFO never blocks the open), throws
// FileError instead of filling memory. With SymlinkPolicy::refuse a link at the path throws too.
Bytes readFileCapped(const std::filesystem::path& path, std::size_t maxBytes,
                     SymlinkPolicy links = SymlinkPolicy::follow);

// Creates a folder and its missing parents, each one made here private (0700) whatever the
// umask, as the XDG base-directory rules ask; folders that already exist are left as they are
// (an existing ~/.config stays the user's). FileError when one cannot be made.
void createDirectories(const std::filesystem::path& directory);

// createDirectories, then requires every folder from `privateRoot` (an ancestor of `directory`;
// the folder itself when empty) down to `directory` to belong to this user and to be writable by
// no one else (its group may write when that is the user's own private group), so no other user
// can plant or swap what is kept there. A folder that fails is
// refused with PrivateFolderError (private_folder.h) and left alone: changing its mode would not undo what
// others may already have put in it.
void createPrivateDirectory(const std::filesystem::path& directory, const std::filesystem::path& privateRoot = {});

// Removes a file or a folder tree, ignoring every error (a missing item included). A symbolic
// link is removed itself, never followed.
void removeItemQuietly(const std::filesystem::path& path);

}  // namespace zorvik
