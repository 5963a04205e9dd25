#include "ui/gallery/scene_preview_view.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGOpacityNode>
#include <QSGSimpleRectNode>
#include <QSGSimpleTextureNode>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "base/dispatch.h"
#include "platform/desktop/x11/occlusion.h"
#include "platform/desktop/x11/screens.h"
#include "platform/desktop/x11/x_connection.h"
#include "platform/gpu/texture.h"
#include "platform/system/system_status.h"
#include "ui/gallery/quick_engine.h"
#include "ui/gallery/scene_preview_poster.h"

namespace zorvik {

namespace {

desktop::XConnection* previewConnection = nullptr;

// The desktop's own record of the window's screen: matched by the RandR monitor name Qt gives
// its screens, else by the geometry; without a connection, made from what Qt knows.
std::optional<desktop::Screen> screenOf(const QQuickWindow& window) {
    const QScreen* shown = window.screen();
    if (!shown) return std::nullopt;
    const std::string name = shown->name().toStdString();
    const QRect geometry = shown->geometry();
    if (previewConnection) {
        const auto screens = desktop::activeScreens(previewConnection->display());
        for (const auto& screen : screens)
            if (screen.monitorName == name) return screen;
        for (const auto& screen : screens)
            if (std::lround(screen.frame.x) == geometry.x() && std::lround(screen.frame.y) == geometry.y() &&
                std::lround(screen.frame.width) == geometry.width())
                return screen;
    }
    desktop::Screen screen;
    screen.monitorName = screen.displayKey = screen.localizedName = name;
    screen.backingScaleFactor = shown->devicePixelRatio();
    screen.frame = {double(geometry.x()), double(geometry.y()), double(geometry.width()), double(geometry.height())};
    screen.pixelFrame = {screen.frame.x * screen.backingScaleFactor, screen.frame.y * screen.backingScaleFactor,
                         screen.frame.width * screen.backingScaleFactor, screen.frame.height * screen.backingScaleFactor};
    if (shown->refreshRate() > 0) screen.refreshRate = shown->refreshRate();
    return screen;
}

QImage viewOf(const Image& image) {
    return QImage(image.data(), image.width(), image.height(), static_cast<qsizetype>(image.bytesPerRow()),
                  QImage::Format_ARGB32_Premultiplied);
}

// Black at the back, the scene above it, the poster on top. A texture node joins the tree only
// with its first texture (the software renderer cannot take one without).
class PreviewNode : public QSGNode {
public:
    PreviewNode() {
        background->setColor(Qt::black);
        appendChildNode(background);
        appendChildNode(sceneOpacity);
        appendChildNode(posterOpacity);
    }
    static QSGSimpleTextureNode* show(QSGOpacityNode* parent, QSGSimpleTextureNode*& node, QSGTexture* texture) {
        if (!node) {
            node = new QSGSimpleTextureNode;
            node->setOwnsTexture(true);
            node->setTexture(texture);
            parent->appendChildNode(node);
        } else {
            node->setTexture(texture);
        }
        return node;
    }
    QSGSimpleRectNode* background = new QSGSimpleRectNode;
    QSGOpacityNode* sceneOpacity = new QSGOpacityNode;
    std::vector<QSGSimpleTextureNode*> tiles;  // row by row; null until first shown
    QSGOpacityNode* posterOpacity = new QSGOpacityNode;
    QSGSimpleTextureNode* poster = nullptr;
    std::uint64_t posterId = 0;
};

}  // namespace

void ScenePreviewView::registerQmlType() {
    static const int type = qmlRegisterType<ScenePreviewView>("Zorvik.Gallery", 1, 0, "ScenePreviewView");
    (void)type;
}

void ScenePreviewView::setDesktopConnection(desktop::XConnection* connection) { previewConnection = connection; }

ScenePreviewView::ScenePreviewView(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    setImplicitSize(defaultWidth, defaultHeight);
    setSize({defaultWidth, defaultHeight});
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setReveal(value.toDouble()); });
}

ScenePreviewView::~ScenePreviewView() {
    observeWindow(nullptr);
    if (host_) {
        host_->onFrame = nullptr;
        host_->onReveal = nullptr;
        host_->onTeardown = nullptr;
        host_->placement = nullptr;
        host_->dispose();
    }
}

void ScenePreviewView::setPackage(const QUrl& url) {
    if (url == package_) return;
    package_ = url;
    Q_EMIT packageChanged();
}

void ScenePreviewView::setPoster(const QUrl& url) {
    if (url == poster_) return;
    poster_ = url;
    Q_EMIT posterChanged();
}

void ScenePreviewView::setPosterOnly(bool on) {
    if (on == posterOnly_) return;
    posterOnly_ = on;
    Q_EMIT posterOnlyChanged();
    if (host_) host_->update(posterOnly_, reduceMotion_);
}

void ScenePreviewView::setReduceMotion(bool on) {
    if (on == reduceMotion_) return;
    reduceMotion_ = on;
    Q_EMIT reduceMotionChanged();
    if (host_) host_->update(posterOnly_, reduceMotion_);
}

