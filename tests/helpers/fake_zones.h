#pragma once

// Zone services for layer-tree tests: every zone is a layer of one flat colour over its region
// (water blue, field magenta, other modes grey), and every frame-batch submit is recorded and
// "published" at once: the zone's layer gets a one-pixel image of its colour and its
// publishedTime becomes the render time.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/layertree/v2_motion.h"
#include "core/layertree/v2_zone_services.h"
#include "core/package/loaded_scene.h"
#include "core/package/manifest_v2.h"
#include "core/simulations/v2_rain_glass.h"
#include "core/zones/field/v2_field_model.h"
#include "core/zones/v2_zone.h"
#include "core/zones/water/v2_water_surface.h"
#include "platform/layers/layer.h"

namespace zorvik::test {

class FakeZones {
public:
    struct Submission {
        std::vector<std::pair<V2ZoneRef, double>> renders;
        bool exact = false;
        bool allowRetry = false;
        bool hadUpdate = false;
    };

    // Shared with the services' closures, so the services may outlive this object.
    struct Record {
        std::vector<V2ZoneRef> made;  // every zone, in the order made
        std::vector<Submission> submissions;
        int batches = 0;
        bool declineSwimmers = false;  // the factory gives no swimmer zone
    };
    std::shared_ptr<Record> record = std::make_shared<Record>();

    static LayerColor colorOf(const std::string& mode) {
        if (mode == "water") return LayerColor::sRGB(0, 0, 1);
        if (mode == "field") return LayerColor::sRGB(1, 0, 1);
        return LayerColor::gray(0.5);
    }

    V2ZoneServices services() const {
        V2ZoneServices s;
        auto rec = record;
        const auto zoneOf = [rec](std::string id, std::string mode, const Rect& frame) {
            auto zone = std::make_shared<V2Zone>();
            zone->id = std::move(id);
            zone->kind = V2ZoneKinds::find(mode);
            zone->mode = std::move(mode);
            zone->layer = Layer::make();
            zone->layer->setFrame(frame);
            zone->layer->setBackgroundColor(colorOf(zone->mode));
            // A water-type zone (water, a warp, or a mode no kind has, drawn as water) holds the
            // surface the tree's rings and light go to.
            if (!zone->kind || zone->kind->isWaterSurface() || zone->warp() != V2Warp::none)
                zone->state = std::make_shared<V2WaterSurface>();
            rec->made.push_back(zone);
            return zone;
        };
        s.make = [zoneOf, rec](const V2ZoneServices::ZoneRequest& r) -> V2ZoneRef {
            // A firefly zone covers its entry's region; a swimmer zone the whole view.
            if (r.fireflyNode) return zoneOf(r.id, "firefly", r.motion->regionRect(r.fireflyNode->member("region")));
            if (r.swimmerPass) {
                if (rec->declineSwimmers) return nullptr;
                return zoneOf(r.id, "swimmer", {0, 0, r.motion->size().width, r.motion->size().height});
            }
            const SceneNode legacy = r.zoneNode ? *r.zoneNode : legacyWater(*r.motion);
            if (legacy.isNull()) return nullptr;
            return zoneOf(legacy.member("id").stringValue(), "water", r.motion->regionRect(legacy.member("region")));
        };
        s.initSpec = [zoneOf](const V2ZoneServices::ZoneRequest& r) -> V2ZoneRef {
            const SceneNode& node = *r.zoneNode;
            return zoneOf(node.member("id").stringValue(), node.member("mode").stringValue(),
                          r.motion->regionRect(node.member("region")));
        };
        s.initField = [zoneOf](const V2ZoneServices::FieldRequest& r) -> V2ZoneRef {
            auto field = std::make_shared<const V2FieldModel>(V2FieldSpec(*r.zoneNode, r.motion->facts().period));
            const Rect u = field->spec.region;
            const Size size = r.motion->size();
            auto zone = zoneOf(r.zoneNode->member("id").stringValue(), "field",
                               {u.x * size.width, u.y * size.height, u.width * size.width, u.height * size.height});
            zone->model = std::move(field);
            zone->state = std::make_shared<V2FieldZoneState>();
            return zone;
        };
        // A bead zone covers its pane, in view points.
        s.initRain = [zoneOf](const V2ZoneServices::RainRequest& r) -> V2ZoneRef {
            const Rect p = r.model->panes.at(static_cast<std::size_t>(r.pane));
            return zoneOf("rain-" + std::to_string(r.pane), "rain",
                          {r.artwork.minX() + p.x * r.pointsPerDp, r.artwork.minY() + p.y * r.pointsPerDp,
                           p.width * r.pointsPerDp, p.height * r.pointsPerDp});
        };
        s.makeFrameBatch = [rec]() -> V2ZoneServices::Submit {
            ++rec->batches;
            return [rec](const std::vector<V2ZoneServices::ZoneRender>& renders, bool exact, bool allowRetry,
                         std::function<void()> update) {
                rec->submissions.push_back({renders, exact, allowRetry, static_cast<bool>(update)});
                for (const auto& [zone, time] : renders) {
                    const LayerColor c = colorOf(zone->mode);
                    zone->layer->setContents(onePixel(c));
                    zone->publishedTime = time;
                }
                if (update) update();
                return true;
            };
        };
        return s;
    }

    // The water a zone made without a node draws: the first water zone of a version-2 scene,
    // the "waterSurface" of a version-1 scene.
    static SceneNode legacyWater(const V2Motion& motion) {
        const ManifestV2* v2 = motion.scene() ? motion.scene()->v2() : nullptr;
        return v2 ? v2->waterZone() : motion.facts().scene.member("waterSurface");
    }

    static ImageRef onePixel(const LayerColor& c) {
        Image::Description d;
        d.width = 1;
        d.height = 1;
        d.bytesPerRow = 4;
        const auto byte = [](double v) { return static_cast<std::uint8_t>(v * 255 + 0.5); };
        return Image::make(d, std::vector<std::uint8_t>{byte(c.blue), byte(c.green), byte(c.red), 255});
    }
};

}  // namespace zorvik::test
