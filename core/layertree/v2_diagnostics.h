#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvik {

// The engine's nineteen process-wide switches. Each has a fixed default that normal operation
// never changes; diagnostic hosts flip them to isolate one mechanism. Main thread only: the
// storage is plain and unlocked.
struct V2Diagnostics {
    enum class Probe { off, null, tiny, full };
    enum class FieldFinish { native, direct };
    enum class FieldColor { srgb, p3 };

    static std::string_view probeName(Probe probe);
    static std::optional<Probe> probeFromName(std::string_view text);

    static bool guards();
    static void setGuards(bool value);
    static bool particlePrecompute();
    static void setParticlePrecompute(bool value);
    static bool shareImages();
    static void setShareImages(bool value);
    static bool counting();
    static void setCounting(bool value);
    static bool freezeLayers();
    static void setFreezeLayers(bool value);
    static bool suppressZones();
    static void setSuppressZones(bool value);
    static const std::set<std::string>& hiddenClasses();
    static void setHiddenClasses(std::set<std::string> value);
    static Probe probe();
    static void setProbe(Probe value);
    static const std::set<std::string>& rate12();
    static void setRate12(std::set<std::string> value);
    static float linkRate();
    static void setLinkRate(float value);
    static bool rainMetal();
    static void setRainMetal(bool value);
    static bool frameSurfaces();
    static void setFrameSurfaces(bool value);
    static bool zoneRings();
    static void setZoneRings(bool value);
    static bool displayImages();
    static void setDisplayImages(bool value);
    static bool foamTiles();
    static void setFoamTiles(bool value);
    static std::optional<double> fieldRate();
    static void setFieldRate(std::optional<double> value);
    static std::optional<double> fieldScale();
    static void setFieldScale(std::optional<double> value);
    static FieldFinish fieldFinish();
    static void setFieldFinish(FieldFinish value);
    static std::optional<FieldColor> fieldColor();
    static void setFieldColor(std::optional<FieldColor> value);

    // Every switch by its key, in table order; sets as sorted arrays, unset field values as the
    // values field zones fall back to.
    static nlohmann::ordered_json snapshot();
    // True while every switch holds its default (a field rate of exactly 12, a scale of exactly
    // 0.5 and the colour "srgb" count as default).
    static bool isDefault();
    // Sets "fieldRate" (8, 12, 24), "fieldScale" (0.25, 0.5, 1), "fieldFinish" ("native",
    // "direct") or "fieldColor" ("srgb", "p3") from text; false, changing nothing, for any other
    // name or value.
    static bool setOverride(std::string_view name, std::string_view value);
    // Every switch back to its default (for tests and diagnostic hosts).
    static void resetAll();
};

}  // namespace zorvik
