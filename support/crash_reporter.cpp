/*
 * Runs the crash reporter. start() installs the crash handler on a fresh report file, queues a job
 * that sends the reports earlier runs left, and may start a watchdog thread. close() stops the
 * watchdog, uninstalls the handler, cancels sending and joins the queue. Sending state lives in a
 * shared Sending object that queued jobs capture, so a job running after close() sees the
 * cancelled flag rather than freed state. Hang tracking pings the main thread through
 * dispatchMain. When no answer comes within the timeout, reportHang samples the main thread's
 * stack, renders it with the crash writer into memory, parses it back, and queues the event.
 */
#include "support/crash_reporter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "base/host_time.h"
#include "support/crash_event_builder.h"
#include "support/crash_handler.h"
#include "support/crash_report.h"
#include "support/crash_report_writer.h"

namespace zorvik {

// The sending side, shared with the queued jobs so a job that outlives close() finds it cancelled.
struct CrashReporter::Sending {
    CrashReporterOptions options;
    std::unique_ptr<CrashTransport> transport;
    std::atomic<bool> cancelled{false};

    // Filters and posts one event. `report`: the file it came from, removed once delivered or
    // dropped by the filter, its attempt counted after a failure. A cancelled send counts nothing.
    void deliver(CrashEvent event, const CrashReportStore* store, const CrashReportStore::Pending* report) {
        if (cancelled) return;
        // beforeSend may replace or drop the event. A dropped event's file is removed, so it is
        // not offered again.
        std::optional<CrashEvent> kept = options.beforeSend ? options.beforeSend(std::move(event)) : std::move(event);
        if (!kept) {
            if (report) ::unlink(report->path.c_str());
            return;
        }
        // Without a transport the status is 0, which counts as a failure.
        const int status = transport ? transport->post(crashEventJSON(*kept).dump()) : 0;
        if (!report) return;
        // Only a 2xx status removes the file. A failure is charged an attempt unless close()
        // cancelled the send meanwhile.
        if (status >= 200 && status < 300) ::unlink(report->path.c_str());
        else if (!cancelled) store->recordFailedAttempt(*report);
    }

