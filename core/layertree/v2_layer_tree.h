#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/geometry.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_motion.h"
#include "core/layertree/v2_scene_grid.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/layertree/v2_simulation_services.h"
#include "core/layertree/v2_tuning.h"
#include "core/layertree/v2_zone_services.h"
#include "core/simulations/v2_leaf_model.h"
#include "core/zones/v2_zone.h"
#include "core/zones/water/v2_water_surface.h"
#include "platform/layers/layer.h"

namespace zorvik {

class V2LayerTree;
class V2SceneResources;

// A per-tick writer's gate: lets the writer through once per new slot of its own rate.
struct V2CadenceGate {
    double rate = 1;
    std::optional<std::int64_t> lastSlot;
    bool operator()(bool forced, double time);
};

// The writes of one tick, handed to the frame batch and run on the main thread inside the
// transaction that publishes the tick's zone frames. A plain value (no heap closure): making one
// per tick costs nothing. It writes nothing once its tree is gone or was paused or resumed after
// it was made.
struct V2LivingUpdate {
    std::weak_ptr<V2LayerTree> tree;
    std::int64_t generation = 0;
    bool forced = false;
    double time = 0;
    void operator()() const;
};

// The living wallpaper of one display: the artwork placed by its focus crop, the effect layers
// played by keyframe animations under one clock layer or rewritten per tick on the scene grid,
// and the zones whose layers sit inside it. Built once per theme, view size, tuning and variant;
// it leaves construction paused at scene time 0. Main thread only; it takes no locks.
class V2LayerTree : public std::enable_shared_from_this<V2LayerTree> {
public:
    struct Arguments {
        std::shared_ptr<const DesktopTheme> theme;
        ImageRef still;  // the still at the display's pixel size (stillImage)
        bool fit = false;
        std::filesystem::path flowURL;
        bool reduceMotion = false;
        std::string variant = "grid24";
        V2SceneResources* resources = nullptr;
        double width = 0;   // points
        double height = 0;  // points
        double scale = 1;
        double epoch = 0;  // host time of scene time 0
        bool metalFireflyZones = false;
        V2Tuning tuning;
        bool rainEnabled = true;
        V2ZoneServices services = V2ZoneServices::standard();
        V2SimulationServices simulations = V2SimulationServices::available();
    };

    using GridWriter = std::function<void(double time, bool forced)>;
    using AttachmentWriter = std::function<bool(double time)>;

    // Builds the tree. Throws DomainError ("Zorvik.V2", 1) when the scene uses modules this
    // engine does not animate, MotionError unsupported for modules and zones not built yet,
    // MotionError invalid for a missing image or a version-1 number out of range, and the zone
    // services' errors unchanged. Nothing of a failed build survives.
    static std::shared_ptr<V2LayerTree> make(const Arguments& arguments);
    ~V2LayerTree();
    V2LayerTree(const V2LayerTree&) = delete;
    V2LayerTree& operator=(const V2LayerTree&) = delete;

