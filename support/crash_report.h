#pragma once

// A crash report as the crash handler leaves it on disk, one record per line:
//
//   zorvik-crash 1
//   kind crash|hang
//   signal <number> <si_code>
//   exception <mangled C++ type name>        (only for an uncaught exception)
//   time <seconds since 1970>
//   pc <hex>                                 (the instruction that faulted or was interrupted)
//   frame <hex>                              (return addresses, innermost first)
//   crumb <category>\t<message>\t<theme>
//   image <start> <end> <file offset> <build ID hex or -> <path>   (executable mappings)
//   end
//
// Only addresses and the program's own breadcrumbs are recorded: no memory, no registers, no
// arguments, environment or paths other than those of the mapped executable files. Turning a
// report into an event (crash_event_builder.h) happens at the next start, outside the handler.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

struct CrashReportImage {
    std::uint64_t start = 0, end = 0, offset = 0;
    std::string buildID;  // lower-case hex; empty when the handler found none
    std::string path;
};

struct CrashReportBreadcrumb {
    std::string category, message, theme;  // theme empty: none
};

struct CrashReport {
    enum class Kind { crash, hang };
    Kind kind = Kind::crash;
    int signal = 0;
    int code = 0;
    std::string exceptionType;  // mangled, as the C++ runtime names it; empty: none
    std::int64_t time = 0;
    std::optional<std::uint64_t> pc;
    std::vector<std::uint64_t> frames;
    std::vector<CrashReportBreadcrumb> breadcrumbs;
    std::vector<CrashReportImage> images;
    bool complete = false;  // the closing "end" line was written
};

inline constexpr std::string_view crashReportMagic = "zorvik-crash 1";

// None when the text is empty or is not a report (wrong first line, no signal and no hang).
// A report cut short (the process died while writing) keeps what was written.
std::optional<CrashReport> parseCrashReport(std::string_view text);

}  // namespace zorvik
