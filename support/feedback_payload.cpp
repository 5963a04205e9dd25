/*
 * Builds feedback messages and converts them to and from JSON; toJSON writes every member and adds
 * the optional ones only when set, and feedbackPayloadFromJSON reads the same names back, using
 * the snapshot's own decoder for systemInfo.
 */
#include "support/feedback_payload.h"

#include "base/uuid.h"
#include "distribution/json_record.h"

namespace zorvik {

FeedbackPayload makeFeedbackPayload(std::string type, std::string subject, std::string body,
                                    std::optional<std::string> email, std::string anonymousInstallationID,
                                    std::optional<DiagnosticSnapshot> systemInfo) {
    FeedbackPayload payload;
    // Each call draws a new identifier, which the queue later uses to find the message again when
    // a send finishes.
    payload.submissionID = makeUUIDString();
    payload.type = std::move(type);
    payload.subject = std::move(subject);
    payload.body = std::move(body);
    payload.email = std::move(email);
    payload.anonymousInstallationID = std::move(anonymousInstallationID);
    payload.systemInfo = std::move(systemInfo);
    return payload;
}

nlohmann::json toJSON(const FeedbackPayload& payload) {
    nlohmann::json out = {{"product", payload.product}, {"submissionID", payload.submissionID},
                          {"type", payload.type},       {"subject", payload.subject},
                          {"body", payload.body},       {"anonymousInstallationID", payload.anonymousInstallationID}};
    if (payload.email) out["email"] = *payload.email;
    if (payload.systemInfo) out["systemInfo"] = toJSON(*payload.systemInfo);
    return out;
}

FeedbackPayload feedbackPayloadFromJSON(const nlohmann::json& value, const std::string& path) {
    const JSONRecord record(value, path);
    FeedbackPayload payload;
    // The product is taken from the document, so a stored value replaces the "zorvik" default.
    payload.product = record.string("product");
    payload.submissionID = record.string("submissionID");
    payload.type = record.string("type");
    payload.subject = record.string("subject");
    payload.body = record.string("body");
    payload.email = record.optionalString("email");
    payload.anonymousInstallationID = record.string("anonymousInstallationID");
    payload.systemInfo = record.optionalRecord("systemInfo", [](const nlohmann::json& info, const std::string& at) {
        return diagnosticSnapshotFromJSON(info, at);
    });
    return payload;
}

}  // namespace zorvik
