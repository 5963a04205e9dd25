// A process whose GPU device cannot be made: the breathing pass of a desktop frame records the
// mesh's failure, the passes after it still draw, and the frame throws that failure at its end.

#include <gtest/gtest.h>

#include "base/motion_error.h"
#include "core/reference/scene_mesh.h"
#include "platform/gpu/gpu_error.h"
#include "tests/core/reference/desktop_renderer/desktop_renderer_fixture.h"

namespace zorvik {
namespace {

std::shared_ptr<gpu::Device> noDevice() { throw gpu::GpuError("no GL 4.5 context"); }

class DesktopFrameFailureTest : public test::MainThreadTest {};

TEST_F(DesktopFrameFailureTest, StoredPassErrorIsThrownAfterEveryPassRan) {
    SceneMesh::Shared::setDeviceFactory(noDevice);
    const auto disk = test::themeOnDisk(nlohmann::json::parse(R"({"loopSeconds":12,
        "breathingLayers":[{"res":"master.png","region":{"left":0,"top":0,"right":1,"bottom":1},
                            "chest":{"left":0.25,"top":0.4,"right":0.75,"bottom":0.9},"rise":0.1}],
        "atmosphere":[{"kind":"SNOW","count":60,"seed":2,"sizeDp":8,"color":16777215,"alpha":1,
                       "region":{"left":0,"top":0,"right":1,"bottom":1}}]})"),
                                        test::solidImage(32, 32, test::palette::kGrey));
    DesktopRenderer renderer(disk->theme, false);
    auto canvas = test::flippedCanvas(32, 32);
    try {
        renderer.draw(*canvas, 32, 32, 1);
        ADD_FAILURE() << "the frame succeeded";
    } catch (const MotionError& error) {
        EXPECT_EQ(error.errorCase(), MotionError::Case::unsupported);
    }
    // The snow pass runs after the breathing pass that failed, and drew.
    int drawn = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) drawn += test::pixel(*canvas, x, y).a > 0;
    EXPECT_GT(drawn, 0);
    // The next frame clears the error first and fails anew on its own pass.
    EXPECT_THROW(renderer.draw(*canvas, 32, 32, 2), MotionError);
}

}  // namespace
}  // namespace zorvik
