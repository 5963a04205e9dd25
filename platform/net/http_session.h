#pragma once

// The URL-session stand-in over libcurl. A session owns one thread that runs a libcurl multi
// handle; every delegate callback of every task runs on that thread, one at a time (the
// session's delegate queue). Other threads only start tasks and cancel them; both wake the
// thread at once. While no transfer runs the thread sleeps until such a command, without a
// timeout. Nothing outside this folder names libcurl.
//
// The rules are fixed: TLS peer and host verification always on (a configuration may narrow the
// trusted roots to one CA file), HTTP/2 where the server offers it, no cookies, no netrc, no
// credentials, no compression, https only unless plain http is allowed. Redirects are never
// followed by libcurl: each target goes to the delegate, which decides, at most ten hops.
//
// Two kinds of task share the machinery: a download writes its body into a file and reports
// through the delegate; a data task sends its request body from memory, collects a capped reply
// in memory and hands it to its completion handler. A data task asks the delegate only about
// redirects.

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/completion.h"
#include "platform/net/http_message.h"
#include "platform/net/network_error.h"
#include "platform/net/resume_data.h"

namespace zorvik {

struct SessionConfiguration {
    // When set, the only trusted root certificates (the system store is not consulted).
    std::filesystem::path caFile;
    // Whole-request limit in seconds, however busy the connection is.
    double resourceTimeout = 3600;
    // The speed floor: a request slower than `lowSpeedLimit` bytes a second for `lowSpeedTime`
    // whole seconds fails as timed out (a download keeps its resume data). Without it a server
    // dripping a byte now and then would hold a transfer for the whole-request limit. Zero
    // turns the floor off.
    long lowSpeedLimit = 1024;
    long lowSpeedTime = 30;
    int maxConnectionsPerHost = 2;
    bool allowPlainHTTP = false;
};

class DownloadTask;
// A task of either kind is driven through the same handle (resume, cancel).
using SessionTask = DownloadTask;

// The final answer of a data task: the response (a redirect the delegate declined included) and
// its whole body.
struct DataReply {
    HttpResponse response;
    std::string body;
};

class HttpSessionDelegate {
public:
    virtual ~HttpSessionDelegate() = default;
    // A redirect answer with its resolved target (host case, explicit port and fragment as
    // written). True follows it; false makes the redirect the task's final response.
    virtual bool willPerformRedirect(SessionTask& task, const HttpResponse& response, const std::string& target) = 0;
    // The callbacks below concern downloads only; a session that runs data tasks alone keeps the
    // defaults.
    // The final response's header block arrived. `expected` is the size the whole file will have
    // (bytes resumed from included), or -1 when unknown. False stops the task; no body is stored.
    virtual bool didReceiveResponse(DownloadTask& /*task*/, const HttpResponse& /*response*/,
                                    std::int64_t /*expected*/) {
        return true;
    }
    // Body bytes arrived; both counts cover the whole file, resumed bytes included.
    virtual void didWriteData(DownloadTask& /*task*/, std::int64_t /*written*/, std::int64_t /*expected*/) {}
    // The whole body lies in `location` (empty for a response without a body). The delegate moves
    // it away; what it leaves there is the task owner's to delete.
    virtual void didFinishDownloading(DownloadTask& /*task*/, const HttpResponse& /*response*/,
                                      const std::filesystem::path& /*location*/) {}
    // The task's last call: no error on success, else a NetworkError (with resume data when the
    // body can be continued) or a FileError.
    virtual void didComplete(DownloadTask& /*task*/, std::exception_ptr /*error*/) {}
};

class HttpSession {
public:
    HttpSession(SessionConfiguration configuration, std::shared_ptr<HttpSessionDelegate> delegate);
    // Invalidates the session; joins its thread unless called on it.
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // A GET of `request` whose body is written into `bodyFile` (created 0600, never through a
    // link). With `resume`, the partial body already in `bodyFile` is continued with Range and
    // If-Range when the file still holds exactly `resume->bytes`; otherwise it starts at byte 0.
    std::shared_ptr<DownloadTask> downloadTask(HttpRequest request, std::filesystem::path bodyFile,
                                               std::optional<ResumeData> resume = std::nullopt);

    // A request sent with its method and in-memory body (`request.body`); the reply is collected
    // in memory, at most `maxReplyBytes` (a longer one fails the task as a bad server response).
    // A followed 307 or 308 repeats the method and body; a followed 301, 302 or 303 goes on as a
    // GET without body. `completion` runs once, on the session's thread, with the reply or the
    // NetworkError; it is not called for a task that is never resumed.
    std::shared_ptr<SessionTask> dataTask(HttpRequest request, Completion<DataReply> completion,
                                          std::size_t maxReplyBytes = 1 << 20);

    // Lets running tasks finish, then ends the thread and drops the delegate.
    void finishTasksAndInvalidate();
    // Cancels every task, started or not yet started (each completes with a cancelled
    // NetworkError), then ends the thread and drops the delegate.
    void invalidateAndCancel();

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

class DownloadTask : public std::enable_shared_from_this<DownloadTask> {
public:
    struct State;
    explicit DownloadTask(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void resume();
    // Stops the task without resume data; its completion reports a cancelled NetworkError.
    void cancel();
    // Stops the task; `handler` receives the resume data (if the body can be continued) on the
    // session thread before the task's completion.
    void cancelByProducingResumeData(std::function<void(std::optional<ResumeData>)> handler);
    // Whether the request asked for a range (set before any delegate call).
    bool isResuming() const;

    State& state() { return *state_; }

private:
    std::shared_ptr<State> state_;
};

}  // namespace zorvik
