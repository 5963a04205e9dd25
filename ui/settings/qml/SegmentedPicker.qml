import QtQuick
import QtQuick.Controls.Fusion

// Three exclusive buttons standing for the cases of one option. `current` is the shown case;
// `chosen` reports the user's click, which alone may change it.
Row {
    id: picker
    property var labels: []
    property int current: -1
    signal chosen(int index)

    spacing: 0
    ButtonGroup { id: group }
    Repeater {
        model: picker.labels
        Button {
            objectName: picker.objectName + ":" + index
            text: modelData
            checkable: true
            checked: index === picker.current
            ButtonGroup.group: group
            implicitWidth: 74
            onClicked: picker.chosen(index)
        }
    }
}