    // ---- Anatomy and state ----
    const LayerRef& root() const { return root_; }
    const LayerRef& effects() const { return effects_; }
    const LayerRef& animationClock() const { return animationClock_; }
    const LayerRef& metalContainer() const { return metalContainer_; }
    const LayerRef& midground() const { return midground_; }
    const LayerRef& artworkLayer() const { return artworkLayer_; }
    const LayerRef& blinkContainer() const { return blinkContainer_; }
    const LayerRef& frontContainer() const { return frontContainer_; }
    const LayerRef& skyContainer() const { return skyContainer_; }
    Rect artwork() const { return artwork_; }
    double loop() const { return loop_; }
    int particleCount() const { return particleCount_; }
    int spriteCount() const { return spriteCount_; }
    int drifterCount() const { return drifterCount_; }
    int flockCount() const { return flockCount_; }
    int particleLayers() const { return particleLayers_; }
    int flyingFireflies() const { return flyingFireflies_; }
    int metalFireflies() const { return metalFireflies_; }
    const std::vector<V2ZoneRef>& zones() const { return zones_; }
    const V2ZoneRef& water() const { return water_; }
    double epoch() const { return epoch_; }
    bool paused() const { return paused_; }
    bool staticMode() const { return staticMode_; }
    int zoneRingCount() const { return zoneRingCount_; }
    double gridFPS() const { return gridFPS_; }
    std::vector<LayerRef>& lightLayers() { return lightLayers_; }
    const std::vector<LayerRef>& lightLayers() const { return lightLayers_; }
    bool livingUpdates() const { return livingUpdates_; }
    bool localLighting() const { return localLighting_; }
    bool detachedBlinks() const { return detachedBlinks_; }
    bool manualLight() const { return manualLight_; }
    bool lightRuns() const { return lightRuns_; }
    std::optional<std::int64_t> lightSlot() const { return lightSlot_; }
    std::int64_t publicationGeneration() const { return publicationGeneration_; }
    const V2SceneGrid& sceneGrid() const { return sceneGrid_; }
    std::size_t gridUpdateCount() const { return gridUpdates_.size(); }
    std::size_t attachmentUpdateCount() const { return attachmentUpdates_.size(); }
    const V2Motion& motion() const { return motion_; }
    const std::map<std::string, std::vector<LayerRef>>& classLayers() const { return classLayers_; }
    const std::set<const Layer*>& diagnosticHidden() const { return diagnosticHidden_; }
    const LayerRef& probeLayer() const { return probeLayer_; }
    bool hasFieldPosterBatch() const { return static_cast<bool>(fieldPosterBatch_); }

    // ---- Queries ----
    bool needsTicks() const { return livingUpdates_ || detachedBlinks_; }
    bool hasFieldZone() const;
    ColorSpace outputColorSpace() const;
    static bool hasOpaqueField(const DesktopTheme& theme);
    V2CadenceGate makeCadenceGate(double fps, bool halve) const;

    // ---- Scene clock ----
    struct SceneTime {
        double time = 0;
        double epoch = 0;
    };
    SceneTime sceneTime() const;
    SceneTime sceneTime(double hostTime) const;
    // The scene time of a host time, snapped to the grid and given only once per new slot (or
    // unsnapped, every time, when exact or without a grid).
    std::optional<double> gridTime(double hostTime, bool exact);
    // Stops the clock at scene time t and shows every per-tick layer exactly at t.
    void pause(double sceneTime);
    // Stops a running clock where it is.
    void pause();
    // Restarts a paused clock so that the paused scene time is the scene time at hostTime.
    void resume(double hostTime);
    void setStaticMode(bool on);

    // ---- Living updates ----
    // An unforced update comes at most once per slot of the writer rate (none: on every call),
    // so a lower playback rate lowers the per-tick writes with it.
    std::optional<V2LivingUpdate> livingUpdate(bool exact, double time);
    void setWriterRate(double fps) {
        writerRate_ = fps;
        writerSlot_.reset();
    }
    double writerRate() const { return writerRate_; }
    // The scene times at which the per-tick writers, and the light, can next write something:
    // the start of their next slot; nothing when they may write at any tick (no rate gate, or
    // no slot seen yet). The light answers infinity when it has nothing more to write.
    std::optional<double> nextWriterTime() const;
    std::optional<double> nextLightTime() const;
    // Unforced updates handed out so far (what the writers cost per second, in tests).
    std::int64_t livingUpdateCount() const { return livingUpdateCount_; }
    static void applyLivingUpdates(const std::weak_ptr<V2LayerTree>& tree, std::int64_t generation, bool forced,
                                   double time);
    bool lightNeedsUpdate(bool forced, double time) const;
    void updateLight(bool forced, double time);

    // ---- Still image and diagnostics ----
    // The still a display shows before its tree exists and whenever nothing may move: the
    // artwork where the artwork layer shows it, black elsewhere. Any thread. Throws MotionError
    // export.
    static ImageRef stillImage(const DesktopTheme& theme, bool fit, double width, double height, double scale);

