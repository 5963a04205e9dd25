#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "base/files.h"

namespace zorvik {

// The names of a folder's immediate entries, hidden ones included. Throws FileError.
std::set<std::string> listFolderNames(const std::filesystem::path& directory);

// The contents of a package file, read once into private memory so that what is hashed is
// exactly what is decoded, whatever happens to the file afterwards. nullopt when the entry is a
// symbolic link, not a regular file, or not exactly `bytes` long (also when it changes size while
// being read). Throws FileError when the file cannot be read, or turns into a link or another
// kind of entry between the look and the read.
std::optional<Bytes> readDeclaredFile(const std::filesystem::path& path, std::uint64_t bytes);

}  // namespace zorvik
