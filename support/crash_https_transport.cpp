/*
 * Posts a crash event body to an endpoint that the constructor splits into URL, origin and key.
 * Each post() builds a POST request, starts a data task, and blocks the calling thread on a
 * condition variable until the task's completion stores a status or cancel() sets the flag. The
 * completion handler holds the Shared block too, so a completion that arrives after post() gave up
 * still finds a valid mutex and flag. cancel() takes effect once: it wakes any waiter and
 * invalidates the session, and every later post() returns 0 without a request.
 */
#include "support/crash_https_transport.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "distribution/url.h"
#include "support/support_services.h"

namespace zorvik {

namespace {

// The URL without its user part, and the origin redirects must stay on.
struct SplitEndpoint {
    std::string url, origin, key;
};

SplitEndpoint splitEndpoint(const std::string& endpoint) {
    SplitEndpoint split;
    const auto url = Url::parse(endpoint);
    if (!url || !url->host()) return split;
    const std::string host = std::string(*url->host());
    std::string authority = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (url->port()) authority += ":" + std::to_string(*url->port());
    split.origin = std::string(url->scheme().value_or("https")) + "://" + authority;
    split.url = split.origin + std::string(url->path());
    if (url->query()) split.url += "?" + std::string(*url->query());
    // The user part becomes the key and is left out of both url and origin, so it travels only in
    // the header that post() sets.
    if (url->user()) split.key = std::string(*url->user());
    return split;
}

}  // namespace

struct CrashHttpsTransport::Shared {
    SplitEndpoint endpoint;
    std::shared_ptr<HttpSession> session;
    std::mutex mutex;
    std::condition_variable done;
    bool cancelled = false;
};

CrashHttpsTransport::CrashHttpsTransport(const std::string& endpoint, SessionConfiguration session)
    : shared_(std::make_shared<Shared>()) {
    shared_->endpoint = splitEndpoint(endpoint);
    // The session's resource timeout is overridden with the same 30 seconds as each request.
    session.resourceTimeout = requestTimeout;
    shared_->session = std::make_shared<HttpSession>(
        std::move(session), std::make_shared<SupportRedirectPolicy>(shared_->endpoint.origin));
}

CrashHttpsTransport::~CrashHttpsTransport() { cancel(); }

int CrashHttpsTransport::post(const std::string& body) {
    if (shared_->endpoint.url.empty()) return 0;
    HttpRequest request;
    request.url = shared_->endpoint.url;
    request.httpMethod = "POST";
    request.body = body;
    request.timeoutInterval = requestTimeout;
    request.setValue("Content-Type", "application/json");
    if (!shared_->endpoint.key.empty()) request.setValue(keyHeader, shared_->endpoint.key);

    // The status lives in a shared_ptr because the completion may run after post() has returned on
    // cancel or on the bound. A value of 0 stands for a failed or missing reply.
    auto status = std::make_shared<std::optional<int>>();
    std::shared_ptr<SessionTask> task;
    {
        std::lock_guard lock(shared_->mutex);
        // The flag is checked and the task created under the same lock that cancel() takes, so a
        // post() that starts after cancel() creates no task.
        if (shared_->cancelled) return 0;
        task = shared_->session->dataTask(std::move(request), [shared = shared_, status](Outcome<DataReply> outcome) {
            std::lock_guard lock(shared->mutex);
            *status = outcome.ok() ? outcome.value().response.statusCode : 0;
            shared->done.notify_all();
        });
    }
    task->resume();
    // The session's own timeout ends the request; the bound here only guards against a session
    // that stopped before it could answer.
    std::unique_lock lock(shared_->mutex);
    // The wait is bounded at requestTimeout + 5, that is 35 seconds.
    shared_->done.wait_for(lock, std::chrono::duration<double>(requestTimeout + 5),
                           [&] { return status->has_value() || shared_->cancelled; });
    // Returns 0 when the wait ended through cancel() or the bound rather than a reply.
    return status->value_or(0);
}

void CrashHttpsTransport::cancel() {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->cancelled) return;
        shared_->cancelled = true;
    }
    shared_->done.notify_all();
    // Every task completes (cancelled), which wakes a waiting post().
    shared_->session->invalidateAndCancel();
}

}  // namespace zorvik
