/*
 * Owns the gallery's Qt Quick window and the GalleryModel, settings and update objects behind it,
 * each held together in an Opening. show() adopts the opening prepared ahead in next_ or builds
 * one, then watches the window through eventFilter(). On close the filter saves the frame, moves
 * shown_ out so it is destroyed on the next event-loop turn, and calls prepareNext() to build a
 * hidden replacement a moment later. The window's frame round-trips through the user defaults as a
 * four-integer array, and initialFrame() decides whether a saved frame is still usable.
 */
#include "ui/gallery/gallery_window_controller.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <utility>
#include <vector>

#include "app/wallpaper_controller.h"
#include "base/user_defaults.h"
#include "distribution/theme_distribution.h"
#include "ui/gallery/gallery_model.h"
#include "ui/gallery/gallery_settings.h"
#include "ui/gallery/quick_engine.h"
#include "ui/gallery/window_exposure.h"

namespace zorvik {

// With empty Services, defaults() uses the standard store, build() uses the shared distribution
// and the controller's screens, and no update banner model is made.
GalleryWindowController::GalleryWindowController() = default;

GalleryWindowController::GalleryWindowController(Services services) : services_(std::move(services)) {}

GalleryWindowController::~GalleryWindowController() = default;

// The window goes first: it owns the view through its content item, so the view is gone before the
// model and settings it was given as properties. The updates object is destroyed after the body,
// with the remaining members.
GalleryWindowController::Opening::~Opening() {
    window.reset();
    model.reset();
    settings.reset();
}

// Members start empty and the assignment takes everything, so `other` is left with null pointers
// and no view.
GalleryWindowController::Opening::Opening(Opening&& other) noexcept { *this = std::move(other); }

GalleryWindowController::Opening& GalleryWindowController::Opening::operator=(Opening&& other) {
    // The view goes first, as in the destructor.
    window = std::move(other.window);
    // Assigning the window first destroys this opening's previous window and view before its
    // previous model and settings are replaced.
    model = std::move(other.model);
    settings = std::move(other.settings);
    updates = std::move(other.updates);
    // Exchanged so that `other` does not keep a pointer to a view it no longer owns.
    view = std::exchange(other.view, nullptr);
    return *this;
}

UserDefaults& GalleryWindowController::defaults() const {
    return services_.defaults ? *services_.defaults : UserDefaults::standard();
}

// Example: saved (100, 50, 800, 500) grows to 1060 × 640, and its top row y = 50 meets a screen
// (0, 0, 1920, 1080), so that frame is returned. With no saved frame and a work area (0, 0, 1920,
// 1040), the result is (300, 100, 1320, 840).
QRect GalleryWindowController::initialFrame(const std::optional<QRect>& saved, const std::vector<QRect>& screens,
                                            const QRect& workArea) {
    if (saved && saved->isValid()) {
        QRect frame = *saved;
        // Each dimension grows on its own; a saved size above the minimum is kept.
        frame.setSize(frame.size().expandedTo(QSize(minimumWidth, minimumHeight)));
        // On a connected screen: its top edge (where the title bar is grabbed) lies on one.
        const QRect titleBar(frame.topLeft(), QSize(frame.width(), 1));
        for (const QRect& screen : screens)
            if (screen.intersects(titleBar)) return frame;
    }
    // QRect::center() rounds down from the last pixel, not the far edge.
    return QRect(workArea.x() + (workArea.width() - width) / 2, workArea.y() + (workArea.height() - height) / 2, width,
                 height);
}

QRect GalleryWindowController::newFrame() const {
    std::vector<QRect> screens;
    // Full screen geometry is used for the title-bar test, while centring uses only the primary
    // screen's available area.
    for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->geometry());
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Without a primary screen, the fallback area has exactly the default size, so the centred
    // frame lands at (0, 0).
    return initialFrame(savedFrame(), screens, primary ? primary->availableGeometry() : QRect(0, 0, width, height));
}

