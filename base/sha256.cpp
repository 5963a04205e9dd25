/*
 * Computes SHA-256 digests through OpenSSL's EVP interface and renders them as lower-case hex. A
 * digest can come from a whole buffer at once, from an open descriptor read in 1 MiB pieces, or
 * piece by piece through Sha256Hasher. sha256OfFileAt opens and checks the path, then hands the
 * descriptor to sha256OfDescriptor, which streams it through a Sha256Hasher. Sha256Hasher keeps
 * its OpenSSL context behind a pointer to State, so the header needs no OpenSSL types.
 */
#include "base/sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/error.h"

namespace zorvik {

namespace {

// Lets unique_ptr release the EVP context with EVP_MD_CTX_free instead of delete.
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest{};
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

std::string hexLower(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        // High nibble first: the byte 0x3f gives '3' and then 'f'.
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

std::string sha256HexOf(std::span<const std::uint8_t> bytes) { return hexLower(sha256(bytes)); }

Sha256Digest sha256OfFileAt(const std::filesystem::path& path) {
    // Non-blocking open, then only regular files: a FIFO planted in place of a file must not hang
    // the caller forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw FileError(path.string(), std::string("Could not open file (") + std::strerror(errno) + ")", errno);
    struct stat info {};
    // fstat on the open descriptor checks the very file that will be read, not whatever the path
    // names later.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw FileError(path.string(), "Not a regular file", EINVAL);
    }
    // The descriptor is closed on success and on any exception, and the exception is rethrown
    // unchanged.
    try {
        const auto digest = sha256OfDescriptor(fd, path);
        ::close(fd);
        return digest;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

Sha256Digest sha256OfDescriptor(int fd, const std::filesystem::path& path) {
    Sha256Hasher hasher;
    // One buffer is reused for every read; a short read just feeds fewer bytes to the hasher.
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A read interrupted by a signal is retried instead of being reported.
            if (errno == EINTR) continue;
            const int code = errno;
            throw FileError(path.string(), std::string("Could not read file (") + std::strerror(code) + ")", code);
        }
        // A read of zero bytes marks the end of the file.
        if (n == 0) break;
        hasher.update(std::span(buffer.data(), static_cast<std::size_t>(n)));
    }
    return hasher.finish();
}

struct Sha256Hasher::State {
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx{EVP_MD_CTX_new()};
};

// The constructor throws here, so the destructor will not run and State must be deleted by hand; a
// context that cannot be created or initialised is reported as bad_alloc.
Sha256Hasher::Sha256Hasher() : state_(new State) {
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) != 1) {
        delete state_;
        throw std::bad_alloc();
    }
}

// Deleting State frees the context through MdCtxDeleter.
Sha256Hasher::~Sha256Hasher() { delete state_; }

void Sha256Hasher::update(std::span<const std::uint8_t> bytes) {
    EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size());
}

Sha256Digest Sha256Hasher::finish() {
    Sha256Digest digest{};
    unsigned length = 0;
    EVP_DigestFinal_ex(state_->ctx.get(), digest.data(), &length);
    return digest;
}

}  // namespace zorvik
