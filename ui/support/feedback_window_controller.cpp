#include "ui/support/feedback_window_controller.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <cstdio>

#include "ui/gallery/quick_engine.h"
#include "ui/support/feedback_view.h"

namespace zorvik {

FeedbackWindowController& FeedbackWindowController::shared() {
    // Never destroyed: a window still open at exit goes with the process.
    static auto* instance = new FeedbackWindowController;
    return *instance;
}

FeedbackWindowController::FeedbackWindowController(std::shared_ptr<SupportServices> services)
    : services_(std::move(services)) {}

FeedbackWindowController::~FeedbackWindowController() {
    // The form goes before the view it reads.
    window_.reset();
    view_.reset();
}

void FeedbackWindowController::build() {
    view_ = std::make_unique<FeedbackView>(services_);
    window_ = std::make_unique<QQuickWindow>();
    window_->setTitle(QStringLiteral("Send Feedback"));
    // Titled and closable only: no minimise, and a fixed size, so no maximise.
    window_->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window_->setMinimumSize(QSize(width, height));
    window_->setMaximumSize(QSize(width, height));
    window_->resize(width, height);
    window_->setColor(QGuiApplication::palette().color(QPalette::Window));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window_->setPosition(area.center() - QPoint(width / 2, height / 2));
    }
    window_->installEventFilter(this);

    QQmlComponent component(&sharedQmlEngine(), QUrl(QStringLiteral("qrc:/qt/qml/Zorvik/Support/FeedbackForm.qml")));
    QObject* made = component.createWithInitialProperties({{QStringLiteral("view"), QVariant::fromValue(view_.get())}});
    form_ = qobject_cast<QQuickItem*>(made);
    if (!form_) {
        std::fprintf(stderr, "zorvik: the feedback form cannot be built: %s\n", qPrintable(component.errorString()));
        delete made;
        return;
    }
    form_->setParent(window_->contentItem());
    form_->setParentItem(window_->contentItem());
    form_->setSize(QSizeF(width, height));
}

void FeedbackWindowController::show() {
    if (!window_) build();
    window_->show();
    window_->raise();
    window_->requestActivate();
}

bool FeedbackWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Close) {
        // The window closes and goes, and with it the form, the view and the draft. Both are
        // deleted once the close event is done, the form's window first; from now on show()
        // builds a new one.
        QQuickWindow* closing = window_.release();
        FeedbackView* view = view_.release();
        form_ = nullptr;
        closing->removeEventFilter(this);
        closing->deleteLater();
        view->deleteLater();
        return false;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zorvik
