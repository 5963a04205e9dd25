/*
 * Runs a live preview of the default theme's scene. evaluate() checks the placement and either
 * tears the preview down, keeps the current scene at a new frame rate, or starts a preparation.
 * prepare() loads the theme and a still image on a background thread, and install() then builds
 * the layer tree, an offscreen compositor and a driven scene on the main thread. generation_ is
 * bumped by every teardown and checked on return, so results from an outdated request are dropped.
 * The onPrepared, onFrame, onReveal and onTeardown callbacks report each stage to the caller.
 */
#include "ui/gallery/scene_preview_host.h"

#include <cmath>
#include <exception>

#include "app/v2_zone_display_driver.h"
#include "app/window_compositor.h"
#include "base/dispatch.h"
#include "base/host_time.h"
#include "base/resources.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/layertree/v2_tuning.h"
#include "platform/layers/transaction.h"
#include "platform/layers/transform3d.h"
#include "ui/gallery/scene_preview_scene.h"

namespace zorvik {

std::shared_ptr<ScenePreviewHost> ScenePreviewHost::make(std::optional<std::filesystem::path> package,
                                                         std::function<float()> fps,
                                                         std::shared_ptr<const Backend> backend) {
    // Returned as a shared_ptr, because evaluate() and install() hand out weak_from_this() to
    // background work and callbacks.
    return std::shared_ptr<ScenePreviewHost>(
        new ScenePreviewHost(std::move(package), std::move(fps), std::move(backend)));
}

ScenePreviewHost::~ScenePreviewHost() {
    // Stops the frame-rate driving before the scene and compositor are released with the members.
    if (scene_) scene_->stopDriving();
}

std::uint64_t ScenePreviewHost::renders() const {
    // Presents of compositors already torn down are kept in rendersBefore_. For example, 120
    // presents before a teardown plus 30 from the current compositor give 150.
    return rendersBefore_ + (compositor_ ? compositor_->presents() : 0);
}

void ScenePreviewHost::update(bool posterOnly, bool reduceMotion) {
    // Changing either flag throws the scene away, so the next evaluation rebuilds it with the new
    // settings.
    if (posterOnly != posterOnly_ || reduceMotion != reduceMotion_) teardown();
    posterOnly_ = posterOnly;
    reduceMotion_ = reduceMotion;
    evaluate();
}

void ScenePreviewHost::evaluate() {
    // Without a placement callback, a default-constructed placement is used.
    const ScenePreviewPlacement place = placement ? placement() : ScenePreviewPlacement{};
    if (disposed_ || posterOnly_ || !place.showable()) {
        teardown();
        return;
    }
    if (scene_) {
        // The same display: only the rate, which follows the power situation, is applied again.
        if (scene_->screen().displayKey == place.screen->displayKey) {
            scene_->startDriving(currentFPS());
            return;
        }
        teardown();
    }
    // Waits while a preparation is still running, and does nothing when there is no package.
    if (preparing_ || !package_) return;
    preparing_ = true;
    // The generation is captured now; any teardown before the result arrives bumps generation_, so
    // the result is dropped.
    const std::int64_t generation = ++generation_;
    ++preparations_;
    std::weak_ptr<ScenePreviewHost> weak = weak_from_this();
    // Only copies and a weak pointer go to the background thread. The optional `beforePreparing`
    // hook runs there first.
    dispatchBackground([weak, package = *package_, width = place.width, height = place.height,
                        scale = place.screen->backingScaleFactor, generation, reduce = reduceMotion_,
                        hold = beforePreparing] {
        if (hold) hold();
        prepare(weak, package, width, height, scale, generation, reduce);
    });
}

// Runs on the background thread and reaches the host only through `weak`, on the main thread.
void ScenePreviewHost::prepare(std::weak_ptr<ScenePreviewHost> weak, std::filesystem::path package, double width,
                               double height, double scale, std::int64_t generation, bool reduceMotion) {
    std::shared_ptr<DesktopTheme> theme;
    ImageRef still;
    try {
        // Any other theme's package fails here: the preview shows the default theme only.
        theme = DesktopTheme::load(package, themeID);
        still = V2LayerTree::stillImage(*theme, false, width, height, scale);
        theme->releaseMaster();
    } catch (const std::exception&) {
        // Nothing is shown and nothing said; the next evaluation tries again.
        dispatchMain([weak, generation] {
            auto host = weak.lock();
            if (!host) return;
            // preparing_ is cleared only for the current generation; otherwise a teardown already
            // cleared it, and a newer preparation may be running.
            if (host->generation_ == generation) host->preparing_ = false;
            if (host->onPrepared) host->onPrepared(false);
        });
        return;
    }
    dispatchMain([weak, theme, still, generation, reduceMotion, width, height] {
        auto host = weak.lock();
        // When the host is gone, only the theme's images are released.
        if (!host) {
            theme->releaseImages();
            return;
        }
        // onPrepared reports true only when install() actually counted a new install.
        const int installsBefore = host->installs_;
        host->install(theme, still, generation, reduceMotion, width, height);
        if (host->onPrepared) host->onPrepared(host->installs_ != installsBefore);
    });
}

void ScenePreviewHost::install(const std::shared_ptr<DesktopTheme>& theme, const ImageRef& still,
                               std::int64_t generation, bool reduceMotion, double width, double height) {
    // A disposed host or a stale generation discards the result.
    if (disposed_ || generation != generation_) {
        theme->releaseImages();
        return;
    }
    // Cleared before the placement checks, so a return here still lets a later evaluation try
    // again.
    preparing_ = false;
    const ScenePreviewPlacement place = placement ? placement() : ScenePreviewPlacement{};
    // The placement is read again on the main thread, and the scale below comes from the screen
    // shown now, not the one captured at the request.
    if (!place.hasWindow || !place.screen) {
        theme->releaseImages();
        return;
    }
    const desktop::Screen& screen = *place.screen;
    const double scale = screen.backingScaleFactor;
    const double epoch = hostTime();
    std::shared_ptr<V2LayerTree> tree;
    std::shared_ptr<WindowCompositor> compositor;
    std::shared_ptr<const FrameReadback> frames;
    LayerRef hostLayer;
    try {
        V2SceneResources resources;
        // Where the backend draws in memory, the zones are built there too: on the CPU backend
        // the preview opens no GL device.
        resources.inMemory = backend_->drawsInMemory();
        V2LayerTree::Arguments arguments;
        arguments.theme = theme;
        arguments.still = still;
        arguments.fit = false;
        arguments.flowURL = resourceFolder().value_or(std::filesystem::path()) / "EngineV2" / "flow512.rg32float";
        arguments.reduceMotion = reduceMotion;
        arguments.variant = "grid24";
        arguments.resources = &resources;
        arguments.width = width;
        arguments.height = height;
        arguments.scale = scale;
        arguments.epoch = epoch;
        arguments.tuning = V2Tuning::current();
        arguments.metalFireflyZones = false;
        arguments.rainEnabled = true;
        tree = V2LayerTree::make(arguments);

        // The layer the compositor draws: target pixels, top-left origin, black, the tree (in
        // points) scaled into it.
        const int pixelWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
        const int pixelHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
        hostLayer = Layer::make();
        hostLayer->setName("scenePreview");
        hostLayer->setAnchorPoint({0, 0});
        hostLayer->setPosition({0, 0});
        hostLayer->setBounds({0, 0, static_cast<double>(pixelWidth), static_cast<double>(pixelHeight)});
        hostLayer->setGeometryFlipped(true);
        hostLayer->setBackgroundColor(LayerColor::sRGB(0, 0, 0));
        hostLayer->setOpaque(true);
        hostLayer->setMasksToBounds(true);
        // The tree is laid out in points, so scaling its sublayers maps it onto the pixel-sized
        // host layer.
        if (scale != 1) hostLayer->setSublayerTransform(Transform3D::scale(scale, scale));
        const float fps = currentFPS();
        OffscreenHost offscreen = backend_->makeOffscreenHost(pixelWidth, pixelHeight);
        frames = std::move(offscreen.frames);
        // A rate of zero or below falls back to 30 frames per second.
        compositor = WindowCompositor::make(std::move(offscreen.host), fps > 0 ? fps : 30);
    } catch (const std::exception&) {
        // The poster stays; preparing is clear, so the next evaluation tries again.
        theme->releaseImages();
        return;
    }
    if (reduceMotion) tree->setStaticMode(true);
    auto scene = PreviewDrivenScene::make(screen, tree, reduceMotion);
    std::weak_ptr<PreviewDrivenScene> weakScene = scene;
    for (const auto& zone : tree->zones())
        zone->onPublish = [weakScene] {
            if (auto shown = weakScene.lock()) shown->presentedFrame();
        };
    scene_ = scene;
    revealed_ = false;
    ++installs_;
    std::weak_ptr<ScenePreviewHost> weak = weak_from_this();
    // revealScene() runs only while both the host and this scene still exist.
    scene->frameReady = [weak, weakScene, reduceMotion] {
        auto host = weak.lock();
        auto shown = weakScene.lock();
        if (host && shown) host->revealScene(shown, reduceMotion);
    };
    // If an old compositor is still set, its presents are carried over so renders() keeps
    // counting.
    if (compositor_) rendersBefore_ += compositor_->presents();
    compositor_ = compositor;
    frames_ = std::move(frames);
    hostLayer_ = hostLayer;
    // Each present hands the readback frames and the damaged regions to onFrame, as long as a
    // compositor is installed.
    compositor_->onPresent = [weak](const std::vector<gpu::Region>& damage) {
        auto host = weak.lock();
        if (!host || !host->onFrame || !host->compositor_) return;
        host->onFrame(*host->frames_, damage);
    };
    hostLayer_->addSublayer(tree->root());
    compositor_->setRoot(hostLayer_);
    // One batch is rendered at once for the new scene, before it is driven at the current rate.
    V2ZoneDisplayDriver::shared().renderBatch({scene}, true, hostTime());
    scene->startDriving(currentFPS());
    theme->releaseImages();
}

void ScenePreviewHost::revealScene(const std::shared_ptr<PreviewDrivenScene>& scene, bool reduceMotion) {
    // The reveal happens once per scene, and only for the scene installed now.
    if (scene_ != scene || revealed_) return;
    // The published first frame is composited and handed over before anything fades in.
    if (compositor_) compositor_->drawNow();
    revealed_ = true;
    // Under reduced motion the fade lasts zero seconds.
    if (onReveal) onReveal(reduceMotion ? 0.0 : revealSeconds);
}

void ScenePreviewHost::teardown() {
    // The bump invalidates any preparation still on its way, and clearing preparing_ lets the next
    // evaluation start a new one.
    ++generation_;
    preparing_ = false;
    if (scene_) {
        scene_->stopDriving();
        // Detaches the tree from the host layer before the scene is released.
        scene_->tree()->root()->removeFromSuperlayer();
    }
    scene_.reset();
    // The compositor goes with its scene: a hidden preview draws nothing at all.
    if (compositor_) {
        rendersBefore_ += compositor_->presents();
        // Cleared so no onFrame call comes from a compositor that is being dropped.
        compositor_->onPresent = nullptr;
    }
    compositor_.reset();
    frames_.reset();
    hostLayer_.reset();
    revealed_ = false;
    if (onTeardown) onTeardown();
}

void ScenePreviewHost::dispose() {
    // disposed_ is never cleared, so every later evaluate() and install() is refused.
    disposed_ = true;
    teardown();
}

}  // namespace zorvik
