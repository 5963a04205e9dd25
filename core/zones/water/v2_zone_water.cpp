// Construction of the water-type zones ("water", "sway", "drift", "breath"): the zone's
// parameters from its node, its rectangle in backing pixels, and the GPU resources it renders
// with, shared by key through the apply's caches.

#include <algorithm>
#include <cmath>

#include "base/constants.h"
#include "base/motion_error.h"
#include "base/number_text.h"
#include "core/zones/v2_pass_cpu.h"
#include "core/zones/water/v2_legacy_water.h"
#include "core/zones/water/v2_zone_water.h"
#include "core/zones/water/v2_zone_content.h"
#include "core/zones/water/v2_mask_plane.h"
#include "core/zones/water/v2_zone_mask.h"
#include "core/zones/v2_zone_resources.h"
#include "core/zones/water/v2_zone_shader.h"
#include "core/zones/water/v2_sway_table.h"
#include "core/zones/water/v2_water_pass_gl.h"
#include "core/zones/water/v2_water_surface.h"
#include "core/zones/v2_zone_texels.h"
#include "platform/gpu/buffer.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/library.h"
#include "platform/gpu/texture.h"

namespace zorvik {

namespace {

// The fallback applies when the member is missing, is not a string, or is an empty string. An
// empty "mode" or "id" therefore behaves like an absent one.
std::string textOr(const SceneNode& node, const char* key, const char* fallback) {
    const SceneNode value = node.member(key);
    return value.isString() && !value.stringValue().empty() ? value.stringValue() : fallback;
}

// The bytes of the zone's flow field and its size.
struct FlowBytes {
    // Filled only on the legacy path. There bytes points at it; on the v2 path bytes points into
    // the scene's flowData map instead.
    Bytes owned;
    const Bytes* bytes = nullptr;
    // These defaults hold only for the legacy file. On the v2 path both are replaced by the
    // declared asset size or the node's "size".
    int width = 512, height = 512;
};

// Every flow field is two 32-bit floats per texel, 8 bytes, and the byte count must equal width ×
// height × 8 or the zone is rejected as invalid. For example, 512 × 512 needs exactly 2,097,152
// bytes. The legacy read is capped one byte past that, so an oversized file comes back as
// 2,097,153 bytes and fails the size check instead of being read in full.
FlowBytes flowBytes(const V2ZoneInputs& in, const SceneNode& z, const std::string& id) {
    const V2ZoneScene& scene = *in.scene;
    FlowBytes flow;
    if (!scene.isV2) {
        flow.owned = readFileCapped(in.flowURL, 512 * 512 * 8 + 1);
        flow.bytes = &flow.owned;
    } else {
        // A default iterator stands in when there is no map. The check below tests for a null map
        // first, so that iterator is never compared against end().
        const auto found = scene.flowData ? scene.flowData->find(id) : std::map<std::string, Bytes>::const_iterator{};
        if (!scene.flowData || found == scene.flowData->end()) throw MotionError::invalid();
        flow.bytes = &found->second;
        const std::string file = z.member("flow").member("file").isString() ? z.member("flow").member("file").stringValue() : "";
        // The asset's declared size takes precedence over the node's "size". It is consulted only
        // when the node names a flow file and the scene can report asset sizes.
        const std::optional<Size> declared = scene.assetSize && !file.empty() ? scene.assetSize(file) : std::nullopt;
        if (declared) {
            flow.width = static_cast<int>(declared->width);
            flow.height = static_cast<int>(declared->height);
        } else {
            const double side = z.member("flow").number("size", 512);
            // A side outside 1 to 8192 becomes 0, which the check below rejects. A fractional side
            // is truncated, for example 300.7 becomes 300.
            flow.width = flow.height = side >= 1 && side <= 8192 ? static_cast<int>(side) : 0;
        }
    }
    if (flow.width <= 0 || flow.height <= 0 ||
        flow.bytes->size() != static_cast<std::size_t>(flow.width) * static_cast<std::size_t>(flow.height) * 8)
        throw MotionError::invalid();
    return flow;
}

// Draws the zone's mask once, synchronously, into a single-channel float texture as large as the
// zone's pixel rectangle. It uses maskFragment with one three-vertex triangle and the zone's
// constants and polygon. Any failure to create the texture or complete the command buffer is
// reported as an export failure.
std::shared_ptr<gpu::Texture> renderMask(gpu::Device& device, const V2Zone& zone, const V2WaterSurface& water,
                                         const std::shared_ptr<const gpu::Library>& library) {
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.library = library;
    descriptor.vertexFunction = "waterVertex";
    descriptor.fragmentFunction = "maskFragment";
    descriptor.colorFormat = gpu::PixelFormat::r32Float;
    const auto pipeline = device.makeRenderPipeline(descriptor);
    std::shared_ptr<gpu::Texture> mask;
    try {
        mask = device.makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::r32Float,
                                   static_cast<int>(zone.pixelSize.width), static_cast<int>(zone.pixelSize.height), 1,
                                   gpu::shaderRead | gpu::renderTarget});
    } catch (const gpu::GpuError&) {
        throw MotionError::exportFailed();
    }
    const auto commands = device.makeCommandBuffer();
    gpu::RenderPassDescriptor pass;
    pass.target = mask;
    // The previous contents of the new texture are not needed, so nothing is loaded before
    // drawing.
    pass.loadAction = gpu::LoadAction::dontCare;
    gpu::RenderCommandEncoder* encoder = commands->makeRenderCommandEncoder(pass);
    if (!encoder) throw MotionError::exportFailed();
    encoder->setRenderPipeline(pipeline);
    encoder->setUniformBuffer(1, water.constants, 0, water.constants->length());
    encoder->setStorageBuffer(3, water.polygon);
    encoder->setTexture(2, water.flow);
    encoder->draw(gpu::PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    commands->commit();
    // The caller caches and samples this texture right away, so the draw must have finished. The
    // status is checked only after the wait.
    commands->waitUntilCompleted();
    if (commands->status() != gpu::CommandBufferStatus::completed) throw MotionError::exportFailed();
    return mask;
}

// The mask of a zone built in memory: what renderMask draws, computed on the CPU a row at a
// time into its compact form, so that no full plane of floats is made.
std::shared_ptr<const V2MaskPlane> computeMask(const V2Zone& zone, const V2WaterSurface& water,
                                               const std::vector<float>& polygon) {
    // The same row function runs over the same constants and polygon that feed maskFragment, so
    // the CPU plane matches the GPU mask. make fills the plane one row per call.
    const int width = static_cast<int>(zone.pixelSize.width), height = static_cast<int>(zone.pixelSize.height);
    auto plane = V2MaskPlane::make(
        width, height, [&](int y, float* row) { V2ZoneMask::row(water.constantValues, polygon, width, y, row); });
    if (!plane) throw MotionError::exportFailed();
    return plane;
}

// The sway's turns precomputed from its mask image (see V2SwayTable) and their GL texture, both
// shared: the table by mask, pivot and range, the texture through the apply's caches. A zone
// built in memory needs only the table, which its CPU pass reads.
void buildSwayTurns(const V2Zone& zone, V2WaterSurface& water, V2WaterGlPass& glPass, V2ZoneCaches* resources) {
    // Without a sway pose or a mask image there is nothing to table, and the sway draws its rigid
    // turn. Unreadable mask values also leave swayTurns unset.
    if (!water.pose || !zone.maskTexture) return;
    const auto mask = V2ZoneTexels::values(zone.maskTexture);
    if (!mask) return;
    const Point origin{zone.pixelRect.x, zone.pixelRect.y};
    const double range = water.pose->largestAngle();
    // The key holds everything the table depends on: the mask texture's id, the zone origin, the
    // pivot and the largest angle. Zones that match in all of these share one table and one
    // texture.
    const std::string key = "sway-turns:" + std::to_string(zone.maskTexture->id()) + ":" + numberText(origin.x) + "," +
                            numberText(origin.y) + ":" + numberText(water.pose->pivot.x) + "," +
                            numberText(water.pose->pivot.y) + ":" + numberText(range);
    water.swayTurns = V2SwayTable::shared(key, {mask->width, mask->height, mask->values}, origin, water.pose->pivot, range);
    // In memory (no device) the table alone is kept, because the CPU pass reads it directly.
    if (!water.swayTurns || !zone.device) return;
    glPass.swayTurnsTexture = V2ZoneResources::cachedTexture(resources, key, [&] {
        const V2SwayTable& table = *water.swayTurns;
        const std::vector<std::uint16_t> halves = table.textureHalves();
        try {
            auto made = zone.device->makeTexture({gpu::TextureType::texture2DArray, gpu::PixelFormat::rgba16Float,
                                                  table.width(), table.height(), V2SwayTable::slices, gpu::shaderRead});
            // Each slice holds width × height texels of four half floats. Rows are therefore width
            // × 8 bytes apart, and slices are width × height × 4 halves apart. For example, a 100
            // × 50 table has 800-byte rows and 20,000 halves per slice.
            const std::size_t sliceTexels = static_cast<std::size_t>(table.width()) * static_cast<std::size_t>(table.height()) * 4;
            for (int slice = 0; slice < V2SwayTable::slices; ++slice)
                made->replace(halves.data() + static_cast<std::size_t>(slice) * sliceTexels,
                              static_cast<std::size_t>(table.width()) * 8, slice);
            return made;
        } catch (const gpu::GpuError&) {
            // Texture creation failures surface as an export failure, the same as the other GPU
            // allocations here.
            throw MotionError::exportFailed();
        }
    });
}

// A water-type zone from its node, built for the backend its inputs' caches are for (in memory
// when they are).
std::shared_ptr<V2Zone> buildWater(const V2ZoneInputs& in, const SceneNode& z) {
    const V2ZoneScene& scene = *in.scene;
    auto zone = std::make_shared<V2Zone>();
    // An entry without a mode is the legacy water; one of a mode no kind has draws as water too.
    const std::string& waterMode = v2WaterKind()->mode();
    // Mode and id both fall back to the water kind's mode, so an entry without them is treated as
    // the legacy water. find may return null for an unknown mode; isWater below is then false.
    zone->mode = textOr(z, "mode", waterMode.c_str());
    zone->kind = V2ZoneKinds::find(zone->mode);
    zone->id = textOr(z, "id", waterMode.c_str());
    const auto water = std::make_shared<V2WaterSurface>();
    zone->state = water;
    const auto glPass = std::make_shared<V2WaterGlPass>();
    zone->glPass = glPass;
    const V2Warp warp = zone->warp();
    const bool isWater = zone->kind && zone->kind->isWaterSurface();
    // In-memory builds get no device, so every resource below goes to the CPU path.
    const bool inMemory = in.resources && in.resources->inMemory;
    const bool sway = warp == V2Warp::sway, drifting = warp == V2Warp::drift, breath = warp == V2Warp::breath;
    zone->fps = z.number("fps", 30);
    zone->cadence = V2ZoneCadence(zone->fps, false);
    const double s = in.scale;
    const Rect& artwork = scene.artwork;
    const double loop = scene.loop;
    water->loop = loop;
    // Default 1.5 backing pixels before the scene's motion tuning. d drives the margin, the
    // content speed and the content's largest displacement.
    const double d = z.number("displacementPx", 1.5) * scene.motionTuning;
    water->maximumDisplacement = d;

    if (sway) {
        water->pose = V2Sway(z, artwork, s);
        water->swayAmplitude = water->pose->amplitude;
        water->swayRadiusBacking = water->pose->radius;
    }
    if (drifting) {
        water->drift = V2Drift(z);
        // A drift that never moves a whole pixel between two frames (clouds, mist) steps by
        // whole pixels: a sub-pixel shift shows next to nothing, yet redraws the whole zone.
        water->drift->wholePixels = water->drift->peakSpeed() <= zone->fps;
    }
    const Rect region = scene.regionRect(z.member("region"));
    // sighAt becomes -1 when the node has none, which keeps a missing sigh distinct from a sigh at
    // 0.
    if (breath)
        water->breathSpec = V2WaterSurface::BreathSpec{d, z.number("cyclesPerLoop", 3), z.number("phase", 0),
                                                       z.hasKey("sighAt") ? z.number("sighAt", 0) : -1, loop};

    // Margin: how far the content may move beyond its region.
    const double vertical = water->drift ? water->drift->verticalAmplitude : 0;
    // The margin is the largest distance content can move. For a drift it is the diagonal of d and
    // the vertical amplitude. For a sway it is d scaled by how far the polygon reaches beyond the
    // sway radius, with the radius floored at 1. For a breath it is 2.6 × d, since the shader's
    // breath factor peaks at 1 + 1.6.
    const double margin = std::max({std::hypot(d, vertical),
                                    water->pose ? d * (water->pose->polygonRadius / std::max(water->pose->radius, 1.0)) : d,
                                    breath ? 2.6 * d : 0.0});
    // Margins are converted from backing pixels to view units, with one pixel of slack. For
    // example, d = 1.5 at scale 2 (not drift or breath) gives mv = mh = 1.25. A drift uses d
    // horizontally and its vertical amplitude vertically, and a breath keeps one pixel sideways.
    double mv = (margin + 1) / s;
    const double mh = drifting ? (d + 1) / s : breath ? 1 / s : mv;
    if (drifting) mv = (vertical + 1) / s;
    const Rect grown{region.minX() - mh, region.minY() - mv, std::abs(region.width) + 2 * mh,
                     std::abs(region.height) + 2 * mv};
    // Growth is clipped to the view. A region entirely outside it yields no zone at all.
    const Rect q = intersection(grown, {0, 0, scene.viewSize.width, scene.viewSize.height});
    if (q.isEmpty()) return nullptr;
    // The pixel rectangle floors the minimum and ceils the maximum, so every pixel the grown
    // region touches is included. For example, x from 10.3 to 50.2 at scale 2 becomes x = 20 with
    // width 81.
    const double px = std::floor(s * q.minX()), py = std::floor(s * q.minY());
    zone->pixelRect = {px, py, std::ceil(s * q.maxX()) - px, std::ceil(s * q.maxY()) - py};
    const Rect& p = zone->pixelRect;
    zone->pixelSize = p.size();
    if (!inMemory) zone->device = sharedMetalDevice();

    // The period comes from the motion itself when there is one. A v2 water without its own
    // "period" takes the scene's period. Otherwise the node's "period" is used, defaulting to loop
    // × loopsPerPeriod (default 3).
    if (water->pose) zone->period = water->pose->period;
    else if (water->drift) zone->period = water->drift->period;
    else if (breath) zone->period = loop;
    else if (!z.hasKey("period") && scene.isV2) zone->period = scene.period;
    else zone->period = z.number("period", loop * z.number("loopsPerPeriod", 3));

    // Counts the foam crests over all foam entries, each entry's count taken as a whole number.
    double foamTotal = 0;
    if (z.member("foam").isArray())
        for (const SceneNode& entry : z.member("foam").arrayValue())
            foamTotal += static_cast<double>(V2ZoneContent::whole(entry.number("count", 0)));
    const double flicker = z.member("flicker").number("amount", 0);
    const double glint = z.member("glint").number("amount", 0);
    // A water surface with no displacement and no foam but with flicker changes only its light.
    water->lightOnly = isWater && d == 0 && foamTotal == 0 && flicker > 0;
    // Foam, flicker and glints change pixels at every time; nothing bounds their speed.
    const double always = foamTotal >= 1 || flicker > 0 || glint > 0 ? 1'000'000 : 0;
    // The content's fastest change decides its cadence. d × tau / period is the peak speed of a
    // displacement of amplitude d over one period. The breath term uses its 2.6 × d peak over
    // cyclesPerLoop cycles a loop.
    zone->contentSpeed =
        std::max({d * tau / zone->period, always,
                  breath ? 2.6 * d * tau * z.number("cyclesPerLoop", 3) / loop : 0.0,
                  V2ZoneContent::waveSpeed(z, artwork, s, zone->period)});

    // ---- Resources, in their order ----
    gpu::Device* device = zone->device.get();  // null: in memory
    const std::string scaleText = numberText(s);
    const std::string pText = V2ZoneResources::rectText(p);
    // Surfaces are shared by still, zone id, pixel rectangle and scale. Two zones match only when
    // all four do.
    const std::string poolKey = in.stillIdentity + ":" + zone->id + ":" + pText + ":" + scaleText;
    // In memory the slot count follows the fps; on the GL device the pool keeps three surfaces.
    zone->surfaces = V2ZoneSurfacePool::shared(in.resources ? &in.resources->zoneSurfaces : nullptr, poolKey, [&] {
        return inMemory ? V2ZoneSurfacePool::makeInMemory(V2FieldColor::srgb,
                                                          V2ZoneSurfacePool::memorySlotCount(zone->fps), p.width, p.height)
                        : std::make_shared<V2ZoneSurfacePool>(zone->device, V2FieldColor::srgb, 3, p.width, p.height);
    });

    zone->layer = Layer::make();
    zone->layer->setOpaque(true);
    zone->layer->setContentsScale(s);
    // The frame is in view units, so each pixel value is divided by the contents scale it was
    // multiplied by.
    zone->layer->setFrame({p.x / s, p.y / s, p.width / s, p.height / s});

    // Every background and mask below is cut from the still, so a zone cannot be built without
    // one.
    if (!in.still) throw MotionError::exportFailed();
    // The background covers the pixel rectangle plus the whole margin and one more pixel, so
    // displaced reads near the edge stay inside it. It is clipped to the still; for example, a
    // margin of 1.5 grows each side by 3.
    const double grow = std::ceil(margin) + 1;
    water->backgroundRect = intersection({p.x - grow, p.y - grow, p.width + 2 * grow, p.height + 2 * grow},
                                        {0, 0, static_cast<double>(in.still->width()), static_cast<double>(in.still->height())});
    const Rect& b = water->backgroundRect;
    zone->background = V2ZoneResources::cachedTexture(
        in.resources, "background:" + in.stillIdentity + ":" + V2ZoneResources::rectText(b), [&] {
            // In memory the backdrop already holds these pixels: a view of its rows, not a copy.
            auto view = device ? nullptr : V2ZoneResources::backgroundView(*in.still, in.backdrop, b);
            return view ? view : V2ZoneResources::backgroundTexture(*in.still, device, b);
        });

    // The flow, mask and pre-rendered mask keys name files and zone ids, which two themes of
    // one apply may share with different contents: the theme keeps them apart.
    const std::string theme = scene.themeId + ":";
    // These warps never read the flow field. Texture 1 still gets a placeholder so the binding is
    // filled.
    if (sway || drifting || breath) {
        water->flow = V2ZoneResources::placeholderTexture(device, true);
    } else {
        const FlowBytes flow = flowBytes(in, z, zone->id);
        const SceneNode file = z.member("flow").member("file");
        // The cache key names the flow file, or the zone id when there is none, plus its size.
        // Zones that use one file share one texture.
        const std::string name = file.isString() && !file.stringValue().empty() ? file.stringValue() : zone->id;
        water->flow = V2ZoneResources::cachedTexture(in.resources,
                            "flow:" + theme + zone->mode + ":" + name + ":" + std::to_string(flow.width) + ":" +
                                std::to_string(flow.height),
                            [&] { return V2ZoneResources::flowTexture(device, flow.bytes->data(), flow.width, flow.height); });
    }

    const Rect artworkPixels{s * artwork.minX(), s * artwork.minY(), s * std::abs(artwork.width), s * std::abs(artwork.height)};
    const SceneNode maskName = z.member("mask");
    // A named mask image that the scene cannot supply leaves maskTexture null. The zone then falls
    // through to the rendered or computed mask at the end.
    if (maskName.isString() && !maskName.stringValue().empty() && scene.image) {
        if (const ImageRef image = scene.image(maskName.stringValue())) {
            zone->maskTexture = V2ZoneResources::cachedTexture(in.resources,
                                       "mask:" + theme + maskName.stringValue() + ":" + pText + ":" +
                                           V2ZoneResources::rectText(artwork) + ":" + scaleText,
                                       [&] { return V2ZoneResources::maskImageTexture(*image, device, p, artworkPixels); });
        }
    }

    V2ZoneContent::Inputs content;
    content.node = &z;
    content.warp = warp;
    content.scale = s;
    content.artwork = artwork;
    content.pointsPerDp = scene.pointsPerDp;
    content.region = region;
    content.pixelRect = p;
    content.backgroundRect = b;
    content.loop = loop;
    content.period = zone->period;
    content.maximumDisplacement = d;
    if (water->pose) {
        content.swayPivot = water->pose->pivot;
        content.swayAmplitude = water->swayAmplitude;
        content.motionPhase = water->pose->phase;
    } else if (water->drift) {
        content.motionPhase = water->drift->phase;
    }
    content.hasMaskImage = zone->maskTexture != nullptr;
    content.backgroundWidth = scene.backgroundWidth;
    content.motionTuning = scene.motionTuning;
    content.foamTuning = scene.foamTuning;
    content.foamTiles = scene.foamTiles;
    const V2ZoneContent built = V2ZoneContent::build(content);
    water->foamCount = built.foamCount;
    // Each buffer's size is the element count times the element's size. elementBytes is the stride
    // passed on to makeBuffer (16 for vec4 rows, 8 for pairs, 4 for indices).
    const auto buffer = [&](const auto& values, std::size_t elementBytes) {
        return V2ZoneResources::makeBuffer(device, values.data(), values.size() * sizeof values[0], elementBytes);
    };
    water->constantValues = built.constants;
    water->constants = buffer(built.constants, 16);
    water->polygon = buffer(built.polygon, 8);
    water->elements = buffer(built.elements, 16);
    water->foam = buffer(built.foam, 16);
    water->foamTiles = buffer(built.foamTiles, 8);
    water->foamIndex = buffer(built.foamIndex, 4);
    water->elementTiles = buffer(built.elementTiles, 8);
    water->elementIndex = buffer(built.elementIndex, 4);

    std::shared_ptr<const gpu::Library> library;
    if (device) {
        library = device->makeLibrary(V2ZoneShader::source);
        gpu::RenderPipelineDescriptor water;
        // A zone's own pipelines leave out what it does not draw.
        const bool elements = built.constants[26] + built.constants[27] > 0, foam = built.foamCount > 0;
        const std::string own = V2ZoneShader::sourceFor(warp, isWater, elements, foam, built.constants[15] == 1);  // c3.w: a mask image
        // Compiles a second library only when sourceFor changed the text; otherwise the full
        // library is shared.
        water.library = own == V2ZoneShader::source ? library : device->makeLibrary(own);
        water.vertexFunction = "waterVertex";
        // Half-resolution displacement applies only to water surfaces, and only when the scene
        // asks for it.
        const bool half = isWater && scene.halfResolutionDisplacement;
        // The ringed and ringless pipelines differ only in the entry point. The pass picks one per
        // frame depending on whether the frame has rings.
        water.fragmentFunction = V2ZoneShader::fragmentFunction(warp, true, half);
        water.colorFormat = gpu::PixelFormat::bgra8Unorm;
        glPass->pipeline = device->makeRenderPipeline(water);
        water.fragmentFunction = V2ZoneShader::fragmentFunction(warp, false, half);
        glPass->ringlessPipeline = device->makeRenderPipeline(water);
        if (half) {
            gpu::RenderPipelineDescriptor field = water;
            field.fragmentFunction = "waterDisplacementFragment";
            field.colorFormat = gpu::PixelFormat::rg32Float;
            glPass->halfDisplacementPipeline = device->makeRenderPipeline(field);
            try {
                // Each texel covers 2 × 2 pixels, rounded up so an odd edge is covered. For
                // example, 101 pixels need 51 texels.
                glPass->halfDisplacement = device->makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::rg32Float,
                                                              (static_cast<int>(zone->pixelSize.width) + 1) / 2,
                                                              (static_cast<int>(zone->pixelSize.height) + 1) / 2, 1,
                                                              gpu::shaderRead | gpu::renderTarget});
            } catch (const gpu::GpuError&) {
                throw MotionError::exportFailed();
            }
        }
        // Draws sway angles beyond the table, by integrating the mask per pixel.
        if (sway && content.hasMaskImage) {
            water.fragmentFunction = "swayIntegratedFragment";
            glPass->swayIntegratedPipeline = device->makeRenderPipeline(water);
        }
    }

    // Runs after glPass exists, because it stores the turns texture there. In memory it builds the
    // table only.
    if (sway) buildSwayTurns(*zone, *water, *glPass, in.resources);

    // With no mask image, the mask comes from the zone's shape. It is rendered on the device, or
    // computed into a plane in memory, and cached under a key that includes the artwork rectangle.
    if (!zone->maskTexture) {
        // The rectangle of the artwork is part of the key: the mask's polygon and region are
        // placed through it.
        const std::string key = "mask-r32:" + theme + zone->id + ":" + pText + ":" + V2ZoneResources::rectText(artwork) +
                                ":" + scaleText;
        if (device)
            zone->maskTexture =
                V2ZoneResources::cachedTexture(in.resources, key, [&] { return renderMask(*device, *zone, *water, library); });
        else
            zone->maskPlane = V2ZoneResources::cachedMaskPlane(in.resources, key,
                                                               [&] { return computeMask(*zone, *water, built.polygon); });
    }
    return zone;
}

}  // namespace

