import QtQuick

// The root of a dark shell window: black, the hosted content in `holder` (scaled in from 98 %
// at the first appearance unless motion is reduced), a background drag that moves the window,
// and the minimise and close buttons top-right, where the desktop puts a title bar's.
Item {
    id: root
    required property QtObject shell
    required property QtObject environment
    // Set by the shell when it first presents the window; true for the rest of its life.
    property bool appeared: false
    readonly property alias holder: holder

    // Beneath the content: where the content takes no press, a drag moves the window.
    MouseArea {
        objectName: "dragArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: root.shell.beginMove()
    }

    Item {
        id: holder
        objectName: "holder"
        anchors.fill: parent
        transformOrigin: Item.Center
        scale: root.appeared || root.environment.reduceMotion ? 1 : 0.98
        Behavior on scale {
            NumberAnimation {
                duration: root.environment.reduceMotion ? 0 : 220
                easing.type: Easing.OutQuad
            }
        }
    }

    Row {
        objectName: "windowButtons"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 10
        spacing: 8
        z: 1
        OvraWindowButton {
            objectName: "minimiseButton"
            glyph: "minimise"
            accessibleName: "Minimise"
            onClicked: root.shell.minimise()
        }
        OvraWindowButton {
            objectName: "closeButton"
            glyph: "close"
            accessibleName: "Close"
            onClicked: root.shell.requestClose()
        }
    }
}
