// The still image, the diagnostics summary and census, the class registry with its hiding, and
// the probe layer. The census walks the whole tree and runs only when metrics are written.

#include <array>
#include <cmath>
#include <string_view>

#include "core/layertree/v2_layer_class.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/package/motion_error.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/color_spaces.h"
#include "platform/layers/transaction.h"

namespace zorvik {

namespace {

// Layer names and the class each is filed under.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> classOfName{{
    {"sprite", "sprite"},   {"drifter", "drifter"}, {"particle", "particle"}, {"firefly", "firefly"},
    {"twinkle", "twinkle"}, {"meteor", "meteor"},   {"flipbook", "flipbook"}, {"ring", "ring"},
    {"steam", "steam"},     {"smoke", "smoke"},     {"rainPane", "rain"},     {"swimmer", "swimmer"},
    {"swimmerPatch", "swimmer"}, {"blink", "blink"}, {"bird", "bird"},        {"leaf", "leaf"},
}};

constexpr std::array<std::string_view, 16> censusNames{
    "particle",  "steam",       "twinkle",  "meteor",     "flipbook", "rainPane",   "rainBead",     "rainBeads",
    "rainTrail", "rainResidue", "rainTail", "rainRunner", "swimmer",  "swimmerFin", "swimmerPatch", "leaf"};

// Counts every layer below the given one but not the layer itself, recursing through sublayers
// only, so masks are not counted. Example: a container with two children, one of which has three
// children of its own, gives 2 + 3 = 5.
int descendants(const Layer& layer) {
    int count = 0;
    for (const LayerRef& sublayer : layer.sublayers()) count += 1 + descendants(*sublayer);
    return count;
}

}  // namespace

// Returns the scene's background image unchanged when the theme has an opaque field zone.
// Otherwise it renders that image into an opaque black bitmap of width × scale by height × scale
// pixels, placed at the motion's artwork rectangle. It throws exportFailed for a missing
// background, for a rounded pixel size outside 1…65536 on either side, or for a graphics error
// while drawing.
ImageRef V2LayerTree::stillImage(const DesktopTheme& theme, bool fit, double width, double height, double scale) {
    const LoadedScene& scene = *theme.scene();
    const auto master = scene.images().find(scene.manifest().background);
    // A background name missing from the image map leaves image null; the early return then does
    // not apply and the null check below fails the export.
    const ImageRef image = master == scene.images().end() ? nullptr : master->second;
    if (hasOpaqueFieldZone(theme) && image) return image;
    const V2Motion motion(theme.scene(), {width, height}, fit, V2Tuning::current());
    // Pixel sizes round to the nearest integer: 1440 points at scale 1.5 gives 2160 pixels.
    const double pw = std::round(width * scale), ph = std::round(height * scale);
    // The negated form also rejects NaN, because every comparison with NaN is false.
    if (!(pw >= 1 && ph >= 1 && pw <= 65536 && ph <= 65536)) throw MotionError::exportFailed();
    if (!image) throw MotionError::exportFailed();
    try {
        // The platform's native layout (BGRA, premultiplied), so the tree's artwork surface takes
        // the still's bytes without a redraw.
        BitmapContext bitmap(static_cast<int>(pw), static_cast<int>(ph));
        // Areas of the bitmap outside the artwork rectangle stay opaque black.
        bitmap.setFillColor({0, 0, 0, 1});
        bitmap.fillRect({0, 0, pw, ph});
        bitmap.setInterpolationQuality(InterpolationQuality::high);
        const Rect r = motion.artworkRect();
        // The artwork rectangle is scaled to pixels and its y is flipped against the bitmap
        // height. For example, a rect at y = 0 with height 100, at scale 2 in a 400-pixel-high
        // bitmap, lands at y = 400 − 200 = 200.
        const Rect target{scale * r.minX(), ph - scale * r.maxY(), scale * r.width, scale * r.height};
        // An image already in sRGB is drawn directly; an image in any other color space goes
        // through convertImage to sRGB first.
        if (image->colorSpace().name == ColorSpace::Name::sRGB)
            bitmap.drawImage(*image, target);
        else
            bitmap.drawImage(*convertImage(*image, ColorSpace::sRGB()), target);
        return bitmap.makeImage();
    } catch (const GraphicsError&) {
        // Graphics failures surface as the same exportFailed as a bad size, so callers handle one
        // error.
        throw MotionError::exportFailed();
    }
}

