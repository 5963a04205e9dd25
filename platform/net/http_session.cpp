/*
 * Runs HTTP transfers for download and data tasks on one session thread that drives a libcurl
 * multi handle. Tasks are created idle. resume() queues a task in the core's starting list under
 * its mutex, and every command sets a flag and wakes the loop. The loop moves queued tasks to its
 * running list, applies cancellations and idle time-outs between libcurl steps, and lets libcurl
 * run the header and write callbacks. Libcurl does not follow redirects: the header callback stops
 * the exchange, and onDone starts a new easy handle for the next hop if the delegate agrees. Each
 * task ends once through finish, which frees its handle and file and reports to the delegate or,
 * for a data task, to its completion.
 */
#include "platform/net/http_session.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <vector>

#include "base/error.h"

namespace zorvik {

namespace {

using Clock = std::chrono::steady_clock;

// onDone counts hops before asking the delegate, so the eleventh redirect of one task fails.
constexpr int maxRedirects = 10;

// A task leaves none at most once, by compare-exchange, so the first cancel request decides which
// kind it is.
enum class CancelMode { none, plain, withResumeData };

void initialiseCurlOnce() {
    static std::once_flag once;
    // libcurl needs its global set-up before any handle. call_once runs it once for all sessions,
    // whichever thread constructs one first.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Strips spaces, tabs, CR and LF from both ends; text of only whitespace becomes empty.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// The whole text must be decimal digits: "", "12abc", "-1", "+5" and values beyond int64 all give
// nothing.
std::optional<std::int64_t> parseCount(std::string_view text) {
    std::int64_t value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// "bytes N-E/T" exactly; nothing for any other form (an unknown total "*" included).
struct ContentRange {
    std::int64_t first, last, total;
};
std::optional<ContentRange> parseContentRange(std::string_view text) {
    if (!text.starts_with("bytes ")) return std::nullopt;
    text.remove_prefix(6);
    const auto dash = text.find('-');
    const auto slash = text.find('/');
    // Requiring the slash after the dash rejects forms such as "bytes 5/9-".
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
    const auto first = parseCount(text.substr(0, dash));
    const auto last = parseCount(text.substr(dash + 1, slash - dash - 1));
    const auto total = parseCount(text.substr(slash + 1));
    if (!first || !last || !total) return std::nullopt;
    return ContentRange{*first, *last, *total};
}

// Transfers aborted by a callback returning 0 also land here. onDone checks the task's flags
// first, so those aborts are reported by their cause and not by the mapped code.
NetworkError::Code codeOf(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return NetworkError::Code::timedOut;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST: return NetworkError::Code::cannotConnect;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return NetworkError::Code::connectionLost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: return NetworkError::Code::secureConnectionFailed;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return NetworkError::Code::badServerResponse;
    default: return NetworkError::Code::other;
    }
}

// A Location value resolved against the URL that answered, by libcurl's URL parser: host case,
// an explicit port and a fragment stay as written. Nothing when it does not resolve.
std::optional<std::string> resolveReference(const std::string& base, const std::string& reference) {
    // Setting the reference over a handle that holds the base resolves it relatively; an absolute
    // reference replaces the base.
    CURLU* url = curl_url();
    std::optional<std::string> resolved;
    char* text = nullptr;
    if (curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_URL, reference.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK)
        resolved = text;
    curl_free(text);
    curl_url_cleanup(url);
    return resolved;
}

}  // namespace

// Shared between the task handle, its callers on any thread and the session thread. The comments
// below divide the fields by which threads may touch them.
struct DownloadTask::State {
    // Written by any thread.
    std::weak_ptr<HttpSession::Core> core;
    // Atomic because cancel() on any thread writes it while the session thread and the callbacks
    // read it.
    std::atomic<CancelMode> cancelMode{CancelMode::none};
    std::mutex handlerMutex;
    std::function<void(std::optional<ResumeData>)> resumeDataHandler;

