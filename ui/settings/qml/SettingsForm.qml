import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// The settings form. Every value comes from `view` (the support section's from `support`), and a
// control calls them only on the user's own signal (activated, toggled, clicked): a handler on a
// value change would write each value back at every open.
Item {
    id: form
    required property QtObject view
    // The "Updates & Feedback" section's own view model.
    required property QtObject support
    readonly property color errorColor: "#d0021b"

    // The form scrolls the control the keyboard moves to into view, with a little room round it
    // for its focus mark: Tab walks through controls below and above what the window shows.
    Connections {
        target: form.Window.window
        function onActiveFocusItemChanged() { form.reveal(form.Window.activeFocusItem) }
    }
    function reveal(item) {
        const flickable = scroll.contentItem
        let inside = item
        while (inside && inside !== flickable.contentItem)
            inside = inside.parent
        if (!inside)
            return
        const top = item.mapToItem(flickable.contentItem, 0, 0).y - 8
        const bottom = top + item.height + 16
        if (top < flickable.contentY)
            flickable.contentY = Math.max(0, top)
        else if (bottom > flickable.contentY + flickable.height)
            flickable.contentY = Math.min(Math.max(0, flickable.contentHeight - flickable.height),
                                          bottom - flickable.height)
    }

    ScrollView {
        id: scroll
        objectName: "scroll"
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth - 40
            x: 20
            spacing: 18

            Item { implicitHeight: 2 }

            FormSection {
                title: "Wallpaper"

                FormRow {
                    label: "Theme"
                    ComboBox {
                        objectName: "theme"
                        Layout.preferredWidth: 210
                        model: form.view.themeNames
                        currentIndex: form.view.themeIndex
                        onActivated: (row) => form.view.chooseTheme(row)
                    }
                }
                FormRow {
                    label: "Same theme on every display"
                    Switch {
                        objectName: "sameTheme"
                        checked: form.view.sameThemeOnAllDisplays
                        onToggled: form.view.setSameThemeOnAllDisplays(checked)
                    }
                }
                Repeater {
                    model: form.view.sameThemeOnAllDisplays ? [] : form.view.screens
                    FormRow {
                        required property var modelData
                        label: modelData.name
                        ComboBox {
                            objectName: "display:" + modelData.id
                            Layout.preferredWidth: 210
                            model: form.view.themeNames
                            currentIndex: {
                                const row = form.view.displayIndexes[modelData.id]
                                return row === undefined ? -1 : row
                            }
                            onActivated: (row) => form.view.chooseDisplayTheme(modelData.id, row)
                        }
                    }
                }
                FormRow {
                    objectName: "statusRow"
                    label: form.view.status
                    labelColor: palette.placeholderText
                    Button {
                        objectName: "pause"
                        text: form.view.userPaused ? "Resume" : "Pause"
                        onClicked: form.view.togglePause()
                    }
                }
            }

            SupportSettings {
                objectName: "support"
                view: form.support
            }

            FormSection {
                title: "Motion"

                FormRow {
                    label: "Intensity"
                    SegmentedPicker {
                        objectName: "motion"
                        labels: ["Subtle", "Normal", "Lively"]
                        current: form.view.motion
                        onChosen: (index) => form.view.setMotion(index)
                    }
                }
                FormRow {
                    label: "Clouds and gulls"
                    SegmentedPicker {
                        objectName: "driftSpeed"
                        labels: ["Slow", "Normal", "Fast"]
                        current: form.view.driftSpeed
                        onChosen: (index) => form.view.setDriftSpeed(index)
                    }
                }
                FormRow {
                    label: "Foam and glints"
                    SegmentedPicker {
                        objectName: "foam"
                        labels: ["Subtle", "Normal", "Visible"]
                        current: form.view.foam
                        onChosen: (index) => form.view.setFoam(index)
                    }
                }
                FormRow {
                    label: "Blinks"
                    Switch {
                        objectName: "blinks"
                        checked: form.view.blinks
                        onToggled: form.view.setBlinks(checked)
                    }
                }
                FormRow {
                    label: "Breathing"
                    Switch {
                        objectName: "breath"
                        checked: form.view.breath
                        onToggled: form.view.setBreath(checked)
                    }
                }
                FormRow {
                    label: "Fireflies"
                    Switch {
                        objectName: "fireflies"
                        checked: form.view.fireflies
                        onToggled: form.view.setFireflies(checked)
                    }
                }
            }

            FormSection {
                title: "Power"

                FormRow {
                    label: "Eco cadence (12 frames per second)"
                    Switch {
                        objectName: "ecoCadence"
                        checked: form.view.ecoCadence
                        onToggled: form.view.setEcoCadence(checked)
                    }
                }
                Caption {
                    text: "Halves the compositor work; motion stays smooth enough for a wallpaper. Battery power and Low Power Mode already reduce the frame rate."
                }
                FormRow {
                    label: "Launch at login"
                    Switch {
                        objectName: "launchAtLogin"
                        checked: form.view.launchAtLogin
                        onToggled: form.view.setLaunchAtLogin(checked)
                    }
                }
                Caption {
                    objectName: "launchAtLoginError"
                    visible: text.length > 0
                    text: form.view.launchAtLoginError
                    color: form.errorColor
                }
            }

            FormSection {
                Caption {
                    text: "Changes apply within a couple of seconds. The artwork itself is never altered; only the living elements change."
                }
                Caption {
                    objectName: "saveError"
                    visible: text.length > 0
                    text: form.view.saveError
                    color: form.errorColor
                }
            }

            Item { implicitHeight: 6 }
        }
    }
}