// Adds this layer's counts, then visits its mask and then its sublayers depth-first. A mask layer
// is therefore counted like any other layer, including its name and its animations.
void V2LayerTree::layerCensus(const Layer& layer, Census& census) {
    if (layer.compositingFilter() != CompositingFilter::none) ++census.blendFilterLayers;
    if (layer.mask() && layer.mask()->kind() == LayerKind::gradient) ++census.gradientMasks;
    const std::string& name = layer.name();
    if (name == "firefly") ++census.fireflyLayers;
    if (name == "smoke") ++census.smokeLayers;
    if (name == "ring") ++census.ringLayers;
    for (const std::string_view known : censusNames)
        if (name == known) ++census.names[name];
    if (layer.hasAnimations()) {
        const auto keys = layer.animationKeys();
        ++census.animatedLayers;
        // Every key counts toward animations, even one whose animation lookup below yields
        // nothing.
        census.animations += static_cast<int>(keys.size());
        for (const std::string& key : keys) {
            const KeyframeAnimation* animation = layer.animation(key);
            if (!animation) continue;
            // Any animation that does not prefer 30 clears the flag, and nothing sets it back, so
            // a single mismatch anywhere in the tree makes it false.
            if (animation->preferredFrameRateRange.preferred != 30) census.allRequest30FPS = false;
            if (animation->calculationMode == CalculationMode::discrete) ++census.discreteAnimations;
            // Only running animations (nonzero speed) are grouped. Each is filed under its
            // "effectGroup" value, or under "other" when it has none.
            if (animation->speed != 0) {
                const std::string* group = animation->value("effectGroup");
                ++census.activeGroups[group ? *group : "other"];
            }
        }
    }
    if (layer.mask()) layerCensus(*layer.mask(), census);
    for (const LayerRef& sublayer : layer.sublayers()) layerCensus(*sublayer, census);
}

// Builds an ordered JSON summary from a fresh census of the whole tree under root_ plus the tree's
// own flags. Keys appear in the order they are inserted here.
nlohmann::ordered_json V2LayerTree::diagnosticsSummary() const {
    Census census;
    layerCensus(*root_, census);
    // With no sky container the count is 0. Otherwise two is taken off the container's
    // descendants, so a container with five layers below it reports 3.
    const int sky = skyContainer_ ? descendants(*skyContainer_) - 2 : 0;
    const double g = gridFPS_;
    // A name the census never saw reports 0 instead of being left out of the summary.
    const auto count = [&](const char* name) {
        const auto found = census.names.find(name);
        return found == census.names.end() ? 0 : found->second;
    };
    // When the grid rate g is 0 or less, the fixed value 12 replaces the given one. With g = 24,
    // fireflyKeyframeFPS is 12 and fireflyFlightFPS is 24; with g = 0, both are 12.
    const auto orTwelve = [&](double value) { return g > 0 ? nlohmann::ordered_json(value) : nlohmann::ordered_json(12); };
    nlohmann::ordered_json groups = nlohmann::ordered_json::object();
    for (const auto& [group, n] : census.activeGroups) groups[group] = n;
    nlohmann::ordered_json s;
    s["commonGridFPS"] = g;
    s["blinkAttachmentMode"] = detachedBlinks_ ? "active windows only" : "permanent";
    s["blinkContents"] = detachedBlinks_ ? "predecoded shared alpha CGImage" : "CGImage";
    // Only a grid rate of exactly 0 counts as autonomous.
    s["autonomousCA"] = g == 0;
    s["lightLayerCount"] = static_cast<int>(lightLayers_.size());
    s["blendFilterLayers"] = census.blendFilterLayers;
    s["gradientMasksInTree"] = census.gradientMasks;
    s["fireflyLayers"] = census.fireflyLayers;
    s["smokeLayers"] = census.smokeLayers;
    s["ringLayers"] = census.ringLayers;
    s["atmosphereLayers"] = count("particle");
    s["steamLayers"] = count("steam");
    s["twinkleLayers"] = count("twinkle");
    s["meteorLayers"] = count("meteor");
    s["flipbookLayers"] = count("flipbook");
    s["rainPaneLayers"] = count("rainPane");
    s["rainBeadLayers"] = count("rainBead");
    s["rainTrailLayers"] = count("rainTrail");
    s["rainResidueLayers"] = count("rainResidue");
    s["rainTailLayers"] = count("rainTail");
    s["rainRunnerLayers"] = count("rainRunner");
    s["swimmerLayers"] = count("swimmer");
    s["swimmerFinLayers"] = count("swimmerFin");
    s["swimmerPatchLayers"] = count("swimmerPatch");
    s["metalFireflyParticles"] = metalFireflies_;
    // Local lighting wins over manual light; "CA discrete" is reported only when both are off.
    s["lightUpdateMode"] = localLighting_ ? "water shader +/-3%" : manualLight_ ? "application 5Hz" : "CA discrete";
    s["animatedLayers"] = census.animatedLayers;
    s["animations"] = census.animations;
    s["allRequest30FPS"] = census.allRequest30FPS;
    s["activeGroups"] = groups;
    s["discreteAnimations"] = census.discreteAnimations;
    s["fireflyKeyframeFPS"] = orTwelve(g * 0.5);
    s["flyingFireflyLayers"] = flyingFireflies_;
    s["fireflyFlightFPS"] = orTwelve(g);
    s["leafLayers"] = count("leaf");
    s["leafFPS"] = orTwelve(g);
    s["skyLayers"] = sky;
    // Unlike the orTwelve fields, a grid rate of 0 or less reports 0 here, not 12.
    s["livingLayerFPS"] = g > 0 ? nlohmann::ordered_json(g * 0.5) : nlohmann::ordered_json(0);
    // These two rates are fixed values written as they are, not measured from the tree.
    s["lightKeyframeFPS"] = 5;
    s["blinkKeyframeFPS"] = 30;
    return s;
}

