import QtQuick
import QtQuick.Controls.Fusion

// A small capsule label: set its text.
Label {
    font.pixelSize: Style.callout.pixelSize
    font.weight: Font.Medium
    leftPadding: 8
    rightPadding: 8
    topPadding: 3
    bottomPadding: 3
    background: Rectangle {
        radius: height / 2
        color: Style.quaternary
    }
}
