#pragma once

#include <filesystem>
#include <string>

namespace zorvik {

// The SHA-256 of a file's contents as 64 lowercase hexadecimal digits, streamed in 1 MiB reads.
// An unreadable file throws FileError; a partly read file never yields a digest.
std::string sha256OfFile(const std::filesystem::path& path);

}  // namespace zorvik
