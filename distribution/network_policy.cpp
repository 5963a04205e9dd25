#include "distribution/network_policy.h"

#include "distribution/distribution_error.h"

namespace zorvik {

NetworkPolicy::NetworkPolicy(Url origin, bool development, std::map<std::string, std::string> headers)
    : origin_(std::move(origin)), development_(development), headers_(std::move(headers)) {}

void NetworkPolicy::validate(const Url& url) const {
    const auto refuse = [] { throw DistributionError(DistributionError::Kind::unsafeURL); };
    const std::string_view host = url.host().value_or(std::string_view{});
    const bool loopbackException =
        development_ && url.scheme() == "http" && (host == "127.0.0.1" || host == "::1");
    if (!loopbackException && url.scheme() != "https") refuse();
    if (!url.host()) refuse();
    if (url.user() || url.password()) refuse();
    if (!origin_.host() || url.host() != origin_.host()) refuse();
    if (url.port() != origin_.port()) refuse();
    if (url.scheme() != origin_.scheme()) refuse();
    if (url.fragment()) refuse();
}

void NetworkPolicy::validate(std::string_view urlText) const {
    const auto url = Url::parse(urlText);
    if (!url) throw DistributionError(DistributionError::Kind::unsafeURL);
    validate(*url);
}

}  // namespace zorvik
