import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// A group of the form: a header over a rounded panel whose rows stack inside it.
ColumnLayout {
    id: section
    property string title
    default property alias rows: panelRows.data

    Layout.fillWidth: true
    spacing: 6

    Label {
        visible: section.title.length > 0
        text: section.title
        font.bold: true
        leftPadding: 4
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: panelRows.implicitHeight + 20
        radius: 8
        color: section.palette.base
        border.color: section.palette.mid
        border.width: 1

        ColumnLayout {
            id: panelRows
            anchors.fill: parent
            anchors.margins: 10
            spacing: 8
        }
    }
}