    struct Census {
        int blendFilterLayers = 0;
        int gradientMasks = 0;
        int fireflyLayers = 0;
        int smokeLayers = 0;
        int ringLayers = 0;
        std::map<std::string, int> names;  // of the census names only
        int animatedLayers = 0;
        int animations = 0;
        bool allRequest30FPS = true;
        int discreteAnimations = 0;
        std::map<std::string, int> activeGroups;
    };
    static void layerCensus(const Layer& layer, Census& census);
    nlohmann::ordered_json diagnosticsSummary() const;
    void registerClassLayers(const LayerRef& layer);
    void hideClasses(const std::set<std::string>& classes);
    void setHiddenClasses(const std::set<std::string>& classes);
    void updateProbe(V2Diagnostics::Probe probe);

    // ---- Keyframe tracks ----
    // Adds one repeating animation of keyPath to the layer, timed so that its time is the scene
    // time under the clock. Throws MotionError invalid for a track of more than 43,201 values.
    static void attachDiscreteAnimation(Layer& layer, const std::string& keyPath,
                                        const std::vector<AnimationValue>& values, double duration,
                                        bool useSceneLoop, CalculationMode mode,
                                        const std::vector<double>* sampleTimes, double timeOffset, double epoch,
                                        const V2Motion& motion, const std::string& variant,
                                        const std::string& effectGroup);
    static constexpr std::size_t maxTrackValues = 43201;

    static std::vector<double> unitFractions(int from, int through);
    static std::vector<double> loopTimes120(int from, int through, const V2Motion& motion);
    // The steps of a sprite's whole gust span ("loops1" and "loops2" of `gust`) at 120 a loop;
    // none when that span is too long to bake into one track.
    static std::optional<int> spriteGustSteps(const SceneNode& gust);
    // The pixel rect of the cell a sprite placement or a drifter picks ("cell" of its sheet's
    // "cells", the first when absent) in the sheet's image; empty when there is no such cell.
    static Rect cellCrop(const SceneNode& sheet, const SceneNode& placement, const Image& image);
    // The sample times of a firefly keyframed without a scene grid: its span (the period when it
    // flies, else a loop over its "cyclesPerLoop") at 12 a second. Of the light's opacity track:
    // the loop at 5 a second, or its two ends when there is no light. Each throws MotionError
    // invalid for a span that no track can hold (V2DiscreteKeyframes::sampleTimes).
    static std::vector<double> keyframedFireflyTimes(const SceneNode& firefly, double loop, double period);
    static std::vector<double> lightTrackTimes(const SceneNode& light, double loop);
    static std::vector<std::pair<double, double>> blinkLidTrack(const std::vector<double>& times,
                                                                const V2Motion& motion, const SceneNode& blink,
                                                                const SceneNode& eye);
    static std::vector<AnimationValue> gradientStartPoints(const std::vector<std::pair<double, double>>& pairs);
    static std::vector<AnimationValue> gradientEndPoints(const std::vector<std::pair<double, double>>& pairs);
    static std::vector<AnimationValue> blinkOpacityTrack(const std::vector<double>& times, const V2Motion& motion,
                                                         const SceneNode& blink);
    static std::vector<AnimationValue> foamPositionTrack(const std::vector<double>& fractions, Rect artwork,
                                                         const SceneNode& foam, double u, double v);
    static std::vector<AnimationValue> foamOpacityTrack(const std::vector<double>& fractions, const SceneNode& foam,
                                                        bool core, double fade, double depth);
    static std::vector<AnimationValue> ringPathTrack(const std::vector<double>& fractions, const SceneNode& ring,
                                                     Rect artwork);
    static std::vector<AnimationValue> ringLineWidthTrack(const std::vector<double>& fractions,
                                                          const V2Motion& motion, const SceneNode& ring);
    static std::vector<AnimationValue> ringOpacityTrack(const std::vector<double>& fractions, const SceneNode& ring);
    static std::vector<AnimationValue> lightOpacityTrack(const std::vector<double>& times, bool warm,
                                                         const V2Motion& motion);
    static void appendRing(const V2WaterSurface::Ring& ring, const std::vector<V2ZoneRef>& zones);
    // The ellipse of a ring of that radius, flattened vertically, centred on the layer's origin.
    static ShapePathRef ringPath(double radius, double flatten);
    // A ring's opacity at its phase: alpha × sin²(π phase), 0 when at most 0.004.
    static double ringOpacity(double phase, double alpha);

