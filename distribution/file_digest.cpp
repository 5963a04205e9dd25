#include "distribution/file_digest.h"

#include "base/sha256.h"

namespace zorvik {

std::string sha256OfFile(const std::filesystem::path& path) { return hexLower(sha256OfFileAt(path)); }

}  // namespace zorvik
