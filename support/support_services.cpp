/*
 * Builds the support services and runs their switches. The constructor fills in missing clocks,
 * defaults and OS text and makes the crash client. start() wires the controller, folder, feedback
 * queue and ledger, then applies the switches. applyPreferences() tears down usage state or starts
 * and stops crash reporting. Breadcrumbs feed a bounded log ring. submit() enqueues feedback and,
 * with support on, flushes and reports whether the message is still queued.
 */
#include "support/support_services.h"

#include <sys/utsname.h>

#include <algorithm>
#include <fstream>

#include "base/data_folder.h"
#include "base/files.h"
#include "base/host_time.h"
#include "base/uuid.h"
#include "distribution/distribution_error.h"
#include "distribution/theme_id.h"
#include "base/notification_center.h"
#include "distribution/theme_distribution.h"
#include "distribution/url.h"
#include "support/crash_event_filter.h"
#include "support/crash_https_transport.h"
#include "support/crash_reporter.h"

namespace zorvik {

std::string osVersionText() {
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        if (!line.starts_with("PRETTY_NAME=")) continue;
        // 12 is the length of "PRETTY_NAME=". An empty value moves on to later lines before the
        // uname fallback.
        std::string value = line.substr(12);
        // Only a matching pair of quotes is stripped: PRETTY_NAME="Example OS" gives Example OS.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (!value.empty()) return value;
    }
    utsname name{};
    if (::uname(&name) == 0) return std::string("Linux ") + name.release;
    return "Linux";
}

SupportServices::Environment SupportServices::Environment::fromProcess() {
    Environment environment;
    environment.root = applicationDataFolder() / "Support";
    environment.properties = ApplicationProperties::main();
    return environment;
}

std::shared_ptr<SupportServices> SupportServices::make(Environment environment) {
    return std::make_shared<SupportServices>(std::move(environment));
}

const std::shared_ptr<SupportServices>& SupportServices::shared() {
    // A function-local static: made once, on the first call.
    static const std::shared_ptr<SupportServices> instance = make(Environment::fromProcess());
    return instance;
}

SupportServices::SupportServices(Environment environment)
    : environment_(std::move(environment)), fileQueue_(std::make_unique<SerialQueue>()) {
    if (!environment_.defaults) environment_.defaults = &UserDefaults::standard();
    if (!environment_.now) environment_.now = [] { return std::chrono::system_clock::now(); };
    if (!environment_.uptime) environment_.uptime = hostTime;
    if (!environment_.bootClock) environment_.bootClock = bootClockSeconds;
    if (environment_.osVersion.empty()) environment_.osVersion = osVersionText();
    session_ = makeSession();
    crashReporter_ = std::make_shared<CrashReporter>(CrashReporterEnvironment{
        environment_.root / "Crashes", [session = environment_.session](const std::string& endpoint) {
            return std::make_unique<CrashHttpsTransport>(endpoint, session);
        }});
}

SupportServices::~SupportServices() {
    if (session_) session_->invalidateAndCancel();
    if (sharedSession_) sharedSession_->invalidateAndCancel();
}

void SupportServices::setCrashReportClient(std::shared_ptr<CrashReportClient> client) {
    crashReporter_ = std::move(client);
}

void SupportServices::start(std::weak_ptr<SupportController> controller) {
    controller_ = std::move(controller);
    // Registered first, so the switches read below have their defaults.
    registerDefaults();
    try {
        createPrivateDirectory(environment_.root);
    } catch (const std::exception&) {
        // Later writes fail quietly; the application runs on without its support files.
    }
    try {
        queue_ = FeedbackQueue::open(feedbackFile());
    } catch (const std::exception&) {
        // Without a queue, submit() fails with unconfigured.
        queue_ = nullptr;
    }
    if (usageStatsEnabled()) loadLedger();
    applyPreferences();
    // Logged after applyPreferences(), so a crash client started there receives it too.
    breadcrumb("app", "launched", std::nullopt);
}

void SupportServices::registerDefaults() {
    // Crash reports default to on, usage statistics to off.
    defaults().registerDefaults({{crashReportsKey, true}, {usageStatsKey, false}});
}

bool SupportServices::usageStatsEnabled() const { return defaults().boolValue(usageStatsKey).value_or(false); }

bool SupportServices::crashReportsEnabled() const { return defaults().boolValue(crashReportsKey).value_or(true); }

bool SupportServices::isSupportEnabled() const {
    // Only the exact value "YES" turns support on; a missing property is off.
    return environment_.properties.string("ZorvikSupportEnabled") == std::optional<std::string>("YES");
}

