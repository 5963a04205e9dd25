/*
 * Binds the checker to the given update service, falling back to the application's shared one.
 */
#include "app/update_service_checker.h"

#include <utility>

namespace zorvik {

UpdateServiceChecker::UpdateServiceChecker(std::shared_ptr<UpdatePreferencesService> service)
    : service_(service ? std::move(service) : UpdatePreferencesService::shared()) {}

}  // namespace zorvik
