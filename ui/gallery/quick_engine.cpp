#include "ui/gallery/quick_engine.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QPalette>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSGRendererInterface>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/display_text.h"
#include "platform/gpu/device.h"
#include "ui/gallery/gallery_images.h"
#include "ui/gallery/scene_preview_view.h"

namespace zorvik {

bool hardwareGPURenders() {
    // The process's one choice, made before any window: on the CPU backend nothing of the
    // process draws on a GPU, and asking a device would load a GL driver for a label.
    const gpu::RenderBackendChoice& choice = gpu::processRenderBackend();
    return choice.backend == gpu::RenderBackend::gl && !gpu::isSoftwareRasterizer(choice.label);
}

QuickSceneGraph chooseQuickSceneGraph(std::string_view rendererName, const char* backendVariable) {
    if (backendVariable && *backendVariable) return QuickSceneGraph::fromEnvironment;
    // The same device's Qt windows would render on the CPU too.
    return gpu::isSoftwareRasterizer(std::string(rendererName)) ? QuickSceneGraph::software : QuickSceneGraph::openGL;
}

namespace {
struct QuickSetup {
    QuickSceneGraph sceneGraph;
    gpu::RenderBackend backend;
};
std::optional<QuickSetup> quickSetup;

const QuickSetup& preparedQuickSetup() {
    if (!quickSetup) throw std::logic_error("Qt Quick was not prepared for a rendering backend before its first use");
    return *quickSetup;
}
}  // namespace

QuickSceneGraph prepareQtQuick(gpu::RenderBackend backend) {
    if (quickSetup) return quickSetup->sceneGraph;
    std::string renderer;
    const char* variable = std::getenv("QT_QUICK_BACKEND");
    if (!(variable && *variable) && backend == gpu::RenderBackend::cpu) {
        // Everything draws on the CPU: so do the windows, without opening a GL device to ask.
        renderer = "llvmpipe";
    } else if (!(variable && *variable)) {
        try {
            renderer = gpu::sharedDevice()->rendererName();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "zorvik: windows draw in software: %s\n",
                         displayText(error.what(), kDisplayLineMaxCharacters).c_str());
            renderer = "llvmpipe";
        }
    }
    const QuickSceneGraph chosen = chooseQuickSceneGraph(renderer, variable);
    if (chosen == QuickSceneGraph::software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    else if (chosen == QuickSceneGraph::openGL)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    quickSetup = QuickSetup{chosen, backend};
    return chosen;
}

gpu::RenderBackend quickRenderBackend() { return preparedQuickSetup().backend; }

namespace {
// A QPointer, so a test that makes a second application object after the first one went gets
// a fresh engine instead of a dangling one.
QPointer<QQmlEngine>& engineSlot() {
    static QPointer<QQmlEngine> engine;
    return engine;
}
}  // namespace

void releaseSharedQmlEngine() { delete engineSlot().data(); }

QQmlEngine& sharedQmlEngine() {
    QPointer<QQmlEngine>& engine = engineSlot();
    if (!engine) {
        preparedQuickSetup();
        // The views' own C++ types are known before any view loads: a view compiled without
        // them would stay cached as an error.
        ScenePreviewView::registerQmlType();
        engine = new QQmlEngine(QCoreApplication::instance());
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        addGalleryImageProviders(*engine);
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, engine,
                         [] { releaseSharedQmlEngine(); });
    }
    return *engine;
}

void warmQmlViews(const std::vector<QUrl>& urls) {
    QQmlEngine& engine = sharedQmlEngine();
    for (const QUrl& url : urls) {
        // Children of the engine: held while it lives, so the loaded types stay in its cache.
        auto* component = new QQmlComponent(&engine, &engine);
        component->loadUrl(url, QQmlComponent::Asynchronous);
    }
}

void logComponentFailure(const char* what, const QQmlComponent& component) {
    std::fprintf(stderr, "zorvik: the %s cannot be built: %s\n", what,
                 displayText(component.errorString().toStdString(), kDisplayLineMaxCharacters).c_str());
}

std::unique_ptr<QQuickWindow> makeFixedWindow(QSize size) {
    preparedQuickSetup();
    auto window = std::make_unique<QQuickWindow>();
    window->setMinimumSize(size);
    window->setMaximumSize(size);
    window->resize(size);
    window->setColor(QGuiApplication::palette().color(QPalette::Window));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->setPosition(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
    return window;
}

QQuickItem* hostView(QQuickWindow& window, const QUrl& url, QObject* view, const char* what) {
    return hostView(window, url, {{QStringLiteral("view"), QVariant::fromValue(view)}}, what);
}

QQuickItem* hostView(QQuickWindow& window, const QUrl& url, const QVariantMap& properties, const char* what) {
    QQmlComponent component(&sharedQmlEngine(), url);
    QObject* made = component.createWithInitialProperties(properties);
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        logComponentFailure(what, component);
        delete made;
        return nullptr;
    }
    item->setParent(window.contentItem());
    item->setParentItem(window.contentItem());
    item->setSize(window.size());
    return item;
}

}  // namespace zorvik
