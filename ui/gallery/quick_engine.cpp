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
#include <optional>
#include <stdexcept>
#include <string>

#include "base/display_text.h"
#include "platform/gpu/render_backend.h"
#include "ui/gallery/gallery_images.h"
#include "ui/gallery/scene_preview_view.h"

namespace zorvik {

namespace {
struct QuickSetup {
    QuickSceneGraph sceneGraph;
    std::shared_ptr<const Backend> backend;
};
std::optional<QuickSetup> quickSetup;

const QuickSetup& preparedQuickSetup() {
    if (!quickSetup) throw std::logic_error("Qt Quick was not prepared for a rendering backend before its first use");
    return *quickSetup;
}
}  // namespace

bool hardwareGPURenders() {
    // The process's one choice, known without asking a device (which would load a GL driver for
    // a label): the backend the windows were prepared for, or before that the choice itself.
    return quickSetup ? quickSetup->backend->rendersOnHardwareGPU() : gpu::processRenderBackend().onHardwareGPU();
}

QuickSceneGraph chooseQuickSceneGraph(bool drawsInSoftware, const char* backendVariable) {
    if (backendVariable && *backendVariable) return QuickSceneGraph::fromEnvironment;
    return drawsInSoftware ? QuickSceneGraph::software : QuickSceneGraph::openGL;
}

QuickSceneGraph prepareQtQuick(std::shared_ptr<const Backend> backend) {
    if (quickSetup) return quickSetup->sceneGraph;
    const char* variable = std::getenv("QT_QUICK_BACKEND");
    // Qt's own choice asks the backend nothing (nor opens a device for it).
    const bool named = variable && *variable;
    const QuickSceneGraph chosen = chooseQuickSceneGraph(!named && backend->toolkitDrawsInSoftware(), variable);
    if (chosen == QuickSceneGraph::software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    else if (chosen == QuickSceneGraph::openGL)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    quickSetup = QuickSetup{chosen, std::move(backend)};
    return chosen;
}

const std::shared_ptr<const Backend>& quickBackend() { return preparedQuickSetup().backend; }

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
