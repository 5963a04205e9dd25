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
// Hashes what remains of an open file from its current offset, in 1 MiB reads, so a caller that
// checked the descriptor hashes exactly the file it checked. `path` only names it in a FileError.
Sha256Digest sha256OfDescriptor(int fd, const std::filesystem::path& path);

// A digest fed piece by piece, for data that is hashed while it is copied.
class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    // Ends the digest; the hasher must not be fed afterwards.
    Sha256Digest finish();

private:
    struct State;
    State* state_;
};

}  // namespace zorvik
