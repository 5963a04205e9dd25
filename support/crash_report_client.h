#pragma once

// The crash-report client as the support services drive it: started with its options, closed,
// given breadcrumbs, and told to drop what earlier runs left when the user has said no.

#include <optional>
#include <string>

#include "support/crash_reporter_options.h"

namespace zorvik {

class CrashReportClient {
public:
    virtual ~CrashReportClient() = default;
    // `options.dsn` is a non-empty https URL (checked before the call).
    virtual void start(const CrashReporterOptions& options) = 0;
    virtual void close() = 0;
    virtual void addBreadcrumb(const std::string& category, const std::string& message,
                               const std::optional<std::string>& theme) = 0;
    // Deletes, unsent, every report earlier runs left.
    virtual void discardReports() = 0;
};

}  // namespace zorvik