void ScenePreviewView::componentComplete() {
    QQuickItem::componentComplete();
    ensureHost();
}

void ScenePreviewView::ensureHost() {
    if (host_) return;
    std::optional<std::filesystem::path> package;
    if (package_.isValid() && !package_.isEmpty())
        package = package_.isLocalFile() ? package_.toLocalFile().toStdString() : package_.toString().toStdString();
    if (poster_.isValid() && !poster_.isEmpty())
        posterFile_ = poster_.isLocalFile() ? poster_.toLocalFile().toStdString() : poster_.toString().toStdString();
    QPointer<ScenePreviewView> self(this);
    // The previews composite on the backend the application prepared its windows for.
    host_ = ScenePreviewHost::make(
        std::move(package), [self]() -> float { return self && self->fps_ ? self->fps_() : 30.0f; },
        quickBackend());
    host_->placement = [this] { return placement(); };
    host_->onFrame = [this](const ScenePreviewFrame& target, const std::vector<gpu::Region>& damage) {
        takeFrame(target, damage);
    };
    host_->onReveal = [this](double seconds) { reveal(seconds); };
    host_->onTeardown = [this] {
        fade_.stop();
        setReveal(0);
    };
    posterDirty_ = true;
    remakePosterIfNeeded();
    // The first update comes right after the host is made.
    host_->update(posterOnly_, reduceMotion_);
}

ScenePreviewPlacement ScenePreviewView::placement() const {
    ScenePreviewPlacement place;
    QQuickWindow* shown = window();
    if (!shown) return place;
    place.hasWindow = true;
    place.visible = shown->isVisible() && shown->isExposed();
    place.miniaturized = shown->windowStates().testFlag(Qt::WindowMinimized);
    // Nobody sees a window behind the screensaver or a locked or inactive session.
    const SystemStatus& status = SystemStatus::current();
    const bool covered = occlusion_ && occlusion_->isOccluded(shown->winId());
    place.occluded = covered || status.displaysAsleep() || status.sessionInactive() || status.asleep();
    place.screen = screenOf(*shown);
    place.width = width();
    place.height = height();
    return place;
}

void ScenePreviewView::evaluate() {
    // A declaration's properties are all set only once it is complete.
    if (!isComponentComplete()) return;
    ensureHost();
    host_->evaluate();
}

void ScenePreviewView::evaluateLater() {
    QMetaObject::invokeMethod(
        this, [this] { evaluate(); }, Qt::QueuedConnection);
}

void ScenePreviewView::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        observeWindow(value.window);
        // Made at the new window's pixel ratio, if that differs: the size check sees it.
        remakePosterIfNeeded();
        if (!isComponentComplete()) return;  // componentComplete makes the host
        evaluate();
        evaluateLater();
    } else if (change == ItemDevicePixelRatioHasChanged) {
        remakePosterIfNeeded();
    }
}

void ScenePreviewView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) remakePosterIfNeeded();
}

void ScenePreviewView::observeWindow(QQuickWindow* window) {
    for (const auto& connection : windowConnections_) disconnect(connection);
    windowConnections_.clear();
    systemObservers_.clear();
    occlusion_.reset();
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (!window) return;
    // In the order the preview cares about them: covered, minimised or restored, moved to another
    // screen, closed; then the system's power, power source and heat, which change the rate.
    if (previewConnection) {
        occlusion_ = std::make_unique<desktop::OcclusionTracker>(*previewConnection);
        occlusion_->watched = [window] { return std::vector<unsigned long>{window->winId()}; };
        occlusion_->onChange = [this](unsigned long, bool) { evaluate(); };
    }
    windowConnections_.push_back(connect(window, &QWindow::windowStateChanged, this, [this] { evaluate(); }));
    windowConnections_.push_back(connect(window, &QWindow::visibleChanged, this, [this] { evaluate(); }));
    windowConnections_.push_back(connect(window, &QWindow::screenChanged, this, [this] { evaluate(); }));
    // Closing (the window's closing signal carries a private type) and exposure (another
    // workspace unmaps the window) are heard as events.
    window->installEventFilter(this);
    auto& center = NotificationCenter::defaultCenter();
    for (const char* name :
         {SystemNotification::screensDidSleep, SystemNotification::screensDidWake,
          SystemNotification::sessionDidResignActive, SystemNotification::sessionDidBecomeActive,
          SystemNotification::willSleep, SystemNotification::didWake, SystemNotification::powerStateChanged,
          SystemNotification::powerSourceChanged, SystemNotification::thermalStateChanged})
        systemObservers_.push_back(center.addObserver(name, [this](const Notification&) { evaluate(); }));
}

bool ScenePreviewView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Expose) evaluateLater();
    if (watched == window_ && event->type() == QEvent::Close) {
        ensureHost();
        host_->dispose();
    }
    return QQuickItem::eventFilter(watched, event);
}

