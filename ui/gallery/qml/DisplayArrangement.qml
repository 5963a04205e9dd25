import QtQuick
import QtQuick.Controls.Fusion

// The connected displays drawn to scale as the user arranged them, each a tile with the poster
// of what it plays, a bar along the main display's top edge and its name; the targeted display
// has the thick accent border. A tap on a tile targets that display. The model places the tiles.
Item {
    id: arrangement
    required property QtObject gallery
    // The poster of a theme as an image URL; "" for none.
    property var image: function(themeId) { return "" }
    property var tiles: []

    function refresh() { tiles = gallery.tiles(width, height) }
    onWidthChanged: refresh()
    onHeightChanged: refresh()
    Component.onCompleted: refresh()
    Connections {
        target: arrangement.gallery
        function onChanged() { arrangement.refresh() }
        function onSelectedDisplayChanged() { arrangement.refresh() }
    }

    Repeater {
        model: arrangement.tiles
        delegate: Item {
            id: tile
            required property var modelData
            objectName: "tile:" + modelData.id
            x: modelData.x
            y: modelData.y
            width: modelData.width
            height: modelData.height
            readonly property bool selected: modelData.selected

            Rectangle {
                anchors.fill: parent
                radius: 5
                color: Qt.rgba(0, 0, 0, 0.55)
            }
            Image {
                objectName: "poster"
                anchors.fill: parent
                source: tile.modelData.theme ? arrangement.image(tile.modelData.theme) : ""
                sourceSize: Qt.size(Math.max(1, Math.round(width)), Math.max(1, Math.round(height)))
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            Rectangle {
                objectName: "mainBar"
                visible: tile.modelData.isMain
                // Kept inside the rounded corners.
                x: 3
                width: parent.width - 6
                height: 3
                color: Qt.rgba(1, 1, 1, 0.55)
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 4
                width: Math.min(name.implicitWidth + 10, parent.width - 8)
                height: name.implicitHeight + 4
                radius: height / 2
                color: Qt.rgba(0, 0, 0, 0.5)
                Label {
                    id: name
                    objectName: "name"
                    anchors.centerIn: parent
                    width: parent.width - 10
                    horizontalAlignment: Text.AlignHCenter
                    text: tile.modelData.name
                    font: Style.calloutMedium
                    color: "white"
                    elide: Text.ElideRight
                }
            }
            Rectangle {
                objectName: "border"
                anchors.fill: parent
                radius: 5
                color: "transparent"
                border.width: tile.selected ? 2.5 : 1
                border.color: tile.selected ? Style.accent
                                            : Qt.rgba(Style.palette.text.r, Style.palette.text.g, Style.palette.text.b, 0.25)
            }

            HoverHandler { id: hover }
            ToolTip.visible: hover.hovered
            ToolTip.text: modelData.help
            ToolTip.delay: 600
            TapHandler {
                onTapped: arrangement.gallery.selectedDisplay = tile.modelData.id
            }
        }
    }
}
