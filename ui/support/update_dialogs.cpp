/*
 * Shows update questions and notices as one Qt Quick dialog at a time. UpdateDialog carries the
 * texts and a one-shot answer callback, and UpdateDialogs builds a window around it; any dialog
 * still open is answered false before it is replaced. The answer tears the window and dialog down
 * after the current event, then passes the choice on. Closing the window counts as the secondary
 * button, or as the primary button when there is none.
 */
#include "ui/support/update_dialogs.h"

#include <QDesktopServices>
#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <utility>

#include "support/update_texts.h"
#include "ui/gallery/quick_engine.h"

namespace zorvik {

UpdateDialog::UpdateDialog(QString message, QString primary, QString secondary, std::function<void(bool)> answer)
    : message_(std::move(message)), primary_(std::move(primary)), secondary_(std::move(secondary)),
      answer_(std::move(answer)) {}

void UpdateDialog::choose(bool primary) {
    // The callback runs at most once: it is moved out and nulled before the call, so a close
    // arriving during or after the answer does nothing.
    if (!answer_) return;
    auto answer = std::move(answer_);
    answer_ = nullptr;
    answer(primary);
}

UpdateDialogs::UpdateDialogs(std::function<void(const std::filesystem::path&)> openFolder)
    : openFolder_(std::move(openFolder)) {
    // Without an opener passed in, the folder is opened as a local file URL through the desktop
    // services.
    if (!openFolder_)
        openFolder_ = [](const std::filesystem::path& folder) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
        };
}

UpdateDialogs::~UpdateDialogs() {
    // The view goes before the dialog it reads; an unanswered question stays unanswered.
    window_.reset();
    dialog_.reset();
}

void UpdateDialogs::showUpdateFound(const UpdateItem& item, const std::string& currentVersion,
                                    std::function<void(bool download)> reply) {
    present(UpdateTexts::updateAvailable(item.displayVersion, currentVersion), UpdateTexts::downloadButton,
            UpdateTexts::notNowButton, std::move(reply));
}

void UpdateDialogs::showUpToDate() { present(UpdateTexts::upToDate, UpdateTexts::okButton, nullptr, {}); }

void UpdateDialogs::showCheckFailed() { present(UpdateTexts::checkFailed, UpdateTexts::okButton, nullptr, {}); }

void UpdateDialogs::showDownloaded(const std::filesystem::path& file) {
    // The file is the user's now: the package manager or the user installs it.
    openFolder_(file.parent_path());
}

void UpdateDialogs::showDownloadFailed() { present(UpdateTexts::downloadFailed, UpdateTexts::okButton, nullptr, {}); }

void UpdateDialogs::dismiss() {
    if (dialog_) dialog_->choose(false);
}

void UpdateDialogs::present(const std::string& message, const char* primary, const char* secondary,
                            std::function<void(bool)> answer) {
    // The dialog still open is answered false before its replacement is built, so its caller
    // always hears back.
    dismiss();
    dialog_ = std::make_unique<UpdateDialog>(
        QString::fromStdString(message), QString::fromUtf8(primary),
        secondary ? QString::fromUtf8(secondary) : QString(), [this, answer = std::move(answer)](bool chosen) {
            // The answer may come from the window's own button or close: it goes after this event.
            if (window_) {
                window_->removeEventFilter(this);
                window_->hide();
                // The answer may arrive from within this window's own event, so the window is
                // deleted later rather than at once, and the filter is removed first.
                window_.release()->deleteLater();
            }
            view_ = nullptr;
            // Likewise deleted later, because this lambda runs inside dialog_->choose.
            if (dialog_) dialog_.release()->deleteLater();
            if (answer) answer(chosen);
        });

    window_ = makeFixedWindow(QSize(width, height));
    window_->setTitle(QStringLiteral("Zorvik Update"));
    window_->setFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window_->installEventFilter(this);
    view_ = hostView(*window_, QUrl(QStringLiteral("qrc:/qt/qml/Zorvik/Support/UpdateDialog.qml")), dialog_.get(),
                     "update dialog");
    // If the view fails to load, the window is dropped and the dialog answered false, so the
    // caller still receives a reply.
    if (!view_) {
        window_.reset();
        dismiss();
        return;
    }
    view_->forceActiveFocus();
    window_->show();
    window_->raise();
    window_->requestActivate();
}

bool UpdateDialogs::eventFilter(QObject* watched, QEvent* event) {
    // Closing the window is the second button's answer (or the only button's).
    if (watched == window_.get() && event->type() == QEvent::Close && dialog_)
        dialog_->choose(dialog_->secondaryButton().isEmpty());
    return QObject::eventFilter(watched, event);
}

}  // namespace zorvik
