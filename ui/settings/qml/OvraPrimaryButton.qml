import QtQuick
import QtQuick.Templates as T
import Zorvik.Gallery

// The white capsule call-to-action of the dark windows. It fills the width it is given; a caller
// that wants it narrower sets its width. State changes redraw at once: no animation.
T.Button {
    id: control
    hoverEnabled: true
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: 44
    leftPadding: 28
    rightPadding: 28
    topPadding: 0
    bottomPadding: 0
    font.pixelSize: 15
    font.weight: Font.DemiBold

    // The press counts only inside the capsule.
    containmentMask: QtObject {
        function contains(point: point): bool {
            const r = control.height / 2
            const x = Math.min(Math.max(point.x, r), control.width - r)
            const dx = point.x - x, dy = point.y - r
            return dx * dx + dy * dy <= r * r
        }
    }

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.enabled ? "black" : Qt.rgba(1, 1, 1, 0.8)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: height / 2
        color: !control.enabled ? Qt.rgba(53 / 255, 53 / 255, 53 / 255, 1)
             : control.down ? Qt.rgba(1, 1, 1, 0.85)
             : control.hovered ? Qt.rgba(1, 1, 1, 0.92)
             : "white"
        FocusRing {
            visible: control.visualFocus
            shapeRadius: parent.radius
            border.color: OvraStyle.focusRing
        }
    }
}
