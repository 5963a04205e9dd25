import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// One measured figure: its name and value over a track filled by its share. The filled width
// comes from the model (at least a sliver, at most the track).
ColumnLayout {
    id: bar
    required property QtObject gallery
    property string label
    property string value
    property real fraction
    property color color
    spacing: 4

    RowLayout {
        Layout.fillWidth: true
        Label {
            text: bar.label
            font: Style.body
        }
        Item { Layout.fillWidth: true }
        Label {
            objectName: "value"
            text: bar.value
            font: Style.bodySemibold
        }
    }
    Rectangle {
        id: track
        objectName: "track"
        Layout.fillWidth: true
        implicitHeight: 6
        radius: 3
        color: Style.quaternaryFill

        Rectangle {
            objectName: "fill"
            height: parent.height
            width: bar.gallery.barWidth(bar.fraction, track.width)
            radius: 3
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.lighter(bar.color, 1.25) }
                GradientStop { position: 1; color: bar.color }
            }
        }
    }
}