    // ---- Images, layers and tracks of the simulated and sky modules ----
    // The scene images the entries name, in order; MotionError invalid at the first name that
    // is not an image of the scene (a non-string entry reads as "").
    static std::vector<ImageRef> flipbookImages(const SceneNode& files, const LoadedScene& scene);
    static std::vector<ImageRef> swimmerImages(const std::vector<std::string>& files, const LoadedScene& scene);
    static std::vector<V2FrameContentsFrame> flipbookFrames(const std::vector<ImageRef>& images,
                                                            V2SceneResources* resources, double x, double y,
                                                            double width, double height, double scale);
    static std::vector<LayerContents> frameContentsList(const std::vector<V2FrameContentsFrame>& frames);
    // One image per sheet cell (sheet pixels), shared under "leaf:<sheet>:<rect>"; MotionError
    // export when a cell cannot be made.
    static std::vector<ImageRef> sheetCellImages(const std::vector<Rect>& cells, V2SceneResources* resources,
                                                 const SceneNode& node, const ImageRef& sheet);
    // (to - from) layers named "leaf", transparent, added to the container in order.
    static std::vector<LayerRef> makeLeafLayers(int from, int to, Layer& container, double scale);
    // A rectangle as cache keys write it: "(0.0, 0.0, 64.0, 64.0)".
    static std::string rectText(const Rect& rect);

    static std::vector<V2Motion::FireflyPose> fireflyPoseTrack(const std::vector<double>& times,
                                                               const V2Motion& motion, const SceneNode& node,
                                                               int index);
    static std::vector<AnimationValue> fireflyPositionTrack(const std::vector<V2Motion::FireflyPose>& poses,
                                                            const Rect& origin);
    static std::vector<AnimationValue> fireflyOpacityTrack(const std::vector<V2Motion::FireflyPose>& poses);

    using LeafPose = V2Particles::LeafModel::Pose;
    static std::vector<LeafPose> particlePoseTrack(const std::vector<double>& times,
                                                   const V2Particles::LeafModel& model, int index);
    static std::vector<AnimationValue> particlePositionTrack(const std::vector<LeafPose>& poses, const Rect& origin);
    static std::vector<AnimationValue> particleOpacityTrack(const std::vector<LeafPose>& poses);
    static std::vector<AnimationValue> particleTransformTrack(const std::vector<LeafPose>& poses);
    static std::vector<AnimationValue> particleBoundsTrack(const std::vector<LeafPose>& poses);
    static std::vector<AnimationValue> particleContentsTrack(const std::vector<LeafPose>& poses,
                                                             const std::vector<ImageRef>& images);
    // A rotation by the pose's angle, then its scales in the leaf's own axes.
    static Transform3D leafTransform(const LeafPose& pose);
    // Writes one pose to one leaf layer (contents, bounds, position from origin, opacity,
    // transform), class leaf.
    static void applyLeafPose(Layer& layer, const LeafPose& pose, const std::vector<ImageRef>& images, Point origin);

    static std::vector<V2Motion::Sprite> spritePoseTrack(const std::vector<double>& times, const V2Motion& motion,
                                                        const SceneNode& node);
    static std::vector<AnimationValue> spriteAngleTrack(const std::vector<V2Motion::Sprite>& poses);
    static std::vector<AnimationValue> spriteBobTrack(const std::vector<V2Motion::Sprite>& poses, Rect artwork,
                                                      const SceneNode& node);
    static std::vector<AnimationValue> spriteScaleTrack(const std::vector<V2Motion::Sprite>& poses);