    // Set at creation, read-only after.
    HttpRequest request;
    std::filesystem::path bodyFile;
    std::optional<ResumeData> resumeFrom;
    // A data task: the body travels in memory both ways and the completion hears the end.
    bool inMemory = false;
    // Upper limit on an in-memory reply body, checked against Content-Length and again as bytes
    // arrive.
    std::size_t maxReplyBytes = 0;
    Completion<DataReply> completion;

    // Session thread only.
    DownloadTask* task = nullptr;  // the handle the delegate sees; lives as long as this state
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    int fd = -1;
    // Session-thread copy. resumingFlag mirrors it for isResuming() on other threads.
    bool resuming = false;
    std::string currentURL;
    std::string method;  // of the current hop: a 301/302/303 turns a POST into a GET
    std::string replyBody;
    bool replyTooLarge = false;
    int hops = 0;
    // offset + received is the byte count of the body file: resumed from 1000 with 500 more
    // received gives 1500.
    std::int64_t offset = 0;    // bytes held before this response's body
    std::int64_t received = 0;  // bytes of this response's body
    // -1 while the body length is unknown.
    std::int64_t expected = -1;
    HttpResponse response;
    bool headersDone = false;
    std::optional<std::string> redirectTarget;
    std::optional<std::string> etag, lastModified;  // validator of the body held
    bool refused = false;
    bool resumeMismatch = false;
    bool timedOut = false;
    int writeErrno = 0;
    // Updated by both callbacks. The loop measures the idle timeout from it.
    Clock::time_point lastActivity;
    bool finished = false;

    std::atomic<bool> resumingFlag{false};

    // Returns nothing when ResumeData's own wellFormed check rejects this URL, validator and byte
    // count.
    std::optional<ResumeData> currentResumeData() const {
        ResumeData data{request.url, etag, lastModified, offset + received};
        if (!data.wellFormed()) return std::nullopt;
        return data;
    }
};

// Kept alive by both the session and the session thread's lambda. Everything above `running` is
// shared under `mutex`.
struct HttpSession::Core {
    SessionConfiguration configuration;
    std::shared_ptr<HttpSessionDelegate> delegate;
    CURLM* multi = nullptr;

    std::mutex mutex;
    // resume() appends here from any thread; each loop round takes the whole list.
    std::vector<std::shared_ptr<DownloadTask>> starting;
    bool invalidated = false;
    // Set only by invalidateAndCancel; the loop then cancels running and newly started tasks
    // alike.
    bool cancelAll = false;
    // A command came since the loop last looked: what the idle wait waits for.
    bool woken = false;
    std::condition_variable commanded;

    // Session thread only.
    std::vector<std::shared_ptr<DownloadTask>> running;
    std::thread thread;

    // Runs when the last owner drops the core, which may be the session thread's lambda after the
    // loop ends.
    ~Core() {
        if (multi) curl_multi_cleanup(multi);
    }

