import QtQuick

// A translucent surface behind a control or panel, a capsule unless `radius` says otherwise.
// Its material form: a dark tint with a faint inner border; under Reduce Transparency an opaque
// grey with a stronger border. Items declared inside it lie over both.
Item {
    id: surface
    required property QtObject environment
    property real radius: height / 2
    default property alias content: contentArea.data

    // The material's constants, in one place.
    readonly property real tintOpacity: 0.25
    readonly property real blurRadius: 24
    readonly property real materialBorderOpacity: 0.12
    readonly property real opaqueGrey: 0.12
    readonly property real opaqueBorderOpacity: 0.22

    readonly property bool opaque: environment.reduceTransparency

    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        radius: surface.radius
        color: surface.opaque ? Qt.rgba(surface.opaqueGrey, surface.opaqueGrey, surface.opaqueGrey, 1)
                              : Qt.rgba(0, 0, 0, surface.tintOpacity)
    }
    // Over the fill, not in its place: a Rectangle's own border replaces the fill beneath it.
    // It lies inside the edge.
    Rectangle {
        objectName: "border"
        anchors.fill: parent
        radius: surface.radius
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, surface.opaque ? surface.opaqueBorderOpacity : surface.materialBorderOpacity)
    }
    Item {
        id: contentArea
        anchors.fill: parent
    }
}
