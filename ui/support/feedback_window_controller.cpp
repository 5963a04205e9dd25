#include "ui/support/feedback_window_controller.h"

#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>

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
    if (!form_) return;
    // The usual height, or more where the form's texts need it (a build that keeps what it is
    // sent says so above the form; a font may run taller): the Send row always stays inside.
    // The form knows its need once it is laid out at the window's width, and anew whenever a
    // line of it comes or wraps differently.
    fitToForm();
    connect(form_, &QQuickItem::implicitHeightChanged, window_.get(), [this] { fitToForm(); });
}

void FeedbackWindowController::fitToForm() {
    if (!window_ || !form_) return;
    // It never shrinks: a line that goes (the diagnostics note switched off) leaves its room to
    // the message editor, rather than the window jumping at every toggle.
    const int needed = static_cast<int>(std::ceil(form_->implicitHeight()));
    if (needed <= window_->height()) return;
    // About its middle, so a window placed centred stays so.
    window_->setY(window_->y() - (needed - window_->height()) / 2);
    // Growing: the most first, so the least never stands above it.
    window_->setMaximumHeight(needed);
    window_->setMinimumHeight(needed);
    window_->resize(width, needed);
    form_->setHeight(needed);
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
