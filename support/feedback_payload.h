#pragma once

// One feedback message as stored in the queue file and as sent to the support server.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/diagnostic_snapshot.h"

namespace zorvik {

struct FeedbackPayload {
    std::string product = "zorvik";
    std::string submissionID;
    std::string type;  // "bug", "feature", "question" or "other"
    std::string subject;
    std::string body;
    std::optional<std::string> email;
    std::string anonymousInstallationID;
    std::optional<DiagnosticSnapshot> systemInfo;

    friend bool operator==(const FeedbackPayload&, const FeedbackPayload&) = default;
};

// A new message with a fresh submission identifier; the given values are kept as they are.
FeedbackPayload makeFeedbackPayload(std::string type, std::string subject, std::string body,
                                    std::optional<std::string> email, std::string anonymousInstallationID,
                                    std::optional<DiagnosticSnapshot> systemInfo);

// "email" and "systemInfo" are left out when none.
nlohmann::json toJSON(const FeedbackPayload& payload);
// Throws JSONDecodeError when a required member is missing or of another type.
FeedbackPayload feedbackPayloadFromJSON(const nlohmann::json& value, const std::string& path = {});

}  // namespace zorvik
