#include "ui/support/feedback_view.h"

#include <QRegularExpression>

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "distribution/grapheme_count.h"
#include "support/support_services.h"
#include "ui/support/diagnostics_export.h"

namespace zorvik {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

bool hasAtLeastGraphemes(const QString& text, int count) {
    return !hasAtMostGraphemes(utf8(text), static_cast<std::size_t>(count - 1));
}

bool fitsGraphemes(const QString& text, int count) {
    return hasAtMostGraphemes(utf8(text), static_cast<std::size_t>(count));
}

// Something before the at sign, a dot after it with text on both sides, no white space.
const QRegularExpression& emailShape() {
    static const QRegularExpression shape(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    return shape;
}

}  // namespace

FeedbackView::FeedbackView(std::shared_ptr<SupportServices> services, QObject* parent)
    : QObject(parent),
      services_(services ? std::move(services) : SupportServices::shared()),
      alive_(std::make_shared<FeedbackView*>(this)) {}

FeedbackView::~FeedbackView() { *alive_ = nullptr; }

bool FeedbackView::canSend(const QString& subject, const QString& message, const QString& email) {
    const QString body = message.trimmed();
    if (!hasAtLeastGraphemes(body, minimumLength) || !fitsGraphemes(body, maximumMessageLength)) return false;
    if (!hasAtLeastGraphemes(subject.trimmed(), minimumLength)) return false;
    if (!fitsGraphemes(subject, maximumSubjectLength)) return false;
    if (email.isEmpty()) return true;
    return fitsGraphemes(email, maximumEmailLength) && emailShape().match(email).hasMatch();
}

template <typename T>
void FeedbackView::assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Q_EMIT changed();
}

void FeedbackView::setCategory(const QString& value) { assign(category_, value); }
void FeedbackView::setSubject(const QString& value) { assign(subject_, value); }
void FeedbackView::setMessage(const QString& value) { assign(message_, value); }
void FeedbackView::setEmail(const QString& value) { assign(email_, value); }
void FeedbackView::setDiagnostics(bool value) { assign(diagnostics_, value); }

void FeedbackView::send() {
    if (!canSend()) return;
    sending_ = true;
    Q_EMIT changed();

    std::optional<std::string> email;
    if (!email_.isEmpty()) email = utf8(email_);
    std::optional<DiagnosticSnapshot> systemInfo;
    if (diagnostics_) systemInfo = services_->diagnosticSnapshot();
    FeedbackPayload payload = makeFeedbackPayload(utf8(category_), utf8(subject_.trimmed()), utf8(message_.trimmed()),
                                                  std::move(email), services_->installationID(),
                                                  std::move(systemInfo));

    // The submission runs to its end even when the window closes meanwhile; only its outcome
    // is then dropped.
    services_->submit(std::move(payload), [alive = alive_](Outcome<std::optional<bool>> outcome) {
        FeedbackView* view = *alive;
        if (!view) return;
        view->sending_ = false;
        if (!outcome.ok()) {
            view->status_ = QStringLiteral("Could not save feedback. Please try again.");
        } else {
            const std::optional<bool>& queued = outcome.value();
            if (!queued) view->status_ = QStringLiteral("This build doesn't send feedback.");
            else if (*queued) view->status_ = QStringLiteral("Saved. It will be sent when you're online.");
            else view->status_ = QStringLiteral("Sent. Thank you!");
            view->subject_.clear();
            view->message_.clear();
        }
        Q_EMIT view->changed();
    });
}

void FeedbackView::exportDiagnostics() { zorvik::exportDiagnostics(services_); }

}  // namespace zorvik