void ScenePreviewView::remakePosterIfNeeded() {
    QQuickWindow* shown = window();
    // Outside a window nothing shows it, and its pixel ratio is unknown: entering one makes it.
    if (!shown) return;
    const double scale = shown->effectiveDevicePixelRatio();
    const QSize pixels(static_cast<int>(std::lround(width() * scale)), static_cast<int>(std::lround(height() * scale)));
    if (!posterDirty_ && pixels == posterPixels_ && scale == posterScale_) return;
    if (pixels.isEmpty()) return;
    posterDirty_ = false;
    posterPixels_ = pixels;
    posterScale_ = scale;
    // Reading and blurring the poster takes a large part of a frame, so it is done in the
    // background and the window's first frame does not wait for it; a picture made for a size
    // or scale that has since changed is dropped.
    const std::uint64_t generation = ++posterGeneration_;
    QPointer<ScenePreviewView> self(this);
    dispatchBackground([self, generation, source = posterSource_, file = posterFile_, pixels, scale]() mutable {
        if (!source && file) source = ScenePreviewPoster::read(*file);
        ImageRef picture = ScenePreviewPoster::make(source.get(), pixels.width(), pixels.height(), scale);
        MainQueue::shared().post([self, generation, source = std::move(source), picture = std::move(picture)] {
            if (!self || self->posterGeneration_ != generation) return;
            self->posterSource_ = source;
            self->posterImage_ = picture;
            self->update();
        });
    });
}

void ScenePreviewView::takeFrame(const ScenePreviewFrame& target, const std::vector<gpu::Region>& damage) {
    const QSize size(target.width(), target.height());
    std::vector<gpu::Region> whole{{0, 0, size.width(), size.height()}};
    const std::vector<gpu::Region>* rectangles = damage.empty() ? &whole : &damage;
    if (frame_.size() != size) {
        frame_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        rectangles = &whole;
        frameResized_ = true;
    }
    const int columns = (size.width() + tileSize - 1) / tileSize, rows = (size.height() + tileSize - 1) / tileSize;
    dirtyTiles_.resize(static_cast<std::size_t>(columns * rows));
    const auto stride = static_cast<std::size_t>(frame_.bytesPerLine());
    std::uint8_t* bits = frame_.bits();
    for (const auto& region : *rectangles)
        target.getBytes(bits + static_cast<std::size_t>(region.y) * stride + static_cast<std::size_t>(region.x) * 4,
                        stride, region);
    for (const auto& region : *rectangles) {
        if (region.width <= 0 || region.height <= 0) continue;
        for (int row = region.y / tileSize; row <= (region.y + region.height - 1) / tileSize; ++row)
            for (int column = region.x / tileSize; column <= (region.x + region.width - 1) / tileSize; ++column)
                dirtyTiles_[static_cast<std::size_t>(row * columns + column)] = true;
    }
    update();
}

void ScenePreviewView::reveal(double seconds) {
    fade_.stop();
    if (seconds <= 0) {
        setReveal(1);
        return;
    }
    fade_.setDuration(static_cast<int>(std::lround(seconds * 1000)));
    fade_.start();
}

void ScenePreviewView::setReveal(double value) {
    if (value == reveal_) return;
    reveal_ = value;
    Q_EMIT revealProgressChanged();
    update();
}

QSGNode* ScenePreviewView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<PreviewNode*>(old);
    if (!node) node = new PreviewNode;
    const QRectF bounds = boundingRect();
    node->background->setRect(bounds);
    // The scene: the last frame the compositor handed over, at the view's size, tile by tile.
    if (frameResized_) {
        for (auto* tile : node->tiles) delete tile;  // a child node leaves its parent on deletion
        node->tiles.assign(dirtyTiles_.size(), nullptr);
        frameResized_ = false;
    }
    if (!frame_.isNull()) {
        const int columns = (frame_.width() + tileSize - 1) / tileSize;
        const double toItemX = bounds.width() / frame_.width(), toItemY = bounds.height() / frame_.height();
        for (std::size_t i = 0; i < dirtyTiles_.size(); ++i) {
            if (!dirtyTiles_[i]) continue;
            dirtyTiles_[i] = false;
            const QRect pixels = QRect(int(i) % columns * tileSize, int(i) / columns * tileSize, tileSize, tileSize)
                                     .intersected(frame_.rect());
            // A copy of the tile's pixels: the frame is written again while the texture lives.
            PreviewNode::show(node->sceneOpacity, node->tiles[i], window()->createTextureFromImage(frame_.copy(pixels)));
            node->tiles[i]->setRect(QRectF(pixels.x() * toItemX, pixels.y() * toItemY, pixels.width() * toItemX,
                                           pixels.height() * toItemY));
        }
    }
    node->sceneOpacity->setOpacity(reveal_);
    // The poster: the margin the blur spreads into lies outside what is shown.
    if (posterImage_ && posterImage_->id() != node->posterId) {
        PreviewNode::show(node->posterOpacity, node->poster,
                          window()->createTextureFromImage(viewOf(*posterImage_).copy()));
        node->posterId = posterImage_->id();
    }
    if (node->poster) {
        const double m = ScenePreviewPoster::margin(posterScale_);
        node->poster->setSourceRect(QRectF(m, m, posterPixels_.width(), posterPixels_.height()));
        node->poster->setRect(bounds);
    }
    node->posterOpacity->setOpacity(1 - reveal_);
    return node;
}

}  // namespace zorvik
