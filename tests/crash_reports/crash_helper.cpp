// A program that starts the crash-report client and then misbehaves on request, for the crash
// report tests. Usage:
//   crash_helper <folder> <mode> [--bodies FILE --status N] [--endpoint URL --ca FILE] [--menu]
// modes: run (start, send what earlier runs left, stop), null, abort, overflow, exception, hang.
// Breadcrumbs of allowed and disallowed kinds are added before any misbehaviour.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/base/dispatch.h"
#include "core/base/notification_center.h"
#include "support/crash_event_filter.h"
#include "support/crash_reporter.h"

namespace {

// Appends every body to a file, one per line, and answers with a fixed status.
class FileTransport : public zorvik::CrashTransport {
public:
    FileTransport(std::string path, int status) : path_(std::move(path)), status_(status) {}
    int post(const std::string& body) override {
        std::ofstream(path_, std::ios::app) << body << '\n';
        return status_;
    }
    void cancel() override {}

private:
    std::string path_;
    int status_;
};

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

__attribute__((noinline)) void crashHere(const std::string& kind) {
    if (kind == "null") {
        volatile int* volatile target = nullptr;
        *target = 1;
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
    const std::string folder = argv[1], mode = argv[2];
    std::string bodies, endpoint = "https://127.0.0.1:9/crash", caFile;
    int status = 200;
    bool menu = false;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--bodies" && i + 1 < argc) bodies = argv[++i];
        else if (arg == "--status" && i + 1 < argc) status = std::atoi(argv[++i]);
        else if (arg == "--endpoint" && i + 1 < argc) endpoint = argv[++i];
        else if (arg == "--ca" && i + 1 < argc) caFile = argv[++i];
        else if (arg == "--menu") menu = true;
    }
    zorvik::MainQueue::shared().adoptCurrentThread();

    zorvik::CrashReporterEnvironment environment;
    environment.folder = folder;
    environment.makeTransport = [&](const std::string&) -> std::unique_ptr<zorvik::CrashTransport> {
        return std::make_unique<FileTransport>(bodies, status);
    };
    zorvik::CrashReporter reporter(environment);
    zorvik::CrashReporterOptions options;
    options.dsn = endpoint;
    options.releaseName = "zorvik@1.2.3+45";
    options.environment = "direct";
    options.distribution = "direct";
    options.appHangTimeoutInterval = 5;
    options.enableAppHangTracking = mode == "hang";
    options.beforeSend = [](zorvik::CrashEvent event) { return zorvik::scrubEvent(std::move(event)); };
    reporter.start(options);
    zorvik::installMenuTrackingObservers(zorvik::NotificationCenter::defaultCenter());

    reporter.addBreadcrumb("app", "launched", std::nullopt);
    reporter.addBreadcrumb("theme", "apply", std::string("living_seaside"));
    reporter.addBreadcrumb("theme", "apply", std::string("Not-A-Theme"));
    reporter.addBreadcrumb("ui", "clicked", std::nullopt);

    if (mode == "run") {
        reporter.waitUntilIdle();
    } else if (mode == "hang") {
        reporter.waitUntilIdle();
        if (menu) zorvik::NotificationCenter::defaultCenter().post(std::string(zorvik::menuDidBeginTrackingNotification));
        zorvik::dispatchMain([] { blockMainQueue(); });
        zorvik::MainQueue::shared().runUntil([] { return false; }, 8);
        reporter.waitUntilIdle();
    } else {
        crashHere(mode);
    }
    reporter.close();
    return 0;
}
