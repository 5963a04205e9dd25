#pragma once

// Where an update's file lives on its way to the user: downloaded into the private cache
// ($XDG_CACHE_HOME/zorvik/Updates, 0700, files 0600), checked there against the signed size and
// digest, and only then moved into the user's downloads folder under a name nothing else holds.
// Nothing here ever makes a file executable: installing is the package manager's or the user's.

#include <filesystem>
#include <string>

#include "support/update_feed.h"

namespace zorvik {

namespace UpdateFiles {

// Creates the cache folder (and its parents) or closes an existing one to others (0700). A link
// or anything but a folder of this user at that path throws FileError.
void preparePrivateFolder(const std::filesystem::path& folder);

// Where the item's file is kept in the cache: named by its signed digest, so a file that an
// automatic download left there is found again by a later download of the same release.
std::filesystem::path cachedFile(const std::filesystem::path& cacheFolder, const UpdateItem& item);
std::filesystem::path resumeFile(const std::filesystem::path& cacheFolder, const UpdateItem& item);

// True when `file` is a regular file (not a link) with exactly the signed size and SHA-256.
bool isVerified(const std::filesystem::path& file, const UpdateItem& item);

// The name the file gets in the downloads folder: the last segment of the download URL when it
// is a plain file name, else "Zorvik-<version>".
std::string downloadName(const UpdateItem& item);
// The n-th candidate for `name` (n >= 1): "name.ext", then "name 2.ext", "name 3.ext", ...
std::string numberedName(const std::string& name, int n);

// Checks the cached file once more and moves it into `downloadsFolder` under the first free
// numbered name; an existing file there is never replaced. Returns the new path. A file that
// fails the check is removed and DistributionError integrity is thrown.
std::filesystem::path moveToDownloads(const std::filesystem::path& cached, const UpdateItem& item,
                                      const std::filesystem::path& downloadsFolder);

}  // namespace UpdateFiles

}  // namespace zorvik
