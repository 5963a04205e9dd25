#pragma once

// The process-wide Qt Quick set-up every window of the application shares: one QML engine (its
// type registrations, component cache and imports are made once, however many windows load
// from it) and the scene-graph choice, which Qt reads when the first QQuickWindow is made and
// never again.
//
// The scene graph: on a software GL renderer (Mesa's llvmpipe) Qt's OpenGL path renders every
// frame of every window through the CPU's GL emulation and presents with a full swap, while its
// software adaptation paints only what changed with QPainter. So the choice is the rendering
// backend's (Backend::toolkitDrawsInSoftware): the software adaptation on the CPU backend and on
// llvmpipe, OpenGL on a real GPU. A QT_QUICK_BACKEND set by the user or a test is left to Qt and
// wins.

#include <QSize>
#include <QVariantMap>

#include <memory>
#include <vector>

#include "platform/layers/backend.h"

class QObject;
class QQmlComponent;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QUrl;

namespace zorvik {

enum class QuickSceneGraph { software, openGL, fromEnvironment };

// The choice when the windows should draw in software or not, and the value of QT_QUICK_BACKEND
// (null or empty when unset).
QuickSceneGraph chooseQuickSceneGraph(bool drawsInSoftware, const char* backendVariable);

// True when the process renders on a hardware GPU: the GL backend on a device that is not a
// software rasteriser (Mesa's llvmpipe, softpipe); false on the CPU backend. The backend
// prepareQtQuick() was given answers; before, the process's choice.
bool hardwareGPURenders();

// Makes the choice for this process once, for the rendering backend it runs on (later calls
// answer the first choice). Call it before the first QQuickWindow exists: sharedQmlEngine() and
// makeFixedWindow() throw std::logic_error when it was not called. A process whose GPU device
// cannot be made takes the software adaptation.
QuickSceneGraph prepareQtQuick(std::shared_ptr<const Backend> backend);
// The backend prepareQtQuick() was given: the one the windows' live previews composite with.
// Throws std::logic_error before.
const std::shared_ptr<const Backend>& quickBackend();

// The one QML engine of the process, made on first use once a QGuiApplication exists; it is a
// child of the application object and goes with it. Windows load their components from it and
// must be destroyed before the application object. Its import path holds "qrc:/qt/qml", where
// the application's QML modules live.
QQmlEngine& sharedQmlEngine();

// Makes the shared engine and starts loading the views at `urls` on the engine's loader thread,
// so that a window's first show finds their imports, byte code and types already loaded and
// only builds and paints its items. The application calls it once its displays play; the loads
// stay cached in the engine for as long as it lives.
void warmQmlViews(const std::vector<QUrl>& urls);

// Destroys the engine while the application object still runs (it happens when the application
// quits): once the application object is being destroyed, the engine's image reader thread no
// longer receives the event that ends it, and the engine would wait for it for ever.
void releaseSharedQmlEngine();

// A new window of one fixed size (minimum = maximum), in the palette's window colour, placed
// centred on the primary screen's available area. Made after prepareQtQuick(), so that even the
// process's first window draws with the chosen scene graph.
std::unique_ptr<QQuickWindow> makeFixedWindow(QSize size);

// Builds the QML view at `url` from the shared engine, with `view` as its property "view", over
// the whole of the window's content (the content item owns it). None when it cannot be built;
// the reason goes to stderr under `what`.
QQuickItem* hostView(QQuickWindow& window, const QUrl& url, QObject* view, const char* what);
// The same with the view's initial properties by name.
QQuickItem* hostView(QQuickWindow& window, const QUrl& url, const QVariantMap& properties, const char* what);

// Writes why `component` could not be built to stderr, under `what` ("the <what> cannot be
// built: ..."); the reason quotes file names, so it is echoed escaped.
void logComponentFailure(const char* what, const QQmlComponent& component);

}  // namespace zorvik
