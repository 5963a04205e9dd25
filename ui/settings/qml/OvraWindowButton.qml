import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Fusion

// A window button of the dark shell, drawn as the desktop draws its own: a round button with a
// cross (close) or a dash (minimise) that brightens under the pointer, named for screen readers,
// explained by a tooltip, and reachable with Tab (Space or Enter presses it).
T.AbstractButton {
    id: button
    // "close" or "minimise".
    property string glyph: "close"
    property string accessibleName

    width: 24
    height: 24
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: button.accessibleName
    Accessible.onPressAction: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    ToolTip.text: button.accessibleName
    ToolTip.visible: button.hovered || button.visualFocus
    ToolTip.delay: 600

    background: Rectangle {
        radius: width / 2
        color: button.pressed ? Qt.rgba(1, 1, 1, 0.42) : button.hovered ? Qt.rgba(1, 1, 1, 0.3) : Qt.rgba(1, 1, 1, 0.18)
        border.width: button.visualFocus ? 2 : 0
        border.color: OvraStyle.focusRing
    }

    contentItem: Item {
        // The cross: two bars turned by ±45°; the dash: one bar.
        Repeater {
            model: button.glyph === "close" ? [45, -45] : [0]
            Rectangle {
                required property var modelData
                anchors.centerIn: parent
                width: button.glyph === "close" ? 11 : 10
                height: 1.6
                radius: 0.8
                antialiasing: true
                rotation: modelData
                color: "white"
            }
        }
    }
}