// Files every layer whose name appears in classOfName under that name's class, walking sublayers
// depth-first but not masks. Nothing checks for duplicates, so registering the same subtree twice
// lists its layers twice.
void V2LayerTree::registerClassLayers(const LayerRef& layer) {
    for (const auto& [name, layerClass] : classOfName)
        if (layer->name() == name) classLayers_[std::string(layerClass)].push_back(layer);
    for (const LayerRef& sublayer : layer->sublayers()) registerClassLayers(sublayer);
}

// Class names absent from the registry are skipped. Only layers that are visible now are hidden
// and recorded, so a layer hidden by other code is never in diagnosticHidden_ and is never
// revealed by setHiddenClasses.
void V2LayerTree::hideClasses(const std::set<std::string>& classes) {
    for (const std::string& name : classes) {
        const auto found = classLayers_.find(name);
        if (found == classLayers_.end()) continue;
        for (const LayerRef& layer : found->second)
            if (!layer->isHidden()) {
                layer->setHidden(true);
                diagnosticHidden_.insert(layer.get());
            }
    }
}

// Within one transaction, first shows again every layer this code hid whose class is no longer
// requested, then hides the requested classes. The result is that exactly the given classes are
// diagnostically hidden. The "zones" entry toggles metalContainer_ directly and does not go
// through the class registry.
void V2LayerTree::setHiddenClasses(const std::set<std::string>& classes) {
    Transaction::Scope transaction;
    metalContainer_->setHidden(classes.contains("zones"));
    for (const auto& [name, layers] : classLayers_) {
        if (classes.contains(name)) continue;
        for (const LayerRef& layer : layers)
            if (diagnosticHidden_.erase(layer.get())) layer->setHidden(false);
    }
    hideClasses(classes);
}

// Any probe other than tiny or full removes and drops the probe layer. Otherwise an opaque black
// layer is created on the first call and added to root_. Every call then sets its frame and flips
// its opacity.
void V2LayerTree::updateProbe(V2Diagnostics::Probe probe) {
    Transaction::Scope transaction;
    using Probe = V2Diagnostics::Probe;
    if (probe != Probe::tiny && probe != Probe::full) {
        if (probeLayer_) probeLayer_->removeFromSuperlayer();
        probeLayer_.reset();
        return;
    }
    if (!probeLayer_) {
        probeLayer_ = Layer::make();
        probeLayer_->setBackgroundColor(LayerColor::gray(0, 1));
        root_->addSublayer(probeLayer_);
    }
    // tiny covers one point at the root's bottom-left corner in y terms: a root 900 high gives (0,
    // 899, 1, 1). full covers the whole root.
    const Rect frame = probe == Probe::tiny ? Rect{0, root_->bounds().height - 1, 1, 1} : root_->bounds();
    // The frame is written only when it differs from the current one.
    if (probeLayer_->frame() != frame) probeLayer_->setFrame(frame);
    const bool was = probeToggle_;
    // Opacity alternates between 0.5 and 0.6 for tiny and between 0.01 and 0.02 for full, so
    // successive calls with the same probe always write a changed value.
    probeLayer_->setOpacity(probe == Probe::tiny ? (was ? 0.6 : 0.5) : (was ? 0.02 : 0.01));
    probeToggle_ = !probeToggle_;
}

}  // namespace zorvik