std::optional<QRect> GalleryWindowController::savedFrame() const {
    const auto value = defaults().value(frameKey);
    // A missing value, a non-array or an array of any length other than four counts as no saved
    // frame.
    if (!value || !value->is_array() || value->size() != 4) return std::nullopt;
    int numbers[4];
    for (std::size_t i = 0; i < 4; ++i) {
        // A single non-integer element discards the whole frame.
        if (!(*value)[i].is_number_integer()) return std::nullopt;
        numbers[i] = (*value)[i].get<int>();
    }
    return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

void GalleryWindowController::saveFrame() const {
    if (!shown_.window) return;
    const QRect frame = shown_.window->geometry();
    // Stored as [x, y, width, height], the order savedFrame() reads back.
    defaults().set(frameKey, UserDefaults::Value::array({frame.x(), frame.y(), frame.width(), frame.height()}));
}

GalleryWindowController::Opening GalleryWindowController::build(WallpaperController& controller) {
    QQmlEngine& engine = sharedQmlEngine();
    GalleryServices services;
    // shared_from_this() requires the controller to be owned by a shared_ptr.
    services.controller = controller.shared_from_this();
    services.distribution = services_.distribution ? services_.distribution : ThemeDistribution::shared();
    if (services_.screens) {
        services.screens = services_.screens;
    } else {
        std::weak_ptr<WallpaperController> weak = controller.weak_from_this();
        // Holds the controller weakly, so the model does not keep it alive; once it is gone the
        // model sees no screens.
        services.screens = [weak] {
            auto strong = weak.lock();
            return strong ? strong->currentScreens() : std::vector<desktop::Screen>{};
        };
    }
    Opening opening;
    opening.model = std::make_unique<GalleryModel>(std::move(services));
    opening.settings = std::make_unique<GallerySettings>(controller.settings());
    // The factory runs once per opening, so each window gets its own banner model; without one the
    // QML `updates` property is null.
    opening.updates = services_.updates ? services_.updates() : nullptr;

    opening.window = std::make_unique<QQuickWindow>();
    QQuickWindow* window = opening.window.get();
    window->setTitle(QStringLiteral("Zorvik Gallery"));
    window->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                     Qt::WindowCloseButtonHint);
    window->setMinimumSize(QSize(minimumWidth, minimumHeight));
    window->setColor(QGuiApplication::palette().color(QPalette::Window));
    // For an opening made ahead, this frame is replaced at show(), since the saved frame may have
    // changed in between.
    window->setGeometry(newFrame());

    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Zorvik/Gallery/GalleryView.qml")));
    // The properties are set before the component completes, so the QML bindings see the model
    // from the start. The Opening keeps ownership of all three objects.
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("gallery"), QVariant::fromValue<QObject*>(opening.model.get())},
         {QStringLiteral("settings"), QVariant::fromValue<QObject*>(opening.settings.get())},
         {QStringLiteral("updates"), QVariant::fromValue<QObject*>(opening.updates.get())}});
    QQuickItem* view = qobject_cast<QQuickItem*>(made);
    opening.view = view;
    // On failure the opening still holds an empty window, which show() displays as it is.
    if (!view) {
        logComponentFailure("gallery view", component);
        delete made;
    } else {
        // setParent makes the content item delete the view; setParentItem makes it draw inside the
        // window.
        view->setParent(window->contentItem());
        view->setParentItem(window->contentItem());
        // The view fills the window at every size.
        const auto fit = [window, view] { view->setSize(QSizeF(window->width(), window->height())); };
        // The view is the connection context, so both connections end when the view is destroyed.
        connect(window, &QWindow::widthChanged, view, fit);
        connect(window, &QWindow::heightChanged, view, fit);
        fit();
    }
    return opening;
}

void GalleryWindowController::prepareNext() {
    // The timer has this controller as its context, so it does not fire after the controller is
    // destroyed.
    QTimer::singleShot(prepareDelayMillis, this, [this] {
        auto controller = controller_.lock();
        // Nothing is made when the controller is gone, when the gallery was reopened within the
        // delay, or when an opening is already waiting.
        if (!controller || shown_.window || next_.window) return;
        next_ = build(*controller);
        // An opening without a view stays in next_ and is still adopted at the next show, without
        // being drawn ahead.
        if (!next_.view) return;
        // Qt lays out and fills the views of a window only when it draws it: one frame drawn
        // into an image (the native window made but not mapped) builds the grid's first cards
        // and the scene, so the show only maps the window and paints.
        next_.window->create();
        next_.window->grabWindow();
    });
}

void GalleryWindowController::show(WallpaperController& controller) {
    controller_ = controller.weak_from_this();
    // The prepared model was built before any later selection change, so it takes the current
    // selection now.
    if (!shown_.window && next_.window) {
        shown_ = std::move(next_);
        shown_.model->retakeSelection();
        shown_.window->setGeometry(newFrame());  // as the last window left it
    }
    if (!shown_.window) shown_ = build(controller);
    // Installed on every show, because closing removes the filter.
    shown_.window->installEventFilter(this);
    shown_.window->show();
    shown_.window->raise();
    shown_.window->requestActivate();
}

bool GalleryWindowController::isVisible() const {
    // Qt calls a minimised window visible; it draws nothing then.
    return shown_.window && shown_.window->isVisible() && shown_.window->visibility() != QWindow::Minimized;
}

void GalleryWindowController::whenShown(std::function<void(bool)> done) {
    // Passes the current window, which is null before the first show and after each close.
    whenExposed(shown_.window.get(), std::move(done));
}

bool GalleryWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (!shown_.window || watched != shown_.window.get()) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // Geometry changes that arrive while the window is hidden are not saved.
            if (shown_.window->isVisible()) saveFrame();
            break;
        case QEvent::Close: {
            saveFrame();
            // Qt is still inside the window's close handling: the window and its model go on
            // the next turn, and the next show builds everything anew.
            shown_.window->removeEventFilter(this);
            shown_.window->hide();
            // Moving shown_ out empties it at once, so window() and model() return null from here
            // on. The queued lambda drops the last reference on a later turn, after Qt has left
            // its close handling; it is mutable because reset() changes its captured copy.
            auto closing = std::make_shared<Opening>(std::move(shown_));
            QMetaObject::invokeMethod(this, [closing]() mutable { closing.reset(); }, Qt::QueuedConnection);
            // Called after shown_ is emptied, so the timer's "no window shown" check can pass.
            prepareNext();
            // Ignored and consumed, so Qt takes no close action of its own on the window, which is
            // already hidden.
            event->ignore();
            return true;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zorvik
