import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// One theme of the grid: its poster and title. A tap selects it, a double tap applies it.
Rectangle {
    id: card
    required property QtObject gallery
    required property string themeId
    required property string name
    objectName: "card:" + themeId
    radius: 8
    color: palette.base
    border.width: gallery.selection === themeId ? 2 : 0
    border.color: palette.highlight

    Rectangle {
        id: poster
        objectName: "poster"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 6
        height: width * 9 / 16
        radius: 6
        color: palette.mid
    }
    Label {
        objectName: "title"
        anchors.left: poster.left
        anchors.right: poster.right
        anchors.top: poster.bottom
        anchors.topMargin: 8
        text: card.name
        elide: Text.ElideRight
        font: Style.headline
    }

    TapHandler {
        onTapped: card.gallery.selection = card.themeId
        onDoubleTapped: card.gallery.applyTheme(card.themeId)
    }
}
