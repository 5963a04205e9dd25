// Rain glass: windows whose panes carry beads and runners.
#include "effects_package.h"

namespace zorvik::test {
namespace {

using nlohmann::json;

// The master is 200 x 100 pixels, so with the default reference width the artwork is 1536 x 768 dp.
json pane(double left, double top, double right, double bottom) {
    // A pane is written as an object with the four edge keys, in fractions of the artwork.
    return {{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}};
}

// One pane covering 0.3 x 0.5 of the artwork, lit from above its top edge (v -0.2).
const json kWindow = {{"panes", {pane(0.1, 0.1, 0.4, 0.6)}}, {"light", {{"u", 0.5}, {"v", -0.2}}}};

// The default bead and runner lives (28 s and 36 s) need a rain period of at least 72 s.
constexpr double kLoop = 12, kPeriod = 72;

TEST(ManifestV2RainGlass, RefusesEachMistakeWithItsFieldAndReason) {
    const char* kRunnerSlot = "a runner slot holds the rest, the slide and 3.3 x trailSeconds of drying";
    const char* kPaneSize = "each pane at least 4 drop radii wide and tall";
    // kLoop and kPeriod are passed last, so every case runs in a 72 s scene that the default lives
    // fit.
    expectRefusals(
        "rainGlass", kWindow, nothing,
        {
            {"five windows", copies("rainGlass", 5), "rainGlass", "maximum 4 windows"},
            {"not an object", [](json& e, EffectsPackage&) { e = json::array(); }, "rainGlass[]", "expected object"},
            {"unknown key", set("/wind", 1), "rainGlass[]", "missing or unknown keys"},
            {"no light", without("/light"), "rainGlass[]", "missing or unknown keys"},
            {"bead radius as a number", set("/beadRadiusDp", 3), "beadRadiusDp", "expected object"},
            {"bead radius inverted", set("/beadRadiusDp", {{"min", 3}, {"max", 2}}), "beadRadiusDp",
             "min must not exceed max"},
            {"runner radius without max", set("/runnerRadiusDp", {{"min", 1}}), "runnerRadiusDp",
             "missing or unknown keys"},
            {"speed below its range", set("/speedDp", {{"min", 1}, {"max", 5}}), "min", "invalid numeric value"},
            {"speed max above its range", set("/speedDp", {{"min", 10}, {"max", 500}}), "max", "invalid numeric value"},
            {"panes not a list", set("/panes", 1), "panes", "expected array (max 512 entries)"},
            {"no panes", set("/panes", json::array()), "rainGlass.panes", "1...16 panes"},
            {"seventeen panes", set("/panes", json(std::vector<json>(17, pane(0.1, 0.1, 0.4, 0.6)))), "rainGlass.panes",
             "1...16 panes"},
            {"pane extra key", set("/panes/0/feather", 0.1), "rainGlass.panes[]", "missing or unknown keys"},
            {"pane edge outside", set("/panes/0/right", 1.2), "right", "invalid numeric value"},
            // 4 x 4.8 dp = 19.2 dp: 0.01 of 1536 dp is too narrow, 0.02 of 768 dp too short.
            {"pane too narrow", set("/panes/0", pane(0.1, 0.1, 0.11, 0.6)), "rainGlass.panes", kPaneSize},
            {"pane too short", set("/panes/0", pane(0.1, 0.1, 0.4, 0.12)), "rainGlass.panes", kPaneSize},
            {"pane inverted", set("/panes/0", pane(0.4, 0.1, 0.1, 0.6)), "rainGlass.panes", kPaneSize},
            // Larger runners make larger panes: 4 x 10 dp = 40 dp, more than 0.026 of 1536 dp.
            {"pane narrower than big runners",
             both(set("/runnerRadiusDp", {{"min", 1}, {"max", 10}}), set("/panes/0", pane(0.1, 0.1, 0.126, 0.6))),
             "rainGlass.panes", kPaneSize},
            {"panes overlapping", set("/panes/1", pane(0.39, 0.5, 0.6, 0.9)), "rainGlass.panes",
             "panes must not overlap"},
            {"light extra key", set("/light/color", 1), "rainGlass.light", "missing or unknown keys"},
            {"light not an object", set("/light", 1), "rainGlass.light", "expected object"},
            {"light u", set("/light/u", 3), "u", "invalid numeric value"},
            {"light reach", set("/light/reach", 5), "reach", "invalid numeric value"},
            {"seed", set("/seed", -1), "seed", "invalid numeric value"},
            {"beads", set("/beads", 4001), "beads", "invalid numeric value"},
            {"runners", set("/runners", 65), "runners", "invalid numeric value"},
            {"alpha", set("/alpha", 2), "alpha", "invalid numeric value"},
            {"trailSeconds", set("/trailSeconds", 9), "trailSeconds", "invalid numeric value"},
            {"beadSeconds", set("/beadSeconds", 3), "beadSeconds", "invalid numeric value"},
            {"runnerSeconds", set("/runnerSeconds", 300), "runnerSeconds", "invalid numeric value"},
            // 30 s holds less than 3.3 x 8 + 6 = 32.4 s.
            {"runner slot too short", change({{"runnerSeconds", 30}, {"trailSeconds", 8}}), "rainGlass.runnerSeconds",
             kRunnerSlot},
            {"rain period below 60 s", set("/period", 50), "period", "invalid numeric value"},
            {"rain period above the scene's", set("/period", 144), "period", "invalid numeric value"},
            {"rain period not dividing", set("/period", 60), "rainGlass.period",
             "must divide the scene period exactly"},
            {"highlight colour", set("/highlightColor", 1.5), "highlightColor", "invalid numeric value"},
            {"lens without bottom", set("/lens", {{"top", 1}, {"middle", 2}}), "rainGlass.lens",
             "missing or unknown keys"},
            {"lens colour", set("/lens", {{"top", "x"}, {"middle", 2}, {"bottom", 3}}), "top", "invalid numeric value"},
            {"gust extra key", set("/gust", {{"strength", 1}}), "rainGlass.gust", "missing or unknown keys"},
            {"gust minimum", set("/gust", {{"minimum", 2}}), "minimum", "invalid numeric value"},
            {"gust cycles not a list", set("/gust", {{"cycles", 3}}), "cycles", "expected array (max 512 entries)"},
            {"gust cycles equal", set("/gust", {{"cycles", {3, 3}}}), "gust.cycles",
             "two distinct whole cycle counts per rain period"},
            {"gust cycles one", set("/gust", {{"cycles", {3}}}), "gust.cycles",
             "two distinct whole cycle counts per rain period"},
            {"gust cycle fraction", set("/gust", {{"cycles", {3, 3.5}}}), "gust.cycles", "invalid numeric value"},
            // The totals are checked after every window passed its own rules.
            {"four windows of default beads", copies("rainGlass", 4), "rainGlass",
             "at most 8000 beads and 96 runners over all windows"},
            {"two windows of 64 runners", both(change({{"runners", 64}, {"beads", 0}}), copies("rainGlass", 2)),
             "rainGlass", "at most 8000 beads and 96 runners over all windows"},
        },
        kLoop, kPeriod);
}

// Each case gives a scene loop and period and the window changes, then expects either no refusal
// or the named one.
TEST(ManifestV2RainGlass, SceneAndRainPeriods) {
    const struct {
        const char* name;
        double loop, period;
        json changes;
        std::optional<Refusal> refusal;
    } cases[] = {
        {"a 30 s scene", 10, 30, json::object(), Refusal{"rainGlass", "needs a scene period of at least 60 s"}},
        // Two lives of the default 36 s runners need 72 s.
        {"default lives in a 60 s scene", 12, 60, json::object(),
         Refusal{"rainGlass.period", "at least two bead and two runner lives"}},
        {"default lives in a 72 s scene", 12, 72, json::object(), std::nullopt},
        {"shorter lives in a 60 s scene", 12, 60, {{"runnerSeconds", 30}, {"beadSeconds", 30}}, std::nullopt},
        {"a 60 s rain period in a 120 s scene",
         12,
         120,
         {{"period", 60}, {"runnerSeconds", 30}, {"beadSeconds", 20}},
         std::nullopt},
        {"a 60 s rain period too short for its runners",
         12,
         120,
         {{"period", 60}},
         Refusal{"rainGlass.period", "at least two bead and two runner lives"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EffectsPackage package(c.loop, c.period);
        json window = kWindow;
        window.update(c.changes);
        package.document["rainGlass"] = {window};
        EXPECT_EQ(package.refusal(), c.refusal);
    }
    // An empty list passes even in a 30 s scene, so the scene-period rule applies only when a
    // window exists.
    EffectsPackage empty(10, 30);
    empty.document["rainGlass"] = json::array();
    EXPECT_EQ(empty.refusal(), std::nullopt);
}

TEST(ManifestV2RainGlass, OptionalPartsThatPass) {
    EffectsPackage package(kLoop, kPeriod);
    json full = kWindow;
    // These panes meet only along shared edges, and touching edges do not count as overlap.
    full.update({{"panes", {pane(0, 0, 0.5, 0.5), pane(0.5, 0, 1, 0.5), pane(0, 0.5, 0.5, 1)}},  // sharing edges
                 {"light", {{"u", -1}, {"v", 2}, {"reach", 4}}},
                 {"seed", 4294967295.0},
                 {"beads", 4000},
                 {"runners", 32},
                 {"beadRadiusDp", {{"min", 0.2}, {"max", 8}}},
                 {"speedDp", {{"min", 20}, {"max", 20}}},
                 {"highlightColor", -1},
                 {"lens", {{"top", 1}, {"middle", 2}, {"bottom", 4294967295.0}}},
                 {"gust", {{"minimum", 0.3}, {"cycles", {2, 5}}}}});
    json nulls = kWindow;
    // Null lens and gust pass as if absent.
    nulls.update({{"lens", nullptr}, {"gust", nullptr}, {"beads", 2000}});
    // 4000 + 2000 + 2 x 1000 = 8000 beads and 32 + 3 x 14 runners, right at and under the limits.
    json small = kWindow;
    small["beads"] = 1000;
    package.document["rainGlass"] = {full, nulls, small, small};
    EXPECT_EQ(package.refusal(), std::nullopt);

    EffectsPackage three(kLoop, kPeriod);
    // Three default windows stay within the totals, while four are refused.
    three.document["rainGlass"] = {kWindow, kWindow, kWindow};
    EXPECT_EQ(three.refusal(), std::nullopt);

    // A pane 0.027 of 1536 dp is 41.5 dp wide: enough for 10 dp runners.
    EffectsPackage wide(kLoop, kPeriod);
    json bigRunners = kWindow;
    bigRunners.update({{"runnerRadiusDp", {{"min", 1}, {"max", 10}}}, {"panes", {pane(0.1, 0.1, 0.127, 0.6)}}});
    wide.document["rainGlass"] = {bigRunners};
    EXPECT_EQ(wide.refusal(), std::nullopt);
}

TEST(ManifestV2RainGlass, StoredUnchanged) {
    json window = kWindow;
    window["gust"] = nullptr;
    // The scene's loop and period are passed so the period rules pass while the section is read
    // directly.
    ManifestV2State state = sectionState({{"rainGlass", {window}}}, {}, kLoop, kPeriod);
    readRainGlassSection(state);
    // The window comes back exactly as written, including its explicit null gust.
    EXPECT_EQ(toJSON(state.scene.at("rainGlass")), json::array({window}));
}

}  // namespace
}  // namespace zorvik::test