    // Every command ends here: the loop waits either in libcurl (a transfer runs) or on
    // `commanded` (none does), and both are woken.
    void wake() {
        {
            std::lock_guard lock(mutex);
            woken = true;
        }
        commanded.notify_one();
        // curl_multi_wakeup interrupts a curl_multi_poll in progress; notify_one covers the idle
        // wait on the condition variable.
        curl_multi_wakeup(multi);
    }
    void loop();
    void start(DownloadTask& task);
    bool openBody(DownloadTask::State& s);
    void startEasy(DownloadTask::State& s);
    void releaseEasy(DownloadTask::State& s);
    void onDone(DownloadTask::State& s, CURLcode code);
    void finish(DownloadTask::State& s, std::exception_ptr error);
    bool headersComplete(DownloadTask::State& s);
    static std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* user);
};

HttpSession::HttpSession(SessionConfiguration configuration, std::shared_ptr<HttpSessionDelegate> delegate)
    : core_(std::make_shared<Core>()) {
    initialiseCurlOnce();
    core_->configuration = std::move(configuration);
    core_->delegate = std::move(delegate);
    core_->multi = curl_multi_init();
    // At least one connection per host, whatever the configuration says.
    curl_multi_setopt(core_->multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                      static_cast<long>(std::max(1, core_->configuration.maxConnectionsPerHost)));
    curl_multi_setopt(core_->multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    // The thread keeps the core alive until its loop ends; the session only asks it to stop.
    core_->thread = std::thread([core = core_] { core->loop(); });
}

HttpSession::~HttpSession() {
    finishTasksAndInvalidate();
    // The last session reference can be dropped by a delegate call on the session thread itself.
    // Joining that thread from itself would fail, so it is detached instead.
    if (core_->thread.get_id() == std::this_thread::get_id())
        core_->thread.detach();  // the loop holds its own reference and ends by itself
    else
        core_->thread.join();
}

std::shared_ptr<DownloadTask> HttpSession::downloadTask(HttpRequest request, std::filesystem::path bodyFile,
                                                        std::optional<ResumeData> resume) {
    // The task stays idle until resume() queues it.
    auto state = std::make_shared<DownloadTask::State>();
    state->core = core_;
    state->request = std::move(request);
    state->bodyFile = std::move(bodyFile);
    state->resumeFrom = std::move(resume);
    auto task = std::make_shared<DownloadTask>(state);
    // Raw back-pointer. The returned shared_ptr, and the running list once the task is resumed,
    // keep the task alive.
    state->task = task.get();
    return task;
}

std::shared_ptr<SessionTask> HttpSession::dataTask(HttpRequest request, Completion<DataReply> completion,
                                                   std::size_t maxReplyBytes) {
    auto state = std::make_shared<DownloadTask::State>();
    state->core = core_;
    state->request = std::move(request);
    state->inMemory = true;
    // A data task opens no body file; the reply is collected in replyBody up to this limit.
    state->maxReplyBytes = maxReplyBytes;
    state->completion = std::move(completion);
    auto task = std::make_shared<DownloadTask>(state);
    state->task = task.get();
    return task;
}

// Tasks still queued are marked cancelled as the loop takes them, so none of them transfers.
void HttpSession::invalidateAndCancel() {
    {
        std::lock_guard lock(core_->mutex);
        core_->invalidated = true;
        core_->cancelAll = true;
    }
    core_->wake();
}

// Running tasks continue; the loop ends once nothing is running or queued.
void HttpSession::finishTasksAndInvalidate() {
    {
        std::lock_guard lock(core_->mutex);
        core_->invalidated = true;
    }
    core_->wake();
}

void DownloadTask::resume() {
    auto core = state_->core.lock();
    // Once the core is gone the task can no longer start, and resume does nothing.
    if (!core) return;
    {
        std::lock_guard lock(core->mutex);
        // The session's lists own a started task; its state only points back at it.
        core->starting.push_back(shared_from_this());
    }
    core->wake();
}

void DownloadTask::cancel() {
    CancelMode expected = CancelMode::none;
    // A task already cancelled keeps its first cancel mode.
    state_->cancelMode.compare_exchange_strong(expected, CancelMode::plain);
    if (auto core = state_->core.lock()) core->wake();
}

void DownloadTask::cancelByProducingResumeData(std::function<void(std::optional<ResumeData>)> handler) {
    {
        std::lock_guard lock(state_->handlerMutex);
        state_->resumeDataHandler = std::move(handler);
    }
    // After a plain cancel the handler still runs, hearing that there is no resume data.
    CancelMode expected = CancelMode::none;
    // The handler is stored before the mode changes, under handlerMutex, so finish can take it.
    state_->cancelMode.compare_exchange_strong(expected, CancelMode::withResumeData);
    if (auto core = state_->core.lock()) core->wake();
}

bool DownloadTask::isResuming() const { return state_->resumingFlag.load(); }

// One round takes commands, ends cancelled or idle tasks, drives libcurl, handles finished
// exchanges, then sleeps.
void HttpSession::Core::loop() {
    for (;;) {
        std::vector<std::shared_ptr<DownloadTask>> toStart;
        bool stop;
        bool cancelling;
        {
            std::lock_guard lock(mutex);
            // Swapping takes the whole queue under the lock; a resume() arriving later is seen
            // next round.
            toStart.swap(starting);
            stop = invalidated;
            cancelling = cancelAll;
            // woken is cleared together with the snapshot, so a command arriving later sets it
            // again and is not lost.
            woken = false;
        }
        for (auto& task : toStart) {
            running.push_back(task);
            // A task marked here returns early from start, and the pass below finishes it as
            // cancelled.
            if (cancelling) task->state().cancelMode = CancelMode::plain;
            start(*task);
        }
        if (cancelling)
            for (auto& task : running) {
                CancelMode none = CancelMode::none;
                task->state().cancelMode.compare_exchange_strong(none, CancelMode::plain);
            }
        // Cancellations and idle time-outs act between libcurl's steps, never inside them.
        const auto now = Clock::now();
        for (auto& task : running) {
            auto& s = task->state();
            if (s.finished) continue;
            if (s.cancelMode.load() != CancelMode::none) {
                finish(s, std::make_exception_ptr(NetworkError(NetworkError::Code::cancelled, "cancelled")));
            } else if (s.easy && now - s.lastActivity > std::chrono::duration<double>(s.request.timeoutInterval)) {
                s.timedOut = true;
                finish(s, std::make_exception_ptr(
                              NetworkError(NetworkError::Code::timedOut, "The request timed out.", s.currentResumeData())));
            }
        }
        // Finished tasks leave the running list here, which may drop the last reference to a task
        // and its state.
        std::erase_if(running, [](const auto& task) { return task->state().finished; });
        // starting is checked again under the lock because a resume() may have queued a task after
        // the snapshot; continue takes it in.
        if (stop && running.empty()) {
            std::lock_guard lock(mutex);
            if (starting.empty()) break;
            continue;
        }

        int active = 0;
        // The header and write callbacks run inside this call, on this thread.
        curl_multi_perform(multi, &active);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            DownloadTask::State* state = nullptr;
            // CURLINFO_PRIVATE returns the State pointer that startEasy stored.
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&state));
            // onDone may add a new easy handle for a redirect; messages keep being read from the
            // same queue.
            if (state) onDone(*state, message->data.result);
        }
        std::erase_if(running, [](const auto& task) { return task->state().finished; });