    static std::vector<double> meteorProgress(const std::vector<double>& times, const V2Motion& motion,
                                              const SceneNode& node, double duration);
    static std::vector<AnimationValue> linearPointTrack(const std::vector<double>& progress, double x, double dx,
                                                        double y, double dy);
    static std::vector<AnimationValue> dimmedTrack(const std::vector<double>& values);
    static std::vector<AnimationValue> meteorTrailPathTrack(const std::vector<double>& progress, int segment,
                                                            double x, double dx, double y, double dy);
    static std::vector<AnimationValue> meteorTrailOpacityTrack(const std::vector<double>& values, int segment,
                                                               bool bright);
    // A shooting star's trail segment k (0...11) at progress p: the line over the k-th twelfth
    // of the last 0.16 of the travel behind the head.
    static ShapePath meteorSegment(double p, int segment, Point start, Point travel);
    // Its brightness at progress p: rises over the first 0.12, fades over the last 0.28.
    static double meteorBrightness(double p);

    // The construction-time rules of the scene.
    static bool hasOpaqueFieldZone(const DesktopTheme& theme);
    static bool hasFieldMode(const std::vector<SceneNode>& zones);
    static bool hasSkyLayer(const std::vector<SceneNode>& nodes);
    static int sumOfCounts(const std::vector<SceneNode>& nodes, int start);
    static int sumOfPlacements(const std::vector<SceneNode>& nodes, int start);

private:
    struct Build;  // what construction reads besides the tree's own fields
    V2LayerTree(const Arguments& arguments);
    void construct(const Arguments& arguments);
    void buildZones(Build& build);
    void buildBlinks(Build& build);
    void buildFoam(Build& build);
    void buildRings(Build& build);
    void buildLight(Build& build);
    void buildFlipbooks(Build& build);
    void buildSwimmers(Build& build);
    void buildAtmosphere(Build& build);
    void buildSmoke(Build& build, const SceneNode& entry, Layer& parent);
    void buildLeaves(Build& build, const SceneNode& entry, Layer& parent);
    void buildFireflies(Build& build, const SceneNode& entry, Layer& parent);
    void buildRainGlass(Build& build);
    void buildSprites(Build& build);
    void buildDrifters(Build& build);
    void buildFlocks(Build& build);
    void buildSteam(Build& build);
    void buildTwinkles(Build& build);
    void buildShootingStars(Build& build);
    void attach(Layer& layer, const std::string& keyPath, const std::vector<AnimationValue>& values,
                double duration, bool useSceneLoop, CalculationMode mode, const std::vector<double>* sampleTimes,
                double timeOffset);

    LayerRef root_, effects_, animationClock_, metalContainer_, midground_;
    LayerRef artworkLayer_, blinkContainer_, frontContainer_, skyContainer_;
    Rect artwork_;
    double loop_ = 12;
    int particleCount_ = 0, spriteCount_ = 0, drifterCount_ = 0, flockCount_ = 0;
    bool livingUpdates_ = false;
    int particleLayers_ = 0;
    std::vector<LayerRef> lightLayers_;
    std::vector<V2ZoneRef> zones_;
    V2ZoneRef water_;
    double epoch_ = 0;
    bool paused_ = true;
    bool staticMode_ = false;
    V2ZoneServices::Submit fieldPosterBatch_;
    std::function<V2Motion::LightAmounts(double)> lightFormula_;
    std::optional<std::int64_t> lightSlot_;
    bool lightRuns_ = true;
    int metalFireflies_ = 0;
    int zoneRingCount_ = 0;
    int flyingFireflies_ = 0;
    bool manualLight_ = false;
    double gridFPS_ = 0;
    double writerRate_ = 0;
    std::optional<std::int64_t> writerSlot_;
    std::int64_t livingUpdateCount_ = 0;
    V2SceneGrid sceneGrid_{1};
    std::vector<GridWriter> gridUpdates_;
    std::vector<AttachmentWriter> attachmentUpdates_;
    std::int64_t publicationGeneration_ = 0;
    bool localLighting_ = false;
    bool detachedBlinks_ = false;
    std::map<std::string, std::vector<LayerRef>> classLayers_;
    std::set<const Layer*> diagnosticHidden_;
    LayerRef probeLayer_;
    bool probeToggle_ = false;

    V2Motion motion_;
    std::string variant_;
    std::string effectGroup_ = "other";
    V2ZoneServices services_;
    V2SimulationServices simulations_;
};

}  // namespace zorvik
