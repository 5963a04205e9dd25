#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace zorvik {

// The controller's playback state as the metrics file holds it: the 25 keys, filled by the
// controller at the moment of writing. Nothing in the application reads the file back; it is
// for inspecting a running installation from outside.
struct MetricsSnapshot {
    double timestamp = 0;  // seconds since 1970, with fraction
    std::string state;
    std::string selected;  // "" when none
    std::string applied;
    std::string error;
    bool userPaused = false;
    bool policyPaused = false;
    double fps = 30;
    bool onBattery = false;
    double overlayScale = 1;
    bool fit = false;
    std::string ablation = "full";
    bool usesFocusCrop = false;
    nlohmann::json settings = nlohmann::json::object();
    nlohmann::json zoneDisplayDriver = nlohmann::json::object();
    nlohmann::json displays = nlohmann::json::array();
    nlohmann::json windows = nlohmann::json::array();  // {number, level, ignoresMouseEvents, canBecomeKey}
    bool sleep = false;
    bool displaySleep = false;
    bool inactive = false;
    nlohmann::json resources = nlohmann::json::object();
    nlohmann::json diagnostics = nlohmann::json::object();
    nlohmann::json writes = nlohmann::json::object();
    // Per display: its designed and reached frame rates and those of each of its zones.
    nlohmann::json frameRates = nlohmann::json::array();

    nlohmann::json toJSON() const;
};

// applicationDataFolder() + "/metrics.json".
std::filesystem::path metricsFile();

// Writes the snapshot pretty-printed with sorted keys, whole and atomically, so a reader never
// sees half a file. Text that is not UTF-8 (a failure naming a file) is written with U+FFFD in
// its place rather than leaving a stale snapshot. Failures are ignored: the previous file stays.
void writeMetrics(const std::filesystem::path& file, const MetricsSnapshot& snapshot);

}  // namespace zorvik
