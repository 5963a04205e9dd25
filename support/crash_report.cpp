/*
 * Parses the line-oriented report text back into a CrashReport. The first line must equal the
 * magic. Each later line is split into a key and the rest, and readLine fills the matching field.
 * Unknown keys and malformed values are skipped instead of failing the parse, so a report cut
 * short keeps everything before the cut. A result exists only when some line set a cause: a hang
 * kind or a parsable signal.
 */
#include "support/crash_report.h"

#include <charconv>

namespace zorvik {

namespace {

// Splits off the text up to the next separator (or the end).
std::string_view takeField(std::string_view& rest, char separator = ' ') {
    // With no separator left, the whole rest becomes the field and rest becomes empty, which ends
    // the caller's loop. For example, "11 1" yields "11" and leaves "1".
    const auto at = rest.find(separator);
    const std::string_view field = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    return field;
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text, int base = 10) {
    // Hex values must carry a 0x prefix: "0x1f" parses to 31, while "1f" is rejected.
    if (base == 16) {
        if (!text.starts_with("0x")) return std::nullopt;
        text.remove_prefix(2);
    }
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Rejects trailing text such as "12abc" as well as empty input, so a partial number never
    // counts as a value.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

void readLine(CrashReport& report, std::string_view key, std::string_view rest, bool& sawCause) {
    if (key == "kind") {
        report.kind = rest == "hang" ? CrashReport::Kind::hang : CrashReport::Kind::crash;
        // A hang counts as a cause by itself, even without a signal line.
        if (report.kind == CrashReport::Kind::hang) sawCause = true;
    } else if (key == "signal") {
        const auto signal = parseNumber<int>(takeField(rest));
        const auto code = parseNumber<int>(takeField(rest));
        if (signal) {
            report.signal = *signal;
            // A missing or bad code becomes 0, and the signal still counts as the cause.
            report.code = code.value_or(0);
            sawCause = true;
        }
    } else if (key == "exception") {
        report.exceptionType = std::string(rest);
    } else if (key == "time") {
        report.time = parseNumber<std::int64_t>(rest).value_or(0);
    } else if (key == "pc") {
        report.pc = parseNumber<std::uint64_t>(rest, 16);
    } else if (key == "frame") {
        // Unparsable frames are dropped; the rest keep their order, innermost first.
        if (const auto address = parseNumber<std::uint64_t>(rest, 16)) report.frames.push_back(*address);
    } else if (key == "crumb") {
        CrashReportBreadcrumb crumb;
        // Fields are split on tabs, and any missing field ends up as an empty string.
        crumb.category = std::string(takeField(rest, '\t'));
        crumb.message = std::string(takeField(rest, '\t'));
        crumb.theme = std::string(rest);
        report.breadcrumbs.push_back(std::move(crumb));
    } else if (key == "image") {
        CrashReportImage image;
        const auto start = parseNumber<std::uint64_t>(takeField(rest), 16);
        const auto end = parseNumber<std::uint64_t>(takeField(rest), 16);
        const auto offset = parseNumber<std::uint64_t>(takeField(rest), 16);
        const std::string_view buildID = takeField(rest);
        // An image is kept only when all three hex numbers parse and the path is absolute. The
        // path is everything after the build ID, so it may contain spaces: "image 0x1000 0x2000
        // 0x0 - /a b.so" gives the path "/a b.so".
        if (!start || !end || !offset || rest.empty() || rest[0] != '/') return;
        image.start = *start;
        image.end = *end;
        image.offset = *offset;
        if (buildID != "-") image.buildID = std::string(buildID);
        image.path = std::string(rest);
        report.images.push_back(std::move(image));
    } else if (key == "end") {
        report.complete = true;
    }
}

}  // namespace

std::optional<CrashReport> parseCrashReport(std::string_view text) {
    std::string_view first = takeField(text, '\n');
    // Empty text gives an empty first field, which fails this check too.
    if (first != crashReportMagic) return std::nullopt;
    CrashReport report;
    bool sawCause = false;
    while (!text.empty()) {
        std::string_view line = takeField(text, '\n');
        const std::string_view key = takeField(line);
        readLine(report, key, line, sawCause);
    }
    if (!sawCause) return std::nullopt;
    return report;
}

}  // namespace zorvik
