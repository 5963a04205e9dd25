import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// The large full-width button of a theme's main action: its title in the second-level title
// font on one line, shrinking to 0.7 of its size before it is cut off, at least 44 high.
Button {
    id: button
    required property string title
    objectName: "primary:" + title
    Layout.fillWidth: true
    Layout.minimumHeight: 44
    implicitHeight: Math.max(44, implicitContentHeight + topPadding + bottomPadding)
    text: title

    // Filled with the accent colour: the prominent kind of button.
    background: Rectangle {
        implicitHeight: 44
        radius: 6
        color: button.down ? Qt.darker(Style.accent, 1.2) : Style.accent
        opacity: button.enabled ? 1 : 0.5
        FocusRing {
            visible: button.visualFocus
            shapeRadius: parent.radius
        }
    }

    contentItem: Text {
        objectName: "primaryTitle"
        text: button.title
        font: Style.title2
        color: Style.palette.highlightedText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.round(Style.title2.pixelSize * 0.7)
        elide: Text.ElideRight
    }
}
