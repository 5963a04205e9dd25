/*
 * Keeps per-day usage totals keyed by the UTC date text, plus the set of keys not yet
 * acknowledged. recordUsage splits an interval at UTC midnights and passes each piece to
 * recordDay. recordDay trims the window, adds capped seconds and marks the day pending.
 * pendingDays and acknowledgeDays form the upload handshake: a day is unmarked only if it has not
 * changed since it was handed out. The JSON functions write the whole ledger and read it back,
 * with JSONRecord checking each member's type.
 */
#include "support/usage_ledger.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "base/json.h"
#include "distribution/json_record.h"
#include "distribution/theme_id.h"

namespace zorvik {

namespace {

// Indexed by the UsageEvent value, so a name's position is the enumerator it stands for, in both
// directions.
constexpr std::string_view kEventNames[] = {"themeApply", "download", "removal", "failure", "galleryOpen"};

double epochSeconds(SystemTime time) { return std::chrono::duration<double>(time.time_since_epoch()).count(); }

SystemTime fromEpochSeconds(double seconds) {
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(seconds)));
}

// operator[] starts a missing key at zero, and the total stops at one day: 86390 plus 30 gives
// 86400.
void addCapped(std::map<std::string, double>& map, const std::string& key, double seconds) {
    auto& value = map[key];
    value = std::min(seconds + value, AppActivityLedger::kMaxSeconds);
}

template <typename Value, typename Read>
std::map<std::string, Value> readMap(const JSONRecord& record, std::string_view key, Read read) {
    // Throws when the member is not an object; otherwise it reads each entry with `read` into a
    // map.
    return record.record(key, [&](const nlohmann::json& value, const std::string& path) {
        if (!value.is_object()) throw JSONDecodeError(path + ": expected an object");
        std::map<std::string, Value> out;
        // Each entry is read as the member of a one-entry record, so its type is checked alike.
        for (const auto& [entryKey, entry] : value.items()) {
            const nlohmann::json single = {{entryKey, entry}};
            out.emplace(entryKey, read(JSONRecord(single, path), entryKey));
        }
        return out;
    });
}

}  // namespace

// Indexes the table without a range check.
std::string_view usageEventName(UsageEvent event) { return kEventNames[static_cast<int>(event)]; }

std::optional<UsageEvent> usageEventNamed(std::string_view name) {
    for (int i = 0; i < 5; ++i)
        if (kEventNames[i] == name) return static_cast<UsageEvent>(i);
    return std::nullopt;
}

