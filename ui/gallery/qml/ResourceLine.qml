import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// A theme's CPU, GPU and memory figures as the model formats them: one row when it fits the
// width, else CPU and GPU above RAM. Takes no room without figures. Its tooltip says what the
// figures cover: one display's cost, or that of the displays measured together.
Item {
    id: line
    // {cpu, gpu, memory, scope} texts; empty without a reading.
    property var figures: ({})
    readonly property bool shown: figures.cpu !== undefined
    // The one-row arrangement when its natural width fits.
    readonly property bool oneRow: measure.implicitWidth <= width

    visible: shown
    implicitHeight: shown && arrangement.item ? arrangement.item.implicitHeight : 0

    HoverHandler { id: lineHover }
    ToolTip.visible: shown && lineHover.hovered
    ToolTip.delay: 500
    ToolTip.text: figures.scope || ""

    component Metric: Row {
        required property string label
        required property string value
        spacing: 4
        Label { text: parent.label; font: Style.body; color: Style.secondaryText }
        Label { text: parent.value; font.pixelSize: Style.body.pixelSize; font.weight: Font.DemiBold }
    }

    // Only measured.
    Row {
        id: measure
        visible: false
        spacing: 14
        Metric { label: "CPU"; value: line.figures.cpu || "" }
        Metric { label: "GPU"; value: line.figures.gpu || "" }
        Metric { label: "RAM"; value: line.figures.memory || "" }
    }

    // Only the arrangement shown is made: every card of a screenful builds one.
    Loader {
        id: arrangement
        active: line.shown
        sourceComponent: line.oneRow ? wide : narrow
    }
    Component {
        id: wide
        Row {
            objectName: "resourceOneRow"
            spacing: 14
            Metric { label: "CPU"; value: line.figures.cpu || "" }
            Metric { label: "GPU"; value: line.figures.gpu || "" }
            Metric { label: "RAM"; value: line.figures.memory || "" }
        }
    }
    Component {
        id: narrow
        Column {
            objectName: "resourceTwoRows"
            spacing: 2
            Row {
                spacing: 10
                Metric { label: "CPU"; value: line.figures.cpu || "" }
                Metric { label: "GPU"; value: line.figures.gpu || "" }
            }
            Metric { label: "RAM"; value: line.figures.memory || "" }
        }
    }
}
