#pragma once

// Posts crash events to the client's endpoint over the network session: JSON body, 30 s, a
// redirect followed only within the endpoint's origin. A key in the endpoint's user part is sent
// in a header of its own, never in the URL, and never written anywhere.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/net/http_session.h"
#include "support/crash_transport.h"

namespace zorvik {

class CrashHttpsTransport : public CrashTransport {
public:
    static constexpr double requestTimeout = 30;
    static constexpr const char* keyHeader = "X-Zorvik-Crash-Key";

    // `endpoint` is an https URL (checked by the caller); `session` gives the trusted roots.
    CrashHttpsTransport(const std::string& endpoint, SessionConfiguration session);
    ~CrashHttpsTransport() override;

    int post(const std::string& body) override;
    void cancel() override;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace zorvik
