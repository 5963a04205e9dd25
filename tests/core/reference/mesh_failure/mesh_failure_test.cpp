// A process whose GPU device cannot be made: the mesh's one build records the failure, every
// later mesh fails with it without asking for a device again, and a warped scene's frame fails
// with it after every other pass ran.

#include <gtest/gtest.h>

#include "core/reference/scene_mesh.h"
#include "core/package/motion_error.h"
#include "platform/gpu/gpu_error.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

int deviceRequests = 0;

std::shared_ptr<gpu::Device> missingDevice() {
    ++deviceRequests;
    throw gpu::GpuError("no GL 4.5 context");
}

class SceneMeshFailureTest : public test::MainThreadTest {};

TEST_F(SceneMeshFailureTest, TheRecordedFailureIsRethrownAfterTheLaterPasses) {
    SceneMesh::Shared::setDeviceFactory(missingDevice);
    const ImageRef foreground = test::solidImage(2, 2, {0, 0, 255, 255});
    SceneRenderer renderer(test::sceneWith(test::checkerImage(16, 16, 4), R"({"loopSeconds":12,"warps":[{"kind":"SWAY",
        "region":{"left":0,"top":0,"right":1,"bottom":1},"amplitudeDp":10,"cyclesPerLoop":1}]})",
                                           nullptr, {}, {}, foreground));
    try {
        renderer.render(16, 16, 1);
        ADD_FAILURE() << "render succeeded";
    } catch (const MotionError& error) {
        EXPECT_EQ(error.errorCase(), MotionError::Case::unsupported);
        EXPECT_STREQ(error.what(), "Animation for this theme is still being prepared.");
    }
    EXPECT_EQ(deviceRequests, 1);

    // The foreground pass came after the failed warp and still drew.
    auto canvas = test::flippedCanvas(16, 16);
    renderer.draw(*canvas, 16, 16, 1);
    EXPECT_TRUE(renderer.renderingError);
    EXPECT_EQ(test::pixel(*canvas, 8, 8), (test::RGBA{0, 0, 255, 255}));

    // Later meshes fail with the same recorded error, without asking for a device again.
    EXPECT_THROW(SceneMesh(), MotionError);
    EXPECT_THROW(SceneMesh::Shared::check(), MotionError);
    EXPECT_EQ(deviceRequests, 1);
}

}  // namespace
}  // namespace zorvik
