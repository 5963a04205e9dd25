#pragma once

// Field frames on either backend: the GL pass on the software rasteriser, or the CPU pass made
// from the same GL pass's inputs. Comparisons of a CPU frame with its GL frame write both and
// their difference as PNGs when they disagree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fields/v2_field_registry.h"
#include "core/zones/field/v2_field_pass_cpu.h"
#include "platform/graphics/png_encode.h"
#include "tests/core/zones/field_styles_support.h"

namespace zorvik::testing {

enum class FieldBackend { gl, cpu };

inline std::string backendName(const ::testing::TestParamInfo<FieldBackend>& info) {
    return info.param == FieldBackend::gl ? "gl" : "cpu";
}

inline bool hasCpuForm(const std::string& style) { return V2FieldRegistry::style(style).cpu != nullptr; }

// Every registered style that draws on the CPU.
inline std::vector<std::string> cpuStyles() {
    std::vector<std::string> names;
    for (const V2FieldStyle& style : V2FieldRegistry::styles())
        if (style.cpu) names.emplace_back(style.name);
    return names;
}

inline const StyleRow& styleRow(const std::string& style) {
    for (const StyleRow& row : kStyleRows)
        if (row.style == style) return row;
    throw std::invalid_argument("no style row for " + style);
}

// A CPU frame as the GL target reads back: B, G, R, A bytes, rows from the top.
inline std::vector<std::uint8_t> cpuFrame(const V2FieldCpuPass& pass, const FieldUniforms& uniforms) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(pass.width()) * pass.height(), 0xDEADBEEFu);
    pass.render(uniforms, pixels, pass.width(), {0, 0, pass.width(), pass.height()});
    std::vector<std::uint8_t> bytes(pixels.size() * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < 4; ++c) bytes[i * 4 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(pixels[i] >> (8 * c));
    return bytes;
}

inline std::vector<std::uint8_t> frameAtPhase(FieldBackend backend, const V2FieldPass& pass, float phase) {
    if (backend == FieldBackend::gl) return renderAtPhase(pass, phase);
    const V2FieldCpuPass cpu(pass.model());
    return cpuFrame(cpu, pass.uniformsAtPhase(phase));
}

inline Forms formsOn(FieldBackend backend, const V2FieldPass& pass, float phase) {
    if (backend == FieldBackend::gl) return formsAtPhase(pass, phase);
    const V2FieldCpuPass cpu(pass.model());
    return {cpu.formsWidth(), cpu.formsHeight(), cpu.forms(pass.uniformsAtPhase(phase))};
}

inline void writeBGRA(const std::filesystem::path& path, int width, int height, std::vector<std::uint8_t> bgra) {
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    writePNG(path, *Image::make(d, std::move(bgra)));
}

// Where frames go when ZORVIK_FIELD_PNG_DIR names a folder (to look at them), else nowhere.
inline const char* framesFolder() { return std::getenv("ZORVIK_FIELD_PNG_DIR"); }

// A CPU frame against its GL frame: within 3 codes per channel on 99.5 % of the pixels and 12
// anywhere. A mismatch writes both frames and their difference (×16) under the test's temporary
// folder and prints where.
inline void expectCloseToGl(const std::string& label, int width, int height, const std::vector<std::uint8_t>& cpu,
                            const std::vector<std::uint8_t>& gl) {
    SCOPED_TRACE(label);
    ASSERT_EQ(cpu.size(), gl.size());
    ASSERT_EQ(cpu.size(), static_cast<std::size_t>(width) * height * 4);
    int worst = 0;
    std::size_t loose = 0;
    std::vector<std::uint8_t> difference(cpu.size(), 255);
    for (std::size_t i = 0; i < cpu.size(); i += 4) {
        int pixel = 0;
        for (std::size_t c = 0; c < 4; ++c) {
            const int d = std::abs(cpu[i + c] - gl[i + c]);
            pixel = std::max(pixel, d);
            if (c < 3) difference[i + c] = static_cast<std::uint8_t>(std::min(255, d * 16));
        }
        worst = std::max(worst, pixel);
        if (pixel > 3) ++loose;
    }
    const bool close = worst <= 12 && loose * 200 <= static_cast<std::size_t>(width) * height;
    EXPECT_LE(worst, 12);
    EXPECT_LE(loose * 200, static_cast<std::size_t>(width) * height) << loose << " pixels beyond 3 codes";
    std::string name = label;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    std::filesystem::path folder;
    if (!close) folder = std::filesystem::path(::testing::TempDir()) / "field_cpu";
    else if (framesFolder()) folder = framesFolder();
    if (folder.empty()) return;
    std::filesystem::create_directories(folder);
    writeBGRA(folder / (name + "_cpu.png"), width, height, cpu);
    writeBGRA(folder / (name + "_gl.png"), width, height, gl);
    writeBGRA(folder / (name + "_difference.png"), width, height, difference);
    if (!close) ADD_FAILURE() << "frames written to " << (folder / (name + "_{cpu,gl,difference}.png"));
}

}  // namespace zorvik::testing