        if (running.empty()) {
            // Nothing transfers, so nothing can happen before a command: the wait has no
            // timeout, and an idle session never wakes the process.
            std::unique_lock lock(mutex);
            commanded.wait(lock, [&] { return woken; });
            continue;
        }
        // Sleep until libcurl needs us, a command wakes us, or the nearest idle deadline.
        int timeoutMs = 1000;
        for (auto& task : running) {
            const auto& s = task->state();
            if (!s.easy) continue;
            const auto deadline = s.lastActivity + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(s.request.timeoutInterval));
            // One millisecond is added so the wake-up falls after the deadline and the strict
            // comparison above fires. A deadline 300 ms away gives 301, and a passed one clamps to
            // 0.
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count() + 1;
            timeoutMs = static_cast<int>(std::clamp<long long>(ms, 0, timeoutMs));
        }
        bool pending;
        {
            std::lock_guard lock(mutex);
            // A command since the snapshot at the top means no sleep; the next round takes it at
            // once.
            pending = woken;
        }
        if (!pending) curl_multi_poll(multi, nullptr, 0, timeoutMs, nullptr);
    }
    // The loop drops its delegate reference on its own thread before the core's last owners let
    // go.
    delegate.reset();
}

bool HttpSession::Core::openBody(DownloadTask::State& s) {
    if (s.resumeFrom && s.resumeFrom->wellFormed()) {
        // O_NOFOLLOW refuses a symbolic link as the file's last component; the file is opened for
        // writing without truncation.
        const int fd = ::open(s.bodyFile.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        // Resuming needs a regular file of exactly the recorded byte count; after lseek to the
        // end, writes continue from there.
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == s.resumeFrom->bytes &&
            ::lseek(fd, 0, SEEK_END) == s.resumeFrom->bytes) {
            s.fd = fd;
            s.offset = s.resumeFrom->bytes;
            s.etag = s.resumeFrom->etag;
            s.lastModified = s.resumeFrom->lastModified;
            s.resuming = true;
            s.resumingFlag = true;
            return true;
        }
        if (fd >= 0) ::close(fd);
    }
    ::unlink(s.bodyFile.c_str());
    s.fd = ::open(s.bodyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // On failure errno still holds the reason, and start reads it.
    return s.fd >= 0;
}

void HttpSession::Core::start(DownloadTask& task) {
    auto& s = task.state();
    s.currentURL = s.request.url;
    s.method = s.request.httpMethod;
    s.lastActivity = Clock::now();
    // The loop's cancel pass finishes this task; nothing is opened.
    if (s.cancelMode.load() != CancelMode::none) return;  // finished as cancelled by the loop
    if (!s.inMemory && !openBody(s)) {
        // errno is saved before strerror and the string building can change it.
        const int code = errno;
        finish(s, std::make_exception_ptr(FileError(s.bodyFile.string(), std::string("Could not create file (") +
                                                                              std::strerror(code) + ")", code)));
        return;
    }
    startEasy(s);
}

void HttpSession::Core::startEasy(DownloadTask::State& s) {
    // Each hop starts from a clean response; hops, validators and offset carry over.
    s.response = HttpResponse{};
    s.headersDone = false;
    s.redirectTarget.reset();
    s.expected = -1;
    s.errorText[0] = 0;

    CURL* easy = curl_easy_init();
    s.easy = easy;
    curl_easy_setopt(easy, CURLOPT_URL, s.currentURL.c_str());
    // Lets curl_multi_info_read find the state again when the exchange ends.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &s);
    // Stops libcurl from using signals, which would disturb the other threads of the process.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Only data tasks send a body; a download task always uses GET.
    const bool post = s.inMemory && s.method == "POST";
    if (post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, s.request.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.request.body.size()));
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    // Every hop comes through here, so a redirect to plain HTTP is refused as well unless
    // allowPlainHTTP is set.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, configuration.allowPlainHTTP ? "http,https" : "https");
    // onDone handles redirects itself, so the delegate decides each one and the method can change.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!configuration.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, configuration.caFile.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    // HTTP/2 over TLS, HTTP/1.1 otherwise.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // Waits to share an existing HTTP/2 connection before opening a new one.
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    // Seconds become milliseconds, at least 1: 45 gives 45000.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max(1.0, s.request.timeoutInterval * 1000)));
    // Bounds a whole exchange, unlike the idle timeout the loop applies.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(1.0, configuration.resourceTimeout * 1000)));
    if (configuration.lowSpeedLimit > 0 && configuration.lowSpeedTime > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, configuration.lowSpeedLimit);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, configuration.lowSpeedTime);
    }
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, s.errorText);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Core::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Core::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &s);

    // Frees the list built for a previous hop before building this one.
    if (s.headerList) curl_slist_free_all(s.headerList);
    s.headerList = nullptr;
    auto add = [&](const std::string& name, const std::string& value) {
        // "Name;" sends a field with an empty value; "Name:" would remove it.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        s.headerList = curl_slist_append(s.headerList, line.c_str());
    };
    for (const auto& [name, value] : s.request.headers) add(name, value);
    // The body goes at once; no round trip waits for a "100 Continue".
    if (post) s.headerList = curl_slist_append(s.headerList, "Expect:");
    // A resume at offset 1500 sends "Range: bytes=1500-", and If-Range carries the entity tag if
    // there is one, else the date.
    if (s.resuming && s.offset > 0) {
        add("Range", "bytes=" + std::to_string(s.offset) + "-");
        add("If-Range", s.etag ? *s.etag : s.lastModified.value_or(""));
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, s.headerList);
    curl_multi_add_handle(multi, easy);
}

