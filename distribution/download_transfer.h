#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/cancellation.h"
#include "base/completion.h"
#include "distribution/network_policy.h"
#include "platform/net/http_session.h"

namespace zorvik {

// One policy-checked HTTPS download into one file. The request and every redirect target must
// pass the policy; the status is judged when the headers arrive (200, 304 only for a conditional
// request, and 206 only for a resumed one), the body may not exceed `limit`, progress is reported
// at most every 0.1 s, and an interruption or cancellation leaves resume data in `resumeURL` (the
// partial body beside it) that a later transfer with the same `resumeURL` and request URL
// continues from. A resumed request that fails without a new byte leaves none.
// Each transfer runs once, on a session of its own whose thread calls the progress sink.
class DownloadTransfer : public HttpSessionDelegate, public std::enable_shared_from_this<DownloadTransfer> {
public:
    using Progress = std::function<void(double)>;

    static std::shared_ptr<DownloadTransfer> make(NetworkPolicy policy, std::filesystem::path destination,
                                                  std::optional<std::filesystem::path> resumeURL, std::int64_t limit,
                                                  Progress progress, SessionConfiguration configuration = {});

    // Completes once, with the final response (the body then lies at `destination`, except for
    // 304) or with the error: DistributionError (unsafeURL, http, integrity), NetworkError,
    // FileError or CancellationError once `token` is cancelled.
    void run(HttpRequest request, const CancellationToken& token, Completion<HttpResponse> completion);

    // The session's delegate; called on the session's thread.
    bool willPerformRedirect(DownloadTask& task, const HttpResponse& response, const std::string& target) override;
    bool didReceiveResponse(DownloadTask& task, const HttpResponse& response, std::int64_t expected) override;
    void didWriteData(DownloadTask& task, std::int64_t written, std::int64_t expected) override;
    void didFinishDownloading(DownloadTask& task, const HttpResponse& response,
                              const std::filesystem::path& location) override;
    void didComplete(DownloadTask& task, std::exception_ptr error) override;

    DownloadTransfer(NetworkPolicy policy, std::filesystem::path destination,
                     std::optional<std::filesystem::path> resumeURL, std::int64_t limit, Progress progress,
                     SessionConfiguration configuration);
    ~DownloadTransfer() override;

private:
    void startTask(HttpRequest request);
    void cancelTransfer();
    void storeResumeData(const std::optional<ResumeData>& data);
    void finishTransfer(std::exception_ptr error);
    std::optional<ResumeData> usableResumeData(const HttpRequest& request) const;
    bool resumedWithoutGain(DownloadTask& task, const NetworkError& error) const;
    void setMoveError(std::exception_ptr error);

    const NetworkPolicy policy_;
    const std::filesystem::path destination_;
    const std::optional<std::filesystem::path> resumeURL_;
    const std::int64_t limit_;
    const Progress progress_;
    const SessionConfiguration configuration_;

    std::mutex lock_;
    Completion<HttpResponse> continuation_;
    std::shared_ptr<DownloadTask> task_;
    std::unique_ptr<HttpSession> session_;
    bool cancelled_ = false;
    std::optional<HttpResponse> completedResponse_;
    std::exception_ptr moveError_;
    bool resumePending_ = false;
    double lastProgress_ = -1e300;
    std::optional<std::exception_ptr> pendingCompletion_;
    bool started_ = false;
    bool resumeStored_ = false;
    std::filesystem::path bodyFile_;
    std::optional<CancellationToken> token_;
    std::uint64_t cancelHandler_ = 0;
    // Set by `run` before the session exists.
    bool conditional_ = false;
    // Session thread only: body bytes arrived in this transfer.
    bool gainedBytes_ = false;
};

}  // namespace zorvik
