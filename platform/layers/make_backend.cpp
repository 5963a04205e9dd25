// The one file that knows every backend: it stands above them, so the interface they implement
// (backend.h) names none of them.
#include "platform/layers/backend.h"
#include "platform/layers/cpu/backend.h"
#include "platform/layers/gl/backend.h"

namespace zorvik {

std::shared_ptr<const Backend> Backend::make(gpu::RenderBackendChoice choice) {
    // The one place the choice's value is compared: everything else asks the object.
    if (choice.backend == gpu::RenderBackend::cpu) return std::make_shared<CpuBackend>(std::move(choice));
    return std::make_shared<GlBackend>(std::move(choice));
}

}  // namespace zorvik
