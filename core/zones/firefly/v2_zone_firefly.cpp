// V2FireflyZone: the zone of one flightless "FIREFLY" entry, whose frames the firefly pass
// draws as glow sprites over a transparent surface the size of the entry's region.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "base/motion_error.h"
#include "base/number_text.h"
#include "core/zones/firefly/v2_firefly_pass_gl.h"
#include "core/zones/v2_pass_cpu.h"
#include "core/zones/firefly/v2_zone_firefly.h"
#include "core/zones/v2_zone_geometry.h"
#include "core/zones/v2_zone_resources.h"
#include "platform/gpu/device.h"

namespace zorvik {

using V2ZoneGeometry::backingRect;
using V2ZoneGeometry::intersection;
using V2ZoneGeometry::shared;

namespace {

// The zone of a firefly entry, built for the backend its inputs' caches are for (in memory when
// they are).
std::shared_ptr<V2Zone> buildFirefly(const V2ZoneInputs& in) {
    const V2ZoneScene& scene = *in.scene;
    const SceneNode& entry = *in.firefly;
    const double s = in.scale;
    const double cycles = entry.number("cyclesPerLoop", 1);

    // The fireflies wander inside their region and never beyond it, so the zone needs no margin.
    const Rect region = scene.regionRect ? scene.regionRect(entry.member("region")) : Rect{};
    const Rect onScreen = intersection(region, {0, 0, scene.viewSize.width, scene.viewSize.height});
    if (onScreen.isEmpty()) return nullptr;
    const Rect p = backingRect(onScreen, s);

    const bool inMemory = in.resources && in.resources->inMemory;

    // The pool and the pass are shared by every zone of the apply with the same still, id,
    // rectangle and scale (equal displays).
    const std::string poolKey = in.stillIdentity + ":" + (in.id.empty() ? "water" : in.id) + ":" +
                                V2ZoneResources::rectText(p) + ":" + numberText(s);
    const std::shared_ptr<gpu::Device> device = inMemory ? nullptr : sharedMetalDevice();
    const auto pool = V2ZoneSurfacePool::shared(in.resources ? &in.resources->zoneSurfaces : nullptr, poolKey, [&] {
        return inMemory ? V2ZoneSurfacePool::makeInMemory(V2FieldColor::srgb, 3, p.width, p.height)
                        : std::make_shared<V2ZoneSurfacePool>(device, V2FieldColor::srgb, 3, p.width, p.height);
    });
    const auto pass = shared(in.resources ? &in.resources->fireflyPasses : nullptr, poolKey, [&] {
        V2FireflyPass::Scene passScene;
        passScene.radii = scene.fireflyRadii ? scene.fireflyRadii(entry) : std::vector<double>{};
        passScene.region = region;
        passScene.loop = scene.loop;
        return std::make_shared<V2FireflyPass>(passScene, entry, device, s, p);
    });

    V2Zone::Setup setup;
    setup.id = in.id.empty() ? "water" : in.id;
    setup.mode = v2FireflyKind()->mode();
    setup.pixelSize = p.size();
    setup.fps = 24;
    // How fast a firefly's bob carries it across the region, at least a pixel a second.
    setup.contentSpeed = std::max(2 * std::numbers::pi * 0.04 * s * std::abs(region.width) * cycles / scene.loop, 1.0);
    setup.surfaces = pool;
    setup.glPass = pass;
    auto zone = V2Zone::make(std::move(setup));
    zone->model = pass->fireflies();
    zone->period = scene.loop / cycles;
    zone->pixelRect = p;
    // The sprites carry their own alpha over whatever lies below.
    zone->layer->setOpaque(false);
    zone->layer->setContentsScale(s);
    zone->layer->setFrame({p.x / s, p.y / s, p.width / s, p.height / s});

    // A background, which a firefly zone never reads, as the smallest valid texture.
    zone->background = V2ZoneResources::placeholderTexture(device.get(), false);
    return zone;
}

}  // namespace

std::shared_ptr<V2Zone> V2FireflyZone::make(const V2ZoneInputs& in) {
    if (!in.scene || !in.firefly) throw MotionError::invalid();
    // On the CPU backend the fireflies are drawn by their CPU pass: the pool, the sprites and the
    // constants live in memory and no GL device is opened. Without a CPU pass for the kind the
    // zone is built for its GL pass, apart from the apply's in-memory objects.
    V2ZoneInputs onGL = in;
    onGL.resources = nullptr;
    return V2CpuPasses::build(in.resources && in.resources->inMemory, V2CpuPasses::has(v2FireflyKind()->mode()),
                              [&] { return buildFirefly(in); }, [&] { return buildFirefly(onGL); });
}

}  // namespace zorvik
