#include "distribution/download_transfer.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/files.h"
#include "base/host_time.h"
#include "base/uuid.h"
#include "distribution/distribution_error.h"
#include "platform/net/network_error.h"

namespace zorvik {

namespace {

constexpr std::size_t maxResumeFileBytes = 3'999'999;
constexpr double progressInterval = 0.1;

std::exception_ptr httpError(int status) { return std::make_exception_ptr(DistributionError::http(status)); }
std::exception_ptr integrityError() {
    return std::make_exception_ptr(DistributionError(DistributionError::Kind::integrity));
}

}  // namespace

std::shared_ptr<DownloadTransfer> DownloadTransfer::make(NetworkPolicy policy, std::filesystem::path destination,
                                                         std::optional<std::filesystem::path> resumeURL,
                                                         std::int64_t limit, Progress progress,
                                                         SessionConfiguration configuration) {
    return std::make_shared<DownloadTransfer>(std::move(policy), std::move(destination), std::move(resumeURL), limit,
                                              std::move(progress), std::move(configuration));
}

DownloadTransfer::DownloadTransfer(NetworkPolicy policy, std::filesystem::path destination,
                                   std::optional<std::filesystem::path> resumeURL, std::int64_t limit,
                                   Progress progress, SessionConfiguration configuration)
    : policy_(std::move(policy)),
      destination_(std::move(destination)),
      resumeURL_(std::move(resumeURL)),
      limit_(limit),
      progress_(std::move(progress)),
      configuration_(std::move(configuration)) {}

DownloadTransfer::~DownloadTransfer() = default;

void DownloadTransfer::run(HttpRequest request, const CancellationToken& token, Completion<HttpResponse> completion) {
    for (const auto& [name, value] : policy_.headers()) request.setValue(name, value);
    // Only a request that asked whether its copy is current can be answered "not modified";
    // to any other a 304 brings no file and is refused like any unexpected status.
    conditional_ = request.value("If-None-Match") || request.value("If-Modified-Since");
    try {
        policy_.validate(request.url);
    } catch (...) {
        completion(std::current_exception());
        return;
    }
    {
        std::lock_guard lock(lock_);
        continuation_ = std::move(completion);
        token_ = token;
    }
    // Installed before the task starts, so a cancellation at any time reaches the transfer.
    const auto handler = token.onCancel([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->cancelTransfer();
    });
    {
        std::lock_guard lock(lock_);
        cancelHandler_ = handler;
    }
    startTask(std::move(request));
}

void DownloadTransfer::startTask(HttpRequest request) {
    std::shared_ptr<DownloadTask> task;
    {
        std::unique_lock lock(lock_);
        if (cancelled_) {
            lock.unlock();
            finishTransfer(std::make_exception_ptr(CancellationError()));
            return;
        }
        SessionConfiguration configuration = configuration_;
        configuration.allowPlainHTTP = policy_.development();
        session_ = std::make_unique<HttpSession>(configuration, shared_from_this());
        auto resume = usableResumeData(request);
        bodyFile_ = resumeURL_ ? partialPathFor(*resumeURL_)
                               : destination_.parent_path() /
                                     ("." + destination_.filename().string() + "." + makeUUIDString() + ".part");
        task_ = session_->downloadTask(std::move(request), bodyFile_, std::move(resume));
        started_ = true;
        task = task_;
    }
    task->resume();
}

// A resume record is trusted only as far as it can be checked: made for this very URL, a URL the
// policy still accepts, with its partial body a plain file of the recorded size, and short of the
// whole body (a record holding `limit` bytes or more leaves nothing a range could ask for).
// Anything else is discarded and the download starts over.
std::optional<ResumeData> DownloadTransfer::usableResumeData(const HttpRequest& request) const {
    if (!resumeURL_) return std::nullopt;
    std::optional<ResumeData> record;
    try {
        const Bytes bytes = readFileCapped(*resumeURL_, maxResumeFileBytes, SymlinkPolicy::refuse);
        if (!bytes.empty()) record = ResumeData::decode(bytes);
    } catch (const FileError&) {
    }
    bool usable = record && record->url == request.url && record->bytes < limit_;
    if (usable) {
        try {
            policy_.validate(record->url);
        } catch (const DistributionError&) {
            usable = false;
        }
    }
    if (usable) {
        struct stat info {};
        usable = ::lstat(partialPathFor(*resumeURL_).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                 info.st_size == record->bytes;
    }
    if (!usable) {
        discardResumeData(*resumeURL_);
        return std::nullopt;
    }
    return record;
}

bool DownloadTransfer::willPerformRedirect(DownloadTask&, const HttpResponse&, const std::string& target) {
    try {
        policy_.validate(target);
        return true;
    } catch (const DistributionError&) {
        return false;  // the redirect response becomes the final one and fails by its status
    }
}

bool DownloadTransfer::didReceiveResponse(DownloadTask& task, const HttpResponse& response, std::int64_t expected) {
    const int status = response.statusCode;
    // A 206 is a continuation only of bytes we asked to continue.
    const bool accepted = status == 200 || (status == 304 && conditional_) || (status == 206 && task.isResuming());
    if (!accepted) {
        setMoveError(httpError(status));
        return false;
    }
    if (expected > limit_) {
        setMoveError(integrityError());
        return false;
    }
    return true;
}

void DownloadTransfer::didWriteData(DownloadTask& task, std::int64_t written, std::int64_t expected) {
    gainedBytes_ = true;
    if (limit_ < written || limit_ < expected) {
        setMoveError(integrityError());
        task.cancel();
        return;
    }
    const std::int64_t total = expected > 0 ? expected : limit_;
    bool report = false;
    {
        std::lock_guard lock(lock_);
        const double now = hostTime();
        if (now - lastProgress_ >= progressInterval || written == total) {
            lastProgress_ = now;
            report = true;
        }
    }
    if (report && progress_)
        progress_(std::min(static_cast<double>(written) / static_cast<double>(std::max<std::int64_t>(total, 1)), 1.0));
}

void DownloadTransfer::didFinishDownloading(DownloadTask&, const HttpResponse& response,
                                            const std::filesystem::path& location) {
    try {
        const int status = response.statusCode;
        if (status != 200 && status != 206 && !(status == 304 && conditional_)) throw DistributionError::http(status);
        std::error_code error;
        const auto size = std::filesystem::file_size(location, error);
        if (error) throw FileError(location.string(), "Could not read file size (" + error.message() + ")", error.value());
        if (static_cast<std::int64_t>(size) > limit_) throw DistributionError(DistributionError::Kind::integrity);
        if (status != 304) {
            removeItemQuietly(destination_);
            std::filesystem::rename(location, destination_, error);
            if (error) throw FileError(destination_.string(), "Could not move file (" + error.message() + ")", error.value());
        }
        std::lock_guard lock(lock_);
        completedResponse_ = response;
    } catch (...) {
        setMoveError(std::current_exception());
    }
}

void DownloadTransfer::didComplete(DownloadTask& task, std::exception_ptr error) {
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const NetworkError& networkError) {
            if (networkError.resumeData()) {
                if (resumedWithoutGain(task, networkError))
                    error = std::make_exception_ptr(networkError.withoutResumeData());
                else
                    storeResumeData(networkError.resumeData());
            }
        } catch (...) {
        }
    }
    bool finishNow = true;
    {
        std::lock_guard lock(lock_);
        if (resumePending_) {
            pendingCompletion_ = error ? error : std::make_exception_ptr(CancellationError());
            finishNow = false;
        }
    }
    if (finishNow) finishTransfer(error);
    std::lock_guard lock(lock_);
    if (session_) session_->finishTasksAndInvalidate();
}

