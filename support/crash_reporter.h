#pragma once

// The crash-report client. start() installs the crash handler with a report file opened in
// advance, sends the reports earlier runs left (each turned into an event, filtered, posted from
// the client's own thread) and watches the main thread for hangs; close() undoes all of it. A
// crash signal, an uncaught exception or a hang therefore costs the running process nothing but
// the report; symbolising and sending happen at the next start (hangs: at once, in process).
//
// One client may be started per process at a time: the signal handlers are process-wide.
// start(), close() and addBreadcrumb() are called on the main thread.

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/dispatch.h"
#include "support/crash_event.h"
#include "support/crash_report_client.h"
#include "support/crash_report_store.h"
#include "support/crash_reporter_options.h"
#include "support/crash_transport.h"

namespace zorvik {

struct CrashReporterEnvironment {
    std::filesystem::path folder;  // "…/zorvik/Support/Crashes"
    // Makes the transport that posts to the options' endpoint.
    std::function<std::unique_ptr<CrashTransport>(const std::string& endpoint)> makeTransport;
};

class CrashReporter : public CrashReportClient {
public:
    explicit CrashReporter(CrashReporterEnvironment environment);
    ~CrashReporter() override;  // closes
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    void start(const CrashReporterOptions& options) override;
    void close() override;
    bool isStarted() const { return started_; }
    void addBreadcrumb(const std::string& category, const std::string& message,
                       const std::optional<std::string>& theme) override;
    void discardReports() override;
    // Blocks until the sending thread has done everything queued so far.
    void waitUntilIdle();

private:
    struct Sending;
    struct Watchdog;
    void sendPendingReports();
    void watchForHangs();
    void reportHang();

    CrashReporterEnvironment environment_;
    CrashReportStore store_;
    bool started_ = false;
    std::filesystem::path ownReport_;
    std::shared_ptr<Sending> sending_;
    std::unique_ptr<SerialQueue> queue_;  // the client's sending thread
    std::shared_ptr<Watchdog> watchdog_;
    std::thread watchdogThread_;
    pthread_t mainThread_{};
};

}  // namespace zorvik