// Can be called more than once; the fields are nulled after freeing.
void HttpSession::Core::releaseEasy(DownloadTask::State& s) {
    if (s.easy) {
        curl_multi_remove_handle(multi, s.easy);
        curl_easy_cleanup(s.easy);
        s.easy = nullptr;
    }
    if (s.headerList) {
        curl_slist_free_all(s.headerList);
        s.headerList = nullptr;
    }
}

std::size_t HttpSession::Core::headerCallback(char* data, std::size_t size, std::size_t count, void* user) {
    auto& s = *static_cast<DownloadTask::State*>(user);
    const std::size_t length = size * count;
    s.lastActivity = Clock::now();
    const std::string_view line(data, length);
    // Each status line starts a new response (a 1xx answer or a redirect hop), so only the last
    // response's fields remain.
    if (line.starts_with("HTTP/")) {
        s.response.headers.clear();
        return length;
    }
    // A blank line ends the header block. Returning anything other than length makes libcurl abort
    // the transfer, and the flags set in headersComplete tell onDone why.
    if (line == "\r\n" || line == "\n") {
        // The session thread's lambda holds a reference to the core, so the lock succeeds here.
        auto* core = s.core.lock().get();  // alive: this runs on its thread
        return core && core->headersComplete(s) ? length : 0;
    }
    const auto colon = line.find(':');
    // Lines without a colon are dropped.
    if (colon != std::string_view::npos)
        s.response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return length;
}

