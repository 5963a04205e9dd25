#pragma once

// The anonymous per-day usage record: how long each theme played, under which motion preset,
// how long playback was paused and why, how many displays were attached and which events
// happened, for the last 14 UTC days, with the days not yet accepted by the support server.
// Plain values: no input or output, nothing fails; the owner keeps it on the main thread.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/iso8601.h"
#include "distribution/activity_sink.h"

namespace zorvik {

// The event's stored name ("themeApply", …) and back; other text is no event.
std::string_view usageEventName(UsageEvent event);
std::optional<UsageEvent> usageEventNamed(std::string_view name);

struct ActivityDay {
    std::string day;  // "yyyy-MM-dd", UTC
    std::map<std::string, double> themeSeconds;
    std::map<std::string, std::int64_t> events;
    std::map<std::string, double> presets;
    std::map<std::string, double> pauseSeconds;
    std::int64_t displayCount = 0;
    std::string displaySizeClass = "unknown";

    // Exact comparison, floating values included: an acknowledgement must match to the bit.
    friend bool operator==(const ActivityDay&, const ActivityDay&) = default;
};

nlohmann::json toJSON(const ActivityDay& day);
// Throws JSONDecodeError on a missing member or a value of another JSON type.
ActivityDay activityDayFromJSON(const nlohmann::json& value, const std::string& path = {});

class AppActivityLedger {
public:
    static constexpr double kMaxSeconds = 86400;
    static constexpr double kMaxStep = 60;
    static constexpr std::size_t kMaxThemesPerDay = 1000;
    static constexpr int kKeptDays = 14;

    // The UTC calendar day of a moment as "yyyy-MM-dd".
    static std::string dayKey(SystemTime moment);

    // An interval of `seconds` (0...60, else ignored entirely) ending at `now`, split at UTC
    // midnights; records no event.
    void recordUsage(SystemTime now, const std::set<std::string>& themes, const std::string& preset,
                     const std::optional<std::string>& pause, std::int64_t displayCount,
                     const std::string& sizeClass, double seconds);
    // One piece of time (clamped to 0...60) and optionally one event on the day of `moment`.
    void recordDay(SystemTime moment, const std::set<std::string>& themes, const std::string& preset,
                   const std::optional<std::string>& pause, std::int64_t displayCount,
                   const std::string& sizeClass, double seconds, std::optional<UsageEvent> event);
    // Pending days that have an entry, oldest first.
    std::vector<ActivityDay> pendingDays() const;
    // Clears the pending mark of each uploaded day whose stored copy still equals it.
    void acknowledgeDays(const std::vector<ActivityDay>& uploaded);

    std::map<std::string, ActivityDay> days;
    std::set<std::string> pending;

    friend bool operator==(const AppActivityLedger&, const AppActivityLedger&) = default;
};

// The "activity.json" form: {"days": {key: day}, "pending": [keys]}.
nlohmann::json toJSON(const AppActivityLedger& ledger);
// Throws JSONDecodeError when any member is missing or of another type.
AppActivityLedger activityLedgerFromJSON(const nlohmann::json& value);

}  // namespace zorvik
