#pragma once

// Simulation services for layer-tree tests, standing in for the models' layers that are not
// built yet: a rain pane is a "rainPane" container holding 16 "rainTrail" layers per runner slot,
// a layer-drawn swimmer is one "swimmer" layer showing its first frame, a swimmer pass is a
// token the fake zones recognise. Every writer call is recorded with (forced, time).

#include <memory>
#include <string>
#include <vector>

#include "core/layertree/v2_simulation_services.h"
#include "core/simulations/v2_rain_glass.h"
#include "core/simulations/v2_swimmer.h"
#include "platform/layers/layer.h"

namespace zorvik::test {

class FakeSimulations {
public:
    struct Call {
        std::string writer;  // "runners", "beads" or "swimmer"
        bool forced = false;
        double time = 0;
    };
    struct Record {
        std::vector<Call> calls;
        std::vector<V2SimulationServices::RainLayersRequest> rainLayers;
        std::vector<V2SimulationServices::SwimmerPassRequest> swimmerPasses;
        std::vector<std::shared_ptr<const V2Swimmer>> swimmerLayers;
        int blends = 0;
        std::size_t trailsPerSlot = 16;  // fewer lets a test see where a bead zone goes
        int count(const std::string& writer) const {
            int n = 0;
            for (const Call& call : calls) n += call.writer == writer;
            return n;
        }
    };
    std::shared_ptr<Record> record = std::make_shared<Record>();

    V2SimulationServices services() const {
        V2SimulationServices s = V2SimulationServices::available();
        auto rec = record;
        const auto writer = [rec](std::string name) {
            return [rec, name](bool forced, double time) { rec->calls.push_back({name, forced, time}); };
        };
        s.rainLayers = [rec, writer](const V2SimulationServices::RainLayersRequest& r) {
            rec->rainLayers.push_back(r);
            V2SimulationServices::RainLayers layers;
            for (std::size_t k = 0; k < r.model->panes.size(); ++k) {
                auto pane = Layer::make();
                pane->setName("rainPane");
                pane->setMasksToBounds(true);
                pane->setFrame(paneFrame(*r.model, k, r.artwork, r.pointsPerDp));
                const std::size_t slots = k < r.model->runnersByPane.size() ? r.model->runnersByPane[k].size() : 0;
                for (std::size_t i = 0; i < rec->trailsPerSlot * slots; ++i) {
                    auto trail = Layer::make();
                    trail->setName("rainTrail");
                    pane->addSublayer(trail);
                }
                r.parent->addSublayer(pane);
                layers.containers.push_back(pane);
            }
            layers.updateRunners = writer("runners");
            layers.updateBeads = writer("beads");
            return layers;
        };
        s.blendFrames = [rec](const std::vector<ImageRef>& frames, bool, V2SceneResources*) {
            ++rec->blends;
            return frames;
        };
        s.swimmerLayer = [rec, writer](const V2SimulationServices::SwimmerLayerRequest& r) {
            rec->swimmerLayers.push_back(r.swimmer);
            auto layer = Layer::make();
            layer->setName("swimmer");
            layer->setContents(r.frames.front());
            r.container->addSublayer(layer);
            return V2SimulationServices::Writer(writer("swimmer"));
        };
        s.swimmerPass = [rec](const V2SimulationServices::SwimmerPassRequest& r) {
            rec->swimmerPasses.push_back(r);
            return passToken();
        };
        return s;
    }

    // A pane's rectangle in view points: dp from the artwork's top left.
    static Rect paneFrame(const V2RainGlass& model, std::size_t pane, const Rect& artwork, double pointsPerDp) {
        const Rect p = model.panes[pane];
        return {artwork.minX() + p.x * pointsPerDp, artwork.minY() + p.y * pointsPerDp, p.width * pointsPerDp,
                p.height * pointsPerDp};
    }

    // A pass no one draws with: a non-null handle the fake zones take for a swimmer zone.
    static std::shared_ptr<V2SwimmerPass> passToken() {
        static const auto owner = std::make_shared<int>(0);
        return std::shared_ptr<V2SwimmerPass>(owner, reinterpret_cast<V2SwimmerPass*>(owner.get()));
    }
};

}  // namespace zorvik::test