// Judges the response as soon as its header block is complete, so a refused status or an
// oversized announcement never stores a byte of its body.
bool HttpSession::Core::headersComplete(DownloadTask::State& s) {
    long status = 0;
    curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &status);
    // A 1xx answer is passed over; its fields are cleared when the next status line arrives.
    if (status >= 100 && status < 200) return true;  // an interim answer; the real one follows
    long version = 0;
    curl_easy_getinfo(s.easy, CURLINFO_HTTP_VERSION, &version);
    s.response.statusCode = static_cast<int>(status);
    s.response.url = s.currentURL;
    s.response.httpVersion = version >= CURL_HTTP_VERSION_2_0 ? 2 : 1;

    if (status >= 300 && status < 400) {
        if (const auto location = s.response.value("Location")) {
            s.redirectTarget = resolveReference(s.currentURL, *location);
            // Stopping here reads no redirect body. A Location that does not resolve leaves the
            // 3xx answer to be judged as the final response.
            if (s.redirectTarget) return false;  // decided once the exchange is over, outside libcurl
        }
    }

    const auto lengthText = s.response.value("Content-Length");
    // The announced body length; -1 when absent or not a count.
    const std::int64_t length = lengthText ? parseCount(*lengthText).value_or(-1) : -1;
    if (s.inMemory) {
        s.replyBody.clear();
        // -1 never exceeds the limit; with a limit of 1024, an announced 2048 is refused before
        // any byte is read.
        if (length > static_cast<std::int64_t>(s.maxReplyBytes)) {
            s.replyTooLarge = true;
            return false;
        }
        s.headersDone = true;
        // Data tasks are not offered to didReceiveResponse.
        return s.cancelMode.load() == CancelMode::none;
    }
    if (status == 206 && s.resuming) {
        const auto rangeText = s.response.value("Content-Range");
        const auto range = rangeText ? parseContentRange(*rangeText) : std::nullopt;
        // The range must start at our offset, run to the end, and hold more than we have. With
        // offset 1500, "bytes 1500-2999/3000" passes with expected 3000, while "bytes 0-2999/3000"
        // is a mismatch.
        if (!range || range->first != s.offset || range->last + 1 != range->total || range->total <= s.offset) {
            s.resumeMismatch = true;
            return false;
        }
        s.expected = range->total;
    } else if (status == 416 && s.resuming) {
        s.resumeMismatch = true;
        return false;
    } else {
        // Other statuses keep the held bytes; expected is the announced length.
        if (status == 200 && s.offset > 0) {
            // The server sent the whole file: the partial no longer counts.
            if (::ftruncate(s.fd, 0) != 0 || ::lseek(s.fd, 0, SEEK_SET) != 0) {
                s.writeErrno = errno;
                return false;
            }
            s.offset = 0;
        }
        s.expected = length;
    }
    // received counts only this response's body.
    s.received = 0;
    if (status == 200 || status == 206) {
        // Resume data needs a validator of exactly these bytes and a server that takes ranges.
        const auto etag = s.response.value("ETag");
        auto lastModified = s.response.value("Last-Modified");
        // A validator with a control character could not be sent back as If-Range; it is no
        // validator at all.
        const bool strongTag = etag && !etag->starts_with("W/") && !etag->empty() && isSafeValidator(*etag);
        if (lastModified && !isSafeValidator(*lastModified)) lastModified.reset();
        // A 200 replaces both validators; a 206 without a usable one keeps those taken from the
        // resume data.
        if (status == 200 || strongTag || lastModified) {
            s.etag = strongTag ? etag : std::nullopt;
            s.lastModified = strongTag ? std::nullopt : lastModified;
        }
        const auto ranges = s.response.value("Accept-Ranges");
        // A server that refuses ranges leaves no validator, so no resume data is produced.
        if (ranges && *ranges == "none") s.etag = s.lastModified = std::nullopt;
    } else {
        // Any other status leaves the held bytes without a validator.
        s.etag = s.lastModified = std::nullopt;
    }
    s.headersDone = true;
    // The delegate sees the response before any body byte; a refusal aborts the transfer and is
    // reported as cancelled.
    if (!delegate->didReceiveResponse(*s.task, s.response, s.expected)) {
        s.refused = true;
        return false;
    }
    // A cancel that arrived meanwhile aborts the transfer now.
    return s.cancelMode.load() == CancelMode::none;
}

