// The choice between the GL and the CPU backend, as a table of renderer strings and overrides.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "helpers/gl_driver_maps.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/render_backend.h"
#include "platform/gpu/render_nodes.h"

namespace zorvik::gpu {
namespace {

TEST(RenderBackend, ChoiceTable) {
    struct Case {
        const char* name;
        std::optional<std::string> renderer;
        std::optional<std::string> override;
        RenderBackend backend;
        const char* label;
        bool warns;
    };
    const std::string llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    const std::string hardware = "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)";
    const Case cases[] = {
        {"llvmpipe", llvmpipe, std::nullopt, RenderBackend::cpu, "CPU", false},
        {"softpipe", std::string("softpipe"), std::nullopt, RenderBackend::cpu, "CPU", false},
        {"swrast", std::string("Mesa swrast"), std::nullopt, RenderBackend::cpu, "CPU", false},
        {"hardware", hardware, std::nullopt, RenderBackend::gl, hardware.c_str(), false},
        {"no device", std::nullopt, std::nullopt, RenderBackend::cpu, "CPU", false},
        {"empty override is none", hardware, std::string(), RenderBackend::gl, hardware.c_str(), false},
        {"gl forced on llvmpipe", llvmpipe, std::string("gl"), RenderBackend::gl, llvmpipe.c_str(), false},
        {"cpu forced on hardware", hardware, std::string("cpu"), RenderBackend::cpu, "CPU", false},
        {"gl forced without device", std::nullopt, std::string("gl"), RenderBackend::cpu, "CPU", true},
        {"unknown override on hardware", hardware, std::string("vulkan"), RenderBackend::gl, hardware.c_str(), true},
        {"unknown override on llvmpipe", llvmpipe, std::string("GL"), RenderBackend::cpu, "CPU", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderBackendChoice choice = chooseRenderBackend(c.renderer, c.override);
        EXPECT_EQ(choice.backend, c.backend);
        EXPECT_EQ(choice.label, c.label);
        EXPECT_EQ(!choice.warning.empty(), c.warns) << choice.warning;
    }
}

// EGL says whether its device is a software rasteriser without a context, and says what the
// device's renderer name says; where it is one, the process's choice is the CPU backend and
// opens no GL device (in a process of its own, as any test here may have opened it).
TEST(RenderBackend, ASoftwareDeviceIsKnownWithoutAGLContext) {
    const std::optional<bool> software = Device::isSoftwareDevice({});
    if (!software) GTEST_SKIP() << "EGL cannot say what its device is here";
    if (*software) {
        // The child runs this test from its start: nothing above opens the device.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                unsetenv("ZORVIK_RENDERER");
                const bool cpu = processRenderBackend().backend == RenderBackend::cpu;
                std::_Exit(!cpu ? 2 : sharedDeviceExists() ? 3 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }
    EXPECT_EQ(*software, isSoftwareRasterizer(sharedDevice()->rendererName())) << sharedDevice()->rendererName();
}

// The process's choice without an override, in a process of its own. Where the kernel lists no
// GPU to render on, it is the CPU backend, and no GL driver is mapped after it: EGL was not even
// initialised, which alone maps Mesa's software driver and LLVM for good. Elsewhere it follows
// what the device's renderer says, a hardware GPU choosing GL as ever.
TEST(RenderBackend, NoGPUListedMapsNoDriverAndAGPUStillChoosesGL) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (machineGPUPresence() == GPUPresence::absent) {
        EXPECT_EXIT(
            {
                unsetenv("ZORVIK_RENDERER");
                if (processRenderBackend().backend != RenderBackend::cpu) std::_Exit(2);
                const auto drivers = test::glDriverMappingsOf("self");
                if (!drivers) std::_Exit(3);
                std::fprintf(stderr, "mapped: %s\n", test::mappingList(*drivers).c_str());
                std::_Exit(!drivers->empty() ? 4 : sharedDeviceExists() ? 5 : 0);
            },
            ::testing::ExitedWithCode(0), "");
        return;
    }
    EXPECT_EXIT(
        {
            unsetenv("ZORVIK_RENDERER");
            const RenderBackend chosen = processRenderBackend().backend;
            bool software = true;  // without a device too
            try {
                software = isSoftwareRasterizer(sharedDevice()->rendererName());
            } catch (const GpuError&) {
            }
            std::_Exit(chosen == (software ? RenderBackend::cpu : RenderBackend::gl) ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zorvik::gpu
