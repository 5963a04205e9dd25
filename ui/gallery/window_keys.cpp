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

bool WindowKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto& press = static_cast<const QKeyEvent&>(*event);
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
    const std::function<void()>* action = nullptr;
    switch (command) {
        case Command::none:
            return false;
        case Command::closeWindow:
            event->accept();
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
    event->accept();
    if (*action) (*action)();
    return true;
}

}  // namespace zorvik
