#include <algorithm>

#include "core/package/manifest_v2_effect_rules.h"

namespace zorvik {

namespace {

using V = V2Validation;

const std::vector<std::string> kKinds = {"FIREFLY", "PETAL", "SNOW", "STAR", "EMBER", "RAIN", "STEAM", "SEED", "SMOKE"};

void validateSystem(const SceneNode& entry, const std::string& kind) {
    V::validateKeys(
        entry, "particles[]", {"kind", "region", "count", "seed", "sizeDp", "color"},
        {"alpha", "cyclesPerLoop", "behindSprites", "riseFraction", "driftFraction", "flight", "flightCycles"});
    V::require(std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end(), "particles.kind", "unsupported kind");
    if (V::hasAnyKey({"flight", "flightCycles"}, entry)) {
        V::require(kind == "FIREFLY", "particles.flight", "FIREFLY only");
        V::require(entry.hasKey("flight") && entry.hasKey("flightCycles"), "particles.flight",
                   "flight and flightCycles together");
        V::number(entry, "flight", 0, true, false, 0.001, 0.5);
        V::number(entry, "flightCycles", 0, true, true, 1, 120);
    }
    // Only smoke rises by its own rule; snow and embers may drift sideways.
    if (kind == "SMOKE") {
        V::optionalRanges(entry, {{"riseFraction", 0.01, 1}, {"driftFraction", -0.5, 0.5}});
    } else if (kind == "SNOW" || kind == "EMBER") {
        V::require(!entry.hasKey("riseFraction"), "particles.riseFraction", "SMOKE only");
        V::optionalRanges(entry, {{"driftFraction", -0.5, 0.5}});
    } else {
        V::require(!V::hasAnyKey({"riseFraction", "driftFraction"}, entry), "particles",
                   "riseFraction/driftFraction: SMOKE, SNOW, EMBER only");
    }
    V::region(entry.member("region"), "particles.region");
    V::number(entry, "count", 0, true, true, 0, 512);
    V::number(entry, "seed", 0, true, true, 0, 4294967295.0);
    V::number(entry, "sizeDp", 0, true, false, 0.01, 100);
    V::color(entry, "color");
    V::optionalRanges(entry, {{"alpha", 0, 1}});
    V::cycleCount(entry, "cyclesPerLoop");
    V::optionalBool(entry, "behindSprites");
}

void validateCells(const SceneNode& entry, const ImageRef& sheet) {
    const auto cells = V::array(entry, "cells", true);
    V::require(!cells.empty() && cells.size() <= 16, "particles.cells", "1...16 leaf cells");
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const SceneNode& cell = cells[i];
        V::validateKeys(cell, "particles.cells[]", {"x", "y", "width", "height"}, {"back"});
        const double x = V::number(cell, "x", 0, true, true, 0, 8191);
        const double y = V::number(cell, "y", 0, true, true, 0, 8191);
        const double width = V::number(cell, "width", 0, true, true, 1, 8192);
        const double height = V::number(cell, "height", 0, true, true, 1, 8192);
        V::require(x + width <= sheet->width() && y + height <= sheet->height(), "particles.cells",
                   "a cell must lie inside the sheet");
        if (cell.hasKey("back")) {
            const double back = V::number(cell, "back", 0, true, true, 0, static_cast<double>(cells.size()) - 1);
            V::require(back != static_cast<double>(i), "particles.cells.back", "the index of another cell");
        }
    }
}

void validateSources(const SceneNode& entry) {
    const auto sources = V::array(entry, "sources", true);
    V::require(!sources.empty() && sources.size() <= 64, "particles.sources", "1...64 birth points");
    const Rect region = entry.member("region").regionRect();
    for (const auto& source : sources) {
        V::validateKeys(source, "particles.sources[]", {"u", "v"}, {});
        V::unitNumbers(source, {"u", "v"});
        const double u = source.number("u", 0), v = source.number("v", 0);
        V::require(region.minX() <= u && u <= region.maxX() && region.minY() <= v && v <= region.maxY(),
                   "particles.sources", "inside the region");
    }
}

// Falling leaves cut from a sprite sheet, born at given points and living whole numbers of loops.
void validateLeaves(ManifestV2State& state, const SceneNode& entry) {
    V::validateKeys(
        entry, "particles[]", {"kind", "region", "count", "seed", "sizeDp", "sheet", "cells", "sources"},
        {"alpha", "lifeLoops", "driftFraction", "fallFraction", "gust", "tumble", "sourceRadiusDp", "behindSprites"});
    V::region(entry.member("region"), "particles.region");
    V::number(entry, "count", 0, true, true, 1, 64);
    V::number(entry, "seed", 0, true, true, 0, 4294967295.0);
    V::number(entry, "sizeDp", 0, true, false, 0.5, 100);
    validateCells(entry, pngWithAlpha(state, entry.member("sheet").stringValue()));
    validateSources(entry);
    const double lifeLoops = V::number(entry, "lifeLoops", 2, false, true, 1, 20);
    V::require(spanDividesPeriod(state, lifeLoops), "particles.lifeLoops",
               "a life must divide period/loopSeconds exactly");
    V::optionalRanges(entry, {{"alpha", 0, 1},
                              {"driftFraction", -1, 1},
                              {"fallFraction", -1, 1},
                              {"tumble", 0, 1},
                              {"sourceRadiusDp", 0, 200}});
    if (isGiven(entry, "gust")) validateGust(state, entry.member("gust"), "particles.gust");
    V::optionalBool(entry, "behindSprites");
}

}  // namespace

// The root's "particles" list is what the engine reads as the scene's "atmosphere".
void readParticlesSection(ManifestV2State& state) {
    const auto entries = V::array(state.root, "particles", false);
    for (const auto& entry : entries) {
        const std::string kind = entry.member("kind").stringValue();
        if (kind == "LEAF")
            validateLeaves(state, entry);
        else
            validateSystem(entry, kind);
    }
    storeSection(state, "atmosphere", entries);
}

}  // namespace zorvik
