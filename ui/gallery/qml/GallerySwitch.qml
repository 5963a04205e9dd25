import QtQuick
import QtQuick.Templates as T

// An on/off switch as desktops draw one: the label leading, a capsule track trailing that fills
// with the accent colour when on, its round knob at the "on" end. The whole control, label and
// knob alike, is one press target; Space toggles it once it has the focus.
T.Switch {
    id: control
    implicitWidth: implicitContentWidth + spacing + indicator.width
    implicitHeight: Math.max(implicitContentHeight, indicator.height)
    spacing: 10
    padding: 0
    focusPolicy: Qt.StrongFocus

    contentItem: Text {
        objectName: "label"
        text: control.text
        font: control.font
        color: Style.primaryText
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        rightPadding: control.indicator.width + control.spacing
    }

    indicator: Rectangle {
        objectName: "track"
        x: control.width - width
        y: (control.height - height) / 2
        width: 36
        height: 20
        radius: height / 2
        color: control.checked ? Style.accent : Qt.rgba(Style.primaryText.r, Style.primaryText.g, Style.primaryText.b, 0.28)
        opacity: control.enabled ? (control.down ? 0.85 : 1) : 0.5
        FocusRing {
            visible: control.visualFocus
            shapeRadius: parent.radius
        }
        Rectangle {
            objectName: "knob"
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: parent.height - 4
            height: width
            radius: width / 2
            color: "white"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.15)
        }
    }
}
