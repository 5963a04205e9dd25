import QtQuick

// A small round window button of the dark shell: a grey disc that brightens under the pointer.
Rectangle {
    id: button
    property string accessibleName
    signal clicked()

    width: 12
    height: 12
    radius: width / 2
    color: area.pressed ? Qt.rgba(1, 1, 1, 0.55) : area.containsMouse ? Qt.rgba(1, 1, 1, 0.4) : Qt.rgba(1, 1, 1, 0.25)
    Accessible.role: Accessible.Button
    Accessible.name: button.accessibleName

    MouseArea {
        id: area
        // A little wider than the disc, as a pointer target.
        anchors.fill: parent
        anchors.margins: -4
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
