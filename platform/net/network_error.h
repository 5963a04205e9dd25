#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "platform/net/resume_data.h"

namespace zorvik {

// A transport failure: no connection, a broken or truncated body, a time-out, a refused
// certificate. It carries resume data when the body received so far can be continued.
class NetworkError : public Error {
public:
    enum class Code { timedOut, cannotConnect, connectionLost, secureConnectionFailed, badServerResponse, tooManyRedirects, cancelled, other };

    NetworkError(Code code, const std::string& detail, std::optional<ResumeData> resumeData = std::nullopt);

    Code code() const { return code_; }
    const std::optional<ResumeData>& resumeData() const { return resumeData_; }
    // The same failure, declared impossible to continue.
    NetworkError withoutResumeData() const;

private:
    Code code_;
    std::optional<ResumeData> resumeData_;
};

}  // namespace zorvik
