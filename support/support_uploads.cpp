/*
 * Sends usage activity and feedback to the support origin as JSON POST requests, and follows
 * redirects only when the origin's network policy accepts the target. An activity upload runs on a
 * session the caller supplies and is tracked by the `uploadTask_` handle. Its reply is judged on
 * the main queue, and only there are the sent days acknowledged in the ledger. Feedback goes
 * through one lazily created shared session, either directly or through `feedbackSender`, which
 * the feedback queue calls when flushing. Every completion hops to the main queue, and replies are
 * capped at `kMaxReplyBytes`.
 */
#include "support/support_services.h"

#include "base/json.h"
#include "distribution/distribution_error.h"
#include "distribution/network_policy.h"

namespace zorvik {

namespace {

// The reply's JSON object, or nothing when the body is not one.
std::optional<nlohmann::json> replyObject(const std::string& body) {
    // A strict parse throws on malformed text. Swallowing it makes a broken body and a non-object
    // body such as "[1]" both give nullopt.
    try {
        auto value = parseJSONStrict(body);
        if (value.is_object()) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

bool SupportRedirectPolicy::allows(const std::string& target) const {
    const auto origin = Url::parse(origin_);
    // An origin that does not parse refuses every redirect.
    if (!origin) return false;
    try {
        // The policy signals refusal by throwing, so reaching the next line means the target
        // passed.
        NetworkPolicy(*origin).validate(target);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool SupportRedirectPolicy::willPerformRedirect(SessionTask& /*task*/, const HttpResponse& /*response*/,
                                                const std::string& target) {
    // The task and response play no part; only the target decides.
    return allows(target);
}

nlohmann::json SupportServices::toJSON(const Payload& payload) {
    nlohmann::json days = nlohmann::json::array();
    // The qualified name is needed because the member `toJSON(const Payload&)` would otherwise
    // hide the namespace-level overload for days.
    for (const auto& day : payload.days) days.push_back(zorvik::toJSON(day));
    return {{"product", payload.product},     {"installationID", payload.installationID},
            {"appVersion", payload.appVersion}, {"osVersion", payload.osVersion},
            {"channel", payload.channel},     {"days", std::move(days)}};
}

std::shared_ptr<HttpSession> SupportServices::makeSession() const {
    // The environment's configuration is copied, so the timeout change below affects only this
    // session.
    SessionConfiguration configuration = environment_.session;
    configuration.resourceTimeout = kRequestTimeout;
    return std::make_shared<HttpSession>(configuration, std::make_shared<SupportRedirectPolicy>(environment_.origin));
}

HttpSession& SupportServices::sharedSession() {
    // The session is created on first use and reused by every later feedback post.
    if (!sharedSession_) sharedSession_ = makeSession();
    return *sharedSession_;
}

HttpRequest SupportServices::supportRequest(const std::string& path, std::string body) const {
    HttpRequest request;
    request.url = environment_.origin + path;
    request.httpMethod = "POST";
    request.setValue("Content-Type", "application/json");
    request.timeoutInterval = kRequestTimeout;
    request.body = std::move(body);
    return request;
}

void SupportServices::uploadActivity(const Payload& payload, std::shared_ptr<HttpSession> session,
                                     std::vector<ActivityDay> days) {
    auto handle = std::make_shared<UploadTask>();
    // A new upload replaces the recorded handle. The older upload's completion then leaves it
    // alone, because the check at the end compares handles.
    uploadTask_ = handle;
    std::string body;
    try {
        body = toJSON(payload).dump();
    } catch (const std::exception&) {
        // When serialization fails, no request is made and no task stays recorded.
        uploadTask_.reset();
        return;
    }
    // The reply holds only a weak reference, so a pending upload does not keep the services alive,
    // and a reply arriving after they are gone is dropped.
    std::weak_ptr<SupportServices> weak = weak_from_this();
    handle->task = session->dataTask(
        supportRequest("/api/app-activity", std::move(body)),
        [weak, handle, days = std::move(days)](Outcome<DataReply> outcome) {
            dispatchMain([weak, handle, days, outcome] {
                auto self = weak.lock();
                if (!self) return;
                bool accepted = false;
                // The upload counts as accepted only if the transport succeeded, the status is
                // 200, the body is an object and "ok" is the boolean true. For example,
                // {"ok":"true"} with a string value is not accepted.
                if (outcome.ok() && outcome.value().response.statusCode == 200)
                    if (const auto reply = replyObject(outcome.value().body)) {
                        const auto ok = reply->find("ok");
                        accepted = ok != reply->end() && ok->is_boolean() && ok->get<bool>();
                    }
                // Checked on arrival: usage switched off (or the upload cancelled) meanwhile
                // acknowledges nothing, whatever the server said.
                if (accepted && self->usageStatsEnabled() && !handle->cancelled) {
                    self->ledger_.acknowledgeDays(days);
                    self->scheduleLedgerSave();
                }
                // The handle is cleared only if no newer upload has replaced it meanwhile.
                if (self->uploadTask_ == handle) self->uploadTask_.reset();
            });
        },
        kMaxReplyBytes);
    // Starts the transfer. The completion above runs later and does its work on the main queue.
    handle->task->resume();
}

FeedbackQueue::Send SupportServices::feedbackSender() {
    // The sender holds a weak reference. Once the services are gone, a flush reports an
    // unconfigured error instead of sending.
    return [weak = weak_from_this()](const FeedbackPayload& payload, Completion<std::string> sent) {
        if (auto services = weak.lock())
            services->postFeedback(payload, std::move(sent));
        else
            sent(std::make_exception_ptr(DistributionError(DistributionError::Kind::unconfigured)));
    };
}

void SupportServices::flushQueuedFeedback(std::function<void()> then) {
    if (!queue_) {
        // Without a queue, the continuation still runs, immediately, so callers can always rely on
        // it.
        if (then) then();
        return;
    }
    queue_->flush(environment_.now(), feedbackSender(), std::move(then));
}

void SupportServices::postFeedback(const FeedbackPayload& feedback, Completion<std::string> then) {
    std::string body;
    try {
        body = zorvik::toJSON(feedback).dump();
    } catch (...) {
        // A serialization failure reaches `then` synchronously, and no request is made.
        then(std::current_exception());
        return;
    }
    auto task = sharedSession().dataTask(
        supportRequest("/api/feedback", std::move(body)),
        [then](Outcome<DataReply> outcome) {
            std::optional<Outcome<std::string>> result;
            try {
                // Anything thrown from here to the emplace below becomes the failure result
                // instead of escaping the completion.
                const DataReply& reply = outcome.value();
                const int status = reply.response.statusCode;
                if (status != 200) throw DistributionError::http(status);
                const auto value = parseJSONStrict(reply.body);  // a parse error is the failure
                // `find` is called only on an object; otherwise `end()` stands for a missing key.
                const auto ticket = value.is_object() ? value.find("ticketID") : value.end();
                // A missing ticketID or a non-string ticketID on a 200 reply is reported as
                // http(200), as is {"ticketID":7}.
                if (!value.is_object() || ticket == value.end() || !ticket->is_string())
                    throw DistributionError::http(status);
                result.emplace(ticket->get<std::string>());
            } catch (...) {
                result.emplace(std::current_exception());
            }
            // `result` is filled on both the try path and the catch path before it is moved into
            // the main-queue call.
            dispatchMain([then, result = std::move(*result)] { then(result); });
        },
        kMaxReplyBytes);
    task->resume();
}

}  // namespace zorvik
