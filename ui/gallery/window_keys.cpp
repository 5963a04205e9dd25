#include "ui/gallery/window_keys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace zorvik {

namespace {
// The key and its modifiers, without the keypad's flag: Ctrl with the keypad's comma is Ctrl+,.
QKeyCombination pressed(const QKeyEvent& press) {
    return QKeyCombination(press.modifiers() & ~Qt::KeypadModifier, Qt::Key(press.key()));
}
}  // namespace

WindowKeys::WindowKeys(QCoreApplication& application, Actions actions)
    : application_(application), actions_(std::move(actions)) {
    application_.installEventFilter(this);
}

WindowKeys::~WindowKeys() { application_.removeEventFilter(this); }

WindowKeys::Command WindowKeys::windowCommand(const QKeyEvent& press) {
    const QKeyCombination keys = pressed(press);
    if (keys == QKeyCombination(Qt::ControlModifier, Qt::Key_Q)) return Command::quit;
    if (keys == QKeyCombination(Qt::ControlModifier, Qt::Key_G)) return Command::showGallery;
    if (keys == QKeyCombination(Qt::ControlModifier, Qt::Key_Comma)) return Command::showSettings;
    if (keys == QKeyCombination(Qt::ControlModifier, Qt::Key_W)) return Command::closeWindow;
    return Command::none;
}

WindowKeys::Command WindowKeys::unclaimedCommand(const QKeyEvent& press) {
    return pressed(press) == QKeyCombination(Qt::Key_Escape) ? Command::closeWindow : Command::none;
}

bool WindowKeys::repeats(const QKeyEvent& press) const {
    if (press.isAutoRepeat()) return true;
    // A synthetic event carries no time (0, X's CurrentTime) and is never a repeat.
    if (press.timestamp() == 0) return false;
    const auto found = released_.find(press.nativeScanCode());
    return found != released_.end() && found->second == press.timestamp();
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyRelease: {
            const auto& release = static_cast<const QKeyEvent&>(*event);
            if (release.timestamp() != 0) released_[release.nativeScanCode()] = release.timestamp();
            return false;
        }
        case QEvent::ShortcutOverride: {
            // A repeat Qt missed: taken here, so no shortcut fires at it; its press follows.
            auto& press = static_cast<QKeyEvent&>(*event);
            if (press.isAutoRepeat() || !repeats(press)) return false;
            event->accept();
            return true;
        }
        case QEvent::KeyPress: {
            auto& press = static_cast<QKeyEvent&>(*event);
            if (press.isAutoRepeat() || !repeats(press)) return answer(watched, press);
            // A repeat Qt missed goes on marked as one, so every control treats it as a repeat.
            QKeyEvent repeat(press.type(), press.key(), press.modifiers(), press.nativeScanCode(),
                             press.nativeVirtualKey(), press.nativeModifiers(), press.text(), true, press.count());
            repeat.setTimestamp(press.timestamp());
            QCoreApplication::sendEvent(watched, &repeat);
            event->setAccepted(repeat.isAccepted());
            return true;
        }
        default:
            return false;
    }
}

bool WindowKeys::answer(QObject* watched, QKeyEvent& press) {
    QQuickWindow* window = nullptr;
    Command command = Command::none;
    if (auto* reached = qobject_cast<QQuickWindow*>(watched)) {
        window = reached;
        command = windowCommand(press);
    } else if (auto* item = qobject_cast<QQuickItem*>(watched); item && item->window() &&
                                                                 item == item->window()->contentItem()) {
        // Qt Quick hands a press to the focused item, then to each parent in turn while none
        // accepts it; the content item is the last.
        window = item->window();
        command = unclaimedCommand(press);
    }
    if (command == Command::none) return false;
    press.accept();
    if (press.isAutoRepeat()) return true;
    const std::function<void()>* action = nullptr;
    switch (command) {
        case Command::none:
            return false;
        case Command::closeWindow:
            window->close();
            return true;
        case Command::quit:
            action = &actions_.quit;
            break;
        case Command::showGallery:
            action = &actions_.showGallery;
            break;
        case Command::showSettings:
            action = &actions_.showSettings;
            break;
    }
    if (*action) (*action)();
    return true;
}

}  // namespace zorvik
