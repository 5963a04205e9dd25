#pragma once

// The keys every window of ours answers, whichever of them has the keyboard: Ctrl+Q quits,
// Ctrl+G shows the gallery and Ctrl+, the settings (the tray menu, where these commands live,
// cannot show key equivalents, so the windows hold them), and Ctrl+W or Escape close the window
// in front. One filter on the application object sees the key presses of every Qt Quick window,
// so a window answers them by existing; none lists them.
//
// The Ctrl chords are taken as they reach the window, before any of its controls: no control has
// a use of its own for them. Escape is the window's last resort: a control or page that uses it
// (an open picker, the welcome page's Skip, a dialog's answer) has it first, and only an Escape
// that nothing took closes the window.
//
// A command runs when its key goes down, never at the repeats of a key held down: a key the X
// server still holds (pressed through XTest, its release sent with XSendEvent only to a window
// that has gone, as automation tools do) repeats into whichever window comes to the front next,
// and would close each as it opens. Qt marks a repeat only when it finds the repeat's press
// already queued behind its release, which a loaded machine does not always manage; the same
// filter therefore marks the repeats Qt missed (a press at the very time of the key's release,
// the X server's signature of a repeat) for every control and shortcut of the windows. Main
// thread only.

#include <QObject>

#include <functional>
#include <map>

class QCoreApplication;
class QKeyEvent;

namespace zorvik {

class WindowKeys : public QObject {
    Q_OBJECT
public:
    enum class Command { none, quit, showGallery, showSettings, closeWindow };

    struct Actions {
        std::function<void()> quit;
        std::function<void()> showGallery;
        std::function<void()> showSettings;
    };

    // Watches the windows of `application` until this object goes.
    WindowKeys(QCoreApplication& application, Actions actions);
    ~WindowKeys() override;

    // The command of a key press as it reaches a window, before its controls.
    static Command windowCommand(const QKeyEvent& press);
    // The command of a key press that went up through the window's items and none took.
    static Command unclaimedCommand(const QKeyEvent& press);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether a press (or its shortcut override) repeats a key held down.
    bool repeats(const QKeyEvent& press) const;
    // The commands' part of the filter, for a key press that is not a repeat Qt missed.
    bool answer(QObject* watched, QKeyEvent& press);

    QCoreApplication& application_;
    Actions actions_;
    // The time of each key's last release (by X key code), for telling repeats.
    std::map<quint32, quint64> released_;
};

}  // namespace zorvik
