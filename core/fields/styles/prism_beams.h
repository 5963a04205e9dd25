#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_enums.h"
#include "core/fields/v2_field_style.h"

namespace zorvik {

// "prismBeams": broad diagonal beams fanning into palette spectra around a white core, drawn back
// to front with their own coverage.
struct PrismBeams : FieldStyleDefaults<PrismBeams> {
    static constexpr std::string_view name = "prismBeams";
    static constexpr std::string_view formsFunction = "prismBeamsForms";

    // Seven overlapping colour lobes, or one crisp palette coordinate per pixel.
    enum class SpectrumMode { blended, separated };

    struct Parameters {
        std::int64_t beams = 0;
        SpectrumMode spectrumMode = SpectrumMode::blended;
        double width = 0;
        double dispersion = 0;
        double whiteCore = 0;
        double intensity = 0;
        double sweep = 0;
        double breath = 0;
        double angle = 0;
        double haze = 0;
        double dust = 0;
        double warmAccent = 0;
        double vignette = 0;
        std::vector<std::int64_t> harmonics;  // one per beam

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

template <>
struct V2FieldEnumCases<PrismBeams::SpectrumMode> {
    static constexpr std::array<std::pair<PrismBeams::SpectrumMode, std::string_view>, 2> cases{
        {{PrismBeams::SpectrumMode::blended, "blended"}, {PrismBeams::SpectrumMode::separated, "separated"}}};
};

}  // namespace zorvik