    CrashEventRelease release() const { return {options.releaseName, options.environment, options.distribution}; }
};

// The main thread answers a ping through the main queue; the watchdog reads when it last did.
struct CrashReporter::Watchdog {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool pingOutstanding = false;
    bool hangReported = false;  // one report per hang
    // In hostTime units, compared against `timeout` in seconds.
    double lastAnswer = 0;
    double timeout = 5;
};

CrashReporter::CrashReporter(CrashReporterEnvironment environment)
    : environment_(std::move(environment)), store_(environment_.folder) {}

CrashReporter::~CrashReporter() { close(); }

void CrashReporter::start(const CrashReporterOptions& options) {
    // A second start() does nothing until close().
    if (started_) return;
    started_ = true;
    // The calling thread is the one hang sampling will interrupt.
    mainThread_ = ::pthread_self();

    sending_ = std::make_shared<Sending>();
    sending_->options = options;
    if (environment_.makeTransport) sending_->transport = environment_.makeTransport(options.dsn);

    // Cleared so a report carries only this run's breadcrumbs.
    crash_handler::breadcrumbs().clear();
    try {
        auto report = store_.openNewReport();
        ownReport_ = report.path;
        // The descriptor is released because the handler owns and closes it from here on.
        crash_handler::install(report.fd.release(), options.enableUncaughtExceptionReporting);
    } catch (const std::exception&) {
        // No folder for reports: this run's crashes go unreported; earlier ones are still sent.
        ownReport_.clear();
    }

    queue_ = std::make_unique<SerialQueue>();
    queue_->post([this, sending = sending_] {
        if (!sending->cancelled) sendPendingReports();
    });

    if (options.enableAppHangTracking) {
        watchdog_ = std::make_shared<Watchdog>();
        watchdog_->timeout = options.appHangTimeoutInterval;
        watchdog_->lastAnswer = hostTime();
        // The thread uses `this`; close() joins it before the reporter can go away.
        watchdogThread_ = std::thread([this] { watchForHangs(); });
    }
}

void CrashReporter::close() {
    if (!started_) return;
    started_ = false;
    if (watchdog_) {
        {
            std::lock_guard lock(watchdog_->mutex);
            // Set under the lock so the watchdog's check after its wait sees it.
            watchdog_->stopping = true;
        }
        watchdog_->wake.notify_all();
        watchdogThread_.join();
        watchdog_.reset();
    }
    crash_handler::uninstall();
    // A clean close removes this run's empty report file.
    if (!ownReport_.empty()) ::unlink(ownReport_.c_str());
    ownReport_.clear();
    // Order matters: the flag first, then the transport cancel to end a post() that is blocking,
    // then the queue reset, which joins its thread.
    sending_->cancelled = true;
    if (sending_->transport) sending_->transport->cancel();
    queue_.reset();  // the queued jobs see the cancel; joins
    sending_.reset();
}

void CrashReporter::addBreadcrumb(const std::string& category, const std::string& message,
                                  const std::optional<std::string>& theme) {
    if (!started_) return;
    crash_handler::breadcrumbs().add(category, message, theme.value_or(""));
}

void CrashReporter::discardReports() { store_.discardAll(); }

void CrashReporter::waitUntilIdle() {
    if (queue_) queue_->drain();
}

void CrashReporter::sendPendingReports() {
    const auto sending = sending_;
    for (const auto& pending : store_.takePending()) {
        if (sending->cancelled) return;
        const auto report = parseCrashReport(pending.text);
        if (!report) {
            ::unlink(pending.path.c_str());  // not a report of ours
            continue;
        }
        sending->deliver(crashEventFromReport(*report, sending->release()), &store_, &pending);
    }
}

void CrashReporter::watchForHangs() {
    const auto watchdog = watchdog_;
    std::unique_lock lock(watchdog->mutex);
    // Starting at -1 makes the first tick send a ping.
    double lastPing = -1;
    while (!watchdog->stopping) {
        // Ticks every 250 ms, and close() wakes it early.
        watchdog->wake.wait_for(lock, std::chrono::milliseconds(250));
        if (watchdog->stopping) break;
        const double now = hostTime();
        // Sends at most one ping per second, and only after the previous ping was answered.
        if (!watchdog->pingOutstanding && now - lastPing >= 1) {
            watchdog->pingOutstanding = true;
            lastPing = now;
            // A weak reference, so a ping answered after close() finds nothing to update.
            dispatchMain([weak = std::weak_ptr<Watchdog>(watchdog)] {
                const auto held = weak.lock();
                if (!held) return;
                std::lock_guard answerLock(held->mutex);
                held->pingOutstanding = false;
                // An answer clears hangReported, so a later hang is reported again.
                held->hangReported = false;
                held->lastAnswer = hostTime();
            });
        } else if (watchdog->pingOutstanding && !watchdog->hangReported && now - watchdog->lastAnswer >= watchdog->timeout) {
            watchdog->hangReported = true;
            // The lock is released while sampling, which may take up to a second, so the main
            // thread can still answer.
            lock.unlock();
            reportHang();
            lock.lock();
        }
    }
}

void CrashReporter::reportHang() {
    const std::vector<std::uintptr_t> frames = crash_handler::sampleThreadStack(mainThread_, std::chrono::milliseconds(1000));
    if (frames.empty()) return;
    // The same writer as a crash, into memory: one format, one parser, one event builder.
    const int memory = ::memfd_create("zorvik-hang", MFD_CLOEXEC);
    if (memory < 0) return;
    auto scratch = std::make_unique<CrashReportScratch>();
    CrashRecord record;
    record.hang = true;
    // The first sampled address is the interrupted instruction; the rest are return addresses.
    record.pc = frames.front();
    record.frames = frames.data() + 1;
    record.frameCount = frames.size() - 1;
    writeCrashReport(memory, record, crash_handler::breadcrumbs(), *scratch);
    std::string text;
    char buffer[16384];
    ::lseek(memory, 0, SEEK_SET);
    for (ssize_t count; (count = ::read(memory, buffer, sizeof(buffer))) > 0;) text.append(buffer, static_cast<std::size_t>(count));
    ::close(memory);
    const auto report = parseCrashReport(text);
    if (!report) return;
    const auto sending = sending_;
    CrashEvent event = crashEventFromReport(*report, sending->release());
    // Delivered with no store and no file, so nothing on disk changes whatever the outcome.
    queue_->post([sending, event = std::move(event)]() mutable {
        sending->deliver(std::move(event), nullptr, nullptr);
    });
}

}  // namespace zorvik
