// Where the zones do more than their first description: keys that keep themes apart, the
// unvalidated version-1 water node, and zones that only glint or take a light gain.

#include <gtest/gtest.h>

#include <unistd.h>

#include "water_zone_support.h"
#include "helpers/water_surface.h"

namespace zorvik::testing {
namespace {

// Water zone inside the 0.1–0.9 region with a 3 px displacement, a flow of size 64 and a
// triangular mask whose apex points down, feathered 2 px.
const std::string zone = R"({"id": "water", "region": {"left": 0.1, "top": 0.1, "right": 0.9, "bottom": 0.9}, "displacementPx": 3,
    "flow": {"size": 64}, "mask": {"polygon": [{"u": 0.1, "v": 0.1}, {"u": 0.9, "v": 0.1}, {"u": 0.5, "v": 0.9}], "featherPx": 2}})";

// Each theme's zone is built alone as a reference, then rebuilt through one set of caches passed
// from a to b, so entries keyed by the shared id "water" must not leak between themes.
TEST(WaterZoneMends, TwoThemesInOneApplyKeepTheirOwnFlowAndMask) {
    // Two themes with a zone "water" of one rectangle on one still: different flows and masks.
    WaterScene a(64, 48, "theme-a"), b(64, 48, "theme-b");
    // Both scenes share a still, so only the flow and the mask tell the themes apart.
    b.still = a.still;
    // The two themes get flows built with different arguments (1 and 2).
    a.addFlow("water", 1);
    b.addFlow("water", 2);
    // Same region and displacement as `zone`, but the triangle is flipped so its apex points up.
    const std::string otherMask = R"({"id": "water", "region": {"left": 0.1, "top": 0.1, "right": 0.9, "bottom": 0.9},
        "displacementPx": 3, "flow": {"size": 64}, "mask": {"polygon": [{"u": 0.1, "v": 0.9}, {"u": 0.9, "v": 0.9}, {"u": 0.5, "v": 0.1}], "featherPx": 2}})";
    const V2ZoneRef aloneA = a.build(zone), aloneB = b.build(otherMask);
    // a's caches are emptied before the shared build, then moved into b, so b's build starts with
    // exactly what a's build cached.
    a.caches = {};
    const V2ZoneRef sharedA = a.build(zone, true);
    b.caches = std::move(a.caches);
    const V2ZoneRef sharedB = b.build(otherMask, true);
    EXPECT_NE(test::waterOf(sharedA).flow, test::waterOf(sharedB).flow);
    EXPECT_NE(sharedA->maskTexture, sharedB->maskTexture);
    // Same still and region give the same background even across themes, so that entry may be
    // shared.
    EXPECT_EQ(sharedA->background, sharedB->background);  // one still, one crop
    for (double t : {2.0, 7.5}) {
        EXPECT_EQ(renderFrame(*sharedA, t), renderFrame(*aloneA, t)) << t;
        EXPECT_EQ(renderFrame(*sharedB, t), renderFrame(*aloneB, t)) << t;
    }
    // The two themes render differently, so the equalities above cannot pass just because every
    // frame is identical.
    EXPECT_NE(renderFrame(*sharedA, 2.0), renderFrame(*sharedB, 2.0));
}