std::size_t HttpSession::Core::writeCallback(char* data, std::size_t size, std::size_t count, void* user) {
    auto& s = *static_cast<DownloadTask::State*>(user);
    const std::size_t length = size * count;
    s.lastActivity = Clock::now();
    // Body bytes arriving before the header block is accepted, or after a cancel, abort the
    // transfer.
    if (!s.headersDone || s.cancelMode.load() != CancelMode::none) return 0;
    if (s.inMemory) {
        // With a limit of 1000, 900 bytes held and a 200-byte chunk, the total of 1100 is too
        // large, and nothing of the chunk is kept.
        if (s.replyBody.size() + length > s.maxReplyBytes) {
            s.replyTooLarge = true;
            return 0;
        }
        s.replyBody.append(data, length);
        return length;
    }
    std::size_t done = 0;
    // write may store fewer bytes than asked; the loop goes on from where it stopped and retries
    // on EINTR.
    while (done < length) {
        const ssize_t n = ::write(s.fd, data + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            s.writeErrno = errno;
            return 0;
        }
        done += static_cast<std::size_t>(n);
    }
    s.received += static_cast<std::int64_t>(length);
    auto core = s.core.lock();
    // Progress counts bytes in the file, held bytes included, against the expected total.
    if (core) core->delegate->didWriteData(*s.task, s.offset + s.received, s.expected);
    return s.cancelMode.load() == CancelMode::none ? length : 0;
}

