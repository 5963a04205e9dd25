#pragma once

// The one object through which the application reaches its support side: the recent-log ring and
// its breadcrumbs, opt-in usage recording with its hourly gate, feedback submission and delivery,
// the anonymous installation identifier, the support switch, the diagnostic snapshot and export,
// and the start and stop of the crash-report client (which plugs in as a CrashReportClient).
//
// Main thread only. Network waits run on the sessions' threads and come back through the main
// queue; the ledger file is encoded here and written by one serial file queue, so no fsync runs
// on the main thread except the final saveLedger() at exit.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/completion.h"
#include "base/dispatch.h"
#include "base/iso8601.h"
#include "base/resources.h"
#include "base/user_defaults.h"
#include "distribution/activity_sink.h"
#include "platform/net/http_session.h"
#include "support/crash_report_client.h"
#include "support/diagnostic_snapshot.h"
#include "support/feedback_payload.h"
#include "support/feedback_queue.h"
#include "support/support_controller.h"
#include "support/usage_ledger.h"

namespace zorvik {

// The maker's support server. No other host ever receives support data; a build sends nothing
// unless its properties turn the support switch on.
inline constexpr const char* kSupportOrigin = "https://support.zorvik.invalid";

// Answers the session's redirect question: only a target on the support origin is followed.
class SupportRedirectPolicy : public HttpSessionDelegate {
public:
    explicit SupportRedirectPolicy(std::string origin) : origin_(std::move(origin)) {}
    bool willPerformRedirect(SessionTask& task, const HttpResponse& response, const std::string& target) override;
    bool allows(const std::string& target) const;

private:
    std::string origin_;
};

class SupportServices : public DistributionActivitySink, public std::enable_shared_from_this<SupportServices> {
public:
    static constexpr std::size_t kMaxLogLines = 50;
    static constexpr std::size_t kMaxLedgerBytes = 1'000'000;
    static constexpr std::size_t kMaxReplyBytes = 1 << 20;
    static constexpr double kRequestTimeout = 30;
    static constexpr double kSaveInterval = 60;
    static constexpr double kUploadInterval = 3600;
    static constexpr std::size_t kDaysPerUpload = 3;

    static constexpr const char* crashReportsKey = "diagnostics.crashReports.enabled";
    static constexpr const char* usageStatsKey = "diagnostics.usageStats.enabled";
    static constexpr const char* installationIDKey = "diagnostics.anonymousInstallationID";

    // Where the services keep their files, whom they talk to and which clocks they read. The
    // application uses fromProcess(); tests give folders, properties, a CA file and clocks.
    struct Environment {
        // applicationDataFolder() + "/Support": "activity.json" and "feedback.json" (0600) lie
        // in it; it is made private (0700).
        std::filesystem::path root;
        ApplicationProperties properties;
        UserDefaults* defaults = nullptr;  // the standard store when none
        std::string origin = kSupportOrigin;
        SessionConfiguration session;  // a CA file in tests
        std::function<SystemTime()> now;  // the wall clock: day keys, log lines, back-off dates
        // Seconds that stop while the machine sleeps: the lengths of usage steps.
        std::function<double()> uptime;
        // Seconds since boot, suspend included, immune to wall-clock changes: the save and
        // upload gates, so a clock set back never stalls them.
        std::function<double()> bootClock;
        // The operating system's version text; osVersionText() when empty.
        std::string osVersion;

        static Environment fromProcess();
    };

    static std::shared_ptr<SupportServices> make(Environment environment);
    // The application's instance, made from the process's environment on first use.
    static const std::shared_ptr<SupportServices>& shared();

    explicit SupportServices(Environment environment);
    ~SupportServices() override;
    SupportServices(const SupportServices&) = delete;
    SupportServices& operator=(const SupportServices&) = delete;

    // The services make their own client (reports in root + "Crashes", posted over the
    // environment's session); tests may plug in another before start().
    void setCrashReportClient(std::shared_ptr<CrashReportClient> client);
    const std::shared_ptr<CrashReportClient>& crashReportClient() const { return crashReporter_; }
    // Fills the client's options for a start with `endpoint`.
    void crashReporterOptions(CrashReporterOptions& options, const std::string& endpoint) const;

    // ---- Life and switches ----
    void start(std::weak_ptr<SupportController> controller);
    void registerDefaults();
    // Applies the usage and crash-report switches; again whenever the user changes either.
    void applyPreferences();
    std::string installationID();
    bool isSupportEnabled() const;
    bool usageStatsEnabled() const;
    bool crashReportsEnabled() const;
    bool crashReporterStarted() const { return crashReporterStarted_; }

