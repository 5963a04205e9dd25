#include "core/package/webp_master.h"

#include <cstdlib>

#include "core/base/files.h"

namespace zorvik::V2WebPMaster {

PreparationError::PreparationError(std::string reason)
    : Error("WebP master: " + reason), reason_(std::move(reason)) {}

std::filesystem::path temporaryFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return std::filesystem::path(runtime && *runtime ? runtime : "/tmp") / "zorvik-masters";
}

ImageRef prepare(std::span<const std::uint8_t>, int, int, const ColorSpace&) {
    throw PreparationError("decoding failed");
}

void removeTemporaryFolder() { removeItemQuietly(temporaryFolder()); }

}  // namespace zorvik::V2WebPMaster
