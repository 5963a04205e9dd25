/*
 * Builds the event for one CrashReport. crashEventFromReport picks the exception's type and text
 * from the report's kind, its C++ exception type or its signal, in that order. It symbolises the
 * interrupted PC and the recorded return addresses through one CrashSymbolizer. Every image that
 * symbolizer opened becomes a debug image, and recorded breadcrumbs are copied with their theme as
 * data.
 */
#include "support/crash_event_builder.h"

#include <signal.h>

#include <algorithm>

#include "base/uuid.h"
#include "support/crash_symbolizer.h"

namespace zorvik {

namespace {

// Removes every dash and lower-cases the UUID text, which gives the dashless lower-case form that
// eventID holds.
std::string newEventID() {
    std::string id = makeUUIDString();
    std::erase(id, '-');
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return id;
}

// The flag is false only for the interrupted PC; every address from the report's frame list is
// passed as a return address.
CrashFrame frameAt(const CrashSymbolizer& symbolizer, std::uint64_t address, bool returnAddress) {
    CrashSymbol symbol = symbolizer.symbolize(address, returnAddress);
    CrashFrame frame;
    frame.instructionAddress = address;
    frame.function = std::move(symbol.function);
    frame.fileName = std::move(symbol.fileName);
    frame.lineNumber = symbol.lineNumber;
    frame.package = std::move(symbol.package);
    return frame;
}

}  // namespace

std::string signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    // Signals outside the six named cases fall through here, so 10 gives "signal 10".
    default: return "signal " + std::to_string(signal);
    }
}

CrashEvent crashEventFromReport(const CrashReport& report, const CrashEventRelease& release) {
    CrashEvent event;
    event.eventID = newEventID();
    event.timestamp = static_cast<double>(report.time);
    event.release = release.release;
    event.environment = release.environment;
    event.distribution = release.distribution;

    CrashException exception;
    // A hang wins over everything else, and hangs get level "error" and appHangExceptionType,
    // which the filter matches. Otherwise a recorded C++ exception type wins over the signal.
    if (report.kind == CrashReport::Kind::hang) {
        event.level = "error";
        exception.type = appHangExceptionType;
        exception.value = "The main thread did not answer";
    } else if (!report.exceptionType.empty()) {
        exception.type = demangledName(report.exceptionType);
        exception.value = "Uncaught exception";
    } else {
        exception.type = signalName(report.signal);
        // For example, SIGSEGV with code 1 gives "Fatal signal SIGSEGV (code 1)".
        exception.value = "Fatal signal " + exception.type + " (code " + std::to_string(report.code) + ")";
    }

    std::vector<std::uint64_t> addresses = report.frames;
    // The symbolizer is given every address, the PC included, so the images it opens cover all
    // frames built below; the PC goes first, as its frame does.
    if (report.pc) addresses.insert(addresses.begin(), *report.pc);
    const CrashSymbolizer symbolizer(report.images, addresses);
    CrashStacktrace stacktrace;
    if (report.pc) stacktrace.frames.push_back(frameAt(symbolizer, *report.pc, false));
    for (std::uint64_t address : report.frames) stacktrace.frames.push_back(frameAt(symbolizer, address, true));
    exception.stacktrace = std::move(stacktrace);
    event.exceptions.push_back(std::move(exception));

    for (const CrashSymbolizedImage& opened : symbolizer.images()) {
        CrashDebugImage image;
        image.name = opened.image->path;
        image.codeFile = opened.image->path;
        image.codeID = opened.image->buildID;
        image.imageAddress = opened.loadBias;
        // Size is measured from the load bias to the image's end address.
        image.imageSize = opened.image->end - opened.loadBias;
        event.debugImages.push_back(std::move(image));
    }

    for (const CrashReportBreadcrumb& recorded : report.breadcrumbs) {
        CrashBreadcrumb crumb;
        crumb.category = recorded.category;
        crumb.message = recorded.message;
        // Only a non-empty theme becomes data; otherwise data stays unset and is not serialised.
        if (!recorded.theme.empty()) crumb.data = nlohmann::json{{"theme", recorded.theme}};
        event.breadcrumbs.push_back(std::move(crumb));
    }
    return event;
}

}  // namespace zorvik
