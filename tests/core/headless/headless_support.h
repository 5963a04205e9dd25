#pragma once

// Packages and renderers for the headless-renderer tests: the layer-tree tests' pixel scene
// (grey master, blink, rings, light; loop 4 s, period 8 s) with the engine's real zone services.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/dispatch.h"
#include "core/layertree/tree_fixture.h"
#include "core/layertree/v2_production_renderer.h"

namespace zorvik::test {

inline std::unique_ptr<V2ProductionRenderer> productionRenderer(std::shared_ptr<DesktopTheme> theme, double width,
                                                                double height, double scale = 1) {
    V2ProductionRenderer::Arguments a;
    a.theme = std::move(theme);
    a.width = width;
    a.height = height;
    a.scale = scale;
    return std::make_unique<V2ProductionRenderer>(a);
}

// The text of the error the call throws, "" when it throws none.
template <typename Call>
std::string thrownText(Call&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Tests start and end with the engine switches at their defaults and the main queue drained.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        V2Diagnostics::resetAll();
        MainQueue::shared().adoptCurrentThread();
        MainQueue::shared().runPending();
    }
    void TearDown() override { V2Diagnostics::resetAll(); }
};

}  // namespace zorvik::test
