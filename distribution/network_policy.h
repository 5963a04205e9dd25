#pragma once

#include <map>
#include <string>
#include <string_view>

#include "distribution/url.h"

namespace zorvik {

// The one origin the application talks to. Every catalog, asset, download and redirect URL
// must share its scheme ("https"), host and port as written, and carry no user, password or
// fragment. Plain "http" to the literal loopback hosts is allowed only under `development`,
// which the application never sets.
class NetworkPolicy {
public:
    NetworkPolicy(Url origin, bool development = false, std::map<std::string, std::string> headers = {});

    const Url& origin() const { return origin_; }
    bool development() const { return development_; }
    // Extra header fields set on every request made under the policy.
    const std::map<std::string, std::string>& headers() const { return headers_; }

    // Throws DistributionError unsafeURL when the URL does not belong to the origin.
    void validate(const Url& url) const;
    // The same for a URL still in text form; text that does not parse is unsafe as well.
    void validate(std::string_view urlText) const;

private:
    Url origin_;
    bool development_;
    std::map<std::string, std::string> headers_;
};

}  // namespace zorvik
