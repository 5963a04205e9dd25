import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// A note under the rows, in a smaller type.
Label {
    Layout.fillWidth: true
    wrapMode: Text.WordWrap
    font.pixelSize: 11
    color: palette.placeholderText
}
