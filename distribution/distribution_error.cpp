#include "distribution/distribution_error.h"

namespace zorvik {

const char* DistributionError::description(Kind kind) {
    switch (kind) {
        case Kind::http:
            return "The server is unavailable. Please try again.";
        case Kind::unsafeURL:
            return "The download address could not be verified.";
        case Kind::incompatible:
            return "Update Zorvik to use this wallpaper.";
        case Kind::disabled:
            return "This wallpaper is currently unavailable.";
        case Kind::unconfigured:
            return "Downloads are not configured yet.";
        case Kind::invalidCatalog:
        case Kind::signature:
        case Kind::rollback:
        case Kind::integrity:
        case Kind::unsafeArchive:
            break;
    }
    return "The download could not be verified. Please try again.";
}

DistributionError::DistributionError(Kind kind, std::optional<int> status)
    : Error(description(kind)), kind_(kind), status_(status) {}

DistributionError::DistributionError(Kind kind) : DistributionError(kind, std::nullopt) {}

DistributionError DistributionError::http(int status) { return DistributionError(Kind::http, status); }

}  // namespace zorvik
