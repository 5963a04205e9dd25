#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

using SystemTime = std::chrono::system_clock::time_point;

// "2026-12-14T08:57:39Z": whole seconds, UTC.
std::string iso8601UTC(SystemTime time);

// Reads "YYYY-MM-DDTHH:MM:SS" with an optional fraction, followed by "Z" or a "+HH:MM"/"-HH:MM"
// offset. Anything else, an impossible date, or a year outside 1678...2261 (beyond what the
// system clock can hold) gives nothing.
std::optional<SystemTime> parseISO8601(std::string_view text);

// Seconds since 2001-01-01T00:00:00Z, the reference date of stored timestamps.
double referenceDateSeconds(SystemTime time);
SystemTime fromReferenceDateSeconds(double seconds);

}  // namespace zorvik
