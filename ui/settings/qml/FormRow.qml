import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// One row of a group: its label leading, its control (the row's further children) trailing.
RowLayout {
    id: row
    property string label
    property color labelColor: palette.windowText

    Layout.fillWidth: true
    Layout.minimumHeight: 28
    spacing: 10

    Label {
        id: label
        objectName: "label"
        Layout.fillWidth: true
        text: row.label
        color: row.labelColor
        elide: Text.ElideRight
        // A text cut for want of room (a long failure in the status row) reads in full under the
        // pointer.
        HoverHandler { id: hover }
        ToolTip.visible: label.truncated && hover.hovered
        ToolTip.text: label.text
        ToolTip.delay: 500
    }
}
