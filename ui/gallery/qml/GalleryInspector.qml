import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// The inspector column: the displays caption, the selected theme and the playback status.
Rectangle {
    id: inspector
    required property QtObject gallery
    color: palette.window
    property string caption: gallery.displaysCaption()
    property string status: gallery.statusText()

    Connections {
        target: inspector.gallery
        function onChanged() {
            inspector.caption = inspector.gallery.displaysCaption()
            inspector.status = inspector.gallery.statusText()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        Label {
            text: "Displays"
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "displaysCaption"
            Layout.fillWidth: true
            text: inspector.caption
            wrapMode: Text.Wrap
            font.pixelSize: 12
        }
        Item { Layout.fillHeight: true }
        Label {
            objectName: "status"
            Layout.fillWidth: true
            text: inspector.status
            font.pixelSize: 12
        }
    }
}