    // ---- Log ring ----
    void breadcrumb(const std::string& category, const std::string& message,
                    const std::optional<std::string>& theme) override;
    const std::deque<std::string>& logs() const { return logs_; }

    // ---- Usage ----
    void recordActivity(std::optional<UsageEvent> event) override;
    // Writes the ledger (usage statistics on) and waits until it is on disk: the call at exit.
    void saveLedger();
    std::string displaySizeClass() const;
    static std::string displaySizeClass(const std::vector<double>& pixelCounts);
    const AppActivityLedger& ledger() const { return ledger_; }

    // ---- Feedback ----
    // none: the support switch is off and the message stays queued; true: still queued after
    // the send attempt; false: delivered. DistributionError unconfigured without a queue.
    void submit(FeedbackPayload feedback, Completion<std::optional<bool>> then);
    const std::shared_ptr<FeedbackQueue>& queue() const { return queue_; }

    // ---- Uploads ----
    struct Payload {
        std::string product = "zorvik";
        std::string installationID;
        std::string appVersion;
        std::string osVersion;
        std::string channel = "direct";
        std::vector<ActivityDay> days;
    };
    static nlohmann::json toJSON(const Payload& payload);
    void uploadActivity(const Payload& payload, std::shared_ptr<HttpSession> session, std::vector<ActivityDay> days);
    void flushQueuedFeedback(std::function<void()> then = {});
    // Delivers one message; the server's ticket identifier, or the error.
    void postFeedback(const FeedbackPayload& feedback, Completion<std::string> then);
    // The feedback session, made on first use and kept for the process.
    HttpSession& sharedSession();
    bool uploadRunning() const { return uploadTask_ != nullptr; }

    // ---- Diagnostics ----
    DiagnosticSnapshot diagnosticSnapshot() const;
    // Writes the package at `destination` (an earlier package there is replaced, anything else
    // kept); a failure logs "diagnostics"/"exportFailed". Returns where it was written.
    std::optional<std::filesystem::path> writeDiagnosticsPackage(const std::filesystem::path& destination);

    // ---- Files ----
    const std::filesystem::path& root() const { return environment_.root; }
    std::filesystem::path activityFile() const { return environment_.root / "activity.json"; }
    std::filesystem::path feedbackFile() const { return environment_.root / "feedback.json"; }
    // Blocks until every ledger write and removal posted so far is done.
    void waitForFileWrites();

    const Environment& environment() const { return environment_; }

private:
    struct ActivityContext {
        double uptime = 0;
        std::set<std::string> themes;
        std::string preset;
        std::string sizeClass;
        std::optional<std::string> pause;
        std::int64_t displays = 0;
    };
    // The running usage upload. Cancelling marks it, so a reply that still arrives acknowledges
    // nothing.
    struct UploadTask {
        std::shared_ptr<SessionTask> task;
        bool cancelled = false;
    };

    UserDefaults& defaults() const { return *environment_.defaults; }
    void loadLedger();
    // Encodes now, writes on the file queue.
    void scheduleLedgerSave();
    std::shared_ptr<HttpSession> makeSession() const;
    HttpRequest supportRequest(const std::string& path, std::string body) const;
    void openHourlyGate();
    // postFeedback as the queue's send operation, holding the services weakly.
    FeedbackQueue::Send feedbackSender();

    Environment environment_;
    std::weak_ptr<SupportController> controller_;
    AppActivityLedger ledger_;
    std::deque<std::string> logs_;
    std::optional<ActivityContext> previousActivity_;
    std::optional<double> lastSave_;    // bootClock seconds; none: never saved
    std::optional<double> nextUpload_;  // bootClock seconds; none: open
    std::shared_ptr<UploadTask> uploadTask_;
    bool crashReporterStarted_ = false;
    std::shared_ptr<CrashReportClient> crashReporter_;
    std::shared_ptr<HttpSession> session_;
    std::shared_ptr<HttpSession> sharedSession_;
    std::shared_ptr<FeedbackQueue> queue_;
    // Ledger writes and removals, in order, off the main thread. Declared last: it finishes its
    // work before the fields above go.
    std::unique_ptr<SerialQueue> fileQueue_;
};

// PRETTY_NAME of /etc/os-release, else "Linux " + the kernel release.
std::string osVersionText();

}  // namespace zorvik
