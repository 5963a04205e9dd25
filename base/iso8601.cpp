/*
 * Converts system_clock times to and from UTC ISO 8601 text and to and from seconds counted from a
 * fixed reference date. The parser checks each field at a fixed offset, then reads an optional
 * fraction and a zone suffix, and refuses anything left over.
 */
#include "base/iso8601.h"

#include <cstdio>

namespace zorvik {

using namespace std::chrono;

namespace {

constexpr std::int64_t kReferenceDateUnix = 978307200;  // 2001-01-01T00:00:00Z

bool digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
    // This fails when the field would run past the end, so the callers need no bounds check of
    // their own.
    if (pos + count > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::string iso8601UTC(SystemTime time) {
    const auto secs = floor<seconds>(time);
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    // hh_mm_ss splits the seconds left since midnight into hours, minutes and seconds.
    const hh_mm_ss hms{secs - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return text;
}

std::optional<SystemTime> parseISO8601(std::string_view s) {
    int y, mo, d, h, mi, se;
    // The length check guarantees at least one character after the seconds, where the zone must
    // start.
    if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' ||
        !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
        return std::nullopt;
    std::size_t pos = 19;
    nanoseconds fraction{0};
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        std::int64_t scale = 100000000, value = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // The first digit is worth 10^8 nanoseconds, so ".5" gives 500000000; digits after the
            // ninth reach a scale of 0 and are dropped.
            if (scale > 0) value += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        // A dot with no digits after it is refused.
        if (pos == start) return std::nullopt;
        fraction = nanoseconds(value);
    }
    int offsetMinutes = 0;
    if (pos < s.size() && s[pos] == 'Z') {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int oh, om;
        // After two hour digits the colon must exist, and the two minute digits must follow it.
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
            !digits(s, pos + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // "+02:00" gives 120, which is subtracted below: 10:00+02:00 becomes 08:00 UTC.
        offsetMinutes = (s[pos] == '-' ? -1 : 1) * (oh * 60 + om);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ymd.ok() refuses impossible dates such as 02-30; the time fields are range-checked
    // separately.
    if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
    // The clock counts nanoseconds in 64 bits (about 1678 to 2261); later or earlier dates would
    // wrap around into the wrong century, so they are refused instead.
    if (y < 1678 || y > 2261) return std::nullopt;
    const auto t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{se} - minutes{offsetMinutes};
    return time_point_cast<system_clock::duration>(t + fraction);
}

double referenceDateSeconds(SystemTime time) {
    // This counts in double seconds, then moves the origin from the Unix epoch to the reference
    // date.
    return duration<double>(time.time_since_epoch()).count() - static_cast<double>(kReferenceDateUnix);
}

SystemTime fromReferenceDateSeconds(double secondsSinceReference) {
    return SystemTime{duration_cast<system_clock::duration>(
        duration<double>(secondsSinceReference + static_cast<double>(kReferenceDateUnix)))};
}

}  // namespace zorvik
