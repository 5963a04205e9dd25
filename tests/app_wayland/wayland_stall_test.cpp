// A compositor that stops calling back for a while (a loaded machine; here sway stopped with
// SIGSTOP for longer than a frame callback may be late) makes every output count as covered, and
// uncovers them when it answers again. A pause around that still ends with the paused scene on
// every output, as the headless compositor renders it, and playback moves again after it.

#include "tests/app_wayland/wayland_fixture.h"

namespace zorvik::test {
namespace {

// When the user pauses, against the stall.
enum class PauseMoment { duringTheStall, rightAfterTheStall, resumedAndPausedAgainDuringTheStall };

std::string nameOf(const ::testing::TestParamInfo<PauseMoment>& info) {
    switch (info.param) {
        case PauseMoment::duringTheStall: return "DuringTheStall";
        case PauseMoment::rightAfterTheStall: return "RightAfterTheStall";
        case PauseMoment::resumedAndPausedAgainDuringTheStall: return "ResumedAndPausedAgainDuringTheStall";
    }
    return "Unknown";
}

class WaylandDesktopStall : public WaylandDesktop, public ::testing::WithParamInterface<PauseMoment> {
protected:
    bool everyView(const std::function<bool(const WallpaperView&)>& holds) const {
        for (const auto& window : controller->windows())
            if (!holds(*window->contentView())) return false;
        return true;
    }
};

TEST_P(WaylandDesktopStall, APauseAroundTheStallShowsThePausedSceneOnEveryOutputAndPlaybackResumesAfter) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    ASSERT_EQ(controller->windows().size(), 2u);
    runUntil([] { return false; }, 0.5);

    sway->freeze();
    // Both outputs' frame callbacks are overdue a second later: they count as covered (within a
    // few seconds on a loaded machine).
    const bool covered = runUntil([&] { return everyView([](const WallpaperView& v) { return v.occluded; }); }, 10);
    if (GetParam() == PauseMoment::duringTheStall) controller->togglePause();
    if (GetParam() == PauseMoment::resumedAndPausedAgainDuringTheStall) {
        controller->togglePause();
        runUntil([] { return false; }, 0.3);
        controller->togglePause();
        runUntil([] { return false; }, 0.3);
        controller->togglePause();
    }
    runUntil([] { return false; }, 0.3);
    sway->thaw();
    if (GetParam() == PauseMoment::rightAfterTheStall) controller->togglePause();
    ASSERT_TRUE(covered) << "the stalled outputs did not count as covered";
    ASSERT_EQ(controller->state(), "pausedByUser");
    ASSERT_TRUE(runUntil([&] { return everyView([](const WallpaperView& v) { return !v.occluded; }); }, 10))
        << "the outputs stayed covered after the compositor answered again";

    // Covering emptied the zones; uncovered, they draw the paused frames again, which a loaded
    // machine takes a while to do. The headless render shows what the layers hold, so it is
    // compared once they hold them: the zones' paused frames, not zones emptied while covered.
    EXPECT_TRUE(runUntil(
        [&] {
            return everyView([](const WallpaperView& v) {
                for (const auto& zone : v.tree()->zones())
                    if (zone->layer && zone->layer->contents().empty()) return false;
                return true;
            });
        },
        20))
        << "a zone shows nothing";
    for (const char* output : {"HEADLESS-1", "HEADLESS-2"}) {
        SCOPED_TRACE(output);
        EXPECT_LE(settledAgainstHeadless(output), 1) << "the paused output equals the headless render";
    }
    // Both outputs hold the one paused scene time.
    const ImageRef left = sway->screenshot("HEADLESS-1"), right = sway->screenshot("HEADLESS-2");
    ASSERT_TRUE(left && right);
    EXPECT_LE(maxChannelDifference(*left, *right), 1) << "the two outputs show one paused scene";

    controller->togglePause();
    ASSERT_EQ(controller->state(), "playing");
    EXPECT_TRUE(everyZonePublishes(2, 20)) << "a zone stands still";
    for (const char* output : {"HEADLESS-1", "HEADLESS-2"}) {
        SCOPED_TRACE(output);
        EXPECT_TRUE(moves(output)) << "the scene moves again";
    }
}

INSTANTIATE_TEST_SUITE_P(PauseMoments, WaylandDesktopStall,
                         ::testing::Values(PauseMoment::duringTheStall, PauseMoment::rightAfterTheStall,
                                           PauseMoment::resumedAndPausedAgainDuringTheStall),
                         nameOf);

}  // namespace
}  // namespace zorvik::test
