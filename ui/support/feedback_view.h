#pragma once

// The feedback form's view model: the draft the form edits, whether it may be sent, and the send
// itself. The QML binds its fields here and keeps no value of its own, so the draft lives exactly
// as long as this object (the window's), and a fresh window starts from the initial values.

#include <QObject>
#include <QString>

#include <memory>

namespace zorvik {

class SupportServices;

class FeedbackView : public QObject {
    Q_OBJECT
    // "bug", "feature", "question" or "other": the payload's type.
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY changed)
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY changed)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(bool diagnostics READ diagnostics WRITE setDiagnostics NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    // The outcome of the last send; empty before the first.
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    // What the draft lacks before it may be sent; empty when it may be.
    Q_PROPERTY(QString missing READ missing NOTIFY changed)
    // True in a build that sends feedback nowhere (the support switch is off): a message is kept
    // on this machine, which the form says before anything is written.
    Q_PROPERTY(bool staysOnThisMachine READ staysOnThisMachine CONSTANT)

public:
    static constexpr int minimumLength = 3;
    static constexpr int maximumMessageLength = 10'000;
    static constexpr int maximumSubjectLength = 200;
    static constexpr int maximumEmailLength = 254;

    // `services` none: the application's shared support services.
    explicit FeedbackView(std::shared_ptr<SupportServices> services = {}, QObject* parent = nullptr);
    ~FeedbackView() override;

    // Whether a form with these texts may be sent. Lengths are user-perceived characters; the
    // message's and the subject's lower bounds count the trimmed text, the subject's upper bound
    // the text as typed (so padding cannot smuggle a longer subject past the field's limit). An
    // e-mail is optional; one given is checked as typed, since it is sent as typed.
    static bool canSend(const QString& subject, const QString& message, const QString& email);
    // The first thing that keeps these texts from being sent, said as what to do; empty when
    // canSend holds.
    static QString missing(const QString& subject, const QString& message, const QString& email);

    QString category() const { return category_; }
    QString subject() const { return subject_; }
    QString message() const { return message_; }
    QString email() const { return email_; }
    bool diagnostics() const { return diagnostics_; }
    bool sending() const { return sending_; }
    QString status() const { return status_; }
    bool canSend() const { return !sending_ && canSend(subject_, message_, email_); }
    QString missing() const { return missing(subject_, message_, email_); }
    bool staysOnThisMachine() const;

    Q_INVOKABLE void setCategory(const QString& value);
    Q_INVOKABLE void setSubject(const QString& value);
    Q_INVOKABLE void setMessage(const QString& value);
    Q_INVOKABLE void setEmail(const QString& value);
    Q_INVOKABLE void setDiagnostics(bool value);

    // Queues the draft with the support services and shows the outcome. A stored message
    // (delivered, kept for later, or kept because this build sends nothing) clears subject and
    // message; a refused one keeps the draft for another try. Ignored unless canSend().
    Q_INVOKABLE void send();
    // "Export Diagnostics…": the chooser of the package, through the same support services.
    Q_INVOKABLE void exportDiagnostics();

Q_SIGNALS:
    void changed();

private:
    template <typename T>
    void assign(T& field, const T& value);

    std::shared_ptr<SupportServices> services_;
    QString category_ = QStringLiteral("bug");
    QString subject_;
    QString message_;
    QString email_;
    bool diagnostics_ = true;
    bool sending_ = false;
    QString status_;
    // Tells a submission that finishes after the view is gone not to touch it.
    std::shared_ptr<FeedbackView*> alive_;
};

}  // namespace zorvik
