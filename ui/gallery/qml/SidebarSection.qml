import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// The header over a group of sidebar rows.
Label {
    Layout.fillWidth: true
    Layout.topMargin: 12
    Layout.bottomMargin: 2
    leftPadding: 10
    font: Style.calloutMedium
    color: Style.secondaryText
}
