#pragma once

// The crash-report client's event: what is sent for one crash or hang, and what the before-send
// filter (crash_event_filter.h) reads and edits. The members the filter clears exist so it can
// clear them; the client itself never fills them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvik {

struct CrashFrame {
    std::optional<std::string> function;
    std::optional<std::string> fileName;
    std::optional<std::string> package;  // the executable image's path
    std::uint64_t instructionAddress = 0;
    std::optional<int> lineNumber;
    std::optional<nlohmann::json> variables;
    std::optional<std::string> contextLine;
    std::optional<std::vector<std::string>> preContext, postContext;
};

struct CrashStacktrace {
    std::vector<CrashFrame> frames;  // innermost first
};

struct CrashThread {
    std::optional<CrashStacktrace> stacktrace;
    std::optional<std::string> name;
};

struct CrashException {
    std::string type;
    std::string value;
    std::optional<CrashStacktrace> stacktrace;
};

struct CrashDebugImage {
    std::optional<std::string> name;
    std::optional<std::string> codeFile;
    std::string codeID;  // the GNU build ID in hex
    std::uint64_t imageAddress = 0, imageSize = 0;
};

struct CrashBreadcrumb {
    std::string category;
    std::optional<std::string> message;
    std::optional<nlohmann::json> data;
};

struct CrashEvent {
    std::string eventID;  // 32 lower-case hex digits
    double timestamp = 0;  // seconds since 1970
    std::string level = "fatal";
    std::string release, environment, distribution;

    std::vector<CrashThread> threads;
    std::vector<CrashException> exceptions;
    std::optional<CrashStacktrace> stacktrace;
    std::vector<CrashDebugImage> debugImages;
    std::vector<CrashBreadcrumb> breadcrumbs;

    std::optional<nlohmann::json> user, request, extra, contexts;
    std::optional<std::string> serverName, message, error, transaction, logger;
    std::map<std::string, std::string> tags;
};

// The body that is sent: absent members are left out.
nlohmann::json crashEventJSON(const CrashEvent& event);

}  // namespace zorvik
