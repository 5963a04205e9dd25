import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// A large full-width button of the sidebar's footer: a symbol and a title drawn as written
// (a button's own label would take "&" for a shortcut mark).
Button {
    id: button
    property string symbol
    Layout.fillWidth: true
    implicitHeight: 32
    font: Style.body

    contentItem: RowLayout {
        spacing: 6
        opacity: button.enabled ? 1 : 0.45
        Item { Layout.fillWidth: true }
        Image {
            source: button.symbol
            sourceSize: Qt.size(15, 15)
        }
        Label {
            text: button.text
            font: button.font
            elide: Text.ElideRight
        }
        Item { Layout.fillWidth: true }
    }
}
