/*
 * Reads the kernel's thermal zones from a directory tree and keeps SystemStatus's thermal state
 * from them. ThermalZones::read() walks every thermal_zone* entry, compares its temperature with
 * each trip and keeps in engaged_ the trips reached, so the next read can apply hysteresis.
 * ThermalSource reads at construction, after each didWake notification and, when zones exist, on a
 * repeating main-queue timer, handing each result to SystemStatus.
 */
#include "platform/system/thermal_zones.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>

namespace zorvik {

namespace {

std::optional<std::string> firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::optional<long long> number(const std::filesystem::path& file) {
    const auto text = firstLine(file);
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(text->c_str(), &end, 10);
    // Rejects an empty parse and trailing text: "45000" gives 45000, "45x" gives none.
    if (end == text->c_str() || *end != '\0') return std::nullopt;
    return value;
}

std::optional<ThermalState> tripLevel(const std::string& type) {
    if (type == "critical" || type == "hot") return ThermalState::critical;
    if (type == "passive") return ThermalState::serious;
    if (type == "active") return ThermalState::fair;
    return std::nullopt;
}

}  // namespace

ThermalZones::ThermalZones(std::filesystem::path root) : root_(std::move(root)) {
    std::error_code error;
    // On error the iterator is empty, so a missing root just means no zones.
    for (const auto& entry : std::filesystem::directory_iterator(root_, error))
        if (entry.path().filename().string().rfind("thermal_zone", 0) == 0) hasZones_ = true;
}

ThermalState ThermalZones::read() {
    ThermalState worst = ThermalState::nominal;
    // Rebuilt on each read, so a trip no longer reached, or a zone that disappeared, drops out of
    // engaged_.
    std::set<std::string> engaged;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
        const std::string zone = entry.path().filename().string();
        if (zone.rfind("thermal_zone", 0) != 0) continue;
        // Kernels without a mode file have every zone enabled.
        if (const auto mode = firstLine(entry.path() / "mode"); mode && *mode != "enabled") continue;
        const auto temperature = number(entry.path() / "temp");
        if (!temperature) continue;
        // Trip indices are tried from 0 upward; the first one without a type file ends this zone's
        // trips.
        for (int trip = 0;; ++trip) {
            const std::string prefix = "trip_point_" + std::to_string(trip) + "_";
            const auto type = firstLine(entry.path() / (prefix + "type"));
            if (!type) break;
            const auto level = tripLevel(*type);
            const auto limit = number(entry.path() / (prefix + "temp"));
            // A trip of unknown type, without a readable limit, or at or below 0 is skipped
            // without ending the loop.
            if (!level || !limit || *limit <= 0) continue;
            // A negative or missing hysteresis counts as 0.
            const long long hysteresis = std::max(0LL, number(entry.path() / (prefix + "hyst")).value_or(0));
            const std::string key = zone + "/" + std::to_string(trip);
            // Limit 90000 with hysteresis 2000: 91000 reaches the trip, 89000 keeps it since it is
            // at least 88000, and 87000 leaves it.
            const bool reached = *temperature >= *limit ||
                                 (engaged_.count(key) != 0 && *temperature >= *limit - hysteresis);
            if (!reached) continue;
            engaged.insert(key);
            // Relies on the enum's order, nominal < fair < serious < critical.
            worst = std::max(worst, *level);
        }
    }
    engaged_ = std::move(engaged);
    return worst;
}

namespace {

std::filesystem::path thermalRoot() {
    const char* root = std::getenv("ZORVIK_THERMAL_ROOT");
    // An empty variable counts as unset.
    return root && *root ? std::filesystem::path(root) : std::filesystem::path("/sys/class/thermal");
}

}  // namespace

ThermalSource::ThermalSource() : ThermalSource(thermalRoot()) {}

ThermalSource::ThermalSource(std::filesystem::path root) : zones_(std::move(root)) {
    // The first read comes before any timer, so the status is set even when there are no zones.
    reread();
    wake_ = NotificationCenter::defaultCenter().addObserver(SystemNotification::didWake,
                                                           [this](const Notification&) { reread(); });
    if (!zones_.hasZones()) return;
    // Coarse: heat changes over tens of seconds, and sharing a wake-up with other timers costs less.
    timer_ = MainQueue::shared().scheduleRepeating(15, 5, [this] { reread(); });
}

ThermalSource::~ThermalSource() {
    // timer_ stays 0 when nothing was scheduled, so only a real timer is cancelled.
    if (timer_) MainQueue::shared().cancelTimer(timer_);
}

void ThermalSource::reread() { SystemStatus::current().setThermalState(zones_.read()); }

}  // namespace zorvik
