import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// The gallery: the sidebar beside a detail row of the grid, a one-pixel divider and the
// inspector. Every value comes from `gallery`, the window's view model, and `settings`, the
// settings store.
Item {
    id: root
    required property QtObject gallery
    required property QtObject settings
    // The update banner's view model (an UpdatePreferencesView); none: no banner.
    property QtObject updates: null

    SplitView {
        id: split
        objectName: "split"
        anchors.fill: parent
        orientation: Qt.Horizontal

        GallerySidebar {
            objectName: "sidebar"
            gallery: root.gallery
            SplitView.minimumWidth: 220
            SplitView.preferredWidth: 236
            SplitView.maximumWidth: 290
        }

        RowLayout {
            objectName: "detail"
            SplitView.fillWidth: true
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                // The update banner's place above the grid; empty, it takes no room.
                Loader {
                    objectName: "bannerSlot"
                    Layout.fillWidth: true
                    Layout.preferredHeight: item ? item.implicitHeight : 0
                    Component.onCompleted: {
                        if (root.updates)
                            setSource("qrc:/qt/qml/Zorvik/Support/UpdateAvailableBanner.qml",
                                      { updates: root.updates, bodyFont: Style.body })
                    }
                }
                GalleryGrid {
                    objectName: "grid"
                    gallery: root.gallery
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }
            }
            Rectangle {
                objectName: "divider"
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                color: palette.mid
            }
            GalleryInspector {
                objectName: "inspector"
                gallery: root.gallery
                settings: root.settings
                Layout.preferredWidth: 330
                Layout.minimumWidth: 330
                Layout.maximumWidth: 330
                Layout.fillHeight: true
            }
        }
    }
}