// Flooring to whole days of system time gives the UTC date: 30 s after midnight on the second day
// of the epoch gives "1970-01-02".
std::string AppActivityLedger::dayKey(SystemTime moment) {
    const std::chrono::year_month_day date(std::chrono::floor<std::chrono::days>(moment));
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

void AppActivityLedger::recordUsage(SystemTime now, const std::set<std::string>& themes, const std::string& preset,
                                    const std::optional<std::string>& pause, std::int64_t displayCount,
                                    const std::string& sizeClass, double seconds) {
    if (!(seconds >= 0 && seconds <= kMaxStep)) return;  // NaN fails both tests
    const double end = epochSeconds(now);
    double start = end - seconds;
    // With now at 00:00:20 UTC and 50 seconds, the first piece is 30 s on the previous day
    // (23:59:30 up to midnight), and the second is 20 s on the new day.
    while (start < end) {
        // This is the next UTC midnight strictly after start.
        const double boundary = (std::floor(start / 86400) + 1) * 86400;
        const double pieceEnd = std::min(boundary, end);
        recordDay(fromEpochSeconds(start), themes, preset, pause, displayCount, sizeClass, pieceEnd - start,
                  std::nullopt);
        start = pieceEnd;
    }
}

void AppActivityLedger::recordDay(SystemTime moment, const std::set<std::string>& themes, const std::string& preset,
                                  const std::optional<std::string>& pause, std::int64_t displayCount,
                                  const std::string& sizeClass, double seconds, std::optional<UsageEvent> event) {
    const std::string key = dayKey(moment);
    // The oldest key kept is 13 days before this record's key, so 14 days stay. The keys are
    // fixed-width dates, so comparing them as text compares them as dates.
    const std::string cutoff = dayKey(moment - std::chrono::seconds(86400 * (kKeptDays - 1)));
    // The window trims old days. A day later than this record's (the clock was set back) stays
    // while its counts are unsent and goes at the first record after its acknowledgement.
    std::erase_if(days, [&](const auto& entry) {
        const auto& k = entry.first;
        return k < cutoff || (k > key && !pending.contains(k));
    });
    // Pending marks of trimmed days are dropped, so every pending key names a stored day.
    std::erase_if(pending, [&](const std::string& k) { return !days.contains(k); });

    // A new day gets its key here; an existing day keeps its totals.
    auto [found, created] = days.try_emplace(key);
    ActivityDay& day = found->second;
    if (created) day.day = key;
    // The newest record sets the display count (0 to 16) and the size class for the whole day.
    day.displayCount = std::clamp<std::int64_t>(displayCount, 0, 16);
    day.displaySizeClass = sizeClass;
    // Clamped here as well, because recordDay can be called directly with any value.
    const double s = seconds >= 0 ? std::min(seconds, kMaxStep) : 0;
    if (event) ++day.events[std::string(usageEventName(*event))];
    // Paused time goes only to the pause reason, never to the themes or the preset.
    if (pause) {
        addCapped(day.pauseSeconds, *pause, s);
    } else {
        for (const auto& theme : themes) {
            // IDs that fail isValidThemeID are not counted. Once the day holds kMaxThemesPerDay
            // themes, nothing more is added.
            if (!isValidThemeID(theme) || day.themeSeconds.size() >= kMaxThemesPerDay) continue;
            addCapped(day.themeSeconds, theme, s);
        }
        addCapped(day.presets, preset, s);
    }
    // Each record marks the day pending again, so time added after an acknowledgement is sent
    // again.
    pending.insert(key);
}

std::vector<ActivityDay> AppActivityLedger::pendingDays() const {
    std::vector<ActivityDay> out;
    for (const auto& key : pending)  // a std::set: ascending as text, which is by date
        if (const auto found = days.find(key); found != days.end()) out.push_back(found->second);
    return out;
}

void AppActivityLedger::acknowledgeDays(const std::vector<ActivityDay>& uploaded) {
    for (const auto& day : uploaded)
        if (const auto found = days.find(day.day); found != days.end() && found->second == day) pending.erase(day.day);
}

nlohmann::json toJSON(const ActivityDay& day) {
    return {{"day", day.day},
            {"themeSeconds", day.themeSeconds},
            {"events", day.events},
            {"presets", day.presets},
            {"pauseSeconds", day.pauseSeconds},
            {"displayCount", day.displayCount},
            {"displaySizeClass", day.displaySizeClass}};
}

ActivityDay activityDayFromJSON(const nlohmann::json& value, const std::string& path) {
    const JSONRecord record(value, path);
    const auto number = [](const JSONRecord& entry, const std::string& key) { return entry.number(key); };
    ActivityDay day;
    day.day = record.string("day");
    day.themeSeconds = readMap<double>(record, "themeSeconds", number);
    day.events = readMap<std::int64_t>(record, "events",
                                       [](const JSONRecord& entry, const std::string& key) { return entry.integer(key); });
    day.presets = readMap<double>(record, "presets", number);
    day.pauseSeconds = readMap<double>(record, "pauseSeconds", number);
    day.displayCount = record.integer("displayCount");
    day.displaySizeClass = record.string("displaySizeClass");
    return day;
}

nlohmann::json toJSON(const AppActivityLedger& ledger) {
    nlohmann::json days = nlohmann::json::object();
    for (const auto& [key, day] : ledger.days) days[key] = toJSON(day);
    // The pending set becomes a JSON array, in ascending key order.
    return {{"days", std::move(days)}, {"pending", ledger.pending}};
}

AppActivityLedger activityLedgerFromJSON(const nlohmann::json& value) {
    const JSONRecord record(value);
    AppActivityLedger ledger;
    // Entry paths are built as "<path>.<key>", so a decode error names the day it came from.
    ledger.days = record.record("days", [](const nlohmann::json& days, const std::string& path) {
        if (!days.is_object()) throw JSONDecodeError(path + ": expected an object");
        std::map<std::string, ActivityDay> out;
        for (const auto& [key, day] : days.items()) out.emplace(key, activityDayFromJSON(day, path + "." + key));
        return out;
    });
    // Pending keys are not checked against days here; pendingDays skips any that have no entry.
    ledger.pending = record.record("pending", [](const nlohmann::json& keys, const std::string& path) {
        if (!keys.is_array()) throw JSONDecodeError(path + ": expected an array of strings");
        std::set<std::string> out;
        for (const auto& key : keys) {
            if (!key.is_string()) throw JSONDecodeError(path + ": expected an array of strings");
            out.insert(key.get<std::string>());
        }
        return out;
    });
    return ledger;
}

}  // namespace zorvik
