import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// The section "Updates & Feedback": every switch and action of the support services. Each value
// comes from `view` (a SupportSettingsView), and a control calls it on the user's own signal
// only, so showing the section changes and applies nothing.
FormSection {
    id: section
    required property QtObject view

    title: "Updates & Feedback"

    FormRow {
        label: "Update automatically"
        Switch {
            objectName: "automaticUpdates"
            checked: section.view.automaticUpdates
            onToggled: section.view.setAutomaticUpdates(checked)
        }
    }
    Button {
        objectName: "checkForUpdates"
        text: "Check for Updates…"
        onClicked: section.view.checkForUpdates()
    }
    FormRow {
        label: "Send crash reports"
        Switch {
            objectName: "crashReports"
            checked: section.view.crashReports
            onToggled: section.view.setCrashReports(checked)
        }
    }
    FormRow {
        label: "Share anonymous usage statistics"
        Switch {
            objectName: "usageStats"
            checked: section.view.usageStats
            onToggled: section.view.setUsageStats(checked)
        }
    }
    RowLayout {
        spacing: 8
        Button {
            objectName: "sendFeedback"
            text: "Send Feedback…"
            onClicked: section.view.sendFeedback()
        }
        Button {
            objectName: "exportDiagnostics"
            text: "Export Diagnostics…"
            onClicked: section.view.exportDiagnostics()
        }
    }
    Label {
        objectName: "notice"
        Layout.fillWidth: true
        visible: text.length > 0
        // The notice as it stands, never looked up.
        text: section.view.notice
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
    }
}
