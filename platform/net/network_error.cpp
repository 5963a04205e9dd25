#include "platform/net/network_error.h"

#include "base/display_text.h"

namespace zorvik {

// The transport's detail may quote what a server sent (a host name, a redirect's address).
NetworkError::NetworkError(Code code, const std::string& detail, std::optional<ResumeData> resumeData)
    : Error("The network connection failed: " + displayText(detail, kDisplayLineMaxCharacters)),
      code_(code),
      resumeData_(std::move(resumeData)) {}

NetworkError NetworkError::withoutResumeData() const {
    NetworkError copy = *this;
    copy.resumeData_.reset();
    return copy;
}

}  // namespace zorvik