void HttpSession::Core::onDone(DownloadTask::State& s, CURLcode code) {
    // The loop may already have finished this task as cancelled or timed out.
    if (s.finished) return;
    // A cancel is checked first, so a transfer it aborted is reported as cancelled and not by
    // libcurl's code.
    if (s.cancelMode.load() != CancelMode::none) {
        finish(s, std::make_exception_ptr(NetworkError(NetworkError::Code::cancelled, "cancelled")));
        return;
    }
    if (s.writeErrno) {
        finish(s, std::make_exception_ptr(FileError(s.bodyFile.string(), std::string("Could not write file (") +
                                                                              std::strerror(s.writeErrno) + ")",
                                                    s.writeErrno)));
        return;
    }
    if (s.redirectTarget) {
        // Both are copied because startEasy clears the response and the redirect target.
        const HttpResponse redirect = s.response;
        const std::string target = *s.redirectTarget;
        releaseEasy(s);
        if (++s.hops > maxRedirects) {
            finish(s, std::make_exception_ptr(NetworkError(NetworkError::Code::tooManyRedirects, "too many redirects")));
            return;
        }
        if (delegate->willPerformRedirect(*s.task, redirect, target)) {
            // As browsers do: only 307 and 308 promise that the method and body may be repeated.
            if (redirect.statusCode != 307 && redirect.statusCode != 308 && s.method == "POST") s.method = "GET";
            s.currentURL = target;
            s.lastActivity = Clock::now();
            startEasy(s);
            return;
        }
        // Not followed: the redirect is the final answer, judged like any other.
        s.response = redirect;
        s.headersDone = true;
        s.replyBody.clear();
        // Data tasks get the redirect as their reply, with an empty body.
        if (!s.inMemory && !delegate->didReceiveResponse(*s.task, redirect, -1)) {
            finish(s, std::make_exception_ptr(NetworkError(NetworkError::Code::cancelled, "redirect refused")));
            return;
        }
        code = CURLE_OK;
    }
    if (s.refused) {
        finish(s, std::make_exception_ptr(NetworkError(NetworkError::Code::cancelled, "response refused")));
        return;
    }
    if (s.replyTooLarge) {
        finish(s, std::make_exception_ptr(
                      NetworkError(NetworkError::Code::badServerResponse, "the reply is larger than allowed")));
        return;
    }
    if (s.resumeMismatch) {
        // The server's range does not continue our bytes: nothing held can be trusted.
        s.etag = s.lastModified = std::nullopt;
        finish(s, std::make_exception_ptr(
                      NetworkError(NetworkError::Code::badServerResponse, "the server's range does not match")));
        return;
    }
    if (code != CURLE_OK) {
        // libcurl's detailed message is preferred over the generic text for the code; the error
        // carries resume data for a later retry.
        const std::string detail = s.errorText[0] ? s.errorText : curl_easy_strerror(code);
        finish(s, std::make_exception_ptr(NetworkError(codeOf(code), detail, s.currentResumeData())));
        return;
    }
    // The exchange ended without a final header block.
    if (!s.headersDone) {
        finish(s, std::make_exception_ptr(NetworkError(NetworkError::Code::badServerResponse, "no response")));
        return;
    }
    // The handle and file are closed before the delegate handles the finished file.
    releaseEasy(s);
    if (s.fd >= 0) {
        ::close(s.fd);
        s.fd = -1;
    }
    if (!s.inMemory) delegate->didFinishDownloading(*s.task, s.response, s.bodyFile);
    finish(s, nullptr);
}

void HttpSession::Core::finish(DownloadTask::State& s, std::exception_ptr error) {
    // Every path ends here, and the finished flag makes later calls do nothing.
    if (s.finished) return;
    s.finished = true;
    releaseEasy(s);
    if (s.fd >= 0) {
        ::close(s.fd);
        s.fd = -1;
    }
    std::function<void(std::optional<ResumeData>)> handler;
    {
        std::lock_guard lock(s.handlerMutex);
        // The handler is taken under the lock and called outside it, so it runs at most once.
        handler.swap(s.resumeDataHandler);
    }
    if (handler)
        handler(s.cancelMode.load() == CancelMode::withResumeData ? s.currentResumeData() : std::nullopt);
    if (s.inMemory) {
        // The completion is moved out and cleared, so it runs at most once.
        auto completion = std::move(s.completion);
        s.completion = nullptr;
        if (!completion) return;
        if (error)
            completion(Outcome<DataReply>(error));
        else
            completion(Outcome<DataReply>(DataReply{s.response, std::move(s.replyBody)}));
        return;
    }
    // Download tasks report through the delegate, with a null error on success.
    delegate->didComplete(*s.task, error);
}

}  // namespace zorvik
