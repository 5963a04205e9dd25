#pragma once

// The update framework's dialogs: after a check the user started, "Zorvik V is available. You
// have W." (Download, Not Now), "Zorvik is up to date." or "Zorvik could not check for
// updates."; after a download the user asked for, the downloads folder opens with the file in
// it. One small titled window at a time; a newer dialog replaces an open one, which then counts
// as "Not Now". Main thread only.

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "support/update_controller.h"

class QQuickItem;
class QQuickWindow;

namespace zorvik {

// What one dialog shows; its buttons call choose().
class UpdateDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message CONSTANT)
    // The default button (Return).
    Q_PROPERTY(QString primaryButton READ primaryButton CONSTANT)
    // Empty for a dialog with one button.
    Q_PROPERTY(QString secondaryButton READ secondaryButton CONSTANT)

public:
    UpdateDialog(QString message, QString primary, QString secondary, std::function<void(bool primary)> answer);

    QString message() const { return message_; }
    QString primaryButton() const { return primary_; }
    QString secondaryButton() const { return secondary_; }

    // The answer goes once; later calls (a second click, the window's close) do nothing.
    Q_INVOKABLE void choose(bool primary);
    bool answered() const { return !answer_; }

private:
    QString message_;
    QString primary_;
    QString secondary_;
    std::function<void(bool)> answer_;
};

class UpdateDialogs : public QObject, public UpdateUserDriver {
    Q_OBJECT
public:
    static constexpr int width = 420;
    static constexpr int height = 132;

    // `openFolder` none: the system's file manager through the desktop's URL handler.
    explicit UpdateDialogs(std::function<void(const std::filesystem::path& folder)> openFolder = {});
    ~UpdateDialogs() override;

    void showUpdateFound(const UpdateItem& item, const std::string& currentVersion,
                         std::function<void(bool download)> reply) override;
    void showUpToDate() override;
    void showCheckFailed() override;
    void showDownloaded(const std::filesystem::path& file) override;
    void showDownloadFailed() override;

    // The open dialog's window and view, none when none is open.
    QQuickWindow* window() const { return window_.get(); }
    QQuickItem* view() const { return view_; }
    UpdateDialog* dialog() const { return dialog_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void present(const std::string& message, const char* primary, const char* secondary,
                 std::function<void(bool primary)> answer);
    // Answers an open dialog with "Not Now" and lets its window go after the current event.
    void dismiss();

    std::function<void(const std::filesystem::path&)> openFolder_;
    std::unique_ptr<UpdateDialog> dialog_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* view_ = nullptr;  // owned by the window's content item
};

}  // namespace zorvik
