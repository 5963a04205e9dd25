import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// One theme of the grid: its poster with the playing badge and the favourite button, its name
// and its resource line. A tap selects it, a double tap applies it, the right button offers
// applying and favouriting. Everything shown comes from the model, re-read at its announcements.
Item {
    id: card
    required property QtObject gallery
    required property string themeId
    required property string name

    property bool selected: gallery.selection === themeId
    property var playingOn: []
    property bool favorite: false
    property var figures: ({})
    property string poster: ""
    // The pointer is over the card.
    readonly property bool hover: hoverHandler.hovered

    objectName: "card:" + themeId
    implicitHeight: column.implicitHeight

    function refresh() {
        if (!gallery)
            return
        playingOn = gallery.playingOn(themeId)
        favorite = gallery.favorite(themeId)
        figures = gallery.resourceLine(themeId)
        poster = gallery.posterSource(themeId, Style.cardRadius * Screen.devicePixelRatio)
    }
    Component.onCompleted: refresh()
    onThemeIdChanged: refresh()
    Connections {
        target: card.gallery
        function onChanged() { card.refresh() }
    }

    HoverHandler { id: hoverHandler }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: card.gallery.selection = card.themeId
        onDoubleTapped: card.gallery.applyTheme(card.themeId)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => {
            // Made at its first use: a menu per card would double what a screenful of cards
            // costs to build when the window opens.
            const menu = menuMaker.createObject(card)
            menu.closed.connect(() => menu.destroy())
            menu.popup(card, point.position.x, point.position.y)
        }
    }
    Component {
        id: menuMaker
        Menu {
            objectName: "cardMenu"
            MenuItem {
                objectName: "menuApply"
                text: "Set as Wallpaper"
                onTriggered: card.gallery.applyTheme(card.themeId)
            }
            MenuItem {
                objectName: "menuFavorite"
                text: card.favorite ? "Remove from Favorites" : "Add to Favorites"
                onTriggered: card.gallery.toggleFavoriteTheme(card.themeId)
            }
        }
    }

    ColumnLayout {
        id: column
        width: card.width
        spacing: 7

        Item {
            id: picture
            objectName: "picture"
            Layout.fillWidth: true
            Layout.preferredHeight: width * 9 / 16

            // Two shadows, one per state, cross-faded: each a blurred image made once.
            Repeater {
                model: [{ opacity: 0.14, radius: 4, hover: false }, { opacity: 0.28, radius: 9, hover: true }]
                delegate: BorderImage {
                    required property var modelData
                    // The image is a square of two corners and a stretching middle of 2 pixels;
                    // the shadow's rectangle lies `reach` inside its edges.
                    readonly property int edge: (sourceSize.width - 2) / 2
                    readonly property real reach: (edge - Style.cardRadius) / 2
                    visible: sourceSize.width > 0
                    x: -reach
                    y: -reach + 2
                    width: picture.width + 2 * reach
                    height: picture.height + 2 * reach
                    source: "image://shadow/" + modelData.opacity + "/" + modelData.radius
                    asynchronous: true
                    border { left: edge; right: edge; top: edge; bottom: edge }
                    opacity: card.hover === modelData.hover ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: Style.hoverMillis; easing.type: Easing.OutQuad } }
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: Style.cardRadius
                color: Qt.rgba(0, 0, 0, 0.3)
            }
            // Cut round by the store: the software scene graph cannot clip to a rounded shape.
            Image {
                objectName: "poster"
                anchors.fill: parent
                source: card.poster
                sourceSize: Qt.size(Math.round(width * Screen.devicePixelRatio),
                                    Math.round(height * Screen.devicePixelRatio))
                asynchronous: true
                // Qt keeps recent posters by URL; a changed file changes the URL.
                cache: true
                visible: status === Image.Ready
            }
            Rectangle {
                objectName: "border"
                anchors.fill: parent
                radius: Style.cardRadius
                color: "transparent"
                border.width: card.selected ? 3 : 1
                border.color: card.selected ? Style.accent
                                            : Qt.rgba(Style.primaryText.r, Style.primaryText.g, Style.primaryText.b, 0.1)
            }

            Rectangle {
                objectName: "playingBadge"
                visible: card.playingOn.length > 0
                x: 8
                y: 8
                width: badgeRow.implicitWidth + 14
                height: badgeRow.implicitHeight + 6
                radius: height / 2
                color: Qt.rgba(0, 0, 0, 0.55)
                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 4
                    Image {
                        source: "play.fill.svg"
                        sourceSize: Qt.size(11, 11)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        text: "Playing"
                        color: "white"
                        font.pixelSize: Style.callout.pixelSize
                        font.weight: Font.DemiBold
                    }
                }
            }

            Button {
                id: heart
                objectName: "favoriteButton"
                visible: card.favorite || card.hover
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 7
                width: 26
                height: 26
                padding: 0
                flat: true
                background: Rectangle {
                    radius: 13
                    color: Qt.rgba(0, 0, 0, 0.45)
                    FocusRing {
                        visible: heart.visualFocus
                        shapeRadius: parent.radius
                        gap: 1
                    }
                }
                contentItem: Image {
                    source: card.favorite ? "heart.fill.svg" : "heart.svg"
                    sourceSize: Qt.size(17, 17)
                    fillMode: Image.Pad
                }
                ToolTip.text: card.favorite ? "Remove from Favorites" : "Add to Favorites"
                ToolTip.visible: hovered
                ToolTip.delay: 500
                onClicked: card.gallery.toggleFavoriteTheme(card.themeId)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Label {
                objectName: "title"
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                text: card.name
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Style.title3.pixelSize
                font.weight: Font.DemiBold
            }
            Item { Layout.minimumWidth: 4 }
        }

        ResourceLine {
            objectName: "resourceLine"
            Layout.fillWidth: true
            figures: card.figures
        }
    }
}
