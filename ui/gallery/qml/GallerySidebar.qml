import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// The sidebar: the search field over a list of the libraries and collections with their counts,
// the time-of-day and resource-use boxes, and a footer with the feedback and settings buttons.
// Every choice is written to the model; counts and states are read again at its announcements.
Rectangle {
    id: sidebar
    required property QtObject gallery
    color: palette.alternateBase

    // Raised at every announcement, so the bindings that name it read the model again.
    property int revision: 0
    Connections {
        target: sidebar.gallery
        function onChanged() { sidebar.revision++ }
        function onLightsChanged() { sidebar.revision++ }
        function onImpactsChanged() { sidebar.revision++ }
    }
    readonly property var librarySymbols: ["square.grid.2x2.svg", "heart.svg", "play.rectangle.svg"]
    readonly property var collectionSymbols: ["pawprint.svg", "mountain.2.svg", "cup.and.saucer.svg", "sparkles.svg",
                                              "circle.hexagongrid.svg"]
    readonly property var impactColors: [Style.green, Style.orange, Style.red]

    // Ctrl+F: the search, from anywhere in the window.
    Shortcut {
        sequence: StandardKey.Find
        onActivated: search.forceActiveFocus(Qt.ShortcutFocusReason)
    }

    Rectangle {
        id: searchBox
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: 6
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        height: searchRow.implicitHeight + 12
        radius: 7
        color: Qt.rgba(Style.quaternaryFill.r, Style.quaternaryFill.g, Style.quaternaryFill.b,
                       Style.quaternaryFill.a * 0.7)
        // The field draws no frame of its own: the box shows where the typing goes.
        border.width: search.activeFocus ? 2 : 0
        border.color: sidebar.palette.highlight

        RowLayout {
            id: searchRow
            anchors.fill: parent
            anchors.leftMargin: 9
            anchors.rightMargin: 9
            spacing: 6
            Image {
                source: "magnifyingglass.svg"
                sourceSize: Qt.size(14, 14)
            }
            TextField {
                id: search
                objectName: "search"
                Layout.fillWidth: true
                placeholderText: "Search wallpapers"
                font: Style.body
                background: null
                padding: 0
                text: sidebar.gallery.search
                onTextEdited: sidebar.gallery.search = text
                // Escape clears a typed search first; in an empty field it goes on to the window,
                // which closes.
                Keys.onEscapePressed: (event) => {
                    event.accepted = text !== ""
                    if (event.accepted)
                        sidebar.gallery.search = ""
                }
            }
            // Sized to the field's line, so showing it moves nothing.
            ToolButton {
                id: clearSearch
                objectName: "clearSearch"
                visible: sidebar.gallery.search !== ""
                flat: true
                padding: 0
                implicitWidth: 16
                implicitHeight: 16
                background: FocusRing {
                    visible: clearSearch.visualFocus
                    shapeRadius: 8
                    gap: 1
                }
                icon.source: "xmark.circle.fill.svg"
                icon.color: "transparent"
                icon.width: 14
                icon.height: 14
                onClicked: sidebar.gallery.search = ""
            }
        }
    }

    ScrollView {
        id: list
        anchors.top: searchBox.bottom
        anchors.topMargin: 4
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footer.top
        contentWidth: availableWidth

        ColumnLayout {
            x: 8
            width: list.availableWidth - 16
            spacing: 1

            Repeater {
                model: sidebar.gallery.libraryTitles()
                delegate: SidebarRow {
                    required property int index
                    required property string modelData
                    gallery: sidebar.gallery
                    tag: "library:" + index
                    title: modelData
                    symbol: sidebar.librarySymbols[index]
                    badge: (sidebar.revision, sidebar.gallery.libraryCount(index))
                }
            }

            SidebarSection { text: "Collection" }
            Repeater {
                model: sidebar.gallery.collectionTitles()
                delegate: SidebarRow {
                    required property int index
                    required property string modelData
                    gallery: sidebar.gallery
                    tag: "collection:" + index
                    title: modelData
                    symbol: sidebar.collectionSymbols[index]
                    badge: (sidebar.revision, sidebar.gallery.collectionBadge(index))
                }
            }

            SidebarSection { text: "Time of Day" }
            Repeater {
                model: sidebar.gallery.lightTitles()
                delegate: CheckBox {
                    id: lightBox
                    required property int index
                    required property string modelData
                    objectName: "light:" + index
                    text: modelData
                    font: Style.body
                    // Ringed inside, as the list's other rows are.
                    background: FocusRing {
                        visible: lightBox.visualFocus
                        shapeRadius: 6
                        gap: -border.width
                    }
                    checked: (sidebar.revision, sidebar.gallery.lightShown(index))
                    onToggled: {
                        sidebar.gallery.setLightShown(index, checked)
                        checked = Qt.binding(() => (sidebar.revision, sidebar.gallery.lightShown(lightBox.index)))
                    }
                }
            }

            SidebarSection { text: "Resource Use" }
            Repeater {
                model: sidebar.gallery.impactTitles()
                delegate: CheckBox {
                    id: impactBox
                    required property int index
                    required property string modelData
                    objectName: "impact:" + index
                    background: FocusRing {
                        visible: impactBox.visualFocus
                        shapeRadius: 6
                        gap: -border.width
                    }
                    // Drawn by the row below; the style places the box by whether there is text.
                    text: modelData
                    checked: (sidebar.revision, sidebar.gallery.impactShown(index))
                    onToggled: {
                        sidebar.gallery.setImpactShown(index, checked)
                        checked = Qt.binding(() => (sidebar.revision, sidebar.gallery.impactShown(impactBox.index)))
                    }
                    contentItem: RowLayout {
                        spacing: 6
                        Item { implicitWidth: impactBox.indicator.width + impactBox.spacing - 6 }
                        Rectangle {
                            implicitWidth: 7
                            implicitHeight: 7
                            radius: 3.5
                            color: sidebar.impactColors[impactBox.index]
                        }
                        Label {
                            text: impactBox.modelData
                            font: Style.body
                        }
                    }
                }
            }
            Item { implicitHeight: 8 }
        }
    }

    Rectangle {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: buttons.implicitHeight + 24
        color: Style.barFill

        Divider {
            anchors.top: parent.top
            width: parent.width
        }
        ColumnLayout {
            id: buttons
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8
            FooterButton {
                objectName: "sendFeedback"
                text: "Send Feedback…"
                symbol: "bubble.left.svg"
                enabled: sidebar.gallery.feedbackAvailable()
                onClicked: sidebar.gallery.sendFeedback()
            }
            FooterButton {
                objectName: "openSettings"
                text: "Motion & Power Settings…"
                symbol: "slider.horizontal.3.svg"
                enabled: sidebar.gallery.settingsAvailable()
                onClicked: sidebar.gallery.openSettings()
            }
        }
    }
}
