import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// One destination of the sidebar's list: symbol, title and badge count; highlighted while it is
// the model's destination, and made the destination by a click.
ItemDelegate {
    id: row
    required property QtObject gallery
    required property string tag
    property string symbol
    property string title
    property int badge
    Layout.fillWidth: true
    objectName: tag
    highlighted: gallery.destination === tag
    topPadding: 5
    bottomPadding: 5
    leftPadding: 10
    rightPadding: 10
    onClicked: gallery.destination = tag

    background: Rectangle {
        radius: 6
        color: row.highlighted ? row.palette.highlight : row.hovered ? Style.quaternaryFill : "transparent"
        // Inside the row: the rows touch. On the highlighted row's accent fill it takes the
        // highlighted text's colour.
        FocusRing {
            visible: row.visualFocus
            shapeRadius: parent.radius
            gap: -border.width
            border.color: row.highlighted ? row.palette.highlightedText : Style.accent
        }
    }

    contentItem: RowLayout {
        spacing: 8
        Image {
            objectName: "symbol"
            // White on the selected row's fill, the accent colour elsewhere: both keep 3:1.
            readonly property color tint: row.highlighted ? row.palette.highlightedText : Style.accent
            readonly property string hex: tint.toString().slice(-6)
            source: row.symbol === "" ? "" : "image://symbol/" + hex + "/" + row.symbol
            sourceSize: Qt.size(16, 16)
        }
        Label {
            Layout.fillWidth: true
            text: row.title
            font: Style.body
            elide: Text.ElideRight
            color: row.highlighted ? row.palette.highlightedText : row.palette.text
        }
        Label {
            objectName: "badge"
            text: row.badge
            font: Style.callout
            color: row.highlighted ? row.palette.highlightedText : Style.secondaryText
        }
    }
}
