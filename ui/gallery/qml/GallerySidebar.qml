import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// The sidebar: the search field, the libraries and the collections with their counts.
Rectangle {
    id: sidebar
    required property QtObject gallery
    color: palette.alternateBase

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 4

        TextField {
            objectName: "search"
            Layout.fillWidth: true
            placeholderText: "Search"
            text: sidebar.gallery.search
            onTextEdited: sidebar.gallery.search = text
        }

        Repeater {
            model: sidebar.gallery.libraryTitles()
            delegate: ItemDelegate {
                required property int index
                required property string modelData
                objectName: "library:" + index
                Layout.fillWidth: true
                text: modelData
                highlighted: sidebar.gallery.destination === "library:" + index
                onClicked: sidebar.gallery.destination = "library:" + index
            }
        }

        Label {
            text: "Collections"
            font.bold: true
            topPadding: 8
        }
        Repeater {
            model: sidebar.gallery.collectionTitles()
            delegate: ItemDelegate {
                required property int index
                required property string modelData
                objectName: "collection:" + index
                Layout.fillWidth: true
                text: modelData
                highlighted: sidebar.gallery.destination === "collection:" + index
                onClicked: sidebar.gallery.destination = "collection:" + index
            }
        }

        Item { Layout.fillHeight: true }
    }
}
