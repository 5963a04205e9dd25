import QtQuick
import QtQuick.Layouts

// A one-pixel line across the width of its column.
Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    implicitWidth: 1
    color: Qt.rgba(Style.palette.text.r, Style.palette.text.g, Style.palette.text.b, 0.15)
}