// Each case fills a version-1 water node: sound ones must build, and the rest must throw the
// invalid MotionError and nothing else.
TEST(WaterZoneMends, TheVersion1WaterNodeIsCheckedBeforeUse) {
    struct Case {
        const char* members;
        bool sound;
    };
    // Limits at the edge: displacement 120 passes and 121 fails, foam count 64 passes and 65
    // fails, and seed 4294967295 passes while 4294967296 fails.
    const std::vector<Case> cases = {
        {R"("period": 24, "fps": 24, "displacementPx": 120)", true},
        {R"("loopsPerPeriod": 2, "foam": [{"count": 64, "seed": 4294967295, "color": 16777215}])", true},
        {R"("period": 0)", false},
        {R"("period": -3)", false},
        {R"("loopsPerPeriod": 0)", false},
        {R"("fps": 0)", false},
        {R"("displacementPx": 121)", false},
        {R"("displacementPx": -1)", false},
        {R"("vertical": {"period": 0})", false},
        {R"("gust": {"period1": 0})", false},
        {R"("foam": [{"count": 1e18}])", false},
        {R"("foam": [{"count": 2.5}])", false},
        {R"("foam": [{"count": 65}])", false},
        {R"("foam": [{"count": 1, "seed": 4294967296}])", false},
        {R"("foam": [{"count": 1, "color": -1}])", false},
        {R"("bands": [{"lengthU": 0}])", false},
        {R"("bands": [{"thicknessV": -0.1}])", false},
        {R"("ripples": [{"amplitudeV": 0, "color": 255}])", false},
        {R"("ripples": [{"color": 1e12}])", false},
        {R"("region": {"left": 0.1, "top": 0.1, "right": 0.9, "bottom": 0.9, "feather": 0})", false},
        {R"("period": "x")", true},  // not a number: the default, as every other member
    };
    // The process id keeps concurrent runs from sharing one temporary flow file.
    const auto file = std::filesystem::temp_directory_path() / ("legacy-flow-" + std::to_string(::getpid()) + ".rg32float");
    writeFileAtomically(file, V2Flow::flowField(512, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        WaterScene w;
        // Clearing isV2 makes make() read legacyWater instead of version-2 zones.
        w.scene.isV2 = false;
        const std::string members = c.members;
        // A default region is added unless the case brings its own, so only the member under test
        // can be invalid.
        const std::string region = members.find("\"region\"") == std::string::npos
                                       ? R"("region": {"left": 0.1, "top": 0.1, "right": 0.9, "bottom": 0.9}, )"
                                       : "";
        w.scene.legacyWater = SceneNode::decode("{" + region + members + "}");
        V2ZoneInputs in;
        in.scene = &w.scene;
        in.still = w.still;
        in.flowURL = file;
        if (c.sound) {
            EXPECT_TRUE(V2Zone::make(in));
        } else {
            // Any exception other than MotionError escapes the catch and fails the test.
            try {
                V2Zone::make(in);
                ADD_FAILURE() << "built";
            } catch (const MotionError& error) {
                EXPECT_STREQ(error.what(), MotionError::invalid().what());
            }
        }
    }
    std::filesystem::remove(file);
}

// None of the three zones displaces anything, so only glint or a changing light gain can make a
// frame differ.
TEST(WaterZoneMends, ZonesMovedOnlyByLightAreDueOnEverySlot) {
    WaterScene w;
    const std::string still = R"({"id": "g", "region": {"left": 0.1, "top": 0.1, "right": 0.9, "bottom": 0.9}, "displacementPx": 0,
        "flow": {"size": 64}})";
    const V2ZoneRef glint = w.build(R"({"id": "g", "region": {"left": 0.1, "top": 0.1, "right": 0.9, "bottom": 0.9},
        "displacementPx": 0, "flow": {"size": 64}, "glint": {"amount": 0.1}})");
    const V2ZoneRef lit = w.build(still);
    // The gain is set after the build, so it varies with time although the zone description is
    // identical to `quiet`.
    test::waterOf(lit).lightGain = [](double t) { return 0.1 * std::sin(t); };
    const V2ZoneRef quiet = w.build(still);
    for (const V2ZoneRef& zone : {glint, lit, quiet}) zone->setFrameRate(30, 0);
    int glintDue = 0, litDue = 0, quietDue = 0;
    // Ten slots at 30 fps: t runs from 0 to 0.3 in steps of 1/30.
    for (int slot = 0; slot < 10; ++slot) {
        const double t = slot / 30.0;
        // isDue adds 1 when the zone wants a frame for that slot and 0 when it does not.
        glintDue += glint->isDue(t);
        litDue += lit->isDue(t);
        quietDue += quiet->isDue(t);
    }
    EXPECT_EQ(glintDue, 10);
    EXPECT_EQ(litDue, 10);
    EXPECT_LE(quietDue, 1);  // nothing moves: at most its first frame
}

}  // namespace
}  // namespace zorvik::testing
