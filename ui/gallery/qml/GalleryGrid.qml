import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// The grid of theme cards under its header: four columns that share the width, each at least
// 120 wide, rows 20 apart.
Item {
    id: gridArea
    required property QtObject gallery
    // Re-read on every announcement of the model.
    property string headerTitle: gallery.headerTitle()

    Connections {
        target: gridArea.gallery
        function onChanged() { gridArea.headerTitle = gridArea.gallery.headerTitle() }
    }

    Label {
        id: header
        objectName: "header"
        x: 21
        y: 16
        text: gridArea.headerTitle
        font.pixelSize: 17
        font.weight: Font.DemiBold
    }

    GridView {
        id: grid
        objectName: "cards"
        anchors.top: header.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.leftMargin: 21
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        readonly property real columnWidth: Math.max((gridArea.width - 42) / 4, 120)
        cellWidth: columnWidth
        cellHeight: columnWidth * 9 / 16 + 70
        model: gridArea.gallery.items
        delegate: ThemeCard {
            gallery: gridArea.gallery
            width: grid.cellWidth - 14
            height: grid.cellHeight - 20
        }
    }
}
