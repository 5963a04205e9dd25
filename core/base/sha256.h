#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace zorvik {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
// 64 lower-case hexadecimal digits.
std::string hexLower(std::span<const std::uint8_t> bytes);
std::string sha256HexOf(std::span<const std::uint8_t> bytes);
// Hashes a file in 1 MiB reads; throws FileError when it cannot be read.
Sha256Digest sha256OfFileAt(const std::filesystem::path& path);

}  // namespace zorvik
