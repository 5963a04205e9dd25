import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// The grid of theme cards under its header (title, count, sort): four columns of at least 120
// sharing the width 14 apart, rows 20 apart, each card above its compact download controls.
// With nothing to show, "No Wallpapers" takes the grid's place.
Item {
    id: gridArea
    required property QtObject gallery
    // Re-read on every announcement of the model.
    property string headerTitle: gallery.headerTitle()
    readonly property int count: grid.count

    Connections {
        target: gridArea.gallery
        function onChanged() { gridArea.headerTitle = gridArea.gallery.headerTitle() }
    }

    RowLayout {
        id: header
        objectName: "header"
        x: 22
        y: 14
        width: gridArea.width - 44
        spacing: 10
        Label {
            objectName: "headerTitle"
            text: gridArea.headerTitle
            font: Style.title2
            Layout.alignment: Qt.AlignBaseline
        }
        Label {
            objectName: "headerCount"
            text: gridArea.count
            font: Style.title3
            color: Style.secondaryText
            Layout.alignment: Qt.AlignBaseline
        }
        Item { Layout.fillWidth: true }
        ComboBox {
            objectName: "sort"
            Layout.alignment: Qt.AlignVCenter
            model: gridArea.gallery.sortTitles()
            currentIndex: gridArea.gallery.sort
            onActivated: (index) => gridArea.gallery.sort = index
            ToolTip.text: "Sort"
            ToolTip.visible: hovered
            ToolTip.delay: 500
            font: Style.body
        }
    }

    GridView {
        id: grid
        objectName: "cards"
        // Cells hold the 14-point gap, half on each side, so the cards line up with the header.
        readonly property real gap: 14
        readonly property real columnWidth: Math.max((gridArea.width - 44 - 3 * gap) / 4, 120)
        // The tallest cell of those made, so rows of short cards do not overlap tall ones.
        property real tallest: 0

        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.leftMargin: 22 - gap / 2
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        topMargin: 6
        bottomMargin: 24
        visible: count > 0
        cellWidth: columnWidth + gap
        cellHeight: Math.max(tallest, columnWidth * 9 / 16) + 20
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        model: gridArea.gallery.items

        onCountChanged: Qt.callLater(remeasure)
        function remeasure() {
            let most = 0
            const children = contentItem.children
            for (let i = 0; i < children.length; ++i)
                if (children[i].cellContentHeight !== undefined)
                    most = Math.max(most, children[i].cellContentHeight)
            tallest = most
        }

        delegate: Item {
            id: cell
            required property string themeId
            required property string name
            readonly property real cellContentHeight: cellColumn.implicitHeight
            onCellContentHeightChanged: Qt.callLater(grid.remeasure)
            width: grid.cellWidth
            height: grid.cellHeight

            ColumnLayout {
                id: cellColumn
                x: grid.gap / 2
                width: grid.columnWidth
                spacing: 8
                ThemeCard {
                    gallery: gridArea.gallery
                    themeId: cell.themeId
                    name: cell.name
                    Layout.fillWidth: true
                }
                ThemeDownloadControls {
                    gallery: gridArea.gallery
                    themeId: cell.themeId
                    compact: true
                    Layout.fillWidth: true
                }
            }
        }
    }

    ColumnLayout {
        objectName: "emptyState"
        visible: grid.count === 0
        anchors.centerIn: grid
        spacing: 6
        Image {
            source: "photo.on.rectangle.angled.svg"
            sourceSize: Qt.size(64, 52)
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 6
        }
        Label {
            objectName: "emptyTitle"
            text: "No Wallpapers"
            font: Style.title2
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "emptyDescription"
            text: "Nothing matches the search and filters."
            font: Style.body
            color: Style.secondaryText
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
