#include "ui/gallery/gallery_window_controller.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <cstdio>
#include <utility>

#include "app/wallpaper_controller.h"
#include "core/base/user_defaults.h"
#include "distribution/theme_distribution.h"
#include "ui/gallery/gallery_model.h"
#include "ui/gallery/gallery_settings.h"
#include "ui/gallery/quick_engine.h"

namespace zorvik {

GalleryWindowController::GalleryWindowController() = default;

GalleryWindowController::GalleryWindowController(Services services) : services_(std::move(services)) {}

GalleryWindowController::~GalleryWindowController() {
    // The view goes before the model and settings it reads.
    window_.reset();
    model_.reset();
    settings_.reset();
}

UserDefaults& GalleryWindowController::defaults() const {
    return services_.defaults ? *services_.defaults : UserDefaults::standard();
}

QRect GalleryWindowController::initialFrame(const std::optional<QRect>& saved, const std::vector<QRect>& screens,
                                            const QRect& workArea) {
    if (saved && saved->isValid()) {
        QRect frame = *saved;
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

std::optional<QRect> GalleryWindowController::savedFrame() const {
    const auto value = defaults().value(frameKey);
    if (!value || !value->is_array() || value->size() != 4) return std::nullopt;
    int numbers[4];
    for (std::size_t i = 0; i < 4; ++i) {
        if (!(*value)[i].is_number_integer()) return std::nullopt;
        numbers[i] = (*value)[i].get<int>();
    }
    return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

void GalleryWindowController::saveFrame() const {
    if (!window_) return;
    const QRect frame = window_->geometry();
    defaults().set(frameKey, UserDefaults::Value::array({frame.x(), frame.y(), frame.width(), frame.height()}));
}

void GalleryWindowController::build(WallpaperController& controller) {
    QQmlEngine& engine = sharedQmlEngine();
    GalleryServices services;
    services.controller = controller.shared_from_this();
    services.distribution = services_.distribution ? services_.distribution : ThemeDistribution::shared();
    if (services_.screens) {
        services.screens = services_.screens;
    } else {
        std::weak_ptr<WallpaperController> weak = controller.weak_from_this();
        services.screens = [weak] {
            auto strong = weak.lock();
            return strong ? strong->currentScreens() : std::vector<desktop::Screen>{};
        };
    }
    model_ = std::make_unique<GalleryModel>(std::move(services));
    settings_ = std::make_unique<GallerySettings>(controller.settings());
    updates_ = services_.updates ? services_.updates() : nullptr;

    window_ = std::make_unique<QQuickWindow>();
    window_->setTitle(QStringLiteral("Zorvik Gallery"));
    window_->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                      Qt::WindowCloseButtonHint);
    window_->setMinimumSize(QSize(minimumWidth, minimumHeight));
    window_->setColor(QGuiApplication::palette().color(QPalette::Window));
    std::vector<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->geometry());
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect workArea = primary ? primary->availableGeometry() : QRect(0, 0, width, height);
    window_->setGeometry(initialFrame(savedFrame(), screens, workArea));

    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Zorvik/Gallery/GalleryView.qml")));
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("gallery"), QVariant::fromValue<QObject*>(model_.get())},
         {QStringLiteral("settings"), QVariant::fromValue<QObject*>(settings_.get())},
         {QStringLiteral("updates"), QVariant::fromValue<QObject*>(updates_.get())}});
    view_ = qobject_cast<QQuickItem*>(made);
    if (!view_) {
        std::fprintf(stderr, "zorvik: the gallery view cannot be built: %s\n", qPrintable(component.errorString()));
        delete made;
    } else {
        view_->setParent(window_->contentItem());
        view_->setParentItem(window_->contentItem());
        // The view fills the window at every size.
        const auto fit = [this] {
            if (view_ && window_) view_->setSize(QSizeF(window_->width(), window_->height()));
        };
        connect(window_.get(), &QWindow::widthChanged, view_, fit);
        connect(window_.get(), &QWindow::heightChanged, view_, fit);
        fit();
    }
    window_->installEventFilter(this);
}

void GalleryWindowController::show(WallpaperController& controller) {
    if (!window_) build(controller);
    window_->show();
    window_->raise();
    window_->requestActivate();
}

bool GalleryWindowController::isVisible() const {
    // Qt calls a minimised window visible; it draws nothing then.
    return window_ && window_->isVisible() && window_->visibility() != QWindow::Minimized;
}

bool GalleryWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (!window_ || watched != window_.get()) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (window_->isVisible()) saveFrame();
            break;
        case QEvent::Close: {
            saveFrame();
            // Qt is still inside the window's close handling: the window and its model go on
            // the next turn, and the next show builds everything anew.
            window_->removeEventFilter(this);
            window_->hide();
            auto* closing = window_.release();
            auto* model = model_.release();
            auto* settings = settings_.release();
            auto* updates = updates_.release();
            view_ = nullptr;
            QMetaObject::invokeMethod(
                this,
                [closing, model, settings, updates] {
                    delete closing;
                    delete model;
                    delete settings;
                    delete updates;
                },
                Qt::QueuedConnection);
            event->ignore();
            return true;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zorvik
