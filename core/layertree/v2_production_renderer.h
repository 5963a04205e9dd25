#pragma once

// The headless production renderer: draws a theme's layer tree into pixels without a window.
// So far it holds its static services: the still of a field description alone (a field
// poster), texture readback, PNG files and the renderer's error kind. It sits above the zones
// because the tree-rendering part it grows into builds a V2LayerTree.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "platform/graphics/image.h"

namespace zorvik {

namespace gpu {
class Texture;
}

class V2ProductionRenderer {
public:
    // One still of a field entry alone at width × height pixels: `json` is a field entry, or an
    // object whose "field" is one (its "period", default 720, is then the scene period; a bare
    // entry is read with 720). At `time`, or the entry's poster time when none. Throws the
    // decoder's and the field description's errors, ManifestV2Error ("fieldPoster") for a composite other
    // than opaque, MotionError exportFailed for GPU failures.
    static ImageRef fieldPoster(std::string_view json, std::optional<double> time, int width, int height);
    // A BGRA texture's pixels as an image in the colour space; flipped: rows bottom first.
    static ImageRef image(const gpu::Texture& texture, const ColorSpace& colorSpace, bool flipped);
    // Writes the image as one PNG file; MotionError exportFailed when it cannot.
    static void writePNG(const Image& image, const std::filesystem::path& file);
    // The renderer's own failures: domain "Zorvik.Headless", code 1, the message as what().
    static DomainError headlessError(const std::string& message);
};

}  // namespace zorvik
