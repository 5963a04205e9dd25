// Development harness: CPU forms of the styles against the GL forms target.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/fields/styles/lava_drift_cpu.h"
#include "core/fields/styles/nebula_drift_cpu.h"
#include "core/fields/styles/prism_beams_cpu.h"
#include "core/fields/styles/pastel_mesh_cpu.h"
#include "core/fields/styles/silk_petals_cpu.h"
#include "core/fields/styles/soft_mesh_cpu.h"
#include "platform/graphics/png_encode.h"
#include "tests/core/zones/field_styles_support.h"

namespace zorvik {
namespace {

// Runs one style's CPU forms over a w by h grid and returns RGBA floats, rows from the top. The
// style's frame is built once, then `row` is called for every row. Some frames take the grid when
// built and others take it on each row call. The style must be one of the six names handled here,
// or `row` stays empty.
std::vector<float> cpuForms(const std::string& style, const FieldUniforms& u, const UniformBlock& p, int w, int h) {
    // Four floats per pixel: a 320 × 180 frame gives 230400 floats.
    std::vector<float> out(static_cast<std::size_t>(w) * h * 4);
    const FieldGrid grid = field_frame::grid(u, w, h);
    std::function<void(int, float*)> row;
    if (style == "softMesh") {
        // The shared_ptr lets the lambda be copied into std::function while every copy uses the
        // one frame.
        auto f = std::make_shared<SoftMeshFrame>(u, p, grid);
        row = [f, w](int y, float* o) { softMeshFormsRow(*f, y, 0, w, o); };
    } else if (style == "lavaDrift") {
        auto f = std::make_shared<LavaDriftFrame>(u, p);
        row = [f, grid, w](int y, float* o) { lavaDriftFormsRow(*f, grid, y, 0, w, o); };
    } else if (style == "prismBeams") {
        auto f = std::make_shared<PrismBeamsFrame>(u, p);
        row = [f, grid, w](int y, float* o) { prismBeamsFormsRow(*f, grid, y, 0, w, o); };
    } else if (style == "nebulaDrift") {
        auto f = std::make_shared<NebulaDriftFrame>(u, p, grid, w, h);
        row = [f, w](int y, float* o) { nebulaDriftFormsRow(*f, y, 0, w, o); };
    } else if (style == "silkPetals") {
        auto f = std::make_shared<SilkPetalsFrame>(u, p, grid);
        row = [f, w](int y, float* o) { silkPetalsFormsRow(*f, y, 0, w, o); };
    } else if (style == "pastelMesh") {
        auto f = std::make_shared<PastelMeshFrame>(u, p);
        row = [f, grid, w](int y, float* o) { pastelMeshFormsRow(*f, grid, y, 0, w, o); };
    }
    // Row y starts at float y·w·4, and each call fills columns 0 to w, so the rows tile the buffer
    // with no gaps.
    for (int y = 0; y < h; ++y) row(y, out.data() + static_cast<std::size_t>(y) * w * 4);
    return out;
}

// Clamps to [0, 1], sRGB-encodes and scales by 255, so a difference of 1 between two results is
// one 8-bit code.
double code(float v) { return testing::encodeSRGB(std::clamp(v, 0.0f, 1.0f)) * 255.0; }

// One comparison: a style name, its parameters as JSON text, and a composite name.
struct Case {
    const char* style;
    const char* parameters;
    const char* composite;
};

// Prints the worst difference for each case and phase rather than asserting, so it only reports
// how close CPU and GL are.
TEST(FieldCpuFormsDev, MatchesGl) {
    const Case cases[] = {
        {"silkPetals", "{}", "opaque"},
        {"silkPetals", R"({"petals": [{"start": [0.05, 1.3], "control": [0.85, 0.85], "end": [1.15, 0.12], "width": 0.3}, {"start": [-0.25, 1.1], "control": [-0.03, 0.45], "end": [0.35, 0.22], "width": 0.34}, {"start": [-0.1, 1.15], "control": [0.35, 0.55], "end": [0.72, 0.18], "width": 0.38}, {"start": [0.03, 1.4], "control": [0.52, 0.93], "end": [0.9, 0.6], "width": 0.24}, {"start": [0.1, 0.2], "control": [0.5, 0.5], "end": [0.9, 0.3], "width": 0.42, "taper": 1.8, "skew": 1.8, "offset": 0.5, "phase": 6.28}, {"start": [1.5, -0.5], "control": [0.8, 0.2], "end": [-0.5, 1.5], "width": 0.05, "taper": 0.7, "skew": 1}], "alpha": 0.8, "edgeGlow": 1, "edgeWidth": 0.04, "drift": 0.08, "fold": 2, "widthPhase": 0.05, "bloom": 0.5, "lightRoll": 1.5, "breath": 0.25, "foldBreath": 0.3, "colorSlide": 0.4, "driftCycles": 40, "rollCycles": 40, "breathCycles": 40, "colorCycles": 40})", "opaque"},
        {"prismBeams", "{}", "opaque"},
        {"prismBeams", "{}", "over"},
        {"prismBeams", R"({"spectrumMode": "separated"})", "over"},
        {"prismBeams", R"({"beams": 4, "width": 0.24, "dispersion": 1.5, "intensity": 1.5, "sweep": 0.24, "breath": 0.3, "haze": 1, "dust": 1, "warmAccent": 0.4, "harmonics": [6, 6, 6, 6]})", "over"},
        {"nebulaDrift", "{}", "opaque"},
        {"nebulaDrift", "{}", "over"},
        {"nebulaDrift", R"({"layers": 4, "cloudScale": 4, "density": 2, "drift": 0.18, "morph": 0.6, "exposure": 1.8, "stars": 1, "twinkle": 0.2, "harmonics": [4, 4, 4, 4]})", "over"},
        {"softMesh", "{}", "opaque"},
        {"softMesh", R"({"forms": 5, "drift": 0.25, "rim": 0.5, "harmonics": [8, 8, 8, 8, 8]})", "opaque"},
        {"lavaDrift", "{}", "opaque"},
        {"lavaDrift", "{}", "over"},
        {"lavaDrift", R"({"blobs": 6, "radius": 0.44, "rise": 0.24, "drift": 0.14, "stretch": 0.32, "softness": 0.015, "heat": 1.4, "depth": 0.8, "sheen": 1.2, "harmonics": [3, 3, 3, 3, 3, 3]})", "over"},
        {"pastelMesh", "{}", "opaque"},
        {"pastelMesh", R"({"forms": 6, "radius": 0.8, "drift": 0.22, "morph": 0.3, "colorSlide": 0.22, "depth": 0.16, "vignette": 0.08, "harmonics": [4, 4, 4, 4, 4, 4]})", "opaque"},
    };
    // When FIELD_DEV_STYLE is set, only cases with that exact style name run.
    const char* only = std::getenv("FIELD_DEV_STYLE");
    for (const Case& c : cases) {
        if (only && std::string(only) != c.style) continue;
        testing::StyleFrame frame;
        frame.style = c.style;
        frame.parameters = c.parameters;
        frame.composite = c.composite;
        frame.width = 320;
        frame.height = 180;
        // The GL pass is built once per case and reused for all three phases.
        const auto pass = testing::stylePass(frame);
        for (const float phase : {0.0f, 2.1f, 4.4f}) {
            const auto gl = testing::formsAtPhase(*pass, phase);
            // Takes the GL pass's uniforms, parameters and forms-target size, so `cpu` and
            // `gl.values` line up index for index.
            const auto cpu = cpuForms(c.style, pass->uniformsAtPhase(phase), pass->spec.parameters, gl.width, gl.height);
            double worst = 0;
            std::size_t loose = 0;
            for (std::size_t i = 0; i < cpu.size(); ++i) {
                // Alpha (every fourth float) is compared linearly in codes, so 0.50 against 0.51
                // gives 2.55. Colour channels are compared after sRGB encoding.
                const double d = i % 4 == 3 ? std::abs(cpu[i] - gl.values[i]) * 255 : std::abs(code(cpu[i]) - code(gl.values[i]));
                worst = std::max(worst, d);
                // Counts channel values, not pixels, that are more than 1.5 codes apart.
                if (d > 1.5) ++loose;
            }
            // Only the first 20 characters of the parameters are printed, enough to tell the cases
            // apart.
            std::printf("%-10s %-8s %.1f %s: worst %.2f codes, %zu of %zu beyond 1.5\n", c.style, c.composite, phase,
                        std::string(c.parameters).substr(0, 20).c_str(), worst, loose, cpu.size());
            if (std::string(c.style) == "silkPetals") {
                // The bloom is built from the GL forms rather than the CPU forms, so any
                // difference is the bloom's own and does not carry over from the forms.
                const SilkPetalsFrame f(pass->uniformsAtPhase(phase), pass->spec.parameters, field_frame::grid(pass->uniformsAtPhase(phase), gl.width, gl.height));
                const int ew = pass->extra->width(), eh = pass->extra->height();
                std::vector<float> bloom(static_cast<std::size_t>(ew) * eh * 4);
                // Strides are in floats per row, and rows 0 to eh cover the whole extra target.
                silkPetalsBloomRows(f, gl.values.data(), gl.width, gl.height, gl.width * 4, bloom.data(), ew, eh, ew * 4, 0, eh);
                const auto bytes = pass->extra->readBytes();
                double bw = 0;
                // The extra target holds 16-bit half floats, two little-endian bytes per channel,
                // so element i is made from bytes 2i and 2i+1.
                for (std::size_t i = 0; i < bloom.size(); ++i)
                    bw = std::max(bw, std::abs(static_cast<double>(bloom[i]) - testing::halfToFloat(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)))));
                std::printf("   bloom %dx%d worst %.5f\n", ew, eh, bw);
            }
            // When FIELD_DEV_PNG is set, writes the GL image and then the CPU image for each case
            // and phase.
            if (std::getenv("FIELD_DEV_PNG")) {
                for (int which = 0; which < 2; ++which) {
                    const auto& v = which ? cpu : gl.values;
                    std::vector<std::uint8_t> bytes(v.size());
                    for (std::size_t i = 0; i < v.size(); i += 4) {
                        // Writes the channels in B, G, R order for a BGRA image, and alpha is set
                        // to 255, so the PNG shows colour only.
                        bytes[i] = static_cast<std::uint8_t>(std::lround(code(v[i + 2])));
                        bytes[i + 1] = static_cast<std::uint8_t>(std::lround(code(v[i + 1])));
                        bytes[i + 2] = static_cast<std::uint8_t>(std::lround(code(v[i])));
                        bytes[i + 3] = 255;
                    }
                    Image::Description d;
                    d.width = gl.width;
                    d.height = gl.height;
                    d.bytesPerRow = static_cast<std::size_t>(gl.width) * 4;
                    // The name holds the phase in tenths, truncated: 4.4 gives 44, 0 gives 0.
                    writePNG(std::string("/tmp/fb/") + c.style + "_" + c.composite + "_" + std::to_string(static_cast<int>(phase * 10)) + (which ? "_cpu" : "_gl") + ".png",
                             *Image::make(d, std::move(bytes)));
                }
            }
        }
    }
}

}  // namespace
}  // namespace zorvik
