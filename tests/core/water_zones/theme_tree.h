#pragma once

// A theme's layer tree at one size in tests: what builds it, and its new frames tracked against
// full redraws.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "base/dispatch.h"
#include "base/host_time.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "platform/layers/layers_test_support.h"

namespace zorvik::testing {

// What builds a theme's layer tree at one size: the theme's own still and the standard zone
// services, at the current host time. `resources` must outlive the tree.
inline V2LayerTree::Arguments themeTreeArguments(const std::shared_ptr<DesktopTheme>& theme, int width, int height,
                                                 V2SceneResources& resources) {
    V2LayerTree::Arguments a;
    a.theme = theme;
    a.still = V2LayerTree::stillImage(*theme, false, width, height, 1);
    a.resources = &resources;
    a.width = width;
    a.height = height;
    a.epoch = hostTime();
    a.services = V2ZoneServices::standard();
    return a;
}

// Twelve frames of `zone`, its tree held at each time `nextTime` gives, drawn by a renderer that
// tracks damage into two buffers in turn: each must equal a full redraw of `host`. `repainted`
// sums what the tracked renderer repainted of the frames after the first two.
inline void expectTrackedFramesEqualFullRedraws(const LayerRef& host, int width, int height, V2LayerTree& tree,
                                               const V2ZoneRef& zone, const V2ZoneServices::Submit& submit,
                                               const std::function<double()>& nextTime, long long& repainted) {
    LayerRenderer tracked(gpu::sharedDevice(), width, height), full(gpu::sharedDevice(), width, height);
    tracked.setTargetCount(2);
    full.setDamageTracking(false);
    repainted = 0;
    for (int frame = 0; frame < 12; ++frame) {
        const double t = nextTime();
        tree.pause(t);
        ASSERT_TRUE(submit({{zone, t}}, true, false, {}));
        ASSERT_TRUE(MainQueue::shared().runUntil([&] { return zone->publishedTime == t; }, 20));
        const double now = hostTime();
        const FrameStats stats = tracked.render(*host, now);
        full.render(*host, now);
        if (frame > 1) repainted += stats.damagedPixels;
        ASSERT_EQ(layertest::differingBytes(*tracked.readImage(), *full.readImage()), 0) << "t " << t;
    }
}

}  // namespace zorvik::testing
