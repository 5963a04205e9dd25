#pragma once

#include <filesystem>
#include <string>

namespace zorvik {

// An owned file descriptor, closed on destruction.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// The user's private temporary folder: "zorvik" inside $XDG_RUNTIME_DIR when that is a folder of
// this user closed to others, else "zorvik-<uid>" inside /tmp. Every folder on the way from it is
// opened without following links and must belong to this user with no access for anyone else,
// so no other user can plant, swap or read what is kept there.
std::filesystem::path userTemporaryFolder();

// Opens the user's temporary folder, creating it (mode 0700) when asked. Throws
// std::system_error when it cannot be made or opened or belongs to someone else.
UniqueFd openUserTemporaryFolder(bool create);

// Opens the folder `name` inside the folder open as `parent` with the same rules.
UniqueFd openPrivateFolderAt(int parent, const std::string& name, bool create);

// Removes `name` inside the folder open as `parent`, with everything in it, never following a
// symbolic link (a link is removed itself). Errors are ignored.
void removeTreeAt(int parent, const std::string& name);

}  // namespace zorvik
