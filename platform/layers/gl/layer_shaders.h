#pragma once

#include <cstdint>
#include <string>

namespace zorvik {

// The compositor's programs: one per option set, so each quad runs only the work it needs (a
// solid fill never pays for texture decoding, colour conversion or clip planes). The programs
// share one source text and one uniform block; the options become preprocessor switches.
struct LayerProgramOptions {
    enum class Source : std::uint8_t { solid, texture, gradient, group };
    Source source = Source::solid;
    int texelLayout = 0;   // texture: a TexelLayout value
    bool convert = false;  // texture: colour conversion to the output space
    bool masked = false;   // group: multiplied by the mask's alpha
    bool clipped = false;  // clip planes apply

    // A small integer naming the option set (the renderer's pipeline cache key).
    std::uint32_t key() const;
};

// The full library source of the program for an option set.
std::string layerProgramSource(const LayerProgramOptions& options);

}  // namespace zorvik
