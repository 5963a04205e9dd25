#include "ui/support/feedback_window_controller.h"

#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>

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
    window_ = makeFixedWindow(QSize(width, height));
    window_->setTitle(QStringLiteral("Send Feedback"));
    // Titled and closable only: no minimise, and a fixed size, so no maximise.
    window_->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window_->installEventFilter(this);
    form_ = hostView(*window_, QUrl(QStringLiteral("qrc:/qt/qml/Zorvik/Support/FeedbackForm.qml")), view_.get(),
                     "feedback form");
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
