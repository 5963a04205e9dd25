#pragma once

// How the crash-report client delivers one event body. The client's sending thread calls post()
// and waits for it; cancel() may come from any thread and makes a running post() return at once.

#include <memory>
#include <string>

namespace zorvik {

class CrashTransport {
public:
    virtual ~CrashTransport() = default;
    // The HTTP status of the final answer; 0 when none came (network error, timeout, cancel).
    virtual int post(const std::string& body) = 0;
    virtual void cancel() = 0;
};

}  // namespace zorvik