// A resumed request that failed after reaching the server without a single new byte: a server
// that breaks every range request (while serving plain ones) would fail the same way for every
// later attempt that sends the same Range, so the record goes and the next attempt starts over.
// A failure to reach the server at all says nothing about the range and keeps the record.
bool DownloadTransfer::resumedWithoutGain(DownloadTask& task, const NetworkError& error) const {
    if (!task.isResuming() || gainedBytes_) return false;
    return error.code() != NetworkError::Code::cannotConnect &&
           error.code() != NetworkError::Code::secureConnectionFailed;
}

void DownloadTransfer::cancelTransfer() {
    std::shared_ptr<DownloadTask> task;
    {
        std::lock_guard lock(lock_);
        cancelled_ = true;
        if (!task_) return;  // startTask sees the flag, or the transfer is over
        resumePending_ = true;
        task = task_;
    }
    task->cancelByProducingResumeData([weak = weak_from_this()](std::optional<ResumeData> data) {
        if (auto self = weak.lock()) self->storeResumeData(data);
    });
}

void DownloadTransfer::storeResumeData(const std::optional<ResumeData>& data) {
    if (data && data->wellFormed() && resumeURL_) {
        try {
            writeFileAtomically(*resumeURL_, data->encoded(), 0600);
            std::lock_guard lock(lock_);
            resumeStored_ = true;
        } catch (const Error&) {
        }
    }
    std::optional<std::exception_ptr> pending;
    {
        std::lock_guard lock(lock_);
        if (!resumePending_) return;  // resume data that came with a completion, not a cancel
        resumePending_ = false;
        pending.swap(pendingCompletion_);
    }
    if (pending) finishTransfer(*pending);
}

void DownloadTransfer::finishTransfer(std::exception_ptr error) {
    Completion<HttpResponse> continuation;
    std::optional<HttpResponse> response;
    std::exception_ptr outcome;
    bool started, resumeStored;
    std::optional<CancellationToken> token;
    std::uint64_t handler;
    {
        std::lock_guard lock(lock_);
        continuation.swap(continuation_);
        task_.reset();
        response = completedResponse_;
        outcome = moveError_ ? moveError_ : cancelled_ ? std::make_exception_ptr(CancellationError()) : error;
        started = started_;
        resumeStored = resumeStored_;
        token.swap(token_);
        handler = cancelHandler_;
    }
    if (!continuation) return;
    if (token) token->removeHandler(handler);
    // What a failed task leaves is kept only as usable resume data; a success has moved its body.
    if (started) {
        if (!resumeURL_) removeItemQuietly(bodyFile_);
        else if (!outcome || !resumeStored) discardResumeData(*resumeURL_);
    }
    if (outcome) continuation(outcome);
    else if (response) continuation(*response);
    else continuation(httpError(0));
}

void DownloadTransfer::setMoveError(std::exception_ptr error) {
    std::lock_guard lock(lock_);
    moveError_ = std::move(error);
}

}  // namespace zorvik
