#pragma once

// The live preview as a Qt Quick item: the blurred poster as soon as it is made (in the
// background, so the window's first frame never waits for it), the theme's scene built in the
// background and faded in over it after its first frame, torn down whenever its window cannot be
// seen. The item watches its window (shown, exposed, minimised, covered, its screen, closing)
// and the system (screensaver, session, power, heat) and hands every change to its
// ScenePreviewHost, which decides. The scene arrives as the damaged rectangles of each frame our
// compositor drew offscreen, copied into one image the scene graph shows.
//
// `package` and `poster` are read once, when the host is made (on completion, or when the item
// first enters a window); later changes are not applied. A change of `posterOnly` or
// `reduceMotion` tears the scene down and evaluates again. Destruction disposes the host.

#include <QImage>
#include <QQuickItem>
#include <QUrl>
#include <QVariantAnimation>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/notification_center.h"
#include "platform/graphics/image.h"
#include "ui/gallery/scene_preview_host.h"

namespace zorvik {

namespace desktop {
class XConnection;
class OcclusionTracker;
}  // namespace desktop

class ScenePreviewView : public QQuickItem {
    Q_OBJECT
    // "package" is a reserved word of QML's JavaScript, so QML spells it packageUrl.
    Q_PROPERTY(QUrl packageUrl READ package WRITE setPackage NOTIFY packageChanged)
    Q_PROPERTY(QUrl poster READ poster WRITE setPoster NOTIFY posterChanged)
    Q_PROPERTY(bool posterOnly READ posterOnly WRITE setPosterOnly NOTIFY posterOnlyChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(double revealProgress READ revealProgress NOTIFY revealProgressChanged)

public:
    static constexpr double defaultWidth = 920, defaultHeight = 640;

    explicit ScenePreviewView(QQuickItem* parent = nullptr);
    ~ScenePreviewView() override;

    // Makes the type known to QML as "ScenePreviewView" of the module "Zorvik.Gallery" 1.0 (once).
    static void registerQmlType();
    // The X connection whose window stack tells whether a window is covered; without one no
    // window counts as covered. Process-wide, set once by the application.
    static void setDesktopConnection(desktop::XConnection* connection);

    QUrl package() const { return package_; }
    void setPackage(const QUrl& url);
    QUrl poster() const { return poster_; }
    void setPoster(const QUrl& url);
    bool posterOnly() const { return posterOnly_; }
    void setPosterOnly(bool on);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool on);
    // The frame rate to drive the scene at, asked each time the scene starts driving.
    void setFps(std::function<float()> fps) { fps_ = std::move(fps); }
    // 0 shows the poster, 1 the scene; between them during the cross-fade.
    double revealProgress() const { return reveal_; }

    // The host, made on first need (null before).
    const std::shared_ptr<ScenePreviewHost>& host() const { return host_; }
    // What the item shows of the scene and of the poster (tests and benchmarks).
    const QImage& sceneImage() const { return frame_; }
    const ImageRef& posterImage() const { return posterImage_; }
    // Evaluates now (the observers do this on every change).
    void evaluate();

Q_SIGNALS:
    void packageChanged();
    void posterChanged();
    void posterOnlyChanged();
    void reduceMotionChanged();
    void revealProgressChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ensureHost();
    void observeWindow(QQuickWindow* window);
    ScenePreviewPlacement placement() const;
    void takeFrame(const ScenePreviewFrame& target, const std::vector<gpu::Region>& damage);
    void reveal(double seconds);
    void setReveal(double value);
    void remakePosterIfNeeded();
    void evaluateLater();

    QUrl package_, poster_;
    bool posterOnly_ = false;
    bool reduceMotion_ = false;
    std::function<float()> fps_;
    std::shared_ptr<ScenePreviewHost> host_;

    QQuickWindow* window_ = nullptr;
    std::vector<QMetaObject::Connection> windowConnections_;
    std::vector<NotificationCenter::Token> systemObservers_;
    std::unique_ptr<desktop::OcclusionTracker> occlusion_;
    bool occluded_ = false;

    // The poster: the source file's first image (read once, in the background), and its blurred
    // picture at the size and scale it was made for (made again only when those change).
    std::optional<std::filesystem::path> posterFile_;
    ImageRef posterSource_;
    std::uint64_t posterGeneration_ = 0;
    ImageRef posterImage_;
    QSize posterPixels_;
    double posterScale_ = 0;
    bool posterDirty_ = true;

    // The scene's latest frame, shown as tiles: only the tiles a frame's damage touched get new
    // textures, so the scene graph repaints and flushes only those.
    static constexpr int tileSize = 128;
    QImage frame_;
    std::vector<bool> dirtyTiles_;
    bool frameResized_ = false;
    double reveal_ = 0;
    QVariantAnimation fade_;
};

}  // namespace zorvik