void SupportServices::applyPreferences() {
    if (!usageStatsEnabled()) {
        ledger_ = AppActivityLedger();
        previousActivity_.reset();
        // Marked cancelled before the task is cancelled, so a late reply acknowledges no days.
        if (uploadTask_) {
            uploadTask_->cancelled = true;
            if (uploadTask_->task) uploadTask_->task->cancel();
            uploadTask_.reset();
        }
        // A fresh session drops any requests still running on the old one.
        session_->invalidateAndCancel();
        session_ = makeSession();
        // Behind any ledger write still queued, so nothing brings the file back.
        fileQueue_->post([file = activityFile()] { removeItemQuietly(file); });
    }
    if (crashReportsEnabled() && !crashReporterStarted_) {
        const auto endpoint = environment_.properties.string("ZorvikCrashReporterDSN");
        const auto url = endpoint ? Url::parse(*endpoint) : std::nullopt;
        // Starts only once, and only for a non-empty endpoint that parses with the https scheme;
        // otherwise it is tried again on the next call.
        if (crashReporter_ && endpoint && !endpoint->empty() && url && url->scheme() == "https") {
            CrashReporterOptions options;
            crashReporterOptions(options, *endpoint);
            crashReporter_->start(options);
            installMenuTrackingObservers(NotificationCenter::defaultCenter());
            crashReporterStarted_ = true;
        }
    } else if (!crashReportsEnabled()) {
        // Discarding runs even when the client never started.
        if (crashReporterStarted_ && crashReporter_) crashReporter_->close();
        crashReporterStarted_ = false;
        // Reports written while the user allowed them are not kept once they no longer do.
        if (crashReporter_) crashReporter_->discardReports();
    }
}

void SupportServices::crashReporterOptions(CrashReporterOptions& options, const std::string& endpoint) const {
    options.dsn = endpoint;
    const std::string build = environment_.properties.string("CFBundleVersion").value_or("1");
    // Short version 1.2 and build 34 give the fixed prefix followed by @1.2+34.
    options.releaseName = "zorvik@" + appShortVersion(environment_.properties) + "+" + build;
    options.environment = "direct";
    options.distribution = "direct";
    options.enableAppHangTracking = true;
    options.appHangTimeoutInterval = 5;
    options.enableUncaughtExceptionReporting = true;
    options.beforeSend = [](CrashEvent event) { return scrubEvent(std::move(event)); };
}

std::string SupportServices::installationID() {
    // Made on first request and stored, so every later call returns the same identifier.
    if (auto stored = defaults().stringValue(installationIDKey)) return *stored;
    std::string id = makeUUIDString();
    defaults().set(installationIDKey, id);
    return id;
}

void SupportServices::breadcrumb(const std::string& category, const std::string& message,
                                 const std::optional<std::string>& theme) {
    // A theme that is not a valid theme ID is dropped from both the log line and the crash
    // breadcrumb.
    const auto kept = theme && isValidThemeID(*theme) ? theme : std::nullopt;
    std::string line = iso8601UTC(environment_.now()) + " " + category + ":" + message;
    if (kept) line += " " + *kept;
    logs_.push_back(std::move(line));
    while (logs_.size() > kMaxLogLines) logs_.pop_front();
    if (crashReporterStarted_ && crashReporter_) crashReporter_->addBreadcrumb(category, message, kept);
}

std::string SupportServices::displaySizeClass(const std::vector<double>& pixelCounts) {
    // The largest screen decides, with inclusive bounds: 3840×2160 = 8,294,400 is "4k" and
    // 5120×2880 = 14,745,600 is "5k-plus". No screens counts as 0, which is "standard".
    const double largest = pixelCounts.empty() ? 0 : *std::ranges::max_element(pixelCounts);
    if (largest <= 2'500'000) return "standard";
    if (largest <= 9'000'000) return "4k";
    return "5k-plus";
}

std::string SupportServices::displaySizeClass() const {
    const auto controller = controller_.lock();
    return displaySizeClass(controller ? controller->screenPixelCounts() : std::vector<double>{});
}

void SupportServices::submit(FeedbackPayload feedback, Completion<std::optional<bool>> then) {
    if (!queue_) {
        then(std::make_exception_ptr(DistributionError(DistributionError::Kind::unconfigured)));
        return;
    }
    const std::string id = feedback.submissionID;
    std::weak_ptr<SupportServices> weak = weak_from_this();
    // The callback holds the services weakly. If they are gone, or enqueueing failed, the caller
    // gets an error.
    queue_->enqueue(std::move(feedback), [weak, id, then](std::exception_ptr error) {
        auto self = weak.lock();
        if (error || !self) {
            then(error ? error : std::make_exception_ptr(DistributionError(DistributionError::Kind::unconfigured)));
            return;
        }
        if (!self->isSupportEnabled()) {
            // With support off the message stays queued and the answer is none.
            then(std::optional<bool>());
            return;
        }
        auto queue = self->queue_;
        // If another flush is already running, this one returns at once, so contains() may still
        // find the message and report true.
        queue->flush(self->environment_.now(), self->feedbackSender(), [queue, id, then] {
            queue->contains(id, [then](bool queued) { then(std::optional<bool>(queued)); });
        });
    });
}

void SupportServices::waitForFileWrites() { fileQueue_->drain(); }

}  // namespace zorvik
