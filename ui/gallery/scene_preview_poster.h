#pragma once

// The blurred poster a preview shows at once: the file's first image, aspect-filled into the
// view enlarged by a margin on every side (so the blur's soft edges fall outside what is seen),
// then blurred once. Made again only when the view's pixel size or scale change.

#include <filesystem>

#include "platform/graphics/image.h"

namespace zorvik {

struct ScenePreviewPoster {
    static constexpr double marginPoints = 28;
    static constexpr double blurPoints = 18;

    // The first image of the file, format by content; none when it cannot be read.
    static ImageRef read(const std::filesystem::path& file);
    // The poster for a view of `width` x `height` pixels at `scale`: (width + 2 m) x (height + 2 m)
    // pixels, m = round(28 x scale), black where there is no source, blurred by 18 x scale; none
    // when a canvas of that size cannot be made.
    static ImageRef make(const Image* source, int width, int height, double scale);
    static int margin(double scale);
};

}  // namespace zorvik
