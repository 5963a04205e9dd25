#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/files.h"

namespace zorvik {

// A folder that must be the user's alone belongs to someone else or is open to others' writes;
// what() names the folder and the remedy, for the user to read as it stands.
class PrivateFolderError : public FileError {
public:
    using FileError::FileError;
};

// The user's private temporary folder: "zorvik" inside $XDG_RUNTIME_DIR when that is a folder of
// this user closed to others, else "zorvik/runtime-<host name>" inside the user's cache folder.
// Never a shared folder such as /tmp, where another user could make the folder first and so
// keep the user out of it. The folder is opened without following a link and must belong to
// this user with no access for anyone else, so no other user can plant, swap or read what is
// kept there.
std::filesystem::path userTemporaryFolder();

// $XDG_RUNTIME_DIR when it names a folder of this user closed to others; none otherwise.
std::optional<std::filesystem::path> trustedRuntimeFolder();
// Why $XDG_RUNTIME_DIR is not trusted, for the log: "XDG_RUNTIME_DIR is not set", or that the
// folder it names is no private folder of this user. None when it is trusted.
std::optional<std::string> runtimeFolderProblem();

// Opens the user's temporary folder, creating it (mode 0700, the cache folder's "zorvik" on the
// way) when asked. Throws std::system_error when it cannot be opened or belongs to someone
// else, and a FileError when the folders on the way cannot be made private.
FileDescriptor openUserTemporaryFolder(bool create);

// Opens the folder `name` inside the folder open as `parent` with the same rules.
FileDescriptor openPrivateFolderAt(int parent, const std::string& name, bool create);

// Removes `name` inside the folder open as `parent`, with everything in it, never following a
// symbolic link (a link is removed itself). Errors are ignored.
void removeTreeAt(int parent, const std::string& name);

}  // namespace zorvik
