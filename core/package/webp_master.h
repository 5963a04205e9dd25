#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/error.h"
#include "platform/graphics/image.h"

namespace zorvik {

// Turns a lossless WebP master into an image whose pixels live in a memory-mapped, uncompressed
// temporary file, so the decoded artwork is file-backed rather than private memory. When the
// user's private temporary folder cannot be had (another user made it first, a link stands in
// its place) the file is one without a name in any folder (memfd), and the theme plays all the
// same. One preparation runs at a time in the whole process.
namespace V2WebPMaster {

// what() is "WebP master: " + reason.
class PreparationError : public Error {
public:
    explicit PreparationError(std::string reason);
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// Decodes `data`, which must declare exactly width × height, and returns the image tagged with
// colorSpace (sRGB or Display P3). Throws PreparationError.
ImageRef prepare(std::span<const std::uint8_t> data, int width, int height, const ColorSpace& colorSpace);

// The private folder that holds temporary master files while a preparation runs.
std::filesystem::path temporaryFolder();

// Clears what an earlier run may have left; every failure is ignored. Called once at launch.
void removeTemporaryFolder();

}  // namespace V2WebPMaster

}  // namespace zorvik
