/*
 * Turns the controller's snapshot into the metrics JSON and writes it into the application's data
 * folder. toJSON adds the process id at the moment of the call and maps usesFocusCrop to "focus"
 * or "legacy". writeMetrics serialises the whole text before it touches the disk, so a
 * serialisation failure leaves the existing file untouched.
 */
#include "app/metrics_file.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "base/data_folder.h"
#include "base/files.h"

namespace zorvik {

nlohmann::json MetricsSnapshot::toJSON() const {
    // The process id is read here, not held in the snapshot.
    return {{"timestamp", timestamp},
            {"pid", static_cast<std::int32_t>(::getpid())},
            {"state", state},
            {"selected", selected},
            {"applied", applied},
            {"error", error},
            {"userPaused", userPaused},
            {"policyPaused", policyPaused},
            {"fps", fps},
            {"onBattery", onBattery},
            {"overlayScale", overlayScale},
            {"fit", fit},
            {"ablation", ablation},
            {"framing", usesFocusCrop ? "focus" : "legacy"},
            {"settings", settings},
            {"zoneDisplayDriver", zoneDisplayDriver},
            {"displays", displays},
            {"windows", windows},
            {"sleep", sleep},
            {"displaySleep", displaySleep},
            {"inactive", inactive},
            {"resources", resources},
            {"diagnostics", diagnostics},
            {"writes", writes},
            {"frameRates", frameRates}};
}

std::filesystem::path metricsFile() {
    return applicationDataFolder() / "metrics.json";
}

void writeMetrics(const std::filesystem::path& file, const MetricsSnapshot& snapshot) {
    std::string text;
    try {
        // Objects keep their keys sorted, so the file's order is stable.
        text = snapshot.toJSON().dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } catch (const nlohmann::json::exception&) {
        return;
    }
    try {
        // The application's data folder: private, like everything the application keeps.
        createPrivateDirectory(file.parent_path());
        // Mode 0600: readable and writable by the owner only.
        writeFileAtomically(file, text, 0600);
    } catch (const std::exception&) {
        // The previous file stays; the next write starts again from scratch.
    }
}

}  // namespace zorvik
