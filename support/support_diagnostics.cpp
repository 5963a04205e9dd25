/*
 * Builds the diagnostic snapshot from properties, the controller and the log ring, and writes it
 * as an export package. Without a controller, the snapshot holds zero displays, size class
 * "standard", state "unknown" and preset "normal".
 */
#include <set>

#include "support/support_services.h"

namespace zorvik {

DiagnosticSnapshot SupportServices::diagnosticSnapshot() const {
    DiagnosticSnapshot snapshot;
    snapshot.appVersion = appShortVersion(environment_.properties);
    snapshot.appBuild = environment_.properties.string("CFBundleVersion").value_or("1");
    snapshot.macOSVersion = environment_.osVersion;
    snapshot.channel = "direct";
    const auto controller = controller_.lock();
    const auto pixels = controller ? controller->screenPixelCounts() : std::vector<double>{};
    snapshot.displayCount = static_cast<std::int64_t>(pixels.size());
    snapshot.displaySizeClass = displaySizeClass(pixels);
    snapshot.state = controller ? controller->state() : "unknown";
    if (controller) {
        // Every view counts here, covered ones too: the snapshot describes the setup.
        std::set<std::string> themes;
        for (const auto& view : controller->views()) themes.insert(view.themeID);
        snapshot.themes.assign(themes.begin(), themes.end());
    }
    snapshot.preset = controller ? controller->motion() : "normal";
    snapshot.logs.assign(logs_.begin(), logs_.end());
    return snapshot;
}

std::optional<std::filesystem::path> SupportServices::writeDiagnosticsPackage(const std::filesystem::path& destination) {
    try {
        // Any exception from building or writing becomes no result plus a
        // "diagnostics"/"exportFailed" breadcrumb.
        return writeDiagnosticsPackageAt(destination, diagnosticSnapshot());
    } catch (const std::exception&) {
        breadcrumb("diagnostics", "exportFailed", std::nullopt);
        return std::nullopt;
    }
}

}  // namespace zorvik
