import QtQuick
import QtQuick.Templates as T
import Zorvik.Gallery

// The dark windows' switch: its label, then a capsule track with a white knob on the trailing
// side. A change of state moves the knob at once.
T.Switch {
    id: control
    implicitWidth: implicitContentWidth + spacing + indicator.width
    implicitHeight: Math.max(implicitContentHeight, indicator.height)
    spacing: 10
    padding: 0
    font: OvraStyle.body

    contentItem: Text {
        text: control.text
        font: control.font
        color: OvraStyle.text
        verticalAlignment: Text.AlignVCenter
        rightPadding: control.indicator.width + control.spacing
    }

    indicator: Rectangle {
        objectName: "track"
        x: control.width - width
        y: (control.height - height) / 2
        width: 32
        height: 18
        radius: height / 2
        color: control.checked ? OvraStyle.switchOn : OvraStyle.switchOff
        opacity: control.enabled ? (control.down ? 0.85 : 1) : 0.5
        FocusRing {
            visible: control.visualFocus
            shapeRadius: parent.radius
            border.color: OvraStyle.focusRing
        }
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: parent.height - 4
            height: width
            radius: width / 2
            color: "white"
        }
    }
}
