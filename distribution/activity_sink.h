#pragma once

#include <optional>
#include <string>

namespace zorvik {

// The usage events the application counts, in the order the usage ledger knows them.
enum class UsageEvent { themeApply, download, removal, failure, galleryOpen };

// Where the distribution service reports what it did. The support services (usage ledger, log
// ring) sit above this module and plug themselves in; the default reports nothing.
class DistributionActivitySink {
public:
    virtual ~DistributionActivitySink() = default;
    // One usage event; none for a plain time tick.
    virtual void recordActivity(std::optional<UsageEvent> /*event*/) {}
    // One line of the recent-log ring: category, message and the theme it concerns, if any.
    virtual void breadcrumb(const std::string& /*category*/, const std::string& /*message*/,
                            const std::optional<std::string>& /*themeID*/) {}
};

}  // namespace zorvik
