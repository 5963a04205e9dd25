#pragma once

// The small record of versions, displays, playback state and the recent-log ring that goes with
// feedback (when the user asks) and into the diagnostics package the user saves.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvik {

struct DiagnosticSnapshot {
    std::string appVersion;
    std::string appBuild;
    std::string macOSVersion;  // the operating system's version text (the field keeps its wire name)
    std::string channel = "direct";
    std::int64_t displayCount = 0;
    std::string displaySizeClass;
    std::string state;
    std::vector<std::string> themes;
    std::string preset;
    std::vector<std::string> logs;

    friend bool operator==(const DiagnosticSnapshot&, const DiagnosticSnapshot&) = default;
};

nlohmann::json toJSON(const DiagnosticSnapshot& snapshot);
// All ten members are required; throws JSONDecodeError otherwise.
DiagnosticSnapshot diagnosticSnapshotFromJSON(const nlohmann::json& value, const std::string& path = {});

inline constexpr const char* kDiagnosticsPackageName = "Zorvik-diagnostics.zvdiagnostics";

// Writes the package (a folder holding "metrics.json", pretty and sorted, and "recent.log", the
// lines joined by "\n") at `destination`. Whatever already stands there is kept unless it is an
// earlier package (a real folder holding only the regular files "metrics.json" and
// "recent.log"), which is replaced as a whole; otherwise the package takes the first free name
// "<stem> 2.<ext>", "<stem> 3.<ext>", …. A link is never followed. Returns where it was written;
// throws FileError when it could not be.
std::filesystem::path writeDiagnosticsPackageAt(const std::filesystem::path& destination,
                                                const DiagnosticSnapshot& snapshot);

}  // namespace zorvik
