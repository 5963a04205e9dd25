#pragma once

// The link road's update checker over the application's update service: the controller's set-up
// makes the updater through it, and the status menu's and the apply road's checks are the
// service's own checkNow, so every window sees the same version and notice.

#include <memory>
#include <optional>
#include <string>

#include "app/theme_links.h"
#include "support/update_preferences_service.h"

namespace zorvik {

class UpdateServiceChecker : public UpdateChecker {
public:
    // `service` none: UpdatePreferencesService::shared().
    explicit UpdateServiceChecker(std::shared_ptr<UpdatePreferencesService> service = {});

    void startUpdater() override { service_->startUpdater(); }
    void checkNow() override { service_->checkNow(); }
    std::optional<std::string> availableVersion() const override { return service_->availableVersion(); }
    std::optional<std::string> notice() const override { return service_->notice(); }

private:
    std::shared_ptr<UpdatePreferencesService> service_;
};

}  // namespace zorvik
