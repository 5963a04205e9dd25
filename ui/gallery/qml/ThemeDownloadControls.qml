import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// The buttons and progress under a theme, as the model chooses them: "Update Zorvik", a running
// download with its percentage and Cancel, "Waiting…", "Installing…", a failure with Retry, the
// archive size with Download, or the wallpaper buttons. Compact (the grid's cards) leaves the
// primary buttons out. Takes no room when there is nothing to show.
ColumnLayout {
    id: controls
    required property QtObject gallery
    required property string themeId
    property bool compact: false
    // Re-read on every announcement of the model.
    property var value: read()
    readonly property string kind: value.kind
    // These kinds put their text and standard buttons on one centred row.
    readonly property bool rowKind: kind === "downloading" || kind === "queued" || kind === "download"

    objectName: "controls:" + themeId
    spacing: 8
    visible: value.buttons.length > 0 || value.text !== "" || value.progress !== undefined

    function read() {
        return gallery ? gallery.controls(themeId, compact) : { kind: "", text: "", buttons: [] }
    }
    Connections {
        target: controls.gallery
        function onChanged() { controls.value = controls.read() }
    }
    onThemeIdChanged: value = read()
    onCompactChanged: value = read()
    onGalleryChanged: value = read()

    // One button of the model: {title, action, enabled, primary}.
    component EntryButton: Button {
        property var entry: ({ title: "", action: "", enabled: false })
        objectName: "button:" + entry.title
        text: entry.title
        enabled: entry.enabled
        font: Style.body
        onClicked: controls.gallery.performAction(controls.themeId, entry.action)
    }
    component PrimaryEntryButton: PrimaryActionButton {
        property var entry: ({ title: "", action: "", enabled: false })
        title: entry.title
        enabled: entry.enabled
        onClicked: controls.gallery.performAction(controls.themeId, entry.action)
    }

    // Made only while a download runs: a bar under every card would cost the window's opening
    // more than the rest of the controls.
    Loader {
        Layout.fillWidth: true
        active: controls.value.progress !== undefined
        visible: active
        sourceComponent: ProgressBar {
            objectName: "progress"
            from: 0
            to: 1
            value: controls.value.progress !== undefined ? controls.value.progress : 0
        }
    }

    RowLayout {
        objectName: "controlsRow"
        Layout.fillWidth: true
        visible: controls.rowKind
        spacing: 8
        Label {
            objectName: "rowText"
            text: controls.rowKind ? controls.value.text : ""
            font: Style.body
            Layout.alignment: Qt.AlignVCenter
        }
        Item { Layout.fillWidth: true }
        Repeater {
            model: controls.rowKind ? controls.value.buttons.filter(b => !b.primary) : []
            delegate: EntryButton {
                required property var modelData
                entry: modelData
            }
        }
    }

    Label {
        objectName: "text"
        Layout.fillWidth: true
        visible: !controls.rowKind && text !== ""
        text: controls.rowKind ? "" : controls.value.text
        wrapMode: Text.Wrap
        font: Style.body
    }

    // Under the row only the primary buttons; otherwise every button in the model's order.
    Repeater {
        model: controls.rowKind ? controls.value.buttons.filter(b => b.primary) : controls.value.buttons
        delegate: Loader {
            required property var modelData
            Layout.fillWidth: modelData.primary
            sourceComponent: modelData.primary ? primaryEntry : standardEntry
            onLoaded: item.entry = modelData
        }
    }
    Component {
        id: standardEntry
        EntryButton {}
    }
    Component {
        id: primaryEntry
        PrimaryEntryButton {}
    }
}
