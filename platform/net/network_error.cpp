#include "platform/net/network_error.h"

namespace zorvik {

NetworkError::NetworkError(Code code, const std::string& detail, std::optional<ResumeData> resumeData)
    : Error("The network connection failed: " + detail), code_(code), resumeData_(std::move(resumeData)) {}

NetworkError NetworkError::withoutResumeData() const {
    NetworkError copy = *this;
    copy.resumeData_.reset();
    return copy;
}

}  // namespace zorvik
