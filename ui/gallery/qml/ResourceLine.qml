import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Fusion

// A theme's CPU, GPU and memory figures as the model formats them: one row when it fits the
// width, else CPU and GPU above RAM. Takes no room without figures.
Item {
    id: line
    // {cpu, gpu, memory} texts; empty without a reading.
    property var figures: ({})
    readonly property bool shown: figures.cpu !== undefined
    // The one-row arrangement when its natural width fits.
    readonly property bool oneRow: measure.implicitWidth <= width

    visible: shown
    implicitHeight: shown ? (oneRow ? wide.implicitHeight : narrow.implicitHeight) : 0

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

    Row {
        id: wide
        objectName: "resourceOneRow"
        visible: line.oneRow
        spacing: 14
        Metric { label: "CPU"; value: line.figures.cpu || "" }
        Metric { label: "GPU"; value: line.figures.gpu || "" }
        Metric { label: "RAM"; value: line.figures.memory || "" }
    }
    Column {
        id: narrow
        objectName: "resourceTwoRows"
        visible: !line.oneRow
        spacing: 2
        Row {
            spacing: 10
            Metric { label: "CPU"; value: line.figures.cpu || "" }
            Metric { label: "GPU"; value: line.figures.gpu || "" }
        }
        Metric { label: "RAM"; value: line.figures.memory || "" }
    }
}
