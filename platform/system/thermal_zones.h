#pragma once

// Heat, from the kernel's thermal zones (/sys/class/thermal/thermal_zone*): every enabled zone's
// temperature against its trip points. The worst zone decides: at or above a "hot" or
// "critical" trip the state is critical, above a "passive" trip (the kernel starts throttling)
// serious, above an "active" trip (fans) fair, else nominal. A trip once reached is left only
// when the temperature falls below the trip minus its hysteresis, so a zone hovering at a trip
// does not flap. Zones that are disabled or unreadable and trips at or below 0 count for nothing;
// without zones the state stays nominal.

#include <filesystem>
#include <set>
#include <string>

#include "base/dispatch.h"
#include "base/notification_center.h"
#include "platform/system/system_status.h"

namespace zorvik {

class ThermalZones {
public:
    explicit ThermalZones(std::filesystem::path root = "/sys/class/thermal");
    // Whether the root held any thermal zone when this was made.
    bool hasZones() const { return hasZones_; }
    // Reads every zone now.
    ThermalState read();

private:
    std::filesystem::path root_;
    bool hasZones_ = false;
    std::set<std::string> engaged_;  // "<zone>/<trip>" of the trips reached and not yet left
};

// Keeps SystemStatus's thermal state: read at once, then on a coarse 15-s timer (only when there
// are zones; the kernel sends no event a process can wait on), and whenever reread() is asked
// for (after a wake). The root is ZORVIK_THERMAL_ROOT when set. Main thread only.
class ThermalSource {
public:
    ThermalSource();
    explicit ThermalSource(std::filesystem::path root);
    ~ThermalSource();
    ThermalSource(const ThermalSource&) = delete;
    ThermalSource& operator=(const ThermalSource&) = delete;

    void reread();
    bool polling() const { return timer_ != 0; }

private:
    ThermalZones zones_;
    MainQueue::TimerID timer_ = 0;
    NotificationCenter::Token wake_;
};

}  // namespace zorvik
