// On the CPU backend a built-in theme plays without any GL context: its zones, their CPU passes
// and the tree's static surfaces are built from the decoded images and content in memory. Each
// theme's frames are drawn on the CPU compositor in a process of its own (any other test of this
// program may have opened the shared device) and must equal the frames the same CPU passes draw
// from zones built on the GL device, as the CPU backend drew them before it went without GL.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/dispatch.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_production_renderer.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/zones/v2_frame_batch.h"
#include "platform/gpu/device.h"

namespace zorvik {
namespace {

constexpr int kFrameWidth = 320, kFrameHeight = 180;

std::filesystem::path themePackage(const std::string& id) {
    return std::filesystem::path(ZORVIK_BUILT_RESOURCES) / "Themes" / (id + ".zvdesktop");
}

// A still, a step of the 24-fps sequence after it (zones replayed at their cadence), a later still.
std::vector<ImageRef> drawFrames(const std::string& themeID, V2SceneResources* resources) {
    V2ProductionRenderer::Arguments a;
    a.theme = DesktopTheme::load(themePackage(themeID), themeID);
    a.flowURL = std::filesystem::path(ZORVIK_BUILT_RESOURCES) / "EngineV2" / "flow512.rg32float";
    a.width = kFrameWidth;
    a.height = kFrameHeight;
    a.compositor = V2ProductionRenderer::Compositor::cpu;
    a.resources = resources;
    V2ProductionRenderer renderer(a);
    // A correctness bound, not a speed one: under the sanitizers on a loaded machine a zone's first
    // frames can take longer than the production default of five seconds.
    renderer.publicationTimeout = 60;
    std::vector<ImageRef> frames;
    frames.push_back(renderer.render(1.0));
    frames.push_back(renderer.render(1.0 + 2 / 24.0));
    frames.push_back(renderer.renderStill(4.1));
    for (const auto& zone : renderer.tree()->zones())
        if (!zone->cpuPass || !zone->surfaces->isInMemory())
            throw std::runtime_error("zone " + zone->id + " is not drawn by its CPU pass");
    return frames;
}

std::filesystem::path frameFile(const std::filesystem::path& folder, std::size_t index) {
    return folder / ("frame" + std::to_string(index) + ".bgra");
}

class CpuBackendThemes : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ::setenv("EGL_PLATFORM", "surfaceless", 0);
        MainQueue::shared().adoptCurrentThread();
    }
};

TEST_P(CpuBackendThemes, PlayWithoutAGLDeviceAndDrawTheFramesOfGLBuiltZones) {
    const std::string theme = GetParam();
    const auto folderOf = [&theme](pid_t owner) {
        return std::filesystem::temp_directory_path() / ("zorvik-cpu-theme-" + theme + "-" + std::to_string(owner));
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child draws with caches in memory, as the CPU backend's windows do, and leaves its
    // frames where this process finds them.
    EXPECT_EXIT(
        {
            int status = 0;
            try {
                V2SceneResources resources;
                resources.inMemory = true;
                const std::vector<ImageRef> frames = drawFrames(theme, &resources);
                const std::filesystem::path folder = folderOf(getppid());
                std::filesystem::create_directories(folder);
                for (std::size_t i = 0; i < frames.size(); ++i) {
                    std::ofstream out(frameFile(folder, i), std::ios::binary);
                    for (int y = 0; y < frames[i]->height(); ++y)
                        out.write(reinterpret_cast<const char*>(frames[i]->row(y)), frames[i]->width() * 4);
                }
                if (gpu::sharedDeviceExists()) {
                    std::fprintf(stderr, "a GL device was opened\n");
                    status = 3;
                }
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s\n", error.what());
                status = 2;
            }
            std::_Exit(status);
        },
        ::testing::ExitedWithCode(0), "");

    const std::filesystem::path folder = folderOf(getpid());
    V2SceneResources resources;  // zones built on the GL device, drawn by the same CPU passes
    const std::vector<ImageRef> expected = drawFrames(theme, &resources);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::ifstream in(frameFile(folder, i), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_EQ(bytes.size(), std::size_t(kFrameWidth) * kFrameHeight * 4) << "frame " << i;
        int largest = 0;
        std::size_t differing = 0;
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth * 4; ++x) {
                const int a = expected[i]->row(y)[x];
                const int b = static_cast<unsigned char>(bytes[std::size_t(y) * kFrameWidth * 4 + std::size_t(x)]);
                largest = std::max(largest, std::abs(a - b));
                differing += a != b;
            }
        EXPECT_LE(largest, 1) << "frame " << i;
        EXPECT_LE(differing, std::size_t(kFrameWidth) * kFrameHeight * 4 / 1000) << "frame " << i;
    }
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Themes, CpuBackendThemes,
                         ::testing::Values("living_seaside_daisies_v2", "living_jungle_pond_v2",
                                           "living_blossom_peek_v2", "living_firefly_lake_v2"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zorvik
