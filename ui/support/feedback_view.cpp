/*
 * Validates a feedback draft by grapheme counts and an e-mail pattern, holds the draft as Qt
 * properties that emit changed only on real edits, and submits it through the support services.
 * send builds a payload from the trimmed subject and message, marks the view as sending, and lets
 * the asynchronous completion set the status through a shared pointer to the view that the
 * destructor nulls.
 */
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

// "At least N" is "not at most N-1": with N = 3, a two-grapheme text is at most 2, so this returns
// false.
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
    return missing(subject, message, email).isEmpty();
}

// Checks run in a fixed order, and only the first failure is reported: a short subject with an
// overlong message reports the subject alone.
QString FeedbackView::missing(const QString& subject, const QString& message, const QString& email) {
    const QString body = message.trimmed();
    const bool shortSubject = !hasAtLeastGraphemes(subject.trimmed(), minimumLength);
    const bool shortMessage = !hasAtLeastGraphemes(body, minimumLength);
    if (shortSubject && shortMessage) return QStringLiteral("Add a subject and a message (3 characters or more each).");
    if (shortSubject) return QStringLiteral("Add a subject of 3 characters or more.");
    if (shortMessage) return QStringLiteral("Add a message of 3 characters or more.");
    if (!fitsGraphemes(subject, maximumSubjectLength))
        return QStringLiteral("Shorten the subject to 200 characters or fewer.");
    if (!fitsGraphemes(body, maximumMessageLength))
        return QStringLiteral("Shorten the message to 10,000 characters or fewer.");
    // An empty e-mail passes; a non-empty one must both fit 254 graphemes and match the shape.
    if (!email.isEmpty() && (!fitsGraphemes(email, maximumEmailLength) || !emailShape().match(email).hasMatch()))
        return QStringLiteral("Enter a complete e-mail address, or leave it empty.");
    return {};
}

bool FeedbackView::staysOnThisMachine() const { return !services_->isSupportEnabled(); }

template <typename T>
void FeedbackView::assign(T& field, const T& value) {
    // Writing the current value again emits nothing, so only real edits notify the form.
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
    // canSend() also requires !sending_, so a second send while one is outstanding returns here.
    if (!canSend()) return;
    sending_ = true;
    Q_EMIT changed();

    std::optional<std::string> email;
    // An empty e-mail field becomes no e-mail at all rather than an empty string.
    if (!email_.isEmpty()) email = utf8(email_);
    std::optional<DiagnosticSnapshot> systemInfo;
    // The snapshot is taken at send time, and only when the diagnostics switch is on.
    if (diagnostics_) systemInfo = services_->diagnosticSnapshot();
    FeedbackPayload payload = makeFeedbackPayload(utf8(category_), utf8(subject_.trimmed()), utf8(message_.trimmed()),
                                                  std::move(email), services_->installationID(),
                                                  std::move(systemInfo));

    // The submission runs to its end even when the window closes meanwhile; only its outcome
    // is then dropped.
    services_->submit(std::move(payload), [alive = alive_](Outcome<std::optional<bool>> outcome) {
        FeedbackView* view = *alive;
        // A null pointer means the view was destroyed, so the outcome is dropped.
        if (!view) return;
        view->sending_ = false;
        if (!outcome.ok()) {
            view->status_ = QStringLiteral("Could not save feedback. Please try again.");
        } else {
            const std::optional<bool>& queued = outcome.value();
            // No value means this build sends nothing, true means queued for later, and false
            // means delivered now.
            if (!queued) view->status_ = QStringLiteral("This build doesn't send feedback.");
            else if (*queued) view->status_ = QStringLiteral("Saved. It will be sent when you're online.");
            else view->status_ = QStringLiteral("Sent. Thank you!");
            // The texts are cleared only on an ok outcome; a failure keeps them for another try,
            // and category, e-mail and diagnostics always stay.
            view->subject_.clear();
            view->message_.clear();
        }
        Q_EMIT view->changed();
    });
}

// The qualified name calls the free function rather than this member.
void FeedbackView::exportDiagnostics() { zorvik::exportDiagnostics(services_); }

}  // namespace zorvik
