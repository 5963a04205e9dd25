import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// The strip at the top of the gallery's content: a newer version the user has not set aside,
// then the update notice; either, both or none. With neither it takes no room.
ColumnLayout {
    id: banner
    // An UpdatePreferencesView.
    required property QtObject updates
    // The window's body font.
    property font bodyFont: Qt.application.font

    spacing: 0

    component BannerRow: Rectangle {
        id: row
        property alias text: label.text
        default property alias buttons: trailing.data

        Layout.fillWidth: true
        implicitHeight: content.implicitHeight + 24
        color: Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.12)

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8

            Label {
                id: label
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                font: banner.bodyFont
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
            RowLayout {
                id: trailing
                Layout.alignment: Qt.AlignVCenter
                spacing: 8
            }
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: palette.mid
        }
    }

    BannerRow {
        objectName: "updateRow"
        visible: banner.updates.showsUpdateRow
        text: banner.updates.updateRowText
        Button {
            objectName: "update"
            text: "Update…"
            onClicked: banner.updates.checkNow()
        }
        Button {
            objectName: "later"
            text: "Later"
            onClicked: banner.updates.dismissVersion(banner.updates.availableVersion)
        }
    }
    BannerRow {
        objectName: "noticeRow"
        visible: banner.updates.notice.length > 0
        // Shown as it stands, never looked up.
        text: banner.updates.notice
        Button {
            objectName: "ok"
            text: "OK"
            onClicked: banner.updates.clearNotice()
        }
    }
}
