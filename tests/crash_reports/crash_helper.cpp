// A program that starts the support services (and with them the crash-report client) and then
// misbehaves on request, for the crash report tests. Usage:
//   crash_helper <data folder> <mode> [--endpoint URL|--no-endpoint] [--ca FILE]
//                [--crash-reports on|off] [--menu]
// modes: run (start, send what earlier runs left, stop); null, abort, overflow, exception and
// thread (a null write on another thread), each a crash after the breadcrumbs; hang (block the
// main queue 6 s); toggle (crash reports off and on again, then a null write). The services'
// log ring is written to <data folder>/ring.txt.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/dispatch.h"
#include "base/notification_center.h"
#include "base/user_defaults.h"
#include "support/crash_event_filter.h"
#include "support/crash_reporter.h"
#include "support/support_services.h"

namespace {

volatile int recursionSink = 0;

}  // namespace

// Not static and never inlined: the tests look for these names in the reported frames.
__attribute__((noinline)) int overflowStack(int depth) {
    if (depth < 0) return 0;  // never: keeps the compiler from calling the recursion endless
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    const int below = overflowStack(depth + 1);
    return pad[0] + below + recursionSink;
}

// The sanitizers would report the write themselves instead of letting it fault.
__attribute__((noinline, no_sanitize("undefined", "address"))) void writeThroughNull() {
    volatile int* volatile target = nullptr;
    *target = 1;
}

__attribute__((noinline)) void crashHere(const std::string& kind) {
    if (kind == "null" || kind == "toggle") {
        writeThroughNull();
        asm volatile("" ::: "memory");  // not a tail call: crashHere stays on the stack
    } else if (kind == "abort") {
        std::abort();
    } else if (kind == "overflow") {
        recursionSink = overflowStack(0);
    } else if (kind == "exception") {
        const char* home = std::getenv("HOME");
        throw std::runtime_error(std::string("could not read ") + (home ? home : "") + "/settings");
    }
}

__attribute__((noinline)) void blockMainQueue() { std::this_thread::sleep_for(std::chrono::seconds(6)); }

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::filesystem::path data = argv[1];
    const std::string mode = argv[2];
    std::optional<std::string> endpoint;
    std::string caFile, crashReports;
    bool menu = false;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--endpoint" && i + 1 < argc) endpoint = argv[++i];
        else if (arg == "--ca" && i + 1 < argc) caFile = argv[++i];
        else if (arg == "--crash-reports" && i + 1 < argc) crashReports = argv[++i];
        else if (arg == "--menu") menu = true;
    }
    zorvik::MainQueue::shared().adoptCurrentThread();

    zorvik::UserDefaults defaults(data / "defaults.json");
    if (!crashReports.empty()) defaults.set(zorvik::SupportServices::crashReportsKey, crashReports == "on");
    nlohmann::json properties = {{"CFBundleShortVersionString", "1.2.3"}, {"CFBundleVersion", "45"}};
    if (endpoint) properties["ZorvikCrashReporterDSN"] = *endpoint;
    zorvik::SupportServices::Environment environment;
    environment.root = data / "zorvik" / "Support";
    environment.properties = zorvik::ApplicationProperties(properties);
    environment.defaults = &defaults;
    environment.session.caFile = caFile;
    auto services = zorvik::SupportServices::make(environment);
    services->start({});
    auto* client = dynamic_cast<zorvik::CrashReporter*>(services->crashReportClient().get());

    services->breadcrumb("theme", "apply", std::string("living_seaside"));
    services->breadcrumb("theme", "apply", std::string("Not-A-Theme"));
    services->breadcrumb("ui", "clicked", std::nullopt);
    if (mode == "toggle") {
        defaults.set(zorvik::SupportServices::crashReportsKey, false);
        services->applyPreferences();
        services->breadcrumb("display", "changed", std::nullopt);
        defaults.set(zorvik::SupportServices::crashReportsKey, true);
        services->applyPreferences();
        services->breadcrumb("catalog", "refreshed", std::nullopt);
    }
    {
        std::ofstream ring(data / "ring.txt");
        for (const auto& line : services->logs()) ring << line << '\n';
    }
    defaults.flush();

    // Waits for the client's sending thread while the main queue keeps answering the watchdog,
    // as the application's event loop would.
    const auto waitForSending = [client] {
        std::atomic<bool> idle{false};
        std::thread waiter([&] {
            if (client) client->waitUntilIdle();
            idle = true;
            zorvik::dispatchMain([] {});  // wakes the loop to look at `idle`
        });
        zorvik::MainQueue::shared().runUntil([&] { return idle.load(); }, 120);
        waiter.join();
    };
    if (mode == "run") {
        waitForSending();
    } else if (mode == "hang") {
        waitForSending();
        if (menu) zorvik::NotificationCenter::defaultCenter().post(std::string(zorvik::menuDidBeginTrackingNotification));
        zorvik::dispatchMain([] { blockMainQueue(); });
        zorvik::MainQueue::shared().runUntil([] { return false; }, 8);
        waitForSending();
    } else if (mode == "thread") {
        std::thread([] { crashHere("null"); }).join();
    } else {
        crashHere(mode);
    }
    services.reset();
    return 0;
}
