import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// One question or message of the updater: the text over a row of one or two buttons, the first
// the default (Return); Escape answers with the second.
Item {
    id: root
    // The UpdateDialog it shows.
    required property QtObject view

    focus: true
    Keys.onReturnPressed: root.view.choose(true)
    Keys.onEnterPressed: root.view.choose(true)
    Keys.onEscapePressed: root.view.choose(root.view.secondaryButton.length === 0)

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        Label {
            objectName: "message"
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: root.view.message
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 14
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            Button {
                objectName: "secondary"
                visible: text.length > 0
                text: root.view.secondaryButton
                onClicked: root.view.choose(false)
            }
            Button {
                objectName: "primary"
                text: root.view.primaryButton
                // The default button wears the accent.
                palette.button: root.palette.highlight
                palette.buttonText: root.palette.highlightedText
                onClicked: root.view.choose(true)
            }
        }
    }
}
