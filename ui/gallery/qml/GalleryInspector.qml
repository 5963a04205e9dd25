import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// The inspector column: the displays drawn to scale with the same-theme switch and a caption;
// the selected theme with its favourite button, tags, download controls and where it plays; its
// measured resource use; and, pinned to the bottom, the playback status with Pause and Stop.
// Every value is read from the model and the settings again at each of their announcements.
Rectangle {
    id: inspector
    required property QtObject gallery
    required property QtObject settings
    color: palette.window

    property int displayCount: 0
    property string caption: ""
    property var theme: ({})
    readonly property bool hasTheme: theme.id !== undefined
    property bool favorite: false
    property string playing: ""
    property var bars: []
    property string scope: ""
    property string dot: "secondary"
    property string status: ""
    property string pauseTitle: ""

    function refresh() {
        displayCount = gallery.displayCount()
        caption = gallery.displaysCaption()
        theme = gallery.selectedTheme()
        const id = theme.id !== undefined ? theme.id : ""
        favorite = id !== "" && settings.isFavorite(id)
        playing = id !== "" ? gallery.playingText(id) : ""
        bars = id !== "" ? gallery.resourceBars(id) : []
        scope = id !== "" ? gallery.resourceScope(id) : ""
        dot = gallery.statusDot()
        status = gallery.statusText()
        pauseTitle = gallery.pauseTitle()
    }
    Component.onCompleted: refresh()
    Connections {
        target: inspector.gallery
        function onChanged() { inspector.refresh() }
        function onSelectionChanged() { inspector.refresh() }
    }
    Connections {
        target: inspector.settings
        function onChanged() { inspector.refresh() }
    }

    ScrollView {
        id: scroll
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: statusBar.top
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        ColumnLayout {
            id: sections
            x: 16
            y: 16
            width: scroll.availableWidth - 32
            spacing: 18

            ColumnLayout {
                objectName: "displays"
                Layout.fillWidth: true
                spacing: 10

                SectionTitle { text: "Displays" }
                DisplayArrangement {
                    objectName: "arrangement"
                    gallery: inspector.gallery
                    image: function(themeId) { return inspector.gallery.posterSource(themeId, 5 * Screen.devicePixelRatio) }
                    Layout.fillWidth: true
                    Layout.preferredHeight: 124
                }
                GallerySwitch {
                    objectName: "sameTheme"
                    visible: inspector.displayCount >= 2
                    Layout.fillWidth: true
                    text: "Same wallpaper on every display"
                    font: Style.callout
                    checked: inspector.settings.sameThemeOnAllDisplays
                    onToggled: inspector.settings.sameThemeOnAllDisplays = checked
                }
                Label {
                    objectName: "displaysCaption"
                    visible: text !== ""
                    Layout.fillWidth: true
                    text: inspector.caption
                    wrapMode: Text.Wrap
                    font: Style.body
                }
            }

            Divider { objectName: "divider:displays" }

            Label {
                objectName: "noSelection"
                visible: !inspector.hasTheme
                text: "Select a wallpaper"
                font: Style.body
                color: Style.secondaryText
            }

            ColumnLayout {
                objectName: "selected"
                visible: inspector.hasTheme
                Layout.fillWidth: true
                spacing: 10

                SectionTitle { text: "Selected Wallpaper" }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        objectName: "themeName"
                        Layout.fillWidth: true
                        text: inspector.theme.name !== undefined ? inspector.theme.name : ""
                        font: Style.title2
                        elide: Text.ElideRight
                    }
                    ToolButton {
                        objectName: "favorite"
                        flat: true
                        padding: 2
                        icon.source: inspector.favorite ? "heart.fill.svg" : "heart.svg"
                        // The outline is white for posters; on the inspector's light ground it
                        // takes the secondary text colour.
                        icon.color: inspector.favorite ? "transparent" : Style.secondaryText
                        icon.width: 18
                        icon.height: 18
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: inspector.favorite ? "Remove from Favorites" : "Add to Favorites"
                        onClicked: inspector.gallery.toggleFavoriteTheme(inspector.theme.id)
                    }
                }
                Row {
                    objectName: "tags"
                    spacing: 5
                    Repeater {
                        model: inspector.hasTheme ? [inspector.theme.collection, inspector.theme.light] : []
                        delegate: Tag {
                            required property string modelData
                            text: modelData
                        }
                    }
                }
                ThemeDownloadControls {
                    Layout.fillWidth: true
                    gallery: inspector.gallery
                    themeId: inspector.theme.id !== undefined ? inspector.theme.id : ""
                }
                RowLayout {
                    objectName: "playing"
                    visible: inspector.playing !== ""
                    spacing: 6
                    Image {
                        source: "play.circle.fill.svg"
                        sourceSize: Qt.size(15, 15)
                    }
                    Label {
                        objectName: "playingText"
                        text: inspector.playing
                        font: Style.body
                        color: Style.green
                    }
                }
            }

            Divider {
                objectName: "divider:selected"
                visible: inspector.hasTheme
            }

            ColumnLayout {
                objectName: "resources"
                visible: inspector.hasTheme
                Layout.fillWidth: true
                spacing: 12

                SectionTitle { text: "Resource Use" }
                Label {
                    objectName: "notMeasured"
                    visible: inspector.bars.length === 0
                    text: "Not measured yet"
                    font: Style.body
                }
                Repeater {
                    model: inspector.bars
                    delegate: ResourceBar {
                        required property var modelData
                        objectName: "bar:" + modelData.label
                        Layout.fillWidth: true
                        gallery: inspector.gallery
                        label: modelData.label
                        value: modelData.value
                        fraction: modelData.fraction
                        color: Style.named(modelData.color)
                    }
                }
                // What the bars cover: one display's cost, or that of the displays measured together.
                Label {
                    objectName: "resourceScope"
                    visible: inspector.scope !== ""
                    Layout.fillWidth: true
                    text: inspector.scope
                    wrapMode: Text.WordWrap
                    font: Style.callout
                    color: Style.secondaryText
                }
            }
            Item { Layout.preferredHeight: 0 }
        }
    }

    Rectangle {
        id: statusBar
        objectName: "statusBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: statusRow.implicitHeight + 20
        color: Style.barFill

        Divider {
            anchors.top: parent.top
            width: parent.width
        }
        // The status on a line of its own, so it has the bar's whole width; the buttons below it.
        ColumnLayout {
            id: statusRow
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 10
            anchors.bottomMargin: 10
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Rectangle {
                    objectName: "statusDot"
                    readonly property string tone: inspector.dot
                    implicitWidth: 8
                    implicitHeight: 8
                    radius: 4
                    color: Style.named(inspector.dot)
                }
                Label {
                    id: statusLabel
                    objectName: "status"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    text: inspector.status
                    font: Style.body
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    // Only a text too long for the bar (a failure's message) is cut; it is then
                    // readable in full under the pointer.
                    HoverHandler { id: statusHover }
                    ToolTip.visible: statusLabel.truncated && statusHover.hovered
                    ToolTip.text: statusLabel.text
                    ToolTip.delay: 500
                }
            }
            RowLayout {
                Layout.fillWidth: true
                visible: inspector.pauseTitle !== ""
                spacing: 8
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "pause"
                    text: inspector.pauseTitle
                    onClicked: inspector.gallery.togglePause()
                }
                Button {
                    objectName: "stop"
                    text: "Stop"
                    onClicked: inspector.gallery.stopPlayback()
                }
            }
        }
    }
}
