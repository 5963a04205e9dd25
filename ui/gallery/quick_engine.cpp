#include "ui/gallery/quick_engine.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "platform/gpu/device.h"
#include "ui/gallery/gallery_images.h"

namespace zorvik {

QuickSceneGraph chooseQuickSceneGraph(std::string_view rendererName, const char* backendVariable) {
    if (backendVariable && *backendVariable) return QuickSceneGraph::fromEnvironment;
    // Mesa names its CPU rasterisers in the renderer string ("llvmpipe (LLVM 15.0.6, 256 bits)",
    // "softpipe"); the same device's Qt windows would render on the CPU too.
    const bool cpu = rendererName.find("llvmpipe") != std::string_view::npos ||
                     rendererName.find("softpipe") != std::string_view::npos;
    return cpu ? QuickSceneGraph::software : QuickSceneGraph::openGL;
}

QuickSceneGraph prepareQtQuick() {
    static std::optional<QuickSceneGraph> chosen;
    if (chosen) return *chosen;
    std::string renderer;
    const char* variable = std::getenv("QT_QUICK_BACKEND");
    if (!(variable && *variable)) {
        try {
            renderer = gpu::sharedDevice()->rendererName();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "zorvik: windows draw in software: %s\n", error.what());
            renderer = "llvmpipe";
        }
    }
    chosen = chooseQuickSceneGraph(renderer, variable);
    if (*chosen == QuickSceneGraph::software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    else if (*chosen == QuickSceneGraph::openGL)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    return *chosen;
}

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
        prepareQtQuick();
        engine = new QQmlEngine(QCoreApplication::instance());
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        addGalleryImageProviders(*engine);
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, engine,
                         [] { releaseSharedQmlEngine(); });
    }
    return *engine;
}

}  // namespace zorvik
