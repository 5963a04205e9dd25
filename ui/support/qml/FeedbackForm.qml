import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion
import Zorvik.Gallery

// The feedback form. Every value comes from `view`, and a control calls `view` only on the
// user's own signal (activated, edited, toggled, clicked), so the draft lives in `view` alone.
// Its implicit height is what it needs with the message editor at its least: the window is never
// made shorter than that, so the row with Send stays inside it in every state.
Item {
    id: form
    required property QtObject view
    implicitHeight: column.implicitHeight + column.anchors.topMargin + column.anchors.bottomMargin
    // The picker's rows: the label shown and the value sent as the payload's type.
    readonly property var categories: [
        { label: "Bug report", value: "bug" },
        { label: "Suggestion", value: "feature" },
        { label: "Question", value: "question" },
        { label: "Other", value: "other" }
    ]

    // Return sends, as the default button of the form; the message editor keeps its own Return
    // for new lines.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: form.view.canSend && !message.activeFocus
        onActivated: form.view.send()
    }

    FontMetrics {
        id: hintMetrics
        font: Style.callout
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        Label {
            objectName: "staysOnThisMachine"
            visible: form.view.staysOnThisMachine
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: "This version of Zorvik has no feedback server: what you send is kept on this computer."
            font: Style.body
            color: Style.secondaryText
        }

        RowLayout {
            spacing: 10
            Label {
                text: "Category"
                font: Style.body
            }
            ComboBox {
                id: category
                objectName: "category"
                Layout.preferredWidth: 200
                textRole: "label"
                valueRole: "value"
                model: form.categories
                currentIndex: form.categories.findIndex(row => row.value === form.view.category)
                onActivated: form.view.setCategory(currentValue)
            }
        }

        TextField {
            id: subject
            objectName: "subject"
            Layout.fillWidth: true
            placeholderText: "Subject"
            Accessible.name: "Subject"
            text: form.view.subject
            onTextEdited: form.view.setSubject(text)
        }

        ScrollView {
            objectName: "messageFrame"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 180
            Layout.preferredHeight: 180

            TextArea {
                id: message
                objectName: "message"
                Accessible.name: "Message"
                wrapMode: TextEdit.Wrap
                font: Style.body
                // Tab goes on to the next field, as everywhere else in the form, rather than
                // typing a tab: the rest of the form, Send with it, is reached from the keyboard.
                KeyNavigation.priority: KeyNavigation.BeforeItem
                KeyNavigation.tab: email
                KeyNavigation.backtab: subject
                text: form.view.message
                // TextArea tells no edit from a set; only a text the view lacks is the user's.
                onTextChanged: if (text !== form.view.message) form.view.setMessage(text)
                background: Rectangle {
                    color: message.palette.base
                    border.width: 1
                    border.color: Style.quaternary
                    // Where the typing goes, as the other fields show it.
                    FocusRing {
                        visible: message.activeFocus
                        gap: -border.width
                    }
                }
            }
        }

        TextField {
            id: email
            objectName: "email"
            Layout.fillWidth: true
            placeholderText: "Email (optional)"
            Accessible.name: "Email (optional)"
            text: form.view.email
            onTextEdited: form.view.setEmail(text)
        }

        Switch {
            id: diagnostics
            objectName: "diagnostics"
            text: "Include diagnostics"
            // Label and switch ringed together: the style marks only the switch's outline.
            background: FocusRing {
                visible: diagnostics.visualFocus
                shapeRadius: 4
                gap: 0
            }
            checked: form.view.diagnostics
            onToggled: form.view.setDiagnostics(checked)
        }

        Label {
            objectName: "diagnosticsNote"
            visible: form.view.diagnostics
            text: "App, system, displays and recent wallpaper actions."
            font: Style.body
            color: Style.secondaryText
        }

        // The status line's room is kept while there is none, so that the first outcome moves
        // nothing and the window keeps its size.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: status.implicitHeight
            Label {
                id: status
                objectName: "status"
                visible: form.view.status.length > 0
                width: parent.width
                wrapMode: Text.WordWrap
                text: form.view.status
                font: Style.body
            }
        }

        RowLayout {
            Layout.fillWidth: true
            // Two lines of the hint high, whether it shows one, two or none: what the draft lacks
            // changes as the user types, and the window's height follows the form's.
            Layout.minimumHeight: Math.ceil(hintMetrics.lineSpacing * 2)
            Button {
                objectName: "exportDiagnostics"
                text: "Export Diagnostics\u2026"
                onClicked: form.view.exportDiagnostics()
            }
            // What Send waits for, said before it is pressed.
            Label {
                objectName: "missing"
                visible: !form.view.sending && form.view.missing.length > 0
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: form.view.missing
                font: Style.callout
                color: Style.secondaryText
            }
            Item {
                visible: !(!form.view.sending && form.view.missing.length > 0)
                Layout.fillWidth: true
            }
            Button {
                objectName: "send"
                text: "Send"
                highlighted: true
                enabled: form.view.canSend
                onClicked: form.view.send()
            }
        }
    }
}
