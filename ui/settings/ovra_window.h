#pragma once

// The dark shell of the welcome-style windows: a frameless, fixed 920 x 640 window on black,
// centred on the primary screen, whose one QML root (OvraWindowContent.qml) draws its own close
// and minimise buttons, moves the window when its background is dragged, and scales the hosted
// content in at the first appearance. present() brings it forward with a short fade of the
// window's opacity (seen under a compositor); Reduce Motion, the system's or the window's own
// override, makes both happen at once. Closing, by the drawn button or the window manager,
// only hides the window; its owner decides when to drop it. Main thread only.

#include <QQuickWindow>

#include <functional>
#include <memory>

class QPropertyAnimation;
class QQuickItem;

namespace zorvik {

class OvraEnvironment;

class OvraWindow : public QQuickWindow {
    Q_OBJECT
public:
    static constexpr int width = 920;
    static constexpr int height = 640;
    static constexpr int fadeMilliseconds = 220;

    // Makes the hosted content, given the window's environment; the window takes the item.
    using ContentFactory = std::function<QQuickItem*(OvraEnvironment& environment)>;

    // Built, sized and centred, not yet on screen. Null when the shell's QML cannot be built
    // (the errors are logged).
    static std::unique_ptr<OvraWindow> make(const QString& title, const ContentFactory& content,
                                            bool reduceMotionOverride);
    ~OvraWindow() override;

    // Restores a minimised window, raises a visible one, and fades a hidden one in.
    void present();

    OvraEnvironment& environment() const { return *environment_; }
    // The shell's root item and the hosted content (for tests that look inside).
    QQuickItem* root() const { return root_; }
    QQuickItem* content() const { return content_; }
    // The scale of the hosted content (0.98 before the first appearance unless motion is reduced).
    qreal contentScale() const;

    // The drawn buttons and the background drag call these.
    Q_INVOKABLE void requestClose();
    Q_INVOKABLE void minimise();
    Q_INVOKABLE void beginMove();

Q_SIGNALS:
    // The window was closed (drawn button or window manager) and is now hidden.
    void closed();

protected:
    bool event(QEvent* event) override;

private:
    explicit OvraWindow(bool reduceMotionOverride);

    OvraEnvironment* environment_ = nullptr;  // a child of the window
    QQuickItem* root_ = nullptr;              // owned by the content item
    QQuickItem* content_ = nullptr;           // owned by the root's holder
    QPropertyAnimation* fade_ = nullptr;      // a child of the window
};

}  // namespace zorvik