// Uses the zone's own spec, or the scene's legacy water when none is given. A null node means
// there is no water zone to build.
std::shared_ptr<V2Zone> V2WaterZone::make(const V2ZoneInputs& in) {
    const V2ZoneScene& scene = *in.scene;
    const SceneNode z = in.spec ? *in.spec : scene.legacyWater;
    if (z.isNull()) return nullptr;
    // Only the legacy water of a non-v2 scene is validated here, against the scene's loop.
    if (!in.spec && !scene.isV2) validateLegacyWater(z, scene.loop);

    // On the CPU backend a zone is built in memory, without the GL device, for its kind's CPU
    // pass; a kind without one is built for its GL pass apart from the apply's in-memory objects.
    V2ZoneInputs onGL = in;
    // The GL build gets no resources. The in-memory caches of a CPU apply therefore never receive
    // GL-backed objects.
    onGL.resources = nullptr;
    // The first flag says whether the apply is in memory and the second whether the mode's kind
    // has a CPU pass. The first closure builds with the inputs as given, the second with the GL
    // inputs.
    return V2CpuPasses::build(in.resources && in.resources->inMemory,
                              V2CpuPasses::has(textOr(z, "mode", v2WaterKind()->mode().c_str())),
                              [&] { return buildWater(in, z); }, [&] { return buildWater(onGL, z); });
}

}  // namespace zorvik
